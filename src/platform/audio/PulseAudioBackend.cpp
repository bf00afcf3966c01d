/*
 * Keeps a client connection to a PulseAudio server on a threaded main loop and mirrors its sinks
 * and sources as immutable snapshots. Server events and several commands start a refresh: three
 * queries are gathered into a new snapshot, which replaces the published one and is reported to
 * the owner as a set of changes. Readers take the snapshot under a mutex of its own, while
 * commands hold the loop's lock and sleep until the loop thread delivers the reply. After a
 * connection failure an empty snapshot is published and a timer connects again. Playback streams
 * share the connection state and can outlive the backend object.
 */
#include "platform/audio/PulseAudioBackend.h"

#include <pulse/pulseaudio.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/audio/AudioServerRules.h"
#include "platform/audio/PulseFormat.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

constexpr double kConnectTimeoutSeconds = 5.0;
constexpr double kReconnectDelaySeconds = 1.0;

// `pa_proplist_gets` returns null for a value that is not text, and such entries are left out.
QHash<QString, QString> stringProperties(const pa_proplist* list) {
  QHash<QString, QString> out;
  void* state = nullptr;
  while (const char* key = pa_proplist_iterate(list, &state)) {
    if (const char* value = pa_proplist_gets(list, key)) out.insert(QString::fromUtf8(key), QString::fromUtf8(value));
  }
  return out;
}

// Finds the front pair as one-based channel numbers, with 0 for not found; the first channel at a
// position wins. A map of front-right, LFE, front-left gives left 3 and right 1. With either side
// absent, as in mono, both are 0.
void stereoPositions(const pa_channel_map& map, uint32_t* left, uint32_t* right) {
  *left = *right = 0;
  for (unsigned i = 0; i < map.channels; ++i) {
    if (map.map[i] == PA_CHANNEL_POSITION_FRONT_LEFT && !*left) *left = i + 1;
    if (map.map[i] == PA_CHANNEL_POSITION_FRONT_RIGHT && !*right) *right = i + 1;
  }
  if (!*left || !*right) *left = *right = 0;
}

}  // namespace

// State shared by the backend, the loop-thread callbacks and the playback streams. Once the loop
// runs, the connection and refresh members are used under the loop's lock, which the loop thread
// itself holds while it runs callbacks.
struct PulseAudioBackend::Impl : std::enable_shared_from_this<PulseAudioBackend::Impl> {
  PulseAudioBackend* owner = nullptr;  // for change reports; cleared before the owner dies
  QByteArray server;
  QByteArray clientName;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* reconnectEvent = nullptr;
  // Commands test this before they use `context`. It turns true when the context is ready and
  // false in `connectionFailed`.
  bool ready = false;
  bool attemptEnded = false;  // the first connection attempt has an outcome
  bool failureLogged = false;
  bool stopping = false;

  // Snapshot published to readers; guarded by snapMutex (readers never take the loop's lock).
  mutable std::mutex snapMutex;
  std::shared_ptr<const AudioServerSnapshot> published = std::make_shared<AudioServerSnapshot>();

  // The refresh in progress (loop thread only).
  std::shared_ptr<AudioServerSnapshot> building;
  QString buildingDefaultSink, buildingDefaultSource;
  int pendingReplies = 0;
  bool refreshAgain = false;
  // Equal when no refresh runs; `startedRound` is one ahead while `building` is set.
  // `refreshAndWait` relies on this to name the round it waits for.
  uint64_t startedRound = 0, completedRound = 0;

  // Ids by kind and name, for the life of the process.
  QHash<QString, AudioObjectID> ids;
  // The reverse of `ids`, used to notice that a candidate id already belongs to another device.
  QHash<AudioObjectID, QString> idOwners;

  std::shared_ptr<const AudioServerSnapshot> snapshot() const {
    std::lock_guard lock(snapMutex);
    return published;
  }

  void publish(std::shared_ptr<const AudioServerSnapshot> next) {
    std::shared_ptr<const AudioServerSnapshot> before;
    {
      std::lock_guard lock(snapMutex);
      before = published;
      published = next;
    }
    // Reported after `snapMutex` is released, so code reached from here can call `snapshot()`
    // without locking that mutex twice. This usually runs on the loop thread, where `Lock` refuses
    // commands.
    if (owner) owner->reportChanges(changesBetween(*before, *next));
  }

