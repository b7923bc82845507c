// The canvas that really draws, through a QPainter.
#include "platform/ui/QPainterCanvas.h"

#include <QLinearGradient>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/KImage.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTextCellMetrics.h"
#include "platform/ui/PlusDarker.h"

namespace skylark {

namespace {

QPainter::CompositionMode modeOf(KCompositing op) {
  switch (op) {
    case KCompositing::copy: return QPainter::CompositionMode_Source;
    case KCompositing::sourceAtop: return QPainter::CompositionMode_SourceAtop;
    case KCompositing::sourceOver:
    case KCompositing::plusDarker: break;
  }
  return QPainter::CompositionMode_SourceOver;
}

void setupPainter(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A separable box blur of a premultiplied image, three passes: close enough to a Gaussian of
// the given standard deviation for shadows.
void blur(QImage& img, double sigma) {
  const int r = std::max(1, int(std::lround(sigma)));
  const int w = img.width(), h = img.height();
  std::vector<int> acc(4);
  std::vector<QRgb> line(std::max(w, h));
  auto pass = [&](auto get, auto set, int n, int count) {
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < n; ++i) line[i] = get(k, i);
      int s[4] = {0, 0, 0, 0};
      const int win = 2 * r + 1;
      for (int i = -r - 1; i < n; ++i) {
        const int in = i + r, out = i - r - 1;
        if (in >= 0 && in < n) {
          s[0] += qRed(line[in]); s[1] += qGreen(line[in]); s[2] += qBlue(line[in]); s[3] += qAlpha(line[in]);
        }
        if (out >= 0 && out < n) {
          s[0] -= qRed(line[out]); s[1] -= qGreen(line[out]); s[2] -= qBlue(line[out]); s[3] -= qAlpha(line[out]);
        }
        if (i >= 0) set(k, i, qRgba(s[0] / win, s[1] / win, s[2] / win, s[3] / win));
      }
    }
  };
  auto px = [&](int x, int y) -> QRgb& { return reinterpret_cast<QRgb*>(img.scanLine(y))[x]; };
  for (int passNo = 0; passNo < 3; ++passNo) {
    pass([&](int y, int x) { return px(x, y); }, [&](int y, int x, QRgb v) { px(x, y) = v; }, w, h);
    pass([&](int x, int y) { return px(x, y); }, [&](int x, int y, QRgb v) { px(x, y) = v; }, h, w);
  }
}

// One transparent layer per thread, grown as needed and cleared only where it is used: an image
// keeps its paint engine, so plus-darker elements do not pay for a new one each time.
QImage& scratchLayer(QSize size) {
  thread_local QImage layer;
  if (layer.width() < size.width() || layer.height() < size.height())
    layer = QImage(std::max(size.width(), layer.width()), std::max(size.height(), layer.height()),
                   QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < size.height(); ++y) std::memset(layer.scanLine(y), 0, size_t(size.width()) * 4);
  return layer;
}

// A text cell's lines drawn straight onto the painter, without a clip or a painter state of
// their own, when nothing they draw needs the frame's clip; false (nothing drawn) otherwise.
// Only at one device pixel a point in a y-down space, blended over: then the background fills the
// frame and the glyphs shaped while measuring are placed where the clipped path places them.
bool drawTextAsIs(QPainter& p, const KTextCell& cell, const QRectF& frame, const std::vector<KTextCell::Line>& lines) {
  if (p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  const QTransform& dt = p.deviceTransform();
  if (dt.type() > QTransform::TxTranslate) return false;
  using Style = KTextCell::BackgroundStyle;
  const bool embossed = cell.backgroundStyle() != Style::normal;
  // The frame's clip would keep the whole device pixels it covers: every glyph's outline, a
  // pixel of smoothing around it and its embossed copy must lie inside them, else it is clipped.
  const QRectF device = frame.translated(dt.dx(), dt.dy());
  const QRectF inside(QPointF(std::ceil(device.left()), std::ceil(device.top())),
                      QPointF(std::floor(device.right()), std::floor(device.bottom())));
  for (const auto& l : lines) {
    if (l.glyphs.isEmpty()) {
      if (l.text.isEmpty()) continue;
      return false;
    }
    const QPointF at = device.topLeft() + l.baseline - QPointF(0, l.ascent);
    const QRectF reach = l.ink.translated(at).adjusted(-1, -1, 1, 1 + (embossed ? textcell::kEmbossOffset : 0));
    if (!inside.contains(reach)) return false;
  }
  if (cell.drawsBackground()) p.fillRect(frame, cell.backgroundColor());
  const QPen pen = p.pen();
  auto draw = [&](const QColor& color, double dy) {
    p.setPen(color);
    for (const auto& l : lines)
      for (const QGlyphRun& run : l.glyphs) p.drawGlyphRun(frame.topLeft() + l.baseline + QPointF(0, dy - l.ascent), run);
  };
  if (cell.backgroundStyle() == Style::raised)
    draw(QColor::fromRgbF(1, 1, 1, textcell::kRaisedAlpha), textcell::kEmbossOffset);
  else if (cell.backgroundStyle() == Style::lowered)
    draw(QColor::fromRgbF(0, 0, 0, textcell::kLoweredAlpha), textcell::kEmbossOffset);
  draw(cell.textColor(), 0);
  p.setPen(pen);
  return true;
}

}  // namespace

QPainterCanvas::QPainterCanvas(QPainter& painter, bool flipped) : KStatefulCanvas(flipped), p_(&painter) { setupPainter(*p_); }

QPainterCanvas::QPainterCanvas(QImage& image, bool flipped)
    : KStatefulCanvas(flipped), owned_(std::make_unique<QPainter>(&image)), p_(owned_.get()) {
  setupPainter(*p_);
  if (!flipped) {
    const double h = image.height() / image.devicePixelRatio();
    p_->translate(0, h);
    p_->scale(1, -1);
  }
}

QPainterCanvas::~QPainterCanvas() = default;

void QPainterCanvas::save() {
  p_->save();
  state_.push();
}

void QPainterCanvas::restore() {
  if (state_.pop()) p_->restore();
}

void QPainterCanvas::translate(double dx, double dy) { p_->translate(dx, dy); }
void QPainterCanvas::concat(const QTransform& t) { p_->setWorldTransform(t, true); }
void QPainterCanvas::clip(const KPath& path) { p_->setClipPath(path.painterPath(), Qt::IntersectClip); }

QPointF QPainterCanvas::pixelAlignedPoint(QPointF p) const {
  const QTransform dt = p_->deviceTransform();
  const QPointF d = dt.map(p);
  return dt.inverted().map(QPointF(std::floor(d.x()), std::floor(d.y())));
}

QImage* QPainterCanvas::targetImage() const {
  // Widget painting goes through the raster engine into the backing store's image, and a
  // pixmap's raster engine into its image: either way the engine's device is that image.
  QPaintEngine* e = p_->paintEngine();
  QPaintDevice* d = e ? e->paintDevice() : p_->device();
  if (d && d->devType() == QInternal::Image) return static_cast<QImage*>(d);
  return nullptr;
}

QRect QPainterCanvas::deviceArea(const QRectF& userBounds, double grow) const {
  QRectF dev = p_->deviceTransform().mapRect(userBounds).adjusted(-grow, -grow, grow, grow);
  if (p_->hasClipping()) dev &= p_->deviceTransform().map(p_->clipPath()).boundingRect();
  QRect area = dev.toAlignedRect();
  if (QPaintEngine* e = p_->paintEngine(); e && !e->systemClip().isEmpty()) area &= e->systemClip().boundingRect();
  if (QImage* t = targetImage()) area &= t->rect();
  return area;
}

bool QPainterCanvas::solidRectFast(const QRectF& userRect, const QColor& color) {
  const QTransform dt = p_->deviceTransform();
  if (state_.current.shadow || p_->hasClipping() || dt.type() > QTransform::TxScale) return false;
  QImage* t = targetImage();
  if (!t || !plusdarker::writable(t->format())) return false;
  return plusdarker::fillRect(*t, dt.mapRect(userRect), color, p_->opacity(), deviceArea(userRect, 1));
}

void QPainterCanvas::drawShadow(const QRectF& userBounds, const Paint& paint) {
  const KShadow& s = *state_.current.shadow;
  const QTransform dt = p_->deviceTransform();
  const double sx = std::hypot(dt.m11(), dt.m12()), sy = std::hypot(dt.m21(), dt.m22());
  const double sigma = s.blurRadius * std::max(sx, sy) / 2;
  const QPointF offset(s.offset.x() * sx, -s.offset.y() * sy);  // base space has y upwards
  const double grow = 3 * sigma + 2;
  const QRect area = dt.mapRect(userBounds).adjusted(-grow, -grow, grow, grow).toAlignedRect();
  if (area.isEmpty() || area.width() > 8192 || area.height() > 8192) return;
  QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter lp(&layer);
    setupPainter(lp);
    lp.setTransform(dt * QTransform::fromTranslate(-area.x(), -area.y()));
    paint(lp);
    lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    lp.resetTransform();
    lp.fillRect(layer.rect(), s.color);
  }
  if (sigma > 0.25) blur(layer, sigma);
  p_->save();
  // Draw in device pixels: undo whatever the painter applies after the world transform.
  const QTransform residual = p_->worldTransform().inverted() * dt;
  p_->setWorldTransform(residual.inverted());
  p_->drawImage(QPointF(area.topLeft()) + offset, layer);
  p_->restore();
}

