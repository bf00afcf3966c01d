#pragma once
// Creates, finishes and disposes of the movie file that sound capture writes its tracks into.
// Class functions over one movie at a time.

#include <QString>

namespace tvx {

class MovieWriter;

class MovieCreator {
 public:
  MovieCreator() = delete;
  // Creates the file (replacing one there); false with "Can't create movie storage." logged.
  static bool CreateMovieWithName(const QString& path);
  static MovieWriter* MovieReference();  // nullptr without a movie
  // Writes the movie and closes it. A movie shorter than one unit of its time scale (nothing
  // captured) is deleted; one with sound gets the permissions 0644.
  static void DoneMovie();
};

}  // namespace tvx
