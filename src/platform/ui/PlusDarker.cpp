// Plus-darker compositing on premultiplied pixels.
#include "platform/ui/PlusDarker.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skylark::plusdarker {

namespace {

// Premultiplied input has s <= as and d <= ad, so the result cannot exceed ao and only the lower
// bound needs a clamp. Half-covering black over opaque white: s=0, as=128, d=255, ad=255, ao=255
// gives 255 - 128 - 0 = 127.
inline int channel(int s, int as, int d, int ad, int ao) {
  const int c = ao - (as - s) - (ad - d);
  return c < 0 ? 0 : c;
}

inline QRgb combinePremul(QRgb s, QRgb d) {
  const int as = qAlpha(s), ad = qAlpha(d);
  // The formula would also give d here, since a premultiplied source with no alpha has zero
  // channels; this only saves the work.
  if (as == 0) return d;
  const int ao = std::min(255, as + ad);
  return qRgba(channel(qRed(s), as, qRed(d), ad, ao), channel(qGreen(s), as, qGreen(d), ad, ao),
               channel(qBlue(s), as, qBlue(d), ad, ao), ao);
}

// The painter's engine draws into this very buffer: writing through it must not detach a copy.
inline QRgb* rowOf(QImage& img, int y) { return reinterpret_cast<QRgb*>(const_cast<uchar*>(img.constScanLine(y))); }

// Reads and writes one destination pixel in the destination's own format.
template <QImage::Format F>
struct Pixel {
  static QRgb read(QRgb v) {
    // The top byte of RGB32 carries no alpha, so it is forced to 255; ao then comes out as 255 and
    // the pixel written back stays opaque.
    if constexpr (F == QImage::Format_RGB32) return v | 0xff000000u;
    else if constexpr (F == QImage::Format_ARGB32) return qPremultiply(v);
    else return v;
  }
  static QRgb write(QRgb v) {
    if constexpr (F == QImage::Format_ARGB32) return qUnpremultiply(v);
    else return v;
  }
};

#if defined(__SSE2__)
// Each pixel's alpha in all four of its bytes.
inline __m128i alphas(__m128i v) {
  // An alpha of 0x80 becomes 0x00000080, then 0x00008080, then 0x80808080.
  const __m128i a = _mm_srli_epi32(v, 24);
  const __m128i two = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  return _mm_or_si128(two, _mm_slli_epi32(two, 16));
}

// Four premultiplied pixels at once, byte for byte what combinePremul gives: every channel,
// alpha included, is min(255, as + ad) - (as - s) - (ad - d), held at 0.
inline __m128i combine4(__m128i s, __m128i d) {
  const __m128i as = alphas(s), ad = alphas(d);
  const __m128i ao = _mm_adds_epu8(as, ad);
  // Saturating subtraction supplies the clamp at 0. In the alpha byte both as - s and ad - d are
  // zero, so ao passes through unchanged.
  return _mm_subs_epu8(_mm_subs_epu8(ao, _mm_subs_epu8(as, s)), _mm_subs_epu8(ad, d));
}
#endif

// The area must already lie inside both the layer and the destination; compositeLayer intersects
// it, and nothing is checked here.
template <QImage::Format F>
void compositeRows(const QImage& layer, QPoint origin, QImage& dst, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Shifted back by the origin so that src and row share the destination's x as index.
    const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y - origin.y())) - origin.x();
    QRgb* row = rowOf(dst, y);
    int x = area.left();
#if defined(__SSE2__)
    if constexpr (F == QImage::Format_ARGB32_Premultiplied) {
      // right() is inclusive, hence x + 3. For columns 0 to 9, two blocks cover 0 to 7 and the
      // scalar loop below finishes 8 and 9.
      for (; x + 3 <= area.right(); x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i* d = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(d, combine4(s, _mm_loadu_si128(d)));
      }
    }