void QPainterCanvas::element(const QRectF& userBounds, KCompositing op, const Paint& paint) {
  if (state_.current.shadow) drawShadow(userBounds, paint);
  QImage* t = op == KCompositing::plusDarker ? targetImage() : nullptr;
  if (op != KCompositing::plusDarker || !t || !plusdarker::writable(t->format())) {
    // Every element's drawing leaves the painter as it found it: only another compositing mode
    // needs a painter state of its own.
    const QPainter::CompositionMode mode = modeOf(op);
    if (p_->compositionMode() == mode) {
      paint(*p_);
      return;
    }
    p_->save();
    p_->setCompositionMode(mode);
    paint(*p_);
    p_->restore();
    return;
  }
  const QRect area = deviceArea(userBounds, 1);
  if (area.isEmpty()) return;
  QImage& layer = scratchLayer(area.size());
  {
    QPainter lp(&layer);
    setupPainter(lp);
    lp.setClipRect(QRect(QPoint(0, 0), area.size()));
    lp.setOpacity(p_->opacity());
    const QTransform shift = QTransform::fromTranslate(-area.x(), -area.y());
    if (p_->hasClipping()) lp.setClipPath(p_->deviceTransform().map(p_->clipPath()) * shift, Qt::IntersectClip);
    lp.setTransform(p_->deviceTransform() * shift);
    paint(lp);
  }
  plusdarker::compositeLayer(layer, area.topLeft(), *t, area);
}

