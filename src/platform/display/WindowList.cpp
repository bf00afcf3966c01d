#include "platform/display/WindowList.h"

#include <algorithm>
#include <vector>

#include "platform/display/DisplayServer.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

// A window as the list sees it: `outer` is what sits in the root window (a manager's frame or
// the window itself), `client` the application's window inside it.
struct Candidate {
  xcb_window_t outer = XCB_WINDOW_NONE;
  xcb_window_t client = XCB_WINDOW_NONE;
};

using PropertyCookie = xcb_get_property_cookie_t;

PropertyCookie askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom, uint32_t longs = 1024) {
  return xcb_get_property(c, 0, w, atom, XCB_ATOM_ANY, 0, longs);
}

XcbReply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, PropertyCookie cookie) {
  XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
  if (r && r->type == XCB_ATOM_NONE) r.reset();
  return r;
}

std::vector<quint32> property32(const xcb_get_property_reply_t* r) {
  if (!r || r->format != 32) return {};
  const auto* v = static_cast<const quint32*>(xcb_get_property_value(r));
  const int n = xcb_get_property_value_length(r) / 4;
  return std::vector<quint32>(v, v + n);
}

QString propertyText(const xcb_get_property_reply_t* r, xcb_atom_t utf8) {
  if (!r || r->format != 8) return {};
  const char* v = static_cast<const char*>(xcb_get_property_value(r));
  int n = xcb_get_property_value_length(r);
  while (n > 0 && v[n - 1] == '\0') --n;
  return r->type == utf8 ? QString::fromUtf8(v, n) : QString::fromLatin1(v, n);
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
  XcbReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, cookie, nullptr));
  if (!r) return {};
  const xcb_window_t* w = xcb_query_tree_children(r.get());
  return std::vector<xcb_window_t>(w, w + xcb_query_tree_children_length(r.get()));
}

// For each of `windows`, the window itself when it carries WM_STATE, else its first child
// that does, else the window itself.
std::vector<Candidate> resolveClients(DisplayServer& server, const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = server.connection();
  const xcb_atom_t wmState = server.atoms().wmState;
  std::vector<PropertyCookie> own;
  for (xcb_window_t w : windows) own.push_back(askProperty(c, w, wmState, 2));
  std::vector<Candidate> out(windows.size());
  std::vector<size_t> unresolved;
  for (size_t i = 0; i < windows.size(); ++i) {
    out[i] = {windows[i], windows[i]};
    if (!takeProperty(c, own[i])) unresolved.push_back(i);
  }
  std::vector<xcb_query_tree_cookie_t> trees;
  for (size_t i : unresolved) trees.push_back(xcb_query_tree(c, windows[i]));
  for (size_t k = 0; k < unresolved.size(); ++k) {
    const std::vector<xcb_window_t> kids = children(c, trees[k]);
    std::vector<PropertyCookie> states;
    for (xcb_window_t kid : kids) states.push_back(askProperty(c, kid, wmState, 2));
    for (size_t j = 0; j < kids.size(); ++j) {
      if (takeProperty(c, states[j]) && out[unresolved[k]].client == windows[unresolved[k]])
        out[unresolved[k]].client = kids[j];
    }
  }
  return out;
}

int levelOf(const DisplayAtoms& a, bool overrideRedirect, const std::vector<quint32>& types,
            const std::vector<quint32>& states) {
  if (overrideRedirect) return kPopUpMenuWindowLevel;
  int level = kNormalWindowLevel;
  for (quint32 t : types) {
    if (t == a.netWmWindowTypeDesktop) level = kDesktopWindowLevel;
    else if (t == a.netWmWindowTypeDock) level = kDockWindowLevel;
    else if (t == a.netWmWindowTypeMenu || t == a.netWmWindowTypeDropdownMenu || t == a.netWmWindowTypePopupMenu)
      level = kPopUpMenuWindowLevel;
    else if (t == a.netWmWindowTypeTooltip || t == a.netWmWindowTypeNotification) level = kStatusWindowLevel;
    else if (t == a.netWmWindowTypeUtility || t == a.netWmWindowTypeToolbar || t == a.netWmWindowTypeSplash)
      level = kFloatingWindowLevel;
    else if (t == a.netWmWindowTypeNormal || t == a.netWmWindowTypeDialog) level = kNormalWindowLevel;
    else continue;  // a type we do not know: look at the next one
    break;
  }
  if (level == kNormalWindowLevel && std::find(states.begin(), states.end(), a.netWmStateAbove) != states.end())
    level = kFloatingWindowLevel;
  return level;
}

