/*
 * Decides whether an update archive may be used. The key text and the signature file are parsed
 * first, then the trusted comment is compared with the offered and the running build, and only
 * after that is the archive hashed and both Ed25519 signatures checked. Parsers answer an empty
 * optional and checks answer false at the first problem, with the reason in `error` when the
 * caller gave one. The path and the descriptor forms run the same steps and differ in who opens
 * the archive.
 */
#include "QuorvelMacCore/UpdateSignature.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// The key id follows a two-letter algorithm tag, so the field behind it starts at byte 10.
constexpr qsizetype kKeyIdBytes = 8;
constexpr char kUntrusted[] = "untrusted comment: ";
constexpr char kTrusted[] = "trusted comment: ";

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// sodium_init answers a negative number only on failure (1 means it was already initialised). The
// static runs it once, so a failure lasts for the life of the process.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict base64 (the standard alphabet with padding); nothing when the text is not exactly that.
std::optional<QByteArray> decodeBase64(const QByteArray& text, qsizetype expectedSize) {
  QByteArray out(expectedSize + 3, Qt::Uninitialized);
  size_t written = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder stops at the first foreign character without reporting an
  // error; comparing `end` with the end of the text below is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), text.constData(),
                        size_t(text.size()), nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.constData() + text.size() || qsizetype(written) != expectedSize) return std::nullopt;
  out.truncate(expectedSize);
  return out;
}

// Takes LF and CRLF endings and drops blank lines at the end, so a final newline does not count as
// a line. Blank lines further up stay and make the callers' line counts fail.
QList<QByteArray> textLines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray& l : lines)
    if (l.endsWith('\r')) l.chop(1);
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QString toHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

}  // namespace

std::optional<MinisignPublicKey> parseMinisignPublicKey(const QByteArray& text, QString* error) {
  QList<QByteArray> lines = textLines(text.trimmed());
  if (lines.size() == 2 && lines[0].startsWith(kUntrusted)) lines.removeFirst();
  if (lines.size() != 1) {
    fail(error, QStringLiteral("the public key is not one minisign key line"));
    return std::nullopt;
  }
  // 2 + 8 + 32 = 42 bytes: the tag in bytes 0-1, the key id in 2-9, the key in 10-41.
  const auto raw = decodeBase64(lines[0].trimmed(), 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
  if (!raw) {
    fail(error, QStringLiteral("the public key is not valid base64 of the expected size"));
    return std::nullopt;
  }
  if (!raw->startsWith("Ed")) {
    fail(error, QStringLiteral("the public key is not an Ed25519 key"));
    return std::nullopt;
  }
  return MinisignPublicKey{raw->mid(2, kKeyIdBytes), raw->mid(2 + kKeyIdBytes)};
}

std::optional<MinisignSignature> parseMinisignSignature(const QByteArray& text, QString* error) {
  if (text.size() > kMaxSignatureFileSize) {
    fail(error, QStringLiteral("the signature file is too large"));
    return std::nullopt;
  }
  const QList<QByteArray> lines = textLines(text);
  // The fixed count of four is checked first, so that lines[0] to lines[3] exist for everything
  // below.
  if (lines.size() != 4 || !lines[0].startsWith(kUntrusted) || !lines[2].startsWith(kTrusted)) {
    fail(error, QStringLiteral("the signature file does not have the minisign layout"));
    return std::nullopt;
  }
  // 2 + 8 + 64 = 74 bytes here; the global signature on the last line is 64 bytes without tag or
  // key id.
  const auto sig = decodeBase64(lines[1], 2 + kKeyIdBytes + crypto_sign_BYTES);
  const auto global = decodeBase64(lines[3], crypto_sign_BYTES);
  if (!sig || !global) {
    fail(error, QStringLiteral("the signature file holds invalid base64"));
    return std::nullopt;
  }
  // The case of the second letter matters: keys carry "Ed", hashed signatures "ED". The tag is
  // reported in hex because it may hold unprintable bytes; "Ed" shows as 4564.
  if (!sig->startsWith("ED")) {
    fail(error, QStringLiteral("the signature algorithm %1 is refused (only the hashed form ED is accepted)")
                    .arg(QString::fromLatin1(sig->left(2).toHex())));
    return std::nullopt;
  }
  MinisignSignature s;
  s.keyId = sig->mid(2, kKeyIdBytes);
  s.signature = sig->mid(2 + kKeyIdBytes);
  // sizeof counts the terminating zero, hence the minus one. The text is not trimmed further,
  // since the global signature covers exactly these bytes.
  s.trustedComment = lines[2].mid(qsizetype(sizeof(kTrusted) - 1));
  s.globalSignature = *global;
  return s;
}

bool verifyMinisignFile(const QString& path, const MinisignSignature& signature, const MinisignPublicKey& key,
                        QString* error) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(error, QStringLiteral("the archive cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno))));
  const bool ok = verifyMinisignFd(fd, signature, key, error);
  ::close(fd);
  return ok;
}

// Runs the cheap checks before reading the archive. On success the descriptor stands at the end of
// the file, so a caller that wants to read the archive afterwards has to seek back first.
bool verifyMinisignFd(int fd, const MinisignSignature& signature, const MinisignPublicKey& key, QString* error) {
  if (!sodiumReady()) return fail(error, QStringLiteral("libsodium could not be initialised"));
  if (signature.keyId != key.keyId)
    return fail(error, QStringLiteral("the signature's key id %1 is not the update key's %2")
                           .arg(toHex(signature.keyId), toHex(key.keyId)));
  // libsodium reads fixed lengths from the raw pointers, so a shorter array would be read past its
  // end. The structs can be filled without the parsers, so the sizes are checked again here.
  if (signature.signature.size() != crypto_sign_BYTES || signature.globalSignature.size() != crypto_sign_BYTES ||
      key.key.size() != crypto_sign_PUBLICKEYBYTES)
    return fail(error, QStringLiteral("the signature or key has the wrong size"));

  crypto_generichash_state state;
  // No key and the largest output, 64 bytes: plain BLAKE2b-512.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // Hashing in pieces of 1 MiB keeps memory use independent of the archive's size.
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return fail(error, QStringLiteral("reading the archive failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), size_t(n));
  }
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);

  const auto* pk = reinterpret_cast<const unsigned char*>(key.key.constData());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.signature.constData()), hash,
                                  sizeof hash, pk) != 0)
    return fail(error, QStringLiteral("the archive's signature does not match"));
  // The second signature covers the first one followed by the comment text. That ties the comment
  // to this archive: a comment copied from another signature file does not match.
  const QByteArray signedComment = signature.signature + signature.trustedComment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.globalSignature.constData()),
                                  reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                  size_t(signedComment.size()), pk) != 0)
    return fail(error, QStringLiteral("the trusted comment's signature does not match"));
  return true;
}

