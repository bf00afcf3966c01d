#pragma once
// The rules of the program's small controls, apart from their widgets: the rollover fade, the
// press-and-drag state of a segment button, the sizing of a radio group, the pop-up toolbar
// item's menu picture, the thumbnail rectangle, the selection colours of a table and the
// geometry of the message bubble. Coordinates are y up unless said otherwise.

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"

#include <QList>
#include <QString>
#include <utility>

namespace tvx::controls {

// Fading the rollover picture in while the pointer is over the button and out when it leaves:
// steps of 0.1 on a repeating 0.025 s timer, ten ticks for a full fade. One timer at a time:
// entering while fading out turns the same fade around from where it is.
class RolloverFade {
 public:
  static constexpr double kInterval = 0.025;
  static constexpr double kStep = 0.1;
  void enter() { step_ = kStep; running_ = true; }
  void exit() { step_ = -kStep; running_ = true; }
  // One timer tick; false when the fade has ended and the timer is to stop.
  bool tick();
  double progress() const { return progress_; }
  double step() const { return step_; }
  bool running() const { return running_; }

 private:
  double progress_ = 0;
  double step_ = 0;
  bool running_ = false;
};

// Press, drag out and back, release of a segment button. A disabled button ignores the mouse.
class PressTracker {
 public:
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  void press();
  // A drag with the pointer inside or outside the bounds; true when the look changes.
  bool drag(bool inside);
  // The release; true when the action fires. A release outside never fires.
  bool release(bool inside);
  bool showsPressed() const { return mouseDownInside_; }
  bool wasDownInside() const { return mouseWasDownInside_; }

 private:
  bool enabled_ = true;
  bool mouseDownInside_ = false;
  bool mouseWasDownInside_ = false;
};

// Segment button drawing: where the icon goes and which edges carry a separator.
enum class SegmentType { None = 0, Middle = 1, Left = 2, Right = 3 };
SegmentType segmentType(int buttonType);
Point iconOrigin(Size bounds, Size icon);
bool separatorAtLeft(SegmentType type);   // right and middle segments
bool separatorAtRight(SegmentType type);  // left and middle segments

// Radio buttons that size themselves to fit (their fitted width plus 6). Two buttons grow
// outwards from the edge where they meet; any other number grow around their centres.
QList<Rect> sizeButtonsToFit(const QList<Rect>& frames, const QList<float>& fittedWidths);
// The index of a clicked button among the controlled ones; -1 (after logging "index of button
// not known") when it is not one of them.
int radioIndexOf(const QList<const void*>& buttons, const void* sender);

// The pop-up toolbar item: the menu picture is the item's picture with the menu triangle at its
// right, half of the triangle overhanging; it is built once both the picture and the menu exist.
class PopupMenuImageState {
 public:
  // true when the menu picture is to be built now
  bool setMenu(bool hasImage);
  bool setImage(bool hasMenu);
  void markBuilt() { menuImageCreated_ = true; }
  bool stillNeedsToSetMenuImage() const { return stillNeeds_; }
  bool menuImageCreated() const { return menuImageCreated_; }

 private:
  bool stillNeeds_ = false;
  bool menuImageCreated_ = false;
};
Size menuImageSize(Size image, Size triangle);
Point menuTriangleOrigin(Size image, Size triangle);
// Where the item's menu opens (its top left corner), from the item's y-up screen frame: 1 right
// of the item's origin and 5.5 plus the item's height below it.
Point popupMenuOrigin(Rect itemFrame);

// An image scaled to fit a frame inset by `inset`, centred, on whole points; the zero rect for
// an image without area.
Rect fittedImageRect(Rect frame, float inset, Size image);
// The rollover button's picture rect: above a 24-point band for the title, scaled to fit.
Rect rolloverPictureRect(Rect bounds, Size image);

// Selection colours of a table row: blue when the table has the keyboard focus (or the grey
// alternative is switched off), grey otherwise.
std::pair<Color, Color> selectionColors(bool isFirstResponder, bool useAlternateColorIfNotFirstResponder);
enum class RowTextColor { Normal, AlternateSelected };
RowTextColor rowTextColor(bool isEditedCell, bool isFirstResponder, bool rowSelected);

// The message bubble: its frame grows by the measured text (plus 3) beyond the text field, to
// both sides equally, keeping its y.
Rect bubbleFrame(Rect frame, Size text, Size field);

// "<font name> <points> pt." with the points truncated.
QString fontDescription(const QString& name, double pointSize);
// A font stored as a keyed archive, described as above; the empty text (and one log line) for
// data that is not an archived font. Nothing but the font is instantiated from the data.
QString describeArchivedFont(const QByteArray& data);

}  // namespace tvx::controls
