#include "platform/movie/AvSupport.h"

#include <cstdarg>
#include <mutex>

namespace tvx::movie_detail {

namespace {
void forward(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line(object, level, format, args, line, sizeof line, &prefix);
  QString text = QString::fromLocal8Bit(line).trimmed();
  if (!text.isEmpty()) logLine(text);
}
}  // namespace

void installAvLogging() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(forward); });
}

}  // namespace tvx::movie_detail
