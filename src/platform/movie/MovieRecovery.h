#pragma once
// Rebuilding a movie whose writer died (MovieWriter with a journal). The journal is outside
// input: it is read after a crash and lies in the user's folder. The rebuild goes in steps:
//   read     the journal's whole records (damaged ones are passed over);
//   check    every record against the movie file (its real size, its head, the recording id
//            it carries) and the bounds the writer keeps, in arithmetic that cannot overflow;
//            a record that does not check is left out;
//   rebuild  the sample tables, in a writer reopened over the file (MovieWriter::reopenForRecovery),
//            the recovery tails and merged metadata parts added after the file's last byte;
//   write    the movie atom after them, as a normal close would have;
//   verify   the result is read back with our own reader: only a movie that reads back whole
//            counts; otherwise the file is put back as it was;
//   replace  the movie and the folder are synced, then the journal is removed.
// A journal that cannot be used (damaged, of another recording, naming no sample that checks)
// is moved aside with its movie into the folder's hidden kSetAsideFolder, so that it is neither
// listed nor tried again.
//
// A journal is in use while its writer holds its lock (a recording going on): it is left alone.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tvx {

struct MovieRecoveryResult {
  enum class Outcome {
    Rebuilt,          // the movie now plays, with what the journal recorded
    AlreadyComplete,  // the movie had been closed (the writer died before removing its journal)
    InUse,            // a writer holds the journal: nothing touched
    Discarded,        // no sample had been written: the movie and the journal are removed
    SetAside,         // the journal cannot be used: it and its movie are in kSetAsideFolder
    Failed,           // neither could be read or written: both are left as they are
  };
  Outcome outcome = Outcome::Failed;
  QString moviePath;
  QString setAsidePath;  // SetAside: where the movie went (empty when there was none)
  double seconds = 0;  // the rebuilt movie's duration
  QString error;
};

// The value of the metadata item `key` made from the parts a writer added for it
// (MovieTrackWriter::addRecoveryMetadataPart); none leaves the item out.
using MetadataPartsMerger =
    std::function<std::optional<QByteArray>(const QByteArray& key, const std::vector<QByteArray>& parts)>;

class MovieRecovery {
 public:
  // The hidden folder of a recordings folder that unusable journals and their movies go to.
  static const QString kSetAsideFolder;
  // The journal's movie file name for a journal's name ("" when `journalName` is none).
  static QString movieNameForJournal(const QString& journalName);
  // The names of the journals directly in `folder`.
  static QStringList journalsInFolder(const QString& folder);
  // Rebuilds the movie of one journal of `folder`.
  static MovieRecoveryResult recover(const QString& folder, const QString& journalName,
                                     const MetadataPartsMerger& merger);
};

}  // namespace tvx