// Reads everything about the candidates in one batch; windows that vanished meanwhile and
// input-only windows are left out.
QList<WindowInfo> describe(DisplayServer& server, const std::vector<Candidate>& candidates, WindowListScope scope,
                           const CoordinateSpace& space) {
  xcb_connection_t* c = server.connection();
  const DisplayAtoms& a = server.atoms();
  struct Cookies {
    xcb_get_window_attributes_cookie_t outerAttr, clientAttr;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    PropertyCookie netName, name, pid, type, state, extents;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(candidates.size());
  for (const Candidate& k : candidates) {
    Cookies ck;
    ck.outerAttr = xcb_get_window_attributes(c, k.outer);
    ck.clientAttr = xcb_get_window_attributes(c, k.client);
    ck.geometry = xcb_get_geometry(c, k.outer);
    ck.position = xcb_translate_coordinates(c, k.outer, server.root(), 0, 0);
    ck.netName = askProperty(c, k.client, a.netWmName);
    ck.name = askProperty(c, k.client, XCB_ATOM_WM_NAME);
    ck.pid = askProperty(c, k.client, a.netWmPid, 1);
    ck.type = askProperty(c, k.client, a.netWmWindowType, 32);
    ck.state = askProperty(c, k.client, a.netWmState, 32);
    ck.extents = askProperty(c, k.client, a.netFrameExtents, 4);
    cookies.push_back(ck);
  }
  QList<WindowInfo> list;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Cookies& ck = cookies[i];
    XcbReply<xcb_get_window_attributes_reply_t> outerAttr(xcb_get_window_attributes_reply(c, ck.outerAttr, nullptr));
    XcbReply<xcb_get_window_attributes_reply_t> clientAttr(
        xcb_get_window_attributes_reply(c, ck.clientAttr, nullptr));
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, ck.geometry, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, ck.position, nullptr));
    auto netName = takeProperty(c, ck.netName);
    auto name = takeProperty(c, ck.name);
    auto pid = takeProperty(c, ck.pid);
    auto type = takeProperty(c, ck.type);
    auto state = takeProperty(c, ck.state);
    auto extents = takeProperty(c, ck.extents);
    if (!outerAttr || !clientAttr || !geometry || !position) continue;  // gone meanwhile
    if (outerAttr->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;

    WindowInfo info;
    info.windowId = candidates[i].client;
    info.title = propertyText(netName.get(), a.utf8String);
    if (info.title.isEmpty()) info.title = propertyText(name.get(), a.utf8String);
    if (const auto p = property32(pid.get()); !p.empty()) info.pid = p[0];
    const std::vector<quint32> states = property32(state.get());
    const bool hidden = std::find(states.begin(), states.end(), a.netWmStateHidden) != states.end();
    info.onScreen = outerAttr->map_state == XCB_MAP_STATE_VIEWABLE &&
                    clientAttr->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
    const bool overrideRedirect = outerAttr->override_redirect || clientAttr->override_redirect;
    info.level = levelOf(a, overrideRedirect, property32(type.get()), states);

    const int bw = geometry->border_width;
    QRect frame(position->dst_x - bw, position->dst_y - bw, geometry->width + 2 * bw, geometry->height + 2 * bw);
    if (candidates[i].outer == candidates[i].client) {
      // A client inside a manager's frame: the manager says how much decoration it adds.
      if (const auto e = property32(extents.get()); e.size() == 4)
        frame.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    }
    info.serverFrame = frame;
    info.frame = space.toGlobal(frame);
    info.windowServerFrame = space.serverToWindowServer(QRectF(frame));
    if (scope == WindowListScope::OnScreenOnly && !info.onScreen) continue;
    list.append(info);
  }
  return list;
}

// The windows front to back: the manager's clients, or (`*unmanaged` set) the root's children,
// whose clients resolveClients finds.
std::vector<xcb_window_t> stackingOrder(DisplayServer& server, bool* unmanaged) {
  xcb_connection_t* c = server.connection();
  auto managed = takeProperty(c, askProperty(c, server.root(), server.atoms().netClientListStacking, 65536));
  std::vector<quint32> stacking = property32(managed.get());
  *unmanaged = stacking.empty();
  std::vector<xcb_window_t> out;
  if (!stacking.empty()) {
    out.assign(stacking.rbegin(), stacking.rend());
    return out;
  }
  out = children(c, xcb_query_tree(c, server.root()));
  std::reverse(out.begin(), out.end());  // the tree lists bottom to top
  return out;
}

std::vector<Candidate> candidatesFor(DisplayServer& server, const std::vector<xcb_window_t>& windows, bool unmanaged) {
  if (unmanaged) return resolveClients(server, windows);
  std::vector<Candidate> out;
  for (xcb_window_t w : windows) out.push_back({w, w});
  return out;
}