  AudioObjectID idFor(bool isSink, const QString& name) {
    // The prefix keeps a sink and a source of the same name apart. An id, once given, is found
    // again here when the device disappears and returns or the server reconnects.
    QString key = (isSink ? QStringLiteral("k:") : QStringLiteral("c:")) + name;
    auto it = ids.constFind(key);
    if (it != ids.constEnd()) return *it;
    // The predicate tells whether a candidate is taken, which holds only when a different key owns
    // it.
    AudioObjectID id = stableDeviceId(isSink, name, [this, &key](AudioObjectID candidate) {
      auto o = idOwners.constFind(candidate);
      return o != idOwners.constEnd() && *o != key;
    });
    ids.insert(key, id);
    idOwners.insert(id, key);
    return id;
  }

  // ---- connection

  void connect() {
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName.constData());
    pa_context_set_state_callback(context, &Impl::onContextState, this);
    // An empty server name becomes null, which selects the library's default server. With no
    // autospawn, a server that is not running counts as a failure and is tried again by the timer.
    // An immediate error is handled here, on the calling thread.
    if (pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      connectionFailed(pa_context_errno(context));
  }

  void dropContext() {
    if (!context) return;
    // Callbacks are removed first: disconnecting changes the context's state, and `onContextState`
    // would otherwise treat the deliberate end as a failure and plan a reconnection.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }

  void connectionFailed(int error) {
    // One log line per outage: the flag is cleared when a context becomes ready, so the retries
    // that follow a failure stay silent.
    if (!failureLogged) {
      logLine(QStringLiteral("pa_context_connect error %1 (%2)").arg(error).arg(QString::fromUtf8(pa_strerror(error))));
      failureLogged = true;
    }
    ready = false;
    attemptEnded = true;
    // The replies of a refresh in progress are given up. With `building` empty, a late callback
    // finds nothing to fill and `replyDone` publishes nothing.
    building.reset();
    pendingReplies = 0;
    refreshAgain = false;
    completedRound = startedRound;  // no answer is coming; waiters see the empty snapshot
    publish(std::make_shared<AudioServerSnapshot>());
    // Wakes commands waiting for a reply, streams waiting to connect and the constructor, which
    // then look at `ready` or `attemptEnded` again.
    pa_threaded_mainloop_signal(loop, 0);
    // At most one timer is pending, even when failures are reported repeatedly, and none is made
    // during destruction.
    if (!stopping && !reconnectEvent) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
      struct timeval tv;
      pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(kReconnectDelaySeconds * PA_USEC_PER_SEC));
      reconnectEvent = api->time_new(api, &tv, &Impl::onReconnectTime, this);
    }
  }

  static void onReconnectTime(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    api->time_free(e);
    self->reconnectEvent = nullptr;
    // The failed context is released here and not in `connectionFailed`, which can be running
    // inside that context's own state callback.
    self->dropContext();
    if (!self->stopping) self->connect();
  }

  static void onContextState(pa_context* c, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        self->ready = true;
        self->failureLogged = false;
        // Subscriptions belong to one context, so they are made anew after every connection. The
        // refresh follows the subscribe request, so a change made while the lists are being read
        // still brings an event.
        pa_context_set_subscribe_callback(c, &Impl::onSubscription, self);
        pa_operation_unref(pa_context_subscribe(
            c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        self->requestRefresh();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: self->connectionFailed(pa_context_errno(c)); break;
      default: break;
    }
  }

  static void onSubscription(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
    // The event's type and index are not used: any change leads to a full reading of the server's
    // state.
    static_cast<Impl*>(userdata)->requestRefresh();
  }

  // ---- refresh: server info, sinks and sources, then one new snapshot

  void requestRefresh() {
    if (!ready) return;
    if (building) {
      // Events during a refresh are folded into a single further round, since the lists being read
      // may already be out of date. Ten events in one round cause one more round, not ten.
      refreshAgain = true;
      return;
    }
    ++startedRound;
    building = std::make_shared<AudioServerSnapshot>();
    building->connected = true;
    sources.clear();
    // One count for each query below: the server info replies once, and a list counts as one reply
    // at its end marker.
    pendingReplies = 3;
    pa_operation* ops[3] = {pa_context_get_server_info(context, &Impl::onServerInfo, this),
                            pa_context_get_sink_info_list(context, &Impl::onSinkInfo, this),
                            pa_context_get_source_info_list(context, &Impl::onSourceInfo, this)};
    // A request that could not be sent yields a null operation and no callback, so it is counted
    // as answered here; otherwise the round would wait for it without end.
    for (pa_operation* op : ops) {
      if (op) pa_operation_unref(op);
      else replyDone();
    }
  }

  std::vector<AudioDeviceRecord> sources;  // non-monitor sources of the refresh in progress

  static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (info && self->building) {
      self->building->serverName = QString::fromUtf8(info->server_name);
      // Only the names are kept, because the lists may not have arrived yet; `replyDone` matches
      // them with the devices at the end of the round.
      self->buildingDefaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
      self->buildingDefaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
      self->building->defaultSampleRate = info->sample_spec.rate;
    }
    self->replyDone();
  }

  // What sinks and sources have alike.
  template <class Info> static AudioDeviceRecord recordOf(const Info* info, bool isSink) {
    // Fills the output or the input side according to `isSink` and leaves the other at its
    // defaults. Strings are copied, as `info` is valid only during the callback.
    AudioDeviceRecord r;
    r.isSink = isSink;
    r.name = QString::fromUtf8(info->name);
    r.description = QString::fromUtf8(info->description ? info->description : info->name);
    (isSink ? r.outputChannels : r.inputChannels) = info->sample_spec.channels;
    (isSink ? r.outputUID : r.inputUID) = r.name;
    r.format = formatForSampleSpec(info->sample_spec);
    stereoPositions(info->channel_map, &r.preferredLeft, &r.preferredRight);
    r.ownerModule = info->owner_module;
    r.properties = stringProperties(info->proplist);
    return r;
  }

  static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    // A nonzero `eol` is the end of the list or, when negative, an error. Both finish this query,
    // so the round completes even if the list was refused.
    if (eol) {
      self->replyDone();
      return;
    }
    if (!info || !self->building) return;
    AudioDeviceRecord r = recordOf(info, true);
    const bool own = r.name == QLatin1String(kSystemAudioSinkName);
    // The system audio sink becomes a device with two sides: its monitor serves as the input, with
    // as many channels as the sink plays.
    if (own && info->monitor_source_name) {
      r.inputUID = QString::fromUtf8(info->monitor_source_name);
      r.inputChannels = r.outputChannels;
    }
    r.transportType = transportTypeFor(true, own, r.properties);
    self->building->devices.push_back(std::move(r));
  }

  static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (eol) {
      self->replyDone();
      return;
    }
    // Monitors are not listed as devices of their own; the one that matters is attached to its
    // sink in `onSinkInfo`.
    if (!info || !self->building || info->monitor_of_sink != PA_INVALID_INDEX) return;
    AudioDeviceRecord r = recordOf(info, false);
    r.transportType = transportTypeFor(false, false, r.properties);
    self->sources.push_back(std::move(r));
  }

  void replyDone() {
    // The last of the three replies falls through and completes the round. After a failure
    // `building` is empty and the call ends here.
    if (--pendingReplies > 0 || !building) return;
    auto next = std::move(building);
    // Sources go behind the sinks whichever list arrived first, so the order of devices does not
    // depend on the timing of the replies.
    for (auto& s : sources) next->devices.push_back(std::move(s));
    sources.clear();
    for (auto& d : next->devices) {
      // The default names are compared within their own kind, so a source that bears the default
      // sink's name is not taken for the default output.
      d.id = idFor(d.isSink, d.name);
      if (d.isSink && d.name == buildingDefaultSink) next->defaultOutput = d.id;
      if (!d.isSink && d.name == buildingDefaultSource) next->defaultInput = d.id;
    }
    completedRound = startedRound;
    publish(next);
    pa_threaded_mainloop_signal(loop, 0);
    // Started after the finished round is published and counted, so `requestRefresh` finds
    // `building` empty and opens the next round.
    if (refreshAgain) {
      refreshAgain = false;
      requestRefresh();
    }
  }

  // Waits (loop lock held, not on the loop thread) until a refresh started after now is done.
  void refreshAndWait() {
    if (!ready) return;
    // A round already in progress may have read the server before the caller's change, so the next
    // one is awaited. With round 4 running the target is 5: the request sets `refreshAgain`, round
    // 4 completes, and the end of round 5 releases the caller. With nothing running after round 4,
    // the request starts round 5 at once.
    const uint64_t target = startedRound + 1;
    requestRefresh();
    while (ready && completedRound < target) pa_threaded_mainloop_wait(loop);
  }

  // Runs one operation to its end (loop lock held).
  bool runOperation(pa_operation* op) {
    // Takes over the reference to `op`. The wait ends on any signal, so the state is tested again
    // each time; callbacks given to such operations must signal the loop. False means not sent or
    // cancelled, and true only that the server answered: success is in the reply.
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  static void onTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata) {
    // `userdata` is a pair on the constructor's stack. The event frees itself here, so the
    // constructor frees it only if it has not fired.
    auto* flag = static_cast<std::pair<Impl*, bool>*>(userdata);
    flag->second = true;
    api->time_free(e);
    pa_threaded_mainloop_signal(flag->first->loop, 0);
  }
};