void QPainterCanvas::fillRect(const QRectF& r) {
  const QColor c = state_.current.fill;
  if (state_.current.op == KCompositing::plusDarker && solidRectFast(r, c)) return;
  if (state_.current.op == KCompositing::sourceOver && c.alpha() < 255 && !state_.current.shadow && fillInBands(r, c))
    return;
  element(r, state_.current.op, [r, c](QPainter& p) { p.fillRect(r, c); });
}

bool QPainterCanvas::fillInBands(const QRectF& r, const QColor& c) {
  // Qt's raster engine hands a blended fill of more than 96 pixel rows to its thread pool, and the
  // hand-off costs more than a row-sized fill (a row's memo tint, say): a taller rectangle whose
  // edges lie on pixel rows is filled in bands of 64 rows, which leaves the same pixels.
  constexpr int kBand = 64;
  const QTransform& t = p_->deviceTransform();
  if (t.type() > QTransform::TxScale || t.m22() == 0) return false;
  const QRectF d = t.mapRect(r);
  if (d.height() <= 96 || d.top() != std::floor(d.top()) || d.bottom() != std::floor(d.bottom())) return false;
  const QTransform back = t.inverted();
  for (double top = d.top(); top < d.bottom(); top += kBand) {
    const double bottom = std::min(d.bottom(), top + kBand);
    const QRectF band = back.mapRect(QRectF(d.left(), top, d.width(), bottom - top)).intersected(r);
    element(band, KCompositing::sourceOver, [band, c](QPainter& p) { p.fillRect(band, c); });
  }
  return true;
}

void QPainterCanvas::fill(const KPath& path) {
  const QColor c = state_.current.fill;
  QRectF r;
  if (path.isPlainRect(&r)) {
    fillRect(r);
    return;
  }
  const QPainterPath& pp = path.painterPath();
  if (c.alpha() == 255) {
    element(pp.boundingRect(), state_.current.op, [&pp, c](QPainter& p) { p.fillPath(pp, c); });
    return;
  }
  // A translucent colour is blended into a curved path's edges several times faster through a
  // gradient brush of that one colour, pixel for pixel the same: row tints cover whole cards.
  const QRectF b = pp.boundingRect();
  QLinearGradient same(b.topLeft(), b.bottomLeft());
  same.setColorAt(0, c);
  same.setColorAt(1, c);
  element(b, state_.current.op, [&pp, same](QPainter& p) { p.fillPath(pp, QBrush(same)); });
}

