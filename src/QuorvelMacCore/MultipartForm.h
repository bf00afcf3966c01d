#pragma once
// A multipart/form-data body built from a dictionary, in the dictionary's own order: a string
// value becomes a plain part, a local file address (QUrl) a file part with the file's bytes and
// its last path component as file name, a data value (QByteArray) a file part named by its key;
// any other value only its boundary line. Quotes, CR and LF in part and file names are written
// as %22, %0D and %0A, so a name cannot end its header early or add one.

#include <QByteArray>
#include <QString>

#include "platform/foundation/Dictionary.h"

namespace qv {

QByteArray dataForPOSTWithDictionary(const tvx::Dictionary& fields, const QString& boundary);

}  // namespace qv
