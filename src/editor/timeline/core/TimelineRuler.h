#pragma once
// The timeline ruler without its widget: the strip in the timeline's 24-point top band that shows
// the time scale of the zoom, the chapter marks as labelled flags and the playhead as a red
// triangle. Its coordinates run downward from its top edge; a ruler x is the timeline x shifted by
// the timeline's horizontal scroll position V: x = pixelsPerSecond * t - V.
//
// `TimelineRuler` holds the ruler's state (the cached marks, the mark held by the pointer, the
// undo group of a mark drag) and carries out its pointer gestures through a TimelineRulerHost:
// a click or drag moves the playhead (never past the composition's end), a double click makes a
// chapter mark and opens its name pop-up (or opens the pop-up of the mark under the pointer), and
// a drag on a mark moves it, one undo step per drag. The undo group of a drag closes on release,
// on a cancelled gesture (Escape, focus loss, the window closing) and when the ruler goes.

#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "clips/VisualizationMenu.h"
#include "composition/ChapterMarkPresentation.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

class QFont;

namespace tvx {

class CompositionChapterMark;
class CompositionDocument;
class CompositionObjectsContainer;
class UndoManager;

namespace timeline {

inline constexpr float kRulerThickness = 24;  // the ruler's height (`requiredThickness`)
inline constexpr float kMajorTickHeight = 5;
inline constexpr float kMinorTickHeight = 3;
inline constexpr int kMinorTicksPerLabel = 4;
inline const QString kRemoveChapterMarkKey = QStringLiteral("SequencerTimeline_RemoveChapterMark");

// The bold 9-point font of the scale's labels and of the marks' names.
const QFont& rulerLabelFont();
// The size of a text in that font (the marks' label rectangles are built from it).
Size rulerLabelSize(const QString& text);
// A mark's name cut in its middle to fit `width` (on the drawing context's measuring scale).
QString rulerElidedName(const QString& name, float width);

// The scale of a zoom: labels stand `secondsPerLabel` seconds apart (a power of two), which is
// `labelSpacing` points of the truncated zoom, at least 50.
struct RulerScale {
  int labelSpacing = 0;
  double secondsPerLabel = 1;
};
RulerScale rulerScale(double pixelsPerSecond);

// The time label of a whole second: "00:05" below an hour, "01:00:00" from an hour on.
QString rulerLabelText(int seconds);

// One labelled tick: its time, its x (single precision, as drawn), the major tick's whole x, the
// four minor ticks after it and the label's text.
struct RulerMark {
  int seconds = 0;
  float x = 0;
  int majorX = 0;
  std::array<int, kMinorTicksPerLabel> minorX{};
  QString text;
};

// The labelled ticks a ruler `width` wide shows at the zoom, scrolled by V. Only marks whose
// ticks or label can reach the horizontal range [fromX, toX] are given (the redrawn part).
QList<RulerMark> rulerMarks(double pixelsPerSecond, float visibleOriginX, float width, float fromX, float toX);

// The playhead's triangle, tip down 2 points above the ruler's lower edge: the tip, the upper left
// and the upper right corner.
std::array<Point, 3> playheadTriangle(double pixelsPerSecond, double currentTime, float visibleOriginX,
                                      float height = kRulerThickness);

// The flag of a mark hanging from the lower left corner of its label rectangle.
std::array<Point, 3> chapterMarkFlag(const Rect& label, float height = kRulerThickness);

// What the ruler asks of the timeline around it.
class TimelineRulerHost {
 public:
  virtual ~TimelineRulerHost() = default;
  virtual Ref<CompositionDocument> document() const = 0;
  virtual double pixelsPerSecond() const = 0;
  // V: the x of the timeline's visible document rectangle.
  virtual float visibleOriginX() const = 0;
  virtual double currentTime() const = 0;
  // A move of the playhead the user made (posts the manual time change).
  virtual void setCurrentTimeManually(double seconds) = 0;
  // The name pop-up of a mark, below its label.
  virtual void showChapterMarkInspectorForMark(const Ref<CompositionChapterMark>& mark) = 0;
  virtual void setNeedsDisplay() = 0;
  // Redraws at once (a new mark shows before its pop-up opens).
  virtual void displayNow() { setNeedsDisplay(); }
};

class TimelineRuler {
 public:
  explicit TimelineRuler(TimelineRulerHost& host);
  ~TimelineRuler();
  TimelineRuler(const TimelineRuler&) = delete;
  TimelineRuler& operator=(const TimelineRuler&) = delete;

  // Follows the document's marks ("Tavolux_ChapterMarkChangedNotification" of a cached mark
  // redraws, "Tavolux_ChapterMarksChangedNotification" of the document recaches); nil stops.
  void registerObservers(const Ref<CompositionDocument>& document);
  void removeObservers();
  void recacheChapterMarks();

  const QList<Ref<CompositionChapterMark>>& cachedChapterMarks() const { return cached_; }
  Ref<CompositionChapterMark> draggingChapterMark() const { return dragging_.lock(); }
  bool hasBegunUndoGrouping() const { return hasBegunUndoGrouping_; }
  double maxTime() const { return maxTime_; }

  // The marks' labels as drawn now (the current zoom, scroll and cache).
  ChapterMarkRulerLayout layout(float height = kRulerThickness) const;
  Ref<CompositionChapterMark> markAtX(float x) const;
  // x / pixelsPerSecond, for an x already shifted by V.
  double timeForPointX(float x) const;

  // ---- the pointer, x in ruler coordinates
  void mouseDown(float x, int clickCount);
  void mouseDragged(float x);
  void mouseUp();
  // The gesture ends without a release: the mark stays where it is, the undo group closes.
  void cancelTracking();

  // The context menu at x: one item removing the mark under the pointer; none between marks.
  std::optional<MenuDescription> menuForX(float x);
  void removeChapterMark(const Ref<CompositionChapterMark>& mark);

 private:
  Ref<CompositionObjectsContainer> container() const;
  UndoManager* undoManager() const;
  void moveTheMarkOrThePlayhead(float x);
  void endGesture();

  TimelineRulerHost& host_;
  WeakRef<CompositionDocument> observed_;
  QList<Ref<CompositionChapterMark>> cached_;
  WeakRef<CompositionChapterMark> dragging_;
  WeakRef<CompositionDocument> groupDocument_;  // whose undo manager holds the open drag group
  double maxTime_ = 0;
  float mouseDownChapterMarkOffset_ = 0;
  bool hasBegunUndoGrouping_ = false;
};

}  // namespace timeline
}  // namespace tvx
