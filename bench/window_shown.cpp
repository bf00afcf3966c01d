// bench/startup.sh's stopwatch: starts a program and prints the seconds from its start to the
// first map of a top-level window on the display, then the seconds to its exit:
//   bench_window_shown [--stop] <program> [arguments...]   →   "<shown> <exited>"
// --stop ends the program (SIGTERM) once its window is shown, for programs that have no option
// to quit after their start.
// It watches the root window's substructure, so the child's own code is not involved.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  const bool stop = argc > 1 && std::strcmp(argv[1], "--stop") == 0;
  if (stop) ++argv, --argc;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_window_shown [--stop] <program> [arguments...]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "bench_window_shown: no X display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::perror("posix_spawn");
    return 1;
  }
  double shown = -1;
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const bool map = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                     !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
    std::free(e);
    if (map) {
      shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  if (stop) kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  const double exited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %.3f\n", shown, exited);
  xcb_disconnect(c);
  if (stop) return shown >= 0 ? 0 : 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
