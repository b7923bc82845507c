// The interface language's codes and their locales, applied as the start applies them.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/InterfaceLanguage.h"

namespace skylark {
namespace {

TEST(InterfaceLanguage, CodesMapToQtLocalesByOneTable) {
  // Hyphen or underscore and odd letter case are accepted; the Chinese scripts turn into
  // territories, so zh-Hans gives zh_CN.
  const struct {
    const char* code;
    const char* locale;
  } cases[] = {{"fr_FR", "fr_FR"}, {"zh-Hans", "zh_CN"}, {"zh-Hant", "zh_TW"}, {"pt_Pt", "pt_PT"},
               {"HU-hu", "hu_HU"}, {"nn-NO", "nn_NO"}, {"es_419", "es_419"}, {"de", "de"}, {"en", "en"}};
  for (const auto& c : cases) EXPECT_EQ(localeNameForLanguageCode(QString::fromLatin1(c.code)), QString::fromLatin1(c.locale)) << c.code;
}

TEST(InterfaceLanguage, TheLastStoredCodeIsAppliedAndNothingStoredKeepsTheDesktops) {
  // A default-constructed QLocale copies the process-wide default, so this holds what the desktop
  // set.
  const QLocale before;
  EXPECT_EQ(ApplyInterfaceLanguage({}), "");
  EXPECT_EQ(QLocale(), before);
  EXPECT_EQ(ApplyInterfaceLanguage({QStringLiteral("not-a-language")}), "");
  EXPECT_EQ(QLocale(), before);
  // The last of several codes wins: de is passed over for zh-Hant.
  EXPECT_EQ(ApplyInterfaceLanguage({QStringLiteral("de"), QStringLiteral("zh-Hant")}), "zh_TW");
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  EXPECT_EQ(QLocale().territory(), QLocale::Taiwan);
  // The default outlives this test, so it is put back for the tests after it.
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace skylark