namespace {

// Commands wait for the loop thread, so they never run on it.
struct Lock {
  explicit Lock(pa_threaded_mainloop* l) : loop(l) {
    TVX_ASSERT(!pa_threaded_mainloop_in_thread(loop), "sound-server commands are not sent from the client's own thread");
    pa_threaded_mainloop_lock(loop);
  }
  ~Lock() { pa_threaded_mainloop_unlock(loop); }
  pa_threaded_mainloop* loop;
};

// The answer of a success or index callback.
struct Reply {
  // Lives on the stack of the command that sent the request. That is sound because `runOperation`
  // returns only after the operation has ended, when its callback can no longer run.
  PulseAudioBackend::Impl* impl;
  int success = 0;
  uint32_t index = PA_INVALID_INDEX;
  QList<AudioModuleInfo> modules;
};

void onSuccess(pa_context*, int success, void* userdata) {
  auto* r = static_cast<Reply*>(userdata);
  r->success = success;
  pa_threaded_mainloop_signal(r->impl->loop, 0);
}

void onIndex(pa_context*, uint32_t index, void* userdata) {
  auto* r = static_cast<Reply*>(userdata);
  r->index = index;
  pa_threaded_mainloop_signal(r->impl->loop, 0);
}

void onModuleInfo(pa_context*, const pa_module_info* info, int eol, void* userdata) {
  auto* r = static_cast<Reply*>(userdata);
  if (eol) {
    // Positive is the regular end of the list, negative an error.
    r->success = eol > 0;
    pa_threaded_mainloop_signal(r->impl->loop, 0);
    return;
  }
  if (info)
    r->modules.append({info->index, QString::fromUtf8(info->name), QString::fromUtf8(info->argument ? info->argument : "")});
}

// The context's last error, which can be 0 even though an operation failed. Callers therefore
// replace a zero with a general error, so that a failure is not returned as `kAudioNoError`.
OSStatus statusOf(pa_context* c) { return c ? OSStatus(pa_context_errno(c)) : kAudioHardwareNotRunningError; }

}  // namespace