bool checkUpdateTrustedComment(const QByteArray& comment, const QString& product, qint64 offeredBuild,
                               qint64 runningBuild, QString* error) {
  // The comparison is byte for byte: for product "X" and offered build 120 only "product=X
  // build=120" passes, and an extra space or field fails.
  const QByteArray expected = "product=" + product.toUtf8() + " build=" + QByteArray::number(offeredBuild);
  if (comment != expected)
    return fail(error, QStringLiteral("the trusted comment \"%1\" is not \"%2\"")
                           .arg(QString::fromUtf8(comment), QString::fromUtf8(expected)));
  // An equal build is refused too: 120 offered to a running 120 fails, to a running 119 it passes.
  if (offeredBuild <= runningBuild)
    return fail(error, QStringLiteral("the signed build %1 is not newer than the running build %2")
                           .arg(offeredBuild)
                           .arg(runningBuild));
  return true;
}

namespace {

// The key and signature, parsed and the comment checked; nothing when one of them fails.
std::optional<std::pair<MinisignPublicKey, MinisignSignature>> updateSignature(
    const QString& signaturePath, const QByteArray& publicKeyText, const QString& product, qint64 offeredBuild,
    qint64 runningBuild, QString* error) {
  const auto key = parseMinisignPublicKey(publicKeyText, error);
  if (!key) return std::nullopt;
  QFile sigFile(signaturePath);
  if (!sigFile.open(QIODevice::ReadOnly)) {
    fail(error, QStringLiteral("the signature file cannot be read"));
    return std::nullopt;
  }
  // One byte beyond the limit is asked for, so an oversized file arrives with 4097 bytes and is
  // refused by the parser instead of being cut short.
  const auto signature = parseMinisignSignature(sigFile.read(kMaxSignatureFileSize + 1), error);
  if (!signature) return std::nullopt;
  // At this point the comment is only text; it is proven by its signature in verifyMinisignFd, so
  // both callers must go on to that.
  if (!checkUpdateTrustedComment(signature->trustedComment, product, offeredBuild, runningBuild, error))
    return std::nullopt;
  return std::make_pair(*key, *signature);
}

}  // namespace

bool verifyUpdateArchive(const QString& archivePath, const QString& signaturePath, const QByteArray& publicKeyText,
                         const QString& product, qint64 offeredBuild, qint64 runningBuild, QString* error) {
  const auto checked = updateSignature(signaturePath, publicKeyText, product, offeredBuild, runningBuild, error);
  return checked && verifyMinisignFile(archivePath, checked->second, checked->first, error);
}

bool verifyUpdateArchiveFd(int archiveFd, const QString& signaturePath, const QByteArray& publicKeyText,
                           const QString& product, qint64 offeredBuild, qint64 runningBuild, QString* error) {
  const auto checked = updateSignature(signaturePath, publicKeyText, product, offeredBuild, runningBuild, error);
  // The descriptor stays the caller's: it is read here but not closed.
  return checked && verifyMinisignFd(archiveFd, checked->second, checked->first, error);
}

}  // namespace qv
