#pragma once
// What a context drew, primitive by primitive, with the geometry in the user space of the call
// and the context's transform at that moment. Drawing code is tested by reading this log.

#include <QFont>
#include <QList>
#include <QString>
#include <optional>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Shadow.h"

namespace tvx {

enum class DrawingKind {
  FillPath,      // path, color (the fill colour), rule
  StrokePath,    // path (with its line settings), color (the stroke colour), lineWidth
  Clip,          // path and rule intersected with the clip
  ResetClip,     // the clip removed
  DrawGradient,  // gradient, point → endPoint (axial) or circles (radial)
  DrawImage,     // rect (destination), sourceRect, imageSize, imageId, fraction
  DrawText,      // text, font, color, rect (the box) or point
  SetShadow,     // shadow (nullopt: shadow removed)
  SaveState,
  RestoreState,
};

const char* drawingKindName(DrawingKind kind);

struct DrawingRecord {
  DrawingKind kind = DrawingKind::FillPath;
  quint64 target = 0;        // 0: the context the log was made for; else the image drawn into
  AffineTransform transform;  // user space to the target's base space
  Path path;
  WindingRule rule = WindingRule::NonZero;
  float lineWidth = 1;
  Color color;
  CompositingOperation operation = CompositingOperation::SourceOver;
  float alpha = 1;
  std::optional<Shadow> shadow;
  ImageInterpolation interpolation = ImageInterpolation::Default;
  // images
  Rect rect;
  Rect sourceRect;
  Size imageSize;
  quint64 imageId = 0;
  float fraction = 1;
  // text
  QString text;
  QFont font;
  Point point;
  // gradients
  Gradient gradient;
  bool radial = false;
  Point endPoint;
  float startRadius = 0;
  float endRadius = 0;
  unsigned gradientOptions = 0;
};

class DrawingLog {
 public:
  QList<DrawingRecord> records;

  QList<DrawingRecord> ofKind(DrawingKind kind, std::optional<quint64> target = std::nullopt) const;
  // Records that put pixels down (fills, strokes, gradients, images, text).
  QList<DrawingRecord> drawings(std::optional<quint64> target = std::nullopt) const;
  void clear() { records.clear(); }
  // One line per record, for failure messages.
  QString describe() const;
};

}  // namespace tvx
