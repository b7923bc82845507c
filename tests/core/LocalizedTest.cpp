// Localised texts: the English key stands in for a missing translation.
#include <gtest/gtest.h>

#include "core/Localized.h"

namespace skylark {
namespace {

TEST(LocalizedTest, MissingTranslationShowsTheKey) {
  EXPECT_EQ(L("Connection Error"), "Connection Error");
  EXPECT_EQ(L(QStringLiteral("Inbox")), "Inbox");
  EXPECT_TRUE(L(static_cast<const char*>(nullptr)).isNull());
  EXPECT_FALSE(LoadTranslations(QStringLiteral("xx")));
  EXPECT_EQ(L("Ok"), "Ok");
}

}  // namespace
}  // namespace skylark
