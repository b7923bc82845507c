// The window bar as a view over fake ports: the message-state check and the spam look, the spam
// toggle deciding on the messages it marks, the reply menu, commands still to come, the Refresh
// tint, the search field and the Search folder, dimming, the quick-filter buttons, the account
// picker's picture, the bar following the split, and the frame a double click keeps.
#include "BarTestSupport.h"
#include "MainTestSupport.h"

#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/ManualTime.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/MenuButton.h"
#include "ui/appearance/SwitchButton.h"
#include "ui/main/BarView.h"
#include "ui/main/GlobalSearchField.h"
#include "ui/main/GlobalSearchView.h"
#include "ui/main/MainView.h"
#include "ui/list/view/MessagesView.h"
#include "platform/ui/KTokenField.h"
#include "model/SearchModel.h"
#include "ui/main/DropAccount.h"
#include "ui/main/FolderMessageFilter.h"
#include "ui/main/TolmSplit.h"
#include "ui/main/ZoomFrame.h"
#include "support/UiHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>

namespace skylark {
namespace {

using namespace std::chrono_literals;
using testing::FakeBarPorts;

struct BarFixture {
  testing::MainWindowFixture f;
  std::shared_ptr<FakeBarPorts> ports = std::make_shared<FakeBarPorts>();
  std::unique_ptr<BarView> bar;
  BarFixture() { make(); }
  void make() { bar = std::make_unique<BarView>(QRectF(0, 0, 1200, 38), ports, f.prefs, *f.defaults); }
  std::shared_ptr<LightModel> message() { return std::make_shared<LightModel>(); }
  void drain() { QCoreApplication::processEvents(); }
};

QImage pixelsOf(const KImage& i) { return i.pixels(); }

TEST(BarView, MessageButtonsFollowTheSelection) {
  BarFixture b;
  // At construction only Reply waits for a selection.
  EXPECT_FALSE(b.bar->replyButton()->isEnabled());
  EXPECT_TRUE(b.bar->archiveButton()->isEnabled());
  const QString spamTip = b.bar->spamButton()->toolTip();
  b.bar->CheckMessage();
  for (KButton* button : {static_cast<KButton*>(b.bar->replyButton()), b.bar->archiveButton(), b.bar->trashButton(), b.bar->spamButton()})
    EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(b.bar->spamButton()->toolTip(), spamTip);  // the look stays until a selection comes
  EXPECT_TRUE(b.bar->newMessageButton()->isEnabled());
  EXPECT_TRUE(b.bar->refreshButton()->isEnabled());

  struct Case {
    const char* what;
    bool spamFolder, archivable, trashable;
    const char* tooltip;
    const char* image;
  };
  const Case cases[] = {
      {"plain message", false, true, true, "Mark as Spam", "my_spam"},
      {"a message in Spam", true, true, true, "Mark as Not Spam", "my_spam_on"},
      {"nothing to archive", false, false, true, "Mark as Spam", "my_spam"},
      {"a message in Trash", false, true, false, "Mark as Spam", "my_spam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = b.message();
    b.ports->list = {m, b.message()};
    b.ports->inSpam = c.spamFolder ? QList<const LightModel*>{m.get()} : QList<const LightModel*>{};
    b.ports->archivable = c.archivable;
    b.ports->trashable = c.trashable;
    b.bar->CheckMessage();
    EXPECT_TRUE(b.bar->replyButton()->isEnabled());
    EXPECT_EQ(b.bar->archiveButton()->isEnabled(), c.archivable);
    EXPECT_EQ(b.bar->trashButton()->isEnabled(), c.trashable);
    EXPECT_TRUE(b.bar->spamButton()->isEnabled());
    EXPECT_EQ(b.bar->spamButton()->toolTip(), QString::fromLatin1(c.tooltip));
    EXPECT_EQ(pixelsOf(b.bar->spamButton()->image()), pixelsOf(KImageRegistry::shared().imageNamed(QString::fromLatin1(c.image))));
  }
}

TEST(BarView, SpamDecidesOnTheMessagesItMarks) {
  BarFixture b;
  auto listed = b.message(), focusedSpam = b.message();
  b.ports->list = {listed};          // the list's selection could be marked spam
  b.ports->focused = {focusedSpam};  // the reading pane's message lies in Spam
  b.ports->inSpam = {focusedSpam.get()};
  b.bar->SpamMessage();
  ASSERT_EQ(b.ports->marks.size(), 1u);
  EXPECT_EQ(b.ports->marks[0].first, BarPorts::Messages{focusedSpam});
  EXPECT_EQ(b.ports->marks[0].second, 6);  // not spam: never the other message marked spam
  b.ports->focused = {};
  b.bar->SpamMessage();
  ASSERT_EQ(b.ports->marks.size(), 2u);
  EXPECT_EQ(b.ports->marks[1].first, BarPorts::Messages{listed});
  EXPECT_EQ(b.ports->marks[1].second, 5);
}

TEST(BarView, ReplyButtonClickOrHold) {
  testing::ManualTime time;
  BarFixture b;
  b.ports->list = {b.message()};
  b.bar->CheckMessage();
  b.bar->ReplyMessageDirect();
  b.f.prefs->setValue(PrefKey::useReplayAll, true);
  b.bar->ReplyMessageDirect();
  ASSERT_EQ(b.ports->ran.size(), 2u);
  EXPECT_EQ(b.ports->ran[0], BarCommand::Reply);
  EXPECT_EQ(b.ports->ran[1], BarCommand::ReplyAll);
  // Held for 0.4 s: the menu, in this order and with these tags.
  b.bar->replyButton()->press();
  time.advance(450ms);
  KMenu* menu = b.bar->findChild<KMenu*>();
  ASSERT_TRUE(menu);
  QStringList titles;
  QList<qint64> tags;
  for (KMenuItem* i : menu->items()) {
    titles << i->title();
    tags << i->tag();
  }
  EXPECT_EQ(titles, (QStringList{"Reply", "Reply All", "Quick Reply", "Forward"}));
  EXPECT_EQ(tags, (QList<qint64>{100, 200, 400, 300}));
  menu->items()[2]->fire();
  EXPECT_EQ(b.ports->ran.back(), BarCommand::QuickReply);
  menu->hide();
}

TEST(BarView, ItemsSentToTheBarAreEnabledAndCheckedByTheSearchScopes) {
  BarFixture b;
  struct Case {
    SearchScopes scopes;
    QList<qint64> checked;
  };
  const Case cases[] = {
      {{}, {}},
      {{true, false, false, false}, {1}},
      {{false, true, false, false}, {2}},
      {{false, false, true, false}, {3}},
      {{false, false, false, true}, {4}},
      {{true, true, true, true}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    b.ports->scopes = c.scopes;
    QList<qint64> checked;
    for (qint64 tag : {1, 2, 3, 4, 5, 100}) {
      KMenuItem item(QStringLiteral("item"));
      item.setTag(tag);
      item.setState(KMenuItem::State::On);  // a stale mark goes too
      EXPECT_TRUE(b.bar->validateMenuItem(item));
      if (item.state() == KMenuItem::State::On) checked << tag;
    }
    EXPECT_EQ(checked, c.checked);
  }
  // The reply menu is validated by the bar: enabled, unchecked.
  KMenu* menu = b.bar->ReplyMessageMenu();
  ASSERT_TRUE(menu);
  emit menu->aboutToShow();
  for (KMenuItem* i : menu->items()) {
    EXPECT_TRUE(i->isEnabled());
    EXPECT_EQ(i->state(), KMenuItem::State::Off);
  }
  menu->hide();
}

TEST(BarView, ACommandStillToComeSaysSo) {
  BarFixture b;
  b.ports->commandsExist = false;
  b.bar->NewMessage();
  b.bar->TrashMessage();
  EXPECT_TRUE(b.ports->ran.empty());
  EXPECT_EQ(b.ports->notAvailableNames, (QStringList{"New Message", "Move To Trash"}));
}

TEST(BarView, RefreshIsGreyWithTheFolderColumnAndBlackWithout) {
  BarFixture b;
  const KImage base = KImageRegistry::shared().imageNamed(QStringLiteral("my_refreshs"));
  EXPECT_EQ(pixelsOf(b.bar->refreshButton()->image()), pixelsOf(base.tinted(KColor::calibratedHSB(7.f / 12, 0, 0.5f, 1))));
  b.f.prefs->setValue(PrefKey::useFolderView, false);
  b.bar->manageBtnRefreshImage();
  EXPECT_EQ(pixelsOf(b.bar->refreshButton()->image()), pixelsOf(base.tinted(KColor::calibratedHSB(0, 0, 0, 1))));
}

TEST(BarView, TheSearchFolderTakesTheSearchFieldAndOthersEmptyIt) {
  BarFixture b;
  KWindow w(QRectF(0, 0, 1200, 200));
  b.bar->setParent(w.contentView());
  w.show();
  QApplication::setActiveWindow(&w);
  KTokenField* field = b.bar->globalSearchField();
  auto token = std::make_shared<SearchModel>();
  token->type = kSearchSubject;
  token->setObj(QStringLiteral("budget"));
  field->setTokens({GlobalSearchField::tokenOf(token)});
  field->lineEdit()->setText(QStringLiteral("query"));
  b.bar->globlsearchManage(1);
  b.drain();
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(field->tokens().isEmpty());
  b.bar->globlsearchManage(55);
  b.drain();
  EXPECT_TRUE(field->hasFocus());
  field->clearFocus();
  b.f.prefs->setValue(PrefKey::useBodyView, false);
  b.bar->globlsearchManage(55);
  b.drain();
  EXPECT_FALSE(field->hasFocus());
  b.bar->setParent(nullptr);
}

// The search field as the list's global search: typed text is searched once the typing pauses
// (only the last stroke's pause counts), Return makes the typed text a token and searches at
// once, Escape and emptying the field end the search.
TEST(BarView, TheSearchFieldSearchesAfterAPauseOrOnReturnAndEscapeEndsIt) {
  testing::ManualTime time;
  BarFixture b;
  KTokenField* field = b.bar->globalSearchField();
  QLineEdit* edit = field->lineEdit();
  QTest::keyClicks(edit, QStringLiteral("inv"));
  time.advance(std::chrono::milliseconds(500));
  QTest::keyClicks(edit, QStringLiteral("oice"));
  time.advance(std::chrono::milliseconds(500));
  EXPECT_TRUE(b.ports->searches.isEmpty()) << "searched before the typing paused";
  time.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(b.ports->searches, QStringList{QStringLiteral("invoice")});
  QTest::keyClicks(edit, QStringLiteral(" 4471"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(b.ports->searches.value(1), QStringLiteral("invoice 4471"));
  ASSERT_EQ(field->tokens().size(), 1);
  EXPECT_EQ(field->tokens().first().kind, QStringLiteral("Any"));
  EXPECT_TRUE(field->typedText().isEmpty());
  time.advance(std::chrono::seconds(1));
  EXPECT_EQ(b.ports->searches.size(), 2) << "the pause after Return searched again";
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(b.ports->searches.value(2), QStringLiteral("<cancel>"));
  // Everything deleted, as the clear button does (the first Backspace picks the token, the
  // second deletes it): the search ends too.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_TRUE(field->tokens().isEmpty());
  EXPECT_EQ(b.ports->searches.value(3), QStringLiteral("<cancel>"));
  time.advance(std::chrono::seconds(1));
  EXPECT_EQ(b.ports->searches.size(), 4);
}

TEST(BarView, DimsWhileTheWindowIsNotKey) {
  BarFixture b;
  b.bar->setWindowKey(false);
  for (KButton* button : {static_cast<KButton*>(b.bar->replyButton()), b.bar->newMessageButton(), b.bar->refreshButton(), b.bar->spamButton()})
    EXPECT_DOUBLE_EQ(button->alphaValue(), 0.4);
  for (KButton* button : b.bar->filterBar()->btns()) EXPECT_DOUBLE_EQ(button->alphaValue(), 0.4);
  EXPECT_DOUBLE_EQ(b.bar->accountPicker()->alphaValue(), 1);  // the picker keeps its alpha
  b.bar->setWindowKey(true);
  EXPECT_DOUBLE_EQ(b.bar->replyButton()->alphaValue(), 1);
}

TEST(BarView, QuickFilterButtonsSetTheListsFilters) {
  BarFixture b;
  FolderMessageFilter* filter = b.bar->filterBar();
  QList<double> xs;
  QList<qint64> tags;
  for (KButton* button : filter->btns()) {
    xs << button->frame().x();
    tags << button->tag();
  }
  EXPECT_EQ(xs, (QList<double>{3, 28, 51, 74, 98, 121}));
  EXPECT_EQ(tags, (QList<qint64>{1, 2, 3, 4, 7, 6}));
  filter->unreadButton()->performClick();
  filter->unreadButton()->performClick();
  ASSERT_EQ(b.ports->filterSets.size(), 2u);
  EXPECT_EQ(b.ports->filterSets[0], std::make_pair(qint64(1), qint64(1)));
  EXPECT_EQ(b.ports->filterSets[1], std::make_pair(qint64(1), qint64(0)));
  KMenuItem blue(QStringLiteral("Blue"));
  blue.setTag(5);
  filter->Flag(blue);
  EXPECT_EQ(b.ports->filterSets.back(), std::make_pair(qint64(7), qint64(5)));
  // The state shown again from the list: the scope button by the selection.
  struct Case {
    qint64 scope;
    int selected;
    bool enabled, on;
  };
  const Case cases[] = {{0, 0, false, false}, {0, 1, true, false}, {0, 2, false, false}, {42, 2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    b.ports->filters = QuickFilterState{1, 0, 0, 0, 5, c.scope, c.selected};
    filter->SelectedMessage();
    EXPECT_EQ(filter->addrButton()->isEnabled(), c.enabled);
    EXPECT_EQ(filter->addrButton()->state() == kOnState, c.on);
    EXPECT_EQ(filter->unreadButton()->state(), kOnState);
    EXPECT_EQ(filter->flagButton()->state(), kOnState);
  }
  // Without a message list the buttons are off and say so.
  b.ports->listExists = false;
  b.make();
  for (KButton* button : b.bar->filterBar()->btns()) {
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("not available yet")));
  }
}

TEST(BarView, AccountPickerPictureBySelectionAndPanes) {
  BarFixture b;
  const KImage outline = KImageRegistry::shared().imageNamed(QStringLiteral("iosoutline_y"));
  QImage profile(20, 20, QImage::Format_ARGB32_Premultiplied);
  profile.fill(Qt::red);
  const KImage white = b.bar->accountPicker()->image();  // the default, before any account
  EXPECT_EQ(pixelsOf(white), pixelsOf(outline.tinted(Qt::white)));
  b.ports->account = BarAccount{true, KImage(profile)};
  b.f.prefs->setValue(PrefKey::useFolderView, false);
  b.f.prefs->setValue(PrefKey::showAccountBar, false);
  b.bar->accountPicker()->Refresh();
  EXPECT_EQ(pixelsOf(b.bar->accountPicker()->image()), pixelsOf(outline.tinted(Colors::sharedColors().black())));
  b.f.prefs->setValue(PrefKey::showAccountBar, true);
  b.bar->accountPicker()->Refresh();
  EXPECT_EQ(pixelsOf(b.bar->accountPicker()->image()), profile);
  // Its menu: every account, Alt+digit, a choice selects it.
  KMenu* menu = b.bar->accountPicker()->ShowDrop();
  ASSERT_TRUE(menu);
  KMenuItem* user = menu->items().last();
  EXPECT_EQ(user->title(), QStringLiteral("user1"));
  EXPECT_EQ(user->keyEquivalentModifierMask(), KModifiers(KModifier::Option));
  user->fire();
  ASSERT_EQ(b.ports->selectedAccounts.size(), 1u);
  EXPECT_EQ(std::any_cast<QString>(b.ports->selectedAccounts[0]), QStringLiteral("user1"));
  menu->hide();
}

TEST(BarView, FollowsTheSplitsListPane) {
  BarFixture b;
  KWindow w(QRectF(0, 0, 1200, 700));
  MainView* view = b.f.addMainView(w);
  b.bar->setMainView(view);
  TolmSplit* split = view->splitX();
  const QRectF pane = split->viewForKey(kMessageViewKey)->frame();
  EXPECT_EQ(b.bar->f1(), split->frame().x() + pane.x());
  EXPECT_EQ(b.bar->f2(), split->frame().x() + pane.x() + pane.width() - 1);
  EXPECT_EQ(b.bar->newMessageButton()->frame().x(), b.bar->f1() + 14);
  EXPECT_EQ(b.bar->replyButton()->frame().x(), b.bar->f2() - 34);
  // The title over the column, and kept when no folder is selected.
  b.ports->title = BarFolderTitle{QStringLiteral("Inbox"), 3, false};
  b.bar->RefreshBarView();
  EXPECT_EQ(b.bar->folderLabel()->stringValue(), QStringLiteral("Inbox (3)"));
  const double centre = b.bar->folderLabel()->frame().center().x();
  EXPECT_NEAR(centre, (b.bar->f1() + b.bar->f2()) / 2, 1.5);
  b.ports->title.reset();
  b.bar->RefreshBarView();
  EXPECT_EQ(b.bar->folderLabel()->stringValue(), QStringLiteral("Inbox (3)"));
}

TEST(ZoomFrame, AStoredFrameIsUsedOnlyWhenItIsSound) {
  const QRect screen(0, 0, 1280, 800);
  const QSize minimum(700, 500);
  EXPECT_EQ(ZoomFrame::write(QRect(10, 20, 900, 600)), QStringLiteral("{{10, 20}, {900, 600}}"));
  struct Case {
    const char* stored;
    std::optional<QRect> frame;
  };
  const Case cases[] = {
      {"{{10, 20}, {900, 600}}", QRect(10, 20, 900, 600)},
      {"", std::nullopt},                          // nothing stored yet
      {"{{0, 0}, {0, 0}}", std::nullopt},          // an empty rectangle
      {"{{10, 20}, {300, 200}}", std::nullopt},    // below the window's minimum
      {"{{5000, 5000}, {900, 600}}", std::nullopt},  // on no screen
      {"garbage", std::nullopt},
      {"{{-100, 10}, {900, 600}}", QRect(-100, 10, 900, 600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ZoomFrame::read(QString::fromLatin1(c.stored), screen, minimum), c.frame);
  }
}

// The background: the folder column's part in the bar colour, the rest white and the separator
// after the list column; the same with the vibrancy preference on, since this platform has no
// window material to show through. One picture of the whole bar.
TEST(BarView, BackgroundWithVibrancyOffAndOn) {
  BarFixture b;
  KWindow w(QRectF(0, 0, 900, 600));
  MainView* view = b.f.addMainView(w);
  b.bar = std::make_unique<BarView>(QRectF(0, 0, 900, 38), b.ports, b.f.prefs, *b.f.defaults);
  b.bar->setMainView(view);
  // Drawn as in the key window of the active application.
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 2000));
  b.bar->setWindowKey(true);
  b.ports->title = BarFolderTitle{QStringLiteral("Inbox"), 0, false};
  b.bar->RefreshBarView();
  QStringList logs;
  for (bool vibrancy : {false, true}) {
    b.f.prefs->setValue(PrefKey::useVibrancy, vibrancy);
    RecordingCanvas canvas;
    b.bar->drawingView()->drawInto(canvas, b.bar->drawingView()->bounds());
    logs << canvas.log();
  }
  testing::expectRecording(logs[0], QStringLiteral("tests/data/ui/bar_background.log"));
  EXPECT_EQ(logs[1], logs[0]);
  b.f.prefs->setValue(PrefKey::useVibrancy, false);
  testing::expectGolden(b.bar->grab().toImage(), QStringLiteral("tests/data/golden/ui/bar_background.png"));
}

// The list pane's search header holds a second field on the same ports: its list opens beside
// it, Return searches from it, and another folder empties it as it empties the bar's.
TEST(BarView, TheSearchHeaderSearchesFromItsOwnFieldAndAnotherFolderEmptiesIt) {
  testing::ManualTime time;
  BarFixture b;
  KWindow w(QRectF(0, 0, 1200, 700));
  MainView* view = b.f.addMainView(w);
  b.bar->setMainView(view);
  GlobalSearchView* header = b.bar->searchHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->parentWidget(), view->mv()->gsv());
  EXPECT_EQ(header->search()->x(), 20);
  EXPECT_EQ(header->search()->width(), int(header->width()) - 40);
  QLineEdit* edit = header->search()->lineEdit();
  QTest::keyClicks(edit, QStringLiteral("budget"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(b.ports->searches, QStringList{QStringLiteral("budget")});
  ASSERT_EQ(header->search()->tokens().size(), 1);
  b.bar->globlsearchManage(1);
  b.drain();
  EXPECT_TRUE(header->search()->tokens().isEmpty());
  EXPECT_TRUE(header->search()->typedText().isEmpty());
}

}  // namespace
}  // namespace skylark
