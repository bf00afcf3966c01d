// Fuzz target: the minisign key and signature parsers and the trusted-comment check on
// arbitrary bytes. The input is split at its first NUL byte into a public-key text and a
// signature file; when both parse, the signature is checked against a small file, which must
// never pass (no input can forge an Ed25519 signature of it) and never crash.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QuorvelMacCore/UpdateSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir* dir = new QTemporaryDir;
  static const QString file = [] {
    const QString path = dir->filePath(QStringLiteral("archive"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("a small archive");
    return path;
  }();
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype nul = input.indexOf('\0');
  const QByteArray keyText = nul < 0 ? input : input.left(nul);
  const QByteArray sigText = nul < 0 ? input : input.mid(nul + 1);
  const auto key = qv::parseMinisignPublicKey(keyText);
  const auto signature = qv::parseMinisignSignature(sigText);
  if (signature) {
    qv::checkUpdateTrustedComment(signature->trustedComment, QStringLiteral("com.quorvel.Tavolux"), 120, 100);
    if (signature->signature.size() != 64 || signature->keyId.size() != 8 || signature->globalSignature.size() != 64)
      std::abort();
  }
  if (key && (key->key.size() != 32 || key->keyId.size() != 8)) std::abort();
  if (key && signature && qv::verifyMinisignFile(file, *signature, *key)) std::abort();
  return 0;
}
