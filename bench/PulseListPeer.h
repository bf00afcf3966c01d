/*
 * The constructor blocks until the connection is ready or has failed. Each listBoth call then
 * sends two queries and sleeps until their callbacks, run on the loop's thread, have counted
 * pending down to zero. The loop's lock guards names and pending, and its signal wakes the
 * sleeping caller.
 */
#pragma once
// The yardstick of a device scan: a client connected to the sound server on a threaded main
// loop of its own, asking for the sink and source lists and waiting for both answers.

#include <pulse/pulseaudio.h>

#include <string>
#include <vector>

namespace tvx::bench {

struct PulseListPeer {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* context = nullptr;
  int pending = 0;
  std::vector<std::string> names;
  PulseListPeer() {
    pa_threaded_mainloop_start(loop);
    pa_threaded_mainloop_lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "bench-peer");
    pa_context_set_state_callback(context, [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); }, loop);
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // The wait gives up the lock while it sleeps, so the state callback can run; a failed or
    // terminated context ends the loop too.
    while (pa_context_get_state(context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
      pa_threaded_mainloop_wait(loop);
    pa_threaded_mainloop_unlock(loop);
  }
  ~PulseListPeer() {
    pa_threaded_mainloop_lock(loop);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_unlock(loop);
    // Stopping joins the loop's thread, which may need the lock to finish, so the lock is released
    // first.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
  template <class Info> static void onInfo(pa_context*, const Info* info, int eol, void* userdata) {
    auto* self = static_cast<PulseListPeer*>(userdata);
    // Nonzero after the last entry and also on an error, with no info to read either time.
    if (eol) {
      --self->pending;
      pa_threaded_mainloop_signal(self->loop, 0);
    } else {
      self->names.emplace_back(info->description);
    }
  }
  void listBoth() {
    pa_threaded_mainloop_lock(loop);
    names.clear();
    pending = 2;
    pa_operation_unref(pa_context_get_sink_info_list(context, &PulseListPeer::onInfo<pa_sink_info>, this));
    pa_operation_unref(pa_context_get_source_info_list(context, &PulseListPeer::onInfo<pa_source_info>, this));
    while (pending > 0) pa_threaded_mainloop_wait(loop);
    pa_threaded_mainloop_unlock(loop);
  }
};

}  // namespace tvx::bench
