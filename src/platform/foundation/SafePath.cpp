// Safe path components from outside text.
#include "platform/foundation/SafePath.h"

#include <QDir>
#include <algorithm>

namespace skylark {

namespace {

// Decodes a name to code points, replaces the ones a path component must not hold, cuts by UTF-8
// bytes and last swaps out results that would be empty or mean a folder. Joining puts that
// component under a base and has the prefix test confirm the result. All of it works on text: no
// disk is touched and no state is kept between calls.
constexpr int kMaxExtensionBytes = 16;

bool unsafe(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == '/' || c == '\\';
}

int utf8Bytes(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

QString fromCodePoints(const std::u32string& points) {
  return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}

int bytesOf(const std::u32string& points, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from; i < to; ++i) n += utf8Bytes(points[i]);
  return n;
}

}  // namespace

QString SafePathComponent(const QString& name, int maxBytes) {
  maxBytes = std::clamp(maxBytes, 1, 255);
  std::u32string points;
  points.reserve(static_cast<std::size_t>(name.size()));
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    char32_t point = c.unicode();
    // A pair becomes one point here, so the cut below cannot split it.
    if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      point = QChar::surrogateToUcs4(c, name[i + 1]);
      ++i;
    } else if (c.isSurrogate()) {
      point = U'_';
    }
    points.push_back(unsafe(point) ? U'_' : point);
  }

  const int total = bytesOf(points, 0, points.size());
  if (total > maxBytes) {
    // Keep a short extension so a cut attachment still opens with the right program.
    std::size_t dot = points.find_last_of(U'.');
    std::size_t extStart = points.size();
    if (dot != std::u32string::npos && dot > 0) {
      const int extBytes = bytesOf(points, dot, points.size());
      if (extBytes <= kMaxExtensionBytes && extBytes * 2 <= maxBytes) extStart = dot;
    }
    // With maxBytes 10, "abcdefghij.txt" has 14 bytes: the extension takes 4, the budget is 6 and
    // the result is "abcdef.txt".
    const int budget = maxBytes - bytesOf(points, extStart, points.size());
    std::size_t end = 0;
    for (int used = 0; end < extStart && used + utf8Bytes(points[end]) <= budget; ++end) used += utf8Bytes(points[end]);
    points = points.substr(0, end) + points.substr(extStart);
  }

  // Checked after the cut, which can itself leave nothing: "é" needs 2 bytes and does not fit a
  // maxBytes of 1.
  if (points.empty() || points == U".") return QStringLiteral("_");
  if (points == U"..") return QStringLiteral("__");
  return fromCodePoints(points);
}

bool PathLiesUnder(const QString& path, const QString& base) {
  if (path.isEmpty() || base.isEmpty()) return false;
  const QString cleanBase = QDir::cleanPath(base);
  const QString cleanPath = QDir::cleanPath(path);
  // The closing slash keeps "/a/bc" from counting as under "/a/b"; a base of "/" already ends with
  // it.
  const QString prefix = cleanBase.endsWith(QLatin1Char('/')) ? cleanBase : cleanBase + QLatin1Char('/');
  return cleanPath.size() > prefix.size() && cleanPath.startsWith(prefix);
}

QString SafeChildPath(const QString& base, const QString& name) {
  if (base.isEmpty()) return {};
  const QString path = QDir::cleanPath(base + QLatin1Char('/') + SafePathComponent(name));
  return PathLiesUnder(path, base) ? path : QString();
}

}  // namespace skylark
