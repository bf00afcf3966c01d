#pragma once
// QuickTime text samples: a 16-bit length, the text's bytes, then optional atoms ('encd' names
// the text encoding). Chapter tracks are text tracks of such samples.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tvx {

constexpr uint32_t kTextEncodingUnicode = 256;

// `text` is stored as is (at most 65535 bytes); a non-zero `encoding` adds an 'encd' atom.
QByteArray makeTextSample(const QByteArray& text, uint32_t encoding = 0);
// UTF-8 text cut to `maxBytes` at a character boundary.
QByteArray makeUtf8TextSample(const QString& text, int maxBytes = 255);
// UTF-16 big-endian with a byte-order mark, at most `maxBytes` bytes with the mark, and the
// encoding atom for Unicode.
QByteArray makeUtf16TextSample(const QString& text, int maxBytes = 255);

// The text of a sample: UTF-16 when it starts with a byte-order mark, UTF-16 big-endian when the
// sample names the Unicode encoding, else UTF-8 when valid, else Mac OS Roman. A damaged sample
// answers a null string.
QString parseTextSample(const QByteArray& sample);

}  // namespace tvx
