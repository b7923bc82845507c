// Checks for drawing tests: a drawing log against a recorded one, an image against a golden
// PNG with a small tolerance. SKYLARK_UPDATE_GOLDENS=1 rewrites the recorded files instead; on a
// mismatch the actual log or image, and an image of the differences, land in the build folder.
#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace skylark::testing {

// Paths are relative to the repository ("tests/data/ui/rows.log").
::testing::AssertionResult matchesRecording(const QString& log, const QString& path);
::testing::AssertionResult matchesGolden(const QImage& image, const QString& path);

// How far two images may differ and still match: per channel at most 3; at most 0.2 % of the
// pixels beyond that; a mean difference per channel of at most 0.5.
struct GoldenTolerance {
  int channel = 3;
  double outlierFraction = 0.002;
  double mean = 0.5;
};
struct ImageDifference {
  bool sameSize = false;
  double outlierFraction = 0;
  double mean = 0;
  int maxChannel = 0;
  QImage diff;  // red where beyond the channel tolerance, grey where within it
};
ImageDifference compareImages(const QImage& actual, const QImage& expected, const GoldenTolerance& tol = {});

// Where a failing check writes what it saw.
QString testOutputFolder();
bool updatingGoldens();

// The same as test expectations: a mismatch fails the running test, naming the file.
inline bool expectRecording(const QString& log, const QString& path) {
  const auto r = matchesRecording(log, path);
  EXPECT_TRUE(r);
  return bool(r);
}
inline bool expectGolden(const QImage& image, const QString& path) {
  const auto r = matchesGolden(image, path);
  EXPECT_TRUE(r);
  return bool(r);
}

}  // namespace skylark::testing
