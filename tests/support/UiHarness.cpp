// Checks for drawing tests: recorded logs and golden images.
#include "support/UiHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace skylark::testing {

namespace {

// Compares what a drawing test produced with a stored file in the repository, a text log line by
// line or an image pixel by pixel, and answers with a gtest result. Both checks take a
// repository-relative path and ask updatingGoldens() first: in that mode they overwrite the stored
// file and succeed without comparing. Otherwise a missing file or a mismatch leaves the actual
// output under testOutputFolder(), and the failure message says where. compareImages() only
// measures; matchesGolden() holds its numbers against the limits.
QString repoPath(const QString& relative) {
  return QDir(QStringLiteral(SKYLARK_TESTS_DIR "/..")).absoluteFilePath(relative);
}

// Keeps just the last folder and the base name: "tests/data/ui/rows.log" with ".actual.log"
// becomes "ui/rows.actual.log". Stored files that agree in both therefore share one output path.
// The folder is created here because QImage::save() creates none.
QString outputPath(const QString& relative, const QString& suffix) {
  const QFileInfo fi(relative);
  QString name = fi.path().section(u'/', -1) + u'/' + fi.completeBaseName() + suffix;
  const QString path = QDir(testOutputFolder()).filePath(name);
  QDir().mkpath(QFileInfo(path).path());
  return path;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  // Truncating keeps the tail of a longer old file from surviving, and a short write counts as
  // failure.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

// Only the exact value "1" switches updating on; "true" or an unset variable means compare.
bool updatingGoldens() { return qgetenv("SKYLARK_UPDATE_GOLDENS") == "1"; }

QString testOutputFolder() {
#ifdef SKYLARK_TEST_OUTPUT_DIR
  return QStringLiteral(SKYLARK_TEST_OUTPUT_DIR);
#else
  return QDir::current().absoluteFilePath(QStringLiteral("test-output"));
#endif
}

::testing::AssertionResult matchesRecording(const QString& log, const QString& path) {
  const QString full = repoPath(path);
  if (updatingGoldens()) {
    if (!writeFile(full, log.toUtf8())) return ::testing::AssertionFailure() << "cannot write " << full.toStdString();
    return ::testing::AssertionSuccess();
  }
  QFile f(full);
  if (!f.open(QIODevice::ReadOnly)) {
    const QString actual = outputPath(path, QStringLiteral(".actual.log"));
    writeFile(actual, log.toUtf8());
    return ::testing::AssertionFailure() << "no recording " << path.toStdString() << " (run with SKYLARK_UPDATE_GOLDENS=1); "
                                         << "actual log in " << actual.toStdString();
  }
  // Opened without the text flag, so line endings take part in the comparison.
  const QString expected = QString::fromUtf8(f.readAll());
  if (expected == log) return ::testing::AssertionSuccess();
  const QStringList e = expected.split(u'\n'), a = log.split(u'\n');
  int line = 0;
  while (line < e.size() && line < a.size() && e[line] == a[line]) ++line;
  const QString actual = outputPath(path, QStringLiteral(".actual.log"));
  writeFile(actual, log.toUtf8());
  return ::testing::AssertionFailure() << path.toStdString() << " differs at line " << (line + 1) << "\n  expected: "
                                       << (line < e.size() ? e[line] : QStringLiteral("<end>")).toStdString()
                                       << "\n  actual:   " << (line < a.size() ? a[line] : QStringLiteral("<end>")).toStdString()
                                       << "\n  actual log in " << actual.toStdString();
}

ImageDifference compareImages(const QImage& actualIn, const QImage& expectedIn, const GoldenTolerance& tol) {
  ImageDifference d;
  const QImage a = actualIn.convertToFormat(QImage::Format_ARGB32);
  const QImage e = expectedIn.convertToFormat(QImage::Format_ARGB32);
  // The early return leaves zero differences and a null diff image, so callers must look at
  // sameSize before the other numbers.
  if (a.size() != e.size()) return d;
  d.sameSize = true;
  d.diff = QImage(a.size(), QImage::Format_ARGB32);
  qint64 outliers = 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* pe = reinterpret_cast<const QRgb*>(e.constScanLine(y));
    QRgb* pd = reinterpret_cast<QRgb*>(d.diff.scanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int dr = std::abs(qRed(pa[x]) - qRed(pe[x])), dg = std::abs(qGreen(pa[x]) - qGreen(pe[x]));
      const int db = std::abs(qBlue(pa[x]) - qBlue(pe[x])), da = std::abs(qAlpha(pa[x]) - qAlpha(pe[x]));
      // A pixel is judged by its worst channel but adds all four to the sum: differences 2, 0, 5,
      // 0 give m = 5, one outlier at tolerance 3, and 7 to the sum.
      const int m = std::max({dr, dg, db, da});
      d.maxChannel = std::max(d.maxChannel, m);
      sum += dr + dg + db + da;
      if (m > tol.channel) {
        ++outliers;
        pd[x] = qRgb(255, 0, 0);
      } else {
        // No difference is white, 1 gives 215 and 3 gives 135; from 7 on the grey is held at
        // black.
        const int g = 255 - std::min(255, m * 40);
        pd[x] = qRgb(g, g, g);
      }
    }
  }
  const double n = double(a.width()) * a.height();
  // Empty images have no pixels to divide by and count as equal.
  d.outlierFraction = n > 0 ? outliers / n : 0;
  d.mean = n > 0 ? sum / (4 * n) : 0;
  return d;
}

::testing::AssertionResult matchesGolden(const QImage& image, const QString& path) {
  const QString full = repoPath(path);
  if (updatingGoldens()) {
    QDir().mkpath(QFileInfo(full).path());
    if (!image.save(full, "PNG")) return ::testing::AssertionFailure() << "cannot write " << full.toStdString();
    return ::testing::AssertionSuccess();
  }
  const QImage expected(full);
  const QString actualPath = outputPath(path, QStringLiteral(".actual.png"));
  if (expected.isNull()) {
    image.save(actualPath, "PNG");
    return ::testing::AssertionFailure() << "no golden " << path.toStdString() << " (run with SKYLARK_UPDATE_GOLDENS=1); "
                                         << "actual image in " << actualPath.toStdString();
  }
  const GoldenTolerance tol;
  const ImageDifference d = compareImages(image, expected, tol);
  // The limits are inclusive: of 20000 pixels 40 may be outliers, 41 fail. A change of 1 in every
  // channel has no outliers but a mean of 1, so it fails on the mean.
  if (d.sameSize && d.outlierFraction <= tol.outlierFraction && d.mean <= tol.mean) return ::testing::AssertionSuccess();
  image.save(actualPath, "PNG");
  auto failure = ::testing::AssertionFailure() << path.toStdString() << " does not match: ";
  if (!d.sameSize) {
    failure << "size " << image.width() << "x" << image.height() << ", golden " << expected.width() << "x" << expected.height();
  } else {
    const QString diffPath = outputPath(path, QStringLiteral(".diff.png"));
    d.diff.save(diffPath, "PNG");
    failure << (d.outlierFraction * 100) << " % of pixels beyond " << tol.channel << " (at most "
            << (tol.outlierFraction * 100) << " %), mean " << d.mean << " (at most " << tol.mean << "), largest "
            << d.maxChannel << "; diff in " << diffPath.toStdString();
  }
  return failure << "; actual image in " << actualPath.toStdString();
}

}  // namespace skylark::testing
