#pragma once
// The Mac OS Roman text encoding (names and texts in older QuickTime files) and the rule for
// reading names whose encoding a file does not state.

#include <QByteArray>
#include <QString>

namespace tvx {

QString decodeMacRoman(const QByteArray& bytes);
// Characters Mac OS Roman cannot represent become '?'; `lossless` tells whether any did.
QByteArray encodeMacRoman(const QString& text, bool* lossless = nullptr);

bool isValidUtf8(const QByteArray& bytes);

// A name read from a file: decoded as UTF-8 when the bytes are valid UTF-8, otherwise as
// Mac OS Roman; cut at the first zero byte.
QString decodeNameBytes(const QByteArray& bytes);

// The UTF-8 bytes of `text`, at most `maxBytes` long, never cutting a character in two.
QByteArray utf8Prefix(const QString& text, int maxBytes);

}  // namespace tvx