void QPainterCanvas::stroke(const KPath& path) {
  QPen pen(state_.current.stroke, path.lineWidth());
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  const QPainterPath& pp = path.painterPath();
  const double g = path.lineWidth() / 2 + 1;
  element(pp.boundingRect().adjusted(-g, -g, g, g), state_.current.op, [&pp, pen](QPainter& p) { p.strokePath(pp, pen); });
}

void QPainterCanvas::drawGradient(const KPath& path, const std::vector<KGradientStop>& stopsIn, double angle) {
  if (stopsIn.empty() || path.isEmpty()) return;
  std::vector<KGradientStop> stops = stopsIn;
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
  const bool flat = std::all_of(stops.begin(), stops.end(), [&](const auto& s) { return s.color == stops.front().color; });
  if (flat) {  // one colour at every stop is a plain fill, with its fast paths
    const QColor keep = state_.current.fill;
    state_.current.fill = stops.front().color;
    fill(path);
    state_.current.fill = keep;
    return;
  }
  const QRectF b = path.bounds();
  const double rad = angle * M_PI / 180;
  const QPointF dir(std::cos(rad), std::sin(rad)), c = b.center();
  double lo = 0, hi = 0;
  for (const QPointF& corner : {b.topLeft(), b.topRight(), b.bottomLeft(), b.bottomRight()}) {
    const double t = QPointF::dotProduct(corner - c, dir);
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  QLinearGradient g(c + dir * lo, c + dir * hi);
  g.setSpread(QGradient::PadSpread);
  // Beyond the first and last stop the end colours carry on.
  if (stops.front().location > 0) g.setColorAt(0, stops.front().color);
  for (const auto& s : stops) g.setColorAt(std::clamp(s.location, 0.0, 1.0), s.color);
  if (stops.back().location < 1) g.setColorAt(1, stops.back().color);
  const QPainterPath& pp = path.painterPath();
  element(pp.boundingRect(), state_.current.op, [&pp, g](QPainter& p) { p.fillPath(pp, QBrush(g)); });
}

void QPainterCanvas::drawText(const KTextCell& cell, const QRectF& frame) {
  if (frame.isEmpty()) return;
  const bool flipped = state_.current.flipped;
  const auto kept = cell.sharedLayout(frame.size());
  const auto& lines = *kept;
  if (lines.empty() && !cell.drawsBackground()) return;
  // Most texts fit their frames: those are drawn without a clip and a painter state of their own.
  if (flipped && !state_.current.shadow && state_.current.op == KCompositing::sourceOver &&
      drawTextAsIs(*p_, cell, frame, lines))
    return;
  element(frame, state_.current.op, [&](QPainter& p) {
    p.save();
    // Lines are laid out top-down from the frame's top-left corner; in a y-up space that corner
    // is at the frame's maximum y, and glyphs are turned upright again.
    if (flipped) {
      p.translate(frame.x(), frame.y());
    } else {
      p.translate(frame.x(), frame.y() + frame.height());
      p.scale(1, -1);
    }
    const QRectF local(0, 0, frame.width(), frame.height());
    if (cell.drawsBackground()) p.fillRect(local, cell.backgroundColor());
    p.setClipRect(local, Qt::IntersectClip);
    p.setFont(cell.font().qfont());
    // At one device pixel a point the glyphs shaped while measuring are drawn as they are; at
    // other scales the painter places them for its own pixels.
    const QTransform dt = p.deviceTransform();
    const bool unitScale = dt.type() <= QTransform::TxScale && std::abs(dt.m11()) == 1 && std::abs(dt.m22()) == 1;
    auto draw = [&](const QColor& color, double dy) {
      p.setPen(color);
      for (const auto& l : lines) {
        if (!unitScale || l.glyphs.isEmpty()) {
          p.drawText(l.baseline + QPointF(0, dy), l.text);
          continue;
        }
        for (const QGlyphRun& run : l.glyphs) p.drawGlyphRun(l.baseline + QPointF(0, dy - l.ascent), run);
      }
    };
    using Style = KTextCell::BackgroundStyle;
    if (cell.backgroundStyle() == Style::raised)
      draw(QColor::fromRgbF(1, 1, 1, textcell::kRaisedAlpha), textcell::kEmbossOffset);
    else if (cell.backgroundStyle() == Style::lowered)
      draw(QColor::fromRgbF(0, 0, 0, textcell::kLoweredAlpha), textcell::kEmbossOffset);
    draw(cell.textColor(), 0);
    p.restore();
  });
}

void QPainterCanvas::drawImage(const KImage& image, const QRectF& dest, const QRectF& srcIn, KCompositing op,
                               double fraction, bool respectFlipped) {
  if (image.isNull() || dest.isEmpty()) return;
  const QImage& px = image.pixels();
  // Image coordinates are in the handle's size, with y upwards; pixel rows run downwards.
  const QSizeF logical = image.size().isEmpty() ? image.naturalSize() : image.size();
  const QRectF src = srcIn.isEmpty() ? QRectF(QPointF(0, 0), logical) : srcIn;
  const double kx = px.width() / logical.width(), ky = px.height() / logical.height();
  const QRectF pixelSrc(src.x() * kx, (logical.height() - src.y() - src.height()) * ky, src.width() * kx, src.height() * ky);
  // Respecting the flipped context keeps the image upright; otherwise it follows the raw
  // orientation: upside down in a flipped context unless the handle is flipped too.
  const bool flipped = state_.current.flipped;
  const bool upright = respectFlipped || flipped == image.isFlipped();
  const bool topRowAtMinY = flipped ? upright : !upright;
  const auto paint = [&](QPainter& p) {
    // Whole and upright (a row's cached picture), the image needs no painter state of its own.
    if (fraction >= 1 && topRowAtMinY) {
      p.drawImage(dest, px, pixelSrc);
      return;
    }
    p.save();
    p.setOpacity(p.opacity() * std::clamp(fraction, 0.0, 1.0));
    if (!topRowAtMinY) {
      p.translate(0, dest.top() + dest.bottom());
      p.scale(1, -1);
    }
    p.drawImage(dest, px, pixelSrc);
    p.restore();
  };
  if (op == KCompositing::plusDarker && !state_.current.shadow && !p_->hasClipping()) {
    if (QImage* t = targetImage(); t && plusdarker::writable(t->format())) {
      // A large plus-darker image (an emblem faded into a background) is redrawn where it was
      // with every repaint: its scaled, faded layer is kept and only combined again. Small ones
      // (icons in rows that scroll) go through the shared layer.
      const QRect area = deviceArea(dest, 1);
      if (area.isEmpty()) return;
      if (qint64(area.width()) * area.height() < 64 * 64) {
        element(dest, op, paint);
        return;
      }
      struct Layer {
        qint64 image;
        QTransform transform;
        QRectF dest, src;
        double opacity, fraction;
        bool topRowAtMinY;
        QRect area;
        QImage pixels;
        bool same(const Layer& o) const {
          return image == o.image && transform == o.transform && dest == o.dest && src == o.src && opacity == o.opacity &&
                 fraction == o.fraction && topRowAtMinY == o.topRowAtMinY && area == o.area;
        }
      };
      thread_local std::vector<Layer> kept;
      Layer wanted{px.cacheKey(), p_->deviceTransform(), dest, pixelSrc, p_->opacity(), fraction, topRowAtMinY, area, {}};
      auto it = std::find_if(kept.begin(), kept.end(), [&](const Layer& l) { return l.same(wanted); });
      if (it == kept.end()) {
        wanted.pixels = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        wanted.pixels.fill(Qt::transparent);
        {
          QPainter lp(&wanted.pixels);
          setupPainter(lp);
          lp.setClipRect(QRect(QPoint(0, 0), area.size()));
          lp.setOpacity(p_->opacity());
          lp.setTransform(p_->deviceTransform() * QTransform::fromTranslate(-area.x(), -area.y()));
          paint(lp);
        }
        if (kept.size() >= 8) kept.erase(kept.begin());
        kept.push_back(std::move(wanted));
        it = kept.end() - 1;
      }
      plusdarker::compositeLayer(it->pixels, area.topLeft(), *t, area);
      return;
    }
  }
  element(dest, op, paint);
}

}  // namespace skylark
