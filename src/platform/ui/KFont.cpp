// Fonts of the drawing kit.
#include "platform/ui/KFont.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>

#include <atomic>
#include <cmath>

#include "platform/ui/KNumberText.h"

namespace skylark {

namespace {

// Makes fonts of a single family, so a face name decides nothing but regular or bold. The public
// constructors and factories end in the private constructor, which registers the font files before
// it builds the QFont and then its metrics. Registration state is shared by the whole process.
const char kFamily[] = "Liberation Sans";

// Case, spaces and hyphens drop out: "Helvetica-Neue Bold" becomes "helveticaneuebold".
QString normalised(const QString& name) {
  QString n;
  n.reserve(name.size());
  for (QChar c : name)
    if (c.isLetterOrNumber()) n += c.toLower();
  return n;
}

}  // namespace

QString KFont::facesFolder() {
  const QByteArray over = qgetenv("SKYLARK_FONTS_DIR");
  return over.isEmpty() ? QStringLiteral("/usr/share/fonts/truetype/liberation2") : QString::fromLocal8Bit(over);
}

bool KFont::registerFaces() {
  static std::atomic<bool> done{false};
  static bool ok = false;
  if (done.load(std::memory_order_acquire)) return ok;  // every font made passes here
  static QMutex mutex;
  QMutexLocker lock(&mutex);
  // Another thread may have finished while this one waited for the lock. Without an application
  // object done stays unset, so a later call tries again; once the files were tried, a failure is
  // final.
  if (done.load(std::memory_order_relaxed) || !qGuiApp) return ok;
  const QDir dir(facesFolder());
  int added = 0;
  for (const char* file : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"})
    if (QFontDatabase::addApplicationFont(dir.filePath(QString::fromLatin1(file))) >= 0) ++added;
  ok = added == 2;
  done.store(true, std::memory_order_release);
  return ok;
}

KFont::KFont() : KFont(13, false) {}

// Zero, negative, infinite and NaN sizes become 13. A size of 12.5 is set as 9.375 points.
KFont::KFont(double size, bool bold) : size_(size > 0 && std::isfinite(size) ? size : 13), bold_(bold) {
  registerFaces();
  font_ = QFont(QString::fromLatin1(kFamily));
  font_.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias));
  font_.setHintingPreference(QFont::PreferNoHinting);
  font_.setWeight(bold ? QFont::Bold : QFont::Normal);
  font_.setKerning(true);
  // Whole sizes go in as pixels; a fractional one through the point size, which the 96-dpi
  // logical resolution turns back into exactly that many pixels.
  if (size_ == std::floor(size_))
    font_.setPixelSize(int(size_));
  else
    font_.setPointSizeF(size_ * 72.0 / 96.0);
  // Comes last, since the metrics describe the font as it is set at this moment.
  metrics_ = QFontMetricsF(font_);
}

bool KFont::isKnownFace(const QString& name) {
  const QString n = normalised(name);
  return n.startsWith(u"helvetica") || n.startsWith(u"lucidagrande");
}

// An unknown name returns before its weight is read: "Arial Black" gives the regular font.
KFont KFont::named(const QString& name, double size) {
  if (!isKnownFace(name)) return KFont(size, false);
  const QString n = normalised(name);
  const bool bold = n.contains(u"bold") || n.contains(u"heavy") || n.contains(u"black");
  return KFont(size, bold);
}

// From version 3 on, name and size are ignored.
KFont KFont::forSystemVersion(const QString& name, double size, double systemSize, bool systemBold, qint64 osVersion) {
  if (osVersion >= 3) return KFont(systemSize, systemBold);
  return named(name, size);
}

KFont KFont::system(double size) { return KFont(size, false); }
KFont KFont::boldSystem(double size) { return KFont(size, true); }

QString KFont::describe() const {
  return QStringLiteral("Sans/") + numberText(size_) + (bold_ ? QStringLiteral("/bold") : QStringLiteral("/regular"));
}

}  // namespace skylark