#endif
    for (; x <= area.right(); ++x) {
      const QRgb s = src[x];
      // Skipping keeps the stored bytes exact: for ARGB32 a premultiply and unpremultiply round
      // trip can change a translucent pixel.
      if (qAlpha(s) == 0) continue;
      row[x] = Pixel<F>::write(combinePremul(s, Pixel<F>::read(row[x])));
    }
  }
}

// Overlap of the unit interval [p, p + 1) with [a, b).
inline double cover(int p, double a, double b) {
  // For a span from 2.25 to 5, pixel 2 is covered 0.75, pixels 3 and 4 fully, and pixel 5 not at
  // all.
  const double lo = std::max(double(p), a), hi = std::min(double(p) + 1, b);
  return hi > lo ? hi - lo : 0;
}

template <QImage::Format F>
void fillRows(QImage& dst, const QRectF& r, const QColor& color, double opacity, const QRect& area) {
  const double a = color.alphaF() * opacity;
  const double rr = color.redF() * a, gg = color.greenF() * a, bb = color.blueF() * a;
  const double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
  // The whole-coverage pixel, made once; edge pixels scale it by their coverage.
  auto premul = [&](double k) {
    // Colour and alpha are scaled by the same coverage and rounded alike, so no channel exceeds
    // alpha, as channel() requires.
    return qRgba(int(std::lround(rr * k * 255)), int(std::lround(gg * k * 255)), int(std::lround(bb * k * 255)),
                 int(std::lround(a * k * 255)));
  };
  const QRgb full = premul(1);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const double cy = cover(y, y0, y1);
    if (cy <= 0) continue;
    QRgb* row = rowOf(dst, y);
    for (int x = area.left(); x <= area.right(); ++x) {
      // Coverage is the product of both axes: a corner pixel half covered each way gets 0.25.
      const double k = cy * cover(x, x0, x1);
      if (k <= 0) continue;
      const QRgb s = k >= 1 ? full : premul(k);
      row[x] = Pixel<F>::write(combinePremul(s, Pixel<F>::read(row[x])));
    }
  }
}

}  // namespace

QRgb combine(QRgb source, QRgb destination) { return combinePremul(source, destination); }

// Keep this in step with the switches below: QPainterCanvas::element ignores compositeLayer's
// result, so a format accepted here but not handled there would draw nothing.
bool writable(QImage::Format f) {
  return f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32;
}

bool compositeLayer(const QImage& layer, QPoint origin, QImage& dst, const QRect& areaIn) {
  const QRect area = areaIn & dst.rect() & QRect(origin, layer.size());
  // An empty overlap counts as success, whatever the destination format.
  if (area.isEmpty()) return true;
  switch (dst.format()) {
    case QImage::Format_ARGB32_Premultiplied: compositeRows<QImage::Format_ARGB32_Premultiplied>(layer, origin, dst, area); return true;
    case QImage::Format_RGB32: compositeRows<QImage::Format_RGB32>(layer, origin, dst, area); return true;
    case QImage::Format_ARGB32: compositeRows<QImage::Format_ARGB32>(layer, origin, dst, area); return true;
    default: return false;
  }
}

bool fillRect(QImage& dst, const QRectF& r, const QColor& color, double opacity, const QRect& areaIn) {
  // toAlignedRect rounds outwards so partly covered edge pixels are visited; cover() then weighs
  // them.
  const QRect area = areaIn & dst.rect() & r.toAlignedRect();
  if (area.isEmpty()) return true;
  switch (dst.format()) {
    case QImage::Format_ARGB32_Premultiplied: fillRows<QImage::Format_ARGB32_Premultiplied>(dst, r, color, opacity, area); return true;
    case QImage::Format_RGB32: fillRows<QImage::Format_RGB32>(dst, r, color, opacity, area); return true;
    case QImage::Format_ARGB32: fillRows<QImage::Format_ARGB32>(dst, r, color, opacity, area); return true;
    default: return false;
  }
}

}  // namespace skylark::plusdarker
