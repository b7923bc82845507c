// The Services pane's CloudApp box over ports of the test's own: the user name trimmed and the
// password as typed go to the link, Return signs in, a refusal is shown with the box still
// signed out, a success shows the user, and Sign Out empties the box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/CredentialsBox.h"

namespace skylark {
namespace {

TEST(CredentialsBox, SignsInWithThePasswordAsTypedAndShowsEachAnswer) {
  QString user, password, current;
  int signIns = 0, signOuts = 0;
  std::function<void(const QString&)> answer;
  CredentialsBox::Ports ports;
  ports.current = [&] { return current; };
  ports.signIn = [&](const QString& u, const QString& p, std::function<void(const QString&)> done) {
    ++signIns;
    user = u;
    password = p;
    answer = std::move(done);
  };
  ports.signOut = [&](std::function<void(const QString&)> done) {
    ++signOuts;
    answer = std::move(done);
  };
  CredentialsBox box(QRectF(0, 0, 420, 300),
                     {QStringLiteral("CloudApp"), QStringLiteral("Add your CloudApp account and your files will be uploaded automatically when attached:"),
                      QStringLiteral("CloudApp_Button")},
                     ports);
  EXPECT_EQ(box.status(), "Not signed in.");
  EXPECT_EQ(box.button()->title(), "Sign In");
  box.emailField()->typeText(QStringLiteral(" ann@example.org "));
  box.pswdField()->typeText(QStringLiteral(" secret "));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&box, &press);
  ASSERT_EQ(signIns, 1);
  EXPECT_EQ(user, "ann@example.org");
  EXPECT_EQ(password, " secret ");
  EXPECT_EQ(box.status(), "Signing in to CloudApp…");
  EXPECT_FALSE(box.button()->isEnabled());
  answer(QStringLiteral("CloudApp refused the user name or password of ann@example.org."));
  EXPECT_FALSE(box.linked());
  EXPECT_EQ(box.status(), "CloudApp refused the user name or password of ann@example.org.");
  box.button()->performClick();
  answer(QString());
  EXPECT_TRUE(box.linked());
  EXPECT_EQ(box.button()->title(), "Sign Out");
  EXPECT_EQ(box.status(), "Signed in as ann@example.org.");
  EXPECT_TRUE(box.pswdField()->stringValue().isEmpty());
  box.button()->performClick();
  ASSERT_EQ(signOuts, 1);
  answer(QString());
  EXPECT_FALSE(box.linked());
  EXPECT_TRUE(box.emailField()->stringValue().isEmpty());
  EXPECT_EQ(box.status(), "Not signed in.");
}

}  // namespace
}  // namespace skylark
