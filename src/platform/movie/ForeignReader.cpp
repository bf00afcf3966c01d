#include "platform/movie/MovieReaders.h"

namespace tvx::movie_detail {

std::unique_ptr<MovieFile> openForeignMovie(const QString& path, QString* error) {
  if (error) *error = QStringLiteral("%1: not a movie file this program reads").arg(path);
  return nullptr;
}

}  // namespace tvx::movie_detail
