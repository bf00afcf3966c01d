#pragma once
// Update archives made in the test: entries written with libarchive's writer (so a test can
// hold what no well-behaved tar would write: "../x", links, set-id bits), signed with the
// minisign tool under a throwaway key pair made with `minisign -G -W` (no password, so no
// prompt ever waits for input).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>

namespace qv::test {

struct ArchiveEntry {
  QByteArray path;
  enum Kind { File, Folder, Symlink, Hardlink } kind = File;
  QByteArray content;  // a file's bytes, or a link's target
  int mode = 0644;
};

// Writes an xz-compressed tar; false when libarchive refuses.
inline bool writeArchive(const QString& path, const QList<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_xz(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
    archive_write_free(a);
    return false;
  }
  bool ok = true;
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.constData());
    archive_entry_set_perm(entry, mode_t(e.mode));
    switch (e.kind) {
      case ArchiveEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, e.content.size());
        break;
      case ArchiveEntry::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.constData());
        break;
      case ArchiveEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.constData());
        break;
    }
    ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
    if (e.kind == ArchiveEntry::File && !e.content.isEmpty())
      ok = ok && archive_write_data(a, e.content.constData(), size_t(e.content.size())) == e.content.size();
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

// A minisign key pair in a temporary folder.
class MinisignKey {
 public:
  MinisignKey() {
    pub_ = dir_.filePath(QStringLiteral("key.pub"));
    sec_ = dir_.filePath(QStringLiteral("key.sec"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("minisign"), {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub_,
                                         QStringLiteral("-s"), sec_});
    p.closeWriteChannel();
    ok_ = p.waitForFinished(30000) && p.exitCode() == 0;
    log_ = QString::fromLocal8Bit(p.readAll());
  }
  bool ok() const { return ok_; }
  QString log() const { return log_; }
  // The public-key line (the second line of the .pub file).
  QByteArray publicKeyLine() const {
    QFile f(pub_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return lines.value(1).trimmed();
  }
  // Signs `file` into `file`.minisig with the trusted comment (`legacy`: the old form that signs
  // the file itself, not its hash); false when minisign fails.
  bool sign(const QString& file, const QString& trustedComment, QString* out = nullptr, bool legacy = false) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-S"), QStringLiteral("-s"), sec_, QStringLiteral("-m"), file,
                     QStringLiteral("-t"), trustedComment, QStringLiteral("-x"), file + QStringLiteral(".minisig")};
    if (legacy) args << QStringLiteral("-l");
    p.start(QStringLiteral("minisign"), args);
    p.closeWriteChannel();
    const bool done = p.waitForFinished(60000) && p.exitCode() == 0;
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return done;
  }

 private:
  QTemporaryDir dir_;
  QString pub_, sec_, log_;
  bool ok_ = false;
};

// The installer tool the tests' archives carry: it writes its arguments, one a line, to
// `record`; with `waitForParent` it then stays until the process named by its second argument
// has ended (as a real installer does) or it is stopped.
inline QByteArray recordingTool(const QString& record, bool waitForParent = false) {
  QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + ".part' && mv '" +
                      QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n";
  if (waitForParent) script += "while kill -0 \"$2\" 2>/dev/null; do sleep 0.05; done\n";
  return script;
}

// The layout of a good update archive.
inline QList<ArchiveEntry> goodUpdateEntries(const QString& record, bool waitForParent = false) {
  return {{".update", ArchiveEntry::Folder, {}, 0755},
          {".update/appnamefile", ArchiveEntry::File, "Tavolux", 0644},
          {".update/QuorvelUpdateInstaller", ArchiveEntry::File, recordingTool(record, waitForParent), 0755},
          {"payload/bin/tavolux", ArchiveEntry::File, QByteArray(5000, 'b'), 0755}};
}

}  // namespace qv::test
