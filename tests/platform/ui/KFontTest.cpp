// Fonts: the face table onto the bundled Liberation Sans, point sizes as pixels, fractional sizes.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include "platform/ui/KFont.h"

using namespace skylark;

TEST(KFont, FaceTableMapsEveryNamedFace) {
  struct Case {
    const char* name;
    bool bold;
  };
  const Case cases[] = {{"helvetica", false},          {"helvetica bold", true},     {"Helvetica-Bold", true},
                        {"Helvetica Neue", false},     {"HelveticaNeue-Bold", true}, {"helvetica Neue bold", true},
                        {"Helvetica Neue Light", false}, {"lucida grande", false},   {"LucidaGrande-Bold", true},
                        {"Lucida Grande Bold", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(KFont::isKnownFace(QString::fromLatin1(c.name)));
    const KFont f = KFont::named(QString::fromLatin1(c.name), 13);
    EXPECT_EQ(f.bold(), c.bold);
    const QFontInfo info(f.qfont());
    EXPECT_EQ(info.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(info.bold(), c.bold);
  }
  // A face outside the table falls back to the regular system font rather than to nothing.
  EXPECT_FALSE(KFont::isKnownFace(QStringLiteral("Comic Sans")));
  EXPECT_FALSE(KFont::named(QStringLiteral("Comic Sans"), 12).bold());
  EXPECT_EQ(KFont::boldSystem(12).describe(), QStringLiteral("Sans/12/bold"));
  EXPECT_EQ(KFont::system(13.5).describe(), QStringLiteral("Sans/13.5/regular"));
}

TEST(KFont, PointsArePixels) {
  for (double size : {9.0, 13.0, 13.5, 20.0}) {
    SCOPED_TRACE(size);
    const KFont f = KFont::system(size);
    // Liberation Sans: ascent plus descent is 1.149 em.
    EXPECT_NEAR(QFontMetricsF(f.qfont()).height(), size * 1.149, 1.0);
    EXPECT_EQ(f.qfont().hintingPreference(), QFont::PreferNoHinting);
  }
}
