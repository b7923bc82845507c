// The directory box over ports that answer when the test says: its texts, the fields filled from
// the stored values, the button disabled until each answer, the typed names trimmed and the
// password kept as typed, Return pressing the button, a refusal shown with nothing changed, and
// Sign Out emptying the fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "settings/prefs/DirectoryBox.h"

namespace skylark {
namespace {

// Ports whose answers wait in the test's hands.
struct Ports {
  // Given by the box when it is made and called by the test: the stored values, and true if they
  // are signed in.
  std::function<void(DirectoryBoxPorts::Values, bool)> storedAnswer;
  // An empty Error means success; otherwise its text is shown. Each new request replaces the
  // callback, so a test answers only after the press that asked.
  std::function<void(Error)> signInAnswer, signOutAnswer;
  // Every request is kept, not just the last, so a test can see that a second press added none.
  QList<DirectoryBoxPorts::Values> signIns;
  int signOuts = 0;
  QStringList alerts, usage;
  // The ports capture this object's address, so it must outlive the box; the tests declare it
  // first.
  DirectoryBoxPorts make() {
    DirectoryBoxPorts p;
    p.stored = [this](auto answer) { storedAnswer = std::move(answer); };
    p.signIn = [this](DirectoryBoxPorts::Values typed, auto answer) {
      signIns << typed;
      signInAnswer = std::move(answer);
    };
    p.signOut = [this](auto answer) {
      ++signOuts;
      signOutAnswer = std::move(answer);
    };
    p.showError = [this](const QString& text) { alerts << text; };
    p.usage = [this](const QString& event) { usage << event; };
    return p;
  }
};

// The widget Tab moves to from `from` (focus proxies resolved).
QWidget* nextByTab(QWidget* from) {
  // A text field passes its focus on to its inner line edit, so widgets are compared by where the
  // focus ends up, and callers expect a lineEdit().
  const auto resolved = [](QWidget* w) { return w->focusProxy() ? w->focusProxy() : w; };
  from = resolved(from);
  // The focus chain is a ring, so the walk ends when it is back at its start. Widgets that Tab
  // does not stop at are passed over, and so is a field whose proxy is the start itself; otherwise
  // a field could be reported as its own successor.
  for (QWidget* n = from->nextInFocusChain(); n && n != from; n = n->nextInFocusChain())
    if ((n->focusPolicy() & Qt::TabFocus) && resolved(n) != from) return resolved(n);
  return nullptr;
}

// The event is delivered before this returns, so callers can check at once, and the target need
// not have the focus.
void pressReturn(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

TEST(DirectoryBox, ItShowsTheDescriptionTheThreeFieldsAndOneButtonInTabOrder) {
  Ports ports;
  DirectoryBox box(QRectF(0, 0, 390, 367), ports.make());
  QStringList labels;
  // Labels and entry fields are the same class; only being editable tells them apart. The labels
  // are expected in the order in which they became children of the box.
  for (QObject* child : box.children())
    if (auto* field = dynamic_cast<KTextField*>(child); field && !field->isEditable()) labels << field->stringValue();
  EXPECT_EQ(labels, (QStringList{QStringLiteral("Link your Directory server and you will have access to the full addresses list on composing a new mail."),
                                 QStringLiteral("Server:"), QStringLiteral("User:"), QStringLiteral("Password:")}));
  EXPECT_EQ(box.userField()->placeholderString(), QStringLiteral("Username"));
  EXPECT_EQ(box.passwordField()->placeholderString(), QStringLiteral("Password"));
  EXPECT_FALSE(box.serverField()->placeholderString().isEmpty());
  EXPECT_EQ(box.button()->frame(), QRectF(123, 204, 214, 30));
  EXPECT_EQ(nextByTab(box.serverField()), box.userField()->lineEdit());
  EXPECT_EQ(nextByTab(box.userField()), box.passwordField()->lineEdit());
  // Nothing to press until the stored values are known.
  EXPECT_EQ(box.button()->title(), QStringLiteral("Sign In"));
  EXPECT_FALSE(box.button()->isEnabled());
  // The box asks for the stored values while it is being made, so the callback is already here
  // without any events having run.
  ASSERT_TRUE(ports.storedAnswer);
  ports.storedAnswer({QStringLiteral("ldaps://dir.example"), QStringLiteral("cn=me"), QStringLiteral("pw")}, true);
  EXPECT_EQ(box.serverField()->stringValue(), QStringLiteral("ldaps://dir.example"));
  EXPECT_EQ(box.userField()->stringValue(), QStringLiteral("cn=me"));
  EXPECT_EQ(box.passwordField()->stringValue(), QStringLiteral("pw"));
  EXPECT_EQ(box.button()->title(), QStringLiteral("Sign Out"));
  EXPECT_TRUE(box.button()->isEnabled());
}

TEST(DirectoryBox, SignInSendsTrimmedNamesAndThePasswordAsTypedAndARefusalIsShownWithNothingChanged) {
  Ports ports;
  DirectoryBox box(QRectF(0, 0, 390, 367), ports.make());
  box.show();
  // Nothing is stored. This answer is still needed: the button stays disabled until it comes, and
  // Return would then send nothing.
  ports.storedAnswer({}, false);
  // The three values carry a newline, a tab and blanks at their ends. The password also has a
  // blank inside, so any tidying of it would show.
  box.serverField()->setStringValue(QStringLiteral("  ldaps://dir.example\n"));
  box.userField()->setStringValue(QStringLiteral("\tcn=me "));
  box.passwordField()->setStringValue(QStringLiteral(" pass word "));
  // Return in a field presses the button.
  pressReturn(box.passwordField()->lineEdit());
  ASSERT_EQ(ports.signIns.size(), 1);
  EXPECT_EQ(ports.signIns[0].server, QStringLiteral("ldaps://dir.example"));
  EXPECT_EQ(ports.signIns[0].user, QStringLiteral("cn=me"));
  EXPECT_EQ(ports.signIns[0].password, QStringLiteral(" pass word "));
  EXPECT_FALSE(box.button()->isEnabled());
  // A second press while the answer is due sends nothing.
  box.press();
  // The press above goes to the box itself and not through the button, and the count must stay at
  // 1 even so.
  EXPECT_EQ(ports.signIns.size(), 1);
  // Only the text reaches the alert; the domain and the code do not appear in it.
  ports.signInAnswer(Error(QStringLiteral("com.skylark.directory"), 4, QStringLiteral("The directory refused the user name or password.")));
  EXPECT_EQ(ports.alerts, QStringList{QStringLiteral("The directory refused the user name or password.")});
  EXPECT_EQ(box.button()->title(), QStringLiteral("Sign In"));
  EXPECT_TRUE(box.button()->isEnabled());
  EXPECT_EQ(box.passwordField()->stringValue(), QStringLiteral(" pass word ")) << "the typed values stay to be mended";

  // Pressed again with nothing retyped: the refusal left both the fields and the button ready for
  // another try.
  box.button()->performClick();
  ASSERT_EQ(ports.signIns.size(), 2);
  ports.signInAnswer({});
  EXPECT_EQ(box.button()->title(), QStringLiteral("Sign Out"));
  EXPECT_TRUE(box.signedIn());
  // Still the one alert from the refusal, so a success is told by the button's title alone.
  EXPECT_EQ(ports.alerts.size(), 1);
}

TEST(DirectoryBox, SignOutEmptiesTheFieldsAndAFailedOneStaysSignedIn) {
  Ports ports;
  DirectoryBox box(QRectF(0, 0, 390, 367), ports.make());
  // Starting signed in turns the same button into Sign Out, so the press below must reach signOut
  // and not signIn.
  ports.storedAnswer({QStringLiteral("ldaps://dir.example"), QStringLiteral("cn=me"), QStringLiteral("pw")}, true);
  box.button()->performClick();
  EXPECT_EQ(ports.signOuts, 1);
  // The event is noted at the press, before the outcome is known.
  EXPECT_EQ(ports.usage, QStringList{QStringLiteral("OpenDirectory_Button")});
  EXPECT_FALSE(box.button()->isEnabled());
  // A failed sign-out leaves the title and the fields as they were; they are emptied only by the
  // successful answer after the second press.
  ports.signOutAnswer(Error(QStringLiteral("test.store"), 1, QStringLiteral("The keyring is locked.")));
  EXPECT_EQ(ports.alerts, QStringList{QStringLiteral("The keyring is locked.")});
  EXPECT_EQ(box.button()->title(), QStringLiteral("Sign Out"));
  EXPECT_EQ(box.serverField()->stringValue(), QStringLiteral("ldaps://dir.example"));
  box.button()->performClick();
  ports.signOutAnswer({});
  EXPECT_EQ(box.button()->title(), QStringLiteral("Sign In"));
  EXPECT_TRUE(box.serverField()->stringValue().isEmpty());
  EXPECT_TRUE(box.userField()->stringValue().isEmpty());
  EXPECT_TRUE(box.passwordField()->stringValue().isEmpty());
  // Both presses were made while signed in, so neither may have sent the fields as a sign-in.
  EXPECT_TRUE(ports.signIns.isEmpty());
}

}  // namespace
}  // namespace skylark