std::vector<Candidate> stackingCandidates(DisplayServer& server) {
  bool unmanaged = false;
  const std::vector<xcb_window_t> order = stackingOrder(server, &unmanaged);
  return candidatesFor(server, order, unmanaged);
}

}  // namespace

quint32 topLevelWindow(quint32 windowId, DisplayServer& server) {
  xcb_connection_t* c = server.connection();
  xcb_window_t w = windowId;
  for (int depth = 0; depth < 64 && w != XCB_WINDOW_NONE; ++depth) {
    XcbReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!r) return XCB_WINDOW_NONE;
    if (r->parent == server.root() || r->parent == XCB_WINDOW_NONE) return w;
    w = r->parent;
  }
  return XCB_WINDOW_NONE;
}

QList<WindowInfo> windowList(WindowListScope scope, DisplayServer& server) {
  if (!server.isConnected("windowList")) return {};
  return describe(server, stackingCandidates(server), scope, coordinateSpace(server));
}
QList<WindowInfo> windowList(WindowListScope scope) { return windowList(scope, DisplayServer::shared()); }

void forEachWindowFrontToBack(WindowListScope scope, const std::function<bool(const WindowInfo&)>& visit,
                              DisplayServer& server) {
  if (!server.isConnected("forEachWindowFrontToBack")) return;
  // A few windows per batch: the front ones usually decide, and one batch is one round trip.
  constexpr size_t kBatch = 8;
  bool unmanaged = false;
  const std::vector<xcb_window_t> order = stackingOrder(server, &unmanaged);
  const CoordinateSpace space = coordinateSpace(server);
  for (size_t from = 0; from < order.size(); from += kBatch) {
    const std::vector<xcb_window_t> batch(order.begin() + ptrdiff_t(from),
                                          order.begin() + ptrdiff_t(std::min(order.size(), from + kBatch)));
    for (const WindowInfo& w : describe(server, candidatesFor(server, batch, unmanaged), scope, space))
      if (!visit(w)) return;
  }
}
void forEachWindowFrontToBack(WindowListScope scope, const std::function<bool(const WindowInfo&)>& visit) {
  forEachWindowFrontToBack(scope, visit, DisplayServer::shared());
}

std::optional<WindowInfo> windowInfo(quint32 windowId, DisplayServer& server) {
  if (!server.isConnected("windowInfo")) return std::nullopt;
  if (windowId == XCB_WINDOW_NONE) return std::nullopt;
  Candidate k{windowId, windowId};
  const xcb_window_t top = topLevelWindow(windowId, server);
  if (top == XCB_WINDOW_NONE) return std::nullopt;
  if (top != windowId) {
    // A client inside a frame: when the frame is what the root holds and the client carries no
    // extents of its own, the frame's rectangle is the outer one.
    xcb_connection_t* c = server.connection();
    auto extents = takeProperty(c, askProperty(c, windowId, server.atoms().netFrameExtents, 4));
    if (property32(extents.get()).size() != 4) k.outer = top;
  } else {
    k = resolveClients(server, {windowId}).front();
  }
  const QList<WindowInfo> one = describe(server, {k}, WindowListScope::All, coordinateSpace(server));
  if (one.isEmpty()) return std::nullopt;
  return one.first();
}
std::optional<WindowInfo> windowInfo(quint32 windowId) { return windowInfo(windowId, DisplayServer::shared()); }

std::optional<WindowInfo> frontWindow(DisplayServer& server) {
  if (!server.isConnected("frontWindow")) return std::nullopt;
  xcb_connection_t* c = server.connection();
  auto active = takeProperty(c, askProperty(c, server.root(), server.atoms().netActiveWindow, 1));
  if (const auto v = property32(active.get()); !v.empty() && v[0] != XCB_WINDOW_NONE) return windowInfo(v[0], server);
  if (active) return std::nullopt;  // a manager that says no window is active
  // No window manager: the window that holds the input focus.
  XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!focus) {
    logCallError("xcb_get_input_focus", xcb_connection_has_error(c));
    return std::nullopt;
  }
  xcb_window_t w = focus->focus;
  if (w == XCB_INPUT_FOCUS_POINTER_ROOT) {
    // Focus follows the pointer: the top-level window under it.
    XcbReply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, server.root()), nullptr));
    w = p ? p->child : xcb_window_t(XCB_WINDOW_NONE);
  }
  if (w == XCB_WINDOW_NONE || w == server.root()) return std::nullopt;
  const xcb_window_t top = topLevelWindow(w, server);
  if (top == XCB_WINDOW_NONE) return std::nullopt;
  return windowInfo(top, server);
}
std::optional<WindowInfo> frontWindow() { return frontWindow(DisplayServer::shared()); }

}  // namespace tvx
