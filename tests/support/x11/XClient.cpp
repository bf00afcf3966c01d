/*
 * Acts as an ordinary X client towards a test server and can bring up a private server with a
 * window manager to run tests in. XClient owns one xcb connection; its methods queue requests on
 * it and mostly end in sync(), so that their effect is in place on return. Windows it creates stay
 * in windows_ until destroyWindow or the destructor removes them. The process queries start from
 * the root window: windowsOfProcess walks its direct children, managedWindowsOfProcess the window
 * manager's client list. runUnderWindowManager starts Xvfb, then openbox, then this test binary
 * again, and polls with waitUntil between the steps.
 */
#include "XClient.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tvx::test {

// The lock file is named after DISPLAY, so that tests on different displays do not wait for each
// other: ":99" gives /tmp/tavolux-display-tests_99.lock. An unset DISPLAY counts as an empty one.
DisplayLock::DisplayLock() {
  const char* display = std::getenv("DISPLAY");
  std::string path = "/tmp/tavolux-display-tests";
  for (const char* p = display ? display : ""; *p; ++p) path += (*p == ':' || *p == '/') ? '_' : *p;
  path += ".lock";
  // O_CLOEXEC keeps the descriptor out of programs the test starts. An inherited copy would hold
  // the lock even after the destructor closed this one.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // Blocks without a time limit until the process that holds the lock lets go.
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

DisplayLock::~DisplayLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// On failure c_ is null and screen_ stays null, so callers check ok() before root() or anything
// that sends a request.
XClient::XClient() {
  c_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c_)) {
    // xcb_connect returns an object even when it fails, and that object still has to be released.
    xcb_disconnect(c_);
    c_ = nullptr;
    return;
  }
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  gc_ = xcb_generate_id(c_);
  xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
}

XClient::~XClient() {
  if (!c_) return;
  for (xcb_window_t w : windows_) xcb_destroy_window(c_, w);
  xcb_free_gc(c_, gc_);
  // The round trip pushes the queued destroy requests out and waits for them, so the windows are
  // gone from the server before the destructor returns.
  sync();
  xcb_disconnect(c_);
}

// Creates the atom when the server does not know it yet; a missing reply gives XCB_ATOM_NONE.
// Nothing is cached, so each call costs a round trip.
static xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

xcb_window_t XClient::createWindow(const QRect& r, quint32 rgb, const WindowOptions& o) {
  const xcb_window_t w = xcb_generate_id(c_);
  uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
  // The values must stand in the order of their mask bits, lowest first: background pixel,
  // override-redirect, then the cursor if one is added below.
  std::vector<uint32_t> values = {rgb, o.overrideRedirect ? 1u : 0u};
  if (o.cursorGlyph >= 0) {
    const xcb_font_t font = xcb_generate_id(c_);
    xcb_open_font(c_, font, 6, "cursor");
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    // In the cursor font a shape at glyph n has its mask at n + 1, hence the pair. The zeros and
    // 0xffff values make it black with a white outline.
    xcb_create_glyph_cursor(c_, cursor, font, font, uint16_t(o.cursorGlyph), uint16_t(o.cursorGlyph + 1), 0, 0, 0,
                            0xffff, 0xffff, 0xffff);
    // The cursor keeps what it needs from the font, so the font can be closed at once.
    xcb_close_font(c_, font);
    mask |= XCB_CW_CURSOR;
    values.push_back(cursor);
  }
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, int16_t(r.x()), int16_t(r.y()),
                    uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen_->root_visual, mask, values.data());
  if (!o.title.isEmpty()) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(o.title.size()), o.title.constData());
    if (o.netWmName)
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, intern(c_, "_NET_WM_NAME"), intern(c_, "UTF8_STRING"), 8,
                          uint32_t(o.title.size()), o.title.constData());
  }
  if (o.pid >= 0) {
    const uint32_t pid = uint32_t(o.pid);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, intern(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  if (o.map) {
    xcb_map_window(c_, w);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
  }
  windows_.push_back(w);
  sync();
  return w;
}

void XClient::fill(xcb_window_t window, const QRect& r, quint32 rgb) {
  const uint32_t values[] = {rgb};
  xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, values);
  const xcb_rectangle_t rect{int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())};
  xcb_poly_fill_rectangle(c_, window, gc_, 1, &rect);
  sync();
}

