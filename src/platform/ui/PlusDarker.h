// Plus-darker compositing, which QPainter lacks: per pixel, in premultiplied values,
// c = max(0, ao - (as - s) - (ad - d)) with ao = min(1, as + ad); over an opaque destination that
// is max(0, d - (as - s)) and the destination stays opaque.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

namespace skylark::plusdarker {

// One premultiplied ARGB pixel combined with another.
QRgb combine(QRgb source, QRgb destination);

// The layer (premultiplied, its top-left at the destination's layerOrigin) combined into the
// destination image within the area. Returns false for a destination format it cannot write.
bool compositeLayer(const QImage& layer, QPoint layerOrigin, QImage& destination, const QRect& area);

// A solid colour over a device-space rectangle with antialiased edges, without a layer: the
// fast path of plain fills. The colour's alpha is multiplied by opacity.
bool fillRect(QImage& destination, const QRectF& deviceRect, const QColor& color, double opacity, const QRect& area);

// Whether compositeLayer and fillRect can write straight into images of this format.
bool writable(QImage::Format f);

}  // namespace skylark::plusdarker
