// The add-account sheet: its 49 controls against the layout table, the menus, the field and
// record round trips, the markers, the typing aids, the pages, and goldens of both pages.
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QAbstractItemView>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

#include "accounts/AccountTestSupport.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/setup/AddAccountView.h"
#include "settings/setup/CoverView.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "ui/appearance/QuillProgressIndicator.h"

namespace skylark {
namespace {

// Fixture for the tests below: it builds an AddAccountView around a delegate whose lambdas write
// their calls, as short strings, into the list that tests inspect. The lambdas capture this and
// read the members when called, so a test can change lookupAnswer or swap provider after the view
// exists and the view meets the new value on its next call. For the same reason a Sheet must stay
// where it was built: a moved one would leave the lambdas pointing at the old object.
struct Sheet {
  ProviderPtr provider = ProviderModel::init();
  QStringList calls;
  int lookupAnswer = 0;
  std::unique_ptr<AddAccountView> view;

  explicit Sheet(double height = 380, bool exchange = false) {
    // The key is set before the view is built, so the view starts on a generic IMAP record.
    provider->setKeyProvider(kProviderGenericImap);
    AddAccountView::Delegate d;
    d.provider = [this] { return provider; };
    d.add = [this] { calls << QStringLiteral("add"); };
    d.cancel = [this] { calls << QStringLiteral("cancel"); };
    // The completion is parked in pending, not run, which holds the view in mid-transition until a
    // test calls pending(). The back callback below runs its completion at once, and enlarge and
    // shrinkExchange just log and drop theirs.
    d.forward = [this](std::function<void()> done) {
      calls << QStringLiteral("forward");
      pending = std::move(done);
    };
    d.back = [this](std::function<void()> done) {
      calls << QStringLiteral("back");
      if (done) done();
    };
    d.enlarge = [this](std::function<void()>) { calls << QStringLiteral("enlarge"); };
    d.shrinkExchange = [this](std::function<void()>) { calls << QStringLiteral("shrink"); };
    // A bool formats as a digit, so switching on is logged as "gmail 1".
    d.setForceGmail = [this](bool on) { calls << QStringLiteral("gmail %1").arg(on); };
    // 0 means the address is free, 1 that an account has it, 2 that an alias has it.
    d.lookup = [this](const QString&) { return lookupAnswer; };
    d.alert = [this](const QString& title, const QString& text) { calls << title + QStringLiteral(": ") + text; };
    d.exchangeAvailable = exchange;
    d.infoExchange = [this] { calls << QStringLiteral("infoExchange"); };
    view = std::make_unique<AddAccountView>(QRectF(0, 0, 700, height), d);
  }
  std::function<void()> pending;
  // Values go in exactly as given, so spaces around a name or a password reach the view and its
  // trimming can be tested.
  void fill(const QString& name, const QString& mail, const QString& password) {
    view->nameField->setStringValue(name);
    view->emailField->setStringValue(mail);
    view->pswdField->setStringValue(password);
  }
};

TEST(AddAccountView, EveryControlSitsWhereTheTableSays) {
  Sheet s;
  const auto& rows = AddAccountLayout::rows();
  ASSERT_EQ(rows.size(), 49u);
  for (const SetupRow& row : rows) {
    SCOPED_TRACE(row.number);
    // The table's own number is the lookup key. A number without a control gives null, and the
    // ASSERT then ends the test before the frame is read.
    auto* v = dynamic_cast<KView*>(s.view->control(row.number));
    ASSERT_TRUE(v);
    // Cancel keeps the style's spacing from Add (its own test); its size and row are the table's.
    if (row.member == SetupMember::cancelBtn) {
      EXPECT_EQ(v->frame().size(), AddAccountLayout::frameIn(row, 700, 380).size());
      EXPECT_EQ(v->frame().y(), AddAccountLayout::frameIn(row, 700, 380).y());
      continue;
    }
    // 700 by 380 has to match the size Sheet gives the view by default, because the expected
    // frames are computed from it.
    EXPECT_EQ(v->frame(), AddAccountLayout::frameIn(row, 700, 380));
  }
  EXPECT_EQ(s.view->arrFade.size(), 23);
  EXPECT_EQ(s.view->arrFadeExchange.size(), 4);
  // Positions count as well as sizes: the entry at index 4 and the last of the four Exchange
  // entries are pinned, so reordering either list fails here.
  EXPECT_EQ(s.view->arrFade[4], s.view->userFieldImap);
  EXPECT_EQ(s.view->arrFadeExchange[3], s.view->imapField);
  // Basic page: the fading controls hidden, disabled, transparent; no newsletter box at all.
  for (QWidget* w : s.view->arrFade) {
    // isHidden() reads the widget's own flag, so it works on a sheet that was not shown;
    // isVisible() would be false for its children whatever their state.
    EXPECT_TRUE(w->isHidden());
    // The list holds plain QWidgets, so the alpha value is reached through a cast to KView.
    EXPECT_EQ(dynamic_cast<KView*>(w)->alphaValue(), 0.0);
  }
  EXPECT_TRUE(s.view->nlFlag->isHidden());
  EXPECT_FALSE(s.view->SubscribeToCampaign());
  EXPECT_TRUE(s.view->backBtn->isHidden());
  EXPECT_TRUE(s.view->progressField->isHidden());
  EXPECT_FALSE(s.view->popBoxBtn->isHidden());
  EXPECT_TRUE(s.view->endPointValueField->isHidden());
  // Hidden and disabled are separate states, and the endpoint field must be in both until probing
  // asks for it.
  EXPECT_FALSE(s.view->endPointValueField->isEnabled());
  for (KImageView* marker : {s.view->kpiName, s.view->kpiMail, s.view->kpiPswd, s.view->kpiEndPoint}) EXPECT_TRUE(marker->isHidden());
}

TEST(AddAccountView, SecurityMenusSayWhatTheProbeTriesAndOfferOnlyWhatSyncs) {
  Sheet s;
  for (KPopUpButton* menu : {s.view->imapBoxTlsImap, s.view->imapBoxTlsSmtp}) {
    ASSERT_EQ(menu->numberOfItems(), 4);
    // Until the user picks one, only the encrypted forms are tried: the menu says so.
    EXPECT_EQ(menu->items()[0].title, QStringLiteral("Auto (encrypted)"));
    EXPECT_TRUE(menu->items()[0].toolTip.contains(QStringLiteral("never sent unencrypted")));
    EXPECT_EQ(menu->titleOfSelectedItem(), QStringLiteral("Auto (encrypted)"));
    EXPECT_EQ(menu->items()[1].title, QStringLiteral("None (unencrypted)"));
    // Here an item's tag is its index less one: item 1 has tag 0 and item 3 has tag 2. Tests that
    // select by tag and those that pick by index therefore use different numbers for the same
    // item.
    EXPECT_EQ(menu->items()[1].tag, 0);
    EXPECT_EQ(menu->items()[3].tag, 2);
  }
  const QList<KPopUpItem> service = s.view->popImapExchangeBoxBtn->items();
  ASSERT_EQ(service.size(), 3);
  EXPECT_EQ(service[0].title, QStringLiteral("IMAP "));
  EXPECT_TRUE(service[0].enabled);
  EXPECT_TRUE(service[1].enabled);  // POP3 has its back end
  EXPECT_FALSE(service[2].enabled);
  // A disabled item cannot be picked; POP3 can, and makes the record a POP one.
  s.view->popImapExchangeBoxBtn->pickItemAtIndex(2);
  // The refused pick leaves the selection on IMAP, index 0.
  EXPECT_EQ(s.view->selectedPopImapExchange(), 0);
  s.view->popImapExchangeBoxBtn->pickItemAtIndex(1);
  EXPECT_EQ(s.view->selectedPopImapExchange(), 1);
  EXPECT_EQ(s.provider->keyProvider(), kProviderPop);
  s.view->popImapExchangeBoxBtn->pickItemAtIndex(0);
  EXPECT_EQ(s.view->selectedPopImapExchange(), 0);
  // A new record: ports "0", a password and PLAIN, the first security items, authentication off.
  EXPECT_EQ(s.view->portField->stringValue(), QStringLiteral("0"));
  EXPECT_EQ(s.view->imapBoxBtn->titleOfSelectedItem(), QStringLiteral("Password"));
  EXPECT_EQ(s.view->popBoxBtn->titleOfSelectedItem(), QStringLiteral("PLAIN"));
  EXPECT_EQ(s.view->tlsButtonSmtpAuth->state(), kOffState);
  // Automatic is stored as code 0, and "None (unencrypted)" has tag 0 as well, so the number alone
  // can't tell an untouched menu from a choice of no encryption. securityChosen() is what
  // separates them.
  EXPECT_FALSE(s.view->securityChosen(true));
  // The record gets the menu's value only through this call, so it must come before rTls() is
  // read.
  s.view->SynchFieldsToProvider();
  EXPECT_EQ(s.provider->rTls(), 0) << "automatic is stored as code zero";
  s.view->imapBoxTlsImap->pickItemAtIndex(0);
  EXPECT_FALSE(s.view->securityChosen(true)) << "automatic picked is still no choice";
  s.view->imapBoxTlsImap->pickItemAtIndex(1);
  EXPECT_TRUE(s.view->securityChosen(true));
  // The tag is still 0 after a real choice was made, which is why the check above asks
  // securityChosen() and not the tag.
  EXPECT_EQ(s.view->imapBoxTlsImap->selectedTag(), 0);
}

TEST(AddAccountView, TheIncomingLoginIsAPasswordStoredAsNoMechanismAndCancelStandsApartFromAdd) {
  Sheet s;
  EXPECT_EQ(s.view->imapBoxBtn->titleOfSelectedItem(), QStringLiteral("Password"));
  // Fields to record: the item titled "Password" turns into the stored name "NONE".
  s.view->SynchFieldsToProvider();
  EXPECT_EQ(s.provider->rAuthType(), QStringLiteral("NONE")) << "the password login is stored as no SASL mechanism";
  // Record to fields: a stored mechanism that is in the menu selects the item of that title.
  s.provider->setRAuthType(QStringLiteral("CRAM-MD5"));
  s.view->SynchProviderToFields();
  EXPECT_EQ(s.view->imapBoxBtn->titleOfSelectedItem(), QStringLiteral("CRAM-MD5"));
  const QRectF cancel = s.view->cancelBtn->frame(), add = s.view->addBtn->frame();
  // A style may answer with a negative spacing when it has no value for this pair of controls, so
  // 6 is the floor: -1 gives 6, while 9 stays 9.
  const int spacing = std::max(6, s.view->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal));
  // QRectF::right() is x plus width, so the difference is the true gap. The integer QRect::right()
  // would be one less.
  EXPECT_EQ(add.x() - cancel.right(), double(spacing)) << "Cancel ends at " << cancel.right() << ", Add starts at " << add.x();
  EXPECT_EQ(cancel.y(), add.y());
}

TEST(AddAccountView, TheProgressTextLiesClearOfTheButtonsAndIsLargeEnoughToRead) {
  Sheet s;
  const QRect text = s.view->progressField->geometry();
  // The casts give the braced list a single element type, without which the loop would not
  // compile. The rectangles are comparable as long as the controls share a parent, since
  // geometry() is relative to it.
  for (QWidget* control : {static_cast<QWidget*>(s.view->cancelBtn), static_cast<QWidget*>(s.view->addBtn),
                           static_cast<QWidget*>(s.view->backBtn), static_cast<QWidget*>(s.view->progress)})
    EXPECT_FALSE(text.intersects(control->geometry())) << control->objectName().toStdString();
  EXPECT_GE(s.view->progressField->textCell().font().size(), 12);
}

// The security pop-up opened on the server page: every item reads in full, the first saying what
// an untouched menu makes the probe do. Its picture goes to the test output.
TEST(AddAccountView, TheOpenSecurityMenuReadsInFull) {
  Sheet s(680);
  // The server page's controls start hidden, so they are shown before the menu is opened.
  s.view->HideFields(false);
  s.view->show();
  QComboBox* box = s.view->imapBoxTlsImap->comboBox();
  ASSERT_TRUE(box);
  box->showPopup();
  QAbstractItemView* list = box->view();
  // The pop-up may become visible only after events have run, so the predicate pumps them on every
  // try. It is an ASSERT because the widths measured below mean nothing for a list that isn't laid
  // out.
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return list->isVisible();
  }));
  // The list's own font is measured, since that is what the items are drawn with and it may differ
  // from the closed box's font.
  const QFontMetrics metrics(list->font());
  for (int i = 0; i < box->count(); ++i)
    EXPECT_LE(metrics.horizontalAdvance(box->itemText(i)), list->viewport()->width()) << box->itemText(i).toStdString();
  EXPECT_EQ(box->itemText(0), QStringLiteral("Auto (encrypted)"));
  QDir().mkpath(testing::testOutputFolder() + QStringLiteral("/setup"));
  QImage shot = s.view->grab().toImage();
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&shot);
    // The pop-up is a window of its own and is missing from the view's grab, so it is painted in
    // at the difference of the two global origins. With the list at (120, 340) and the view at
    // (100, 100) it lands at (20, 240).
    painter.drawPixmap(list->window()->mapToGlobal(QPoint(0, 0)) - s.view->mapToGlobal(QPoint(0, 0)), list->window()->grab());
  }
  shot.save(testing::testOutputFolder() + QStringLiteral("/setup/security_menu_open.png"));
  box->hidePopup();
}