void XClient::destroyWindow(xcb_window_t window) {
  xcb_destroy_window(c_, window);
  // Forgetting the id keeps the destructor from destroying the window a second time. A window that
  // was not created here is simply not found in the list.
  std::erase(windows_, window);
  sync();
}

void XClient::focus(xcb_window_t window) {
  // The server accepts the focus for a viewable window, so map it first. Should the window later
  // stop being viewable, the focus reverts to whatever is under the pointer.
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  sync();
}

void XClient::raise(xcb_window_t window) {
  const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, above);
  sync();
}

void XClient::warpPointer(int x, int y) {
  xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, int16_t(x), int16_t(y));
  sync();
}

xcb_atom_t XClient::atom(const char* name) { return intern(c_, name); }

void XClient::setProperty32(xcb_window_t window, const char* name, xcb_atom_t type,
                            const std::vector<quint32>& values) {
  // With an empty list `type` is not used, since a deletion names just the property.
  if (values.empty())
    xcb_delete_property(c_, window, intern(c_, name));
  else
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, intern(c_, name), type, 32, uint32_t(values.size()),
                        values.data());
  sync();
}

// The server handles one client's requests in order, so the reply to this cheap query shows that
// the earlier ones are done. Waiting for the reply also flushes the output buffer.
void XClient::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

xcb_atom_t XClient::addMonitor(const char* name, const QRect& r) {
  const xcb_atom_t atom = intern(c_, name);
  // The request as it goes over the wire: 8 bytes of header and window plus 24 bytes of monitor
  // info, 32 in all, with no padding. The opcodes and the length are filled in by
  // xcb_send_request.
  struct {
    uint8_t major, minor;
    uint16_t length;
    uint32_t window;
    xcb_randr_monitor_info_t info;
  } req;
  // Zeroing also sets the output count to 0: the monitor has no outputs behind it, so no output
  // list follows the struct.
  std::memset(&req, 0, sizeof req);
  req.window = screen_->root;
  req.info.name = atom;
  req.info.x = int16_t(r.x());
  req.info.y = int16_t(r.y());
  req.info.width = uint16_t(r.width());
  req.info.height = uint16_t(r.height());
  // Four pixels per millimetre, about 100 dpi: a width of 1920 gives 480 mm.
  req.info.width_in_millimeters = uint32_t(r.width() / 4);
  req.info.height_in_millimeters = uint32_t(r.height() / 4);
  // xcb_send_request uses the two entries in front of the vector it is given for itself, so the
  // data sits in parts[2] and parts + 2 is passed.
  struct iovec parts[3];
  parts[2].iov_base = &req;
  parts[2].iov_len = sizeof req;
  xcb_protocol_request_t request = {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
  const xcb_void_cookie_t cookie = {xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &request)};
  // Waits for the server's verdict, so no sync() is needed. An error comes here rather than into
  // the event queue because the request was sent as checked.
  xcb_generic_error_t* err = xcb_request_check(c_, cookie);
  if (err) {
    std::free(err);
    return 0;
  }
  return atom;
}

void XClient::deleteMonitor(xcb_atom_t name) {
  xcb_randr_delete_monitor(c_, screen_->root, name);
  sync();
}

bool XClient::hasXTest() {
  // This reply belongs to the connection's cache and must not be freed.
  const xcb_query_extension_reply_t* e = xcb_get_extension_data(c_, &xcb_test_id);
  return e && e->present;
}

