#pragma once
// What the panes ask of the application controller beyond the recording: a new composition
// from a movie. The program registers its controller; without one the request is logged.

#include <QString>

namespace tvx {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void createCompositionFromMovieAtPath(const QString& path) = 0;
};

ApplicationDelegate* applicationDelegate();
void setApplicationDelegate(ApplicationDelegate* delegate);

}  // namespace tvx