PulseAudioBackend::PulseAudioBackend(const QString& server, const QString& clientName) : d_(std::make_shared<Impl>()) {
  d_->owner = this;
  d_->server = server.toUtf8();
  d_->clientName = clientName.toUtf8();
  d_->loop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(d_->loop, "tavolux-pulse");
  if (pa_threaded_mainloop_start(d_->loop) < 0) {
    logCallError("pa_threaded_mainloop_start", -1);
    return;
  }
  // The loop thread is already running, so from here on the context may be touched only under the
  // lock. Waiting below releases it for the callbacks.
  Lock lock(d_->loop);
  d_->connect();
  // The first answer (a device list or a failure), bounded in time.
  std::pair<Impl*, bool> timedOut{d_.get(), false};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(d_->loop);
  struct timeval tv;
  pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(kConnectTimeoutSeconds * PA_USEC_PER_SEC));
  pa_time_event* timer = api->time_new(api, &tv, &Impl::onTimeout, &timedOut);
  // Ends at the time limit, at a failed attempt, or when the context is ready and its first
  // refresh is published. A ready context alone is not enough, as `snapshot()` would still be
  // empty.
  while (!timedOut.second && !d_->attemptEnded && !(d_->ready && d_->completedRound > 0))
    pa_threaded_mainloop_wait(d_->loop);
  // A timer that has not fired must go before this returns, as it points to the local `timedOut`.
  if (!timedOut.second) api->time_free(timer);
  if (timedOut.second && !d_->ready) logLine(QStringLiteral("pa_context_connect error %1 (timed out)").arg(PA_ERR_TIMEOUT));
}

