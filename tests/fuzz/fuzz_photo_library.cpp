// Fuzz target: the photo library's album list ("AlbumData.xml") on arbitrary bytes, either
// property-list form. What the reader answers must keep the library's rules: every album listed
// has its photo list, every record is exactly the three strings of a photo, no album has more
// photos than the list has references (each takes a byte at least), and the work is in
// proportion to the input (FuzzWork.h).
//
// Seeds: tests/fuzz/corpus/photo_library (a small library in both forms).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzWork.h"
#include "editor/library/core/iPhotoLibraryParser.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const qint64 started = tvx::fuzz::threadNanoseconds();
  const std::optional<tvx::PhotoLibraryContents> contents = tvx::readPhotoLibraryData(bytes);
  tvx::fuzz::checkWork("reading the album list", started, size);
  if (!contents) return 0;
  const QStringList keys{QStringLiteral("Caption"), QStringLiteral("ImagePath"), QStringLiteral("ThumbPath")};
  for (const QString& name : contents->libraries)
    if (!contents->libraryData.contains(name)) abort();
  for (auto it = contents->libraryData.begin(); it != contents->libraryData.end(); ++it) {
    if (!contents->libraries.contains(it.key())) abort();
    if (size_t(it.value().size()) > size) abort();
    for (const QVariantMap& record : it.value()) {
      if (record.keys() != keys) abort();
      for (const QVariant& v : record)
        if (v.typeId() != QMetaType::QString) abort();
    }
  }
  return 0;
}
