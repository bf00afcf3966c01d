// The photo album list ("Albums.plist") read and written by the album store, each beside
// libplist in the same process on the same data:
//   reading 200 albums with 20,000 photos (the file as libplist writes it): the store's reading
//   into checked records beside libplist's plist_from_xml of the same bytes (goal: ratio at most
//   1.5);
//   writing 200 albums × 50 photos: the store's writer, records to the file's bytes, beside
//   libplist's plist_to_xml of the same tree, built before the timing (goal: ratio at most 1.5).
// Both sides free what they made inside the timing.

#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <QUuid>

#include "CpuTime.h"
#include "editor/library/core/AlbumListXml.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "platform/foundation/PropertyList.h"

namespace {

using namespace tvx;

QList<PhotoAlbum> makeAlbums(int albums, int photosPerAlbum) {
  QList<PhotoAlbum> list;
  for (int a = 0; a < albums; ++a) {
    PhotoAlbum album{QStringLiteral("Album %1 – Ferien").arg(a), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), {}};
    for (int p = 0; p < photosPerAlbum; ++p)
      album.images.append({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".jpg",
                           QStringLiteral("IMG_%1.jpg").arg(a * photosPerAlbum + p)});
    list.append(album);
  }
  return list;
}

const QByteArray& listOf20000() {
  static const QByteArray bytes =
      PropertyList::write(propertyListFromAlbums(makeAlbums(200, 100)), PropertyListFormat::Xml);
  return bytes;
}

void BM_ReadAlbums(benchmark::State& state) {
  const QByteArray& bytes = listOf20000();
  qsizetype photos = 0;
  for (auto _ : state) {
    const std::optional<AlbumListReading> reading = readAlbumList(bytes);
    for (const PhotoAlbum& album : reading->albums) photos += album.images.size();
  }
  state.counters["photos"] = double(photos) / double(state.iterations());
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReadAlbums)->Unit(benchmark::kMillisecond);

void BM_ReadAlbumsLibplistPeer(benchmark::State& state) {
  const QByteArray& bytes = listOf20000();
  for (auto _ : state) {
    plist_t root = nullptr;
    plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    benchmark::DoNotOptimize(plist_array_get_size(root));
    plist_free(root);
  }
}
BENCHMARK(BM_ReadAlbumsLibplistPeer)->Unit(benchmark::kMillisecond);

const QList<PhotoAlbum>& albums200x50() {
  static const QList<PhotoAlbum> albums = makeAlbums(200, 50);
  return albums;
}

void BM_WriteAlbums(benchmark::State& state) {
  qsizetype bytes = 0;
  for (auto _ : state) bytes = albumListXml(albums200x50()).size();
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteAlbums)->Unit(benchmark::kMillisecond);

void BM_WriteAlbumsLibplistPeer(benchmark::State& state) {
  plist_t root = plist_new_array();
  for (const PhotoAlbum& album : albums200x50()) {
    plist_t record = plist_new_dict();
    plist_t images = plist_new_array();
    for (const PhotoRecord& photo : album.images) {
      plist_t p = plist_new_dict();
      plist_dict_set_item(p, "name", plist_new_string(photo.name.toUtf8().constData()));
      plist_dict_set_item(p, "path", plist_new_string(photo.path.toUtf8().constData()));
      plist_array_append_item(images, p);
    }
    plist_dict_set_item(record, "images", images);
    plist_dict_set_item(record, "name", plist_new_string(album.name.toUtf8().constData()));
    plist_dict_set_item(record, "uid", plist_new_string(album.uid.toUtf8().constData()));
    plist_array_append_item(root, record);
  }
  uint32_t length = 0;
  for (auto _ : state) {
    char* xml = nullptr;
    plist_to_xml(root, &xml, &length);
    benchmark::DoNotOptimize(xml);
    plist_to_xml_free(xml);
  }
  state.counters["bytes"] = double(length);
  plist_free(root);
}
BENCHMARK(BM_WriteAlbumsLibplistPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