PulseAudioBackend::~PulseAudioBackend() {
  if (!d_->loop) return;
  {
    Lock lock(d_->loop);
    d_->stopping = true;
    // Cleared under the lock, so no callback on the loop thread can report changes to the object
    // being destroyed.
    d_->owner = nullptr;
    if (d_->reconnectEvent) {
      pa_threaded_mainloop_get_api(d_->loop)->time_free(d_->reconnectEvent);
      d_->reconnectEvent = nullptr;
    }
    d_->dropContext();
  }
  // Called with the lock released: stopping joins the loop thread, which needs the lock to finish.
  pa_threaded_mainloop_stop(d_->loop);
  pa_threaded_mainloop_free(d_->loop);
  // Playbacks can still hold `d_`; a null loop tells their destructor that there is nothing left
  // to disconnect.
  d_->loop = nullptr;
}

std::shared_ptr<PulseAudioBackend> PulseAudioBackend::shared() {
  // Made at the first call, which can block for the length of the constructor's wait, and kept
  // until the process exits.
  static std::shared_ptr<PulseAudioBackend> client = std::make_shared<PulseAudioBackend>();
  return client;
}

std::shared_ptr<const AudioServerSnapshot> PulseAudioBackend::snapshot() const { return d_->snapshot(); }

void PulseAudioBackend::refreshNow() {
  Lock lock(d_->loop);
  // Returns at once when there is no connection, leaving the published snapshot as it is.
  d_->refreshAndWait();
}

OSStatus PulseAudioBackend::setDefaultOutput(AudioObjectID sink) {
  // `snap` keeps the record behind `r` alive, even if the loop thread publishes another snapshot
  // before the name is read.
  auto snap = d_->snapshot();
  const AudioDeviceRecord* r = snap->device(sink);
  if (!r || !r->isSink) return kAudioHardwareBadDeviceError;
  Lock lock(d_->loop);
  if (!d_->ready) return kAudioHardwareNotRunningError;
  Reply reply{d_.get(), 0, PA_INVALID_INDEX, {}};
  QByteArray name = r->name.toUtf8();
  if (!d_->runOperation(pa_context_set_default_sink(d_->context, name.constData(), onSuccess, &reply)) || !reply.success)
    return statusOf(d_->context) ? statusOf(d_->context) : kAudioHardwareIllegalOperationError;
  // Waits for a new round, so the caller's next `snapshot()` already reflects the change.
  d_->refreshAndWait();
  return kAudioNoError;
}

uint32_t PulseAudioBackend::loadModule(const QString& name, const QString& arguments, OSStatus* status) {
  Lock lock(d_->loop);
  if (!d_->ready) {
    if (status) *status = kAudioHardwareNotRunningError;
    return UINT32_MAX;
  }
  Reply reply{d_.get(), 0, PA_INVALID_INDEX, {}};
  QByteArray n = name.toUtf8(), a = arguments.toUtf8();
  d_->runOperation(pa_context_load_module(d_->context, n.constData(), a.constData(), onIndex, &reply));
  // The index tells the outcome by itself: a request that was not sent, was cancelled or was
  // refused leaves it invalid.
  if (reply.index == PA_INVALID_INDEX) {
    if (status) *status = statusOf(d_->context) ? statusOf(d_->context) : kAudioHardwareIllegalOperationError;
    return UINT32_MAX;
  }
  d_->refreshAndWait();
  if (status) *status = kAudioNoError;
  return reply.index;
}

