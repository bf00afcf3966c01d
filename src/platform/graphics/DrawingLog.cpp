#include "platform/graphics/DrawingLog.h"

#include <sstream>

namespace tvx {

const char* drawingKindName(DrawingKind kind) {
  switch (kind) {
    case DrawingKind::FillPath: return "fill";
    case DrawingKind::StrokePath: return "stroke";
    case DrawingKind::Clip: return "clip";
    case DrawingKind::ResetClip: return "reset-clip";
    case DrawingKind::DrawGradient: return "gradient";
    case DrawingKind::DrawImage: return "image";
    case DrawingKind::DrawText: return "text";
    case DrawingKind::SetShadow: return "shadow";
    case DrawingKind::SaveState: return "save";
    case DrawingKind::RestoreState: return "restore";
  }
  return "?";
}

QList<DrawingRecord> DrawingLog::ofKind(DrawingKind kind, std::optional<quint64> target) const {
  QList<DrawingRecord> out;
  for (const DrawingRecord& r : records)
    if (r.kind == kind && (!target || r.target == *target)) out.append(r);
  return out;
}

QList<DrawingRecord> DrawingLog::drawings(std::optional<quint64> target) const {
  QList<DrawingRecord> out;
  for (const DrawingRecord& r : records) {
    switch (r.kind) {
      case DrawingKind::FillPath:
      case DrawingKind::StrokePath:
      case DrawingKind::DrawGradient:
      case DrawingKind::DrawImage:
      case DrawingKind::DrawText:
        if (!target || r.target == *target) out.append(r);
        break;
      default:
        break;
    }
  }
  return out;
}

QString DrawingLog::describe() const {
  std::ostringstream out;
  for (const DrawingRecord& r : records) {
    out << drawingKindName(r.kind) << " target=" << r.target << " ctm=" << r.transform;
    switch (r.kind) {
      case DrawingKind::FillPath:
      case DrawingKind::StrokePath:
      case DrawingKind::Clip:
        out << " " << r.path << " color=" << r.color;
        break;
      case DrawingKind::DrawImage:
        out << " image=" << r.imageId << " dest=" << r.rect << " src=" << r.sourceRect << " fraction=" << r.fraction;
        break;
      case DrawingKind::DrawText:
        out << " \"" << r.text.toStdString() << "\" box=" << r.rect;
        break;
      case DrawingKind::DrawGradient:
        out << (r.radial ? " radial " : " axial ") << r.point << " -> " << r.endPoint;
        break;
      default:
        break;
    }
    out << " op=" << int(r.operation) << " alpha=" << r.alpha << "\n";
  }
  return QString::fromStdString(out.str());
}

}  // namespace tvx