// Searches the server's whole keyboard table, which has keysyms_per_keycode entries for each
// keycode. With 7 per code and a first code of 8, a match at index 210 is k = 30, so keycode 38.
// The lowest matching code wins, and 0 means not found, as valid keycodes start at 8. The column
// is not reported: a symbol that needs Shift is typed correctly only if the caller holds Shift.
xcb_keycode_t XClient::keycodeForKeysym(quint32 keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
      c_, xcb_get_keyboard_mapping(c_, xcb_keycode_t(first), uint8_t(count)), nullptr);
  xcb_keycode_t found = 0;
  if (r) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    for (int k = 0; k < count && !found; ++k)
      for (int l = 0; l < r->keysyms_per_keycode; ++l)
        if (syms[k * r->keysyms_per_keycode + l] == keysym) {
          found = xcb_keycode_t(first + k);
          break;
        }
    std::free(r);
  }
  return found;
}

void XClient::fakeKey(xcb_keycode_t keycode, bool press) {
  xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

void XClient::fakeButton(int button, bool press) {
  xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  sync();
}

void XClient::fakeMotion(int x, int y) {
  // A detail of 0 makes the coordinates absolute on the root window; 1 would make them relative to
  // the pointer.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, int16_t(x), int16_t(y), 0);
  sync();
}

// All keycodes are looked up before the first press. Held keys go down in the given order and come
// up in reverse: for Ctrl and Alt that is Ctrl down, Alt down, key down, key up, Alt up, Ctrl up.
void XClient::typeKey(quint32 keySym, std::initializer_list<quint32> held) {
  std::vector<xcb_keycode_t> codes;
  for (quint32 s : held) codes.push_back(keycodeForKeysym(s));
  const xcb_keycode_t k = keycodeForKeysym(keySym);
  for (auto c : codes) fakeKey(c, true);
  fakeKey(k, true);
  fakeKey(k, false);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) fakeKey(*it, false);
  sync();
}

// NO also covers the cases where the question cannot be settled: no keycode for the symbol, no
// modifier map, or an error other than a refusal.
bool XClient::keyGrabbedElsewhere(quint32 keySym, std::initializer_list<quint32> held) {
  const xcb_keycode_t key = keycodeForKeysym(keySym);
  if (!key) return false;
  // The modifier bit of each held key, from the server's modifier map.
  quint16 modifiers = 0;
  xcb_get_modifier_mapping_reply_t* map =
      xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
  if (!map) return false;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
  for (quint32 s : held) {
    const xcb_keycode_t k = keycodeForKeysym(s);
    // The map is 8 rows, one per modifier bit, of keycodes_per_modifier codes. With 4 per row, a
    // key at index 9 is in row 2 and gives 1 << 2, Control. Unused slots hold 0, so a key that was
    // not found (k = 0) must not be compared with them.
    for (int i = 0; i < 8 * map->keycodes_per_modifier; ++i)
      if (k && codes[i] == k) modifiers |= quint16(1u << (i / map->keycodes_per_modifier));
  }
  std::free(map);
  // The requests from here to the ungrab go out together and the answer is read afterwards, so the
  // server is held only while it works through them. Releasing a refused grab leaves the other
  // client's grab alone.
  xcb_grab_server(c_);
  const xcb_void_cookie_t grab =
      xcb_grab_key_checked(c_, 1, root(), modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  xcb_ungrab_key(c_, key, root(), modifiers);
  xcb_ungrab_server(c_);
  xcb_generic_error_t* error = xcb_request_check(c_, grab);
  // XCB_ACCESS is the server's error for a combination that another client has already grabbed.
  const bool refused = error && error->error_code == XCB_ACCESS;
  std::free(error);
  return refused;
}

// Looks at direct children of the root only. A window manager that reparents puts its clients
// inside frame windows, where this does not find them; managedWindowsOfProcess is for those.
QList<TopLevel> XClient::windowsOfProcess(qint64 pid) {
  QList<TopLevel> found;
  const xcb_atom_t pidAtom = atom("_NET_WM_PID");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root()), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
    // Any of the three replies can be null when the window disappears after the tree was read;
    // such a window is left out.
    if (p && a && g && xcb_get_property_value_length(p) == 4 &&
        *static_cast<quint32*>(xcb_get_property_value(p)) == quint32(pid))
      found << TopLevel{children[i], QRect(g->x, g->y, g->width, g->height), a->map_state == XCB_MAP_STATE_VIEWABLE,
                        bool(a->override_redirect)};
    free(p);
    free(a);
    free(g);
  }
  free(tree);
  return found;
}

