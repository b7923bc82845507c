// The Services pane's Dropbox box over ports of the test's own: its states unlinked, waiting for
// the browser (button held), failed with the text, linked with the account's name, and unlinked
// again; a start that is already linked shows the account.
#include <gtest/gtest.h>

#include "platform/ui/KButton.h"
#include "settings/prefs/BrowserLinkBox.h"

namespace skylark {
namespace {

TEST(BrowserLinkBox, ShowsEachStateOfABrowserSignIn) {
  QString current;
  int links = 0, unlinks = 0;
  std::function<void(const QString&, const QString&)> linked;
  std::function<void(const QString&)> unlinked;
  BrowserLinkBox::Ports ports;
  ports.current = [&] { return current; };
  ports.link = [&](std::function<void(const QString&, const QString&)> done) {
    ++links;
    linked = std::move(done);
  };
  ports.unlink = [&](std::function<void(const QString&)> done) {
    ++unlinks;
    unlinked = std::move(done);
  };
  const BrowserLinkBox::Texts texts{QStringLiteral("Dropbox"), QStringLiteral("Link your Dropbox.")};
  BrowserLinkBox box(QRectF(0, 0, 420, 300), texts, ports);
  EXPECT_EQ(box.status(), "Not linked.");
  EXPECT_EQ(box.button()->title(), "Link");

  const struct {
    const char* what;
    QString account, why, status, title;
    bool linked;
  } answers[] = {
      {"a failure", {}, QStringLiteral("The sign-in in the browser took too long."), QStringLiteral("The sign-in in the browser took too long."),
       QStringLiteral("Link"), false},
      {"a success", QStringLiteral("Ann Example"), {}, QStringLiteral("Linked to Dropbox as Ann Example."), QStringLiteral("Unlink"), true},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.what);
    box.clickButton();
    EXPECT_EQ(box.status(), "Waiting for the sign-in to Dropbox in your browser…");
    EXPECT_FALSE(box.button()->isEnabled());
    box.clickButton();  // held while the browser is out
    ASSERT_TRUE(linked);
    std::exchange(linked, nullptr)(a.account, a.why);
    EXPECT_TRUE(box.button()->isEnabled());
    EXPECT_EQ(box.status(), a.status);
    EXPECT_EQ(box.button()->title(), a.title);
    EXPECT_EQ(box.linked(), a.linked);
  }
  EXPECT_EQ(links, 2);

  box.clickButton();
  ASSERT_TRUE(unlinked);
  std::exchange(unlinked, nullptr)(QString());
  EXPECT_EQ(unlinks, 1);
  EXPECT_EQ(box.status(), "Not linked.");
  EXPECT_EQ(box.button()->title(), "Link");

  current = QStringLiteral("Ann Example");
  BrowserLinkBox again(QRectF(0, 0, 420, 300), texts, ports);
  EXPECT_TRUE(again.linked());
  EXPECT_EQ(again.status(), "Linked to Dropbox as Ann Example.");
}

}  // namespace
}  // namespace skylark
