#pragma once
// The picture of a drop shadow (private to the graphics library).

#include <QImage>

#include "platform/graphics/Color.h"

namespace tvx {

// The shadow of a layer: its alpha, grown by `margin` pixels on every side, blurred with a
// Gaussian of `sigma` pixels (three box blurs) and tinted with the colour (premultiplied).
QImage makeShadow(const QImage& layer, int margin, double sigma, const Color& color);

}  // namespace tvx