OSStatus PulseAudioBackend::unloadModule(uint32_t index) {
  Lock lock(d_->loop);
  if (!d_->ready) return kAudioHardwareNotRunningError;
  Reply reply{d_.get(), 0, PA_INVALID_INDEX, {}};
  if (!d_->runOperation(pa_context_unload_module(d_->context, index, onSuccess, &reply)) || !reply.success)
    return statusOf(d_->context) ? statusOf(d_->context) : kAudioHardwareIllegalOperationError;
  d_->refreshAndWait();
  return kAudioNoError;
}

QList<AudioModuleInfo> PulseAudioBackend::modules(OSStatus* status) {
  Lock lock(d_->loop);
  if (!d_->ready) {
    if (status) *status = kAudioHardwareNotRunningError;
    return {};
  }
  Reply reply{d_.get(), 0, PA_INVALID_INDEX, {}};
  bool ok = d_->runOperation(pa_context_get_module_info_list(d_->context, onModuleInfo, &reply)) && reply.success;
  if (status) *status = ok ? kAudioNoError : statusOf(d_->context);
  return reply.modules;
}

namespace {

struct VolumeReply {
  PulseAudioBackend::Impl* impl;
  // `volume` has a meaning only when this is true; an unknown source name brings no entry.
  bool found = false;
  pa_cvolume volume;
  pa_source_flags_t flags = PA_SOURCE_NOFLAGS;
  uint32_t monitorOfSink = PA_INVALID_INDEX;
};

void onSourceVolume(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* r = static_cast<VolumeReply*>(userdata);
  if (!eol && info) {
    r->found = true;
    r->volume = info->volume;
    r->flags = info->flags;
    r->monitorOfSink = info->monitor_of_sink;
  }
  pa_threaded_mainloop_signal(r->impl->loop, 0);
}

// Whether a sink plays a stream that is not PCM: the server then keeps the sink and its monitor
// at their volumes and refuses every change.
struct PassthroughReply {
  PulseAudioBackend::Impl* impl;
  uint32_t sink = PA_INVALID_INDEX;
  bool passthrough = false;
};

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* r = static_cast<PassthroughReply*>(userdata);
  if (!eol && info && info->sink == r->sink && info->format && !pa_format_info_is_pcm(info->format))
    r->passthrough = true;
  // Signals at the end of the list alone, since any of the sink's streams can be the one that sets
  // `passthrough`.
  if (eol) pa_threaded_mainloop_signal(r->impl->loop, 0);
}

}  // namespace

// The source's volume (loop locked); false when the source does not exist.
bool PulseAudioBackend::readSourceVolume(const QByteArray& name, pa_cvolume* volume) {
  VolumeReply reply{d_.get(), false, {}};
  d_->runOperation(pa_context_get_source_info_by_name(d_->context, name.constData(), onSourceVolume, &reply));
  *volume = reply.volume;
  return reply.found;
}

OSStatus PulseAudioBackend::sourceVolume(const QString& source, std::vector<float>* linear) {
  Lock lock(d_->loop);
  if (!d_->ready) return kAudioHardwareNotRunningError;
  pa_cvolume volume;
  if (!readSourceVolume(source.toUtf8(), &volume)) return kAudioHardwareBadDeviceError;
  linear->assign(volume.channels, 0.0f);
  // Converts from the server's cubic scale to a linear factor: `PA_VOLUME_NORM` gives 1.0 and half
  // of it 0.125.
  for (unsigned c = 0; c < volume.channels; ++c) (*linear)[c] = float(pa_sw_volume_to_linear(volume.values[c]));
  return kAudioNoError;
}

OSStatus PulseAudioBackend::setSourceVolume(const QString& source, const std::vector<float>& linear) {
  // Channels start as "keep", and a negative factor leaves them so. For {0.125, -1} the steps are
  // 32768 for the first channel and no change for the second.
  std::vector<uint32_t> steps(linear.size(), kKeepSourceChannelVolume);
  for (size_t c = 0; c < linear.size(); ++c)
    if (linear[c] >= 0) steps[c] = pa_sw_volume_from_linear(linear[c]);
  return setSourceVolumeSteps(source, steps);
}

