#pragma once
// Signatures of update archives in the minisign format, checked with libsodium.
//
// A public key is the base64 of "Ed" + key id (8 bytes) + Ed25519 key (32 bytes), optionally
// preceded by its "untrusted comment:" line. A signature file has four lines: an untrusted
// comment, the base64 of "ED" + key id + the Ed25519 signature of the file's BLAKE2b-512 hash,
// "trusted comment: <text>", and the base64 of the signature of (signature + text). Only the
// hashed form "ED" is accepted; the legacy form that signs the whole file is refused, as is a
// key id other than the key's.
//
// Update archives carry the trusted comment "product=<AppIdentifier> build=<n>": n must be the
// build the service offered and above the running one, so an older signed build cannot be
// played back.

#include <QByteArray>
#include <QString>
#include <optional>

namespace qv {

struct MinisignPublicKey {
  QByteArray keyId;  // 8 bytes
  QByteArray key;    // 32 bytes
};

struct MinisignSignature {
  QByteArray keyId;            // 8 bytes
  QByteArray signature;        // 64 bytes, over the BLAKE2b-512 hash of the file
  QByteArray trustedComment;   // the text after "trusted comment: "
  QByteArray globalSignature;  // 64 bytes, over signature + trusted comment
};

// Signature files larger than this are refused before they are parsed.
inline constexpr qint64 kMaxSignatureFileSize = 4096;

std::optional<MinisignPublicKey> parseMinisignPublicKey(const QByteArray& text, QString* error = nullptr);
std::optional<MinisignSignature> parseMinisignSignature(const QByteArray& text, QString* error = nullptr);

// Checks the signature of the file at `path` with `key`: key id, the file's hash, the trusted
// comment's signature. False with the reason in `error` otherwise.
bool verifyMinisignFile(const QString& path, const MinisignSignature& signature, const MinisignPublicKey& key,
                        QString* error = nullptr);
// The same on an open file, read from its current offset to its end.
bool verifyMinisignFd(int fd, const MinisignSignature& signature, const MinisignPublicKey& key, QString* error = nullptr);

// Checks an update's trusted comment: exactly "product=<product> build=<n>" with n equal to
// `offeredBuild` and greater than `runningBuild`.
bool checkUpdateTrustedComment(const QByteArray& comment, const QString& product, qint64 offeredBuild,
                               qint64 runningBuild, QString* error = nullptr);

// Reads the signature file and the archive and runs both checks above: nothing of the archive
// is looked at as an archive before this has answered true.
bool verifyUpdateArchive(const QString& archivePath, const QString& signaturePath, const QByteArray& publicKeyText,
                         const QString& product, qint64 offeredBuild, qint64 runningBuild, QString* error = nullptr);
// The same on an open archive, so that the bytes checked are the bytes extracted afterwards.
bool verifyUpdateArchiveFd(int archiveFd, const QString& signaturePath, const QByteArray& publicKeyText,
                           const QString& product, qint64 offeredBuild, qint64 runningBuild, QString* error = nullptr);

}  // namespace qv
