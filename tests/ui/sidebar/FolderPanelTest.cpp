// The folder create and rename panel: one table of Done cases (what the account is asked, what
// the error line says), typing and the keys, and a panel closed while the account works.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/sidebar/FolderManageView.h"

namespace skylark {
namespace {

// Records what the panel asks; the test answers.
class FakeAccount : public FolderPanelAccount {
 public:
  QStringList calls;
  // Keeps the panel's callback unanswered so a test can look at the panel in between. Empty means
  // the account was never asked; a later call replaces it, and answering does not clear it.
  std::function<void(bool)> pending;
  void create(const QString& fullName, std::function<void(bool)> done) override {
    calls << QStringLiteral("create %1").arg(fullName);
    pending = std::move(done);
  }
  // An empty newName stands for a name left as it was, with perhaps only the colour to save. The
  // colour itself is not recorded, just whether it is to be saved.
  void rename(const QString& newName, const QColor&, bool saveColor, std::function<void(bool)> done) override {
    calls << QStringLiteral("rename %1%2").arg(newName.isEmpty() ? QStringLiteral("(unchanged)") : newName,
                                               saveColor ? QStringLiteral(" +colour") : QString());
    pending = std::move(done);
  }
};

// The paths are full ones, so a sub-folder is found only by its joined path: "Plans" under Work is
// "Work/Plans".
FolderPanelInput imap() {
  FolderPanelInput in;
  in.realAccount = true;
  in.existingPaths = {"INBOX", "Work", "Work/Plans", "Lists"};
  return in;
}
// Takes the input by value and returns the changed copy, so the helpers can be nested and no case
// alters another's input.
FolderPanelInput underWork(FolderPanelInput in = imap()) {
  in.hasParent = true;
  in.parentPath = "Work";
  return in;
}
FolderPanelInput renaming(const QString& path, FolderPanelInput in = imap()) {
  in.renaming = true;
  in.folderPath = path;
  return in;
}

TEST(FolderPanel, DoneCasesAskTheAccountOnlyWithACheckedTrimmedName) {
  FolderPanelInput exchange = underWork();
  exchange.exchange = true;
  // Without a delimiter "Work" and "Notes" cannot be joined into a path, so the panel reports the
  // failure itself and makes no call.
  FolderPanelInput flat = underWork();
  flat.delimiter.clear();
  FolderPanelInput none = imap();
  none.realAccount = false;
  FolderPanelInput coloured = renaming("Lists");
  coloured.colorWell = true;
  struct Case {
    const char* what;
    FolderPanelInput in;
    QString typed;
    bool answer;  // the account's answer, when asked
    // Empty `calls` means the panel settled the matter alone, and `answer` is then unused. A
    // refusal by the account has both a call and an error, which tells it apart from a local check
    // with the same error text.
    QString calls, error;
    bool closed;
  } cases[] = {
      {"empty", imap(), "", true, "", "Missing Name", false},
      {"blanks only", underWork(), "   ", true, "", "Missing Name", false},
      {"a new top-level folder, trimmed", imap(), "  Travel ", true, "create Travel", "", true},
      {"a sub-folder joins the parent's path", underWork(), "Notes", true, "create Work/Notes", "", true},
      {"a create duplicate", underWork(), "Plans", true, "", "Folder Already Exists", false},
      {"the Inbox in any letter case", imap(), "inbox", true, "", "Folder Already Exists", false},
      {"Exchange: the bare name, compared on the joined path", exchange, "Plans", true, "", "Folder Already Exists", false},
      {"Exchange: a new sub-folder by its bare name", exchange, "Notes", true, "create Notes", "", true},
      {"no delimiter under a parent", flat, "Notes", true, "", "Can't Create Folder", false},
      {"the account refuses", imap(), "Travel", false, "create Travel", "Can't Create Folder", false},
      {"no real account", none, "Travel", true, "", "Can't Create Folder", false},
      {"a rename duplicate", renaming("Lists"), "Work", true, "", "Folder Already Exists", false},
      {"a rename with blanks is trimmed", renaming("Lists"), " News ", true, "rename News", "", true},
      {"an unchanged name makes no server call", coloured, "Lists", true, "rename (unchanged) +colour", "", true},
      {"the account refuses a rename", renaming("Lists"), "News", false, "rename News", "Error in Renaming Folder", false},
  };
  for (const Case& c : cases) {
    auto account = std::make_shared<FakeAccount>();
    // The panel is on the stack, so closing must only hide it: the checks below still read its
    // error line and visibility afterwards.
    FolderManageView view(c.in, account);
    view.show();
    view.field()->setText(c.typed);
    // Called directly and not through the button, which is disabled once blanks are typed; the
    // "Missing Name" check has to hold on its own.
    view.Done();
    if (account->pending) {
      EXPECT_FALSE(view.field()->isEnabled()) << c.what << ": the controls are off while the account works";
      EXPECT_FALSE(view.cancelButton()->isEnabled()) << c.what;
      // The answer runs the panel's callback at once, so its result can be checked without turning
      // the event loop.
      account->pending(c.answer);
    }
    EXPECT_EQ(account->calls.join("; "), c.calls) << c.what;
    EXPECT_EQ(view.errorLine()->text(), c.error) << c.what;
    EXPECT_EQ(view.isVisible(), !c.closed) << c.what;
    // A panel that stays open must let the user correct the name or cancel, whether the name
    // failed a local check or the account refused it.
    if (!c.closed) {
      EXPECT_TRUE(view.field()->isEnabled()) << c.what << ": usable again";
      EXPECT_TRUE(view.cancelButton()->isEnabled()) << c.what;
    }
  }
}

TEST(FolderPanel, HeadingsFieldAndKeys) {
  auto account = std::make_shared<FakeAccount>();
  FolderManageView create(imap(), account);
  EXPECT_EQ(create.heading()->text(), "Add new folder");
  EXPECT_EQ(create.field()->placeholderText(), "Untitled");
  EXPECT_TRUE(create.doneButton()->isEnabled()) << "at opening, whatever the field holds";
  // isVisibleTo is needed because the panel has not been shown yet; isVisible would be false for a
  // child that is not hidden too.
  EXPECT_FALSE(create.colorWell()->isVisibleTo(&create));
  FolderManageView sub(underWork(), account);
  EXPECT_EQ(sub.heading()->text(), "Add sub folder to \"Work\"");
  FolderPanelInput hostile = renaming("<b>R&D</b>\u202Egnp");
  FolderManageView edit(hostile, account);
  EXPECT_EQ(edit.heading()->text(), "Edit \"<b>R&D</b>gnp\"") << "no override, plain text";
  EXPECT_EQ(edit.heading()->textFormat(), Qt::PlainText);
  // The field keeps the raw name, direction mark included, while the heading shows the cleaned
  // one. A cleaned name in the field would already differ from the folder's own before the user
  // typed anything.
  EXPECT_EQ(edit.field()->text(), hostile.folderPath);

  create.show();
  QTest::keyClicks(create.field(), "  ");
  EXPECT_FALSE(create.doneButton()->isEnabled()) << "blanks only";
  QTest::keyClicks(create.field(), "x");
  EXPECT_TRUE(create.doneButton()->isEnabled());
  // The field now holds two blanks and "x", so the recorded "create x" also shows that Return goes
  // through the same trimming as Done.
  QTest::keyClick(create.field(), Qt::Key_Return);
  EXPECT_EQ(account->calls, QStringList{"create x"}) << "Return is Done";
  QTest::keyClick(&create, Qt::Key_Escape);
  EXPECT_TRUE(create.isVisible()) << "no Escape while the account works";
  // The answer has to be a refusal: success would close the panel by itself, and the Escape below
  // would prove nothing.
  account->pending(false);
  QTest::keyClick(&create, Qt::Key_Escape);
  EXPECT_FALSE(create.isVisible()) << "Escape is Cancel";
}

// The account outlives the panel here and still holds its callback, so the callback must find out
// for itself that the panel is gone. A break shows as a crash or a memory checker's report, not as
// a failed expectation.
TEST(FolderPanel, APanelGoneBeforeTheAnswerIsNotTouched) {
  auto account = std::make_shared<FakeAccount>();
  auto* view = new FolderManageView(imap(), account);
  view->show();
  view->field()->setText("Travel");
  view->Done();
  // Stops the test here if no call was made, since invoking an empty std::function throws.
  ASSERT_TRUE(account->pending);
  delete view;  // the main window closed meanwhile
  account->pending(true);  // must not reach the deleted panel
  SUCCEED();
}

}  // namespace
}  // namespace skylark
