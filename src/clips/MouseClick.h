#pragma once
// One mouse click or scroll-wheel event animated for a short time, as the click preview of the
// recording window shows it: expanding, fading rings in the button's colour, the button's name
// beside the pointer, a click count such as "2x", and an arrow for a wheel movement. Its look
// comes from the click preferences in the user defaults when it is made (their initial values
// are registered first when they are not yet). Time comes from the current clock.
//
// Also here: clickBumpedImage, a ripple rendered over a bitmap.

#include <QFont>

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"

namespace tvx {

class UserDefaults;

class MouseClick {
 public:
  static constexpr int kWheelButton = 65535;  // a wheel event of the preview (65534 before the raise)

  // Button numbers of Cocoa events count from 0 and are raised by 1; for other events the
  // colours are taken with red and blue exchanged (frames of that byte order).
  MouseClick(Point point, bool down, int buttonNumber, quint32 clickCount, float wheelX, float wheelY, bool cocoaEvent,
             UserDefaults* defaults = nullptr);

  Point point() const { return point_; }
  void setPoint(Point p) { point_ = p; }
  double currentTime() const { return currentTime_; }
  void setCurrentTime(double t) { currentTime_ = t; }
  bool canBeRemoved() const { return deferred_; }
  int buttonNumber() const { return buttonNumber_; }
  quint32 clickCount() const { return clickCount_; }
  // Stores the count and restarts the animation.
  void setClickCount(quint32 count);
  double elapsedTime() const;
  float labelFade() const { return dA_; }
  Color leftMouseColor() const { return leftMouseColor_; }
  Color rightMouseColor() const { return rightMouseColor_; }
  Color mouseLabelColor() const { return mouseLabelColor_; }

  // One frame into the current context, positions relative to the grab rectangle's origin.
  // Marks the click removable (and draws nothing) once the animation ran out.
  void drawWithGrabRect(const Rect& grabRect, double recordTime);
  void doMouseClickAnimation(float q, Point p);
  void showButtonLabels(float q, Point p);
  void showClickCount(float q, Point p);
  void showMouseWheel(float q, Point p);

  // Forgets the button of the previous click (tests start from a known state).
  static void resetLastClickedMouseButton();

 private:
  Point point_;
  double clickDate_ = 0;
  bool down_ = false;
  int buttonNumber_ = 0;
  double currentTime_ = 0;
  bool deferred_ = false;
  float dur_ = 1;
  int str_ = 2;
  int siz_ = 20;
  bool filled_ = false;
  bool cocoaEvent_ = false;
  float dA_ = 0;
  quint32 clickCount_ = 1;
  float wheelX_ = 0, wheelY_ = 0;
  bool visualizeClicks_ = true, visualizeLabels_ = false, visualizeWheel_ = false, visualizeCount_ = false;
  QFont font_;
  Color leftMouseColor_, rightMouseColor_, mouseLabelColor_;
};

// A ripple over the bitmap around `centre` at `time` (0 draws the first trace of it): a new
// picture of the filter output's size holding the bitmap with the ripple drawn over it.
Image clickBumpedImage(const Image& bitmap, Point centre, float width, float height, float time);

}  // namespace tvx