TEST(AddAccountView, FieldsAndRecordRoundTrip) {
  // One row of input with the user names and the outgoing password the record must end up with.
  // The incoming password isn't varied, as it is the same in all rows.
  struct Case {
    const char* name;
    qint64 key;
    QString user, smtpUser, smtpPassword;
    QString wantRUser, wantSUser, wantSPswd;
  };
  const QString mail = QStringLiteral("Ann@Example.org");
  const std::vector<Case> cases = {
      {"generic: the typed names", kProviderGenericImap, "ann", "ann-out", "other", "ann", "ann-out", "other"},
      {"generic: empty outgoing fields get the address and password", kProviderGenericImap, "ann", "", "", "ann", mail,
       " pass word "},
      {"built-in key: the address as both user names", kProviderGmail, "typed", "typed-out", "", mail, mail, " pass word "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    // The key changes on the shared record after the view was built, so SynchFieldsToProvider()
    // has to go by the key of the moment. With the Gmail key "typed" and "typed-out" are ignored
    // and both user names become the address.
    s.provider->setKeyProvider(c.key);
    s.fill(QStringLiteral("  Ann  "), QStringLiteral(" ") + mail + QStringLiteral(" "), QStringLiteral(" pass word "));
    s.view->userFieldImap->setStringValue(c.user);
    s.view->emailFieldSmtp->setStringValue(c.smtpUser);
    s.view->pswdFieldSmtp->setStringValue(c.smtpPassword);
    s.view->imapField->setStringValue(QStringLiteral(" imap.example.org "));
    s.view->portField->setStringValue(QStringLiteral("993"));
    // Selected by tag: 2 is the last of the four items, at index 3.
    s.view->imapBoxTlsImap->selectItemWithTag(2);
    s.view->SynchFieldsToProvider();
    const ProviderPtr p = s.provider;
    EXPECT_EQ(p->userName(), QStringLiteral("Ann"));
    EXPECT_EQ(p->mail(), mail);  // trimmed, capitals kept
    EXPECT_EQ(p->rServer(), QStringLiteral("imap.example.org"));
    EXPECT_EQ(p->rUser(), c.wantRUser);
    EXPECT_EQ(p->sUser(), c.wantSUser);
    // Passwords are taken as typed.
    EXPECT_EQ(p->rPswd().value_or(QString()), QStringLiteral(" pass word "));
    EXPECT_EQ(p->sPswd().value_or(QString()), c.wantSPswd);
    EXPECT_EQ(p->rPort(), 993);
    EXPECT_EQ(p->rTls(), 2);

    // And back: a value that matches no item keeps the menu's selection.
    p->setRAuthType(QStringLiteral("XOAUTH"));
    p->setSTls(1);
    // A second sheet has untouched menus, so whatever it shows must come from the record or from
    // its own defaults.
    Sheet back;
    // Swapping the member is enough, as the delegate hands out the current provider on each call.
    // XOAUTH is not in the menu, so the fresh sheet stays on "Password".
    back.provider = p;
    back.view->SynchProviderToFields();
    EXPECT_EQ(back.view->imapBoxBtn->titleOfSelectedItem(), QStringLiteral("Password"));
    EXPECT_EQ(back.view->imapBoxTlsSmtp->selectedTag(), 1);
    EXPECT_EQ(back.view->imapField->stringValue(), QStringLiteral("imap.example.org"));
  }
}

TEST(AddAccountView, MarkersShowWhatFails) {
  // The expected result of TestKpi() and the state of the four markers after it. Each failing row
  // breaks one field, so exactly one marker may show.
  struct Case {
    const char* name;
    QString fullName, mail, password, endpoint;
    bool ok, nameMark, mailMark, passwordMark, endpointMark;
  };
  const std::vector<Case> cases = {
      {"all good, capitals in the address", "Ann", "Ann@Example.org", "pw", "", true, false, false, false, false},
      {"a blank name", "   ", "ann@example.org", "pw", "", false, true, false, false, false},
      {"a blank password", "Ann", "ann@example.org", "  ", "", false, false, false, true, false},
      {"a slash the registry refuses", "Ann", "a/b@example.org", "pw", "", false, false, true, false, false},
      {"no address", "Ann", "example.org", "pw", "", false, false, true, false, false},
      {"an http endpoint", "Ann", "ann@example.org", "pw", "http://mail.example.org/ews", false, false, false, false, true},
      {"an https endpoint", "Ann", "ann@example.org", "pw", "https://mail.example.org/ews", true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    s.fill(c.fullName, c.mail, c.password);
    // Rows without an endpoint leave its row hidden, and there an empty endpoint doesn't count
    // against the sheet: the first row passes.
    if (!c.endpoint.isEmpty()) {
      s.view->ShowEndPointUrl(true);
      s.view->endPointValueField->setStringValue(c.endpoint);
    }
    // This call both judges the fields and sets the markers, so it has to run before they are
    // read.
    EXPECT_EQ(s.view->TestKpi(), c.ok);
    EXPECT_EQ(!s.view->kpiName->isHidden(), c.nameMark);
    EXPECT_EQ(!s.view->kpiMail->isHidden(), c.mailMark);
    EXPECT_EQ(!s.view->kpiPswd->isHidden(), c.passwordMark);
    EXPECT_EQ(!s.view->kpiEndPoint->isHidden(), c.endpointMark);
  }
}

TEST(AddAccountView, AnAddressInUseIsRefusedWithItsAlert) {
  for (int answer : {1, 2}) {
    Sheet s;
    s.fill(QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("pw"));
    // The answer can be set this late because the lookup callback reads it when CanAdd() asks.
    s.lookupAnswer = answer;
    EXPECT_FALSE(s.view->CanAdd());
    // The fixture logs an alert as title, colon and text, so this checks both parts, and that the
    // alert was the last thing the view called.
    EXPECT_EQ(s.calls.last(), answer == 1 ? QStringLiteral("Account: An account for this email already exist")
                                          : QStringLiteral("Account: An alias for this email already exist"));
  }
  Sheet s;
  s.fill(QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("pw"));
  // With the default answer 0 the same three values are accepted, so the refusals above came from
  // the lookup alone.
  EXPECT_TRUE(s.view->CanAdd());
}

TEST(AddAccountView, TypingAids) {
  Sheet s;
  // The outgoing fields follow the incoming ones; the sending server is guessed from the
  // address's domain, never copied from the incoming server...
  s.view->emailField->typeText(QStringLiteral("ann@Example.org"));
  s.view->userFieldImap->typeText(QStringLiteral("ann"));
  s.view->pswdField->typeText(QStringLiteral("pw"));
  s.view->imapField->typeText(QStringLiteral("imap.mail-host.net"));
  EXPECT_EQ(s.view->emailFieldSmtp->stringValue(), QStringLiteral("ann"));
  EXPECT_EQ(s.view->pswdFieldSmtp->stringValue(), QStringLiteral("pw"));
  EXPECT_EQ(s.view->smtpField->stringValue(), QStringLiteral("smtp.example.org"));
  // The guess is removed first, so that the field then holds just the typed name.
  s.view->smtpField->lineEdit()->clear();
  s.view->smtpField->typeText(QStringLiteral("out.mail-host.net"));
  // One more keystroke in the incoming server gives the guess a chance to run again; it must leave
  // the typed server alone.
  s.view->imapField->typeText(QStringLiteral("x"));
  EXPECT_EQ(s.view->smtpField->stringValue(), QStringLiteral("out.mail-host.net")) << "typed in, it stays";
  // ...until the user types in them.
  s.view->emailFieldSmtp->lineEdit()->clear();
  s.view->emailFieldSmtp->typeText(QStringLiteral("sender"));
  // The incoming user name changes again, but the outgoing one was typed in by now and no longer
  // follows.
  s.view->userFieldImap->typeText(QStringLiteral("2"));
  EXPECT_EQ(s.view->emailFieldSmtp->stringValue(), QStringLiteral("sender"));
  EXPECT_EQ(s.view->pswdFieldSmtp->stringValue(), QStringLiteral("pw"));
  // Ports: digits only; a letter disables Add until mended; empty is port 0.
  s.view->portField->lineEdit()->clear();
  s.view->portField->typeText(QStringLiteral("99a"));
  EXPECT_FALSE(s.view->addBtn->isEnabled());
  // The mending goes in steps, from "99a" to "99" to empty to "9", and Add is looked at again only
  // at the end.
  s.view->portField->lineEdit()->backspace();
  s.view->portField->typeText(QString());
  s.view->portField->lineEdit()->clear();
  s.view->portField->typeText(QStringLiteral("9"));
  EXPECT_TRUE(s.view->addBtn->isEnabled());
  // An empty port becomes 0, the same number a new record shows as "0".
  s.view->portField->setStringValue(QString());
  s.view->SynchFieldsToProvider();
  EXPECT_EQ(s.provider->rPort(), 0);
}

TEST(AddAccountView, PagesAndButtons) {
  Sheet s;
  // Advanced pressed twice: one transition until its completion runs.
  s.view->GenericImap();
  // The fixture still holds the first press's completion, so this second press falls inside the
  // transition and must not start another.
  s.view->GenericImap();
  EXPECT_EQ(s.calls.count(QStringLiteral("forward")), 1);
  EXPECT_EQ(s.view->backBtn->title(), QStringLiteral("Back"));
  // Runs the parked completion, which ends the transition; click() then answers false. Without a
  // forward call before it, pending would be empty and calling it would throw.
  s.pending();
  EXPECT_FALSE(s.view->click());
  s.view->Back();
  EXPECT_EQ(s.calls.count(QStringLiteral("back")), 1);
  // Each page change renames the button after where it leads next: "Back" on the server page,
  // "Advanced" on the basic one.
  EXPECT_EQ(s.view->backBtn->title(), QStringLiteral("Advanced"));
  // The server page shows the fading controls, and hides the basic page's extras.
  s.view->HideFields(false);
  for (QWidget* w : s.view->arrFade) EXPECT_FALSE(w->isHidden());
  EXPECT_TRUE(s.view->sltBtn->isHidden());
  EXPECT_TRUE(s.view->slForceGoogle->isHidden());
  // Exchange: the server field from an address with exactly one at-sign.
  s.view->emailField->setStringValue(QStringLiteral(" ann@corp.example "));
  s.view->ProtocolSelector(2);
  EXPECT_EQ(s.view->imapField->stringValue(), QStringLiteral("corp.example"));
  EXPECT_EQ(s.provider->keyProvider(), kProviderExchange);
  s.view->imapField->setStringValue(QStringLiteral("kept"));
  s.view->emailField->setStringValue(QStringLiteral("a@b@c"));
  // "a@b@c" has two at-signs, so no domain is taken from it and the server typed before stays.
  s.view->ProtocolSelector(2);
  EXPECT_EQ(s.view->imapField->stringValue(), QStringLiteral("kept"));
  // Google Apps: on and off reach the controller, the mixed state does not.
  s.view->slForceGoogle->performClick();
  // The mixed state is set by hand and the handler called directly. The one "gmail 1" expected
  // below comes from the click before.
  s.view->slForceGoogle->setState(kMixedState);
  s.view->forceGoogle();
  EXPECT_EQ(s.calls.filter(QStringLiteral("gmail")), QStringList{QStringLiteral("gmail 1")});
  // Return presses Add (and shows the Advanced button), Escape Cancel; Cancel stays enabled
  // while the buttons are disabled for probing.
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent() delivers at once and straight to the view, so no focus or active window is needed,
  // and the event may live on the stack.
  QApplication::sendEvent(s.view.get(), &ret);
  EXPECT_TRUE(s.calls.contains(QStringLiteral("add")));
  EXPECT_FALSE(s.view->backBtn->isHidden());
  s.view->EnableDisableButtons(false);
  EXPECT_FALSE(s.view->addBtn->isEnabled());
  EXPECT_TRUE(s.view->cancelBtn->isEnabled());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape is sent while the other buttons are still disabled, so this also proves that Cancel
  // works during probing.
  QApplication::sendEvent(s.view.get(), &esc);
  EXPECT_TRUE(s.calls.contains(QStringLiteral("cancel")));
}

// Renders a widget for comparison with a golden. It has to be shown and the events run first, so
// that layout and pending changes are in the picture. The fixed pixel format keeps the comparison
// independent of what the platform's grab returns. The widget is left hidden.
QImage grabbed(QWidget& w) {
  w.show();
  QApplication::processEvents();
  QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  w.hide();
  return image;
}

// Exchange is offered only once its back end is there; then the page shows its four controls and
// the endpoint row when probing asks for it, and the info button opens the endpoint's page.
TEST(AddAccountView, TheExchangePage) {
  {
    // The default sheet has no Exchange back end, so the third item must be disabled.
    Sheet s;
    EXPECT_FALSE(s.view->popImapExchangeBoxBtn->items()[2].enabled);
  }
  Sheet s(550, true);
  ASSERT_TRUE(s.view->popImapExchangeBoxBtn->items()[2].enabled);
  s.view->HideFields(false);
  s.view->emailField->setStringValue(QStringLiteral("ann@corp.example"));
  // A pick by the user, not a plain selection: it sets the provider key and asks the delegate once
  // to shrink the sheet.
  s.view->popImapExchangeBoxBtn->pickItemAtIndex(2);
  EXPECT_EQ(s.calls.count(QStringLiteral("shrink")), 1);
  EXPECT_EQ(s.provider->keyProvider(), kProviderExchange);
  // The fixture's shrinkExchange logs and doesn't run its completion, so the Exchange page is
  // brought up by hand here.
  s.view->ShowExchange(true);
  for (QWidget* w : s.view->arrFadeExchange) EXPECT_FALSE(w->isHidden());
  EXPECT_TRUE(s.view->smtpField->isHidden());
  EXPECT_EQ(s.view->incomingServerTxt->stringValue(), QStringLiteral("Server"));
  // Showing the Exchange page isn't enough to bring up the endpoint row; ShowEndPointUrl() is the
  // separate step that does.
  EXPECT_TRUE(s.view->endPointValueField->isHidden());
  s.view->ShowEndPointUrl(true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(s.view->endPointValueField->isHidden());
  // Only an https endpoint passes.
  s.fill(QStringLiteral("Ann"), QStringLiteral("ann@corp.example"), QStringLiteral("secret"));
  s.view->endPointValueField->setStringValue(QStringLiteral("http://corp.example/ews/exchange.asmx"));
  // Name, address and password are all valid at this point, so the refusal can only come from the
  // http endpoint. Below, changing the scheme alone makes the sheet pass.
  EXPECT_FALSE(s.view->TestKpi());
  EXPECT_FALSE(s.view->kpiEndPoint->isHidden());
  s.view->endPointValueField->setStringValue(QStringLiteral("https://corp.example/ews/exchange.asmx"));
  EXPECT_TRUE(s.view->TestKpi());
  s.view->infoExcBtn->performClick();
  EXPECT_EQ(s.calls.count(QStringLiteral("infoExchange")), 1);
  // From here on the sheet is put into the state the golden shows: Back visible and the endpoint
  // empty. TestKpi() isn't run again, so the markers stay as the passing check left them.
  s.view->backBtn->setHidden(false);
  s.view->backBtn->setTitle(QStringLiteral("Back"));
  s.view->endPointValueField->setStringValue(QString());
  testing::expectGolden(grabbed(*s.view), QStringLiteral("tests/data/golden/setup/exchange_page.png"));
}

TEST(AddAccountView, GoldensOfTheBasicAndServerPagesAndTheCover) {
  {
    Sheet s;
    s.fill(QStringLiteral("Ann Example"), QStringLiteral("ann@example.org"), QStringLiteral("secret"));
    // Run on valid fields, so the picture also pins that a passing check leaves no marker on the
    // page.
    s.view->TestKpi();
    testing::expectGolden(grabbed(*s.view), QStringLiteral("tests/data/golden/setup/basic_page.png"));
  }
  {
    // The server page needs the taller sheet, the same 680 the open-menu test uses.
    Sheet s(680);
    s.fill(QStringLiteral("Ann Example"), QStringLiteral("ann@example.org"), QStringLiteral("secret"));
    s.view->HideFields(false);
    s.view->FirstGenericImap({});
    // Typed and not set, so that the outgoing fields the typing aids fill are part of the picture.
    // In the user name's case "ann" also appears as the outgoing user.
    s.view->imapField->typeText(QStringLiteral("mail.example.org"));
    s.view->userFieldImap->typeText(QStringLiteral("ann"));
    s.view->backBtn->setHidden(false);
    testing::expectGolden(grabbed(*s.view), QStringLiteral("tests/data/golden/setup/server_page.png"));
  }
  {
    // The cover needs no delegate or record and is drawn by itself, at the size of the basic page.
    CoverView cover(QRectF(0, 0, 700, 380));
    cover.textTitle->setStringValue(QStringLiteral("Adding ann@example.org"));
    testing::expectGolden(grabbed(cover), QStringLiteral("tests/data/golden/setup/cover.png"));
  }
}

}  // namespace
}  // namespace skylark
