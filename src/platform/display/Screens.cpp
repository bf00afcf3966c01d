#include "platform/display/Screens.h"

#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <QHash>
#include <cstring>
#include <map>

#include "platform/display/DisplayEvents.h"
#include "platform/display/DisplayServer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace tvx {

// The id of the single screen when the server has no RandR.
constexpr quint32 kRootDisplayId = 1;

// ---- pure helpers -------------------------------------------------------------------------------

QList<Screen> arrangeScreens(QList<Screen> raw) {
  if (raw.isEmpty()) return raw;
  qsizetype main = -1;
  for (qsizetype i = 0; i < raw.size(); ++i)
    if (raw[i].isMain) {
      main = i;
      break;
    }
  if (main < 0)
    for (qsizetype i = 0; i < raw.size(); ++i)
      if (raw[i].serverFrame.topLeft() == QPoint(0, 0)) {
        main = i;
        break;
      }
  if (main < 0) main = 0;
  QList<Screen> out;
  out.reserve(raw.size());
  out.append(raw[main]);
  for (qsizetype i = 0; i < raw.size(); ++i)
    if (i != main) out.append(raw[i]);
  const CoordinateSpace space(out.first().serverFrame);
  for (qsizetype i = 0; i < out.size(); ++i) {
    out[i].isMain = (i == 0);
    out[i].frame = space.toGlobal(out[i].serverFrame);
  }
  return out;
}

QList<std::pair<quint32, quint32>> screenChanges(const QList<Screen>& before, const QList<Screen>& after) {
  QList<std::pair<quint32, quint32>> changes;
  auto find = [](const QList<Screen>& list, quint32 id) -> const Screen* {
    for (const Screen& s : list)
      if (s.displayId == id) return &s;
    return nullptr;
  };
  for (const Screen& s : after) {
    const Screen* old = find(before, s.displayId);
    quint32 flags = 0;
    if (!old) {
      flags = DisplayChangeAdded | DisplayChangeEnabled;
    } else {
      if (old->frame.topLeft() != s.frame.topLeft()) flags |= DisplayChangeMoved;
      if (old->serverFrame.size() != s.serverFrame.size() || old->depth != s.depth) flags |= DisplayChangeSetMode;
      if (!old->isMain && s.isMain) flags |= DisplayChangeSetMain;
    }
    if (flags) changes.append({s.displayId, flags});
  }
  for (const Screen& s : before)
    if (!find(after, s.displayId)) changes.append({s.displayId, DisplayChangeRemoved | DisplayChangeDisabled});
  return changes;
}

QString productNameFromEdid(const QByteArray& edid) {
  static const unsigned char kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  if (edid.size() < 128) return {};
  const auto* b = reinterpret_cast<const unsigned char*>(edid.constData());
  if (std::memcmp(b, kHeader, 8) != 0) return {};
  unsigned sum = 0;
  for (int i = 0; i < 128; ++i) sum += b[i];
  if (sum % 256 != 0) return {};
  for (int offset = 54; offset <= 108; offset += 18) {
    const unsigned char* d = b + offset;
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xfc) continue;
    QByteArray text;
    for (int i = 5; i < 18 && d[i] != 0x0a && d[i] != 0; ++i) text.append(char(d[i]));
    return QString::fromLatin1(text).trimmed();
  }
  return {};
}

// ---- reading the screens ------------------------------------------------------------------------

namespace {

QString atomName(xcb_connection_t* c, xcb_atom_t atom) {
  XcbReply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!r) return {};
  return QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
}

QString outputProductName(DisplayServer& server, xcb_randr_output_t output) {
  if (server.atoms().edid == XCB_ATOM_NONE) return {};
  xcb_connection_t* c = server.connection();
  XcbReply<xcb_randr_get_output_property_reply_t> r(xcb_randr_get_output_property_reply(
      c, xcb_randr_get_output_property(c, output, server.atoms().edid, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr));
  if (!r || r->format != 8) return {};
  const int n = xcb_randr_get_output_property_data_length(r.get());
  return productNameFromEdid(
      QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(r.get())), n));
}

QList<Screen> monitorsOf(DisplayServer& server) {
  xcb_connection_t* c = server.connection();
  XcbReply<xcb_randr_get_monitors_reply_t> r(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, server.root(), 1), nullptr));
  QList<Screen> list;
  if (!r) return list;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    if (m->width == 0 || m->height == 0) continue;
    Screen s;
    s.serverFrame = QRect(m->x, m->y, m->width, m->height);
    s.isMain = m->primary != 0;
    s.millimetres = QSize(int(m->width_in_millimeters), int(m->height_in_millimeters));
    s.name = atomName(c, m->name);
    if (m->nOutput > 0) {
      s.displayId = xcb_randr_monitor_info_outputs(m)[0];
      s.productName = outputProductName(server, s.displayId);
    } else {
      s.displayId = m->name;  // a monitor made by a client, without outputs
    }
    list.append(s);
  }
  return list;
}

