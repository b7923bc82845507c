// The Services pane's CardDAV box over ports of the test's own: the server and user go to the link
// trimmed and the password as typed; what the link answered is shown (a refusal keeps the box
// unlinked with the typed values, a success shows the server linked and offers Sign Out), and
// Sign Out empties the box.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/CardDavBox.h"

namespace skylark {
namespace {

struct Linking {
  CardDavBox::Fields asked;
  int signIns = 0, signOuts = 0;
  std::function<void(const QString&)> answer;  // the pending sign-in's or sign-out's
  CardDavBox::Fields linked;

  CardDavBox::Ports ports() {
    CardDavBox::Ports p;
    p.current = [this] { return linked; };
    p.signIn = [this](const CardDavBox::Fields& f, std::function<void(const QString&)> done) {
      ++signIns;
      asked = f;
      answer = std::move(done);
    };
    p.signOut = [this](std::function<void(const QString&)> done) {
      ++signOuts;
      answer = std::move(done);
    };
    return p;
  }
};

TEST(CardDavBox, TakesThePasswordAsTypedShowsARefusalAndLinksOnlyOnSuccess) {
  Linking l;
  CardDavBox box(QRectF(0, 0, 420, 360), l.ports());
  EXPECT_EQ(box.status(), "No server is linked.");
  EXPECT_EQ(box.button()->title(), "Sign In");
  box.serverField()->typeText(QStringLiteral("  https://dav.example.org/  "));
  box.userField()->typeText(QStringLiteral(" ann "));
  box.passwordField()->typeText(QStringLiteral(" pass "));
  box.button()->performClick();
  ASSERT_EQ(l.signIns, 1);
  EXPECT_EQ(l.asked.server, "https://dav.example.org/");
  EXPECT_EQ(l.asked.user, "ann");
  EXPECT_EQ(l.asked.password, " pass ") << "the password was trimmed";
  EXPECT_FALSE(box.button()->isEnabled()) << "the button is pressable while the answer is due";

  l.answer(QStringLiteral("dav.example.org refused the user name or password of ann."));
  EXPECT_TRUE(box.button()->isEnabled());
  EXPECT_FALSE(box.linked());
  EXPECT_EQ(box.status(), "dav.example.org refused the user name or password of ann.");
  EXPECT_EQ(box.passwordField()->stringValue(), " pass ") << "a refusal clears what was typed";

  box.button()->performClick();
  l.answer(QString());
  EXPECT_TRUE(box.linked());
  EXPECT_EQ(box.button()->title(), "Sign Out");
  EXPECT_EQ(box.status(), "Linked to https://dav.example.org/ as ann.");
  EXPECT_TRUE(box.passwordField()->stringValue().isEmpty());

  box.button()->performClick();
  ASSERT_EQ(l.signOuts, 1);
  l.answer(QString());
  EXPECT_FALSE(box.linked());
  EXPECT_EQ(box.button()->title(), "Sign In");
  EXPECT_TRUE(box.serverField()->stringValue().isEmpty());
  EXPECT_EQ(box.status(), "No server is linked.");
}

TEST(CardDavBox, ShowsTheLinkedServerWhenMade) {
  Linking l;
  l.linked = {QStringLiteral("https://dav.example.org/"), QStringLiteral("ann"), {}};
  CardDavBox box(QRectF(0, 0, 420, 360), l.ports());
  EXPECT_TRUE(box.linked());
  EXPECT_EQ(box.serverField()->stringValue(), "https://dav.example.org/");
  EXPECT_EQ(box.userField()->stringValue(), "ann");
  EXPECT_EQ(box.button()->title(), "Sign Out");
  EXPECT_EQ(box.status(), "Linked to https://dav.example.org/ as ann.");
}

}  // namespace
}  // namespace skylark