// Takes the clients from the list on the root window, so it finds them inside their frames too.
// Without a list the result is empty. A later query that fails, for instance because the window
// has just closed, leaves that field at its default.
QList<XClient::ManagedWindow> XClient::managedWindowsOfProcess(qint64 pid) {
  QList<ManagedWindow> found;
  auto property = [this](xcb_window_t w, xcb_atom_t name, xcb_atom_t type, uint32_t length) {
    return xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, length), nullptr);
  };
  xcb_get_property_reply_t* list = property(root(), atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
  if (!list) return found;
  const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
  const int count = xcb_get_property_value_length(list) / 4;
  const xcb_atom_t pidAtom = atom("_NET_WM_PID"), wmState = atom("WM_STATE"), name = atom("_NET_WM_NAME"),
                   utf8 = atom("UTF8_STRING");
  for (int i = 0; i < count; ++i) {
    const xcb_window_t w = clients[i];
    xcb_get_property_reply_t* p = property(w, pidAtom, XCB_ATOM_CARDINAL, 1);
    const bool ours = p && xcb_get_property_value_length(p) == 4 && *static_cast<quint32*>(xcb_get_property_value(p)) == quint32(pid);
    free(p);
    if (!ours) continue;
    ManagedWindow m;
    m.window = w;
    if (auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr)) {
      m.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
    }
    if (auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)) {
      // The geometry's position is relative to the parent, here usually the frame, so the client's
      // own origin is translated to the root: a client at (1, 20) in a frame at (100, 50) gives
      // (101, 70).
      if (auto* t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root(), 0, 0), nullptr)) {
        m.frame = QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(t);
      }
      free(g);
    }
    // The property's type is an atom of the same name, hence wmState twice. Its first value is the
    // state, and 3 is IconicState.
    if (auto* st = property(w, wmState, wmState, 2)) {
      m.iconic = xcb_get_property_value_length(st) >= 4 && *static_cast<quint32*>(xcb_get_property_value(st)) == 3;
      free(st);
    }
    // The length counts 4-byte units, so titles are read up to 1024 bytes.
    if (auto* n = property(w, name, utf8, 256)) {
      m.title = QByteArray(static_cast<const char*>(xcb_get_property_value(n)), xcb_get_property_value_length(n));
      free(n);
    }
    found << m;
  }
  free(list);
  return found;
}

void XClient::activateAsTaskBar(xcb_window_t window) {
  xcb_client_message_event_t e = {};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = atom("_NET_ACTIVE_WINDOW");
  e.data.data32[0] = 2;  // from a pager or task bar
  e.data.data32[1] = XCB_CURRENT_TIME;
  // The event goes to the root window with the substructure masks, which is how it reaches the
  // window manager; e.window names the client it is about.
  xcb_send_event(c_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&e));
  sync();
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last round of events. The time `done` itself takes can stretch the wait past
// the limit.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void pumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Works on a bare connection so that runUnderWindowManager can probe a server without an XClient.
// It checks that the property holds one window id, not that the window exists.
bool windowManagerUp(xcb_connection_t* c, xcb_window_t root) {
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  if (!atom) return false;
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool up = p && xcb_get_property_value_length(p) == 4;
  std::free(p);
  std::free(atom);
  return up;
}