OSStatus PulseAudioBackend::sourceVolumeControl(const QString& source, SourceVolumeControl* control) {
  // Callers see these constants in place of the library's, and steps pass between them and
  // `pa_cvolume` unconverted, so the values have to be equal.
  static_assert(kSourceVolumeNorm == PA_VOLUME_NORM && kSourceVolumeMax == PA_VOLUME_MAX &&
                kKeepSourceChannelVolume == PA_VOLUME_INVALID);
  Lock lock(d_->loop);
  if (!d_->ready) return kAudioHardwareNotRunningError;
  const QByteArray name = source.toUtf8();
  VolumeReply reply{d_.get(), false, {}};
  if (!d_->runOperation(pa_context_get_source_info_by_name(d_->context, name.constData(), onSourceVolume, &reply)))
    return statusOf(d_->context) ? statusOf(d_->context) : kAudioHardwareBadDeviceError;
  if (!reply.found) return kAudioHardwareBadDeviceError;
  control->steps.assign(reply.volume.values, reply.volume.values + reply.volume.channels);
  control->hardwareVolume = reply.flags & PA_SOURCE_HW_VOLUME_CTRL;
  control->decibelVolume = reply.flags & PA_SOURCE_DECIBEL_VOLUME;
  control->writable = true;
  // Only a monitor needs the second query: its sink's streams decide whether the volume can be
  // changed. Other sources stay writable.
  if (reply.monitorOfSink != PA_INVALID_INDEX) {
    PassthroughReply sinkInputs{d_.get(), reply.monitorOfSink, false};
    if (!d_->runOperation(pa_context_get_sink_input_info_list(d_->context, onSinkInput, &sinkInputs)))
      return statusOf(d_->context) ? statusOf(d_->context) : kAudioHardwareIllegalOperationError;
    control->writable = !sinkInputs.passthrough;
  }
  return kAudioNoError;
}

OSStatus PulseAudioBackend::setSourceVolumeSteps(const QString& source, const std::vector<uint32_t>& steps) {
  Lock lock(d_->loop);
  if (!d_->ready) return kAudioHardwareNotRunningError;
  pa_cvolume volume;
  const QByteArray name = source.toUtf8();
  if (!readSourceVolume(name, &volume)) return kAudioHardwareBadDeviceError;
  // Starts from the volumes just read, so channels without a step keep theirs and surplus steps
  // are ignored: {32768} on a stereo source at {65536, 65536} writes {32768, 65536}. "Keep" is
  // tested before the limit is applied, which would otherwise turn it into the maximum.
  for (unsigned c = 0; c < volume.channels && c < steps.size(); ++c)
    if (steps[c] != kKeepSourceChannelVolume) volume.values[c] = std::min<uint32_t>(steps[c], PA_VOLUME_MAX);
  Reply done{d_.get(), 0, PA_INVALID_INDEX, {}};
  if (!d_->runOperation(pa_context_set_source_volume_by_name(d_->context, name.constData(), &volume, onSuccess, &done)) ||
      !done.success)
    return statusOf(d_->context) ? statusOf(d_->context) : kAudioHardwareIllegalOperationError;
  // No refresh is awaited, as the device records hold no volumes.
  return kAudioNoError;
}

// ---- playback ------------------------------------------------------------------------------------

