// The Services pane's Ftp box over ports of the test's own: the fields go to the link trimmed and
// the password as typed; a refusal keeps the box signed out with what was typed; an unknown SFTP
// host key is shown and the next Sign In for the same address, and only for it, trusts that key;
// Return signs in; Sign Out empties the box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <functional>

#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/FtpBox.h"

namespace skylark {
namespace {

// Plays the program's side of the box. It counts the requests, keeps what was asked and holds the
// callbacks unanswered, so a test decides when a sign-in ends and how. The ports capture this
// object, so it is declared before the box in each test and outlives it.
struct Linking {
  FtpBox::Fields asked;
  QString accepted;
  int signIns = 0, signOuts = 0;
  std::function<void(const FtpBox::Answer&)> answer;
  std::function<void(const QString&)> signedOut;
  FtpBox::Fields linked;

  FtpBox::Ports ports() {
    FtpBox::Ports p;
    // Reads `linked` at the time of the call, so a test sets it before it makes the box.
    p.current = [this] { return linked; };
    p.signIn = [this](const FtpBox::Fields& f, const QString& acceptKey, std::function<void(const FtpBox::Answer&)> done) {
      ++signIns;
      asked = f;
      accepted = acceptKey;
      answer = std::move(done);
    };
    p.signOut = [this](std::function<void(const QString&)> done) {
      ++signOuts;
      signedOut = std::move(done);
    };
    return p;
  }
};

void pressReturn(FtpBox& box) {
  // The event goes straight to the box and is handled before sendEvent returns, so no window,
  // focus or event loop is needed.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&box, &press);
}

TEST(FtpBox, SignsInWithThePasswordAsTypedAndShowsEachAnswer) {
  Linking l;
  FtpBox box(QRectF(0, 0, 420, 400), l.ports());
  EXPECT_EQ(box.status(), "No server is linked.");
  EXPECT_EQ(box.button()->title(), "Sign In");
  box.serverField()->typeText(QStringLiteral(" ftps://files.example.org/Mail Files "));
  box.userField()->typeText(QStringLiteral(" ann "));
  box.passwordField()->typeText(QStringLiteral(" pass "));
  box.linksField()->typeText(QStringLiteral(" https://files.example.org/shared/ "));
  pressReturn(box);
  ASSERT_EQ(l.signIns, 1) << "Return did not sign in";
  EXPECT_EQ(l.asked.server, "ftps://files.example.org/Mail Files");
  EXPECT_EQ(l.asked.user, "ann");
  EXPECT_EQ(l.asked.password, " pass ") << "the password was trimmed";
  EXPECT_EQ(l.asked.links, "https://files.example.org/shared/");
  EXPECT_TRUE(l.accepted.isEmpty());
  EXPECT_EQ(box.status(), "Signing in to ftps://files.example.org/Mail Files…");
  EXPECT_FALSE(box.button()->isEnabled());
  // The first callback is still held in `l.answer`, so the box is waiting and Return must not
  // start another request.
  pressReturn(box);
  EXPECT_EQ(l.signIns, 1) << "a second sign-in started while the first was due";

  // An answer with a text and no host key is a plain refusal; an empty one, as given further down,
  // means success.
  l.answer({QStringLiteral("files.example.org refused the user name or password of ann."), {}});
  EXPECT_TRUE(box.button()->isEnabled());
  EXPECT_FALSE(box.linked());
  EXPECT_EQ(box.status(), "files.example.org refused the user name or password of ann.");
  EXPECT_EQ(box.passwordField()->stringValue(), " pass ");

  // Nothing is typed again: the second request relies on the refusal having left the fields as
  // they were. Success then clears the password.
  box.button()->performClick();
  l.answer({});
  EXPECT_TRUE(box.linked());
  EXPECT_EQ(box.button()->title(), "Sign Out");
  EXPECT_EQ(box.status(), "Linked to ftps://files.example.org/Mail Files as ann.");
  EXPECT_TRUE(box.passwordField()->stringValue().isEmpty());
  pressReturn(box);
  EXPECT_EQ(l.signOuts, 0) << "Return signed out";

  box.button()->performClick();
  ASSERT_EQ(l.signOuts, 1);
  // A null string tells the box that signing out succeeded.
  l.signedOut(QString());
  EXPECT_FALSE(box.linked());
  EXPECT_EQ(box.button()->title(), "Sign In");
  EXPECT_TRUE(box.serverField()->stringValue().isEmpty());
  EXPECT_TRUE(box.linksField()->stringValue().isEmpty());
  EXPECT_EQ(box.status(), "No server is linked.");
}

TEST(FtpBox, AnUnknownHostKeyIsTrustedOnlyByTheNextSignInToTheSameAddress) {
  Linking l;
  FtpBox box(QRectF(0, 0, 420, 400), l.ports());
  box.serverField()->typeText(QStringLiteral("sftp://files.example.org/out"));
  box.userField()->typeText(QStringLiteral("ann"));
  box.keyField()->typeText(QStringLiteral("/home/ann/.ssh/id_ed25519"));
  box.linksField()->typeText(QStringLiteral("https://files.example.org/out/"));
  box.button()->performClick();
  // The second member is the key that the next sign-in may send back as `acceptKey`.
  l.answer({QStringLiteral("files.example.org's host key is not known yet: SHA256:abc. Sign In again to trust it."), QStringLiteral("SHA256:abc")});
  EXPECT_TRUE(box.status().contains(QStringLiteral("SHA256:abc")));
  EXPECT_EQ(l.asked.keyFile, "/home/ann/.ssh/id_ed25519");
  // Another address: the key shown is not offered for it.
  box.serverField()->setStringValue(QStringLiteral("sftp://other.example.org/out"));
  box.button()->performClick();
  // The server field changed after SHA256:abc was shown, so that key is dropped and the request
  // carries none.
  EXPECT_TRUE(l.accepted.isEmpty());
  l.answer({QStringLiteral("other.example.org's host key is not known yet: SHA256:def. Sign In again to trust it."), QStringLiteral("SHA256:def")});
  box.button()->performClick();
  // The address is the same as in the request just answered, so SHA256:def goes along.
  EXPECT_EQ(l.accepted, "SHA256:def");
  l.answer({QStringLiteral("refused"), {}});
  // Trusted once: a further press offers nothing.
  box.button()->performClick();
  EXPECT_TRUE(l.accepted.isEmpty());
}

TEST(FtpBox, ShowsTheLinkedServerWhenMade) {
  Linking l;
  // The order is server, user, password, key file, links. The password is left empty, as a linked
  // server is shown without it.
  l.linked = {QStringLiteral("sftp://files.example.org/out"), QStringLiteral("ann"), {}, QStringLiteral("/k"), QStringLiteral("https://f.example.org/")};
  FtpBox box(QRectF(0, 0, 420, 400), l.ports());
  EXPECT_TRUE(box.linked());
  EXPECT_EQ(box.serverField()->stringValue(), "sftp://files.example.org/out");
  EXPECT_EQ(box.linksField()->stringValue(), "https://f.example.org/");
  EXPECT_EQ(box.keyField()->stringValue(), "/k");
  EXPECT_EQ(box.button()->title(), "Sign Out");
  EXPECT_FALSE(box.serverField()->isEnabled());
}

}  // namespace
}  // namespace skylark