// Every early return stops what was started before it. Failures of the later steps fall through to
// the two stops at the end, so neither server outlives the call.
ChildRun runUnderWindowManager(const char* filter, const char* marker, const QSize& screen, int timeoutMs,
                               const QStringList& serverArgs) {
  ChildRun run;
  QProcess xvfb, wm, child;
  auto stop = [](QProcess& p) {
    // The process id is 0 when nothing runs, and kill(0, ...) would signal this process's whole
    // group.
    if (p.state() == QProcess::NotRunning) return;
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished(5000);
  };
  // The server picks a free display itself and names it on its standard output: suites that
  // start servers side by side never share one.
  xvfb.start(QStringLiteral("Xvfb"), QStringList{"-displayfd", "1", "-screen", "0",
                                                 QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                                 "-nolisten", "tcp", "-noreset", "+extension", "RANDR"} +
                                         serverArgs);
  if (!xvfb.waitForStarted()) {
    run.failure = "Xvfb did not start";
    return run;
  }
  // The number may arrive in pieces, so reading goes on to the newline: "1" followed by "2\n" is
  // display 12, not 1. The loop also ends when the server exits or stays silent for 10 seconds.
  QByteArray number;
  while (!number.endsWith('\n') && xvfb.state() == QProcess::Running && xvfb.waitForReadyRead(10000))
    number += xvfb.readAllStandardOutput();
  bool numbered = false;
  const int display = number.trimmed().toInt(&numbered);
  if (!numbered) {
    run.failure = "Xvfb named no display";
    stop(xvfb);
    return run;
  }
  const QString name = QStringLiteral(":%1").arg(display);
  const QByteArray address = name.toUtf8();
  // Opens a new connection for each probe, because a failed one does not recover. The connection
  // is released in either case.
  auto serverAnswers = [&](bool wantManager) {
    xcb_connection_t* c = xcb_connect(address.constData(), nullptr);
    bool ok = !xcb_connection_has_error(c);
    if (ok && wantManager) ok = windowManagerUp(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    xcb_disconnect(c);
    return ok;
  };
  // The changed DISPLAY goes into a copy for the child processes; this process keeps its own.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), name);
  if (!waitUntil([&] { return serverAnswers(false); }, 10000)) {
    run.failure = "the private X server did not answer";
  } else {
    wm.setProcessEnvironment(env);
    wm.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!wm.waitForStarted() || !waitUntil([&] { return serverAnswers(true); }, 10000)) {
      run.failure = "openbox did not come up";
    } else {
      // The marker tells the tests in the child that they are on the private server. Without it
      // they skip themselves, as ProgramWindowsTest::requireChild does.
      env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::MergedChannels);
      // Runs this same test binary again, limited to the matching tests.
      child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(filter)});
      if (!child.waitForFinished(timeoutMs)) {
        run.failure = "the child did not finish";
        child.kill();
        child.waitForFinished(5000);
      }
      run.exitCode = child.exitCode();
      // Read after a timeout as well, so that what the child printed before it was killed is kept.
      run.output = child.readAll();
    }
  }
  // The window manager goes first, while its server is still there. If it never started, stop
  // returns at once.
  stop(wm);
  stop(xvfb);
  return run;
}

// Goes through windowsOfProcess and so sees direct children of the root only. The lowest match in
// the stacking is returned, and the width must exceed the minimum: 400 does not pass a minimum of
// 400.
xcb_window_t topLevelWindowOfProcess(XClient& x, qint64 pid, int minWidth) {
  for (const TopLevel& w : x.windowsOfProcess(pid))
    if (w.viewable && !w.overrideRedirect && w.frame.width() > minWidth) return w.window;
  return 0;
}

QImage windowPicture(XClient& x, xcb_window_t window) {
  xcb_connection_t* c = x.connection();
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!g) return {};
  const int w = g->width, h = g->height;
  free(g);
  xcb_get_image_reply_t* img =
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
  // The pixels are read below as 32-bit RGB, which shallower depths do not deliver. The reply is
  // null when the server refuses, for example for a window that is not viewable.
  if (!img || img->depth < 24) {
    free(img);
    return {};
  }
  QImage out(xcb_get_image_data(img), w, h, QImage::Format_RGB32);
  // The QImage above merely points into the reply, so it needs its own pixels before the reply is
  // freed.
  out = out.copy();
  free(img);
  return out;
}

QList<QByteArray> windowClass(XClient& x, xcb_window_t window) {
  xcb_connection_t* c = x.connection();
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
  QList<QByteArray> parts;
  if (p && xcb_get_property_value_length(p) > 0) {
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
    parts = value.split('\0');
    // Both strings end in a zero byte, so "app\0App\0" splits into "app", "App" and an empty part,
    // which is dropped.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  }
  free(p);
  return parts;
}

}  // namespace tvx::test