namespace {

// 4194304 bytes, about 10.9 seconds of 48 kHz stereo floats at 384000 bytes per second.
constexpr size_t kWholeSoundBytes = 4 * 1024 * 1024;  // the server's default queue length

// One sound on one stream, usable for a single start. It shares `Impl`, so the loop pointer can
// still be examined after the backend is gone.
class PulsePlayback : public AudioPlayback {
 public:
  PulsePlayback(std::shared_ptr<PulseAudioBackend::Impl> impl, std::shared_ptr<const std::vector<float>> frames)
      : impl_(std::move(impl)), frames_(std::move(frames)) {}
  ~PulsePlayback() override {
    if (!impl_->loop) return;  // the client is gone, and its streams with it
    Lock lock(impl_->loop);
    if (stream_) {
      // Both callbacks carry `this`, so they are removed before the stream is disconnected and
      // this object ends.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }
  bool isValid() const override {
    Lock lock(impl_->loop);
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
  }

  // Connects a corked stream (corked, it does not keep the sink from idling) and queues the
  // sound in the server, so that starting is one message and no round trip.
  OSStatus prepare(const QString& sinkName, int sampleRate, int channels) {
    Lock lock(impl_->loop);
    if (!impl_->ready) return kAudioHardwareNotRunningError;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channels)};
    if (!pa_sample_spec_valid(&spec)) return kAudioHardwareBadPropertySizeError;
    stream_ = pa_stream_new(impl_->context, "Hint sound", &spec, nullptr);
    if (!stream_) return statusOf(impl_->context);
    pa_stream_set_state_callback(stream_, &PulsePlayback::onState, this);
    // A one-frame start threshold: the sound starts with the sink's next block once uncorked.
    // No latency is asked of the sink: the held stream does not change how the sink runs.
    const size_t total = frames_->size() * sizeof(float);
    pa_buffer_attr attr;
    // The queue has room for the whole sound, however long. At 48 kHz stereo, `tlength` is 40 ms
    // or 15360 bytes, and `prebuf` one frame of 8 bytes.
    attr.maxlength = uint32_t(std::max(kWholeSoundBytes, total));
    attr.tlength = uint32_t(pa_usec_to_bytes(40 * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = uint32_t(pa_frame_size(&spec));
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    QByteArray device = sinkName.toUtf8();
    // The stream is tied to the named sink: the server may not move it to another one.
    if (pa_stream_connect_playback(stream_, device.constData(), &attr,
                                   pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED),
                                   nullptr, nullptr) < 0)
      return statusOf(impl_->context);
    while (true) {
      pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      // `ready` is tested too, so a connection lost during the wait ends it. `onState` and
      // `connectionFailed` supply the signals.
      if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED || !impl_->ready) {
        OSStatus st = statusOf(impl_->context);
        return st ? st : kAudioHardwareIllegalOperationError;
      }
      pa_threaded_mainloop_wait(impl_->loop);
    }
    // A hint sound is short: all of it goes to the server now, as much as its queue holds;
    // the write callback sends the rest of a longer one as the sink plays.
    if (!writeMore(kWholeSoundBytes)) return statusOf(impl_->context);
    // Set only after the first transfer: the wait above releases the lock, and an earlier callback
    // could have begun writing from the loop thread.
    pa_stream_set_write_callback(stream_, &PulsePlayback::onWrite, this);
    return kAudioNoError;
  }

  OSStatus start() override {
    Lock lock(impl_->loop);
    // A repeated call sends nothing to the server.
    if (started_) return kAudioNoError;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return kAudioHardwareNotRunningError;
    started_ = true;
    // The answer is not waited for.
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
    else return statusOf(impl_->context);
    return kAudioNoError;
  }

 private:
  static void onState(pa_stream*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<PulsePlayback*>(userdata)->impl_->loop, 0);
  }
  static void onWrite(pa_stream*, size_t nbytes, void* userdata) { static_cast<PulsePlayback*>(userdata)->writeMore(nbytes); }
  bool writeMore(size_t nbytes) {
    const size_t total = frames_->size() * sizeof(float);
    // Limited by the request, the fixed cap and what is left. Of a 5 MiB sound, `prepare` sends 4
    // MiB and `onWrite` the remaining 1 MiB as it is asked for; after that `n` is 0 and further
    // requests are ignored.
    const size_t n = std::min({nbytes, kWholeSoundBytes, total - written_});
    if (n == 0) return true;
    // With no free callback the library copies the data, so `frames_` need not outlive the
    // stream's queue.
    if (pa_stream_write(stream_, reinterpret_cast<const char*>(frames_->data()) + written_, n, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
      return false;
    written_ += n;
    return true;
  }

  std::shared_ptr<PulseAudioBackend::Impl> impl_;
  std::shared_ptr<const std::vector<float>> frames_;
  pa_stream* stream_ = nullptr;
  size_t written_ = 0;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<AudioPlayback> PulseAudioBackend::prepare(const QString& sinkName, int sampleRate, int channels,
                                                          std::shared_ptr<const std::vector<float>> frames,
                                                          OSStatus* status) {
  auto playback = std::make_unique<PulsePlayback>(d_, std::move(frames));
  OSStatus st = playback->prepare(sinkName, sampleRate, channels);
  if (status) *status = st;
  // Dropping `playback` here disconnects and releases a stream that was only partly set up.
  if (st != kAudioNoError) return nullptr;
  return playback;
}

}  // namespace tvx
