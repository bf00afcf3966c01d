#pragma once
// The recorded events of a screen recording as the model keeps them once read: typed entries
// ordered by time (seconds of clip time), and the one lookup every reader uses, the entry that
// is current at a time. A movie clip reads them from its track; the triggered states and the
// event-triggered zoom ask it for them.
//
// Points and rectangles are in recording pixels, y up from the frame's bottom-left.

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"

namespace tvx {

struct MouseLocationEvent {
  double time = 0;
  Point point;
};

// A prepared click: a button press with its place in its click run.
struct MouseClickEvent {
  double time = 0;
  Point point{};
  int eventType = 1;
  qint64 button = 1;       // 1 left, 2 right, 3 middle, other values "Other"; negative: not drawn
  quint32 clickCount = 1;  // position in the click run, from 1
  quint32 clickID = 0;     // number of the click run, from 0
};

struct FocusRectEvent {
  double time = 0;
  Rect focusRect;
};

struct ModifierEvent {
  double time = 0;
  quint64 modifiers = 0;  // 0x100 command, 0x200 shift, 0x800 option, 0x1000 control
};

struct KeyEvent {
  double time = 0;
  QString character;
  int eventKind = 1;  // 1 key down
};

// A cursor picture; the image is decoded once, when the list is read.
struct CursorImageEvent {
  double time = 0;
  Image image;           // no image: the built-in arrow stands in
  bool hasHotspot = false;
  Point hotspot;         // from the image's top-left corner
};

// When the recorded pointer entered or left the focused window.
struct EnterLeaveEvent {
  double time = 0;
  bool inside = false;
  Rect focusRect;  // only when inside
};

// The index of the entry current at t in a list ordered by time: the entry at t when one is
// met, else the last entry before t; a t before the first entry answers 0, one after the last
// the last index. −1 for an empty list. (Bisection; one entry answers 0.)
template <class E> qsizetype indexOfTime(double t, const std::vector<E>& list) {
  const qsizetype n = qsizetype(list.size());
  if (n == 0) return -1;
  if (n == 1) return 0;
  qsizetype lo = 0, hi = n - 1, mid = 0;
  while (lo <= hi) {
    mid = lo + (hi - lo) / 2;
    const double m = list[size_t(mid)].time;
    if (m == t) return mid;
    if (m > t) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
      if (mid != n - 1 && t < list[size_t(mid) + 1].time) return mid;
    }
  }
  return mid;
}

}  // namespace tvx