QList<Screen> crtcsOf(DisplayServer& server) {
  xcb_connection_t* c = server.connection();
  QList<Screen> list;
  XcbReply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, server.root()), nullptr));
  if (!res) return list;
  XcbReply<xcb_randr_get_output_primary_reply_t> primary(
      xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, server.root()), nullptr));
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
  const int n = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
  for (int i = 0; i < n; ++i) {
    XcbReply<xcb_randr_get_crtc_info_reply_t> ci(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, crtcs[i], res->config_timestamp), nullptr));
    if (!ci || ci->mode == XCB_NONE || ci->num_outputs == 0 || ci->width == 0 || ci->height == 0) continue;
    Screen s;
    s.serverFrame = QRect(ci->x, ci->y, ci->width, ci->height);
    s.displayId = xcb_randr_get_crtc_info_outputs(ci.get())[0];
    s.isMain = primary && primary->output == s.displayId;
    XcbReply<xcb_randr_get_output_info_reply_t> oi(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, s.displayId, res->config_timestamp), nullptr));
    if (oi) {
      s.name = QString::fromUtf8(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(oi.get())),
                                 xcb_randr_get_output_info_name_length(oi.get()));
      s.millimetres = QSize(int(oi->mm_width), int(oi->mm_height));
    }
    s.productName = outputProductName(server, s.displayId);
    list.append(s);
  }
  return list;
}

QRect rootRect(DisplayServer& server) {
  xcb_connection_t* c = server.connection();
  XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, server.root()), nullptr));
  if (g) return QRect(0, 0, g->width, g->height);
  const xcb_screen_t* s = server.screen();
  return QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
}

}  // namespace

QList<Screen> screens(DisplayServer& server) {
  if (!server.isConnected("screens")) return {};
  const DisplayExtensions& ext = server.extensions();
  QList<Screen> raw;
  if (ext.randr && (ext.randrMajor > 1 || ext.randrMinor >= 5)) raw = monitorsOf(server);
  if (raw.isEmpty() && ext.randr && (ext.randrMajor > 1 || ext.randrMinor >= 3)) raw = crtcsOf(server);
  if (raw.isEmpty()) {
    Screen s;
    s.displayId = kRootDisplayId;
    s.name = QStringLiteral("screen");
    s.serverFrame = rootRect(server);
    s.millimetres = QSize(server.screen()->width_in_millimeters, server.screen()->height_in_millimeters);
    raw.append(s);
  }
  for (Screen& s : raw) s.depth = server.screen()->root_depth;
  return arrangeScreens(raw);
}

QList<Screen> screens() { return screens(DisplayServer::shared()); }

std::optional<Screen> mainScreen(DisplayServer& server) {
  const QList<Screen> list = screens(server);
  if (list.isEmpty()) return std::nullopt;
  return list.first();
}
std::optional<Screen> mainScreen() { return mainScreen(DisplayServer::shared()); }

std::optional<Screen> screenWithDisplayId(quint32 displayId, DisplayServer& server) {
  for (const Screen& s : screens(server))
    if (s.displayId == displayId) return s;
  return std::nullopt;
}
std::optional<Screen> screenWithDisplayId(quint32 displayId) {
  return screenWithDisplayId(displayId, DisplayServer::shared());
}

CoordinateSpace coordinateSpace(DisplayServer& server) {
  const QList<Screen> list = screens(server);
  return list.isEmpty() ? CoordinateSpace() : CoordinateSpace(list.first().serverFrame);
}
CoordinateSpace coordinateSpace() { return coordinateSpace(DisplayServer::shared()); }

// ---- change notices -----------------------------------------------------------------------------

namespace {

bool checkMainThread(const char* call) {
  if (isMainThread()) return true;
  logLine(QStringLiteral("%1: must be called on the main thread").arg(QString::fromUtf8(call)));
  return false;
}

}  // namespace

quint64 addDisplayReconfigurationCallback(DisplayReconfigurationCallback callback, DisplayServer& server) {
  if (!checkMainThread("addDisplayReconfigurationCallback")) return 0;
  if (!server.isConnected("addDisplayReconfigurationCallback")) return 0;
  return DisplayEventWatcher::of(server).addReconfiguration(std::move(callback));
}
quint64 addDisplayReconfigurationCallback(DisplayReconfigurationCallback callback) {
  return addDisplayReconfigurationCallback(std::move(callback), DisplayServer::shared());
}
void removeDisplayReconfigurationCallback(quint64 token, DisplayServer& server) {
  if (!token || !checkMainThread("removeDisplayReconfigurationCallback") || !server.isConnected()) return;
  DisplayEventWatcher::of(server).removeReconfiguration(token);
}
void removeDisplayReconfigurationCallback(quint64 token) {
  removeDisplayReconfigurationCallback(token, DisplayServer::shared());
}
quint64 addScreenRefreshCallback(ScreenRefreshCallback callback, DisplayServer& server) {
  if (!checkMainThread("addScreenRefreshCallback")) return 0;
  if (!server.isConnected("addScreenRefreshCallback")) return 0;
  return DisplayEventWatcher::of(server).addRefresh(std::move(callback));
}
quint64 addScreenRefreshCallback(ScreenRefreshCallback callback) {
  return addScreenRefreshCallback(std::move(callback), DisplayServer::shared());
}
void removeScreenRefreshCallback(quint64 token, DisplayServer& server) {
  if (!token || !checkMainThread("removeScreenRefreshCallback") || !server.isConnected()) return;
  DisplayEventWatcher::of(server).removeRefresh(token);
}
void removeScreenRefreshCallback(quint64 token) { removeScreenRefreshCallback(token, DisplayServer::shared()); }

}  // namespace tvx
