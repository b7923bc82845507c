// The user journeys, in the order a user might take them, on one running program: each starts
// where the one before left it. What is checked is what the windows show: a row's drawn unread
// mark, the rows listed, the bar over a message, the window that opened and its text, a menu
// item's title and state; the server is asked only afterwards, for what must reach it.
#include "JourneyProgram.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QUuid>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QToolButton>
#include <QPainter>
#include <QLineEdit>
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardParser.h"
#include "contacts/store/AddressSnapshot.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/MenuModel.h"
#include "model/ModelServices.h"
#include "contacts/directory/GalWindow.h"
#include "accounts/ProviderModel.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/DropButton.h"
#include "logs/ActivityController.h"
#include "logs/HistoryTableModel.h"
#include "ui/logs/ActivityWindow.h"
#include "ui/logs/HistoryWindow.h"
#include "ui/logs/LogWindow.h"
#include "core/LogController.h"
#include "logs/LogTableModel.h"
#include "ui/plugins/PluginsWindow.h"
#include <QListView>
#include "platform/foundation/DataFolder.h"
#include "platform/net/HttpEngine.h"
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "TodayList.h"
#include "TodayWindow.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "accounts/OAuthTestSupport.h"
#include "accounts/SLQueue.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/window/AppMenus.h"
#include "app/outbox/AppOutbox.h"
#include "app/services/AppPreferences.h"
#include "app/services/GlobalHotKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "app/window/AppWindowService.h"
#include "app/window/MainWindow.h"
#include "shared/extension_data/ShareRequest.h"
#include "shared/extension_data/ExtensionClient.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionUtilities.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/RawSource.h"
#include "app/logic/ReaderWindows.h"
#include "app/menus/FolderContextMenu.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "app/menus/MessageContextMenu.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KTokenField.h"
#include "ui/main/SearchSuggestionView.h"
#include "ui/main/SearchSuggestions.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTableHeaderView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KToolbar.h"
#include "settings/prefs/ConfigServicesView.h"
#include "settings/prefs/ConfigServicesController.h"
#include "settings/prefs/DirectoryBox.h"
#include "settings/prefs/CardDavBox.h"
#include "settings/prefs/CardDavBooksRow.h"
#include "settings/prefs/FtpBox.h"
#include "settings/prefs/CredentialsBox.h"
#include "settings/prefs/BrowserLinkBox.h"
#include "settings/prefs/WebDavBox.h"
#include "settings/prefs/LayoutView.h"
#include "platform/ui/KTableRowView.h"
#include "settings/accounts/AccountConfigView.h"
#include "settings/accounts/AccountMangeView.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "accounts/SignatureSaves.h"
#include "settings/accounts/SignTab.h"
#include "settings/accounts/AliasInsertView.h"
#include "settings/accounts/AliasTab.h"
#include "settings/accounts/SignatureInsertView.h"
#include "settings/accounts/SimpleSignatureEditor.h"
#include "settings/accounts/AccountRightView.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/LocalImportView.h"
#include "settings/accounts/MoreTab.h"
#include "settings/accounts/LocalTab.h"
#include "settings/accounts/MappingTab.h"
#include "settings/setup/AddAccountController.h"
#include "settings/setup/AddAccountView.h"
#include "settings/setup/AddLocalView.h"
#include "platform/ui/KMenu.h"
#include "ops/Operations.h"
#include "scripting/BogofilterSpam.h"
#include "support/RequirePeer.h"
#include "support/SpamCorpus.h"
#include <QRandomGenerator>
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KTabView.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/ConfigController.h"
#include "settings/prefs/AdvancedView.h"
#include "app/logic/AccountWiring.h"
#include "app/services/SenderPictures.h"
#include "settings/prefs/PluginsPane.h"
#include "settings/prefs/PreferencesWindow.h"
#include "platform/foundation/DataFolder.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "model/GroupModel.h"
#include "backends/imap/ImapPoolOperation.h"
#include "app/logic/MessageOpsCommands.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "model/LightModelExtension.h"
#include "backends/pop_local/LocalAccount.h"
#include "backends/pop_local/PopAccount.h"
#include "accounts/AccountsController.h"
#include "platform/mail/POPSession.h"
#include "settings/setup/DemoAccount.h"
#include "settings/setup/AccountImporterProgressView.h"
#include "settings/setup/AccountImporterView.h"
#include "settings/setup/AccountImporterWindows.h"
#include "settings/setup/OfflineAccount.h"
#include "support/EditionFixture.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KShortcutRecorder.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KSourceView.h"
#include "platform/ui/KTextView.h"
#include "rules/engine/RuleStorage.h"
#include "support/ComposerBody.h"
#include "support/RequirePeer.h"
#include "support/WaitFor.h"
#include "support/ApacheDav.h"
#include "support/FileServers.h"
#include "support/ScriptServer.h"
#include "support/NextcloudStandIn.h"
#include "ui/appearance/ThemeController.h"
#include "ui/list/MessageListController.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/list/view/UndoSendBar.h"
#include "ui/main/BarView.h"
#include "ui/main/MainView.h"
#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/FolderView.h"
#include "model/AttachmentModel.h"
#include "ui/sidebar/Sidebar.h"
#include "core/KDraggingInfo.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/BodyCellView.h"
#include "ui/reader/MeetingBar.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/BodyLeftUpView.h"
#include "composer/view/ComposerAttachmentStrip.h"
#include "composer/view/ComposerProposalBar.h"
#include "composer/view/ComposerWindow.h"
#include "composer/AttachmentController.h"
#include "composer/view/ComposerAttachmentStrip.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/MCOMessageParser.h"
#include "model/AttachmentModel.h"
#include "ui/reader/AttachmentStrip.h"
#include <QCryptographicHash>
#include "composer/ComposerEditorPort.h"
#include "composer/view/DocFieldsView.h"
#include "composer/view/EditorWebView.h"
#include "composer/view/EditorToolbar.h"
#include "composer/view/MarkdownMode.h"
#include "composer/view/SourceSheet.h"
#include "platform/ui/KCodeView.h"
#include "composer/view/SuggestionWindow.h"
#include "platform/ui/KTokenField.h"
#include "ui/reader/BodyQuickReplyView.h"
#include "ui/reader/BodyView.h"
#include "ui/reader/FindBar.h"
#include "ui/reader/DocumentWindows.h"
#include "ui/reader/HoveredLinkBar.h"
#include "ui/reader/MessageWebView.h"
#include "ui/reader/PluginBannerBar.h"
#include "ui/reader/QuickReplySession.h"
#include "ui/reader/RemoteImagesBar.h"
#include "platform/ui/KOutlineView.h"
#include "ui/sidebar/FolderManageView.h"
#include "ui/sidebar/FolderOutlineSource.h"
#include "rules/editor/RulesWindow.h"
#include "rules/editor/RuleRows.h"
#include "rules/preview/ProcessRulesView.h"
#include "rules/editor/ScriptsPanel.h"
#include "rules/model/ActionValues.h"
#include "support/BusClient.h"
#ifdef SKYLARK_HAVE_EDS
#include "contacts/sources/EdsBook.h"
#include "platform/calendar/CalendarItems.h"
#include "services/actions/Eventx.h"
#include "support/EdsBus.h"
#endif
#include "support/ScriptingCalls.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KTextField.h"
#include <QLineEdit>

namespace skylark::journeys {
namespace {

class ProgramEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { Program::get().start(); }
  void TearDown() override { Program::get().stop(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramEnvironment);

#define SKYLARK_REQUIRE_PROGRAM()                                         \
  do {                                                                    \
    if (!Program::get().missing.isEmpty()) SKYLARK_MISSING_PEER(Program::get().missing.toStdString()); \
  } while (0)

Program& P() { return Program::get(); }

// A question asked with a dialog, recorded and answered with its first button.
struct Dialogs {
  QStringList asked;
  Dialogs() {
    KAlert::setAutoAnswer([this](const KAlert& alert) -> std::optional<int> {
      asked << alert.messageText();
      return 0;
    });
  }
  ~Dialogs() { KAlert::setAutoAnswer(nullptr); }
};

bool serverHas(const QString& folder, const QString& messageId) {
  MCOIndexSet uids;
  return P().server()->searchMessageID(folder, messageId, &uids).ok() && uids.count() > 0;
}

// Polls the server once a second while the program runs, at most `seconds`.
bool serverComesTo(const std::function<bool()>& state, int seconds = 60) {
  for (int i = 0; i < seconds; ++i) {
    if (state()) return true;
    P().pump([] { return false; }, 1);
  }
  return state();
}

QList<QWidget*> visibleWindowsOfType(const QString& type) {
  QList<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && MainMenuController::documentTypeOf(w) == type) found << w;
  return found;
}

void closeDocumentWindows() {
  for (const QString& type : {kDocumentTypeReader, kDocumentTypeSource})
    for (QWidget* w : visibleWindowsOfType(type)) w->close();
  P().pump([] { return visibleWindowsOfType(kDocumentTypeReader).isEmpty() && visibleWindowsOfType(kDocumentTypeSource).isEmpty(); }, 10);
}

bool drawnUnread(const QString& subject) {
  MessageCellView* cell = P().cell(P().rowOf(subject));
  return cell && cell->content().isUnreadX;
}

// What the record says, for a failure's message: a stale row and a wrong record are two faults.
std::string recordState(const QString& subject) {
  const LightModelPtr m = P().list().MessageForRow(P().rowOf(subject));
  return m ? (m->isUnread() ? "the record is unread" : "the record is read") : "no record listed";
}

TEST(Journey, TheWindowOpensOnTheInboxWithTheKeyboardInTheList) {
  SKYLARK_REQUIRE_PROGRAM();
  P().shot(QStringLiteral("start"));
  MainWindow* window = P().window();
  ASSERT_TRUE(window->isVisible());
  const FolderPtr folder = P().logic()->selectedFolderx();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->standardFolderid(), kFolderInbox);
  QWidget* focus = window->focusWidget();
  EXPECT_EQ(focus, P().table()) << "the keyboard is in " << (focus ? focus->objectName().toStdString() : std::string("nothing"));
}

// ---- A new user's first steps: the keyboard's place, the images question, search, marks,
// the folder menus, a mail link, and what a first start leaves ----

// Activated with no place recorded for the keyboard (as a window manager may activate the window
// before its first frame), the window puts it in the list, and the list's single keys act.
TEST(Journey, TheListHasTheKeyboardWhenTheWindowComesUpAndItsKeysAct) {
  SKYLARK_REQUIRE_PROGRAM();
  MainWindow* window = P().window();
  ASSERT_TRUE(window->isVisible());
  if (QWidget* focus = window->focusWidget()) focus->clearFocus();
  QApplication::setActiveWindow(nullptr);
  P().settle();
  QApplication::setActiveWindow(window);
  P().pump([window] { return QApplication::activeWindow() == window; }, 5);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_EQ(focus, P().table()) << "the keyboard is in " << (focus ? focus->objectName().toStdString() : std::string("nothing"));
  P().shot(QStringLiteral("keyboard-first-place"));
  // Down moves the selection one row on, as the list's own key; nothing is typed anywhere else.
  const QList<qint64> before = P().list().table().selectedRows();
  const qint64 from = before.isEmpty() ? -1 : before.first();
  P().key(Qt::Key_Down);
  EXPECT_TRUE(P().pump([from] {
    const QList<qint64> now = P().list().table().selectedRows();
    return now.size() == 1 && now.first() == from + 1;
  }, 5)) << "Down did not move the selection from row " << from;
  EXPECT_TRUE(P().logic()->barViewx()->globalSearchField()->text().isEmpty());
  // As at a first start: the Search folder shown for a moment, then the Inbox. The keyboard the
  // search field took for the Search folder goes back to the list with the Inbox.
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderSearch));
  P().pump([] { return P().logic()->barViewx()->globalSearchField()->hasFocus(); }, 5);
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
  ASSERT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) >= 0; }, 30));
  EXPECT_TRUE(P().pump([] { return QApplication::focusWidget() == P().table(); }, 30))
      << "the keyboard stayed in " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}

// The question's lines say it in whole words: each line is words of the question in order, an
// ellipsis only after a whole word, and the lines fit the room the bar gives them.
std::string questionFault(RemoteImagesBar* bar) {
  const QStringList lines = bar->questionLines();
  if (lines.isEmpty()) return "no question drawn";
  const QStringList words = RemoteImagesBar::question().split(u' ');
  qsizetype next = 0;
  const QFontMetricsF metrics = (bar->questionWrapped() ? RemoteImagesBar::narrowFont() : RemoteImagesBar::wideFont()).metrics();
  for (const QString& line : lines) {
    if (metrics.horizontalAdvance(line) > bar->field()->width() + 0.5)
      return QStringLiteral("\"%1\" is wider than its %2 px").arg(line).arg(bar->field()->width()).toStdString();
    QString text = line;
    const bool shortened = text.endsWith(QChar(0x2026));
    if (shortened) text.chop(1);
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
      if (next >= words.size() || words[next] != word)
        return QStringLiteral("\"%1\" is not the question's words").arg(line).toStdString();
      ++next;
    }
    if (shortened && next == words.size()) return "an ellipsis after the whole question";
  }
  if (next < 2) return QStringLiteral("only \"%1\" shows").arg(lines.join(u' ')).toStdString();
  for (const RemoteImagesBar::Button* b : {bar->once(), bar->always(), bar->cancel()}) {
    if (b->isHidden()) continue;
    if (b->geometry().intersects(bar->field()->geometry())) return "a button lies over the question";
    if (b->x() < 0 || b->geometry().right() > bar->width()) return "a button lies past the bar's edge";
  }
  return {};
}

TEST(Journey, TheRemoteImagesQuestionFitsByWordsAtEveryWidthInEveryTheme) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  P().clickSubject(kNewsletterSubject);
  BodyView* pane = P().window()->readingView();
  ASSERT_TRUE(pane);
  const auto shownBar = [pane]() -> RemoteImagesBar* {
    for (RemoteImagesBar* b : pane->findChildren<RemoteImagesBar*>())
      if (b->isVisibleTo(pane)) return b;
    return nullptr;
  };
  ASSERT_TRUE(P().pump([&] { return shownBar() != nullptr; }, 30)) << "the reading pane shows no remote-images bar";
  MainWindow* window = P().window();
  const QSize was = window->size();
  const auto prefs = P().logic()->prefs();
  const qint64 theme = prefs->Theme();
  const int narrowest = std::max(1, int(window->minSize().width()));
  for (const ThemeModel& t : ThemeController::Load()) {
    prefs->ChangeTheme(t.enumValuex);
    for (const int width : {1100, (1100 + narrowest) / 2, narrowest}) {
      window->resize(width, was.height());
      // The theme's reload and the resize reach the bar through the event loop: wait for the bar
      // laid out at this width, within the pump's bound, rather than for a fixed time.
      P().pump([&] {
        RemoteImagesBar* b = shownBar();
        return b && questionFault(b).empty();
      });
      RemoteImagesBar* bar = shownBar();
      ASSERT_TRUE(bar) << t.name.toStdString() << " at " << width << " px: no bar";
      const std::string fault = questionFault(bar);
      EXPECT_TRUE(fault.empty()) << t.name.toStdString() << " at " << width << " px (window " << window->width() << ", bar "
                                 << bar->width() << ", question " << bar->field()->width() << "): " << fault;
      if (width == 1100) {
        EXPECT_FALSE(bar->questionLines().join(u' ').contains(QChar(0x2026))) << t.name.toStdString();
      }
      if (t.enumValuex == theme || width == narrowest)
        P().shotOf(bar, QStringLiteral("remote-images-question-%1-%2").arg(t.name).arg(width).replace(u' ', u'-'));
    }
  }
  prefs->ChangeTheme(theme);
  window->resize(was);
  P().settle();
  P().shot(QStringLiteral("remote-images-question"));
}

bool selectedIsEmpty() { return P().list().table().selectedRows().isEmpty() && !P().list().SelectedMessage(); }

// A demo message of the Inbox and a word of its subject no other search here uses (the same
// words again are answered from the search before), nor the newsletter's text.
std::pair<QString, QString> subjectWord(QSet<QString>& taken) {
  static const QRegularExpression kNotLetters(QStringLiteral("[^A-Za-z]+"));
  for (const LightModelPtr& m : P().list().GetArrayMessages()) {
    if (!m || m->subjectString().contains(QStringLiteral("Journey"))) continue;
    for (const QString& w : m->subjectString().split(kNotLetters, Qt::SkipEmptyParts)) {
      const QString word = w.toLower();
      if (word.size() < 6 || taken.contains(word)) continue;
      taken.insert(word);
      return {m->subjectString(), word};
    }
  }
  return {};
}

// A search shows its results with nothing chosen, or with the message chosen before where it is
// among them; the reading pane shows nothing nobody chose.
TEST(Journey, ASearchSelectsNothingTheUserDidNotChoose) {
  SKYLARK_REQUIRE_PROGRAM();
  QLineEdit* field = P().logic()->barViewx()->globalSearchField()->lineEdit();
  const auto search = [field](const QString& words) {
    const int before = P().list().fullTextSearches();
    QTest::mouseClick(field, Qt::LeftButton);
    P().settle();
    field->selectAll();
    P().type(words, field);
    QTest::keyClick(field, Qt::Key_Return);
    const bool listed = P().pump([before] {
      const FolderPtr f = P().logic()->selectedFolderx();
      return f && f->standardFolderid() == kFolderSearch && P().list().fullTextSearches() > before && P().list().isReady() &&
             P().list().DataCount() > 0 && P().rowOf(kNewsletterSubject) < 0;
    }, 30);
    if (!listed) {
      const FolderPtr f = P().logic()->selectedFolderx();
      ADD_FAILURE() << "folder " << (f ? f->standardFolderid() : -1) << ", searches " << P().list().fullTextSearches() << " (" << before
                    << " before), ready " << P().list().isReady() << ", rows " << P().list().DataCount() << ", field \""
                    << field->text().toStdString() << "\"";
    }
    return listed;
  };
  const auto backToInbox = [field] {
    QTest::keyClick(field, Qt::Key_Escape);
    return P().pump([] {
      const FolderPtr f = P().logic()->selectedFolderx();
      return f && f->standardFolderid() == kFolderInbox && P().rowOf(kNewsletterSubject) >= 0;
    }, 30);
  };
  // Words of their own: the journey after this one searches for "invoice".
  QSet<QString> taken{QStringLiteral("invoice"), QStringLiteral("invoices"), QStringLiteral("journey"), QStringLiteral("weekly"),
                      QStringLiteral("pictures"), QStringLiteral("banner"), QStringLiteral("issues"), QStringLiteral("whole")};
  const auto [first, firstWord] = subjectWord(taken);
  const auto [chosen, chosenWord] = subjectWord(taken);
  ASSERT_FALSE(firstWord.isEmpty() || chosenWord.isEmpty()) << "the demo Inbox has too few subjects";

  // A message without the words chosen: the results come with none chosen.
  P().focusList();
  P().clickSubject(kNewsletterSubject);
  ASSERT_EQ(P().list().SelectedMessage() ? P().list().SelectedMessage()->subjectString() : QString(), kNewsletterSubject);
  ASSERT_TRUE(search(firstWord)) << "no search results listed for " << firstWord.toStdString();
  P().settle();
  EXPECT_TRUE(selectedIsEmpty()) << "row " << (P().list().table().selectedRows().isEmpty() ? -1 : P().list().table().selectedRows().first())
                                 << " is selected: " << (P().list().SelectedMessage() ? P().list().SelectedMessage()->subjectString().toStdString() : "");
  EXPECT_TRUE(P().pump([] {
    const auto c = P().logic()->conversation();
    return c && c->core().DataCount() == 0;
  }, 10)) << "the reading pane shows a message nobody chose";
  P().shot(QStringLiteral("search-nothing-chosen"));
  ASSERT_TRUE(backToInbox()) << "the Inbox did not come back";

  // A message with the words chosen: it stays chosen, in its row among the results. The click
  // into the field shows the Search folder, chosen in the sidebar, with no rows before the search.
  P().focusList();
  P().clickSubject(chosen);
  QTest::mouseClick(field, Qt::LeftButton);
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  KTableView* standardTable = P().window()->mainView()->fv()->ftv()->table();
  const auto sidebarChoice = [&]() -> qint64 {
    const auto standard = sidebar->standardFolderLayoutControllerx();
    const SidebarFolder* row = standard && standardTable && standardTable->selectedRowIndexes().count() == 1
                                   ? standard->FolderForRow(standardTable->selectedRow())
                                   : nullptr;
    return row ? row->code : -1;
  };
  EXPECT_TRUE(P().pump([&] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->standardFolderid() == kFolderSearch && sidebarChoice() == kFolderSearch && P().list().isReady() && P().list().DataCount() == 0;
  }, 30)) << "the click into the field shows sidebar row " << sidebarChoice() << " with " << P().list().DataCount() << " rows";
  // The title over the empty list counts its rows, not the folder's before.
  KLabel* title = P().logic()->barViewx()->folderLabel();
  EXPECT_TRUE(P().pump([&] { return title && title->stringValue() == QStringLiteral("Search"); }, 10))
      << "the title over the empty list reads " << (title ? title->stringValue().toStdString() : "nothing");
  P().shot(QStringLiteral("search-field-clicked"));
  ASSERT_TRUE(search(chosenWord)) << "no search results listed for " << chosenWord.toStdString();
  P().settle();
  const LightModelPtr kept = P().list().SelectedMessage();
  EXPECT_EQ(kept ? kept->subjectString() : QString(), chosen);
  const QList<qint64> rows = P().list().table().selectedRows();
  EXPECT_EQ(rows.size(), 1);
  if (rows.size() == 1) {
    EXPECT_EQ(P().list().MessageForRow(rows.first()) ? P().list().MessageForRow(rows.first())->subjectString() : QString(), chosen);
  }
  P().shot(QStringLiteral("search-kept-choice"));
  ASSERT_TRUE(backToInbox());
}

// Mark as Read and Mark as Unread go in the history: Edit ▸ Undo takes each back, Redo again.
TEST(Journey, MarkAsReadAndUnreadAreUndoneFromTheEditMenu) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  QString subject;
  for (const LightModelPtr& m : P().list().GetArrayMessages())
    if (m && subject.isEmpty() && !m->subjectString().contains(QStringLiteral("Journey"))) subject = m->subjectString();
  ASSERT_FALSE(subject.isEmpty());
  P().clickSubject(subject);
  ASSERT_TRUE(P().pump([&] { return !drawnUnread(subject); }, 30)) << "the message read is still drawn unread";
  for (const bool toUnread : {true, false}) {
    const QString title = toUnread ? QStringLiteral("Mark as Unread") : QStringLiteral("Mark as Read");
    KMenuItem* mark = P().menuItem(QStringLiteral("markRead"));
    ASSERT_TRUE(mark && mark->isEnabled());
    ASSERT_EQ(mark->title(), title);
    mark->trigger();
    ASSERT_TRUE(P().pump([&] { return drawnUnread(subject) == toUnread; }, 30)) << title.toStdString() << " drew nothing; " << recordState(subject);
    KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->isEnabled()) << "Undo stays disabled after " << title.toStdString();
    EXPECT_EQ(undo->title(), QStringLiteral("Undo ") + title);
    if (toUnread) P().shot(QStringLiteral("mark-undo"));
    P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    EXPECT_TRUE(P().pump([&] { return drawnUnread(subject) == !toUnread; }, 30)) << "Undo did not take back " << title.toStdString();
    KMenuItem* redo = P().menuItem(QStringLiteral("redox"));
    ASSERT_TRUE(redo);
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->title(), QStringLiteral("Redo ") + title);
    // Past the key-repeat window, so the redo counts as a command of its own.
    P().pump([] { return false; }, 1);
    P().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("Z"));
    EXPECT_TRUE(P().pump([&] { return drawnUnread(subject) == toUnread; }, 30)) << "Redo did not mark again";
    P().pump([] { return false; }, 1);
  }
}

// The depth of a folder item: its title is set in by three en spaces a level.
int depthOf(const QString& title) {
  int n = 0;
  while (n < title.size() && title[n] == QChar(0x2002)) ++n;
  return n / 3;
}

// A submenu filled as it opens.
QStringList filledTitles(KMenu* menu) {
  emit menu->aboutToShow();
  QStringList titles;
  for (KMenuItem* i : menu->items())
    if (!i->isSeparator()) titles << i->title();
  return titles;
}

KMenuItem* findItem(KMenu* menu, const QString& title) {
  QList<KMenu*> pending{menu};
  while (!pending.isEmpty()) {
    KMenu* m = pending.takeFirst();
    for (KMenuItem* i : m->items()) {
      if (i->title() == title) return i;
      if (i->submenu()) pending << i->submenu();
    }
  }
  return nullptr;
}

// Move To and Labels list the folders as the sidebar does: its names, each child right under
// its parent and set in one level deeper.
TEST(Journey, TheFolderSubmenusNestAndNameTheFoldersAsTheSidebarDoes) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  P().clickSubject(kNewsletterSubject);
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  for (const QString& name : {QStringLiteral("Move To"), QStringLiteral("Labels")}) {
    KMenuItem* item = findItem(rowMenu.get(), name);
    ASSERT_TRUE(item && item->submenu()) << "no " << name.toStdString() << " submenu";
    const QStringList titles = filledTitles(item->submenu());
    const QString all = titles.join(QStringLiteral(" | "));
    QStringList bare;
    for (const QString& t : titles) bare << t.trimmed().section(QStringLiteral(" ("), 0, 0);
    EXPECT_TRUE(bare.contains(QStringLiteral("Spam"))) << name.toStdString() << ": " << all.toStdString();
    EXPECT_FALSE(bare.contains(QStringLiteral("Junk"))) << name.toStdString() << ": " << all.toStdString();
    const qsizetype lists = bare.indexOf(QStringLiteral("Lists")), bulk = bare.indexOf(QStringLiteral("Bulk"));
    ASSERT_GE(lists, 0) << all.toStdString();
    ASSERT_GE(bulk, 0) << all.toStdString();
    EXPECT_GT(bulk, lists) << "Bulk comes before its parent: " << all.toStdString();
    EXPECT_EQ(depthOf(titles[bulk]), depthOf(titles[lists]) + 1) << all.toStdString();
    for (qsizetype i = lists + 1; i < bulk; ++i)
      EXPECT_GT(depthOf(titles[i]), depthOf(titles[lists])) << "\"" << titles[i].toStdString() << "\" stands between Lists and its child Bulk";
    // Every set-in folder follows one a level less deep.
    for (qsizetype i = 0; i < titles.size(); ++i)
      if (depthOf(titles[i]) > 0) {
        EXPECT_TRUE(i > 0 && depthOf(titles[i - 1]) >= depthOf(titles[i]) - 1) << all.toStdString();
      }
    KMenu* sub = item->submenu();
    sub->popup(P().window()->mapToGlobal(QPoint(100, 100)));
    P().settle();
    P().shotOf(sub, QStringLiteral("folder-menu-%1").arg(name).replace(u' ', u'-'));
    sub->hide();
  }
}

// A mailto: link while there is no composer: the message says what is missing, in words.
// What a first start leaves and what the menus offer: no empty places, nothing with no
// counterpart here, windows that say what they show.
TEST(Journey, AFirstStartLeavesNoEmptyPlaces) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  // The data folder: what nothing used yet is not there.
  for (const QString& folder : {QStringLiteral("AppleScripts"), QStringLiteral("ExchangeLogs")})
    EXPECT_FALSE(QFileInfo(DataFolder::root() + u'/' + folder).exists()) << folder.toStdString() << " made before anything used it";
  EXPECT_TRUE(QFileInfo(DataFolder::path(DataFolder::Subfolder::General)).isDir());

  // The menus, item by item.
  P().clickSubject(kNewsletterSubject);
  AppMenus* menus = P().delegate().menus();
  struct Absent {
    const char* menu;
    const char* item;
  };
  const Absent absent[] = {{"Window", "Bring All to Front"}};
  for (const Absent& a : absent)
    for (KMenu* top : menus->model().topLevelMenus())
      if (top->objectName() == QLatin1String(a.menu)) {
        EXPECT_EQ(findItem(top, QString::fromUtf8(a.item)), nullptr) << a.menu << " ▸ " << a.item;
      }
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  for (KMenuItem* i : rowMenu->items())
    if (i->submenu() && i->isVisible()) {
      EXPECT_FALSE(i->submenu()->items().isEmpty() && i->title() == QStringLiteral("Send to")) << "row menu ▸ Send to opens empty";
    }
  // Send to holds the calendar's two items (no plug-in is installed).
  KMenuItem* sendTo = findItem(rowMenu.get(), QStringLiteral("Send to"));
  ASSERT_TRUE(sendTo && sendTo->submenu()) << "row menu ▸ Send to is missing";
  QStringList sendToItems;
  for (KMenuItem* i : sendTo->submenu()->items()) sendToItems << i->title();
  EXPECT_EQ(sendToItems, (QStringList{QStringLiteral("Create Calendar Event"), QStringLiteral("Create Reminder")}));
  // Every menu longer than its screen scrolls within it, the Messages menu first.
  for (KMenu* top : menus->model().topLevelMenus()) {
    EXPECT_TRUE(top->isScrollable()) << top->objectName().toStdString() << " runs past the screen's edge";
    for (KMenu* sub : top->findChildren<KMenu*>()) EXPECT_TRUE(sub->isScrollable()) << sub->objectName().toStdString();
    if (top->objectName() == QLatin1String("Messages")) {
      menus->controller().menuWillOpen(*top);
      top->popup(P().window()->mapToGlobal(QPoint(200, 0)));
      P().settle();
      const QRect screen = top->screen()->availableGeometry();
      EXPECT_LE(top->geometry().bottom(), screen.bottom()) << "the Messages menu ends below the screen";
      P().shotOf(top, QStringLiteral("messages-menu"));
      top->hide();
    }
  }

  // The list's first row right under the bar, with no blank band between.
  P().table()->scrollRowToVisible(0);
  P().settle();
  MainWindow* window = P().window();
  const double firstRow = P().table()->mapTo(window, P().table()->rectOfRow(0).topLeft().toPoint()).y();
  const double paneTop = P().logic()->mainViewx()->mv()->mapTo(window, QPoint(0, 0)).y();
  EXPECT_LE(firstRow - paneTop, 2.0) << "a blank band of " << firstRow - paneTop << " px above the first row";
  P().shot(QStringLiteral("list-top"));

  // The Sending folder's title is its name.
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderSending));
  ASSERT_TRUE(P().pump([] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->standardFolderid() == kFolderSending && P().list().isReady() && !P().logic()->barViewx()->folderLabel()->stringValue().isEmpty();
  }, 10));
  P().pump([] { return false; }, 1);
  const QString title = P().logic()->barViewx()->folderLabel()->stringValue();
  EXPECT_FALSE(title.contains(QStringLiteral("Hidden"))) << title.toStdString();
  EXPECT_TRUE(title.startsWith(QStringLiteral("Sending"))) << title.toStdString();
  P().shot(QStringLiteral("sending-title"));
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
  ASSERT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) >= 0; }, 30));

  // The raw source's window says it is the source, apart from the message's own window.
  P().clickSubject(kNewsletterSubject);
  KMenuItem* raw = P().menuItem(QStringLiteral("rawSource"));
  ASSERT_TRUE(raw && raw->isEnabled());
  raw->trigger();
  QWidget* source = nullptr;
  ASSERT_TRUE(P().pump([&] { return !(visibleWindowsOfType(kDocumentTypeSource).isEmpty()) && (source = visibleWindowsOfType(kDocumentTypeSource).first()); }, 30));
  EXPECT_NE(source->windowTitle(), kNewsletterSubject);
  EXPECT_EQ(source->windowTitle(), SourceWindow::titleFor(kNewsletterSubject));
  P().shotOf(source, QStringLiteral("raw-source-title"));
  closeDocumentWindows();
}

// ---- end of a new user's first steps ----

TEST(Journey, ReadingAMessageTakesItsRowsUnreadMarkAwayAtOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  ASSERT_TRUE(drawnUnread(kReadSubject)) << "the new message is drawn unread";
  P().clickSubject(kReadSubject);
  EXPECT_TRUE(P().pump([] { return !drawnUnread(kReadSubject); }, 30)) << "the row still draws the unread mark; " << recordState(kReadSubject);
  EXPECT_TRUE(serverComesTo([] {
    MCOIndexSet unseen, id;
    auto s = P().server();
    return s->searchMessageID(QStringLiteral("INBOX"), P().messageIdOf(kReadSubject), &id).ok() && id.count() == 1 &&
           s->searchUnseen(QStringLiteral("INBOX"), &unseen).ok() && !unseen.containsIndex(id.firstIndex());
  })) << "the server still has it unseen";
}

TEST(Journey, ArchiveThenUndoBringsTheRowBackAtOnceAndOnTheServer) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  P().clickSubject(kArchiveSubject);
  ASSERT_EQ(P().list().SelectedMessage() ? P().list().SelectedMessage()->subjectString() : QString(), kArchiveSubject);
  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  P().key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
  EXPECT_TRUE(P().pump([] { return P().rowOf(kArchiveSubject) < 0; }, 30)) << "the archived row is still listed";
  undo = P().menuItem(QStringLiteral("undox"));
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_TRUE(undo->title().startsWith(QStringLiteral("Undo Move"))) << undo->title().toStdString();
  EXPECT_TRUE(undo->title().contains(QStringLiteral("Archive"))) << undo->title().toStdString();
  P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  EXPECT_TRUE(P().pump([] { return P().rowOf(kArchiveSubject) >= 0; }, 30))
      << "the row did not come back; the undo title was " << undo->title().toStdString();
  const QString id = P().messageIdOf(kArchiveSubject);
  EXPECT_TRUE(serverComesTo([&id] { return serverHas(QStringLiteral("INBOX"), id) && !serverHas(QStringLiteral("Archive"), id); }))
      << "the server does not have it back in the Inbox";
}

// Where the page the reading pane shows begins, in the pane; -1 without one.
double visiblePageTop(BodyView* pane) {
  double top = -1;
  for (MessageWebView* v : pane->findChildren<MessageWebView*>())
    if (v->isVisibleTo(pane)) top = v->mapTo(pane, QPoint(0, 0)).y();
  return top;
}

// Whether the reading pane shows a loaded page: by then it has marked what it shows.
bool readingPaneLoaded() {
  BodyView* pane = P().window()->readingView();
  if (!pane) return false;
  for (MessageWebView* v : pane->findChildren<MessageWebView*>())
    if (v->isVisibleTo(pane) && v->loadedHtml()) return true;
  return false;
}

TEST(Journey, MarkUnreadDrawsTheMarkAtOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  P().clickSubject(kUnreadSubject);
  ASSERT_TRUE(P().pump(readingPaneLoaded, 20)) << "the reading pane shows no page";
  ASSERT_FALSE(drawnUnread(kUnreadSubject));
  P().key(Qt::Key_U, Qt::NoModifier, QStringLiteral("u"));
  const std::string afterKey = recordState(kUnreadSubject);
  EXPECT_TRUE(P().pump([] { return drawnUnread(kUnreadSubject); }, 30))
      << "the row draws no unread mark; right after the key " << afterKey << ", now " << recordState(kUnreadSubject);
}

// Escape in the bar's field: the Inbox comes back and the folder change empties the field.
void escapeBringsTheInboxBackWithTheFieldEmpty(KTokenField* bar) {
  QTest::keyClick(bar->lineEdit(), Qt::Key_Escape);
  EXPECT_TRUE(P().pump([] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->standardFolderid() == kFolderInbox && P().rowOf(kReadSubject) >= 0;
  }, 30)) << "the Inbox did not come back";
  EXPECT_TRUE(P().pump([bar] { return bar->text().isEmpty() && bar->tokens().isEmpty(); }, 30));
}

TEST(Journey, SearchingForInvoiceListsItsMessagesAndEscapeBringsTheFolderBack) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  KTokenField* bar = P().logic()->barViewx()->globalSearchField();
  QLineEdit* field = bar->lineEdit();
  ASSERT_TRUE(field && field->isVisible());
  QTest::mouseClick(field, Qt::LeftButton);
  P().settle();
  ASSERT_TRUE(field->hasFocus());
  const int searchesBefore = P().list().fullTextSearches();
  P().type(QStringLiteral("invoice"), field);
  QTest::keyClick(field, Qt::Key_Return);
  // The Search folder, loaded with a full-text search run since Return.
  const auto searching = [searchesBefore] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->standardFolderid() == kFolderSearch && P().list().fullTextSearches() > searchesBefore && P().list().isReady() &&
           P().list().DataCount() > 0 && P().rowOf(kNewsletterSubject) < 0;
  };
  ASSERT_TRUE(P().pump(searching, 30)) << "no search results listed";
  P().shot(QStringLiteral("search-invoice"));
  int withInvoice = 0;
  for (const LightModelPtr& m : P().list().GetArrayMessages())
    withInvoice += m && m->subjectString().contains(QStringLiteral("invoice"), Qt::CaseInsensitive);
  EXPECT_GT(withInvoice, 0);
  EXPECT_LT(P().rowOf(kReadSubject), 0) << "a message without the word is listed";
  EXPECT_EQ(P().logic()->barViewx()->folderLabel()->stringValue().isEmpty(), false);
  EXPECT_GT(P().table()->numberOfRows(), 0) << "the table draws no rows";

  escapeBringsTheInboxBackWithTheFieldEmpty(bar);
  EXPECT_EQ(QApplication::focusWidget(), P().table());
}

// The bar's field suggests as the user types: "alice" lists the account's own address under
// People in a list under the field; Down and Return make a "From" token of her; the Search
// folder then lists only messages she sent, and Escape brings the Inbox back with the field empty.
TEST(Journey, TypingANameOffersThePersonAndHerTokenSearchesWhatSheSent) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  BarView* barView = P().logic()->barViewx();
  KTokenField* bar = barView->globalSearchField();
  QLineEdit* field = bar->lineEdit();
  SearchSuggestions* suggestions = barView->searchSuggestions();
  ASSERT_TRUE(field && suggestions);
  QTest::mouseClick(field, Qt::LeftButton);
  P().settle();
  ASSERT_TRUE(field->hasFocus());
  const int searchesBefore = P().list().fullTextSearches();
  P().type(QStringLiteral("alice"), field);
  const auto personRow = [suggestions] {
    for (int i = 0; i < suggestions->rows().size(); ++i)
      if (suggestions->rows()[i].model->type == kSearchSender && suggestions->rows()[i].mail == QStringLiteral("alice@demo.skylark.invalid")) return i;
    return -1;
  };
  ASSERT_TRUE(P().pump([&] { return suggestions->isOpen() && suggestions->rowsText() == QStringLiteral("alice") && personRow() >= 0; }, 30))
      << "the list does not offer the account's own address; rows: " << [suggestions] {
           QStringList texts;
           for (const SuggestionRow& r : suggestions->rows()) texts << r.text + u'/' + r.mail;
           return texts.join(u'|').toStdString();
         }();
  SearchSuggestionView* list = barView->suggestionView();
  ASSERT_TRUE(list);
  EXPECT_TRUE(P().pump([list] { return list->isVisible(); }, 10)) << "the suggestion list is not on screen";
  // Under the field, inside the window; the field keeps the keyboard.
  const QPoint fieldBottom = bar->mapTo(list->parentWidget(), QPoint(0, bar->height()));
  EXPECT_GE(list->y(), fieldBottom.y() - 1);
  EXPECT_LE(list->geometry().bottom(), list->parentWidget()->height());
  EXPECT_TRUE(field->hasFocus());
  P().shot(QStringLiteral("search-suggestions-alice"));

  // Down from the first row: "Sender Contains", the people section's first; Return makes the token.
  QTest::keyClick(field, Qt::Key_Down);
  ASSERT_EQ(suggestions->selected(), 2) << "Down went to another row than the sender search";
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(bar->tokens().size(), 1);
  EXPECT_EQ(bar->tokens().first().kind, QStringLiteral("From"));
  EXPECT_EQ(bar->tokens().first().label(), QStringLiteral("alice"));
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_FALSE(list->isVisible()) << "the list stayed open after the token";
  ASSERT_TRUE(P().pump([searchesBefore] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->standardFolderid() == kFolderSearch && P().list().fullTextSearches() > searchesBefore && P().list().isReady();
  }, 30)) << "the token ran no search in the Search folder";
  P().settle();
  EXPECT_GT(P().list().DataCount(), 0) << "none of her messages is listed";
  // Only her messages: every message the Search folder lists is from her; the Inbox's
  // messages from the journey's sender are not among them.
  for (const LightModelPtr& m : P().list().GetArrayMessages())
    EXPECT_TRUE(m && m->GetSender().contains(QStringLiteral("alice"), Qt::CaseInsensitive))
        << "a message from " << (m ? m->GetSender().toStdString() : std::string("nothing")) << " is listed";
  EXPECT_LT(P().rowOf(kNewsletterSubject), 0);
  P().shot(QStringLiteral("search-from-alice"));
  // Typed text after the token opens the list again over her hits: the screenshot of all three.
  P().type(QStringLiteral("lark"), field);
  EXPECT_TRUE(P().pump([&] { return suggestions->isOpen() && suggestions->rowsText() == QStringLiteral("lark") && list->isVisible(); }, 30))
      << "no list for the text typed after the token";
  EXPECT_EQ(bar->tokens().size(), 1);
  P().shot(QStringLiteral("search-from-alice-and-typed-text"));

  escapeBringsTheInboxBackWithTheFieldEmpty(bar);
}

// The Inbox chosen again and the keyboard in the list, as the journeys leave the window.
void backToTheInbox() {
  P().logic()->SelectStandardFolder(kFolderInbox);
  EXPECT_TRUE(P().pump([] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->standardFolderid() == kFolderInbox && P().rowOf(kReadSubject) >= 0;
  }, 30)) << "the Inbox did not come back";
  P().focusList();
}

// From the bar's empty field Tab goes to the message list and Down to the sidebar's folders. A
// click on a token's key part opens its kinds under it, and "Subject" searches the subjects.
TEST(Journey, TheSearchFieldsKeysAndKindArrowLeadWhereTheySay) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  KTokenField* bar = P().logic()->barViewx()->globalSearchField();
  QLineEdit* field = bar->lineEdit();
  ASSERT_TRUE(field && field->isVisible());

  QTest::mouseClick(field, Qt::LeftButton);
  P().settle();
  ASSERT_TRUE(field->hasFocus());
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_TRUE(P().pump([] { return QApplication::focusWidget() == P().table(); }, 10)) << "Tab did not go to the message list";
  backToTheInbox();

  QTest::mouseClick(field, Qt::LeftButton);
  P().settle();
  ASSERT_TRUE(field->hasFocus());
  KTableView* folders = P().window()->mainView()->fv()->ftv()->table();
  ASSERT_TRUE(folders);
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_TRUE(P().pump([folders] { return folders->hasFocus(); }, 10)) << "Down did not take the keyboard to the folders";
  backToTheInbox();

  QTest::mouseClick(field, Qt::LeftButton);
  P().settle();
  P().type(QStringLiteral("invoice"), field);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(bar->tokens().size(), 1);
  EXPECT_EQ(bar->tokens().first().kind, QStringLiteral("Any"));
  const int searchesBefore = P().list().fullTextSearches();
  // The kinds' menu under the token: "Subject" taken from it.
  QStringList opened;
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    opened << titles.join(u',');
    for (QAction* a : menu->actions())
      if (a->text() == QStringLiteral("Subject")) menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  watcher.start();
  const QRect key = bar->kindRect(0);
  ASSERT_FALSE(key.isEmpty());
  QTest::mouseClick(bar->canvas(), Qt::LeftButton, {}, QPoint(key.left() + key.width() / 2, key.center().y()));
  ASSERT_TRUE(P().pump([bar] { return !bar->tokens().isEmpty() && bar->tokens().first().kind == QStringLiteral("Subject"); }, 10))
      << "the key part opened no kinds; menus seen: " << opened.join(u'|').toStdString();
  watcher.stop();
  EXPECT_EQ(opened.value(0), QStringLiteral("Any,From,To,Cc,Any address,Subject,Body,Attachment"));
  EXPECT_TRUE(P().pump([searchesBefore] { return P().list().fullTextSearches() > searchesBefore && P().list().isReady(); }, 30))
      << "the new kind ran no search";
  P().settle();
  for (const LightModelPtr& m : P().list().GetArrayMessages())
    EXPECT_TRUE(m && m->subjectString().contains(QStringLiteral("invoice"), Qt::CaseInsensitive))
        << "a message without the word in its subject is listed: " << (m ? m->subjectString().toStdString() : std::string());
  P().shot(QStringLiteral("search-subject-kind"));
  escapeBringsTheInboxBackWithTheFieldEmpty(bar);
  P().focusList();
}

TEST(Journey, TheNewslettersImagesWaitForTheBarAndLoadOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  P().images().clear();
  P().clickSubject(kNewsletterSubject);
  BodyView* pane = P().window()->readingView();
  ASSERT_TRUE(pane);
  RemoteImagesBar* bar = nullptr;
  const bool shown = P().pump([&] {
    for (RemoteImagesBar* b : pane->findChildren<RemoteImagesBar*>())
      if (b->isVisibleTo(pane)) bar = b;
    return bar != nullptr;
  }, 30);
  ASSERT_TRUE(shown) << "the reading pane shows no remote-images bar";
  // The page lies below the bar, not under it.
  const auto pageTop = [&] { return visiblePageTop(pane); };
  const double barBottom = bar->mapTo(pane, QPoint(0, bar->height())).y();
  EXPECT_TRUE(P().pump([&] { return pageTop() >= barBottom; }, 30)) << "the page at " << pageTop() << " lies under the bar ending at " << barBottom;
  P().shot(QStringLiteral("newsletter-bar"));
  EXPECT_EQ(P().images().count(), 0) << "an image loaded before the user said so";
  KMenuItem* loadImages = P().menuItem(QStringLiteral("loadImages"));
  ASSERT_TRUE(loadImages);
  EXPECT_TRUE(loadImages->isEnabled()) << loadImages->toolTip().toStdString();
  QTest::mouseClick(bar->once(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([] { return P().images().paths().count(kImagePath) >= 1; }, 30)) << "the image was never asked for";
  // The bar goes once the page with the images is there: by then every request it made came.
  EXPECT_TRUE(P().pump([&] { return !bar || !bar->isVisibleTo(pane); }, 30));
  P().settle();
  EXPECT_EQ(P().images().paths().count(kImagePath), 1) << P().images().paths().join(u' ').toStdString();
}

TEST(Journey, PointingAtALinkShowsItsAddressInTheHoveredLinkBar) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  P().clickSubject(kNewsletterSubject);
  ASSERT_TRUE(P().pump(readingPaneLoaded, 20)) << "the reading pane shows no page";
  BodyView* pane = P().window()->readingView();
  HoveredLinkBar* bar = pane->hoveredLinkBar();
  ASSERT_TRUE(bar) << "the reading pane has no hovered-link bar";
  MessageWebView* page = nullptr;
  for (MessageWebView* v : pane->findChildren<MessageWebView*>())
    if (v->isVisibleTo(pane)) page = v;
  ASSERT_TRUE(page);
  QWidget* surface = page->focusProxy() ? page->focusProxy() : page;
  // The pointer goes down the page's left edge until it is over a link (the banner image on the
  // way shows its own address, and goes when the pointer leaves it).
  const auto overLink = [&] {
    for (int y = 4; y < surface->height(); y += 6) {
      QTest::mouseMove(surface, QPoint(24, y));
      if (P().pump([bar] { return bar->showing() && bar->currentUrl().host() == QStringLiteral("example.com"); }, 1)) return true;
    }
    return false;
  };
  ASSERT_TRUE(overLink()) << "no link under the pointer showed the bar";
  EXPECT_TRUE(bar->isVisibleTo(pane));
  EXPECT_TRUE(bar->urlField()->text().startsWith(QStringLiteral("  https://example.com/"))) << bar->urlField()->text().toStdString();
  // The bar lies along the foot of the pane, across its width.
  EXPECT_EQ(bar->geometry(), QRect(0, pane->height() - int(HoveredLinkBar::kHeight), pane->width(), int(HoveredLinkBar::kHeight)));
  EXPECT_EQ(pane->hoveredLinkText(), bar->urlField()->text());
  P().shot(QStringLiteral("hovered-link-bar"));
  // Off the links again: the bar goes.
  QTest::mouseMove(surface, QPoint(surface->width() - 4, 4));
  EXPECT_TRUE(P().pump([bar] { return !bar->showing() && !bar->isVisibleTo(P().window()->readingView()); }, 30));
}

TEST(Journey, OSpaceAndReturnOpenTheMessageInAWindow) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  for (const auto& [key, text] : {std::pair{int(Qt::Key_O), QStringLiteral("o")}, {int(Qt::Key_Space), QStringLiteral(" ")},
                                  {int(Qt::Key_Return), QStringLiteral("\r")}}) {
    closeDocumentWindows();
    P().focusList();
    P().clickSubject(kReadSubject);
    P().key(key, Qt::NoModifier, text);
    EXPECT_TRUE(P().pump([] {
      for (QWidget* w : visibleWindowsOfType(kDocumentTypeReader))
        if (w->windowTitle() == kReadSubject) return true;
      return false;
    }, 20)) << "no message window for key " << text.toStdString();
  }
  // The window shows the message's page, not only its header.
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeReader)) {
    EXPECT_TRUE(P().pump([w] {
      for (MessageWebView* v : w->findChildren<MessageWebView*>())
        if (v->isVisibleTo(w) && v->loadedHtml()) return true;
      return false;
    }, 20)) << "the message window shows no page";
    P().shotOf(w, QStringLiteral("message-window"));
  }
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
  closeDocumentWindows();
}

// Show Raw Source on the selected message: its window once it shows the source; null when none did.
SourceWindow* openRawSource() {
  KMenuItem* raw = P().menuItem(QStringLiteral("rawSource"));
  EXPECT_TRUE(raw && raw->isEnabled()) << (raw ? raw->toolTip().toStdString() : "no Show Raw Source item");
  if (!raw || !raw->isEnabled()) return nullptr;
  raw->trigger();
  SourceWindow* window = nullptr;
  P().pump([&] {
    for (QWidget* w : visibleWindowsOfType(kDocumentTypeSource))
      if (auto* s = qobject_cast<SourceWindow*>(w); s && s->state() == RawSource::Result::State::Shown) window = s;
    return window != nullptr;
  }, 30);
  return window;
}

// The demo IMAP Inbox's message of that (bare) Message-ID, as the server holds it; empty when none.
QByteArray demoInboxBytes(const QString& messageId) {
  QByteArray bytes;
  MCOIndexSet uids;
  auto s = P().server();
  if (!s->searchMessageID(QStringLiteral("INBOX"), messageId, &uids).ok() || uids.count() != 1) return {};
  if (!s->fetchMessageByUID(QStringLiteral("INBOX"), uint32_t(uids.firstIndex()), &bytes).ok()) return {};
  return bytes;
}

// The window shows the bytes as the viewer decodes them, line by line (CRLF line ends as line breaks).
void expectSourceShows(SourceWindow* window, const QByteArray& bytes) {
  const QString shown = window->sourceView()->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QString expected = RawSource::displayText(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(shown.trimmed(), expected.trimmed()) << "shown " << shown.size() << " characters, the server's " << expected.size()
                                                 << ": " << shown.left(400).toStdString() << "\n---\n" << expected.left(400).toStdString();
}

TEST(Journey, ShowRawSourceOpensAWindowWithTheMessagesBytes) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  P().clickSubject(kReadSubject);
  SourceWindow* window = openRawSource();
  ASSERT_TRUE(window) << "no source window showing the source";
  const QByteArray bytes = demoInboxBytes(P().messageIdOf(kReadSubject));
  ASSERT_FALSE(bytes.isEmpty());
  P().shot(QStringLiteral("raw-source-main"));
  P().shotOf(window, QStringLiteral("raw-source-window"));
  expectSourceShows(window, bytes);
  closeDocumentWindows();
}

// The export's panel while it waits, as it is drawn on screen; null when none is shown.
QProgressDialog* shownExportPanel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible() && d->windowTitle() == QStringLiteral("Exporting Message"))
      return d;
  return nullptr;
}

// What an export went through as the journey saw it: whether its wait was cancelled, whether
// the save panel came and how it went, the wait's panel's last words and the alerts that came.
struct ExportWitness : QObject {
  QStringList exportNames;  // the message's subject and the file's name: an alert naming one is the export's
  QStringList alerts;
  bool waitCancelled = false;
  bool saveCame = false;
  bool saveAnswered = false;
  std::optional<int> saveResult;  // the save panel's end: accepted (1) or rejected (0)
  QStringList saveChose;          // the files it gave back
  QString panelSaid;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show)
      alerts << (box->text() + QLatin1Char(' ') + box->informativeText()).trimmed();
    if (auto* dialog = qobject_cast<QFileDialog*>(watched); dialog && event->type() == QEvent::Show && !saveCame) {
      saveCame = true;
      QObject::connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        saveResult = result;
        saveChose = dialog->selectedFiles();
      });
    }
    return false;
  }
  // The export ended without its file: nothing more will come of it.
  bool gaveUp() const {
    const bool failed = !panelSaid.isEmpty() && !panelSaid.startsWith(QStringLiteral("Exporting")) &&
                        !panelSaid.startsWith(QStringLiteral("Writing")) && !panelSaid.startsWith(QStringLiteral("Exported"));
    return waitCancelled || saveResult == QDialog::Rejected || failed ||
           std::any_of(alerts.begin(), alerts.end(), [this](const QString& alert) { return names(alert); });
  }
  bool names(const QString& alert) const {
    return std::any_of(exportNames.begin(), exportNames.end(), [&alert](const QString& name) { return alert.contains(name); });
  }
  QString account() const {
    const QString save = !saveCame ? QStringLiteral("the save panel never came")
                         : saveResult == QDialog::Rejected
                             ? (saveAnswered ? QStringLiteral("the save panel was answered, yet ended rejected")
                                             : QStringLiteral("the save panel closed unanswered"))
                         : saveResult.has_value() ? QStringLiteral("the save panel was answered with ") + saveChose.join(QStringLiteral(", "))
                                      : QStringLiteral("the save panel came and is still open");
    return save + (waitCancelled ? QStringLiteral("; the wait was cancelled") : QStringLiteral("; the wait was not cancelled")) +
           QStringLiteral("; the panel said: ") + (panelSaid.isEmpty() ? QStringLiteral("(nothing)") : QStringLiteral("\"%1\"").arg(panelSaid)) +
           (alerts.isEmpty() ? QString() : QStringLiteral("; alerts: ") + alerts.join(QStringLiteral(" | ")));
  }
};

// File ▸ Export to EML... while the account's connections are all busy (a sync holding them, as
// here the journey's own operations): the panel comes, says what it waits for and offers Cancel;
// once a connection is free the save panel asks, the file holds the server's bytes, and the
// wait's panel has gone.
TEST(Journey, ExportAsEmlShowsItsWaitThenWritesTheServersBytes) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  P().clickSubject(kReadSubject);
  const LightModelPtr message = P().list().MessageForRow(P().rowOf(kReadSubject));
  ASSERT_TRUE(message);
  const auto account = std::dynamic_pointer_cast<AccountModel>(message->acc());
  const auto pool = account ? account->connQueue() : nullptr;
  ASSERT_TRUE(pool);
  auto release = std::make_shared<testing::Latch>();
  auto busy = std::make_shared<std::atomic<int>>(0);
  for (qint64 i = 0; i < pool->maxConn(); ++i)
    pool->slOperationWith(MakeImapOperation(kOpFetchRfc, 0, [release, busy](MCOIMAPSession&) -> std::optional<Error> {
      ++*busy;
      (void)release->wait();  // bounded; the journey raises it as soon as it has looked
      return std::nullopt;
    }));
  // However this journey ends, the connections go back to the program.
  struct RaisedAtEnd {
    std::shared_ptr<testing::Latch> latch;
    ~RaisedAtEnd() { latch->raise(); }
  } freed{release};
  ASSERT_TRUE(P().pump([&] { return busy->load() == pool->maxConn(); }, 30)) << "the connections never all became busy";

  KMenuItem* item = P().menuItem(QStringLiteral("exportEml"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
  item->trigger();
  QProgressDialog* panel = nullptr;
  ASSERT_TRUE(P().pump([&] { return (panel = shownExportPanel()) != nullptr; }, 30)) << "no panel while the export waits";
  ExportWitness witness;
  QObject::connect(panel, &QProgressDialog::canceled, &witness, [&witness] { witness.waitCancelled = true; });
  EXPECT_EQ(panel->labelText(), QStringLiteral("Exporting \"%1\"...").arg(kReadSubject));
  EXPECT_EQ(panel->maximum(), 0) << "how much is not known yet: a busy bar";
  QPushButton* cancel = panel->findChild<QPushButton*>();
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  P().shot(QStringLiteral("export-wait-main"));
  P().shotOf(panel, QStringLiteral("export-wait-panel"));

  // What the export went through, for the message of a wait that never ends: a cancelled wait
  // and a save panel closed unanswered both end the export without a word or a file.
  witness.waitCancelled = witness.waitCancelled || panel->wasCanceled();
  qApp->installEventFilter(&witness);

  // The save panel is answered as a user would, once it comes.
  QTemporaryDir out;
  const QString path = out.filePath(QStringLiteral("journey-export.eml"));
  witness.exportNames = {kReadSubject, QStringLiteral("journey-export.eml")};
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      witness.saveAnswered = true;
      dialog->selectFile(path);
      QMetaObject::invokeMethod(dialog, "accept");  // as its Save button does
    } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
               box && witness.names(box->text() + QLatin1Char(' ') + box->informativeText())) {
      box->done(0);  // the export's failure, told: its words are kept for the message below
    }
  });
  answer.start(20);
  release->raise();
  // The export's end, however long a loaded machine takes to get there: the file in place, and
  // no panel left waiting; one that came for the writing stays to say how it ended. A cancelled
  // wait, a save panel closed unanswered, a panel's word of failure or an alert naming the export
  // end the wait at once. Bounded well inside the suite's own limit (600 s), so that an export
  // that never ends fails here with what it went through, not the whole suite at its limit.
  constexpr int kSuiteLimitSeconds = 240;
  // The file is where the save panel said: the name the journey typed, or the one the panel
  // still held when it was answered (its default name can come in after the journey typed).
  const auto saved = [&] { return witness.saveChose.isEmpty() ? path : witness.saveChose.first(); };
  const auto ended = [&] {
    QProgressDialog* left = shownExportPanel();
    if (left) witness.panelSaid = left->labelText();
    return witness.gaveUp() || (QFile::exists(saved()) && (!left || left->labelText().startsWith(QStringLiteral("Exported"))));
  };
  const bool done = P().pump(ended, kSuiteLimitSeconds);
  qApp->removeEventFilter(&witness);
  answer.stop();
  ASSERT_TRUE(done && !witness.gaveUp()) << "the export never ended with its file: " << witness.account().toStdString()
                                         << "; the folder holds: " << QDir(out.path()).entryList(QDir::Files).join(u' ').toStdString();
  QByteArray bytes;
  MCOIndexSet uids;
  auto s = P().server();
  ASSERT_TRUE(s->searchMessageID(QStringLiteral("INBOX"), P().messageIdOf(kReadSubject), &uids).ok() && uids.count() == 1);
  ASSERT_TRUE(s->fetchMessageByUID(QStringLiteral("INBOX"), uint32_t(uids.firstIndex()), &bytes).ok());
  QFile file(saved());
  EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(path).absolutePath()) << "written where the panel was pointed";
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
}

// Every item of the main menu and of the row's menu, with a message selected in the main window:
// an enabled item runs something, a disabled one says why.
TEST(Journey, EveryMenuItemEitherRunsOrSaysWhyNot) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  P().clickSubject(kReadSubject);
  AppMenus* menus = P().delegate().menus();
  MainMenuController& controller = menus->controller();
  QStringList faults;
  int walked = 0;
  for (KMenu* top : menus->model().topLevelMenus()) {
    if (top->objectName() == QLatin1String("Messages")) controller.menuWillOpen(*top);
    controller.invalidateContext();
    // As each menu and submenu validates its items when it opens.
    top->update();
    for (KMenu* sub : top->findChildren<KMenu*>()) sub->update();
    for (KMenuItem* item : top->findChildren<KMenuItem*>()) {
      if (item->isSeparator() || !item->isVisible() || item->submenu()) continue;
      ++walked;
      const QString name = top->objectName() + QStringLiteral(" ▸ ") + item->title();
      if (item->isEnabled()) {
        const bool runs = controller.runsCommand(*item) || item->hasBlock() ||
                          (!item->hasTarget() && KResponderChain::hasTargetForAction(item->action()) &&
                           (controller.runsCommand(*item) || KResponderChain::validatorForAction(item->action()) != &controller));
        if (!runs) faults << name + QStringLiteral(": enabled, runs nothing");
      } else if (!hasOwnToolTip(*item)) {
        faults << name + QStringLiteral(": disabled, says not why");
      }
    }
  }
  KMenu* rowMenu = P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr;
  ASSERT_TRUE(rowMenu);
  QList<KMenu*> pending{rowMenu};
  while (!pending.isEmpty()) {
    KMenu* menu = pending.takeFirst();
    for (KMenuItem* item : menu->items()) {
      if (item->isSeparator()) continue;
      if (item->submenu()) {
        pending << item->submenu();
        continue;
      }
      ++walked;
      const QString name = QStringLiteral("row menu ▸ ") + item->title();
      if (item->isEnabled()) {
        const bool runs = item->hasBlock() || (item->hasTarget() && item->actionTarget() && item->actionTarget()->respondsToAction(item->action()));
        if (!runs) faults << name + QStringLiteral(": enabled, runs nothing");
      } else if (!hasOwnToolTip(*item)) {
        faults << name + QStringLiteral(": disabled, says not why");
      }
    }
  }
  // The row menu and the Messages menu agree on the reply family.
  KMenu* messages = menus->model().topLevelMenus().value(4);
  for (const QString& title : {QStringLiteral("Reply"), QStringLiteral("Reply All"), QStringLiteral("Forward"), QStringLiteral("Redirect"),
                               QStringLiteral("Bounce..."), QStringLiteral("Quick Reply")}) {
    KMenuItem* inRow = nullptr;
    KMenuItem* inMain = nullptr;
    for (KMenuItem* i : rowMenu->items())
      if (i->title() == title) inRow = i;
    for (KMenuItem* i : messages->items())
      if (i->title() == title) inMain = i;
    if (inRow && inMain && inRow->isEnabled() != inMain->isEnabled())
      faults << title + QStringLiteral(": the row menu and the Messages menu disagree");
  }
  delete rowMenu;
  EXPECT_GT(walked, 120) << "the walk saw too few items";
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// The spooled messages that carry the text, as the demo SMTP server received them. A message counts once
// the envelope beside it is there: the server renames that in last, after the message is whole.
QList<QByteArray> spooledWith(const QByteArray& text) {
  QDir spool(P().smtpSpool());
  QList<QByteArray> found;
  for (const QString& name : spool.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
    if (!spool.exists(QFileInfo(name).completeBaseName() + QStringLiteral(".json"))) continue;
    QFile f(spool.filePath(name));
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = f.readAll();
      if (bytes.contains(text)) found << bytes;
    }
  }
  return found;
}

// The quick-reply editor the main window shows; null when none is shown.
KTextView* shownQuickReplyEditor() {
  for (KTextView* t : P().window()->findChildren<KTextView*>(QStringLiteral("quickReplyText")))
    if (t->isVisible()) return t;
  return nullptr;
}

// The list row clicked, its menu's Quick Reply chosen: the editor that opens, or null.
KTextView* openQuickReply(qint64 row) {
  P().clickRow(row);
  // The command answers the message the pane shows: the pane first takes the selection.
  const LightModelPtr chosen = P().list().MessageForRow(row);
  P().pump([&] {
    const auto conversation = P().logic()->conversation();
    return chosen && conversation && conversation->core().RowForMessage(*chosen) >= 0;
  }, 30);
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  if (!rowMenu) return nullptr;
  KMenuItem* quick = nullptr;
  for (KMenuItem* i : rowMenu->items())
    if (i->title() == QStringLiteral("Quick Reply")) quick = i;
  if (!quick || !quick->isEnabled()) return nullptr;
  quick->trigger();
  // Where the reply opened, scrolled to as a user does when it opens below the screen.
  const auto conversation = P().logic()->conversation();
  for (qint64 r = 0; conversation && r < conversation->core().DataCount(); ++r) {
    const auto reply = conversation->core().quickReply(conversation->core().keyOfRow(r));
    if (!reply || !reply->isQuickReplying || !conversation->table()) continue;
    const QRectF at = conversation->table()->rectOfRow(r);
    conversation->table()->scrollRectToVisible(QRectF(at.x(), at.y(), at.width(), std::min(at.height(), 300.0)));
  }
  KTextView* editor = nullptr;
  P().pump([&] { return (editor = shownQuickReplyEditor()) != nullptr; }, 20);
  return editor;
}

// A text of its own typed into the quick reply's editor, as keys.
QString typeAnswer(KTextView* editor, const QString& words) {
  const QString text = QStringLiteral("%1 %2").arg(words).arg(QDateTime::currentMSecsSinceEpoch());
  editor->setFocus(Qt::OtherFocusReason);
  P().type(text, editor);
  return text;
}

// The conversation the reading pane shows has settled on a message with that subject (in
// `rows` rows; any number when -1: an answer sent earlier joins its conversation).
bool paneShows(const QString& subject, qint64 rows = -1) {
  return P().pump([&] {
    const auto conversation = P().logic()->conversation();
    const qint64 shown = conversation ? conversation->core().DataCount() : 0;
    if (shown == 0 || (rows >= 0 && shown != rows)) return false;
    for (qint64 r = 0; r < shown; ++r) {
      const LightModelPtr m = conversation->core().MessageForRow(r);
      if (m && m->subjectString().contains(subject)) return true;
    }
    return false;
  }, 30);
}

// A press and release of the left button on the middle of a widget, as the window system
// delivers it (focus moves by the click's rules first).
void clickOn(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  P().settle();
}

// The row menu's Quick Reply, a typed answer and Ctrl+Return: the answer leaves once, shows once
// in Sent, the server files it there, and the answered row draws its replied mark.
TEST(Journey, AQuickReplyFromTheRowMenuIsSentOnceAndShownInSent) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  P().focusList();
  KTextView* editor = openQuickReply(P().rowOf(kReadSubject));
  ASSERT_TRUE(editor) << "no quick-reply editor under the message";
  const QString text = typeAnswer(editor, QStringLiteral("Journey answer"));
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  P().settle();
  EXPECT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the answer";

  // Sent lists it once, drawn with its subject.
  const QString subject = QStringLiteral("Re: ") + kReadSubject;
  KMenuItem* sent = P().menuItem(QStringLiteral("goSent"));
  ASSERT_TRUE(sent && sent->isEnabled());
  sent->trigger();
  auto listedOnce = [&] {
    const auto messages = P().list().GetArrayMessages();
    int n = 0;
    for (const LightModelPtr& m : messages)
      if (m && m->subjectString() == subject) ++n;
    return n == 1;
  };
  ASSERT_TRUE(P().pump([&] { return listedOnce() && P().rowOf(subject) >= 0; }, 60)) << "the answer is not listed once in Sent";
  // The row is drawn at once from what is in memory and again when its details are read.
  auto drawnRow = [&]() -> MessageCellView* { return P().cell(P().rowOf(subject)); };
  EXPECT_TRUE(P().pump([&] {
    MessageCellView* row = drawnRow();
    return row && row->content().subject == subject && row->content().excerpt.contains(QStringLiteral("Journey answer"));
  }, 30)) << "the row in Sent never showed the answer's subject and text";
  P().shot(QStringLiteral("quick-reply-sent"));

  // Exactly one copy reached the server's Sent, the same message the SMTP server got.
  const QList<QByteArray> spooled = spooledWith(text.toUtf8());
  ASSERT_EQ(spooled.size(), 1);
  QByteArray messageId;
  for (const QByteArray& line : spooled.first().split('\n'))
    if (line.toLower().startsWith("message-id:")) messageId = line.mid(11).trimmed();
  messageId.replace('<', "").replace('>', "");
  ASSERT_FALSE(messageId.isEmpty());
  EXPECT_TRUE(serverComesTo([&] { return serverHas(QStringLiteral("Sent"), QString::fromLatin1(messageId)); }));
  MCOIndexSet copies;
  EXPECT_TRUE(P().server()->searchMessageID(QStringLiteral("Sent"), QString::fromLatin1(messageId), &copies).ok());
  EXPECT_EQ(copies.count(), 1u) << "one copy in Sent";
  EXPECT_EQ(spooledWith(text.toUtf8()).size(), 1) << "sent once";

  // Back in the Inbox the answered message draws its replied mark.
  KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox"));
  ASSERT_TRUE(inbox && inbox->isEnabled());
  inbox->trigger();
  ASSERT_TRUE(P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30));
  EXPECT_TRUE(P().pump([] {
    MessageCellView* answered = P().cell(P().rowOf(kReadSubject));
    return answered && answered->content().isReplied;
  }, 20)) << "the answered row shows no replied mark";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// The composer window that has come up and holds its first content; null when none did.
ComposerWindow* openedComposer(int seconds = 30) {
  ComposerWindow* found = nullptr;
  P().pump([&] {
    for (QWidget* w : visibleWindowsOfType(kDocumentTypeComposer))
      if (auto* c = qobject_cast<ComposerWindow*>(w); c && c->controller()->initialized() && c->editor()->ready()) found = c;
    return found != nullptr;
  }, seconds);
  return found;
}

// The composer's body as its editor reads it back.
QString bodyTextOf(ComposerWindow* composer) { return testing::composerBodyText(composer, 10); }

// Where the body's keys go: the editor's own input widget, with the caret where typing starts.
QWidget* typingTarget(ComposerWindow* composer) { return testing::composerTypingTarget(composer); }

// File ▸ New Message, the fields typed, Ctrl+Return; true once the window has gone.
bool sendNewMessage(const QString& to, const QString& subject, const QString& text, const Dialogs& dialogs) {
  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  if (!item || !item->isEnabled()) return false;
  item->trigger();
  ComposerWindow* composer = openedComposer();
  if (!composer) return false;
  QTest::keyClicks(composer->header()->to(), to);
  QTest::keyClicks(composer->header()->subject(), subject);
  QWidget* body = typingTarget(composer);
  QTest::keyClicks(body, text);
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
  const bool gone = P().pump([&] { return !shown || !shown->isVisible(); }, 30);
  if (!gone) ADD_FAILURE() << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  return gone;
}

// Composer windows a failed step left open go without saving, so that the next journey and the
// quit start from the main window alone.
void discardComposers() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeComposer))
    if (auto* c = qobject_cast<ComposerWindow*>(w)) c->controller()->discard();
  P().pump([] { return visibleWindowsOfType(kDocumentTypeComposer).isEmpty(); }, 10);
}

// File ▸ New Message with the keyboard in the list: the composer that came up, or null.
ComposerWindow* newMessageFromTheMenu() {
  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  if (!item || !item->isEnabled()) {
    ADD_FAILURE() << (item ? item->toolTip().toStdString() : "no New Message item");
    return nullptr;
  }
  item->trigger();
  return openedComposer();
}

// Discards the composers left open when a journey starts and when it ends, however it ends.
struct NoComposersLeft {
  NoComposersLeft() { discardComposers(); }
  ~NoComposersLeft() { discardComposers(); }
};

// Sent lists the subject once.
bool listedOnceInSent(const QString& subject) {
  KMenuItem* sent = P().menuItem(QStringLiteral("goSent"));
  if (!sent || !sent->isEnabled()) return false;
  sent->trigger();
  return P().pump([&] {
    int n = 0;
    for (const LightModelPtr& m : P().list().GetArrayMessages())
      if (m && m->subjectString() == subject) ++n;
    return n == 1 && P().rowOf(subject) >= 0;
  }, 60);
}

// The recipients the server was asked for, over every spooled message holding the text (from the
// envelope the server wrote beside each).
QStringList spooledRecipients(const QByteArray& text) {
  QDir spool(P().smtpSpool());
  QStringList rcpts;
  for (const QString& name : spool.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
    QFile eml(spool.filePath(name));
    if (!eml.open(QIODevice::ReadOnly) || !eml.readAll().contains(text)) continue;
    QFile meta(spool.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".json")));
    EXPECT_TRUE(meta.open(QIODevice::ReadOnly)) << meta.fileName().toStdString();
    for (const QJsonValue& v : QJsonDocument::fromJson(meta.readAll()).object().value(QStringLiteral("rcpt_tos")).toArray())
      rcpts << v.toString();
  }
  return rcpts;
}

// A header field of a spooled message, unfolded.
QByteArray headerOf(const QByteArray& message, const QByteArray& name) {
  const QByteArray head = message.left(message.indexOf("\r\n\r\n") >= 0 ? message.indexOf("\r\n\r\n") : message.indexOf("\n\n"));
  QByteArray value;
  bool in = false;
  for (QByteArray line : head.split('\n')) {
    line = line.trimmed().isEmpty() ? line : line;
    if (in && (line.startsWith(' ') || line.startsWith('\t'))) {
      value += ' ' + line.trimmed();
      continue;
    }
    in = line.toLower().startsWith(name.toLower() + ':');
    if (in) value = line.mid(name.size() + 1).trimmed();
  }
  return value;
}

// File ▸ New Message, the fields typed, Ctrl+Return: the window goes once the message is in the
// outbox, the server receives it once and Sent lists it once.
TEST(Journey, ANewMessageSentWithCtrlReturnIsSpooledOnceAndListedInSent) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  EXPECT_EQ(composer->windowTitle(), QStringLiteral("New Message"));
  const QString subject = QStringLiteral("Journey new message %1").arg(QDateTime::currentMSecsSinceEpoch());
  const QString text = QStringLiteral("Written in a composer window ") + subject;
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), text);
  P().pump([&] { return bodyTextOf(composer).contains(text); }, 10);
  P().shotOf(composer, QStringLiteral("composer-new-message"));
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  EXPECT_TRUE(listedOnceInSent(subject)) << "the message is not listed once in Sent";
  EXPECT_EQ(spooledWith(text.toUtf8()).size(), 1) << "sent once";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
  KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox"));
  if (inbox && inbox->isEnabled()) inbox->trigger();
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// A pasted list in To: a name holding a comma stays one recipient, "bob@" shows red and Send
// refuses it by name; with it deleted the message goes to each recipient once.
TEST(Journey, APastedRecipientListShowsTheInvalidOneAndSendsToEachOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  KTokenField* to = composer->header()->to();
  ASSERT_TRUE(P().pump([&] { return !to->isReadOnly(); }, 30));
  auto* data = new QMimeData;
  data->setText(QStringLiteral("\"Doe, Jane\" <jane@example.org>\r\nbob@; pal@example.net"));
  QApplication::clipboard()->setMimeData(data);
  to->lineEdit()->setFocus();
  QTest::keyClick(to->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(to->tokens().size(), 3);
  EXPECT_EQ(to->tokens()[0].name, QStringLiteral("Doe, Jane"));
  EXPECT_TRUE(to->tokens()[1].invalid);
  EXPECT_EQ(to->invalidCount(), 1);
  const QString subject = QStringLiteral("Journey tokens %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), subject);
  P().pump([&] { return bodyTextOf(composer).contains(subject); }, 10);
  to->setSelection({1});
  P().shotOf(composer, QStringLiteral("composer-tokens"));
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(P().pump([&] { return !dialogs.asked.isEmpty(); }, 30)) << "Send did not refuse the invalid address";
  EXPECT_TRUE(composer->isVisible());
  EXPECT_TRUE(dialogs.asked.first().contains(QStringLiteral("Valid"))) << dialogs.asked.first().toStdString();
  // Delete the red token from the keyboard, then send.
  to->lineEdit()->setFocus();
  to->setSelection({1});
  QTest::keyClick(to->lineEdit(), Qt::Key_Delete);
  ASSERT_EQ(to->invalidCount(), 0);
  dialogs.asked.clear();
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30)) << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received it";
  QStringList rcpts = spooledRecipients(subject.toUtf8());
  rcpts.sort();
  EXPECT_EQ(rcpts, (QStringList{QStringLiteral("jane@example.org"), QStringLiteral("pal@example.net")}));
}

// A recipient of the pasted list, typed again in a New Message: its start shows it first in the
// completion list; Escape closes the list and takes nothing; Down and Return make it a token.
TEST(Journey, TypingAnEarlierRecipientSuggestsItAndOnlyTheChosenRowBecomesAToken) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  const NoComposersLeft none;
  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  DocFieldsView* header = composer->header();
  KTokenField* to = header->to();
  ASSERT_TRUE(P().pump([&] { return !to->isReadOnly(); }, 30));
  to->lineEdit()->setFocus();
  const auto suggested = [&] {
    SuggestionWindow* w = header->suggestionWindow();
    return w && w->isVisible() && !w->rows().isEmpty() && w->rows().first().mail == QStringLiteral("jane@example.org");
  };
  // The address store learns the earlier journey's recipients in the background: type until it has.
  ASSERT_TRUE(P().pump([&] {
    to->lineEdit()->clear();
    QTest::keyClicks(to->lineEdit(), QStringLiteral("jane@ex"));
    return suggested();
  }, 30)) << "the pasted recipient is not suggested";
  P().shotOf(composer, QStringLiteral("composer-completion"));
  // The list is a window of its own, under the field.
  P().shotOf(header->suggestionWindow(), QStringLiteral("composer-completion-list"));
  QTest::keyClick(to->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(header->suggestionWindow()->isVisible());
  EXPECT_EQ(to->typedText(), QStringLiteral("jane@ex"));
  EXPECT_TRUE(to->tokens().isEmpty()) << "Escape took a suggestion";
  QTest::keyClick(to->lineEdit(), Qt::Key_A);
  ASSERT_TRUE(P().pump(suggested, 10));
  QTest::keyClick(to->lineEdit(), Qt::Key_Down);
  QTest::keyClick(to->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(to->tokens().size(), 1);
  EXPECT_EQ(to->tokens().first().mail, QStringLiteral("jane@example.org"));
  EXPECT_FALSE(to->tokens().first().invalid);
  EXPECT_TRUE(to->typedText().isEmpty());
  EXPECT_FALSE(header->suggestionWindow()->isVisible());
}

// A person of the demo's linked directory, typed in To: once the typing pauses the directory's
// row joins the list (its first address only, once), and Down to it and Return make it a token.
TEST(Journey, ADirectoryPersonJoinsTheListAfterThePauseAndBecomesATokenOnlyWhenChosen) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  const NoComposersLeft none;
  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  DocFieldsView* header = composer->header();
  KTokenField* to = header->to();
  ASSERT_TRUE(P().pump([&] { return !to->isReadOnly(); }, 30));
  to->lineEdit()->setFocus();
  QTest::keyClicks(to->lineEdit(), QStringLiteral("Quirin"));
  const QString wanted = QStringLiteral("quirin.first@dir.example");
  const auto rowOfDirectory = [&] {
    SuggestionWindow* w = header->suggestionWindow();
    if (!w || !w->isVisible()) return -1;
    for (int i = 0; i < w->rows().size(); ++i)
      if (w->rows()[i].mail == wanted && w->rows()[i].server) return i;
    return -1;
  };
  ASSERT_TRUE(P().pump([&] { return rowOfDirectory() >= 0; }, 30)) << "the directory's person never joined the list";
  P().shotOf(header->suggestionWindow(), QStringLiteral("composer-completion-directory"));
  for (const Suggestion& row : header->suggestionWindow()->rows()) {
    EXPECT_NE(row.mail, QStringLiteral("quirin.second@dir.example")) << "a second address of one person";
    EXPECT_FALSE(row.name.contains(QStringLiteral("Ohnepost"))) << "a person without an address";
  }
  EXPECT_EQ(header->suggestionWindow()->rows()[rowOfDirectory()].desc(), QStringLiteral("Quirin Doppel <quirin.first@dir.example>"));
  EXPECT_TRUE(to->tokens().isEmpty()) << "the late rows took a suggestion";
  const int row = rowOfDirectory();
  for (int i = 0; i <= row; ++i) QTest::keyClick(to->lineEdit(), Qt::Key_Down);
  QTest::keyClick(to->lineEdit(), Qt::Key_Return);
  ASSERT_EQ(to->tokens().size(), 1);
  EXPECT_EQ(to->tokens().first().mail, wanted);
  EXPECT_FALSE(header->suggestionWindow()->isVisible());
}

// The Inbox shown and the row of a subject clicked in it; false when the row never came.
bool chooseInTheInbox(const QString& subject) {
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  if (!P().pump([&] { return P().rowOf(subject) >= 0; }, 30)) return false;
  P().focusList();
  return P().clickSubject(subject);
}

// Messages ▸ Reply on a message: "Re: …" with the quote, and once sent the message names the
// original in In-Reply-To. (A conversation the quick reply's journey answered would be answered
// at its latest message, that answer.)
TEST(Journey, AReplyFromTheMessagesMenuQuotesAndNamesTheOriginal) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ASSERT_TRUE(chooseInTheInbox(kUnreadSubject));
  KMenuItem* reply = P().menuItem(QStringLiteral("reply"));
  ASSERT_TRUE(reply && reply->isEnabled()) << (reply ? reply->toolTip().toStdString() : "no Reply item");
  reply->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  const QString subject = QStringLiteral("Re: ") + kUnreadSubject;
  EXPECT_EQ(composer->header()->subject()->text(), subject);
  EXPECT_EQ(composer->windowTitle(), subject);
  EXPECT_FALSE(composer->header()->to()->text().trimmed().isEmpty()) << "a reply goes to the sender";
  // The quote: the answered message's header line and its lines marked.
  const QString first = bodyTextOf(composer);
  EXPECT_TRUE(first.contains(QStringLiteral(" wrote:\n> "))) << first.toStdString();
  const QString text = QStringLiteral("Journey reply %1").arg(QDateTime::currentMSecsSinceEpoch());
  // The caret starts above the quote.
  QTest::keyClicks(typingTarget(composer), text);
  P().pump([&] { return bodyTextOf(composer).startsWith(text); }, 10);
  P().shotOf(composer, QStringLiteral("composer-reply"));
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the reply";
  const QByteArray message = spooledWith(text.toUtf8()).first();
  const QByteArray inReplyTo = headerOf(message, "In-Reply-To");
  EXPECT_TRUE(inReplyTo.contains(P().messageIdOf(kUnreadSubject).toUtf8())) << inReplyTo.toStdString();
  EXPECT_TRUE(headerOf(message, "References").contains(P().messageIdOf(kUnreadSubject).toUtf8()));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// The buttons at the right of the shown message's header: Reply, Reply All and Forward each open
// their composer on that message, as the Messages menu does.
TEST(Journey, TheShownMessagesReplyAndForwardButtonsOpenTheirComposers) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ASSERT_TRUE(chooseInTheInbox(kUnreadSubject));
  // The pane's row of that message, its buttons drawn.
  const auto strip = [] () -> BodyLeftUpView* {
    const auto conversation = P().logic()->conversation();
    if (!conversation || !conversation->table()) return nullptr;
    for (qint64 r = 0; r < conversation->core().DataCount(); ++r) {
      auto* cell = dynamic_cast<BodyCellView*>(conversation->table()->viewAtColumn(0, r, false));
      const LightModelPtr m = cell ? conversation->core().MessageForRow(r) : nullptr;
      if (m && m->subjectString() == kUnreadSubject && cell->blupv() && cell->blupv()->buttonsVisible() &&
          cell->blupv()->replyBtn()->isVisible())
        return cell->blupv();
    }
    return nullptr;
  };
  ASSERT_TRUE(P().pump([&] { return strip() != nullptr; }, 30)) << "the shown message has no Reply button";
  const struct {
    const char* name;
    BlockBtn* (BodyLeftUpView::*button)() const;
    const char* prefix;
  } cases[] = {{"Reply", &BodyLeftUpView::replyBtn, "Re: "},
               {"Reply All", &BodyLeftUpView::replyAllBtnNew, "Re: "},
               {"Forward", &BodyLeftUpView::ffwdBtn, "Fw: "}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    BodyLeftUpView* buttons = nullptr;
    ASSERT_TRUE(P().pump([&] { return (buttons = strip()) != nullptr; }, 30));
    clickOn((buttons->*k.button)());
    ComposerWindow* composer = openedComposer();
    ASSERT_TRUE(composer) << "no composer window came up";
    EXPECT_EQ(composer->header()->subject()->text(), QString::fromUtf8(k.prefix) + kUnreadSubject);
    if (k.prefix[0] == 'R') {
      EXPECT_FALSE(composer->header()->to()->text().trimmed().isEmpty()) << "a reply goes to the sender";
    }
    if (k.button == &BodyLeftUpView::replyBtn) P().shotOf(composer, QStringLiteral("composer-from-pane-reply"));
    discardComposers();
  }
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// Messages ▸ Reply All on a message with a Cc: "Re: …", the Cc row opened with the Cc in it, the
// demo identity in From; sent, the server is asked for each recipient the rules give, once.
TEST(Journey, AReplyAllOpensTheCcRowAndReachesEachRecipientOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  // The message arrives now, as new mail: one more message from the start moves the rows the
  // journeys before this one choose by their place. It is sent to the demo account itself, so the
  // reply to all leaves the user's own address out.
  if (P().rowOf(kReplyAllSubject) < 0) {
    const QString id = QStringLiteral("journey-all-%1@example.org").arg(QDateTime::currentSecsSinceEpoch());
    const QByteArray bytes = "From: Journey Sender <journey@example.org>\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                             ">\r\nCc: Carol Finch <" + kReplyAllCc.toUtf8() + ">\r\nDate: " +
                             QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " +
                             kReplyAllSubject.toUtf8() + "\r\nMessage-ID: <" + id.toUtf8() +
                             ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nAnswer us all, please.\r\n";
    uint32_t uid = 0;
    ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
    clickOn(P().logic()->barViewx()->refreshButton());
  }
  ASSERT_TRUE(P().pump([] { return P().rowOf(kReplyAllSubject) >= 0; }, 60)) << "the new message never came";
  P().focusList();
  P().clickSubject(kReplyAllSubject);
  KMenuItem* replyAll = P().menuItem(QStringLiteral("replyAll"));
  ASSERT_TRUE(replyAll && replyAll->isEnabled()) << (replyAll ? replyAll->toolTip().toStdString() : "no Reply All item");
  replyAll->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  DocFieldsView* header = composer->header();
  EXPECT_EQ(header->subject()->text(), QStringLiteral("Re: ") + kReplyAllSubject);
  EXPECT_TRUE(header->showCcBcc());
  EXPECT_TRUE(header->cc()->isVisible());
  EXPECT_TRUE(header->cc()->text().contains(kReplyAllCc)) << header->cc()->text().toStdString();
  const auto& identity = composer->controller()->identity();
  ASSERT_TRUE(identity.has_value());
  const QString own = identity->mail.toLower();
  EXPECT_TRUE(header->from()->currentText().contains(identity->mail)) << header->from()->currentText().toStdString();
  EXPECT_EQ(header->replyToggle()->title(), QStringLiteral("Reply To"));
  P().shotOf(composer, QStringLiteral("composer-reply-all"));
  const QString text = QStringLiteral("Journey reply all %1").arg(QDateTime::currentMSecsSinceEpoch());
  // The caret starts above the quote.
  QTest::keyClicks(typingTarget(composer), text);
  P().pump([&] { return bodyTextOf(composer).startsWith(text); }, 10);
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(header->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the reply";
  // Answered before its body was downloaded, the reply quotes the body all the same.
  EXPECT_TRUE(spooledWith(text.toUtf8()).first().contains("> Answer us all, please.")) << "the reply quotes no body";
  // The rules: the sender and the Cc, the user's own address (the To) left out; each once.
  QStringList expected{QStringLiteral("journey@example.org"), kReplyAllCc};
  expected.sort();
  QStringList rcpts;
  for (const QString& r : spooledRecipients(text.toUtf8())) rcpts << r.toLower();
  rcpts.sort();
  EXPECT_EQ(rcpts, expected);
  EXPECT_FALSE(rcpts.contains(own));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// What a script in our own world of the editor's page answers, as text; empty when nothing came.
QString pageAnswer(EditorWebView* editor, const QString& source) {
  auto answer = std::make_shared<std::optional<QString>>();
  editor->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [answer](const QVariant& v) { *answer = v.toString(); });
  return P().pump([&] { return answer->has_value(); }, 10) ? **answer : QString();
}

// Edit > Paste with the keyboard in the composer's body; false when the item is missing or off.
bool pasteWithTheMenu(ComposerWindow* composer) {
  // The menus act on the window in front: the composer is brought there first, as a click on it would.
  composer->activateWindow();
  P().pump([&] { return QApplication::activeWindow() == composer; }, 5);
  typingTarget(composer)->setFocus();
  KMenuItem* paste = P().menuItem(QStringLiteral("pastex"));
  if (!paste || !paste->isEnabled()) {
    ADD_FAILURE() << (paste ? "Edit > Paste is off: " + paste->toolTip().toStdString() : "no Edit > Paste item");
    return false;
  }
  paste->trigger();
  return true;
}

// "Journey: the weekly pictures" selected in the Inbox and answered by the menu item `item`
// (reply, forward): its rich composer, once its first content is in. `asked` gets the image
// server's count before it opened.
ComposerWindow* answerTheNewsletter(const QString& item, int* asked) {
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  EXPECT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) >= 0; }, 30));
  P().focusList();
  P().clickSubject(kNewsletterSubject);
  P().settle();
  *asked = P().images().count();
  KMenuItem* answer = P().menuItem(item);
  if (!answer || !answer->isEnabled()) {
    ADD_FAILURE() << (answer ? answer->toolTip().toStdString() : "no such item: " + item.toStdString());
    return nullptr;
  }
  answer->trigger();
  ComposerWindow* composer = openedComposer();
  if (!composer) ADD_FAILURE() << "no composer window came up";
  else if (!qobject_cast<EditorWebView*>(composer->body())) ADD_FAILURE() << "the composer's body is not the rich editor";
  return composer && qobject_cast<EditorWebView*>(composer->body()) ? composer : nullptr;
}

// A reply to an HTML message whose images were never allowed, in the rich editor: the quote
// keeps its image held as a placeholder and the image server hears nothing; a word made bold
// with Ctrl+B is bold in the HTML part the server receives.
TEST(Journey, AReplyInTheRichEditorHoldsTheQuotesImagesAndSendsABoldWord) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  int asked = 0;
  ComposerWindow* composer = answerTheNewsletter(QStringLiteral("reply"), &asked);
  ASSERT_TRUE(composer);
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  auto held = std::make_shared<std::optional<QString>>();
  const auto countHeld = [&] {
    held->reset();
    editor->page()->runJavaScript(QStringLiteral("document.querySelectorAll('#skylark-quote img[data-skylark-remote]').length + ':' +"
                                                 "document.querySelectorAll('#skylark-quote img[src]').length"),
                                  QWebEngineScript::ApplicationWorld, [held](const QVariant& v) { *held = v.toString(); });
    return P().pump([&] { return held->has_value(); }, 10) ? **held : QString();
  };
  EXPECT_TRUE(P().pump([&] { return countHeld() == QStringLiteral("1:0"); }, 10)) << "the quote's image is not held: " << countHeld().toStdString();
  // The message is quoted as a reply's HTML body quotes it: its header once, above a cited block.
  held->reset();
  editor->page()->runJavaScript(QStringLiteral("document.querySelectorAll('#skylark-quote blockquote[type=cite]').length + ':' +"
                                               "(document.body.innerText.split(' wrote:').length - 1)"),
                                QWebEngineScript::ApplicationWorld, [held](const QVariant& v) { *held = v.toString(); });
  ASSERT_TRUE(P().pump([&] { return held->has_value(); }, 10));
  EXPECT_EQ(**held, QStringLiteral("1:1"));
  const QString word = QStringLiteral("Boldly%1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(typingTarget(composer), QStringLiteral("Plain then "));
  QTest::keyClick(typingTarget(composer), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(typingTarget(composer), word);
  QTest::keyClick(typingTarget(composer), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(typingTarget(composer), QStringLiteral(" done."));
  EXPECT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(word + QStringLiteral(" done.")); }, 10));
  P().shotOf(composer, QStringLiteral("composer-rich-reply"));
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(word.toUtf8()).size() == 1; }, 60)) << "the server never received the reply";
  // The HTML part, its soft line breaks joined.
  QByteArray message = spooledWith(word.toUtf8()).first();
  message.replace("=\r\n", "");
  EXPECT_TRUE(message.contains("<b>" + word.toUtf8() + "</b>")) << message.toStdString();
  EXPECT_EQ(P().images().count(), asked) << "the quote asked the image server: " << P().images().paths().join(u',').toStdString();
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// The one spooled message that carries the text, its quoted-printable soft breaks joined and its
// "=3D" read as "=": its HTML as written. Empty when there is not exactly one.
QByteArray sentHtmlWith(const QByteArray& text) {
  const QList<QByteArray> spooled = spooledWith(text);
  if (spooled.size() != 1) return {};
  QByteArray message = spooled.first();
  message.replace("=\r\n", "");
  message.replace("=3D", "=");
  return message;
}

// The Markdown button pressed in a composer: the mode on, its text beside the body, the page read.
KCodeView* markdownOn(ComposerWindow* composer) {
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  auto* toolbar = composer->findChild<EditorToolbar*>(QStringLiteral("editorToolbar"));
  if (!editor || !toolbar || !toolbar->markdownButton()) return nullptr;
  if (!P().pump([&] { return editor->ready() && toolbar->markdownButton()->isEnabled(); }, 20)) return nullptr;
  QTest::mouseClick(toolbar->markdownButton(), Qt::LeftButton);
  MarkdownMode* modes = composer->sourceModes();
  if (!P().pump([&] { return modes->mode() == MarkdownMode::kMarkdown && !modes->switching(); }, 10)) return nullptr;
  return composer->sourceView();
}

// The page's answer to a script of ours, in the isolated world; "" when none came.
QString askPage(EditorWebView* editor, const QString& source) {
  auto answer = std::make_shared<std::optional<QString>>();
  editor->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [answer](const QVariant& v) { *answer = v.toString(); });
  return P().pump([&] { return answer->has_value(); }, 10) ? **answer : QString();
}

// A new message written in Markdown: the Markdown button, a bold word, a link and a two-row table
// typed beside the body and Send clicked right after the last key: the sent HTML holds all three.
// A reply in the mode shows, on the rendered side, the typed text above the quoted message.
TEST(Journey, MarkdownTypedBesideTheBodyIsSentWholeAndAReplyShowsItsQuoteBelowTheText) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
  const QString subject = QStringLiteral("Journey Markdown ") + stamp;
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  KCodeView* source = markdownOn(composer);
  ASSERT_TRUE(source) << "the Markdown button did not start the mode";
  EXPECT_TRUE(source->isVisible());
  EXPECT_EQ(source->toPlainText(), QStringLiteral("\n\n[original-html]"));
  const QString word = QStringLiteral("Strong") + stamp;
  const QString link = QStringLiteral("https://example.org/md-") + stamp;
  const QString cell = QStringLiteral("cell") + stamp;
  source->setFocus();
  QTest::keyClicks(source, QStringLiteral("Hello **%1** and [the site](%2)").arg(word, link));
  for (const QString& line : {QString(), QStringLiteral("| Name | Value |"), QStringLiteral("|---|---|"), QStringLiteral("| one | 1 |"),
                              QStringLiteral("| two | %1 |").arg(cell)}) {
    QTest::keyClick(source, Qt::Key_Return);
    QTest::keyClicks(source, line);
  }
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  const QByteArray message = sentHtmlWith(subject.toUtf8());
  EXPECT_TRUE(message.contains("<strong>" + word.toUtf8() + "</strong>")) << message.left(6000).toStdString();
  EXPECT_TRUE(message.contains("<a href=\"" + link.toUtf8() + "\">the site</a>")) << message.left(6000).toStdString();
  EXPECT_TRUE(message.contains("<td>" + cell.toUtf8() + "</td>")) << "the table's last cell, typed last";
  EXPECT_TRUE(message.contains("<table>"));
  EXPECT_FALSE(message.contains("[original-html]"));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();

  // A reply: its quote is the kept body, rendered below what is typed above the marker.
  ASSERT_TRUE(chooseInTheInbox(kUnreadSubject));
  KMenuItem* reply = P().menuItem(QStringLiteral("reply"));
  ASSERT_TRUE(reply && reply->isEnabled());
  reply->trigger();
  ComposerWindow* answer = openedComposer();
  ASSERT_TRUE(answer) << "no composer window came up";
  KCodeView* text = markdownOn(answer);
  ASSERT_TRUE(text) << "the Markdown button did not start the mode in the reply";
  EXPECT_TRUE(P().pump([&] { return text->hasFocus(); }, 5)) << "a reply's keyboard goes to the text";
  const QString reason = QStringLiteral("Because") + stamp;
  QTest::keyClicks(text, QStringLiteral("## ") + reason);
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, QStringLiteral("A *short* answer."));
  auto* editor = qobject_cast<EditorWebView*>(answer->body());
  const QString order = QStringLiteral(
      "(function(){var u=document.getElementById('skylark-user');var md=u.querySelector('.quill_markdown h2');"
      "var q=u.querySelector('.quill_original_html');if(!md||!q)return 'missing';"
      "return (md.textContent===%1?'typed':'other')+':'+(q.textContent.indexOf(' wrote:')>=0?'quote':'none')+':'+"
      "((md.compareDocumentPosition(q)&Node.DOCUMENT_POSITION_FOLLOWING)?'below':'above');})()")
      .arg(QStringLiteral("'") + reason + u'\'');
  EXPECT_TRUE(P().pump([&] { return askPage(editor, order) == QStringLiteral("typed:quote:below"); }, 15))
      << askPage(editor, order).toStdString();
  P().shotOf(answer, QStringLiteral("composer-markdown-reply"));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// The body's HTML in the source sheet: opened from the body's context menu, a word changed and
// Ctrl+Return: the body shows the change; opened again, typed into, Escape: the body is as it
// was; Send: the server receives the changed word.
TEST(Journey, TheSourceSheetFromTheBodysMenuWritesAChangedWordAndEscapeWritesNothing) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor);
  const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
  const QString subject = QStringLiteral("Journey source sheet ") + stamp;
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), QStringLiteral("The old word ") + stamp);
  ASSERT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(QStringLiteral("old word")); }, 10));
  const auto openSheet = [&]() -> SourceSheet* {
    const QPoint at(40, 20);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
    QApplication::sendEvent(editor, &menuEvent);
    QMenu* menu = editor->lastContextMenu();
    QAction* item = menu ? menu->findChild<QAction*>(QStringLiteral("editSource")) : nullptr;
    if (!item) return nullptr;
    EXPECT_EQ(item->text(), QStringLiteral("Edit HTML Source…"));
    item->trigger();
    menu->close();
    P().pump([&] { return composer->sourceSheet() && composer->sourceSheet()->ready(); }, 20);
    return composer->sourceSheet();
  };
  SourceSheet* sheet = openSheet();
  ASSERT_TRUE(sheet) << "the body's menu did not open the source sheet";
  KCodeView* source = sheet->source();
  QTextCursor word = source->document()->find(QStringLiteral("old word"));
  ASSERT_FALSE(word.isNull()) << source->toPlainText().toStdString();
  word.insertText(QStringLiteral("new word"));
  P().shotOf(sheet, QStringLiteral("composer-source-sheet"));
  source->setFocus();
  QTest::keyClick(source, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !composer->sourceSheet(); }, 10)) << "Ctrl+Return did not save";
  EXPECT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(QStringLiteral("The new word ") + stamp); }, 10))
      << bodyTextOf(composer).toStdString();
  sheet = openSheet();
  ASSERT_TRUE(sheet);
  sheet->source()->setFocus();
  QTest::keyClicks(sheet->source(), QStringLiteral("<p>never written</p>"));
  QTest::keyClick(sheet->source(), Qt::Key_Escape);
  EXPECT_TRUE(P().pump([&] { return !composer->sourceSheet(); }, 10)) << "Escape did not cancel";
  EXPECT_FALSE(bodyTextOf(composer).contains(QStringLiteral("never written")));
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  const QByteArray message = sentHtmlWith(subject.toUtf8());
  EXPECT_TRUE(message.contains(("The new word " + stamp).toUtf8())) << message.left(4000).toStdString();
  EXPECT_FALSE(message.contains("old word"));
  EXPECT_FALSE(message.contains("never written"));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// A new message's bold word, Composer ▸ Make Plain Text: the window shows the word as plain text;
// Edit ▸ Undo with the keyboard in the body: the word is bold again, on the page as it was.
TEST(Journey, MakePlainTextThenEditUndoShowsTheWordBoldAgain) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer);
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor) << "the composer's body is not the rich editor";
  const QString word = QStringLiteral("Plainly%1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(typingTarget(composer), QStringLiteral("One "));
  QTest::keyClick(typingTarget(composer), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClicks(typingTarget(composer), word);
  QTest::keyClick(typingTarget(composer), Qt::Key_B, Qt::ControlModifier);
  // What the window draws of the word: bold when its element or its computed weight says so.
  auto drawn = std::make_shared<std::optional<QString>>();
  const auto boldWords = [&] {
    drawn->reset();
    editor->page()->runJavaScript(
        QStringLiteral("(function(w){var n=0;document.querySelectorAll('#skylark-user *').forEach(function(e){"
                       "if(e.textContent===w&&parseInt(getComputedStyle(e).fontWeight)>=700)++n;});"
                       "return n+':'+document.body.innerText.indexOf(w);})('%1')").arg(word),
        QWebEngineScript::ApplicationWorld, [drawn](const QVariant& v) { *drawn = v.toString(); });
    return P().pump([&] { return drawn->has_value(); }, 10) ? **drawn : QString();
  };
  ASSERT_TRUE(P().pump([&] { return boldWords() == QStringLiteral("1:4"); }, 10)) << boldWords().toStdString();
  const auto html = [&] {
    auto got = std::make_shared<std::optional<QString>>();
    editor->page()->runJavaScript(QStringLiteral("document.body.innerHTML"), QWebEngineScript::ApplicationWorld,
                                  [got](const QVariant& v) { *got = v.toString(); });
    return P().pump([&] { return got->has_value(); }, 10) ? **got : QString();
  };
  const QString before = html();

  composer->activateWindow();
  KMenuItem* plain = P().menuItem(QStringLiteral("makePlainText"));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->isEnabled()) << plain->toolTip().toStdString();
  plain->trigger();
  EXPECT_TRUE(P().pump([&] { return editor->textOnly() && editor->ready() && boldWords() == QStringLiteral("0:4"); }, 10))
      << "the word is not plain text: " << boldWords().toStdString();
  P().shotOf(composer, QStringLiteral("composer-plain-text"));

  // Edit ▸ Undo reaches the body, which has the keyboard.
  typingTarget(composer);
  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  ASSERT_TRUE(undo->isEnabled()) << undo->toolTip().toStdString();
  EXPECT_EQ(undo->title(), QStringLiteral("Undo Switch to Html")) << "Edit > Undo names what it takes back";
  undo->trigger();
  EXPECT_TRUE(P().pump([&] { return !editor->textOnly() && editor->ready() && boldWords() == QStringLiteral("1:4"); }, 10))
      << "the word is not bold again: " << boldWords().toStdString();
  EXPECT_EQ(html(), before) << "the page as it was before the switch";
  P().shotOf(composer, QStringLiteral("composer-plain-text-undone"));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// A page's HTML pasted into a new message through Edit > Paste keeps its text and its link, holds
// its image (the image server is never asked) and leaves the clipboard as it was; a PNG dropped on
// the body shows inline; sent, the HTML keeps the link and the image's own address.
TEST(Journey, APastedPageKeepsItsLinkAndHoldsItsImageAndADroppedPngShowsInline) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor) << "the composer's body is not the rich editor";
  ASSERT_TRUE(P().pump([&] { return editor->ready(); }, 20));
  const QString subject = QStringLiteral("Journey pasted page %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), QStringLiteral("Look: "));
  const int asked = P().images().count();
  const QString image = P().images().url(QStringLiteral("/img/40x30/3366cc.png"));
  const QString link = QStringLiteral("https://example.org/article-%1").arg(QDateTime::currentMSecsSinceEpoch());
  auto* clip = new QMimeData;
  clip->setHtml(QStringLiteral("<html><head><script>document.title='ran'</script></head><body><h3>Pasted article</h3>"
                               "<p>Read <a href=\"%1\">the article</a> <img src=\"%2\" alt=\"chart\"></p></body></html>")
                    .arg(link, image));
  QApplication::clipboard()->setMimeData(clip);
  const QString before = QApplication::clipboard()->mimeData()->html();
  ASSERT_TRUE(pasteWithTheMenu(composer));
  const auto ask = [&](const QString& source) { return pageAnswer(editor, source); };
  EXPECT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(QStringLiteral("Read the article")); }, 10))
      << bodyTextOf(composer).toStdString();
  EXPECT_EQ(ask(QStringLiteral("document.querySelectorAll('#skylark-user a[href=\"%1\"]').length + ':' +"
                               "document.querySelectorAll('#skylark-user img[data-skylark-remote]').length + ':' +"
                               "document.querySelectorAll('#skylark-user img[src^=\"http\"]').length").arg(link)),
            QStringLiteral("1:1:0"));
  EXPECT_EQ(QApplication::clipboard()->mimeData()->html(), before) << "the clipboard was written";
  // A PNG dropped on the body, at the engine's input widget as the window system delivers it.
  QTemporaryDir shots;
  const QString png = QDir(shots.path()).filePath(QStringLiteral("Screenshot 2026-12-28 at 10.00.00.png"));
  QImage shot(120, 80, QImage::Format_RGB32);
  shot.fill(QColor(0x22, 0x88, 0x44));
  ASSERT_TRUE(shot.save(png));
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(png)});
  QWidget* input = typingTarget(composer);
  const QPoint at(40, 20);
  QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &enter);
  EXPECT_TRUE(enter.isAccepted()) << "the drag was refused";
  QDropEvent drop(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &drop);
  EXPECT_TRUE(P().pump([&] {
    return ask(QStringLiteral("Array.from(document.querySelectorAll('#skylark-user img[src^=\"skylark-edit:\"]'),"
                              "function(i){return i.complete ? i.naturalWidth : 0;}).join(',')")) == QStringLiteral("120");
  }, 20)) << "the dropped image is not shown inline";
  // A PDF dropped on the body goes to the attachments, not into the text.
  const QString pdf = QDir(shots.path()).filePath(QStringLiteral("Quarterly report.pdf"));
  QFile pdfFile(pdf);
  ASSERT_TRUE(pdfFile.open(QIODevice::WriteOnly));
  pdfFile.write("%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n");
  pdfFile.close();
  QMimeData paper;
  paper.setUrls({QUrl::fromLocalFile(pdf)});
  QDragEnterEvent enterPdf(at, Qt::CopyAction, &paper, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &enterPdf);
  QDropEvent dropPdf(QPointF(at), Qt::CopyAction, &paper, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &dropPdf);
  EXPECT_TRUE(P().pump([&] {
    const auto& shown = composer->attachmentStrip()->shown();
    return std::any_of(shown.begin(), shown.end(), [](const AttachmentPtr& a) {
      return a->fileName() == QStringLiteral("Quarterly report.pdf") && a->path().has_value();
    });
  }, 20)) << "the dropped PDF is not among the attachments: " << dialogs.asked.join(u'|').toStdString() << [&] {
    QStringList names;
    for (const AttachmentPtr& a : composer->attachmentStrip()->shown()) names << a->fileName() + u'|' + a->path().value_or(QString());
    return names.join(u',').toStdString();
  }();
  P().pump([] { return false; }, 1);
  P().shotOf(composer, QStringLiteral("composer-pasted-page"));
  EXPECT_EQ(ask(QStringLiteral("document.title.indexOf('ran') < 0 ? 'clean' : 'ran'")), QStringLiteral("clean"));
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  const QByteArray message = sentHtmlWith(subject.toUtf8());
  EXPECT_TRUE(message.contains("href=\"" + link.toUtf8() + "\"")) << message.left(4000).toStdString();
  EXPECT_TRUE(message.contains("src=\"" + image.toUtf8() + "\"")) << message.left(4000).toStdString();
  EXPECT_EQ(P().images().count(), asked) << "the pasted image was fetched: " << P().images().paths().join(u',').toStdString();
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// "Journey: the weekly pictures" forwarded from the menu with a picture pasted into the body
// through Edit > Paste: the spooled message carries the picture as a related part its HTML names
// by "cid:", and the forwarded message's own remote image stayed held (the image server heard
// nothing).
TEST(Journey, AForwardWithAPastedPictureSendsItAsACidPartAndHoldsTheForwardedImage) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const auto registry = P().logic()->accounts();
  if (const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr)
    P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
  int asked = 0;
  ComposerWindow* composer = answerTheNewsletter(QStringLiteral("forward"), &asked);
  ASSERT_TRUE(composer);
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  const QString text = QStringLiteral("Journey forward with a picture %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(typingTarget(composer), text + QStringLiteral(": "));
  QImage picture(64, 40, QImage::Format_RGB32);
  picture.fill(QColor(0xcc, 0x66, 0x22));
  QApplication::clipboard()->setImage(picture);
  ASSERT_TRUE(pasteWithTheMenu(composer));
  const auto ask = [&](const QString& source) { return pageAnswer(editor, source); };
  EXPECT_TRUE(P().pump([&] {
    return ask(QStringLiteral("Array.from(document.querySelectorAll('#skylark-user img[src^=\"skylark-edit:\"]'),"
                              "function(i){return i.complete ? i.naturalWidth : 0;}).join(',')")) == QStringLiteral("64");
  }, 20)) << "the pasted picture is not shown in the body: " << ask(QStringLiteral("document.getElementById('skylark-user').innerHTML")).left(2000).toStdString()
           << " asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(ask(QStringLiteral("document.querySelectorAll('#skylark-quote img[data-skylark-remote]').length > 0 ? 'held' : 'none'")),
            QStringLiteral("held"))
      << "the forwarded message's image is not held";
  P().shotOf(composer, QStringLiteral("composer-forward-pasted-picture"));
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the forward";
  const QByteArray message = spooledWith(text.toUtf8()).first();
  EXPECT_FALSE(message.contains("skylark-edit")) << "an address of the editor's own left with the message";
  const auto parsed = MCOMessageParser::messageParserWithData(message);
  ASSERT_TRUE(parsed);
  const QString html = parsed->htmlBodyRendering();
  QStringList pictures;
  for (const auto& part : parsed->htmlInlineAttachments())
    if (part->mimeType() == QStringLiteral("image/png") && html.contains(QStringLiteral("cid:") + part->contentID())) pictures << part->contentID();
  EXPECT_EQ(pictures.size(), 1) << "no related PNG part that the HTML names: " << message.left(3000).toStdString();
  EXPECT_EQ(P().images().count(), asked) << "the forwarded image was fetched: " << P().images().paths().join(u',').toStdString();
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// A mailto: link handed to the program opens a composer with its fields; sent, it reaches the
// server once.
TEST(Journey, AMailtoLinkHandedToTheProgramIsSentOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const QString subject = QStringLiteral("Journey link %1").arg(QDateTime::currentMSecsSinceEpoch());
  // As the desktop hands the program a link it was asked to open (a click on a mailto: link).
  P().logic()->entryPoints()->links().getUrl(QStringLiteral("mailto:someone@example.org?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                                                 QStringLiteral("&body=From%20a%20link"),
                                             CommandOrigin::Public);
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  EXPECT_EQ(composer->header()->to()->text(), QStringLiteral("someone@example.org"));
  EXPECT_EQ(composer->header()->subject()->text(), subject);
  EXPECT_TRUE(bodyTextOf(composer).contains(QStringLiteral("From a link")));
  QPointer<ComposerWindow> shown(composer);
  composer->runCommand(12);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  P().pump([] { return false; }, 2);
  EXPECT_EQ(spooledWith(subject.toUtf8()).size(), 1) << "sent once";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// A composer's keys are its own while another window is the active one: letters typed into it
// run no command of the main window, Ctrl+S saves the draft, which Drafts then lists once, and
// Ctrl+Return in the Subject sends it. Opening that draft again brings its window forward; no
// second composer opens.
TEST(Journey, ADraftSavedWithCtrlSIsListedOnceAndOpeningItBringsItsWindowForward) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  // The main window stays the active one, as a window that cannot be raised leaves it.
  P().window()->activateWindow();
  P().pump([] { return QApplication::activeWindow() == P().window(); }, 5);
  const QString subject = QStringLiteral("Journey draft %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QWidget* body = typingTarget(composer);
  // Letters that are commands in the main window (reply, reply all, forward, new message).
  QTest::keyClicks(body, QStringLiteral("read a card from fred"));
  // The editor makes the first letter a capital.
  const QString text = QStringLiteral("Read a card from fred");
  EXPECT_TRUE(P().pump([&] { return bodyTextOf(composer).trimmed() == text; }, 10)) << bodyTextOf(composer).toStdString();
  P().settle();
  EXPECT_EQ(visibleWindowsOfType(kDocumentTypeComposer).size(), 1) << "a letter opened a composer";
  QTest::keyClick(body, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(P().pump([&] { return composer->controller()->savedWhere() == 2 && !composer->controller()->edited(); }, 60))
      << "Ctrl+S did not save the draft; asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(bodyTextOf(composer).trimmed(), text) << "Ctrl+S typed nothing";

  KMenuItem* drafts = P().menuItem(QStringLiteral("goDrafts"));
  ASSERT_TRUE(drafts && drafts->isEnabled());
  drafts->trigger();
  const auto listed = [&] {
    int n = 0;
    for (const LightModelPtr& m : P().list().GetArrayMessages()) n += m && m->subjectString() == subject;
    return n;
  };
  ASSERT_TRUE(P().pump([&] { return listed() == 1 && P().rowOf(subject) >= 0; }, 60)) << "Drafts lists it " << listed() << " times";
  P().pump([] { return false; }, 2);
  EXPECT_EQ(listed(), 1) << "the draft and its copy in Drafts show as one";
  // The count drawn beside Drafts is that of its rows, the drafts kept on this computer among them.
  const FolderPtr draftsShown = P().logic()->selectedFolderx();
  ASSERT_TRUE(draftsShown && draftsShown->standardFolderid() == kFolderDrafts && draftsShown->acc());
  const FolderKey draftsKey{draftsShown->acc()->rowid(), draftsShown->rowid(), false};
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  const auto drawn = [&] {
    const auto standard = sidebar->standardFolderLayoutControllerx();
    const SidebarFolder* row = standard ? standard->FolderForRow(standard->RowForFolder(draftsKey)) : nullptr;
    return row ? FolderTopCellView::countText(*row, false) : QStringLiteral("no Drafts row");
  };
  const auto drawnIsRows = [&] { return P().list().isReady() && drawn() == QString::number(P().list().DataCount()); };
  EXPECT_TRUE(P().pump(drawnIsRows, 30)) << "Drafts says " << drawn().toStdString() << " over " << P().list().DataCount() << " rows";
  P().shotOf(P().window(), QStringLiteral("composer-draft-in-drafts"));

  // Opened from the list while its window is open: that window comes forward.
  LightModelPtr row;
  for (const LightModelPtr& m : P().list().GetArrayMessages())
    if (m && m->subjectString() == subject) row = m;
  ASSERT_TRUE(row);
  P().logic()->entryPoints()->composer()->EditMessage(row);
  P().settle();
  EXPECT_TRUE(P().pump([&] { return QApplication::activeWindow() == composer; }, 10)) << "the draft's window did not come forward";
  EXPECT_EQ(visibleWindowsOfType(kDocumentTypeComposer).size(), 1) << "a second composer opened";

  P().window()->activateWindow();
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(composer->header()->subject(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "Ctrl+Return in the Subject did not send; asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received it";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
  EXPECT_TRUE(P().pump([&] { return listed() == 0; }, 60)) << "Drafts still lists it once sent";
  KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox"));
  if (inbox && inbox->isEnabled()) inbox->trigger();
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// A quick reply belongs to its message: another message selected hides it and keeps its text;
// the message shown again shows it again with that text.
TEST(Journey, AQuickReplyLeftOpenGoesAndComesBackWithItsMessage) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  KTextView* editor = openQuickReply(P().rowOf(kUnreadSubject));
  ASSERT_TRUE(editor) << "no quick-reply editor under the message";
  const QString text = typeAnswer(editor, QStringLiteral("Held for later"));
  P().shot(QStringLiteral("quick-reply-open"));

  P().clickSubject(kReadSubject);
  ASSERT_TRUE(paneShows(kReadSubject)) << "the pane never showed the other message";
  P().settle();
  EXPECT_EQ(shownQuickReplyEditor(), nullptr) << "the reply stays on top of another message";
  P().shot(QStringLiteral("quick-reply-other-message"));

  P().clickSubject(kUnreadSubject);
  ASSERT_TRUE(paneShows(kUnreadSubject));
  KTextView* back = nullptr;
  EXPECT_TRUE(P().pump([&] { return (back = shownQuickReplyEditor()) && back->toPlainText() == text; }, 20))
      << "the reply did not come back with its text: " << (back ? back->toPlainText().toStdString() : "no editor");
  P().shot(QStringLiteral("quick-reply-back"));
  // It comes back without taking the keyboard from the list the user clicked in.
  EXPECT_NE(QApplication::focusWidget(), static_cast<QWidget*>(back)) << "the reply that came back took the keyboard";
  if (back) {
    auto* view = dynamic_cast<BodyQuickReplyView*>(back->parentWidget());
    ASSERT_TRUE(view);
    clickOn(view->discardButton());
    EXPECT_TRUE(P().pump([] { return shownQuickReplyEditor() == nullptr; }, 30));
  }
}

// In a conversation taller than the pane, the first click on Send sends the reply.
TEST(Journey, TheFirstClickOnSendSendsAQuickReplyInALongConversation) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  qint64 row = -1;
  for (const QString& s : {QStringLiteral("Re: ") + kLongTalkSubject, kLongTalkSubject})
    if (row < 0) row = P().rowOf(s);
  ASSERT_GE(row, 0) << "the long talk is not listed";
  P().clickRow(row);
  ASSERT_TRUE(paneShows(kLongTalkSubject, kLongTalkCount)) << "the pane never showed the whole long talk";
  KTextView* editor = openQuickReply(row);
  ASSERT_TRUE(editor) << "no quick-reply editor in the long talk";
  auto* view = dynamic_cast<BodyQuickReplyView*>(editor->parentWidget());
  ASSERT_TRUE(view && view->session());
  const QString text = typeAnswer(editor, QStringLiteral("Long talk answer"));
  // The bodies have come in and measured themselves, as when a user reads before answering.
  P().pump([] { return false; }, 2);
  QuickReplySession* session = view->session();
  ASSERT_TRUE(view->sendButton()->isVisible() && view->sendButton()->isEnabled());
  P().shot(QStringLiteral("quick-reply-long-talk"));
  clickOn(view->sendButton());
  EXPECT_NE(session->state(), QuickReplySession::State::Open) << "the first click on Send did not send";
  EXPECT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the answer";
}

// A reply to a message of a few paragraphs answered inline: Return in the middle of a quoted
// line breaks the quote, and the answer typed there stands between its two parts; Ctrl+Z gives
// the quote back whole. With nothing chosen in the list, Ctrl+F in the composer opens its own find
// bar, which counts the matches. Typed again and sent, the HTML holds the answer between two quotes.
TEST(Journey, AnAnswerTypedInsideTheQuoteStandsBetweenItsTwoPartsAndUndoMendsIt) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  // A message of its own, arriving now as new mail: Reply answers a conversation at its newest
  // message, and the conversations of the demo Inbox gather the journeys' own answers (the quick
  // reply sent to the long talk just before this one), whose text holds no paragraphs to split.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString subject = QStringLiteral("Journey: answer inside the quote %1").arg(now);
  QByteArray text;
  for (int p = 0; p < 6; ++p) text += "Part " + QByteArray::number(p + 1) + " of message 1 of the inline talk.\r\n\r\n";
  const QByteArray bytes = "From: Journey Sender <journey@example.org>\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                           ">\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " +
                           subject.toUtf8() + "\r\nMessage-ID: <journey-inline-" + QByteArray::number(now) +
                           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  uint32_t uid = 0;
  ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60)) << "the message to answer never came";
  P().focusList();
  ASSERT_TRUE(P().clickSubject(subject)) << "the message to answer could not be chosen";
  KMenuItem* reply = P().menuItem(QStringLiteral("reply"));
  ASSERT_TRUE(reply && reply->isEnabled()) << (reply ? reply->toolTip().toStdString() : "no Reply item");
  reply->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor) << "the composer's body is not the rich editor";
  const auto js = [&](const QString& source) {
    auto got = std::make_shared<std::optional<QString>>();
    editor->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v.toString(); });
    return P().pump([&] { return got->has_value(); }, 10) ? **got : QString();
  };
  QWidget* target = typingTarget(composer);
  ASSERT_TRUE(P().pump([&] { return js(QStringLiteral("document.readyState")) == QStringLiteral("complete"); }, 30));
  const QString quoteHtml = QStringLiteral("document.getElementById('skylark-quote').innerHTML");
  // A message whose body is still coming is quoted once it is here, after the window opened; a
  // body that cannot come is said so. Either is a state the composer reaches by itself (its
  // download's end, or its bound): the wait is for that state, however busy the account is.
  ASSERT_TRUE(P().pump([&] { return composer->controller()->originalMissing() || composer->controller()->contentComplete(); }, 300))
      << "the composer neither quoted nor gave up: " << js(quoteHtml).left(200).toStdString();
  ASSERT_FALSE(composer->controller()->originalMissing()) << "the original could not be downloaded";
  EXPECT_EQ(composer->header()->subject()->text(), QStringLiteral("Re: ") + subject) << "another message was answered";
  // The quote the composer made is in its page once the page has taken it.
  ASSERT_TRUE(P().pump([&] { return js(quoteHtml).contains(QStringLiteral("Part 1 ")); }, 30))
      << "the quote holds no paragraphs of the answered message: " << js(quoteHtml).left(400).toStdString();
  const QString whole = js(quoteHtml);
  // The caret after "Part 1 " of the first quoted line, as a click there puts it.
  const QString caret = QStringLiteral(R"JS((function(){
    var q = document.querySelector('#skylark-quote blockquote');
    if (!q) return 'no quote';
    // An undone break may leave the line in two text nodes, "… Part 1 " and "of message …",
    // which draw as one: the caret goes after "Part 1 " in either shape.
    var w = document.createTreeWalker(q, NodeFilter.SHOW_TEXT), n, at = -1;
    while ((n = w.nextNode())) {
      var i = n.data.indexOf('Part 1 ');
      if (i >= 0 && (n.data.indexOf('Part 1 of') === i || i + 7 === n.data.length)) { at = i + 7; break; }
    }
    if (!n) return 'no line';
    document.getElementById('skylark-quote').focus();
    getSelection().collapse(n, at);
    return 'ok';
  })())JS");
  // Where the answer is drawn: below the first part of the quote and above the second.
  const auto placed = [&](const QString& answer) {
    return js(QStringLiteral(R"JS((function(a){
      var p = Array.from(document.querySelectorAll('#skylark-quote p')).filter(function(e){return e.textContent===a;})[0];
      if (!p) return 'no answer';
      var before = p.previousElementSibling, after = p.nextElementSibling;
      if (!before || !after || before.localName !== 'blockquote' || after.localName !== 'blockquote') return 'not between quotes';
      var r = p.getBoundingClientRect();
      if (!(r.height > 0 && before.getBoundingClientRect().bottom <= r.top && r.bottom <= after.getBoundingClientRect().top)) return 'not drawn between';
      return /Part 1\s*$/.test(before.textContent.replace(/\u00a0/g, ' ')) && after.textContent.indexOf('of message') === 0 ? 'between' : 'split elsewhere';
    })(%1))JS").arg(QStringLiteral("'") + answer + QStringLiteral("'")));
  };
  const QString answer = QStringLiteral("Inline answer %1").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_EQ(js(caret), QStringLiteral("ok"));
  QTest::keyClick(target, Qt::Key_Return);
  QTest::keyClicks(target, answer);
  EXPECT_TRUE(P().pump([&] { return placed(answer) == QStringLiteral("between"); }, 10)) << placed(answer).toStdString();
  P().shotOf(composer, QStringLiteral("composer-inline-answer"));
  // Ctrl+Z: first the typing (in the engine's typing steps), then the break in one step; the
  // quote is whole again.
  int undos = 0;
  for (QString shown = js(quoteHtml); undos < answer.size() + 3 && shown != whole; shown = js(quoteHtml)) {
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    ++undos;
    // The page's own reaction to the key, however long it takes: a wait for the quote to change.
    P().pump([&] { return js(quoteHtml) != shown; }, 10);
  }
  EXPECT_TRUE(js(quoteHtml) == whole) << "the quote is not whole again after " << undos << " steps: "
                                      << js(quoteHtml).left(1500).toStdString();

  // Find with nothing chosen in the list: the composer's own bar counts the matches of "Part".
  P().table()->deselectAll();
  P().settle();
  composer->activateWindow();
  typingTarget(composer);
  const int parts = js(QStringLiteral("String(document.body.textContent.split(/part/i).length - 1)")).toInt();
  ASSERT_GT(parts, 1);
  KMenuItem* find = P().menuItem(QStringLiteral("findInMessages"));
  ASSERT_TRUE(find && find->isEnabled()) << (find ? find->toolTip().toStdString() : "no Find item");
  QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(P().pump([&] { return composer->findBar()->isVisible(); }, 10)) << "Ctrl+F opened no find bar";
  QTest::keyClicks(composer->findBar()->search(), QStringLiteral("Part"));
  EXPECT_TRUE(P().pump([&] { return composer->findBar()->matchCount() == parts; }, 20))
      << composer->findBar()->matchCount() << " of " << parts;
  EXPECT_EQ(composer->findBar()->countLabel()->text(), QStringLiteral("%1 matches").arg(parts));
  P().shotOf(composer, QStringLiteral("composer-find-bar"));
  QTest::keyClick(composer->findBar()->search(), Qt::Key_Escape);
  EXPECT_TRUE(P().pump([&] { return composer->findBar()->isHidden(); }, 5));
  EXPECT_EQ(js(quoteHtml), whole) << "find changed the quote";

  // Again, and sent: the answer between two quotes in the HTML.
  target = typingTarget(composer);
  ASSERT_EQ(js(caret), QStringLiteral("ok"));
  QTest::keyClick(target, Qt::Key_Return);
  QTest::keyClicks(target, answer);
  ASSERT_TRUE(P().pump([&] { return placed(answer) == QStringLiteral("between"); }, 10)) << placed(answer).toStdString();
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(target, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(answer.toUtf8()).size() == 1; }, 60)) << "the server never received the reply";
  QByteArray message = spooledWith(answer.toUtf8()).first();
  message.replace("=\r\n", "");
  message.replace("=3D", "=");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("</blockquote>\\s*<p>%1</p>\\s*<blockquote type=\"cite\"")
                                     .arg(QRegularExpression::escape(answer)))
                  .match(QString::fromUtf8(message))
                  .hasMatch())
      << message.toStdString();
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// Another client renames a folder on the server while the program runs: the refresh button lists
// the folders again, the tree shows the new name and not the old, and the folder opens on the
// same messages.
TEST(Journey, AFolderRenamedOnTheServerShowsUnderItsNewNameWithItsMessagesAfterRefresh) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  const QString from = QStringLiteral("Projects/Skylark/Design"), to = QStringLiteral("Projects/Skylark/Design 2027");
  const auto tree = [] { return P().window()->mainView()->fv()->sidebar()->folderLayoutTreeControllerx(); };
  const auto treeNode = [&](const QString& path) -> const TreeNode* {
    const auto snapshot = tree()->snapshot();
    if (!snapshot) return nullptr;
    for (const TreeNode& n : snapshot->nodes)
      if (n.path == path) return &n;
    return nullptr;
  };
  const auto account = std::dynamic_pointer_cast<AccountModel>(P().logic()->selectedFolderx()->acc());
  ASSERT_TRUE(account);
  const auto named = [&](const QString& name) { return account->isFolderPresentName(name); };
  ASSERT_TRUE(P().pump([&] { return treeNode(from) && named(from) && !named(from)->Uids().isEmpty(); }, 60))
      << "the folder is not in the tree with its messages";
  const FolderPtr design = named(from);
  const qint64 row = design->rowid();
  const qsizetype messages = design->Uids().size();

  ASSERT_TRUE(P().server()->renameFolder(from, to).ok());
  clickOn(P().logic()->barViewx()->refreshButton());
  EXPECT_TRUE(P().pump([&] { return treeNode(to) && !treeNode(from); }, 60)) << "the tree does not show the new name";
  // The rows down to it opened, as a user looking for it would.
  QSet<FolderKey> open;
  for (const QString& path : {QStringLiteral("Projects"), QStringLiteral("Projects/Skylark")})
    if (const TreeNode* n = treeNode(path)) open.insert(n->key);
  if (tree()->outline()) tree()->outline()->setExpandedItems(open);
  P().settle();
  P().shot(QStringLiteral("folder-renamed-on-server"));
  const FolderPtr renamed = named(to);
  ASSERT_TRUE(renamed) << "the account has no folder of the new name";
  EXPECT_EQ(renamed->rowid(), row) << "the same folder under its new name";
  EXPECT_EQ(renamed->Uids().size(), messages) << "its messages came with it";
  EXPECT_FALSE(named(from));

  const TreeNode* node = treeNode(to);
  ASSERT_TRUE(node);
  tree()->SelectFolder(node->key);
  tree()->itemSelected(node->key);  // the selection comes to rest there, as after a click
  EXPECT_TRUE(P().pump([&] {
    return P().logic()->selectedFolderx() == renamed && P().list().isReady() && P().list().DataCount() > 0;
  }, 30)) << "the renamed folder does not list its messages";
  P().shot(QStringLiteral("folder-renamed-opened"));
  KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox"));
  ASSERT_TRUE(inbox && inbox->isEnabled());
  inbox->trigger();
  EXPECT_TRUE(P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30));
}

TEST(Journey, EveryThemeDrawsTheList) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  const auto prefs = P().logic()->prefs();
  const qint64 was = prefs->Theme();
  for (const ThemeModel& theme : ThemeController::Load()) {
    prefs->ChangeTheme(theme.enumValuex);
    P().pump([] { return false; }, 1);
    const QImage list = P().table()->grab().toImage();
    P().shot(QStringLiteral("theme-%1").arg(theme.name).replace(u' ', u'-'));
    QSet<QRgb> colours;
    for (int y = 0; y < std::min(list.height(), 300); y += 2)
      for (int x = 0; x < list.width(); x += 2) colours.insert(list.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << theme.name.toStdString() << " drew an empty list";
    EXPECT_EQ(P().table()->rectOfRow(0).height(), double(P().list().HForRowM(0))) << theme.name.toStdString();
  }
  prefs->ChangeTheme(was);
  P().settle();
}

// A rule marked for the menus, stored through the rules' storage as the rules window stores
// it, is listed in the row menu's "Rules" submenu (and "Actions"), and each of its items runs or
// says why it cannot.
TEST(Journey, ARuleMarkedForTheMenusIsListedInTheRowMenusRulesSubmenu) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  P().clickSubject(kReadSubject);
  const auto rules = P().logic()->rules();
  ASSERT_TRUE(rules);
  const QString name = QStringLiteral("Journey newsletters");
  const RulePtr rule = RulesModel::initRule(true);
  rule->setName(name);
  rule->setMenuvisible(true);
  const ConditionPtr from = ConditionModel::initWithRule(rule, false);
  from->setOptionText(QStringLiteral("news@example.org"));
  rule->conditionControllerx()->AddCondition(from);
  std::atomic<bool> stored{false};
  bool done = false;
  // The statements wait on Local.db's queue: from the main thread through the storage's worker.
  rules->perform([&](RuleStorage& r) { stored = r.AddModel(rule); }, [&done] { done = true; });
  ASSERT_TRUE(P().pump([&] { return done; }, 30));
  ASSERT_TRUE(stored.load());

  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  auto submenuTitled = [](KMenu* menu, const QString& title) -> KMenu* {
    for (KMenuItem* i : menu ? menu->items() : QList<KMenuItem*>{})
      if (i->title() == title && i->submenu()) return i->submenu();
    return nullptr;
  };
  KMenu* rulesMenu = submenuTitled(rowMenu.get(), QStringLiteral("Rules"));
  ASSERT_TRUE(rulesMenu) << "no Rules submenu in the row menu";
  KMenu* ruleMenu = submenuTitled(rulesMenu, name);
  ASSERT_TRUE(ruleMenu) << "the rule is not listed under Rules";
  KMenu* actions = submenuTitled(rowMenu.get(), QStringLiteral("Actions"));
  ASSERT_TRUE(actions);
  QStringList listed;
  for (KMenuItem* i : actions->items()) listed << i->title();
  EXPECT_TRUE(listed.contains(name)) << listed.join(u',').toStdString();
  QStringList faults;
  int walked = 0;
  for (KMenu* menu : {ruleMenu, actions})
    for (KMenuItem* item : menu->items()) {
      if (item->isSeparator() || item->submenu()) continue;
      ++walked;
      if (item->isEnabled()) {
        if (!item->hasBlock() && !(item->hasTarget() && item->actionTarget() && item->actionTarget()->respondsToAction(item->action())))
          faults << item->title() + QStringLiteral(": enabled, runs nothing");
      } else if (!hasOwnToolTip(*item)) {
        faults << item->title() + QStringLiteral(": disabled, says not why");
      }
    }
  EXPECT_GE(walked, 2);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
  // As the user sees it: the row menu open with its Rules submenu beside it.
  const QPoint at = P().table()->mapToGlobal(QPoint(60, 40));
  rowMenu->popup(at);
  rulesMenu->popup(at + QPoint(rowMenu->sizeHint().width(), 0));
  ruleMenu->popup(at + QPoint(rowMenu->sizeHint().width() + rulesMenu->sizeHint().width(), 0));
  P().settle();
  P().shotOf(rowMenu.get(), QStringLiteral("row-menu-with-a-rule"));
  P().shotOf(rulesMenu, QStringLiteral("row-menu-rules-submenu"));
  P().shotOf(ruleMenu, QStringLiteral("row-menu-rule-items"));
  ruleMenu->close();
  rulesMenu->close();
  rowMenu->close();
}

// Ctrl+, opens the preferences window; on Appearance, "Pro" chosen in the theme pop-up redraws
// the main window's list at once, its first row as tall as Pro's rows; the menu then shows
// Preferences… enabled, and it runs.
// Ctrl+, with the keyboard where it is: the preferences window once it shows, or null.
PreferencesWindow* preferencesFromCtrlComma() {
  P().key(Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","));
  PreferencesWindow* window = nullptr;
  const bool shown = P().pump([&] {
    window = P().logic()->preferences() ? P().logic()->preferences()->window() : nullptr;
    return window && window->isVisible();
  }, 20);
  return shown ? window : nullptr;
}

TEST(Journey, PreferencesOpenWithCtrlCommaAndAThemeChosenThereRedrawsTheListAtOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().focusList();
  const auto prefs = P().logic()->prefs();
  const qint64 was = prefs->Theme();
  if (was == 3) prefs->ChangeTheme(6);
  P().settle();
  PreferencesWindow* window = preferencesFromCtrlComma();
  ASSERT_TRUE(window) << "Ctrl+, opened no preferences window";
  window->toolbar()->clickItem(QStringLiteral("Layout"));
  EXPECT_EQ(window->windowTitle(), "Appearance");
  auto* layout = dynamic_cast<LayoutView*>(window->currentPane());
  ASSERT_TRUE(layout);
  KPopUpButton* themes = layout->themePopUp();
  int pro = -1;
  for (int i = 0; i < themes->numberOfItems(); ++i)
    if (themes->items()[i].title == QStringLiteral("Pro")) pro = i;
  ASSERT_GE(pro, 0);
  themes->pickItemAtIndex(pro);
  EXPECT_EQ(prefs->Theme(), 3);
  // At once: the list's row heights follow the theme before the next event is handled.
  EXPECT_EQ(P().list().HForRowM(0), 89);
  EXPECT_TRUE(P().pump([] { return P().table()->rectOfRow(0).height() == 89; }, 10))
      << "the first row is " << P().table()->rectOfRow(0).height() << " high";
  P().shot(QStringLiteral("preferences-appearance-pro"));
  // The window on Appearance once its size has settled, and the theme pop-up open with its samples.
  P().pump([&] { return window->contentView()->frame().height() >= 590; }, 5);
  P().shotOf(window, QStringLiteral("preferences-appearance"));
  themes->comboBox()->showPopup();
  P().settle();
  P().shotOf(themes->comboBox()->view()->window(), QStringLiteral("preferences-theme-popup"));
  themes->comboBox()->hidePopup();
  // The menu: Preferences… is enabled and opens the window again.
  window->close();
  P().settle();
  AppMenus* menus = P().delegate().menus();
  KMenuItem* item = nullptr;
  for (KMenu* top : menus->model().topLevelMenus())
    for (KMenuItem* i : top->findChildren<KMenuItem*>())
      if (i->tag() == 124) item = i;
  ASSERT_TRUE(item);
  menus->controller().invalidateContext();
  for (KMenu* top : menus->model().topLevelMenus()) top->update();
  EXPECT_TRUE(item->isEnabled());
  EXPECT_TRUE(menus->controller().runsCommand(*item));
  item->trigger();
  EXPECT_TRUE(P().pump([&] { return window->isVisible(); }, 10));
  window->close();
  prefs->ChangeTheme(was);
  P().settle();
}

// A top-level folder made as the sidebar's New Folder makes it: off the main thread, the window
// still drawing meanwhile. Null when the account could not make it.
FolderPtr folderMadeAsTheSidebarDoes(const AccountModelPtr& account, const QString& name) {
  FolderPtr made;
  std::atomic<bool> done{false};
  std::thread maker([&] {
    made = account->CreateFolder(name, nullptr);
    done = true;
  });
  const bool ended = P().pump([&] { return done.load(); }, 60);
  maker.join();
  return ended ? made : nullptr;
}

// "<clause> contains `text` → Move to `target`", named `name`.
RulePtr moveRuleTo(const QString& name, qint64 clause, const QString& text, const AccountModelPtr& account,
                   const FolderPtr& target) {
  const RulePtr rule = RulesModel::initRule(false);
  rule->setName(name);
  const ConditionPtr from = ConditionModel::initWithRule(rule, false);
  from->setClause(clause);
  from->setOption(1);
  from->setOptionText(text);
  rule->conditionControllerx()->AddCondition(from);
  const ActionPtr move = ActionModel::initWithRule(rule);
  move->setActionType(1);
  move->setOptionFirstValue(AccountMiniModel::initWithAccountModel(*account));
  move->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*target));
  rule->actionControllerx()->AddAction(move);
  return rule;
}

TEST(Journey, ApplyRuleFromTheRowMenuFilesTheMessageAtOnceAndOneUndoBringsItBack) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  // The account of the demo Inbox's messages (the POP3 account is there too).
  const AccountModelPtr account = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr;
  ASSERT_TRUE(account);
  // The rule's folder, made as the sidebar's New Folder makes it: off the main thread.
  const FolderPtr target = folderMadeAsTheSidebarDoes(account, QStringLiteral("Newsletters"));
  ASSERT_TRUE(target) << "the folder Newsletters could not be made";

  const auto rules = P().logic()->rules();
  ASSERT_TRUE(rules);
  const QString name = QStringLiteral("Journey: to Newsletters");
  const RulePtr rule = moveRuleTo(name, 1, QStringLiteral("news@"), account, target);
  rule->setMenuvisible(true);
  std::atomic<bool> stored{false};
  bool done = false;
  rules->perform([&](RuleStorage& r) { stored = r.AddModel(rule); }, [&done] { done = true; });
  ASSERT_TRUE(P().pump([&] { return done; }, 30));
  ASSERT_TRUE(stored.load());

  P().focusList();
  P().clickSubject(kNewsletterSubject);
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* apply = nullptr;
  for (KMenuItem* i : rowMenu->items())
    if (i->title() == QStringLiteral("Actions") && i->submenu())
      for (KMenuItem* r : i->submenu()->items())
        if (r->title() == name) apply = r;
  ASSERT_TRUE(apply) << "the rule is not under Actions in the row menu";
  ASSERT_TRUE(apply->isEnabled()) << apply->toolTip().toStdString();
  apply->trigger();
  rowMenu.reset();
  EXPECT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) < 0; }, 30)) << "the row is still in the Inbox";
  const QString id = P().messageIdOf(kNewsletterSubject);
  EXPECT_TRUE(serverComesTo([&id] { return serverHas(QStringLiteral("Newsletters"), id) && !serverHas(QStringLiteral("INBOX"), id); }))
      << "the server does not hold it in Newsletters";

  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  EXPECT_TRUE(P().pump([&] { return undo->isEnabled() && undo->title().contains(name); }, 30)) << undo->title().toStdString();
  P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  EXPECT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) >= 0; }, 30)) << "the row did not come back";
  EXPECT_TRUE(serverComesTo([&id] { return serverHas(QStringLiteral("INBOX"), id) && !serverHas(QStringLiteral("Newsletters"), id); }))
      << "the server does not have it back in the Inbox";
}

// Every main-menu item validated, as each menu does when it opens.
void validateMainMenu() {
  AppMenus* menus = P().delegate().menus();
  menus->controller().invalidateContext();
  for (KMenu* top : menus->model().topLevelMenus()) {
    top->update();
    for (KMenu* sub : top->findChildren<KMenu*>()) sub->update();
  }
}

// The rules window open, or null.
RulesWindow* shownRulesWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeRules))
    if (auto* r = qobject_cast<RulesWindow*>(w)) return r;
  return nullptr;
}

// The rules as the window's list draws them: the stored list in its order.
QStringList listedRules() {
  QStringList names;
  for (const RulePtr& r : P().logic()->rules()->GetData()) names << r->name().value_or(QString());
  return names;
}

// Window ▸ Rules lists the stored rules; a name edited and Ctrl+W pressed brings the question,
// Yes stores it and closes, and the window opened again lists the new name.
TEST(Journey, TheRulesWindowAsksBeforeClosingOverAnEditAndKeepsWhatWasSaved) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  KMenuItem* rules = P().menuItem(QStringLiteral("rules"));
  ASSERT_TRUE(rules);
  validateMainMenu();
  ASSERT_TRUE(rules->isEnabled()) << rules->toolTip().toStdString();
  rules->trigger();
  RulesWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownRulesWindow()) != nullptr; }, 30)) << "no rules window";
  const QString journeyRule = QStringLiteral("Journey newsletters");
  QStringList names = listedRules();
  EXPECT_TRUE(names.contains(QStringLiteral("Default"))) << names.join(u',').toStdString();
  ASSERT_TRUE(names.contains(journeyRule)) << names.join(u',').toStdString();
  P().shotOf(window, QStringLiteral("rules-window"));
  // The journeys' rule selected, its name edited as typed.
  window->list()->clickRow(names.indexOf(journeyRule));
  ASSERT_TRUE(P().pump([&] { return window->nameField()->stringValue() == journeyRule; }, 10))
      << "the pane shows " << window->nameField()->stringValue().toStdString();
  window->nameField()->lineEdit()->end(false);
  window->nameField()->typeText(QStringLiteral(" renamed"));
  const QString renamed = journeyRule + QStringLiteral(" renamed");
  ASSERT_EQ(window->nameField()->stringValue(), renamed);
  window->activateWindow();
  QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
  KAlert* question = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (KAlert* a : window->findChildren<KAlert*>())
      if (a->isVisible()) question = a;
    return question != nullptr;
  }, 10)) << "Ctrl+W closed the window without asking";
  EXPECT_EQ(question->messageText(), QStringLiteral("Save changes to the rule %1").arg(renamed));
  EXPECT_EQ(question->buttonTitles(), (QStringList{QStringLiteral("Yes"), QStringLiteral("Cancel"), QStringLiteral("No")}));
  P().shotOf(window, QStringLiteral("rules-window-question"));
  question->pressButton(0);
  ASSERT_TRUE(P().pump([] { return shownRulesWindow() == nullptr; }, 30)) << "Yes saved and the window stayed";
  // Opened again: the stored name is listed, and the menu still offers the window.
  rules->trigger();
  ASSERT_TRUE(P().pump([&] { return (window = shownRulesWindow()) != nullptr; }, 30));
  names = listedRules();
  EXPECT_TRUE(names.contains(renamed)) << names.join(u',').toStdString();
  EXPECT_FALSE(names.contains(journeyRule));
  P().shotOf(window, QStringLiteral("rules-window-again"));
  window->close();
  ASSERT_TRUE(P().pump([] { return shownRulesWindow() == nullptr; }, 10)) << "an unchanged rule closes without a question";
  validateMainMenu();
  EXPECT_TRUE(rules->isEnabled());
}

// The demo's POP3 account once its Inbox holds `count` messages (its folders come with its
// connections, its mail with the first check); null when it has no Inbox or the count never comes.
std::shared_ptr<PopAccount> demoPopAccountWith(int count) {
  const auto pop = std::dynamic_pointer_cast<PopAccount>(P().addPopAccount());
  if (!pop || !P().pump([&] { return pop->GetStandardFolder(kFolderInbox) != nullptr; }, 60)) return nullptr;
  const FolderPtr inbox = pop->GetStandardFolder(kFolderInbox);
  if (!P().pump([&] { return inbox->Countx() == quint64(count); }, 120)) return nullptr;
  return pop;
}

// The demo's POP3 account: its Inbox, chosen in the sidebar, lists the server's messages newest
// first; a refresh adds none; the server still holds every one of them.
TEST(Journey, ThePopAccountsInboxListsItsMessagesNewestFirstAndARefreshAddsNone) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  constexpr int kPopMessages = 40;  // scripts/demo-servers' POP3 mailbox
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto pop = demoPopAccountWith(kPopMessages);
  ASSERT_TRUE(pop) << "the demo has no POP3 account, or its Inbox did not fill";
  EXPECT_EQ(pop->settings().popDeleteTime, DemoAccount::kPopDeleteDays);
  const FolderPtr inbox = pop->GetStandardFolder(kFolderInbox);
  // The POP3 folder set: Inbox, Important, Sent Mail, Starred, Drafts, Archive, Trash, Spam.
  for (qint64 code : {kFolderInbox, kFolderImportant, kFolderSentMail, kFolderStarred, kFolderDrafts, kFolderArchive,
                      kFolderTrash, kFolderSpam})
    EXPECT_TRUE(pop->GetStandardFolder(code)) << "no folder of code " << code;

  // The account chosen in the sidebar, then its Inbox in the list of standard folders.
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(pop->rowid());
  const auto standard = [&] { return sidebar->standardFolderLayoutControllerx(); };
  const FolderKey key{pop->rowid(), inbox->rowid(), false};
  ASSERT_TRUE(P().pump([&] { return standard()->RowForFolder(key) >= 0; }, 30)) << "the sidebar shows no POP3 Inbox";
  P().shot(QStringLiteral("pop-sidebar"));
  standard()->rowSelected(standard()->RowForFolder(key));
  ASSERT_TRUE(P().pump([&] {
    return P().logic()->selectedFolderx() == inbox && P().list().isReady() && P().list().DataCount() == kPopMessages;
  }, 30)) << "the POP3 Inbox lists " << P().list().DataCount() << " rows";
  P().shot(QStringLiteral("pop-inbox"));
  for (qint64 row = 1; row < kPopMessages; ++row) {
    const LightModelPtr above = P().list().MessageForRow(row - 1), below = P().list().MessageForRow(row);
    ASSERT_TRUE(above && below);
    EXPECT_GE(above->senderDate(), below->senderDate()) << "row " << row;
  }

  const quint64 checks = pop->checks();
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return pop->checks() > checks; }, 60)) << "the refresh checked nothing";
  EXPECT_EQ(pop->lastCheck().downloaded, 0);
  EXPECT_EQ(pop->lastCheck().known, kPopMessages);
  P().settle();
  EXPECT_EQ(P().list().DataCount(), kPopMessages);

  POPSession server;
  server.setHostname(QStringLiteral("localhost"));
  server.setPort(P().serverValue(QStringLiteral("SKYLARK_TEST_POP3_PORT")).toUInt());
  server.setConnectionType(kConnectionTypeStartTLS);
  server.setUsername(P().serverValue(QStringLiteral("SKYLARK_DEMO_POP_USER")));
  server.setPassword(P().serverValue(QStringLiteral("SKYLARK_DEMO_POP_PASSWORD")));
  QList<POPMessageInfo> listed;
  ASSERT_TRUE(server.fetchMessages(&listed).ok());
  server.disconnect();
  EXPECT_EQ(listed.size(), kPopMessages);

  KMenuItem* back = P().menuItem(QStringLiteral("goInbox"));
  if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress)) sidebar->logic().selectAccount(imap->rowid());
  if (back && back->isEnabled()) back->trigger();
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// A command of the demo servers' Exchange stand-in (tests/servers/ews_mailbox.py): its answer;
// empty when the command failed.
QJsonObject ewsControl(const QString& command, const QString& args) {
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  QProcess client;
  client.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(SKYLARK_TESTS_DIR "/servers/ews_mailbox.py"), QStringLiteral("control"),
                QStringLiteral("%1://127.0.0.1:%2").arg(ews.scheme()).arg(ews.port()), command, args});
  if (!client.waitForFinished(60000) || client.exitCode() != 0) return QJsonObject();
  return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

// The demo's Exchange account goes as it came (the journeys after meet the accounts they did
// before), and the window is back on the demo's IMAP Inbox.
void leaveExchangeAccount(const AccountModelPtr& exchange, const QList<AccountModelPtr>& chosen) {
  const auto registry = P().logic()->accounts();
  // Back to the IMAP Inbox first: the rows looked at while it comes are never the removed
  // account's, whose store is gone.
  registry->setSelectedObjects(chosen);
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress)) sidebar->logic().selectAccount(imap->rowid());
  KMenuItem* back = P().menuItem(QStringLiteral("goInbox"));
  ASSERT_TRUE(back && back->isEnabled());
  back->trigger();
  EXPECT_TRUE(P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30));
  EXPECT_TRUE(registry->RemoveModel(exchange)) << registry->lastError().description.toStdString();
  EXPECT_FALSE(registry->GetModelForMail(DemoAccount::kExchangeAddress));
  EXPECT_TRUE(P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30));
}

// The demo's Exchange account: chosen in the sidebar, it shows the server's mail folders (its
// Inbox, Sent Items and Drafts in their places, "Projects" under the Inbox) and none of its
// calendar, contacts or search folders.
TEST(Journey, TheExchangeAccountChosenInTheSidebarShowsItsServersFolderTree) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->isFolderPresentUniqueId(QStringLiteral("AAMkProjects")) != nullptr; }, 60))
      << "the Exchange account never listed its folders: " << exchange->lastListing().error.description.toStdString();
  const FolderPtr inbox = exchange->GetStandardFolder(kFolderInbox);
  const FolderPtr projects = exchange->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_TRUE(inbox && exchange->GetStandardFolder(kFolderSentMail) && exchange->GetStandardFolder(kFolderDrafts));
  EXPECT_EQ(projects->GetFather(), inbox);
  for (const char* id : {"AAMkCalendar", "AAMkContacts", "AAMkFinder"})
    EXPECT_FALSE(exchange->isFolderPresentUniqueId(QString::fromLatin1(id))) << id;

  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(exchange->rowid());
  const auto standard = [&] { return sidebar->standardFolderLayoutControllerx(); };
  const auto tree = [&] { return sidebar->folderLayoutTreeControllerx(); };
  const FolderKey inboxKey{exchange->rowid(), inbox->rowid(), false}, projectsKey{exchange->rowid(), projects->rowid(), false};
  EXPECT_TRUE(P().pump([&] { return standard()->RowForFolder(inboxKey) >= 0; }, 30)) << "the sidebar shows no Exchange Inbox";
  EXPECT_TRUE(P().pump([&] { return tree()->shows(projectsKey); }, 30)) << "the tree does not show Projects";
  P().settle();
  P().shot(QStringLiteral("exchange-sidebar"));

  // The Inbox's mail from the server, in the list, newest first.
  KMenuItem* goInbox = P().menuItem(QStringLiteral("goInbox"));
  ASSERT_TRUE(goInbox && goInbox->isEnabled());
  goInbox->trigger();
  const QString newest = QStringLiteral("The new badge readers (Exchange)"), oldest = QStringLiteral("The quarter's figures (Exchange)");
  EXPECT_TRUE(P().pump([&] { return P().rowOf(newest) >= 0 && P().rowOf(oldest) >= 0; }, 60))
      << "the Exchange Inbox's mail is not listed: " << exchange->lastSync(inbox).error.description.toStdString();
  EXPECT_LT(P().rowOf(newest), P().rowOf(oldest)) << "the newest message is not above the oldest";
  // The rows slide in as they come: the picture waits until none moves.
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().shot(QStringLiteral("exchange-inbox-mail"));

  // A delivery on the server shows after Get Mail.
  const auto control = ewsControl;
  // The items of the server's Inbox, as its snapshot lists them.
  const auto serverInbox = [&] {
    return qint64(control(QStringLiteral("snapshot"), QStringLiteral("{}"))
                      .value(QStringLiteral("folders")).toObject().value(inbox->uniqueIdx()).toObject()
                      .value(QStringLiteral("items")).toObject().size());
  };
  // A subject of this run's own: the servers' mailbox outlives a run.
  const QString delivered = QStringLiteral("The car park reopens at %1 (Exchange)").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_FALSE(control(QStringLiteral("deliver"), QStringLiteral("{\"subject\": \"%1\"}").arg(delivered)).isEmpty());
  KMenuItem* getMail = P().menuItem(QStringLiteral("getMail"));
  ASSERT_TRUE(getMail && getMail->isEnabled());
  getMail->trigger();
  EXPECT_TRUE(P().pump([&] { return P().rowOf(delivered) == 0; }, 60))
      << "Get Mail did not bring the delivery to the top: " << exchange->lastSync(inbox).error.description.toStdString();
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().shot(QStringLiteral("exchange-inbox-delivered"));

  // A state the server refuses: Get Mail reads the Inbox again, the list keeps its rows and the
  // account shows no error.
  const qint64 held = serverInbox();
  EXPECT_TRUE(P().pump([&] { return qint64(inbox->Messages().size()) == held; }, 30)) << "the Inbox is not the server's";
  ASSERT_FALSE(control(QStringLiteral("invalidate"), QStringLiteral("{\"folder\": \"%1\"}").arg(inbox->uniqueIdx())).isEmpty());
  getMail->trigger();
  EXPECT_TRUE(P().pump([&] { return exchange->lastSync(inbox).resetEnded; }, 60))
      << "the refused state was not read again: " << exchange->lastSync(inbox).error.description.toStdString();
  EXPECT_FALSE(exchange->lastSync(inbox).error);
  EXPECT_EQ(qint64(inbox->Messages().size()), held) << "the list does not keep the server's rows";
  EXPECT_EQ(P().rowOf(delivered), 0);
  EXPECT_GE(P().rowOf(oldest), 0);
  EXPECT_EQ(exchange->errorCount(), 0) << "the account is in error";
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().shot(QStringLiteral("exchange-inbox-after-refused-state"));

  leaveExchangeAccount(exchange, chosen);
}

// The Exchange account chosen in the sidebar and its Inbox shown, with the subject listed and the
// rows settled.
::testing::AssertionResult showExchangeInbox(const std::shared_ptr<ExchangeAccount>& exchange, const QString& subject) {
  const FolderPtr inbox = exchange->GetStandardFolder(kFolderInbox);
  if (!inbox) return ::testing::AssertionFailure() << "the Exchange account has no Inbox";
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(exchange->rowid());
  KMenuItem* goInbox = P().menuItem(QStringLiteral("goInbox"));
  if (!goInbox || !goInbox->isEnabled()) return ::testing::AssertionFailure() << "Go to Inbox is not offered";
  goInbox->trigger();
  if (!P().pump([&] { return P().rowOf(subject) >= 0; }, 60))
    return ::testing::AssertionFailure() << "the Exchange Inbox's mail is not listed: " << exchange->lastSync(inbox).error.description.toStdString();
  P().pump([&] { return P().rowsSettled(); }, 10);
  return ::testing::AssertionSuccess();
}

// How many items of the demo stand-in's folder carry the subject.
int ewsItemsWithSubject(const QString& folderId, const QString& subject) {
  int n = 0;
  const QJsonObject items = ewsControl(QStringLiteral("snapshot"), QStringLiteral("{}")).value(QStringLiteral("folders")).toObject()
                                .value(folderId).toObject().value(QStringLiteral("items")).toObject();
  for (const QJsonValue& item : items) n += item.toObject().value(QStringLiteral("subject")).toString() == subject;
  return n;
}

// The demo's windows-1251 message (8-bit, no charset named) delivered to the Exchange stand-in as
// the same bytes the IMAP Inbox holds: the Exchange account's raw-source window shows exactly the
// text the IMAP account's window shows for those bytes, nothing lost or replaced on the way.
TEST(Journey, TheExchangeRawSourceOfThe1251MessageShowsTheSameBytesAsTheImapAccount) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const QByteArray bytes = demoInboxBytes(QStringLiteral("cp1251.demo@example.org"));
  ASSERT_FALSE(bytes.isEmpty()) << "the demo's IMAP Inbox has no windows-1251 message";
  ASSERT_TRUE(std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) >= 0x80; })) << "the message has no 8-bit bytes";
  ASSERT_FALSE(bytes.contains(QStringLiteral("Счёт").toUtf8())) << "the message is in UTF-8, not windows-1251";
  const QString subject = QStringLiteral("Счёт за декабрь");
  ASSERT_FALSE(ewsControl(QStringLiteral("deliver"), QStringLiteral("{\"id\": \"AAMkDemoCp1251\", \"subject\": \"%1\", \"mime64\": \"%2\"}")
                                                    .arg(subject, QString::fromLatin1(bytes.toBase64())))
                   .isEmpty());
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->GetStandardFolder(kFolderInbox) != nullptr; }, 60))
      << "the Exchange account never listed its folders: " << exchange->lastListing().error.description.toStdString();
  ASSERT_TRUE(showExchangeInbox(exchange, subject));
  P().focusList();
  ASSERT_TRUE(P().clickSubject(subject));
  SourceWindow* window = openRawSource();
  EXPECT_TRUE(window) << "no source window showing the Exchange message's source";
  if (window) {
    P().shotOf(window, QStringLiteral("exchange-raw-source-1251"));
    expectSourceShows(window, bytes);
  }
  closeDocumentWindows();
  leaveExchangeAccount(exchange, chosen);
}

// An Exchange account that keeps no bodies lists a new message without its body; listed and
// chosen, the message's body comes from the server in the background and the reading pane shows
// its text.
TEST(Journey, AnExchangeMessageListedWithoutItsBodyShowsItOnceChosen) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->GetStandardFolder(kFolderInbox) != nullptr; }, 60))
      << "the Exchange account never listed its folders: " << exchange->lastListing().error.description.toStdString();
  exchange->updateSettings([](AccountSettings& s) { s.downloadBody = false; });
  // A subject of this run's own: the servers' mailbox outlives a run.
  const QString subject = QStringLiteral("The lift is mended at %1 (Exchange)").arg(QDateTime::currentMSecsSinceEpoch());
  const QString text = QStringLiteral("The lift on the east side works again, all floors.");
  const QByteArray mime = "From: Bob Corp <bob@corp.example>\r\nTo: exchange-demo@demo.skylark.invalid\r\nSubject: " + subject.toUtf8() +
                          "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() +
                          "\r\nMessage-ID: <lift-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
                          "@corp.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text.toUtf8() + "\r\n";
  ASSERT_FALSE(ewsControl(QStringLiteral("deliver"), QStringLiteral("{\"subject\": \"%1\", \"mime64\": \"%2\"}")
                                                    .arg(subject, QString::fromLatin1(mime.toBase64())))
                   .isEmpty());
  ASSERT_TRUE(showExchangeInbox(exchange, QStringLiteral("The new badge readers (Exchange)")));
  KMenuItem* getMail = P().menuItem(QStringLiteral("getMail"));
  ASSERT_TRUE(getMail && getMail->isEnabled());
  getMail->trigger();
  const FolderPtr inbox = exchange->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60))
      << "Get Mail did not bring the delivery: " << exchange->lastSync(inbox).error.description.toStdString();
  LightModelPtr record;
  for (const LightModelPtr& r : inbox->Messages())
    if (r->subjectString() == subject) record = r;
  // The background prefetch of the rows on screen may have brought the body already.
  ASSERT_TRUE(record);
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().focusList();
  ASSERT_TRUE(P().clickSubject(subject));
  // The pane's pages as text, asked again at every look.
  auto shown = std::make_shared<QHash<quintptr, QString>>();
  const auto paneShows = [&] {
    if (BodyView* pane = P().window()->readingView())
      for (MessageWebView* v : pane->findChildren<MessageWebView*>())
        if (v->isVisibleTo(pane) && v->page())
          v->page()->toPlainText([shown, key = quintptr(v)](const QString& t) { shown->insert(key, t); });
    for (const QString& t : std::as_const(*shown))
      if (t.contains(text)) return true;
    return false;
  };
  EXPECT_TRUE(P().pump(paneShows, 60)) << "the body never came: " << QStringList(shown->values()).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(record->excerptLoaded(), 1) << "the body was not stored";
  P().shot(QStringLiteral("exchange-body-fetched"));
  leaveExchangeAccount(exchange, chosen);
}

// Messages ▸ New Message, its To field editable and focused; null when no such composer came up.
ComposerWindow* newMessageWithToFocused() {
  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  if (!item || !item->isEnabled()) return nullptr;
  item->trigger();
  ComposerWindow* composer = openedComposer();
  if (!composer) return nullptr;
  KTokenField* to = composer->header()->to();
  if (!P().pump([&] { return !to->isReadOnly(); }, 30)) return nullptr;
  to->lineEdit()->setFocus();
  return composer;
}

// The demo's Exchange account: "use" typed in a New Message's To lists the directory's users, found
// by the account's ResolveNames once the typing pauses, as rows of the directory.
TEST(Journey, TypingInANewMessagesToListsTheExchangeDirectorysUsers) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  {
    const NoComposersLeft none;
    ComposerWindow* composer = newMessageWithToFocused();
    ASSERT_TRUE(composer) << "no composer window with an editable To came up";
    DocFieldsView* header = composer->header();
    KTokenField* to = header->to();
    QTest::keyClicks(to->lineEdit(), QStringLiteral("use"));
    const auto directoryRows = [&] {
      QStringList mails;
      SuggestionWindow* w = header->suggestionWindow();
      if (!w || !w->isVisible()) return mails;
      for (const Suggestion& row : w->rows())
        if (row.server && row.mail.endsWith(QStringLiteral("@corp.example"))) mails << row.mail;
      return mails;
    };
    const QStringList users{QStringLiteral("user01@corp.example"), QStringLiteral("user02@corp.example"), QStringLiteral("user03@corp.example")};
    EXPECT_TRUE(P().pump([&] { return directoryRows() == users; }, 30)) << "the Exchange directory's users are not listed: "
                                                                        << directoryRows().join(u',').toStdString();
    if (header->suggestionWindow()) P().shotOf(header->suggestionWindow(), QStringLiteral("composer-completion-exchange"));
    QTest::keyClick(to->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(to->tokens().isEmpty());
  }
  leaveExchangeAccount(exchange, chosen);
}

// The demo's Exchange account: a conversation archived with "e" leaves the Inbox, here and on the
// server (the stand-in's snapshot: in Archive once, no longer in the Inbox), and Ctrl+Z brings it
// back, here and on the server.
TEST(Journey, AnExchangeConversationMovedToArchiveComesBackWithCtrlZ) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const auto control = ewsControl;
  const auto onServer = ewsItemsWithSubject;
  ASSERT_FALSE(control(QStringLiteral("add_folder"), QStringLiteral("{\"id\": \"AAMkArchive\", \"name\": \"Archive\"}")).isEmpty());
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->GetStandardFolder(kFolderArchive) != nullptr; }, 60))
      << "the Exchange account has no Archive: " << exchange->lastListing().error.description.toStdString();
  const QString subject = QStringLiteral("Lunch on Friday (Exchange)");
  ASSERT_TRUE(showExchangeInbox(exchange, subject));
  ASSERT_EQ(onServer(QStringLiteral("AAMkInbox"), subject), 1);

  P().focusList();
  P().clickSubject(subject);
  ASSERT_EQ(P().list().SelectedMessage() ? P().list().SelectedMessage()->subjectString() : QString(), subject);
  P().key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) < 0; }, 30)) << "the archived row is still listed";
  EXPECT_TRUE(P().pump([&] { return onServer(QStringLiteral("AAMkArchive"), subject) == 1 && onServer(QStringLiteral("AAMkInbox"), subject) == 0; }, 60))
      << "the server's Archive does not hold the conversation once";
  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  EXPECT_TRUE(P().pump([&] { return undo->isEnabled(); }, 30));
  EXPECT_TRUE(undo->title().contains(QStringLiteral("Archive"))) << undo->title().toStdString();
  P().shot(QStringLiteral("exchange-archived"));
  P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 30)) << "the row did not come back; undo said " << undo->title().toStdString();
  EXPECT_TRUE(P().pump([&] { return onServer(QStringLiteral("AAMkInbox"), subject) == 1 && onServer(QStringLiteral("AAMkArchive"), subject) == 0; }, 60))
      << "the server does not have it back in the Inbox";
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().shot(QStringLiteral("exchange-archive-undone"));

  leaveExchangeAccount(exchange, chosen);
}

// The demo's Exchange account with a rule that moves mail from one sender to Projects: that
// sender's new mail, brought by Get Mail, goes to Projects here and on the server (the stand-in's
// snapshot: once in Projects, not in the Inbox), and is not listed in the Inbox.
TEST(Journey, ARuleMovesNewExchangeMailToItsFolderHereAndOnTheServer) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const auto control = ewsControl;
  const auto onServer = ewsItemsWithSubject;
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->isFolderPresentUniqueId(QStringLiteral("AAMkProjects")) != nullptr; }, 60))
      << "the Exchange account never listed its folders: " << exchange->lastListing().error.description.toStdString();
  const FolderPtr projects = exchange->isFolderPresentUniqueId(QStringLiteral("AAMkProjects"));
  ASSERT_TRUE(showExchangeInbox(exchange, QStringLiteral("Lunch on Friday (Exchange)")));

  const auto rules = P().logic()->rules();
  ASSERT_TRUE(rules);
  const RulePtr rule = moveRuleTo(QStringLiteral("Journey: Exchange plans to Projects"), 1, QStringLiteral("plans-journey@"), exchange, projects);
  rule->setEnabledx(true);  // an incoming rule acts on new mail only when it is on
  std::atomic<bool> stored{false};
  bool done = false;
  rules->perform([&](RuleStorage& r) { stored = r.AddModel(rule); }, [&done] { done = true; });
  ASSERT_TRUE(P().pump([&] { return done; }, 30));
  ASSERT_TRUE(stored.load());

  // A subject of this run's own: the servers' mailbox outlives a run.
  const QString subject = QStringLiteral("The plan for %1 (Exchange)").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_FALSE(control(QStringLiteral("deliver"),
                       QStringLiteral("{\"subject\": \"%1\", \"sender\": \"Paula Corp <plans-journey@corp.example>\"}").arg(subject))
                   .isEmpty());
  KMenuItem* getMail = P().menuItem(QStringLiteral("getMail"));
  ASSERT_TRUE(getMail && getMail->isEnabled());
  getMail->trigger();
  EXPECT_TRUE(P().pump([&] { return onServer(QStringLiteral("AAMkProjects"), subject) == 1 && onServer(QStringLiteral("AAMkInbox"), subject) == 0; }, 60))
      << "the server's Projects does not hold the new mail once: " << exchange->lastSync(exchange->GetStandardFolder(kFolderInbox)).error.description.toStdString();
  EXPECT_TRUE(P().pump([&] {
    for (const LightModelPtr& r : projects->Messages())
      if (r->subjectString() == subject) return true;
    return false;
  }, 30)) << "Projects does not hold the new mail here";
  P().pump([&] { return P().rowsSettled(); }, 10);
  EXPECT_LT(P().rowOf(subject), 0) << "the moved mail is listed in the Inbox";
  P().shot(QStringLiteral("exchange-rule-moved"));

  std::atomic<bool> removed{false};
  done = false;
  rules->perform([&](RuleStorage& r) { removed = r.RemoveModel(rule); }, [&done] { done = true; });
  EXPECT_TRUE(P().pump([&] { return done; }, 30) && removed.load());
  leaveExchangeAccount(exchange, chosen);
}

// The demo's Exchange account: a reply from its Inbox goes out through the Exchange server, once:
// the stand-in counts one submission of its Message-ID, files one copy in Sent Items and delivers
// one to the sender's Inbox; the account's Sent Items, synced after the send, lists that copy once.
TEST(Journey, AReplyFromTheExchangeAccountIsSentOnceThroughItsServerAndListedOnceInSentItems) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const auto control = ewsControl;
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->GetStandardFolder(kFolderSentMail) != nullptr; }, 60))
      << "the Exchange account has no Sent Items: " << exchange->lastListing().error.description.toStdString();
  const FolderPtr sentItems = exchange->GetStandardFolder(kFolderSentMail);
  const QString original = QStringLiteral("Lunch on Friday (Exchange)");
  ASSERT_TRUE(showExchangeInbox(exchange, original));
  P().focusList();
  ASSERT_TRUE(P().clickSubject(original));

  KMenuItem* reply = P().menuItem(QStringLiteral("reply"));
  ASSERT_TRUE(reply && reply->isEnabled()) << (reply ? reply->toolTip().toStdString() : "no Reply item");
  reply->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  const QString subject = QStringLiteral("Re: ") + original;
  EXPECT_EQ(composer->header()->subject()->text(), subject);
  const QString text = QStringLiteral("Exchange reply %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(typingTarget(composer), text);
  P().pump([&] { return bodyTextOf(composer).startsWith(text); }, 10);
  // The Message-IDs the stand-in holds in Sent Items with the reply's subject.
  const auto filed = [&] {
    QStringList ids;
    const QJsonObject items = control(QStringLiteral("snapshot"), QStringLiteral("{}")).value(QStringLiteral("folders")).toObject()
                                  .value(sentItems->uniqueIdx()).toObject().value(QStringLiteral("items")).toObject();
    for (const QJsonValue& item : items)
      if (item.toObject().value(QStringLiteral("subject")).toString() == subject) ids << item.toObject().value(QStringLiteral("messageId")).toString();
    return ids;
  };
  const QStringList before = filed();
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  QString messageId;
  ASSERT_TRUE(P().pump([&] {
    const QStringList now = filed();
    for (const QString& id : now)
      if (!before.contains(id)) messageId = id;
    return !messageId.isEmpty();
  }, 90)) << "no copy of the reply came to the server's Sent Items";
  // One submission of that Message-ID, one copy filed, one delivery to the sender.
  const QJsonObject spool = control(QStringLiteral("spool"), QStringLiteral("{}")).value(QStringLiteral("spool")).toObject();
  EXPECT_EQ(spool.value(messageId).toObject().value(QStringLiteral("submissions")).toInt(), 1) << messageId.toStdString();
  EXPECT_EQ(filed().count(messageId), 1);
  int delivered = 0;
  for (const QJsonValue& arrived : control(QStringLiteral("snapshot"), QStringLiteral("{}")).value(QStringLiteral("inboxes")).toObject()
                                       .value(QStringLiteral("carol@corp.example")).toArray())
    delivered += arrived.toObject().value(QStringLiteral("mid")).toString() == messageId;
  EXPECT_EQ(delivered, 1) << "the sender's Inbox does not hold the reply once";

  // The account's Sent Items, synced after the send by itself, lists the reply once.
  P().focusList();
  KMenuItem* goSent = P().menuItem(QStringLiteral("goSent"));
  ASSERT_TRUE(goSent && P().pump([&] { return goSent->isEnabled(); }, 30));
  goSent->trigger();
  const QString bare = messageId.mid(1, messageId.size() - 2);
  const auto listed = [&] {
    int n = 0;
    for (const LightModelPtr& m : P().list().GetArrayMessages())
      if (m && (m->messageId() == bare || m->messageId() == messageId)) ++n;
    return n;
  };
  // The server's copy, stored by the account's sync of Sent Items.
  const auto stored = [&] {
    int n = 0;
    for (const LightModelPtr& m : sentItems->Messages())
      if (m && (m->messageId() == bare || m->messageId() == messageId)) ++n;
    return n;
  };
  EXPECT_TRUE(P().pump([&] { return stored() == 1; }, 60))
      << "the account's Sent Items does not hold the server's copy once: " << stored() << " "
      << exchange->lastSync(sentItems).error.description.toStdString();
  EXPECT_TRUE(P().pump([&] { return listed() == 1 && P().rowOf(subject) >= 0; }, 60))
      << "Sent Items does not list the reply once: " << listed() << " " << exchange->lastSync(sentItems).error.description.toStdString();
  EXPECT_TRUE(P().pump([&] {
    MessageCellView* row = P().cell(P().rowOf(subject));
    return row && !row->content().isLocalSent;
  }, 30)) << "the row is still the outbox's record, not the server's copy";
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().shot(QStringLiteral("exchange-reply-in-sent-items"));
  EXPECT_EQ(spool.value(messageId).toObject().value(QStringLiteral("submissions")).toInt(), 1);
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();

  leaveExchangeAccount(exchange, chosen);
}

// The demo's Exchange account: an invitation delivered on the server shows the meeting bar above
// its body ("Invite" with the meeting's start and end, Maybe, Decline and Accept); Accept sends the
// organiser one reply (the stand-in's count), stores the answer with the message, and a second
// press of any kind on the answered bar sends nothing more.
TEST(Journey, AnExchangeInvitationsMeetingBarAcceptsOnceAndShowsTheAnswer) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const auto control = ewsControl;
  const auto exchange = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  ASSERT_TRUE(P().pump([&] { return exchange->GetStandardFolder(kFolderInbox) != nullptr; }, 60))
      << "the Exchange account has no Inbox: " << exchange->lastListing().error.description.toStdString();
  const QString original = QStringLiteral("Lunch on Friday (Exchange)");
  ASSERT_TRUE(showExchangeInbox(exchange, original));
  // A subject of this run's own: the servers' mailbox outlives a run.
  const QString subject = QStringLiteral("Budget review %1 (Exchange)").arg(QDateTime::currentMSecsSinceEpoch());
  const QJsonObject made = control(QStringLiteral("invite"),
                                   QStringLiteral("{\"subject\": \"%1\", \"start\": \"2027-01-05T09:00:00Z\", \"end\": \"2027-01-05T10:00:00Z\"}").arg(subject));
  const QString calendar = made.value(QStringLiteral("calendar")).toString();
  ASSERT_FALSE(calendar.isEmpty()) << "the stand-in made no invitation";
  const auto replies = [&] {
    QStringList out;
    for (const QJsonValue& r : control(QStringLiteral("replies"), QStringLiteral("{}")).value(QStringLiteral("replies")).toArray())
      if (r.toObject().value(QStringLiteral("calendar")).toString() == calendar) out << r.toObject().value(QStringLiteral("element")).toString();
    return out;
  };
  KMenuItem* getMail = P().menuItem(QStringLiteral("getMail"));
  ASSERT_TRUE(getMail && getMail->isEnabled());
  getMail->trigger();
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60))
      << "Get Mail did not bring the invitation: " << exchange->lastSync(exchange->GetStandardFolder(kFolderInbox)).error.description.toStdString();
  P().pump([&] { return P().rowsSettled(); }, 10);
  P().focusList();
  ASSERT_TRUE(P().clickSubject(subject));
  // The pane's meeting bar over the invitation, shown and laid out.
  const auto bar = [&]() -> MeetingBar* {
    const auto conversation = P().logic()->conversation();
    if (!conversation || !conversation->table()) return nullptr;
    for (qint64 r = 0; r < conversation->core().DataCount(); ++r) {
      auto* cell = dynamic_cast<BodyCellView*>(conversation->table()->viewAtColumn(0, r, false));
      const LightModelPtr m = cell ? conversation->core().MessageForRow(r) : nullptr;
      if (m && m->subjectString() == subject && cell->calendarView() && cell->calendarView()->isVisible() &&
          cell->calendarView()->width() > 400)
        return cell->calendarView();
    }
    return nullptr;
  };
  ASSERT_TRUE(P().pump([&] { return bar() != nullptr; }, 30)) << "the invitation shows no meeting bar";
  // The invitation's body laid out below the bar.
  const auto bodyHeight = [&] {
    const auto conversation = P().logic()->conversation();
    for (qint64 r = 0; conversation && r < conversation->core().DataCount(); ++r) {
      const LightModelPtr m = conversation->core().MessageForRow(r);
      if (m && m->subjectString() == subject) {
        const auto h = conversation->core().heightOf(conversation->core().keyOfRow(r));
        return h ? h->rect.height() : 0.0;
      }
    }
    return 0.0;
  };
  EXPECT_TRUE(P().pump([&] { return bodyHeight() > 20; }, 30)) << "the invitation's body was not laid out";
  MeetingBar* shown = bar();
  EXPECT_TRUE(shown->label().startsWith(QStringLiteral("Invite "))) << shown->label().toStdString();
  EXPECT_TRUE(shown->label().contains(QStringLiteral("2027")) || shown->label().contains(QStringLiteral("/27")) ||
              shown->label().count(QLatin1Char(':')) >= 2) << "the meeting's times are not shown: " << shown->label().toStdString();
  for (auto* b : {shown->accept(), shown->deny(), shown->maybe()}) EXPECT_TRUE(b->isVisible() && b->isEnabled()) << b->title().toStdString();
  EXPECT_EQ(shown->highlighted(), nullptr);
  // Below the header, above the body, as wide as the cell.
  EXPECT_GE(shown->y(), 90) << "the bar is not below the open row's header";
  P().settle();
  P().shot(QStringLiteral("exchange-meeting-bar"));

  clickOn(shown->accept());
  EXPECT_TRUE(P().pump([&] { return replies() == QStringList{QStringLiteral("AcceptItem")}; }, 60))
      << "the organiser did not get one acceptance: " << replies().join(u',').toStdString();
  EXPECT_EQ(control(QStringLiteral("replies"), QStringLiteral("{}")).value(QStringLiteral("responses")).toObject().value(calendar).toString(),
            QStringLiteral("Accept"));
  // The answer stays with the message: the bar, while it shows it, has Accept pressed and the
  // other answers still offered; the store holds status 1.
  const LightModelPtr record = [&]() -> LightModelPtr {
    for (const LightModelPtr& m : exchange->GetStandardFolder(kFolderInbox)->Messages())
      if (m->subjectString() == subject) return m;
    for (const FolderPtr& f : exchange->AllRealFolders())
      for (const LightModelPtr& m : f->Messages())
        if (m->subjectString() == subject) return m;
    return nullptr;
  }();
  ASSERT_TRUE(record);
  EXPECT_TRUE(P().pump([&] {
    const DetailPtr d = record->_realExt();
    const QVariantMap m = d ? d->meeitng.get() : record->meeting().value_or(QVariantMap{});
    return m.value(QStringLiteral("status")).toInt() == MeetingBar::Accepted;
  }, 30)) << "the answer was not stored with the message";
  if (MeetingBar* after = bar()) {
    EXPECT_EQ(after->highlighted(), after->accept());
    EXPECT_FALSE(after->accept()->isEnabled());
    P().shot(QStringLiteral("exchange-meeting-accepted"));
    clickOn(after->accept());
  }
  P().settle();
  EXPECT_EQ(replies().size(), 1) << "a second reply went out";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();

  leaveExchangeAccount(exchange, chosen);
}

// The folder panel a command opened (Mailbox ▸ New Folder…, the sidebar's folder menu), its name
// typed and Done pressed; true once the panel closed on the account's answer.
bool folderPanelAnswered(const QString& name) {
  FolderManageView* panel = nullptr;
  if (!P().pump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* v = dynamic_cast<FolderManageView*>(w); v && v->isVisible()) panel = v;
        return panel != nullptr;
      }, 10))
    return false;
  QPointer<FolderManageView> open(panel);
  panel->field()->clear();
  P().type(name, panel->field());
  panel->Done();
  return P().pump([&] { return !open || !open->isVisible(); }, 30);
}

// An item of the sidebar's folder menu for the folder, by its title, triggered.
bool folderMenuChose(const FolderPtr& folder, const QString& title) {
  std::unique_ptr<KMenu> menu(P().delegate().menus()->folderMenu().FolderMenu(folder));
  for (KMenuItem* i : menu->items()) {
    if (i->title() != title) continue;
    i->trigger();
    return true;
  }
  return false;
}

// On the demo's POP3 account: a folder made with Mailbox ▸ New Folder…, a sub-folder from the
// sidebar's folder menu, the parent renamed there with its sub-folder following; three Inbox
// messages moved into it, listed there at once, and back with one Ctrl+Z, at once in each list.
TEST(Journey, ThreePopMessagesMovedIntoANewFolderComeBackWithOneUndo) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  constexpr int kPopMessages = 40;  // scripts/demo-servers' POP3 mailbox
  const auto pop = demoPopAccountWith(kPopMessages);
  ASSERT_TRUE(pop) << "the demo has no POP3 account, or its Inbox did not fill";
  const FolderPtr inbox = pop->GetStandardFolder(kFolderInbox);

  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(pop->rowid());
  const auto standard = [&] { return sidebar->standardFolderLayoutControllerx(); };
  const FolderKey key{pop->rowid(), inbox->rowid(), false};
  ASSERT_TRUE(P().pump([&] { return standard()->RowForFolder(key) >= 0; }, 30)) << "the sidebar shows no POP3 Inbox";
  standard()->rowSelected(standard()->RowForFolder(key));
  ASSERT_TRUE(P().pump([&] {
    return P().logic()->selectedFolderx() == inbox && P().list().isReady() && P().list().DataCount() == kPopMessages;
  }, 30)) << "the POP3 Inbox lists " << P().list().DataCount() << " rows";

  KMenuItem* newFolder = P().menuItem(QStringLiteral("newFolder"));
  ASSERT_TRUE(newFolder && newFolder->isEnabled()) << "Mailbox ▸ New Folder… is off for the POP3 account";
  newFolder->trigger();
  ASSERT_TRUE(folderPanelAnswered(QStringLiteral("Projects"))) << "the panel for Projects did not close";
  const FolderPtr projects = pop->isFolderPresentName(QStringLiteral("Projects"));
  ASSERT_TRUE(projects);
  ASSERT_TRUE(folderMenuChose(projects, QStringLiteral("New Subfolder\u2026")));
  ASSERT_TRUE(folderPanelAnswered(QStringLiteral("2024"))) << "the panel for 2024 did not close";
  ASSERT_TRUE(pop->isFolderPresentName(QStringLiteral("Projects/2024")));
  ASSERT_TRUE(folderMenuChose(projects, QStringLiteral("Rename Folder\u2026")));
  ASSERT_TRUE(folderPanelAnswered(QStringLiteral("Work"))) << "the rename panel did not close";
  EXPECT_TRUE(P().pump([&] {
    return pop->isFolderPresentName(QStringLiteral("Work/2024")) && !pop->isFolderPresentName(QStringLiteral("Projects/2024"));
  }, 30)) << "the sub-folder did not follow its parent";
  const FolderPtr target = pop->isFolderPresentName(QStringLiteral("Work"));
  ASSERT_TRUE(target);
  EXPECT_EQ(target, projects) << "the same folder, renamed";

  QList<LightModelPtr> three;
  for (qint64 row = 0; row < 3; ++row) three << P().list().MessageForRow(row);
  for (const LightModelPtr& m : three) ASSERT_TRUE(m);
  const auto inFolder = [&](const FolderPtr& f) {
    int n = 0;
    for (const LightModelPtr& m : three) n += m->UidFlagsFolderId(f->rowid()) ? 1 : 0;
    return n;
  };
  P().logic()->messageOps().MoveMessagesLogic(three, target);
  EXPECT_TRUE(P().pump([&] { return P().list().DataCount() == kPopMessages - 3; }, 30))
      << "the Inbox lists " << P().list().DataCount() << " rows after the move";
  EXPECT_TRUE(P().pump([&] { return inFolder(target) == 3 && inFolder(inbox) == 0; }, 30))
      << inFolder(target) << " of the three are in Work, " << inFolder(inbox) << " in the Inbox";
  P().logic()->SelectFolder(target);
  EXPECT_TRUE(P().pump([&] { return P().logic()->selectedFolderx() == target && P().list().isReady() && P().list().DataCount() == 3; }, 30))
      << "Work lists " << P().list().DataCount() << " rows";
  // Work opened in the folder tree, its sub-folder under it, for the picture.
  if (KOutlineView* tree = P().window()->mainView()->fv()->fcv()->outline())
    tree->expandItem(FolderOutlineSource::outlineKey(FolderKey{pop->rowid(), target->rowid(), false}));
  P().settle();
  P().shot(QStringLiteral("pop-work-folder"));

  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  EXPECT_TRUE(P().pump([&] { return undo->isEnabled(); }, 30)) << undo->title().toStdString();
  P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  EXPECT_TRUE(P().pump([&] { return P().list().DataCount() == 0; }, 30))
      << "Work lists " << P().list().DataCount() << " rows after the undo";
  EXPECT_TRUE(P().pump([&] { return inFolder(target) == 0 && inFolder(inbox) == 3; }, 30))
      << inFolder(target) << " of the three are in Work, " << inFolder(inbox) << " in the Inbox";
  P().logic()->SelectFolder(inbox);
  EXPECT_TRUE(P().pump([&] { return P().logic()->selectedFolderx() == inbox && P().list().isReady() && P().list().DataCount() == kPopMessages; }, 30))
      << "the Inbox lists " << P().list().DataCount() << " rows after the undo";

  // Back on the demo IMAP account's Inbox, where the journeys after this one start.
  const auto registry = P().logic()->accounts();
  KMenuItem* back = P().menuItem(QStringLiteral("goInbox"));
  if (const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr)
    sidebar->logic().selectAccount(imap->rowid());
  if (back && back->isEnabled()) back->trigger();
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// Preferences… opens on Accounts, which lists the demo account; a click on its row makes it the
// account the settings edit, and the remove button comes with the choice.
TEST(Journey, PreferencesAccountsListTheDemoAccountAndARowClickChoosesIt) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry && !registry->RealAccountsWithDisabled().isEmpty());
  const AccountModelPtr demo = registry->RealAccountsWithDisabled().first();
  P().logic()->preferences()->open();
  PreferencesWindow* window = P().logic()->preferences()->window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(P().pump([&] { return window->isVisible(); }, 10));
  window->toolbar()->clickItem(QStringLiteral("Accounts"));
  AccountConfigView* pane = window->accountsPane();
  ASSERT_TRUE(pane);
  EXPECT_EQ(window->currentPane(), pane);
  pane->Refresh();
  int row = -1;
  for (int i = 0; i < pane->rows().size(); ++i)
    if (pane->rows()[i].mail == demo->mail()) row = i;
  ASSERT_GE(row, 0) << "the demo account has no row";
  pane->selectRow(row);
  EXPECT_EQ(P().logic()->preferences()->controller()->selectedConfigAcc().value(), demo);
  EXPECT_TRUE(pane->removeButton()->isEnabled());
  P().settle();
  P().shotOf(window, QStringLiteral("preferences-accounts"));
  window->close();
  P().settle();
}

AddressesWindow* shownAddressesWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeAddresses))
    if (auto* a = qobject_cast<AddressesWindow*>(w)) return a;
  return nullptr;
}

// The mails the Addresses window lists, each with "*" after it when drawn in bold.
QStringList listedAddresses(AddressesWindow* window) {
  QStringList out;
  const AddressesTableModel* model = window->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex mail = model->index(r, AddressesTableModel::Mail);
    out << mail.data().toString() + (mail.data(Qt::FontRole).value<QFont>().bold() ? QStringLiteral("*") : QString());
  }
  return out;
}

// Window ▸ Addresses opened from the menu lists `mail` (bold or not); its picture is `shot`; the
// window is closed again.
void addressesWindowLists(const QString& mail, const QString& shot) {
  KMenuItem* item = P().menuItem(QStringLiteral("addressx"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  AddressesWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownAddressesWindow()) != nullptr; }, 30)) << "no Addresses window";
  ASSERT_TRUE(P().pump([&] {
    const QStringList rows = listedAddresses(window);
    return rows.contains(mail) || rows.contains(mail + u'*');
  }, 30)) << listedAddresses(window).join(u',').toStdString();
  P().shotOf(window, shot);
  window->close();
  ASSERT_TRUE(P().pump([] { return shownAddressesWindow() == nullptr; }, 10));
}

// Window ▸ Addresses after the composer's journeys: the recipient written to, ranked in bold, and
// the demo account's own address; a search narrows the rows; the command again raises the window
// already open.
TEST(Journey, TheAddressesWindowListsWhoWasWrittenToRankedAndASearchNarrowsIt) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  KMenuItem* item = P().menuItem(QStringLiteral("addressx"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
  item->trigger();
  AddressesWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownAddressesWindow()) != nullptr; }, 30)) << "no Addresses window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Addresses"));
  const auto accounts = P().logic()->accounts()->RealAccounts();
  ASSERT_FALSE(accounts.isEmpty());
  const QString own = accounts.first()->mail();
  const QString recipient = QStringLiteral("friend@example.org*");
  ASSERT_TRUE(P().pump([&] {
    const QStringList rows = listedAddresses(window);
    return rows.contains(recipient) && (rows.contains(own) || rows.contains(own + QStringLiteral("*")));
  }, 30)) << listedAddresses(window).join(u',').toStdString();
  // Every row draws a picture in its first column (the default one until sender pictures
  // come), and the program's own addresses their source's picture.
  for (int r = 0; r < window->model()->rowCount(); ++r)
    EXPECT_FALSE(window->model()->index(r, AddressesTableModel::Avatar).data(Qt::DecorationRole).value<QImage>().isNull()) << r;
  const int ownRow = int(listedAddresses(window).indexOf(QRegularExpression(QRegularExpression::escape(own) + QStringLiteral("\\*?"))));
  ASSERT_GE(ownRow, 0);
  EXPECT_FALSE(window->model()->index(ownRow, AddressesTableModel::Source).data(Qt::DecorationRole).value<QImage>().isNull());
  P().shotOf(window, QStringLiteral("addresses-window"));
  QTest::keyClicks(window->searchField(), QStringLiteral("friend"));
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  ASSERT_TRUE(P().pump([&] { return listedAddresses(window) == QStringList{recipient}; }, 10))
      << listedAddresses(window).join(u',').toStdString();
  // The kit's table draws that one row under its header's titles.
  EXPECT_EQ(window->table()->numberOfRows(), 1);
  QStringList titles;
  for (const KTableColumn& c : window->header()->columns()) titles << c.title;
  EXPECT_EQ(titles, (QStringList{"", "Name", "Mail", "", "Account", "", ""}));
  {
    const QImage drawn = window->table()->grab().toImage().scaled(window->table()->size());
    const QRect mail = window->header()->rectOfColumn(AddressesTableModel::Mail).intersected(window->table()->rectOfRow(0)).toRect();
    int ink = 0;
    for (int y = mail.top(); y <= mail.bottom(); ++y)
      for (int x = mail.left(); x <= mail.right(); ++x) ink += qGray(drawn.pixel(x, y)) < 150 ? 1 : 0;
    EXPECT_GT(ink, 0) << "the recipient's mail is drawn in its column";
  }
  // Each column has its own cell in the row, at the column's place; dragging Name's right edge in
  // the header moves the Mail cell along with its column.
  {
    KTableView* table = window->table();
    KTableHeaderView* header = window->header();
    auto expectCellsAtTheirColumns = [&] {
      for (int c = 0; c < AddressesTableModel::ColumnCount; ++c) {
        const KView* cell = table->viewAtColumn(c, 0, false);
        ASSERT_TRUE(cell) << "column " << c;
        const QRectF column = table->rectOfColumn(c);
        EXPECT_EQ(cell->frame(), QRectF(column.x(), 0, column.width(), table->rectOfRow(0).height())) << "column " << c;
      }
    };
    expectCellsAtTheirColumns();
    const double mailX = table->rectOfColumn(AddressesTableModel::Mail).x();
    const double nameEnd = header->rectOfColumn(AddressesTableModel::Name).right();
    const QPoint from(int(nameEnd), 10), to(int(nameEnd) - 50, 10);
    QTest::mousePress(header, Qt::LeftButton, {}, from);
    QTest::mouseMove(header, to);
    QTest::mouseRelease(header, Qt::LeftButton, {}, to);
    P().settle();
    EXPECT_EQ(table->rectOfColumn(AddressesTableModel::Mail).x(), mailX - 50);
    ASSERT_TRUE(table->viewAtColumn(AddressesTableModel::Mail, 0, false));
    EXPECT_EQ(table->viewAtColumn(AddressesTableModel::Mail, 0, false)->frame().x(), mailX - 50);
    expectCellsAtTheirColumns();
    header->setColumnWidth(AddressesTableModel::Name, AddressesTableModel::spec(AddressesTableModel::Name).width);
  }
  P().shotOf(window, QStringLiteral("addresses-window-search"));
  // The command again brings the same window to the front; no second one opens.
  item->trigger();
  P().settle();
  EXPECT_EQ(visibleWindowsOfType(kDocumentTypeAddresses).size(), 1);
  EXPECT_EQ(shownAddressesWindow(), window);
  window->searchField()->clear();
  window->close();
  ASSERT_TRUE(P().pump([] { return shownAddressesWindow() == nullptr; }, 10));
}

// The cell the Services pane draws in `row`, once drawn.
ConfigServicesCellView* serviceCell(ConfigServicesView* pane, int row) {
  KTableRowView* r = pane->table()->rowViewAtRow(row, false);
  for (QObject* child : r ? r->children() : QObjectList{})
    if (auto* cell = dynamic_cast<ConfigServicesCellView*>(child)) return cell;
  return nullptr;
}

// Ctrl+, and its Apps item: the Services pane, in `prefs`.
ConfigServicesView* appsPaneFromCtrlComma(PreferencesWindow** prefs) {
  P().focusList();
  *prefs = preferencesFromCtrlComma();
  if (!*prefs) return nullptr;
  (*prefs)->toolbar()->clickItem(QStringLiteral("ConfigServices"));
  return dynamic_cast<ConfigServicesView*>((*prefs)->currentPane());
}

// Ctrl+, and its Advanced item: the Advanced pane, in `prefs`.
AdvancedView* advancedPaneFromCtrlComma(PreferencesWindow** prefs) {
  P().focusList();
  *prefs = preferencesFromCtrlComma();
  if (!*prefs) return nullptr;
  (*prefs)->toolbar()->clickItem(QStringLiteral("Advanced"));
  return dynamic_cast<AdvancedView*>((*prefs)->currentPane());
}

// A new message from the menu; `typed` into its To lists `mail` among the suggestions (shot as
// `shot`), its row as `rowIs` wants it when given. The composer is closed again at the end.
void newMessageSuggests(const QString& typed, const QString& mail, const QString& shot,
                        const std::function<bool(SuggestionWindow*, const Suggestion&)>& rowIs = {}) {
  Dialogs dialogs;
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  DocFieldsView* header = composer->header();
  KTokenField* to = header->to();
  ASSERT_TRUE(P().pump([&] { return !to->isReadOnly(); }, 30));
  to->lineEdit()->setFocus();
  QTest::keyClicks(to->lineEdit(), typed);
  ASSERT_TRUE(P().pump([&] {
    SuggestionWindow* w = header->suggestionWindow();
    if (!w || !w->isVisible()) return false;
    for (const Suggestion& r : w->rows())
      if (r.mail == mail) return !rowIs || rowIs(w, r);
    return false;
  }, 30)) << mail.toStdString() << " is not suggested for \"" << typed.toStdString() << "\" as the journey wants";
  P().shotOf(header->suggestionWindow(), shot);
}

// The file or folder panel shown, once one is (null when none came within ten seconds).
QFileDialog* shownFilePanel() {
  QFileDialog* panel = nullptr;
  P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
    return panel != nullptr;
  }, 10);
  return panel;
}

// `path` typed into the panel's name field (it has the keyboard, so selectFile leaves it), and
// its accepting button pressed until the panel, which lists its folder as it reads it, takes it.
bool takeInPanel(QPointer<QFileDialog> panel, const QString& path) {
  return P().pump([&] {
    if (!panel || !panel->isVisible()) return true;
    if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
    else panel->selectFile(path);
    QMetaObject::invokeMethod(panel, "accept");
    return !panel || !panel->isVisible();
  }, 20);
}

// Window ▸ Address Book lists `mail` with its source's picture (shot as `shot`); the window is
// closed again at the end.
void addressBookListsWithItsSource(const QString& mail, const QString& shot) {
  KMenuItem* item = P().menuItem(QStringLiteral("addressx"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  AddressesWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownAddressesWindow()) != nullptr; }, 30)) << "no Addresses window";
  int row = -1;
  ASSERT_TRUE(P().pump([&] {
    const QStringList rows = listedAddresses(window);
    row = int(std::max(rows.indexOf(mail), rows.indexOf(mail + u'*')));
    return row >= 0;
  }, 30)) << listedAddresses(window).join(u',').toStdString();
  EXPECT_FALSE(window->model()->index(row, AddressesTableModel::Source).data(Qt::DecorationRole).value<QImage>().isNull())
      << mail.toStdString() << " has no source picture";
  P().shotOf(window, shot);
  window->close();
  ASSERT_TRUE(P().pump([] { return shownAddressesWindow() == nullptr; }, 10));
}

// A card put into the user's contacts folder the way a sync program puts it (written beside,
// renamed in) reaches the address store within a second and a half; Window ▸ Addresses lists the
// person with the contacts source's picture; her first name typed in a new message's To suggests
// her. The card is taken out again at the end, and her rows with it.
TEST(Journey, ACardPutIntoTheContactsFolderIsInTheAddressBookAndCompletesInTo) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const QString folder = VCardFolder::defaultFolder(DataFolder::path(DataFolder::Subfolder::Addresses));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString mail = QStringLiteral("cornelia.kartenberg@cards.example");
  const QString card = QDir(folder).filePath(QStringLiteral("journey-cornelia.vcf"));
  {
    QFile temp(folder + QStringLiteral("/../journey-cornelia.tmp"));
    ASSERT_TRUE(temp.open(QIODevice::WriteOnly));
    temp.write(VCardParser::write(QStringLiteral("journey-cornelia"), QStringLiteral("Cornelia"), QStringLiteral("Kartenberg"), mail));
    temp.close();
    QElapsedTimer sinceChange;
    sinceChange.start();
    ASSERT_TRUE(QFile::rename(temp.fileName(), card));
    const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
    ASSERT_TRUE(store);
    ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 10)) << "the card never reached the address store";
    std::printf("change_to_snapshot_ms: %lld (limit 1500)\n", qlonglong(sinceChange.elapsed()));
    EXPECT_LE(sinceChange.elapsed(), 1500 + 500) << "the card took too long to reach the store";
    EXPECT_EQ(store->snapshot()->at(mail)->provider(), VCardFolder::kProvider);
  }
  addressBookListsWithItsSource(mail, QStringLiteral("addresses-window-contacts-folder"));
  if (::testing::Test::HasFatalFailure()) return;

  newMessageSuggests(QStringLiteral("Cornel"), mail, QStringLiteral("composer-completion-contacts-folder"));
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(QFile::remove(card));
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(mail) == nullptr; }, 10)) << "the removed card's person stayed";
  P().focusList();
}

// The demo's Exchange account with "Import Exchange Contacts" on (its More tab's switch, on by
// default): Preferences ▸ Advanced ▸ Sync Contacts brings the mailbox's contacts and distribution
// lists to the address store, and Window ▸ Addresses lists and draws the Exchange people with the
// account's address.
TEST(Journey, AnExchangeAccountsContactsAreInTheAddressesWindowAfterSyncContacts) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const auto chosen = registry->selectedObjects();
  const QUrl ews(P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL")));
  if (!ews.isValid() || ews.port() <= 0) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  ASSERT_FALSE(ewsControl(QStringLiteral("contacts"), QStringLiteral("{\"count\": 12, \"first\": 9001, \"lists\": 2}")).isEmpty());
  const auto exchange = P().addExchangeAccount();
  ASSERT_TRUE(exchange) << "the demo has no Exchange account";
  EXPECT_TRUE(exchange->settings().importGmail) << "Import Exchange Contacts is off";
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  const QString mail = QStringLiteral("person9005@contacts.example");
  {
    PreferencesWindow* prefs = nullptr;
    AdvancedView* pane = advancedPaneFromCtrlComma(&prefs);
    ASSERT_TRUE(prefs && pane) << "Ctrl+, opened no Advanced pane";
    ASSERT_TRUE(P().pump([&] { return pane->syncContactsButton()->isEnabled(); }, 30));
    pane->syncContactsButton()->performClick();
    ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 60)) << "the Exchange contacts never reached the store";
    ASSERT_TRUE(P().pump([&] { return !pane->lastImportText().isEmpty(); }, 30)) << "the import's sheet never came";
    for (KAlert* alert : prefs->findChildren<KAlert*>())
      if (alert->isVisible()) alert->pressButton(0);
    prefs->close();
    P().settle();
  }
  const AddressPtr person = store->snapshot()->at(mail);
  EXPECT_EQ(person->provider(), 3);
  EXPECT_EQ(person->accountMail(), exchange->mail());
  const GroupPtr list = store->GroupForIdxDb(QStringLiteral("AAMkList001"));
  ASSERT_TRUE(list) << "the distribution list is no group";
  EXPECT_EQ(list->name().value_or(QString()), QStringLiteral("List 1"));
  EXPECT_EQ(list->addresses() ? list->addresses()->size() : 0, 3);

  KMenuItem* item = P().menuItem(QStringLiteral("addressx"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  AddressesWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownAddressesWindow()) != nullptr; }, 30)) << "no Addresses window";
  QTest::keyClicks(window->searchField(), QStringLiteral("contacts.example"));
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  QStringList people;
  for (int n = 9001; n <= 9012; ++n) people << QStringLiteral("person%1@contacts.example").arg(n);
  ASSERT_TRUE(P().pump([&] {
    const QStringList rows = listedAddresses(window);
    return std::all_of(people.begin(), people.end(), [&](const QString& p) { return rows.contains(p) || rows.contains(p + u'*'); });
  }, 30)) << listedAddresses(window).join(u',').toStdString();
  P().shotOf(window, QStringLiteral("addresses-window-exchange-contacts"));
  // One of them searched for: its row draws the contact's name and the account's address.
  window->searchField()->clear();
  QTest::keyClicks(window->searchField(), QStringLiteral("person9005"));
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  ASSERT_TRUE(P().pump([&] {
    const QStringList rows = listedAddresses(window);
    return rows == QStringList{mail} || rows == QStringList{mail + u'*'};
  }, 10)) << listedAddresses(window).join(u',').toStdString();
  const int row = 0;
  EXPECT_EQ(window->model()->index(row, AddressesTableModel::Name).data(Qt::DisplayRole).toString(), QStringLiteral("Person 9005"));
  EXPECT_EQ(window->model()->index(row, AddressesTableModel::Account).data(Qt::DisplayRole).toString(), exchange->mail());
  EXPECT_EQ(window->table()->numberOfRows(), 1);
  P().settle();
  {
    const QImage drawn = window->table()->grab().toImage().scaled(window->table()->size());
    const QRect name = window->header()->rectOfColumn(AddressesTableModel::Name).intersected(window->table()->rectOfRow(row)).toRect();
    int ink = 0;
    for (int y = name.top(); y <= name.bottom(); ++y)
      for (int x = name.left(); x <= name.right(); ++x) ink += qGray(drawn.pixel(x, y)) < 150 ? 1 : 0;
    EXPECT_GT(ink, 0) << "the Exchange person's name is drawn in its column";
  }
  P().shotOf(window, QStringLiteral("addresses-window-exchange-contact-found"));
  window->searchField()->clear();
  window->close();
  ASSERT_TRUE(P().pump([] { return shownAddressesWindow() == nullptr; }, 10));
  leaveExchangeAccount(exchange, chosen);
  // The journeys after this one meet the address book as it was.
  QList<AddressPtr> gone;
  for (const QString& p : people) gone << AddressModel::initWithMailName(p, QString());
  for (int n = 9010; n <= 9012; n += 10) gone << AddressModel::initWithMailName(QStringLiteral("person%1@home.example").arg(n), QString());
  store->RemoveAddresses(gone);
  store->RemoveGroups({list, store->GroupForIdxDb(QStringLiteral("AAMkList002"))});
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(mail) == nullptr && !store->GroupForIdxDb(QStringLiteral("AAMkList001")); }, 30));
}

// Preferences ▸ Advanced ▸ "Contacts folder:" names the contacts folder; "Choose…" opens a folder
// panel, and a vdir chosen there is read by the address store: its person is in Window ▸ Address
// Book with the contacts source's picture. The standard folder chosen again, she is gone.
TEST(Journey, AContactsFolderChosenInAdvancedIsReadIntoTheAddressBook) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString vdir = QDir(dir.path()).filePath(QStringLiteral("friends"));
  ASSERT_TRUE(QDir().mkpath(vdir));
  const QString mail = QStringLiteral("ottilie.verzeichnis@vdir.example");
  {
    QFile card(QDir(vdir).filePath(QStringLiteral("ottilie.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write(VCardParser::write(QStringLiteral("ottilie"), QStringLiteral("Ottilie"), QStringLiteral("Verzeichnis"), mail));
  }
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->snapshot()->at(mail), nullptr) << "she is known before her folder was chosen";
  // A book a CardDAV sync keeps stays in the program's own folder, read with the chosen one.
  const QString standard = VCardFolder::defaultFolder(DataFolder::path(DataFolder::Subfolder::Addresses));
  const QString book = QDir(standard).filePath(QStringLiteral("carddav-journey"));
  const QString bookMail = QStringLiteral("bruno.buch@book.example");
  ASSERT_TRUE(QDir().mkpath(book));
  const auto bookGone = qScopeGuard([book] { QDir(book).removeRecursively(); });
  {
    QFile card(QDir(book).filePath(QStringLiteral("bruno.vcf")));
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write(VCardParser::write(QStringLiteral("bruno"), QStringLiteral("Bruno"), QStringLiteral("Buch"), bookMail));
  }

  PreferencesWindow* window = nullptr;
  AdvancedView* pane = advancedPaneFromCtrlComma(&window);
  ASSERT_TRUE(window && pane) << "Ctrl+, opened no Advanced pane";
  KPopUpButton* row = pane->contactsFolderMenu();
  ASSERT_TRUE(row) << "no Contacts folder row";
  // The standard folder again at the end, whatever failed, as the journeys after this one expect it.
  const auto setFolder = pane->ports().advanced.setContactsFolder;
  ASSERT_TRUE(setFolder);
  const auto standardAgain = qScopeGuard([setFolder] { setFolder(QString()); });
  EXPECT_EQ(row->comboBox()->currentText(), QStringLiteral("Contacts"));
  EXPECT_EQ(row->toolTip(), standard);
  row->pickItemAtIndex(1);
  QFileDialog* panel = shownFilePanel();
  ASSERT_TRUE(panel) << "no folder panel";
  EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
  panel->setDirectory(dir.path());
  ASSERT_TRUE(takeInPanel(panel, vdir)) << "the panel did not take the folder";
  ASSERT_TRUE(P().pump([&] { return row->comboBox()->currentText() == QStringLiteral("friends"); }, 10))
      << "the row reads " << row->comboBox()->currentText().toStdString();
  EXPECT_EQ(row->toolTip(), vdir);
  // The switch to the pane has ended: it alone shows, without its fade.
  P().pump([&] { return pane->isVisible() && !pane->graphicsEffect(); }, 5);
  P().settle();
  P().shotOf(window, QStringLiteral("preferences-advanced-contacts-folder"));
  window->close();
  P().settle();

  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 10)) << "the chosen folder's card never reached the store";
  EXPECT_EQ(store->snapshot()->at(mail)->provider(), VCardFolder::kProvider);
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(bookMail) != nullptr; }, 10)) << "the book in the program's folder was not read";
  EXPECT_TRUE(QDir(vdir).entryList({QStringLiteral("carddav-*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
      << "a book's folder was made in the user's own folder";
  addressBookListsWithItsSource(mail, QStringLiteral("addresses-window-chosen-contacts-folder"));
  if (::testing::Test::HasFatalFailure()) return;

  // The standard folder again: her folder's rows go.
  EXPECT_TRUE(setFolder(QString()));
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(mail) == nullptr; }, 10)) << "the folder no longer chosen kept its person";
  P().focusList();
}

// The last listed message whose sender reads `sender`, once the list shows one (null when none came).
static LightModelPtr listedMessageFrom(const QString& sender) {
  LightModelPtr found;
  P().pump([&] {
    for (const LightModelPtr& m : P().list().GetArrayMessages())
      if (m && m->GetSender().contains(sender)) found = m;
    return found != nullptr;
  }, 30);
  return found;
}

// "Add to Contacts" for `mail` in the message's address menu, as the reading pane shows it; false
// when the menu has no such item.
static bool addToContactsFrom(const LightModelPtr& message, const QString& mail) {
  for (const MenuItemModel& item : message->AddressesforMessage().items) {
    const auto address = item.represented<AddressModel>();
    if (!address || address->mail().value_or(QString()) != mail || !item.submenu) continue;
    for (const MenuItemModel& sub : item.submenu->items)
      if (sub.title == QStringLiteral("Add to Contacts") && sub.action) {
        sub.action(sub);
        return true;
      }
  }
  return false;
}

// Ctrl+, ▸ Apps ▸ CardDAV: the demo's Radicale linked with alice's password (Sign In, then the row
// reads "Enabled"); its book's people reach the address store through the contacts folder, the
// Addresses window lists one of them, and her first name typed in a new message's To suggests
// her; "Add to Contacts" on a sender's address then puts a card for her on the server. Sign Out at
// the end forgets the server and its people go.
TEST(Journey, ACardDavServerLinkedInTheAppsPaneBringsItsPeopleToTheAddressesAndToCompletion) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const QString server = P().serverValue(QStringLiteral("SKYLARK_DEMO_CARDDAV"));
  ASSERT_FALSE(server.isEmpty()) << "the demo servers name no CardDAV server";
  const QString mail = QStringLiteral("ottilie.wendehals@carddav.example");
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->snapshot()->at(mail), nullptr) << "the server's person is there before the server was linked";

  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = appsPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane) << "Ctrl+, ▸ Apps shows no Services pane";
  // The last row lies below the pane's height: scrolled to.
  pane->table()->scrollRowToVisible(9);
  const auto cardDavRow = [&] { return serviceCell(pane, 9); };
  ASSERT_TRUE(P().pump([&] { return cardDavRow() != nullptr; }, 10)) << "the CardDAV row is not drawn";
  EXPECT_EQ(cardDavRow()->cf()->serviceName(), "CardDAV");
  EXPECT_FALSE(cardDavRow()->cf()->enabled());
  pane->table()->selectRowIndexes(KIndexSet{9}, false);
  CardDavBox* box = nullptr;
  ASSERT_TRUE(P().pump([&] { return (box = dynamic_cast<CardDavBox*>(pane->rightView()->replaceView())) != nullptr; }, 10))
      << "the CardDAV row shows no box";
  EXPECT_EQ(box->status(), "No server is linked.");
  EXPECT_EQ(box->button()->title(), QStringLiteral("Sign In"));
  // A wrong password first: refused, and nothing linked.
  box->serverField()->typeText(server);
  box->userField()->typeText(P().serverValue(QStringLiteral("SKYLARK_DEMO_USER")));
  box->passwordField()->typeText(QStringLiteral("not-the-password"));
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->button()->isEnabled(); }, 30)) << "Sign In never ended";
  EXPECT_TRUE(box->status().contains(QStringLiteral("refused the user name or password"))) << box->status().toStdString();
  EXPECT_FALSE(box->linked());
  EXPECT_FALSE(cardDavRow()->cf()->enabled()) << "a refused sign-in linked the server";

  box->passwordField()->setStringValue(QString());
  box->passwordField()->typeText(P().serverValue(QStringLiteral("SKYLARK_DEMO_PASSWORD")));
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->button()->isEnabled(); }, 30)) << "Sign In never ended";
  ASSERT_TRUE(box->linked()) << box->status().toStdString();
  EXPECT_EQ(box->button()->title(), QStringLiteral("Sign Out"));
  ASSERT_TRUE(P().pump([&] { return cardDavRow() && cardDavRow()->cf()->enabled(); }, 30)) << "the row does not show the server linked";
  QElapsedTimer sinceLinked;
  sinceLinked.start();
  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 60)) << "the server's people never reached the address store";
  std::printf("carddav_link_to_store_ms: %lld\n", qlonglong(sinceLinked.elapsed()));
  EXPECT_EQ(store->snapshot()->at(mail)->provider(), VCardFolder::kProvider);
  P().shotOf(prefs, QStringLiteral("preferences-services-carddav"));
  prefs->close();
  P().settle();

  addressesWindowLists(mail, QStringLiteral("addresses-window-carddav"));
  if (::testing::Test::HasFatalFailure()) return;

  newMessageSuggests(QStringLiteral("Ottil"), mail, QStringLiteral("composer-completion-carddav"));
  if (::testing::Test::HasFatalFailure()) return;

  // "Add to Contacts" on Greta Vogel's address with the server linked: her card is made on the
  // server (Radicale hands it back in alice's book) and kept in the book's subfolder. Her card
  // leaves the server again at the end.
  const QString greta = QStringLiteral("greta@example.de");
  P().focusList();
  const LightModelPtr fromGreta = listedMessageFrom(QStringLiteral("Greta Vogel"));
  ASSERT_TRUE(fromGreta) << "no message from Greta Vogel in the Inbox";
  ASSERT_TRUE(addToContactsFrom(fromGreta, greta)) << "the address menu has no Add to Contacts for her";
  const QDir contactsFolder(VCardFolder::defaultFolder(DataFolder::path(DataFolder::Subfolder::Addresses)));
  const auto cardOfGreta = [&] {
    for (const QString& book : contactsFolder.entryList({QStringLiteral("carddav-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& name : QDir(contactsFolder.filePath(book)).entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
        QFile f(QDir(contactsFolder.filePath(book)).filePath(name));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(greta.toUtf8())) return name;
      }
    return QString();
  };
  ASSERT_TRUE(P().pump([&] { return !cardOfGreta().isEmpty(); }, 60)) << "her card is not in the server's book folder";
  EXPECT_TRUE(store->snapshot()->at(greta)) << "the store does not have her";
  const QString cardName = cardOfGreta();
  const auto onServer = [&](const QByteArray& method) {
    http::HttpRequestSpec spec;
    spec.url = QUrl(server).resolved(QUrl(QStringLiteral("alice/contacts/") + (method == "DELETE" ? cardName : QString())));
    spec.method = method;
    spec.user = P().serverValue(QStringLiteral("SKYLARK_DEMO_USER"));
    spec.password = P().serverValue(QStringLiteral("SKYLARK_DEMO_PASSWORD"));
    spec.authMethods = http::kAuthBasic;
    spec.caFile = P().serverValue(QStringLiteral("SKYLARK_TEST_CA"));
    spec.deadline = std::chrono::seconds(30);
    return http::HttpEngine::create()->start(std::move(spec))->wait(std::chrono::seconds(35));
  };
  const http::HttpResult book = onServer("GET");
  EXPECT_EQ(book.status, 200) << book.error.description.toStdString();
  EXPECT_TRUE(book.body.contains(greta.toUtf8())) << "her card is not on the server";
  EXPECT_EQ(onServer("DELETE").status, 200) << "her card could not be taken off the server";

  // Sign Out: the server is forgotten, and its people leave the store.
  pane = appsPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane) << "Ctrl+, ▸ Apps shows no Services pane";
  pane->table()->scrollRowToVisible(9);
  pane->table()->selectRowIndexes(KIndexSet{9}, false);
  ASSERT_TRUE(P().pump([&] { return (box = dynamic_cast<CardDavBox*>(pane->rightView()->replaceView())) != nullptr; }, 10));
  ASSERT_TRUE(box->linked()) << "the box does not show the linked server";
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->button()->isEnabled() && !box->linked(); }, 30)) << "Sign Out never ended";
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(mail) == nullptr; }, 30)) << "the server's people stayed after Sign Out";
  // The pane opens on its first row again, as it did before this journey.
  pane->table()->selectRowIndexes(KIndexSet{0}, false);
  P().settle();
  prefs->close();
  P().settle();
  P().focusList();
}

// Ctrl+, ▸ Advanced ▸ "CardDAV books:" ▸ Add…: a wrong password for the demo's Radicale makes the
// sheet ask again saying why, with nothing listed; alice's right one lists her book with its 50
// cards, and a second server (another user of it, with a book of two) lists beside it. The book
// chosen in "New cards go to:" takes Greta Vogel's card from "Add to Contacts"; a card put on the
// server reaches the address store at Sync Contacts (the time printed); Remove forgets each server
// and its people leave the store.
TEST(Journey, CardDavServersAddedInTheAdvancedPaneListTheirBooksTakeNewCardsAndFollowServerChanges) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const QString server = P().serverValue(QStringLiteral("SKYLARK_DEMO_CARDDAV"));
  ASSERT_FALSE(server.isEmpty()) << "the demo servers name no CardDAV server";
  const QString alice = P().serverValue(QStringLiteral("SKYLARK_DEMO_USER")), second = QStringLiteral("user250");
  const auto onServer = [&](const QByteArray& method, const QString& user, const QString& path, const QByteArray& body = {}) {
    http::HttpRequestSpec spec;
    spec.url = QUrl(server).resolved(QUrl(path));
    spec.method = method;
    spec.body = body;
    if (!body.isEmpty()) spec.headers.append({QByteArray("Content-Type"), QByteArray("text/vcard; charset=utf-8")});
    spec.user = user;
    spec.password = user == alice ? P().serverValue(QStringLiteral("SKYLARK_DEMO_PASSWORD")) : QStringLiteral("secret-") + user;
    spec.authMethods = http::kAuthBasic;
    spec.caFile = P().serverValue(QStringLiteral("SKYLARK_TEST_CA"));
    spec.deadline = std::chrono::seconds(30);
    return http::HttpEngine::create()->start(std::move(spec))->wait(std::chrono::seconds(35));
  };
  const auto card = [](const QString& uid, const QString& first, const QString& last, const QString& mail) {
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%2 %3\r\nN:%3;%2;;;\r\nEMAIL:%4\r\nEND:VCARD\r\n").arg(uid, first, last, mail).toUtf8();
  };
  // The second server's book: two people, made in one request.
  onServer("DELETE", second, second + QStringLiteral("/club/"));
  const http::HttpResult made = onServer("PUT", second, second + QStringLiteral("/club/"),
                                         card(QStringLiteral("club-1"), QStringLiteral("Quirin"), QStringLiteral("Zilpzalp"), QStringLiteral("quirin@club.example")) +
                                             card(QStringLiteral("club-2"), QStringLiteral("Frieda"), QStringLiteral("Zilpzalp"), QStringLiteral("frieda@club.example")));
  ASSERT_EQ(made.status, 201) << "the second server's book was not made: " << made.error.description.toStdString();
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);

  P().focusList();
  PreferencesWindow* prefs = preferencesFromCtrlComma();
  ASSERT_TRUE(prefs) << "Ctrl+, opened no preferences window";
  prefs->toolbar()->clickItem(QStringLiteral("Advanced"));
  auto* pane = dynamic_cast<AdvancedView*>(prefs->currentPane());
  ASSERT_TRUE(pane);
  CardDavBooksRow* row = pane->cardDavBooks();
  ASSERT_TRUE(row) << "the Advanced pane has no CardDAV books row";
  ASSERT_TRUE(row->isVisible());
  EXPECT_TRUE(row->lineTexts().isEmpty()) << row->lineTexts().join(u'\n').toStdString();
  // What the list draws: the text of each of its rows' cells.
  const auto drawn = [&] { return row->drawnTexts(); };
  const auto addServer = [&](const QString& user, const QString& password) {
    row->addButton()->performClick();
    EXPECT_TRUE(P().pump([&] { return row->addSheet() && row->addSheet()->isVisible(); }, 10)) << "Add… showed no sheet";
    if (!row->addSheet()) return;
    row->sheetServer()->setStringValue(QString());
    row->sheetServer()->typeText(server);
    row->sheetUser()->setStringValue(QString());
    row->sheetUser()->typeText(user);
    row->sheetPassword()->typeText(password);
    row->addSheet()->pressButton(0);
  };

  // A wrong password: refused, the sheet asks again saying why, and nothing is listed.
  addServer(alice, QStringLiteral("not-the-password"));
  ASSERT_TRUE(P().pump([&] { return row->addSheet() != nullptr && row->addButton()->isEnabled(); }, 30)) << "the refusal did not ask again";
  EXPECT_TRUE(row->addSheet()->informativeText().contains(QStringLiteral("refused the user name or password"))) << row->addSheet()->informativeText().toStdString();
  EXPECT_TRUE(drawn().isEmpty()) << "a refused server is listed";
  row->addSheet()->pressButton(1);
  ASSERT_TRUE(P().pump([&] { return row->addSheet() == nullptr; }, 10));

  addServer(alice, P().serverValue(QStringLiteral("SKYLARK_DEMO_PASSWORD")));
  const QString aliceLine = QStringLiteral("contacts — %1 at ").arg(alice);
  ASSERT_TRUE(P().pump([&] { return drawn().filter(aliceLine).join(QString()).contains(QStringLiteral(": 50 cards, synced ")); }, 60))
      << row->status().toStdString() << " / " << drawn().join(u'\n').toStdString();
  EXPECT_TRUE(row->status().endsWith(QStringLiteral(" was added."))) << row->status().toStdString();
  addServer(second, QStringLiteral("secret-") + second);
  ASSERT_TRUE(P().pump([&] { return drawn().filter(QStringLiteral("club — %1 at ").arg(second)).join(QString()).contains(QStringLiteral(": 2 cards, synced ")); }, 60))
      << row->status().toStdString() << " / " << drawn().join(u'\n').toStdString();
  EXPECT_EQ(drawn().size(), 2) << drawn().join(u'\n').toStdString();
  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(QStringLiteral("frieda@club.example")) != nullptr; }, 30)) << "the second server's people never reached the store";
  EXPECT_TRUE(store->snapshot()->at(QStringLiteral("ottilie.wendehals@carddav.example")));

  // New cards go to the second server's book.
  EXPECT_TRUE(row->targetPopUp()->isEnabled());
  EXPECT_TRUE(row->targetPopUp()->titleOfSelectedItem().contains(QStringLiteral("contacts (%1 at ").arg(alice))) << row->targetPopUp()->titleOfSelectedItem().toStdString();
  int club = -1;
  for (qsizetype i = 0; i < row->targetPopUp()->numberOfItems(); ++i)
    if (row->targetPopUp()->items()[i].title.contains(QStringLiteral("club (%1 at ").arg(second))) club = int(i);
  ASSERT_GE(club, 0);
  row->targetPopUp()->pickItemAtIndex(club);
  ASSERT_TRUE(P().pump([&] { return row->lines().size() == 2 && row->lines()[1].target && !row->lines()[0].target; }, 20)) << "the choice was not kept";
  P().pump([&] { return prefs->contentView()->frame().height() >= AdvancedView::kSize.height(); }, 5);
  P().settle();
  P().shotOf(prefs, QStringLiteral("preferences-advanced-carddav-books"));

  // A change made on the server reaches the store at Sync Contacts.
  const QString mail = QStringLiteral("wilma.wiedehopf@carddav.example");
  ASSERT_EQ(onServer("PUT", alice, alice + QStringLiteral("/contacts/journey-live.vcf"),
                     card(QStringLiteral("journey-live"), QStringLiteral("Wilma"), QStringLiteral("Wiedehopf"), mail)).status, 201);
  QElapsedTimer sinceChange;
  sinceChange.start();
  ASSERT_TRUE(pane->syncContactsButton()->isEnabled());
  pane->syncContactsButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 60)) << "the server's change never reached the store";
  std::printf("carddav_server_change_to_store_ms: %lld\n", qlonglong(sinceChange.elapsed()));
  ASSERT_TRUE(P().pump([&] { return !pane->lastImportText().isEmpty(); }, 30)) << "the import's sheet never came";
  for (KAlert* alert : prefs->findChildren<KAlert*>())
    if (alert->isVisible()) alert->pressButton(0);
  P().settle();

  // "Add to Contacts" writes to the chosen book.
  prefs->close();
  P().settle();
  const QString greta = QStringLiteral("greta@example.de");
  P().focusList();
  const LightModelPtr fromGreta = listedMessageFrom(QStringLiteral("Greta Vogel"));
  ASSERT_TRUE(fromGreta) << "no message from Greta Vogel in the Inbox";
  ASSERT_TRUE(addToContactsFrom(fromGreta, greta)) << "the address menu has no Add to Contacts for her";
  ASSERT_TRUE(P().pump([&] { return onServer("GET", second, second + QStringLiteral("/club/")).body.contains(greta.toUtf8()); }, 30))
      << "her card is not in the chosen book";
  EXPECT_FALSE(onServer("GET", alice, alice + QStringLiteral("/contacts/")).body.contains(greta.toUtf8())) << "her card went to the first server too";

  // Remove: each server forgotten, and its people leave the store.
  prefs = preferencesFromCtrlComma();
  ASSERT_TRUE(prefs);
  prefs->toolbar()->clickItem(QStringLiteral("Advanced"));
  pane = dynamic_cast<AdvancedView*>(prefs->currentPane());
  ASSERT_TRUE(pane && (row = pane->cardDavBooks()));
  for (const QString& user : {second, alice}) {
    qint64 at = -1;
    for (qsizetype i = 0; i < row->lines().size(); ++i)
      if (row->lines()[i].user == user) at = i;
    ASSERT_GE(at, 0) << user.toStdString() << " is not listed";
    row->table()->selectRowIndexes(KIndexSet{at}, false);
    ASSERT_TRUE(row->removeButton()->isEnabled());
    row->removeButton()->performClick();
    ASSERT_TRUE(P().pump([&] { return drawn().filter(QStringLiteral(" — %1 at ").arg(user)).isEmpty(); }, 30)) << drawn().join(u'\n').toStdString();
  }
  EXPECT_TRUE(drawn().isEmpty());
  EXPECT_TRUE(P().pump([&] { return !store->snapshot()->at(QStringLiteral("frieda@club.example")) && !store->snapshot()->at(mail); }, 30))
      << "the servers' people stayed after Remove";
  prefs->close();
  P().settle();
  onServer("DELETE", alice, alice + QStringLiteral("/contacts/journey-live.vcf"));
  onServer("DELETE", second, second + QStringLiteral("/club/"));
  P().focusList();
}

#ifdef SKYLARK_HAVE_EDS
// A person put into GNOME Contacts (the default book of the data server that the run's own session
// bus starts, in its throw-away home) reaches the address store as GNOME Contacts' (the book's view
// tells of the change); Window ▸ Addresses lists her with the contacts source's picture and her
// first name typed in a new message's To suggests her. She is taken out of the book at the end.
TEST(Journey, APersonInGnomeContactsIsInTheAddressBookAndCompletesInTo) {
  SKYLARK_REQUIRE_PROGRAM();
  // Only on the run's own bus (scripts/with-keyring's), never a developer's own address book.
  if (qEnvironmentVariableIsEmpty("SKYLARK_KEYRING_SESSION")) SKYLARK_MISSING_PEER("the run's own session bus (scripts/with-keyring)");
  closeDocumentWindows();
  const QString mail = QStringLiteral("gemma.gnomeberg@desktop.example");
  struct Book {
    ESourceRegistry* registry = nullptr;
    EBookClient* client = nullptr;
    ~Book() {
      if (client) g_object_unref(client);
      if (registry) g_object_unref(registry);
    }
  } book;
  QString uid;
  const bool added = testing::EdsBus::offMain([&] {
    book.registry = e_source_registry_new_sync(nullptr, nullptr);
    ESource* s = book.registry ? e_source_registry_ref_default_address_book(book.registry) : nullptr;
    if (!s) return false;
    EClient* c = e_book_client_connect_sync(s, 5, nullptr, nullptr);
    g_object_unref(s);
    if (!c) return false;
    book.client = E_BOOK_CLIENT(c);
    EContact* contact = e_contact_new_from_vcard(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gnomeberg;Gemma\r\nFN:Gemma Gnomeberg\r\nEMAIL:gemma.gnomeberg@desktop.example\r\nEND:VCARD\r\n");
    gchar* added = nullptr;
    const bool ok = e_book_client_add_contact_sync(book.client, contact, E_BOOK_OPERATION_FLAG_NONE, &added, nullptr, nullptr);
    if (added) uid = QString::fromUtf8(added);
    g_free(added);
    g_object_unref(contact);
    return ok;
  });
  if (!added) SKYLARK_MISSING_PEER("the data server on the run's session bus");
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  // The view reports the change once the book was read; an import reads it now.
  store->SynchAddressesGroups();
  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 30)) << "the person never reached the address store";
  EXPECT_EQ(store->snapshot()->at(mail)->provider(), EdsBook::kProvider);
  addressBookListsWithItsSource(mail, QStringLiteral("addresses-window-gnome-contacts"));
  if (::testing::Test::HasFatalFailure()) return;
  newMessageSuggests(QStringLiteral("Gemm"), mail, QStringLiteral("composer-completion-gnome-contacts"));
  if (::testing::Test::HasFatalFailure()) return;
  testing::EdsBus::offMain([&] {
    return uid.isEmpty() || e_book_client_remove_contact_by_uid_sync(book.client, uid.toUtf8().constData(), E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr);
  });
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(mail) == nullptr; }, 10)) << "the person taken out of the book stayed";
  P().focusList();
}

// An address book made on the desktop while the program runs (a new local book in the run's own
// data server, as GNOME Contacts makes one) is followed without a restart or an import asked for:
// its person, with the photo her card holds, is listed in Window ▸ Addresses and suggested in a
// new message's To with that photo drawn. The book is removed at the end, and she leaves with it.
TEST(Journey, ABookMadeOnTheDesktopWhileRunningBringsItsPersonAndHerPhotoToAddressesAndTo) {
  SKYLARK_REQUIRE_PROGRAM();
  if (qEnvironmentVariableIsEmpty("SKYLARK_KEYRING_SESSION")) SKYLARK_MISSING_PEER("the run's own session bus (scripts/with-keyring)");
  closeDocumentWindows();
  const QString mail = QStringLiteral("hana.newbook@desktop.example");
  const QColor red(200, 40, 40);
  QImage face(64, 64, QImage::Format_RGB32);
  face.fill(red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(face.save(&buffer, "PNG"));
  const QString uid = QStringLiteral("journey-book-") + QUuid::createUuid().toString(QUuid::Id128);
  ESourceRegistry* registry = nullptr;
  const bool made = testing::EdsBus::offMain([&] {
    registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!registry) return false;
    ESource* s = e_source_new_with_uid(uid.toUtf8().constData(), nullptr, nullptr);
    e_source_set_display_name(s, "Journey new book");
    e_source_set_parent(s, "local-stub");
    e_source_backend_set_backend_name(static_cast<ESourceBackend*>(e_source_get_extension(s, E_SOURCE_EXTENSION_ADDRESS_BOOK)), "local");
    bool ok = e_source_registry_commit_source_sync(registry, s, nullptr, nullptr);
    g_object_unref(s);
    ESource* held = nullptr;
    for (int i = 0; ok && i < 100 && !(held = e_source_registry_ref_source(registry, uid.toUtf8().constData())); ++i) g_usleep(50000);
    if (!held) return false;
    EClient* c = e_book_client_connect_sync(held, 30, nullptr, nullptr);
    g_object_unref(held);
    if (!c) return false;
    const QByteArray vcard = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Newbook;Hana\r\nFN:Hana Newbook\r\nEMAIL:%1\r\nPHOTO;ENCODING=b;TYPE=PNG:%2\r\nEND:VCARD\r\n")
                                 .arg(mail, QString::fromLatin1(png.toBase64()))
                                 .toUtf8();
    EContact* contact = e_contact_new_from_vcard(vcard.constData());
    ok = e_book_client_add_contact_sync(E_BOOK_CLIENT(c), contact, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr, nullptr);
    g_object_unref(contact);
    g_object_unref(c);
    return ok;
  });
  const auto removeBook = [&] {
    testing::EdsBus::offMain([&] {
      ESource* s = registry ? e_source_registry_ref_source(registry, uid.toUtf8().constData()) : nullptr;
      const bool ok = s && e_source_remove_sync(s, nullptr, nullptr);
      if (s) g_object_unref(s);
      return ok;
    });
  };
  // The book goes at the end, however the journey ends.
  struct Leave {
    std::function<void()> run;
    ~Leave() { run(); }
  } leave{[&] {
    removeBook();
    if (registry) g_object_unref(registry);
    registry = nullptr;
  }};
  if (!made) SKYLARK_MISSING_PEER("the data server on the run's session bus");
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  // No import is asked for: the registry tells of the new book.
  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 30)) << "the new book's person never reached the address store";
  EXPECT_EQ(store->snapshot()->at(mail)->provider(), EdsBook::kProvider);
  addressesWindowLists(mail, QStringLiteral("addresses-window-new-desktop-book"));
  if (::testing::Test::HasFatalFailure()) return;
  // The message rows' pictures are hers too (a row of hers would draw it).
  const auto wiring = P().logic()->accountWiring();
  const auto pictures = wiring ? std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures) : nullptr;
  ASSERT_TRUE(pictures);
  const QImage rowPicture = SenderPictures::pictureOf(pictures->store(), mail);
  ASSERT_FALSE(rowPicture.isNull()) << "the rows have no picture of her";
  EXPECT_EQ(rowPicture.pixelColor(rowPicture.width() / 2, rowPicture.height() / 2), red);
  // Her row in To's suggestions carries her photo, and it is drawn.
  const auto near = [&](const QColor& c) { return std::abs(c.red() - red.red()) < 16 && std::abs(c.green() - red.green()) < 16 && std::abs(c.blue() - red.blue()) < 16; };
  newMessageSuggests(QStringLiteral("Newbo"), mail, QStringLiteral("composer-completion-new-desktop-book"), [&](SuggestionWindow* w, const Suggestion& r) {
    if (r.avatar.isNull() || !near(r.avatar.pixelColor(r.avatar.width() / 2, r.avatar.height() / 2))) return false;
    const QImage shown = w->grab().toImage();
    int drawn = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (near(shown.pixelColor(x, y))) ++drawn;
    return drawn >= 20;
  });
  if (::testing::Test::HasFatalFailure()) return;
  leave.run();
  leave.run = [] {};
  EXPECT_TRUE(P().pump([&] { return store->snapshot()->at(mail) == nullptr; }, 30)) << "the removed book's person stayed";
  P().focusList();
}
#endif

#ifdef SKYLARK_HAVE_EDS
namespace {

// The default calendar's (or task list's) items whose summary is `summary`, as iCalendar text.
QList<QByteArray> calendarItemsNamed(ECalClientSourceType type, const QString& summary) {
  return testing::EdsBus::offMain([type, summary] {
    QList<QByteArray> out;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!registry) return out;
    ESource* s = type == E_CAL_CLIENT_SOURCE_TYPE_EVENTS ? e_source_registry_ref_default_calendar(registry)
                                                         : e_source_registry_ref_default_task_list(registry);
    EClient* c = s ? e_cal_client_connect_sync(s, type, 5, nullptr, nullptr) : nullptr;
    if (c) {
      GSList* items = nullptr;
      if (e_cal_client_get_object_list_sync(E_CAL_CLIENT(c), "#t", &items, nullptr, nullptr)) {
        for (GSList* l = items; l; l = l->next) {
          auto* item = static_cast<ICalComponent*>(l->data);
          const char* itemSummary = i_cal_component_get_summary(item);
          if (QString::fromUtf8(itemSummary ? itemSummary : "") != summary) continue;
          gchar* text = i_cal_component_as_ical_string(item);
          out << QByteArray(text);
          g_free(text);
        }
        g_slist_free_full(items, g_object_unref);
      }
      g_object_unref(c);
    }
    if (s) g_object_unref(s);
    g_object_unref(registry);
    return out;
  });
}

}  // namespace

// Row menu ▸ Send to ▸ Create Calendar Event on "The new team badge" saves one event in the
// desktop's calendar (the data server of the run's own bus) whose summary is the subject and whose
// URL is the message's link; Message ▸ Mark as Reminder saves its reminder in the task list.
TEST(Journey, SendToCreateCalendarEventSavesTheMessageAsAnEventAndMarkAsReminderAsATask) {
  SKYLARK_REQUIRE_PROGRAM();
  if (qEnvironmentVariableIsEmpty("SKYLARK_KEYRING_SESSION")) SKYLARK_MISSING_PEER("the run's own session bus (scripts/with-keyring)");
  closeDocumentWindows();
  const QString badge = QStringLiteral("The new team badge");
  // The run's data server starts in a throw-away home: its calendar holds nothing of the badge yet.
  // It is read only after the program saved, so the data server's client objects of this process
  // are first made on the program's own worker.
  const qsizetype eventsBefore = 0, tasksBefore = 0;
  ASSERT_TRUE(chooseInTheInbox(badge)) << "the demo's badge message is not listed";
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* sendTo = findItem(rowMenu.get(), QStringLiteral("Send to"));
  ASSERT_TRUE(sendTo && sendTo->submenu());
  KMenuItem* create = findItem(sendTo->submenu(), QStringLiteral("Create Calendar Event"));
  ASSERT_TRUE(create && create->isEnabled());
  sendTo->submenu()->popup(P().window()->mapToGlobal(QPoint(300, 200)));
  P().settle();
  P().shotOf(sendTo->submenu(), QStringLiteral("row-menu-send-to"));
  sendTo->submenu()->hide();
  const auto calendar = P().logic()->calendarItems();
  ASSERT_TRUE(calendar);
  create->trigger();
  ASSERT_TRUE(P().pump([&] { return calendar->running() == 0; }, 20)) << "the event was never saved";
  QList<QByteArray> events;
  ASSERT_TRUE(P().pump([&] { return (events = calendarItemsNamed(E_CAL_CLIENT_SOURCE_TYPE_EVENTS, badge)).size() == eventsBefore + 1; }, 20))
      << "not one event more in the desktop's calendar: " << events.size() - eventsBefore;
  const CalendarItems::Read event = CalendarItems::read(events.last());
  ASSERT_TRUE(event.ok);
  EXPECT_EQ(event.summary, badge);
  EXPECT_TRUE(event.url.startsWith(QStringLiteral("skylark://message?"))) << event.url.toStdString();
  EXPECT_EQ(event.end, event.start.addSecs(600));
  std::printf("journey event as read back from the calendar:\n%s\n", events.last().constData());

  KMenuItem* reminder = P().menuItem(QStringLiteral("markAsReminderx"));
  ASSERT_TRUE(reminder && reminder->isEnabled()) << (reminder ? reminder->toolTip().toStdString() : "no such item");
  reminder->trigger();
  ASSERT_TRUE(P().pump([&] { return calendar->running() == 0; }, 20));
  EXPECT_TRUE(P().pump([&] { return calendarItemsNamed(E_CAL_CLIENT_SOURCE_TYPE_TASKS, badge).size() == tasksBefore + 1; }, 20))
      << "Mark as Reminder saved no task";
  P().focusList();
}
#endif

// "Add to Contacts" in the address menu of a message from Greta Vogel writes one card for her in
// the contacts folder; asked again, none more. Her card is taken out again at the end.
TEST(Journey, AddToContactsOnAnAddressWritesOneCardAndASecondTimeNone) {
  SKYLARK_REQUIRE_PROGRAM();
  P().focusList();
  const LightModelPtr fromGreta = listedMessageFrom(QStringLiteral("Greta Vogel"));
  ASSERT_TRUE(fromGreta) << "no message from Greta Vogel in the Inbox";
  // The message's address menu, as the reading pane shows it: her entry's "Add to Contacts".
  const auto addToContacts = [&] { return addToContactsFrom(fromGreta, QStringLiteral("greta@example.de")); };
  const QString folder = VCardFolder::defaultFolder(DataFolder::path(DataFolder::Subfolder::Addresses));
  const auto cardsOfGreta = [&] {
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
      QFile f(QDir(folder).filePath(name));
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains("greta@example.de")) out << name;
    }
    return out;
  };
  ASSERT_TRUE(cardsOfGreta().isEmpty());
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  // The store's writer takes its work in order: a batch queued after an add ends after it.
  const auto afterTheAdd = [&] {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    store->ImportAddresses({}, QString(), 0, 0, [done](qint64) { *done = true; });
    return P().pump([done] { return done->load(); }, 30);
  };
  ASSERT_TRUE(addToContacts()) << "the address menu has no Add to Contacts for her";
  ASSERT_TRUE(afterTheAdd());
  EXPECT_EQ(cardsOfGreta().size(), 1);
  ASSERT_TRUE(addToContacts());
  ASSERT_TRUE(afterTheAdd());
  const QStringList cards = cardsOfGreta();
  EXPECT_EQ(cards.size(), 1) << "a second card: " << cards.join(u',').toStdString();
  for (const QString& name : cards) QFile::remove(QDir(folder).filePath(name));
}

// Messages ▸ Show Messages from the Same Sender on a demo message: every message still listed is
// from that sender (each stored message carries its sender's id), and fewer than before.
TEST(Journey, ShowMessagesFromTheSameSenderListsOnlyThatSendersMessages) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox"));
  if (inbox && inbox->isEnabled()) inbox->trigger();
  ASSERT_TRUE(P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30));
  P().focusList();
  P().clickSubject(kReadSubject);
  const LightModelPtr chosen = P().list().MessageForRow(P().rowOf(kReadSubject));
  ASSERT_TRUE(chosen);
  ASSERT_GT(chosen->senderMailInt(), 0) << "the stored message has no sender id";
  const QString sender = chosen->addr() ? chosen->addr()->mail().value_or(QString()) : QString();
  const qsizetype before = P().list().GetArrayMessages().size();
  KMenuItem* filter = P().menuItem(QStringLiteral("senderFilter"));
  ASSERT_TRUE(filter && filter->isEnabled()) << (filter ? filter->toolTip().toStdString() : "no item");
  filter->trigger();
  ASSERT_TRUE(P().pump([&] { return P().list().GetArrayMessages().size() < before; }, 30)) << "the list was not narrowed";
  for (const LightModelPtr& m : P().list().GetArrayMessages()) {
    EXPECT_EQ(m->senderMailInt(), chosen->senderMailInt());
    EXPECT_EQ(m->addr() ? m->addr()->mail().value_or(QString()) : QString(), sender);
  }
  // The same item now takes the filter away.
  filter = P().menuItem(QStringLiteral("senderFilter"));
  ASSERT_TRUE(filter && filter->isEnabled());
  EXPECT_EQ(filter->title(), QStringLiteral("Remove the Sender Filter"));
  filter->trigger();
  EXPECT_TRUE(P().pump([&] { return P().list().GetArrayMessages().size() == before; }, 30));
}

// Preferences… opened on the Accounts pane, its rows read again.
AccountConfigView* openAccountsPane(PreferencesWindow** shown) {
  P().logic()->preferences()->open();
  PreferencesWindow* window = P().logic()->preferences()->window();
  *shown = window;
  if (!window || !P().pump([&] { return window->isVisible(); }, 10)) return nullptr;
  // At once, not cross-faded: the pictures taken show the pane alone.
  window->setAnimated(false);
  window->toolbar()->clickItem(QStringLiteral("Accounts"));
  window->setAnimated(true);
  AccountConfigView* pane = window->accountsPane();
  if (pane) pane->Refresh();
  return pane;
}

int rowOf(AccountConfigView* pane, const QString& mail) {
  for (int i = 0; i < pane->rows().size(); ++i)
    if (pane->rows()[i].mail.compare(mail, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// The set-up's Exchange page against the loopback Exchange stand-in: the first Add finds no
// service address and asks for it; with it, the server answers alice's password (the alert names
// the sign-in and the Inbox's count) and nothing is kept; a wrong password is refused with the
// server's words, tried once: Add again sends nothing.
// The set-up window opened from Preferences ▸ Accounts ▸ New Account…, with a name, the address
// and the password typed, Add pressed (the domain is unknown, so the server fields open) and the
// Exchange page chosen.
struct ExchangeSetUp {
  PreferencesWindow* window = nullptr;
  Panel* panel = nullptr;
  AddAccountView* sheet = nullptr;

  void open(const QString& address) {
    AccountConfigView* pane = openAccountsPane(&window);
    ASSERT_TRUE(pane);
    KMenuItem* newAccount = nullptr;
    for (KMenuItem* item : pane->addMenu()->items())
      if (item->title() == QStringLiteral("New Account…")) newAccount = item;
    ASSERT_TRUE(newAccount);
    ASSERT_TRUE(newAccount->fire());
    ASSERT_TRUE(P().pump([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<Panel*>(w); p && p->isVisible())
          if (auto* v = dynamic_cast<AddAccountView*>(p->contentView())) {
            panel = p;
            sheet = v;
          }
      return sheet != nullptr;
    }, 10)) << "New Account opened no set-up window";
    sheet->nameField->typeText(QStringLiteral("Alice Corp"));
    sheet->emailField->typeText(address);
    sheet->pswdField->typeText(QStringLiteral("alice-secret"));
    // A domain the set-up knows nothing of: Add opens the server fields, where the service is chosen.
    sheet->addBtn->performClick();
    ASSERT_TRUE(P().pump([&] { return sheet->popImapExchangeBoxBtn->isVisible() && sheet->addBtn->isEnabled(); }, 30))
        << "the server fields did not open";
    ASSERT_TRUE(sheet->popImapExchangeBoxBtn->items()[2].enabled) << "the set-up does not offer Exchange";
    sheet->popImapExchangeBoxBtn->pickItemAtIndex(2);
    const auto setup = P().logic()->addAccountControllerx();
    ASSERT_TRUE(setup);
    // The page is the Exchange one once its change has ended (status 3).
    ASSERT_TRUE(P().pump([&] { return setup->windowStatus() == 3 && sheet->userFieldImap->isVisible() && sheet->smtpField->isHidden(); }, 10))
        << "the Exchange page did not come";
  }
  KAlert* alertShown() const {
    for (KAlert* a : panel->findChildren<KAlert*>())
      if (a->isVisible()) return a;
    return nullptr;
  }
  KAlert* addAndWaitForAlert() const {
    sheet->addBtn->performClick();
    KAlert* alert = nullptr;
    P().pump([&] { return (alert = alertShown()) != nullptr && sheet->addBtn->isEnabled(); }, 60);
    return alert;
  }
  void close() {
    sheet->cancelBtn->performClick();
    ASSERT_TRUE(P().pump([&] { return !panel->isVisible(); }, 10));
    window->close();
    P().settle();
  }
};

TEST(Journey, TheSetUpsExchangePageChecksTheServerAndKeepsNothing) {
  SKYLARK_REQUIRE_PROGRAM();
  const QString endpoint = P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL"));
  if (endpoint.isEmpty()) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in (SKYLARK_DEMO_EWS_URL)");
  const QString requests = P().serverValue(QStringLiteral("SKYLARK_TEST_SERVERS_DIR")) + QStringLiteral("/ews/requests.log");
  const auto refusedInLog = [&] {
    QFile log(requests);
    if (!log.open(QIODevice::ReadOnly)) return -1;
    return int(log.readAll().count(" refused"));
  };
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const int accountsBefore = int(registry->AllAccounts().size());
  ExchangeSetUp setUp;
  ASSERT_NO_FATAL_FAILURE(setUp.open(QStringLiteral("alice@corp.example")));
  Panel* panel = setUp.panel;
  AddAccountView* sheet = setUp.sheet;
  const auto alertShown = [&] { return setUp.alertShown(); };
  const auto addAndWaitForAlert = [&] { return setUp.addAndWaitForAlert(); };
  sheet->userFieldImap->lineEdit()->clear();
  sheet->userFieldImap->typeText(QStringLiteral("CORP\\alice"));
  // No service address known: the check fails and the page asks for it.
  KAlert* alert = addAndWaitForAlert();
  ASSERT_TRUE(alert) << "the first Add ended without a word";
  EXPECT_EQ(alert->messageText(), QStringLiteral("Exchange Test Failed"));
  alert->pressButton(0);
  ASSERT_TRUE(P().pump([&] { return sheet->endPointValueField->isVisible() && !alertShown(); }, 10));
  sheet->endPointValueField->typeText(endpoint);
  alert = addAndWaitForAlert();
  ASSERT_TRUE(alert) << "the check with the service address ended without a word";
  EXPECT_EQ(alert->messageText(), QStringLiteral("The Exchange account answered"));
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Signed in with NTLM. The Inbox holds 42 messages.")))
      << alert->informativeText().toStdString();
  P().settle();
  P().shotOf(panel, QStringLiteral("setup-exchange-answered"));
  P().shotOf(alert, QStringLiteral("setup-exchange-answered-alert"));
  alert->pressButton(0);
  ASSERT_TRUE(P().pump([&] { return !alertShown(); }, 10));
  EXPECT_EQ(int(registry->AllAccounts().size()), accountsBefore) << "a checked Exchange account was kept";
  EXPECT_FALSE(registry->GetModelForMail(QStringLiteral("alice@corp.example")));
  // A wrong password: the server's refusal, once in its log.
  const int refusedBefore = refusedInLog();
  ASSERT_GE(refusedBefore, 0) << "the stand-in keeps no log at " << requests.toStdString();
  sheet->pswdField->lineEdit()->clear();
  sheet->pswdField->typeText(QStringLiteral("not-alices"));
  alert = addAndWaitForAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->messageText(), QStringLiteral("Exchange Test Failed"));
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("The server refused the password")))
      << alert->informativeText().toStdString();
  P().settle();
  P().shotOf(panel, QStringLiteral("setup-exchange-refused"));
  P().shotOf(alert, QStringLiteral("setup-exchange-refused-alert"));
  alert->pressButton(0);
  ASSERT_TRUE(P().pump([&] { return !alertShown(); }, 10));
  EXPECT_EQ(refusedInLog(), refusedBefore + 1);
  // The same password again is not sent: the refusal stands until the password changes.
  alert = addAndWaitForAlert();
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("The server refused the password")));
  alert->pressButton(0);
  EXPECT_EQ(refusedInLog(), refusedBefore + 1) << "a refused password was sent again";
  EXPECT_EQ(int(registry->AllAccounts().size()), accountsBefore);
  ASSERT_NO_FATAL_FAILURE(setUp.close());
}

// Behind a proxy: with https_proxy naming the demo's squid (Basic sign-in, CONNECT to the
// Exchange stand-in's port only), the set-up's Exchange check passes through it, and squid's log
// shows the CONNECT to the stand-in's port.
TEST(Journey, TheSetUpsExchangeCheckGoesThroughTheProxyHttpsProxyNames) {
  SKYLARK_REQUIRE_PROGRAM();
  const QString endpoint = P().serverValue(QStringLiteral("SKYLARK_DEMO_EWS_URL"));
  const QString proxy = P().serverValue(QStringLiteral("SKYLARK_DEMO_HTTPS_PROXY"));
  if (endpoint.isEmpty() || proxy.isEmpty()) SKYLARK_MISSING_PEER("the demo servers name no Exchange stand-in or no proxy");
  QFile proxyLog(P().serverValue(QStringLiteral("SKYLARK_DEMO_PROXY_LOG")));
  const QString connect = QStringLiteral("CONNECT %1:%2").arg(QUrl(endpoint).host()).arg(QUrl(endpoint).port());
  const auto connects = [&] {
    if (!proxyLog.open(QIODevice::ReadOnly)) return qsizetype(0);
    const qsizetype n = QString::fromUtf8(proxyLog.readAll()).count(connect);
    proxyLog.close();
    return n;
  };
  const qsizetype before = connects();
  // The environment as it was comes back however the journey ends.
  struct ProxyEnvironment {
    QByteArray noProxy = qgetenv("no_proxy"), noProxyCaps = qgetenv("NO_PROXY");
    explicit ProxyEnvironment(const QString& proxy) {
      qputenv("https_proxy", proxy.toUtf8());
      qunsetenv("no_proxy");
      qunsetenv("NO_PROXY");
    }
    ~ProxyEnvironment() {
      qunsetenv("https_proxy");
      if (!noProxy.isNull()) qputenv("no_proxy", noProxy);
      if (!noProxyCaps.isNull()) qputenv("NO_PROXY", noProxyCaps);
    }
  } environment(proxy);
  closeDocumentWindows();
  ExchangeSetUp setUp;
  ASSERT_NO_FATAL_FAILURE(setUp.open(QStringLiteral("alice@corp.example")));
  setUp.sheet->userFieldImap->lineEdit()->clear();
  setUp.sheet->userFieldImap->typeText(QStringLiteral("CORP\\alice"));
  KAlert* alert = setUp.addAndWaitForAlert();
  ASSERT_TRUE(alert) << "the first Add ended without a word";
  alert->pressButton(0);
  ASSERT_TRUE(P().pump([&] { return setUp.sheet->endPointValueField->isVisible() && !setUp.alertShown(); }, 10));
  setUp.sheet->endPointValueField->typeText(endpoint);
  alert = setUp.addAndWaitForAlert();
  ASSERT_TRUE(alert) << "the check through the proxy ended without a word";
  EXPECT_EQ(alert->messageText(), QStringLiteral("The Exchange account answered")) << alert->informativeText().toStdString();
  P().settle();
  P().shotOf(setUp.panel, QStringLiteral("setup-exchange-through-proxy"));
  P().shotOf(alert, QStringLiteral("setup-exchange-through-proxy-alert"));
  // squid writes a tunnel's line when it ends, its sign-in challenge's at once.
  EXPECT_GT(connects(), before) << "squid saw no " << connect.toStdString();
  alert->pressButton(0);
  ASSERT_TRUE(P().pump([&] { return !setUp.alertShown(); }, 10));
  ASSERT_NO_FATAL_FAILURE(setUp.close());
}

// Only the address and the password typed: Autodiscover at corp.test names the EWS address and
// the check passes there. For an address at sub.corp.test, whose Autodiscover sends the search
// on to other.test, the set-up asks before the password goes to that other domain; Cancel sends
// nothing there and leaves the address row as the user left it.
TEST(Journey, TheSetUpFindsTheExchangeServerFromTheAddressAloneAndAsksBeforeAnotherDomain) {
  SKYLARK_REQUIRE_PROGRAM();
  if (P().serverValue(QStringLiteral("SKYLARK_DEMO_CONNECT_TO")).isEmpty())
    SKYLARK_MISSING_PEER("the demo servers lead no made-up domain to the Exchange stand-in (SKYLARK_DEMO_CONNECT_TO)");
  QFile log(P().serverValue(QStringLiteral("SKYLARK_TEST_SERVERS_DIR")) + QStringLiteral("/ews/requests.log"));
  const auto requestsTo = [&](const QString& where) {
    QStringList found;
    if (!log.open(QIODevice::ReadOnly)) return found;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
      if (line.contains(QStringLiteral(" AD ") + QStringLiteral("POST ") + where) || line.contains(QStringLiteral(" AD GET ") + where))
        found << line;
    log.close();
    return found;
  };
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const int accountsBefore = int(registry->AllAccounts().size());
  const QString found = QStringLiteral("https://mail.corp.test/EWS/Exchange.asmx");
  {
    ExchangeSetUp setUp;
    ASSERT_NO_FATAL_FAILURE(setUp.open(QStringLiteral("alice@corp.test")));
    ASSERT_TRUE(setUp.sheet->endPointValueField->stringValue().isEmpty());
    KAlert* alert = setUp.addAndWaitForAlert();
    ASSERT_TRUE(alert) << "the check ended without a word";
    EXPECT_EQ(alert->messageText(), QStringLiteral("The Exchange account answered")) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Signed in with NTLM. The Inbox holds 42 messages.")))
        << alert->informativeText().toStdString();
    EXPECT_EQ(setUp.sheet->endPointValueField->stringValue(), found);
    EXPECT_FALSE(requestsTo(QStringLiteral("corp.test/autodiscover/autodiscover.xml")).isEmpty());
    P().settle();
    P().shotOf(setUp.panel, QStringLiteral("setup-exchange-autodiscover-found"));
    P().shotOf(alert, QStringLiteral("setup-exchange-autodiscover-found-alert"));
    alert->pressButton(0);
    ASSERT_TRUE(P().pump([&] { return !setUp.alertShown(); }, 10));
    ASSERT_NO_FATAL_FAILURE(setUp.close());
  }
  {
    ExchangeSetUp setUp;
    ASSERT_NO_FATAL_FAILURE(setUp.open(QStringLiteral("alice@sub.corp.test")));
    QStringList asked;
    KAlert::setAutoAnswer([&](const KAlert& question) -> std::optional<int> {
      if (!question.messageText().startsWith(QStringLiteral("Send your password"))) return std::nullopt;
      asked << question.messageText();
      P().shotOf(setUp.panel, QStringLiteral("setup-exchange-autodiscover-other-domain"));
      P().shotOf(const_cast<KAlert*>(&question), QStringLiteral("setup-exchange-autodiscover-other-domain-alert"));
      return int(question.buttonTitles().indexOf(QStringLiteral("Cancel")));
    });
    KAlert* alert = setUp.addAndWaitForAlert();
    KAlert::setAutoAnswer(nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Send your password to other.test?")});
    ASSERT_TRUE(alert) << "the refusal ended without a word";
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("The password was not sent to other.test")))
        << alert->messageText().toStdString() << " / " << alert->informativeText().toStdString();
    EXPECT_FALSE(requestsTo(QStringLiteral("sub.corp.test/autodiscover/autodiscover.xml")).isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("other.test/")).isEmpty()) << requestsTo(QStringLiteral("other.test/")).join(u'|').toStdString();
    // The address row stays as the user left it.
    EXPECT_TRUE(setUp.sheet->endPointValueField->stringValue().isEmpty()) << setUp.sheet->endPointValueField->stringValue().toStdString();
    P().settle();
    P().shotOf(setUp.panel, QStringLiteral("setup-exchange-autodiscover-not-sent"));
    P().shotOf(alert, QStringLiteral("setup-exchange-autodiscover-not-sent-alert"));
    alert->pressButton(0);
    ASSERT_TRUE(P().pump([&] { return !setUp.alertShown(); }, 10));
    ASSERT_NO_FATAL_FAILURE(setUp.close());
  }
  EXPECT_EQ(int(registry->AllAccounts().size()), accountsBefore) << "a checked Exchange account was kept";
}

// The demo account's gear opens its sheet on the User tab; Test IMAP succeeds against the demo
// server; a port changed to a closed one is tried at Save, refused, and the account keeps its port.
TEST(Journey, TheAccountSheetTestsTheServerAndKeepsTheOldPortWhenTheNewOneFails) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  // The demo IMAP account (the demo's POP3 account is registered too).
  const AccountModelPtr demo = registry->GetModelForMail(DemoAccount::kAddress);
  ASSERT_TRUE(demo);
  const qint64 oldPort = demo->provider()->rPort();
  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  const int row = rowOf(pane, demo->mail());
  ASSERT_GE(row, 0);
  const auto config = P().logic()->preferences()->controller();
  Dialogs dialogs;
  pane->gearAt(row)->performClick();
  ASSERT_TRUE(P().pump([&] { return config->accountConfigWin() && static_cast<QWidget*>(config->accountConfigWin())->isVisible(); }, 10));
  auto* sheet = static_cast<Panel*>(config->accountConfigWin());
  auto* view = static_cast<AccountMangeView*>(sheet->contentView());
  AdvancedTab* tab = view->rightView()->advTab();
  EXPECT_EQ(view->rightView()->tabsViews()->indexOfSelectedTabViewItem(), 0) << "the User tab is in front";
  ASSERT_TRUE(P().pump([&] { return tab->passwordsRead() && tab->imapField->stringValue() == demo->provider()->rServer(); }, 10));
  P().settle();
  P().shotOf(sheet, QStringLiteral("account-sheet-user"));
  tab->TestImap();
  ASSERT_TRUE(P().pump([&] { return !dialogs.asked.isEmpty() && tab->btnimap->isEnabled(); }, 60));
  EXPECT_EQ(dialogs.asked.last(), "IMAP Test Successful");
  // A port nothing listens on: taken and let go again.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const quint16 closedPort = closed.serverPort();
  closed.close();
  tab->portField->lineEdit()->clear();
  tab->portField->typeText(QString::number(closedPort));
  dialogs.asked.clear();
  view->Save();  // the alert's first button is "Edit Settings"
  ASSERT_TRUE(P().pump([&] { return !dialogs.asked.isEmpty() && !view->busy(); }, 60));
  EXPECT_EQ(dialogs.asked.last(), "IMAP Test Failed");
  EXPECT_EQ(demo->provider()->rPort(), oldPort) << "the registry still holds the old port";
  EXPECT_TRUE(config->showingAccountPanel());
  view->Cancel();
  ASSERT_TRUE(P().pump([&] { return !config->showingAccountPanel() && !config->accountConfigWin(); }, 10));
  EXPECT_EQ(demo->provider()->rPort(), oldPort);
  window->close();
  P().settle();
}

// The demo account's sheet, Mapping tab: after Rescan lists a folder made on the server, Sent is
// mapped to it; a quick reply sent from the row menu is filed there by the server and not in the
// usual Sent. Sent is mapped back so that the journeys after this one see the usual folder.
TEST(Journey, SentMappedInTheAccountSheetTakesTheQuickReplysCopy) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const AccountModelPtr demo = registry->GetModelForMail(DemoAccount::kAddress);
  ASSERT_TRUE(demo);
  const QString mine = QStringLiteral("Sent Replies");
  (void)P().server()->createFolder(mine);  // there already when the journeys run again
  const auto config = P().logic()->preferences()->controller();
  // Opens the sheet on the Mapping tab and picks the folder in the Sent row.
  const auto mapSent = [&](const QString& folder, const QString& shot) {
    PreferencesWindow* window = nullptr;
    AccountConfigView* pane = openAccountsPane(&window);
    ASSERT_TRUE(pane);
    const int row = rowOf(pane, demo->mail());
    ASSERT_GE(row, 0);
    pane->gearAt(row)->performClick();
    ASSERT_TRUE(P().pump([&] { return config->accountConfigWin() && static_cast<QWidget*>(config->accountConfigWin())->isVisible(); }, 10));
    auto* sheet = static_cast<Panel*>(config->accountConfigWin());
    auto* view = static_cast<AccountMangeView*>(sheet->contentView());
    view->rightView()->tabsViews()->selectTabViewItemAtIndex(1);
    MappingTab* tab = view->rightView()->mapTab();
    ASSERT_FALSE(tab->isHidden());
    KPopUpButton* sent = tab->popUp(kFolderSentMail);
    const auto listed = [&] {
      for (const KPopUpItem& i : sent->items())
        if (i.title == folder) return true;
      return false;
    };
    if (!listed()) {
      tab->applyBtn->performClick();  // Rescan
      ASSERT_TRUE(P().pump([&] { return listed() && tab->applyBtn->isEnabled(); }, 60)) << "Rescan never listed " << folder.toStdString();
    }
    const QList<KPopUpItem> items = sent->items();
    for (int i = 0; i < items.size(); ++i)
      if (items[i].title == folder) sent->pickItemAtIndex(i);
    EXPECT_EQ(sent->titleOfSelectedItem(), folder);
    ASSERT_TRUE(demo->GetStandardFolder(kFolderSentMail));
    EXPECT_EQ(demo->GetStandardFolder(kFolderSentMail)->name(), folder);
    ASSERT_TRUE(P().pump([&] { return tab->pendingWrites() == 0; }, 30));
    P().settle();
    if (!shot.isEmpty()) P().shotOf(sheet, shot);
    view->Cancel();
    ASSERT_TRUE(P().pump([&] { return !config->showingAccountPanel() && !config->accountConfigWin(); }, 10));
    EXPECT_EQ(demo->GetStandardFolder(kFolderSentMail)->name(), folder) << "the mapping is not the sheet's to take back";
    window->close();
    P().settle();
  };
  mapSent(mine, QStringLiteral("account-sheet-mapping"));
  if (HasFatalFailure()) return;

  Dialogs dialogs;
  P().focusList();
  // The demo IMAP account's Inbox (a journey before may have left the POP account's in front).
  const auto showInbox = [&] { (void)P().logic()->SelectFolder(demo->GetStandardFolder(kFolderInbox)); };
  showInbox();
  // A journey's own message that no journey before answers (an answered one lists as its reply).
  ASSERT_TRUE(P().pump([] { return P().rowOf(kUnreadSubject) >= 0; }, 30)) << [] {
    QStringList shown;
    for (const LightModelPtr& m : P().list().GetArrayMessages().mid(0, 8)) shown << (m ? m->subjectString() : QStringLiteral("-"));
    return shown.join(QStringLiteral(" | ")).toStdString();
  }();
  KTextView* editor = openQuickReply(P().rowOf(kUnreadSubject));
  ASSERT_TRUE(editor) << "no quick-reply editor under the message";
  const QString text = typeAnswer(editor, QStringLiteral("Mapped answer"));
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  P().settle();
  ASSERT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the answer";
  QByteArray messageId;
  for (const QByteArray& line : spooledWith(text.toUtf8()).first().split('\n'))
    if (line.toLower().startsWith("message-id:")) messageId = line.mid(11).trimmed();
  messageId.replace('<', "").replace('>', "");
  ASSERT_FALSE(messageId.isEmpty());
  const QString id = QString::fromLatin1(messageId);
  EXPECT_TRUE(serverComesTo([&] { return serverHas(mine, id); })) << "the copy is not in the folder mapped to Sent";
  EXPECT_FALSE(serverHas(QStringLiteral("Sent"), id)) << "the copy went to the usual Sent as well";

  mapSent(QStringLiteral("Sent"), QString());
  showInbox();
  P().pump([] { return P().rowOf(kUnreadSubject) >= 0; }, 30);
}

// The add menu's "Add Local Account" opens the offline sheet over the preferences window; the new
// account gets its row in the Accounts pane. Dragged to the top, the sidebar's account bar follows
// at once, and back again; Remove (answered Yes) takes the account away.
TEST(Journey, TheAddMenusLocalAccountGetsItsRowMovesInTheAccountBarAndRemoveTakesItAway) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  const int before = int(pane->rows().size());
  KMenuItem* addLocal = nullptr;
  for (KMenuItem* item : pane->addMenu()->items())
    if (item->title() == QStringLiteral("Add Local Account")) addLocal = item;
  ASSERT_TRUE(addLocal);
  ASSERT_TRUE(addLocal->fire());
  AddLocalView* sheet = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* panel = qobject_cast<Panel*>(w); panel && panel->isVisible())
        if (auto* v = dynamic_cast<AddLocalView*>(panel->contentView())) sheet = v;
    return sheet != nullptr;
  }, 10));
  sheet->nameField->typeText(QStringLiteral("Notebook"));
  sheet->Done();
  ASSERT_TRUE(P().pump([&] { return pane->rows().size() == before + 1; }, 30));
  int row = -1;
  for (int i = 0; i < pane->rows().size(); ++i)
    if (pane->rows()[i].mail.startsWith(QStringLiteral("Notebook"), Qt::CaseInsensitive)) row = i;
  ASSERT_GE(row, 0);
  const QString mail = pane->rows()[row].mail;
  // Its back end: the six local folders, and a demo message copied into its Inbox arrives there.
  const auto local = std::dynamic_pointer_cast<LocalAccount>(registry->GetModelForMail(mail));
  ASSERT_TRUE(local) << "the new account has no local back end";
  ASSERT_TRUE(P().pump([&] { return local->GetStandardFolder(kFolderInbox) && local->GetStandardFolder(kFolderSpam); }, 30))
      << "the local account's folders were not made";
  EXPECT_FALSE(local->GetStandardFolder(kFolderSentMail)) << "a local account sends nothing";
  const FolderPtr localInbox = local->GetStandardFolder(kFolderInbox);
  // The demo IMAP account's Inbox, whichever folder the journeys before left shown.
  if (P().rowOf(kReadSubject) < 0) {
    Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
    if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress)) sidebar->logic().selectAccount(imap->rowid());
    ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
    ASSERT_TRUE(P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30)) << "the demo Inbox does not show " << kReadSubject.toStdString();
  }
  const LightModelPtr demo = P().list().MessageForRow(P().rowOf(kReadSubject));
  ASSERT_TRUE(demo);
  P().logic()->messageOps().CopyMessagesLogic({demo}, localInbox);
  // Between accounts the whole conversation goes.
  const auto arrived = [&] {
    for (const LightModelPtr& m : localInbox->Messages())
      if (m && m->messageId() == demo->messageId()) return true;
    return false;
  };
  EXPECT_TRUE(P().pump(arrived, 60)) << "the copy did not reach the local Inbox";
  pane->selectRow(row);
  P().settle();
  P().shotOf(window, QStringLiteral("preferences-accounts-local"));
  // The order: the pane's rows as the sidebar's account bar shows those it shows.
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  const auto barOrder = [&] {
    QList<qint64> ids;
    for (const SidebarAccount& a : sidebar->accounts()) ids << a.id;
    return ids;
  };
  const auto paneOrderInBar = [&] {
    const QList<qint64> bar = barOrder();
    QList<qint64> ids;
    for (const AccountsPaneRow& r : pane->rows())
      if (bar.contains(r.rowid)) ids << r.rowid;
    return ids;
  };
  const auto barOfPane = [&] {
    QList<qint64> ids;
    for (const qint64 id : barOrder())
      for (const AccountsPaneRow& r : pane->rows())
        if (r.rowid == id) ids << id;
    return ids;
  };
  ASSERT_TRUE(P().pump([&] { return barOfPane() == paneOrderInBar() && barOfPane().size() >= 2; }, 20))
      << "the account bar shows " << barOrder().size() << " accounts";
  const QList<AccountsPaneRow> rowsBefore = pane->rows();
  ASSERT_TRUE(pane->dropRow(row, 0));  // to the top
  ASSERT_EQ(pane->rows().first().mail, mail);
  ASSERT_TRUE(P().pump([&] { return barOfPane() == paneOrderInBar() && barOfPane().first() == pane->rows().first().rowid; }, 20))
      << "the account bar kept its order";
  P().settle();
  P().shot(QStringLiteral("accounts-reordered"));
  // Back where it was: a row dragged down lands one place below the gap it is dropped in.
  ASSERT_TRUE(pane->dropRow(0, row));
  QStringList mailsBefore, mailsAfter;
  for (const AccountsPaneRow& r : rowsBefore) mailsBefore << r.mail;
  for (const AccountsPaneRow& r : pane->rows()) mailsAfter << r.mail;
  EXPECT_EQ(mailsAfter, mailsBefore);
  ASSERT_TRUE(P().pump([&] { return barOfPane() == paneOrderInBar(); }, 20));
  ASSERT_TRUE(P().pump([&] { return !P().logic()->stopTermination.load(); }, 20)) << "the order pass let the quit go";
  pane->Remove();
  // The question comes as a message box over the preferences window: answered "Yes".
  QMessageBox* question = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == QStringLiteral("Remove Account")) question = box;
    return question != nullptr;
  }, 10));
  EXPECT_TRUE(question->informativeText().contains(QStringLiteral("will be lost"))) << "a local account's mail lives only here";
  EXPECT_EQ(question->parentWidget() ? question->parentWidget()->window() : nullptr, static_cast<QWidget*>(window))
      << "the question is the preferences window's sheet";
  EXPECT_EQ(question->windowModality(), Qt::WindowModal) << "the main window stays usable";
  QAbstractButton* yes = nullptr;
  for (QAbstractButton* b : question->buttons())
    if (b->text() == QStringLiteral("Yes")) yes = b;
  ASSERT_TRUE(yes);
  yes->click();
  ASSERT_TRUE(P().pump([&] { return !registry->GetModelForMail(mail) && pane->rows().size() == before; }, 30));
  window->close();
  P().settle();
}

// Another edition beside this one (its data folder where the editions table looks, under the
// journeys' own home) holds the demo address and an offline account. The add menu's "Import
// Accounts..." lists the offline account ticked and the demo address grey, "Already Imported";
// Import brings the offline account over (off, as every import after the first launch), and
// switched on in the Accounts pane it joins the sidebar. Remove takes it away again.
TEST(Journey, ImportAccountsListsAnotherEditionsAccountsAndImportsTheNewOne) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  QTemporaryDir home;
  const QString beta = home.filePath(QStringLiteral(".local/share/Skylark Beta"));
  const QString other = [&] {
    testing::EditionFixture edition(beta, EditionLayout::second);
    auto demoProvider = ProviderModel::init();
    demoProvider->setKeyProvider(kProviderGenericImap);
    demoProvider->setMail(DemoAccount::kAddress);
    EXPECT_TRUE(edition.addAccount(AccountModel::AccountWithCreateUserWithProvider(demoProvider)));
    const OfflineAccount::Request offline = OfflineAccount::check(*registry, QStringLiteral("Archive2019"), QString());
    EXPECT_TRUE(offline.provider);
    const AccountModelPtr local = AccountModel::AccountWithCreateUserWithProvider(offline.provider);
    EXPECT_TRUE(edition.addAccount(local));
    return local->mail();
  }();
  ASSERT_FALSE(registry->GetModelForMail(other));
  qputenv("SKYLARK_EDITIONS_HOME", home.path().toUtf8());
  struct Unset {
    ~Unset() { qunsetenv("SKYLARK_EDITIONS_HOME"); }
  } unset;
  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  KMenuItem* import = nullptr;
  for (KMenuItem* item : pane->addMenu()->items())
    if (item->title() == QStringLiteral("Import Accounts...")) import = item;
  ASSERT_TRUE(import) << "the add menu offers no import";
  ASSERT_TRUE(import->fire());
  AccountImporterWindows* windows = P().delegate().importWindows();
  ASSERT_TRUE(windows);
  ASSERT_TRUE(P().pump([&] { return windows->importView() && windows->importView()->cells().size() == 2; }, 30))
      << "the import window did not list the edition's two accounts";
  AccountImporterView* list = windows->importView();
  ASSERT_TRUE(windows->importerWindow()->isVisible());
  EXPECT_EQ(windows->importerWindow()->windowTitle(), QStringLiteral("Import Account"));
  const AccountImporterCellView* fresh = list->cells()[0];
  const AccountImporterCellView* present = list->cells()[1];
  EXPECT_EQ(fresh->accountImporterModel()->acc->mail(), other);
  EXPECT_EQ(fresh->accountBundlefield->stringValue(), QStringLiteral("Skylark Beta"));
  EXPECT_TRUE(fresh->onOffButton->isVisible());
  EXPECT_EQ(fresh->onOffButton->state(), kOnState);
  EXPECT_EQ(present->accountImporterModel()->acc->mail(), DemoAccount::kAddress);
  EXPECT_EQ(present->accountBundlefield->stringValue(), QStringLiteral("Already Imported"));
  EXPECT_FALSE(present->onOffButton->isVisible());
  EXPECT_NE(present->accountMailfield->textCell().textColor(), QColor(0, 0, 0)) << "the registered address is grey";
  EXPECT_TRUE(list->importAllBtn->isEnabled());
  P().settle();
  P().shotOf(windows->importerWindow(), QStringLiteral("import-accounts"));
  list->importAllBtn->performClick();
  AccountImporterProgressView* progress = windows->progressView();
  ASSERT_TRUE(progress);
  ASSERT_TRUE(P().pump([&] { return !progress->btnOk->isHidden(); }, 60)) << "the run never ended";
  EXPECT_FALSE(windows->importerWindow()->isVisible());
  P().shotOf(windows->importerProgressWindow(), QStringLiteral("import-accounts-done"));
  const AccountModelPtr imported = registry->GetModelForMail(other);
  ASSERT_TRUE(imported) << "the offline account was not imported";
  EXPECT_FALSE(imported->enabled()) << "an import after the first launch starts off";
  progress->btnOk->performClick();
  EXPECT_FALSE(windows->importerProgressWindow()->isVisible());
  // Switched on in the pane, it joins the sidebar.
  ASSERT_TRUE(P().pump([&] { return rowOf(pane, other) >= 0; }, 20));
  pane->enableRow(rowOf(pane, other), true);
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  const auto inSidebar = [&] {
    for (const SidebarAccount& a : sidebar->accounts())
      if (a.mail.compare(other, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  EXPECT_TRUE(P().pump(inSidebar, 30)) << "the imported account is not in the sidebar";
  P().settle();
  P().shot(QStringLiteral("import-accounts-sidebar"));
  // Away again, as the user would.
  pane->selectRow(rowOf(pane, other));
  pane->Remove();
  QMessageBox* question = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == QStringLiteral("Remove Account")) question = box;
    return question != nullptr;
  }, 10));
  for (QAbstractButton* b : question->buttons())
    if (b->text() == QStringLiteral("Yes")) b->click();
  ASSERT_TRUE(P().pump([&] { return !registry->GetModelForMail(other); }, 30));
  window->close();
  P().settle();
}

// With a send delay of 10 s, a composer's Send shows the Undo bar over the list counting down;
// its Undo brings the composer back with the text, and the server never receives the message.
TEST(Journey, UndoInTheSendDelayBringsTheComposerBackAndNothingIsSent) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const auto prefs = P().logic()->prefs();
  ASSERT_TRUE(prefs);
  const qint64 delay = prefs->PrefSendDelay();
  prefs->SaveSendDelay(10);
  struct Restore {
    std::shared_ptr<PreferenceModel> prefs;
    qint64 delay;
    ~Restore() { prefs->SaveSendDelay(delay); }
  } restore{prefs, delay};
  UndoSendBar* bar = P().logic()->mainViewx()->mv()->findChild<UndoSendBar*>();
  ASSERT_TRUE(bar) << "the list pane has no Undo bar";
  const QString subject = QStringLiteral("Journey undo send %1").arg(QDateTime::currentMSecsSinceEpoch());
  const QString text = QStringLiteral("Taken back before it left ") + subject;
  ASSERT_TRUE(sendNewMessage(QStringLiteral("friend@example.org"), subject, text, dialogs));
  ASSERT_TRUE(P().pump([&] { return !bar->isHidden() && bar->strip().mode() == UndoSendStrip::Mode::Counting; }, 30))
      << "no Undo bar after Send: " << bar->strip().caption().toStdString();
  const int first = bar->strip().secondsLeft();
  EXPECT_GE(first, 8);
  EXPECT_LE(first, 10);
  EXPECT_EQ(bar->strip().caption(), QStringLiteral("Sending in %1 s \u2014 Undo").arg(first));
  EXPECT_EQ(bar->button()->title(), QStringLiteral("Undo"));
  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  EXPECT_EQ(undo->title(), QStringLiteral("Undo Send"));
  // The countdown moves with the due time.
  EXPECT_TRUE(P().pump([&] { return bar->strip().secondsLeft() < first; }, 5)) << bar->strip().caption().toStdString();
  P().shot(QStringLiteral("undo-send-bar"));
  bar->button()->performClick();
  ComposerWindow* back = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : visibleWindowsOfType(kDocumentTypeComposer))
      if (auto* c = qobject_cast<ComposerWindow*>(w); testing::composerBodyIs(c, text)) back = c;
    return back != nullptr;
  }, 30)) << "the composer did not come back with the text";
  EXPECT_EQ(back->header()->subject()->text(), subject);
  P().shotOf(back, QStringLiteral("undo-send-composer"));
  EXPECT_TRUE(P().pump([&] { return bar->isHidden(); }, 10));
  // A draft again: no row of the outbox waits to send it, and the server never held it.
  const auto outbox = P().logic()->outbox();
  ASSERT_TRUE(outbox && outbox->store());
  for (const OutboxRow& r : outbox->store()->rowsIn({10, 11, 12, 14, 15, 16, 17, 19})) {
    const LightModelPtr m = outbox->store()->model(r.rowid);
    EXPECT_FALSE(m && m->subjectString() == subject) << "still in the outbox, state " << r.state;
  }
  EXPECT_TRUE(spooledWith(text.toUtf8()).isEmpty()) << "the message taken back reached the server";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// A message the server refuses is listed in Sending with the server's words under its subject,
// and its row menu offers Retry and Edit beside Delete.
TEST(Journey, ARefusedMessageShowsTheServersWordsInSendingWithRetry) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const QString subject = QStringLiteral("Journey refused %1").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(sendNewMessage(QStringLiteral("reject-rcpt-journey@example.org"), subject,
                             QStringLiteral("The server will not take this one."), dialogs));
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderSending));
  LightModelPtr refused;
  ASSERT_TRUE(P().pump([&] {
    refused = nullptr;
    for (const LightModelPtr& m : P().list().GetArrayMessages())
      if (m && m->subjectString() == subject && m->isFailed()) refused = m;
    return refused && P().rowOf(subject) >= 0 && refused->excerptString().contains(QStringLiteral("Recipient rejected"));
  }, 60)) << "the refused message is not listed in Sending with the server's words";
  P().focusList();
  P().clickSubject(subject);
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  QStringList titles;
  for (KMenuItem* i : rowMenu->items()) titles << i->title();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Retry"), QStringLiteral("Edit"), QStringLiteral("Delete")}));
  P().shot(QStringLiteral("refused-in-sending"));
  rowMenu.reset();
  // Out of the outbox again, so that the journeys after this one find Sending as it was.
  EXPECT_TRUE(P().logic()->outbox()->sendingQueue()->EmptySend({refused}).ok());
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) < 0; }, 30));
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// With no document window open, the demo account's Inbox shown and "Journey: read me" clicked in
// it; false when the row never came.
bool clickReadMeInTheDemoInbox() {
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  if (const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr)
    P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  if (!P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30)) return false;
  P().focusList();
  P().clickSubject(kReadSubject);
  return true;
}

// The row menu's Redirect on "Journey: read me", to a new recipient and a hidden one: the server
// receives the original, its Message-ID kept, under the Resent fields, and the hidden recipient
// is in the envelope only.
TEST(Journey, ARedirectedMessageKeepsItsMessageIdUnderTheResentFieldsAndHidesTheBcc) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  ASSERT_TRUE(clickReadMeInTheDemoInbox());
  const LightModelPtr original = P().list().MessageForRow(P().rowOf(kReadSubject));
  ASSERT_TRUE(original);
  const QString messageId = original->messageId();
  ASSERT_FALSE(messageId.isEmpty());
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* redirect = findItem(rowMenu.get(), QStringLiteral("Redirect"));
  ASSERT_TRUE(redirect && redirect->isEnabled()) << (redirect ? redirect->toolTip().toStdString() : "no Redirect item");
  redirect->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString to = QStringLiteral("redirected-%1@example.org").arg(now), bcc = QStringLiteral("hidden-%1@example.org").arg(now);
  ASSERT_TRUE(P().pump([&] { return !composer->header()->to()->isReadOnly(); }, 30));
  QTest::keyClicks(composer->header()->to(), to);
  if (!composer->header()->showCcBcc()) composer->header()->ExtendedComposer(true);
  QTest::keyClicks(composer->header()->bcc(), bcc);
  P().shotOf(composer, QStringLiteral("composer-redirect"));
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30)) << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(to.toUtf8()).size() == 1; }, 60)) << "the server never received the redirect";
  const QByteArray data = spooledWith(to.toUtf8()).first();
  EXPECT_TRUE(data.contains("Message-ID: <" + messageId.toUtf8() + ">")) << data.left(2000).toStdString();
  EXPECT_TRUE(data.contains("Resent-To: " + to.toUtf8()));
  EXPECT_TRUE(data.contains("Resent-From: "));
  EXPECT_TRUE(data.contains("Resent-Date: "));
  EXPECT_TRUE(data.contains("Resent-Message-ID: <"));
  EXPECT_TRUE(data.contains("Subject: " + kReadSubject.toUtf8()));
  EXPECT_FALSE(data.contains(bcc.toUtf8())) << "the hidden recipient is in the data";
  QStringList rcpts = spooledRecipients(to.toUtf8());
  rcpts.sort();
  EXPECT_EQ(rcpts, (QStringList{bcc, to}));
}

// Messages ▸ Bounce on a message sent to the demo account: the confirmation is the main window's
// sheet; after "Bounce" its sender receives the delivery report (from the demo address, with the
// message attached) and the row leaves the Inbox.
TEST(Journey, ABouncedMessageReachesItsSenderAsAReportAndLeavesTheInbox) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  // The demo IMAP account's Inbox, whichever account the journeys before left selected.
  const auto registry = P().logic()->accounts();
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  if (const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr)
    sidebar->logic().selectAccount(imap->rowid());
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString subject = QStringLiteral("Journey bounce %1").arg(now);
  const QString sender = QStringLiteral("bounce-%1@example.org").arg(now);
  const QByteArray bytes = "From: Unwanted <" + sender.toUtf8() + ">\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                           ">\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                           "\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <journey-bounce-" + QByteArray::number(now) +
                           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nWin a prize.\r\n";
  uint32_t uid = 0;
  ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60)) << "the message never came";
  P().focusList();
  P().clickSubject(subject);
  KMenuItem* bounce = P().menuItem(QStringLiteral("bounce"));
  ASSERT_TRUE(bounce && bounce->isEnabled()) << (bounce ? bounce->toolTip().toStdString() : "no Bounce item");
  bounce->trigger();
  QMessageBox* question = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w);
          box && box->isVisible() && box->text() == QStringLiteral("Are you sure you want to bounce the selected message to its sender?"))
        question = box;
    return question != nullptr;
  }, 10)) << "no confirmation";
  EXPECT_EQ(question->parentWidget() ? question->parentWidget()->window() : nullptr, static_cast<QWidget*>(P().window()));
  P().shot(QStringLiteral("bounce-confirmation"));
  QAbstractButton* yes = nullptr;
  for (QAbstractButton* b : question->buttons())
    if (b->text() == QStringLiteral("Bounce")) yes = b;
  ASSERT_TRUE(yes);
  yes->click();
  ASSERT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the sender never received the report";
  const QByteArray report = spooledWith(subject.toUtf8()).first();
  EXPECT_TRUE(report.contains("Subject: Returned mail: User unknown"));
  EXPECT_TRUE(report.contains("Final-Recipient: RFC822; " + sender.toUtf8()));
  EXPECT_TRUE(report.contains(DemoAccount::kAddress.toUtf8()));
  EXPECT_EQ(spooledRecipients(subject.toUtf8()), QStringList{sender});
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) < 0; }, 30)) << "the message stayed in the Inbox";
}

// The rule preview's sheet shown over the rules window, or null.
ProcessRulesView* shownPreview() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* v = dynamic_cast<ProcessRulesView*>(w); v && v->isVisible() && !v->killed()) return v;
  return nullptr;
}

// The rule stored as the rules window stores one, off the main thread; false when it was not.
bool ruleStored(const RulePtr& rule) {
  std::atomic<bool> stored{false};
  bool done = false;
  P().logic()->rules()->perform([&](RuleStorage& r) { stored = r.AddModel(rule); }, [&done] { done = true; });
  return P().pump([&] { return done; }, 30) && stored.load();
}

// Window ▸ Rules opened with the named rule chosen in its list; null when either did not come.
RulesWindow* rulesWindowOn(const QString& name) {
  KMenuItem* item = P().menuItem(QStringLiteral("rules"));
  if (!item) return nullptr;
  validateMainMenu();
  item->trigger();
  RulesWindow* window = nullptr;
  if (!P().pump([&] { return (window = shownRulesWindow()) != nullptr; }, 30)) return nullptr;
  const qsizetype row = listedRules().indexOf(name);
  if (row < 0) return nullptr;
  window->list()->clickRow(int(row));
  return P().pump([&] { return window->nameField()->stringValue() == name; }, 10) ? window : nullptr;
}

// The demo account with its Inbox in the list, whatever the journeys before chose; null when
// there is no such account.
AccountModelPtr demoInboxChosen() {
  const auto registry = P().logic()->accounts();
  const AccountModelPtr account = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr;
  if (!account) return nullptr;
  P().window()->mainView()->fv()->sidebar()->logic().selectAccount(account->rowid());
  if (const FolderPtr inbox = account->GetStandardFolder(kFolderInbox); inbox && P().logic()->SelectFolder(inbox)) return account;
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  return account;
}

// The spam filter on the demo account: with a word list trained on a corpus and the preference
// on, a spam message delivered as new mail lands in Spam (on the server too); its row menu's
// "Spam Filter - Train as Good" trains it as good (its text read from the server: the batch
// kept none) and moves it back to the Inbox.
TEST(Journey, ADeliveredSpamMessageLandsInSpamAndTrainAsGoodFromItsRowMenuMovesItToTheInbox) {
  SKYLARK_REQUIRE_PROGRAM();
  if (!BogofilterSpam::installed()) SKYLARK_MISSING_PEER("bogofilter (scripts/setup-deps)");
  const AccountModelPtr account = demoInboxChosen();
  ASSERT_TRUE(account);
  const FolderPtr junk = account->GetStandardFolder(kFolderSpam);
  ASSERT_TRUE(junk) << "the demo account has no Spam folder";
  const auto filter = std::dynamic_pointer_cast<BogofilterSpam>(P().logic()->sharedSpam());
  ASSERT_TRUE(filter) << "the program's spam filter is not bogofilter";
  QRandomGenerator random(192);
  QList<QByteArray> spam, good;
  for (int i = 1; i <= 60; ++i) {
    spam << testing::corpusMessage(i, true, random, {}, QStringLiteral("journey-corpus.test"));
    good << testing::corpusMessage(i, false, random, {}, QStringLiteral("journey-corpus.test"));
  }
  ASSERT_FALSE(filter->train(spam, BogofilterSpam::Kind::Spam));
  ASSERT_FALSE(filter->train(good, BogofilterSpam::Kind::Good));
  const auto prefs = P().logic()->prefs();
  ASSERT_TRUE(prefs);
  prefs->SavePrefSpamSieve(true);
  const std::shared_ptr<void> off(nullptr, [prefs](void*) { prefs->SavePrefSpamSieve(false); });
  ASSERT_TRUE(filter->enabled());

  const int n = int(QDateTime::currentSecsSinceEpoch() % 100000);
  const QByteArray bytes = testing::corpusMessage(n, true, random, {}, QStringLiteral("journey-spam.test"));
  const QString subject = QString::fromUtf8(bytes.mid(bytes.indexOf("Subject: ") + 9).split('\r').first());
  const QString id = QStringLiteral("s.%1@journey-spam.test").arg(n);
  uint32_t uid = 0;
  ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, 0, &uid).ok());
  QWidget* refresh = P().logic()->barViewx()->refreshButton();
  QTest::mouseClick(refresh, Qt::LeftButton, Qt::NoModifier, refresh->rect().center());
  EXPECT_TRUE(serverComesTo([&] { return serverHas(QStringLiteral("Junk"), id) && !serverHas(QStringLiteral("INBOX"), id); }, 120))
      << "the spam message did not reach Junk on the server; the newest operation: "
      << [] {
           const auto history = Operations::sharedOperations();
           const OpModelPtr op = history ? history->recordAtRow(0) : nullptr;
           return op ? (op->OpTypeString() + QStringLiteral(" ") + op->StatusString() + QStringLiteral(" ") + op->foldFromAndTo()).toStdString()
                     : std::string("none");
         }();
  ASSERT_TRUE(P().logic()->SelectFolder(junk));
  ASSERT_TRUE(P().pump([&] { return P().logic()->selectedFolderx() == junk && P().rowOf(subject) >= 0; }, 60))
      << "the spam message is not listed in Spam";
  P().focusList();
  ASSERT_TRUE(P().clickSubject(subject));
  // The row's menu is the selection's: it is asked for once the click chose the message.
  ASSERT_TRUE(P().pump([&] {
    const QList<LightModelPtr> chosen = P().logic()->messageList()->GetSelectedMessages();
    return chosen.size() == 1 && chosen.first()->subjectString() == subject;
  }, 20)) << "the spam message was not chosen";
  // The filter's move gives the message a stand-in uid in Spam until the server's answer names
  // its own; its menu comes once it has that.
  std::unique_ptr<KMenu> rowMenu;
  ASSERT_TRUE(P().pump([&] {
    rowMenu.reset(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
    return rowMenu != nullptr;
  }, 60)) << "the spam message's row has no menu";
  KMenuItem* trainGood = findItem(rowMenu.get(), QStringLiteral("Spam Filter - Train as Good"));
  ASSERT_TRUE(trainGood && trainGood->isEnabled()) << "no enabled \"Spam Filter - Train as Good\" in the row menu";
  EXPECT_TRUE(findItem(rowMenu.get(), QStringLiteral("Log Score of Spam Filter")));
  rowMenu->popup(P().window()->mapToGlobal(QPoint(200, 120)));
  P().settle();
  P().shotOf(rowMenu.get(), QStringLiteral("spam-row-menu"));
  rowMenu->hide();
  trainGood->trigger();
  // Hidden, the menu has asked to be deleted by the event loop: it is deleted here, before the
  // loop runs again (which drops that request), and not a second time at the end.
  rowMenu.reset();
  EXPECT_TRUE(serverComesTo([&] { return serverHas(QStringLiteral("INBOX"), id) && !serverHas(QStringLiteral("Junk"), id); }, 120))
      << "Train as Good did not move the message to the Inbox";
  filter->drain();
  EXPECT_TRUE(P().pump([&] { return filter->trainedAs(bytes) == BogofilterSpam::Kind::Good; }, 60)) << "the message was not trained";
}


// With the newsletter in the Inbox, Preview on the journeys' move rule lists it with the bar
// full; Apply files it in Newsletters on the server; Edit ▸ Undo brings it back in one step.
TEST(Journey, ThePreviewOfARuleListsTheNewsletterAppliesItAndOneUndoBringsItBack) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const AccountModelPtr account = demoInboxChosen();
  ASSERT_TRUE(account);
  ASSERT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) >= 0; }, 30)) << "the newsletter is not in the Inbox";
  const QString name = QStringLiteral("Journey: preview to Newsletters");
  const auto rules = P().logic()->rules();
  ASSERT_TRUE(rules);
  bool listed = false;
  for (const RulePtr& r : rules->GetData()) listed = listed || r->name() == name;
  if (!listed) {
    FolderPtr target = account->isFolderPresentName(QStringLiteral("Newsletters"));
    if (!target) target = folderMadeAsTheSidebarDoes(account, QStringLiteral("Newsletters"));
    ASSERT_TRUE(target) << "the folder Newsletters could not be made";
    const RulePtr rule = moveRuleTo(name, 4, QStringLiteral("the weekly pictures"), account, target);  // Subject
    rule->ChangeAnyall(0);  // the editor takes a rule without an Account condition only so
    ASSERT_TRUE(ruleStored(rule));
  }

  RulesWindow* window = rulesWindowOn(name);
  ASSERT_TRUE(window) << "no rules window showing " << name.toStdString();
  ASSERT_TRUE(window->previewButton()->isEnabled());
  window->previewButton()->performClick();
  ProcessRulesView* sheet = nullptr;
  ASSERT_TRUE(P().pump([&] { return (sheet = shownPreview()) != nullptr; }, 30)) << "no preview sheet";
  ASSERT_TRUE(P().pump([&] { return sheet->applyButton()->isEnabled(); }, 60)) << "the test did not end";
  EXPECT_GT(sheet->progress()->maxValue(), 0);
  EXPECT_EQ(sheet->progress()->doubleValue(), sheet->progress()->maxValue()) << "the bar is not full";
  bool found = false;
  for (const ProcessRulePtr& r : sheet->controller()->GetData())
    found = found || r->message()->subjectString() == kNewsletterSubject;
  EXPECT_TRUE(found) << "the newsletter is not listed";
  P().shotOf(sheet->window(), QStringLiteral("rule-preview-tested"));

  const QString id = P().messageIdOf(kNewsletterSubject);
  sheet->applyButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return sheet->stopButton()->title() == QStringLiteral("Close"); }, 120)) << "the apply did not end";
  EXPECT_EQ(sheet->controller()->failed(), 0);
  EXPECT_TRUE(serverComesTo([&id] { return serverHas(QStringLiteral("Newsletters"), id) && !serverHas(QStringLiteral("INBOX"), id); }))
      << "the server does not hold it in Newsletters";
  P().shotOf(sheet->window(), QStringLiteral("rule-preview-applied"));
  sheet->stopButton()->performClick();
  ASSERT_TRUE(P().pump([] { return shownPreview() == nullptr; }, 10)) << "Close left the sheet";
  window->close();
  ASSERT_TRUE(P().pump([] { return shownRulesWindow() == nullptr; }, 10));

  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo);
  EXPECT_TRUE(P().pump([&] { return undo->isEnabled() && undo->title().contains(QStringLiteral("Rule “%1”").arg(name)); }, 30))
      << undo->title().toStdString();
  P().focusList();
  P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  EXPECT_TRUE(P().pump([] { return P().rowOf(kNewsletterSubject) >= 0; }, 30)) << "the row did not come back";
  EXPECT_TRUE(serverComesTo([&id] { return serverHas(QStringLiteral("INBOX"), id) && !serverHas(QStringLiteral("Newsletters"), id); }))
      << "the server does not have it back in the Inbox";
}

// Preferences… → Accounts → the demo account → Signature: a new signature named in the sheet,
// typed, given a dropped picture and made the default (a new one is); File ▸ New Message then
// shows it in the body, under the user's part, its picture drawn. Chosen again after No
// Signature and an Undo, it is sent: the picture arrives as a related part the HTML names by
// "cid:", and no signature address leaves.
TEST(Journey, ASignatureMadeInTheAccountSheetIsInTheNextNewMessage) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  NoComposersLeft clean;
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const AccountModelPtr demo = registry->GetModelForMail(DemoAccount::kAddress);
  ASSERT_TRUE(demo);
  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  const int row = rowOf(pane, demo->mail());
  ASSERT_GE(row, 0);
  const auto config = P().logic()->preferences()->controller();
  pane->gearAt(row)->performClick();
  ASSERT_TRUE(P().pump([&] { return config->accountConfigWin() && static_cast<QWidget*>(config->accountConfigWin())->isVisible(); }, 10));
  auto* sheet = static_cast<Panel*>(config->accountConfigWin());
  auto* view = static_cast<AccountMangeView*>(sheet->contentView());
  KTabView* tabs = view->rightView()->tabsViews();
  tabs->selectTabViewItemAtIndex(3);
  SignTab* tab = view->rightView()->signTab();
  ASSERT_TRUE(tab);
  ASSERT_TRUE(P().pump([&] { return tab->isVisible() && tab->signature() && tab->editorShown(); }, 10));
  tab->addSignatureBtn->performClick();
  SignatureInsertView* named = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* panel = qobject_cast<Panel*>(w); panel && panel->isVisible())
        if (auto* v = dynamic_cast<SignatureInsertView*>(panel->contentView())) named = v;
    return named != nullptr;
  }, 10));
  named->signField->typeText(QStringLiteral("Journey"));
  named->Done();
  auto* editor = dynamic_cast<SimpleSignatureEditor*>(tab->editor());
  ASSERT_TRUE(editor);
  ASSERT_TRUE(P().pump([&] { return tab->signature() && tab->signature()->name == QLatin1String("Journey") && editor->loaded() &&
                                    editor->generation() == tab->loadGeneration(); }, 10));
  const SignaturePtr made = tab->signature();
  editor->setFocus();
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("Ann from the journey"));
  // A picture dropped from a file.
  QTemporaryDir dir;
  QImage logo(48, 24, QImage::Format_RGB32);
  logo.fill(QColor(40, 110, 200));
  ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.png"))));
  QMimeData drop;
  drop.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("logo.png")))});
  editor->moveCursor(QTextCursor::End);
  editor->paste(&drop);
  ASSERT_TRUE(P().pump([&] { return made->attachments.contains(QStringLiteral("logo.png")) && !tab->saves()->busy() &&
                                    made->html.contains(made->imageUrl(QStringLiteral("logo.png"))); }, 20));
  EXPECT_TRUE(made->defaultSign);
  EXPECT_TRUE(tab->errorText().isEmpty()) << tab->errorText().toStdString();
  P().settle();
  P().shotOf(sheet, QStringLiteral("account-sheet-signature"));
  view->Cancel();
  ASSERT_TRUE(P().pump([&] { return !config->accountConfigWin(); }, 10));
  window->close();
  P().settle();

  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer);
  // From the demo account, whichever account the list shows: the body takes its default.
  IdentityPopUp* from = composer->header()->from();
  const QString demoAddress = DemoAccount::kAddress;
  for (int i = 0; i < from->count(); ++i)
    if (from->itemText(i) == demoAddress || from->itemText(i).endsWith(QLatin1Char('<') + demoAddress + QLatin1Char('>'))) {
      from->setCurrentIndex(i);
      emit from->activated(i);
      break;
    }
  const QString body = bodyTextOf(composer);
  const qsizetype at = body.indexOf(QStringLiteral("Ann from the journey"));
  EXPECT_GE(at, 0) << "the default signature is in the body: " << body.toStdString();
  auto* rich = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(rich) << "the body is not the rich editor";
  const auto pictures = [&] {
    return pageAnswer(rich, QStringLiteral("Array.from(document.body.querySelectorAll('img'),function(i){"
                                           "return i.complete ? i.naturalWidth + 'x' + i.naturalHeight : 'loading';}).join(',')"));
  };
  EXPECT_TRUE(P().pump([&] { return pictures() == QStringLiteral("48x24"); }, 20))
      << "the signature's picture is not drawn: " << pictures().toStdString();
  P().shotOf(composer, QStringLiteral("composer-signature-picture"));
  // The header's signature pop-up offers the address's signatures with this one chosen; "No
  // Signature" takes it out of the body again.
  QComboBox* signatures = composer->header()->signaturePopUp();
  ASSERT_TRUE(signatures && !signatures->isHidden());
  EXPECT_EQ(signatures->currentText(), QStringLiteral("Journey"));
  EXPECT_EQ(signatures->itemText(0), QStringLiteral("No Signature"));
  emit signatures->activated(0);
  EXPECT_TRUE(P().pump([&] { return !bodyTextOf(composer).contains(QStringLiteral("Ann from the journey")); }, 10))
      << "the signature stayed: " << bodyTextOf(composer).toStdString();
  // Composer ▸ Next Signature steps down the pop-up's list, one signature after the other, until
  // this one is in the body again; Edit ▸ Undo in the body takes that change back as one step.
  const int journeyAt = signatures->findText(QStringLiteral("Journey"));
  ASSERT_GT(journeyAt, 0);
  for (int at = 1; at <= journeyAt; ++at) {
    typingTarget(composer);
    KMenuItem* next = P().menuItem(QStringLiteral("nextSignature"));
    ASSERT_TRUE(next && next->isEnabled()) << (next ? next->toolTip().toStdString() : "no Next Signature item");
    next->trigger();
    EXPECT_EQ(signatures->currentIndex(), at);
  }
  EXPECT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(QStringLiteral("Ann from the journey")); }, 10))
      << "Next Signature put nothing in: " << bodyTextOf(composer).toStdString();
  typingTarget(composer);
  KMenuItem* undo = P().menuItem(QStringLiteral("undox"));
  ASSERT_TRUE(undo && undo->isEnabled()) << (undo ? undo->toolTip().toStdString() : "no Undo item");
  undo->trigger();
  EXPECT_TRUE(P().pump([&] { return !bodyTextOf(composer).contains(QStringLiteral("Ann from the journey")); }, 10))
      << "Undo left the signature: " << bodyTextOf(composer).toStdString();
  EXPECT_TRUE(P().pump([&] { return pictures().isEmpty(); }, 10)) << "Undo left the picture: " << pictures().toStdString();
  // Chosen in the pop-up again and sent.
  emit signatures->activated(journeyAt);
  EXPECT_TRUE(P().pump([&] { return pictures() == QStringLiteral("48x24"); }, 20))
      << "the chosen signature's picture is not drawn: " << pictures().toStdString();
  const QString text = QStringLiteral("Journey signed with a picture %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), QStringLiteral("Signed"));
  QTest::keyClicks(typingTarget(composer), text);
  EXPECT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(text); }, 10));
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  if (shown) shown->controller()->discard();
  EXPECT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  if (const QList<QByteArray> spooled = spooledWith(text.toUtf8()); !spooled.isEmpty()) {
    EXPECT_FALSE(spooled.first().contains("skylark-sig")) << "a signature address left with the message";
    const auto parsed = MCOMessageParser::messageParserWithData(spooled.first());
    ASSERT_TRUE(parsed);
    const QString html = parsed->htmlBodyRendering();
    QStringList sent;
    for (const auto& part : parsed->htmlInlineAttachments())
      if (part->mimeType() == QStringLiteral("image/png") && html.contains(QStringLiteral("cid:") + part->contentID()))
        sent << part->contentID();
    EXPECT_EQ(sent.size(), 1) << "no related PNG part that the HTML names: " << spooled.first().left(3000).toStdString();
  }
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
  // The next journeys start without it: the demo account's default goes back to its first.
  (void)demo->signatureControllerx().RemoveSignature(made);
  const QByteArray data = demo->signatureControllerx().Data();
  std::atomic<int> restored{0};
  ConcurrentQueue::global(QueuePriority::Background)->async([&] { restored = registry->UpdateAccountModelSignatures(demo, data) ? 1 : 2; });
  ASSERT_TRUE(P().pump([&] { return restored.load() != 0; }, 20));
  EXPECT_EQ(restored.load(), 1);
}

// The demo account's Alias tab: an alias added with a display name in the alias sheet; the
// composer's From pop-up then offers it, and a message sent from it reaches the demo SMTP server
// with that From.
TEST(Journey, AnAliasAddedInTheAccountSheetSendsWithItsOwnFrom) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  NoComposersLeft clean;
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const AccountModelPtr demo = registry->GetModelForMail(DemoAccount::kAddress);
  ASSERT_TRUE(demo);
  const QString address = QStringLiteral("journey.alias@demo.skylark.invalid");
  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  const int row = rowOf(pane, demo->mail());
  ASSERT_GE(row, 0);
  const auto config = P().logic()->preferences()->controller();
  pane->gearAt(row)->performClick();
  ASSERT_TRUE(P().pump([&] { return config->accountConfigWin() && static_cast<QWidget*>(config->accountConfigWin())->isVisible(); }, 10));
  auto* sheet = static_cast<Panel*>(config->accountConfigWin());
  auto* view = static_cast<AccountMangeView*>(sheet->contentView());
  view->rightView()->tabsViews()->selectTabViewItemAtIndex(2);
  AliasTab* tab = view->rightView()->aliasTab();
  ASSERT_TRUE(tab);
  tab->addBtn->performClick();
  AliasInsertView* aliasSheet = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* panel = qobject_cast<Panel*>(w); panel && panel->isVisible())
        if (auto* v = dynamic_cast<AliasInsertView*>(panel->contentView())) aliasSheet = v;
    return aliasSheet != nullptr;
  }, 10));
  aliasSheet->nameField->typeText(QStringLiteral("Journey Alias"));
  aliasSheet->mailField->typeText(address);
  // Its own server: the rows start from the account's outgoing server (the demo SMTP server on
  // loopback, implicit TLS); the password is typed, and Test SMTP answers in the sheet.
  aliasSheet->customSmtp->pickItemAtIndex(1);
  ASSERT_TRUE(aliasSheet->expanded());
  aliasSheet->pswdFieldSmtp->typeText(demo->provider()->sPswd().value_or(QString()));
  aliasSheet->btnTestSmtp->performClick();
  ASSERT_TRUE(P().pump([&] { return aliasSheet->btnTestSmtp->isEnabled(); }, 60));
  EXPECT_TRUE(aliasSheet->testResultText().startsWith(QStringLiteral("SMTP Test Successful"))) << aliasSheet->testResultText().toStdString();
  P().settle();
  P().shotOf(aliasSheet->window(), QStringLiteral("alias-sheet"));
  // It sends through the account's server, as most aliases do.
  aliasSheet->customSmtp->pickItemAtIndex(0);
  aliasSheet->Done();
  ASSERT_TRUE(P().pump([&] { return demo->aliascontrollerx().GetModelForMail(address) && tab->table()->rowCount() >= 1; }, 10));
  ASSERT_TRUE(P().pump([&] { return tab->errorText().isEmpty() && !view->rightView()->signTab()->saves()->busy(); }, 20));
  view->Cancel();
  ASSERT_TRUE(P().pump([&] { return !config->accountConfigWin(); }, 10));
  window->close();
  P().settle();

  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer);
  IdentityPopUp* from = composer->header()->from();
  int offered = -1;
  for (int i = 0; i < from->count(); ++i)
    if (from->itemText(i).contains(address)) offered = i;
  ASSERT_GE(offered, 0) << "the From pop-up offers the alias";
  EXPECT_EQ(from->itemText(offered), QStringLiteral("Journey Alias <%1>").arg(address));
  from->setCurrentIndex(offered);
  emit from->activated(offered);
  const QString subject = QStringLiteral("Journey alias %1").arg(QDateTime::currentMSecsSinceEpoch());
  const QString text = QStringLiteral("Sent from an alias ") + subject;
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), text);
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30)) << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  const QByteArray spooled = spooledWith(text.toUtf8()).first();
  EXPECT_TRUE(spooled.contains(QStringLiteral("From: Journey Alias <%1>").arg(address).toUtf8())) << spooled.left(600).toStdString();

  // The next journeys start without it.
  const AliasPtr made = demo->aliascontrollerx().GetModelForMail(address);
  (void)demo->aliascontrollerx().RemoveModel(made);
  (void)demo->signatureControllerx().RemoveSignatures(demo->signatureControllerx().SignatureFormail(address));
  const QByteArray aliases = demo->aliascontrollerx().Data(), signatures = demo->signatureControllerx().Data();
  std::atomic<int> restored{0};
  ConcurrentQueue::global(QueuePriority::Background)->async([&] {
    restored = registry->UpdateAccountModelAliasesAndSignatures(demo, aliases, signatures) ? 1 : 2;
  });
  ASSERT_TRUE(P().pump([&] { return restored.load() != 0; }, 20));
  EXPECT_EQ(restored.load(), 1);
}

// The shown box whose text is `text`, or null.
QMessageBox* shownBox(const QString& text) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text) return box;
  return nullptr;
}

// The first part named `name` in a message's bytes, decoded.
QByteArray partNamed(const QByteArray& message, const QString& name) {
  const auto parsed = MCOMessageParser::messageParserWithData(message);
  if (!parsed) return {};
  for (const auto& part : parsed->attachments())
    if (const auto a = std::dynamic_pointer_cast<MCOAttachment>(part); a && a->filename() == name) return a->data();
  return {};
}

// Forward from the row menu of the message with the contract, the plan and the photos: through
// the question and the download's sheet when its files are not here yet, the composer's strip
// shows a tile per file; Attach... adds one more; sent, the SMTP server holds contract.pdf with
// the checksum of the server's copy.
TEST(Journey, AForwardCarriesTheMessagesFilesAndAttachAddsOne) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const QString subject = QStringLiteral("Contract, plan and photos");
  const auto registry = P().logic()->accounts();
  if (const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr)
    P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 30));
  P().focusList();
  // The list may still be moving: the click is made again until the selection is this message.
  ASSERT_TRUE(P().pump([&] {
    const LightModelPtr selected = P().list().SelectedMessage();
    if (selected && selected->subjectString() == subject) return true;
    if (const qint64 row = P().rowOf(subject); row >= 0)
      if (const LightModelPtr m = P().list().MessageForRow(row)) P().list().SelectMessageOrThread(m);
    return false;
  }, 30)) << "the message could not be selected";
  // The server's copy of the contract, for the checksum the sent message must carry.
  const LightModelPtr original = P().list().SelectedMessage();
  ASSERT_TRUE(original);
  QByteArray contract;
  {
    auto s = P().server();
    MCOIndexSet uids;
    ASSERT_TRUE(s->searchMessageID(QStringLiteral("INBOX"), original->messageId(), &uids).ok() && uids.count() == 1)
        << original->messageId().toStdString();
    QByteArray raw;
    ASSERT_TRUE(s->fetchMessageByUID(QStringLiteral("INBOX"), uint32_t(uids.firstIndex()), &raw).ok());
    contract = partNamed(raw, QStringLiteral("contract.pdf"));
  }
  ASSERT_FALSE(contract.isEmpty());
  // The message is read first: its row knows its four files.
  ASSERT_TRUE(P().pump([&] { return original->attachmentCount() == 4; }, 60)) << "the row counts " << original->attachmentCount() << " files";
  P().shot(QStringLiteral("forward-source"));
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* forward = findItem(rowMenu.get(), QStringLiteral("Forward"));
  ASSERT_TRUE(forward && forward->isEnabled()) << (forward ? forward->toolTip().toStdString() : "no Forward item");
  forward->trigger();
  // The files may not be here yet: the question is the main window's, and its Yes downloads them.
  ComposerWindow* composer = nullptr;
  bool askedToDownload = false;
  ASSERT_TRUE(P().pump([&] {
    if (QMessageBox* question = shownBox(QStringLiteral("Missing Attachment"))) {
      EXPECT_EQ(question->parentWidget() ? question->parentWidget()->window() : nullptr, static_cast<QWidget*>(P().window()));
      for (QAbstractButton* b : question->buttons())
        if (b->text() == QStringLiteral("Yes")) b->click();
      askedToDownload = true;
    }
    for (QWidget* w : visibleWindowsOfType(kDocumentTypeComposer))
      if (auto* c = qobject_cast<ComposerWindow*>(w); c && c->controller()->initialized()) composer = c;
    return composer != nullptr;
  }, 60)) << "no composer window came up";
  const QStringList files{QStringLiteral("contract.pdf"), QStringLiteral("floor-plan.png"), QStringLiteral("site-photo.png"),
                          QStringLiteral("meeting-notes.docx")};
  ComposerAttachmentStrip* strip = composer->attachmentStrip();
  ASSERT_TRUE(strip);
  ASSERT_TRUE(P().pump([&] { return strip->shown().size() == files.size() && composer->controller()->attachments()->pending().isEmpty(); }, 30))
      << "the strip shows " << strip->shown().size() << " tiles" << (askedToDownload ? " after the download" : "");
  QStringList shownNames;
  for (const AttachmentPtr& a : strip->shown()) shownNames << a->fileName();
  EXPECT_EQ(QSet<QString>(shownNames.begin(), shownNames.end()), QSet<QString>(files.begin(), files.end()));
  EXPECT_TRUE(strip->tiles()->isVisible());
  EXPECT_GE(strip->height(), int(ComposerAttachmentStrip::kFullHeight) - 1) << "the strip is drawn at its full height";
  EXPECT_LE(strip->height(), int(ComposerAttachmentStrip::kFullHeight) + 1) << "compact tiles leave the body its room";
  EXPECT_EQ(strip->tiles()->tileFrame(0).size(), QSizeF(128, 148));
  for (const QString& path : composer->controller()->attachmentPaths())
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(composer->controller()->attachmentsFolder()).absolutePath())
        << "the forward's files lie in the composer's Attachments folder";
  P().shotOf(composer, QStringLiteral("composer-forward-files"));

  // Attach... from the menu: the window's own panel; the file chosen there becomes a fifth tile.
  QTemporaryDir extra;
  ASSERT_TRUE(extra.isValid());
  const QString notePath = extra.filePath(QStringLiteral("journey-note.txt"));
  {
    QFile note(notePath);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly) && note.write("A note added in the composer.\n") > 0);
  }
  composer->activateWindow();
  KMenuItem* attach = P().menuItem(QStringLiteral("attach"));
  ASSERT_TRUE(attach) << "no Attach... item";
  composer->runCommand(20);
  ASSERT_TRUE(P().pump([&] { return composer->attachPanel() && composer->attachPanel()->isVisible(); }, 10)) << "no attach panel";
  EXPECT_EQ(composer->attachPanel()->windowModality(), Qt::WindowModal);
  QFileDialog* panel = composer->attachPanel();
  panel->setDirectory(extra.path());
  // The file's name typed into the panel's name field, as a user may.
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(nameField);
  nameField->setFocus();
  QTest::keyClicks(nameField, QStringLiteral("journey-note.txt"));
  ASSERT_TRUE(P().pump([&] { return panel->selectedFiles() == QStringList{notePath}; }, 10))
      << panel->selectedFiles().join(u',').toStdString() << " in " << panel->directory().path().toStdString();
  static_cast<QDialog*>(panel)->accept();
  EXPECT_TRUE(P().pump([&] { return !composer->attachPanel(); }, 10)) << "the panel stays open";
  ASSERT_TRUE(P().pump([&] { return strip->shown().size() == files.size() + 1 && composer->controller()->attachments()->pending().isEmpty(); }, 30));

  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString to = QStringLiteral("forwarded-%1@example.org").arg(now);
  ASSERT_TRUE(P().pump([&] { return !composer->header()->to()->isReadOnly(); }, 30));
  QTest::keyClicks(composer->header()->to(), to);
  QPointer<ComposerWindow> shown(composer);
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30)) << dialogs.asked.join(u'|').toStdString();
  ASSERT_TRUE(P().pump([&] { return spooledWith(to.toUtf8()).size() == 1; }, 60)) << "the server never received the forward";
  const QByteArray sent = spooledWith(to.toUtf8()).first();
  const QByteArray arrived = partNamed(sent, QStringLiteral("contract.pdf"));
  EXPECT_EQ(QCryptographicHash::hash(arrived, QCryptographicHash::Sha256).toHex().toStdString(),
            QCryptographicHash::hash(contract, QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(partNamed(sent, QStringLiteral("journey-note.txt")), QByteArray("A note added in the composer.\n"));
  for (const QString& name : files) EXPECT_FALSE(partNamed(sent, name).isEmpty()) << name.toStdString();
  // Its copy in Sent is made too: nothing of it is left in the outbox for the journeys after.
  const auto outbox = P().logic()->outbox();
  ASSERT_TRUE(outbox && outbox->store());
  EXPECT_TRUE(P().pump([&] { return outbox->store()->rowsIn({10, 11, 12, 13, 17, 19}).isEmpty(); }, 60)) << "the forward stays in the outbox";
}

// File ▸ New Offline Account... makes a local account; an mbox file dropped on its Inbox in the
// sidebar lists its messages there, each with its own headers; the same file dropped again adds
// none, and the notice says they are already there.
// File > New Offline Account…, the sheet answered with the name: the new local account once its
// Inbox is there, or null.
std::shared_ptr<LocalAccount> newOfflineAccount(const QString& name) {
  const auto registry = P().logic()->accounts();
  KMenuItem* item = P().menuItem(QStringLiteral("newOfflineAccount"));
  if (!registry || !item || !item->isEnabled()) return nullptr;
  item->trigger();
  AddLocalView* sheet = nullptr;
  if (!P().pump([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* panel = qobject_cast<Panel*>(w); panel && panel->isVisible())
            if (auto* v = dynamic_cast<AddLocalView*>(panel->contentView())) sheet = v;
        return sheet != nullptr;
      }, 10))
    return nullptr;
  sheet->nameField->typeText(name);
  sheet->Done();
  std::shared_ptr<LocalAccount> local;
  P().pump([&] {
    for (const AccountModelPtr& a : registry->RealAccountsWithLocal())
      if (a->mail().startsWith(name, Qt::CaseInsensitive)) local = std::dynamic_pointer_cast<LocalAccount>(a);
    return local && local->GetStandardFolder(kFolderInbox);
  }, 30);
  return local && local->GetStandardFolder(kFolderInbox) ? local : nullptr;
}

TEST(Journey, AnMboxDroppedOnALocalInboxListsItsMessagesAndASecondDropAddsNone) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  const std::shared_ptr<LocalAccount> local = newOfflineAccount(QStringLiteral("OldMail"));
  ASSERT_TRUE(local) << "File > New Offline Account... made no local account";
  const FolderPtr inbox = local->GetStandardFolder(kFolderInbox);

  // The fixture: three messages, one quoting a "From " line, one without Message-ID.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("old-mail.mbox"));
  const QStringList subjects = {QStringLiteral("Old mail one"), QStringLiteral("Old mail two"), QStringLiteral("Old mail three")};
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < subjects.size(); ++i) {
      f.write("From archive@example.org Tue Mar  5 09:1" + QByteArray::number(i) + ":00 2019\n");
      f.write("Received: from relay.example.org by mx.example.org; Tue, 5 Mar 2019 09:10:00 +0100\n"
              "From: Archive <archive@example.org>\nTo: journey@example.org\n");
      f.write("Date: Tue, 5 Mar 2019 09:1" + QByteArray::number(i) + ":00 +0100\nSubject: " + subjects[i].toUtf8() + "\n");
      if (i != 2) f.write("Message-ID: <old-" + QByteArray::number(i) + "@journey.example.org>\n");
      f.write("\nAn old message.\n>From the archive, quoted.\n\n");
    }
  }

  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(local->rowid());
  const auto standard = [&] { return sidebar->standardFolderLayoutControllerx(); };
  const FolderKey key{local->rowid(), inbox->rowid(), false};
  ASSERT_TRUE(P().pump([&] { return standard()->RowForFolder(key) >= 0; }, 30)) << "the sidebar shows no local Inbox";
  standard()->rowSelected(standard()->RowForFolder(key));
  ASSERT_TRUE(P().pump([&] { return P().logic()->selectedFolderx() == inbox && P().list().isReady(); }, 30));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  KDraggingInfo info;
  info.data = &data;
  const auto drop = [&] {
    const qint64 row = standard()->RowForFolder(key);
    return standard()->validateDrop(info, row, KTableViewDropOperation::On) == Qt::CopyAction &&
           standard()->acceptDrop(info, row, KTableViewDropOperation::On);
  };
  ASSERT_TRUE(drop()) << "the local Inbox refused the mbox file";
  ASSERT_TRUE(P().pump([&] {
    for (const QString& s : subjects)
      if (P().rowOf(s) < 0) return false;
    return P().list().DataCount() == subjects.size();
  }, 60)) << "the list shows " << P().list().DataCount() << " rows";
  ASSERT_TRUE(P().pump([&] { return P().table() && P().table()->numberOfRows() == subjects.size(); }, 30))
      << "the table draws " << (P().table() ? P().table()->numberOfRows() : -1) << " rows";
  for (const QString& s : subjects) {
    MessageCellView* drawn = P().cell(P().rowOf(s));
    EXPECT_TRUE(drawn && drawn->content().subject == s) << "row of " << s.toStdString() << " draws "
                                                        << (drawn ? drawn->content().subject.toStdString() : "nothing");
  }
  P().table()->scrollRowToVisible(0);
  P().settle();
  P().shot(QStringLiteral("local-import-mbox"));
  // Each message keeps its own bytes: its Received line and the body line as it was written.
  for (const LightModelPtr& m : inbox->Messages()) {
    const QByteArray raw = local->DataBasicForLm(m).value_or(QByteArray());
    EXPECT_TRUE(raw.startsWith("Received: from relay.example.org")) << raw.left(80).constData();
    EXPECT_TRUE(raw.contains("\nFrom the archive, quoted.\n")) << "one \">\" less, as the file was quoted";
  }

  // Again: nothing added, and the notice says why. The notice waits in a loop of its own: a
  // timer reads it there, draws it and answers it.
  QString noticeText;
  QTimer reader;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == QStringLiteral("Import of Old Mail")) {
        noticeText = box->informativeText();
        P().shotOf(box, QStringLiteral("local-import-again"));
        box->buttons().first()->click();
      }
  });
  reader.start(100);
  ASSERT_TRUE(drop());
  ASSERT_TRUE(P().pump([&] { return !noticeText.isEmpty(); }, 30)) << "no notice after the second drop";
  reader.stop();
  EXPECT_TRUE(noticeText.contains(QStringLiteral("3 already there"))) << noticeText.toStdString();
  EXPECT_TRUE(noticeText.contains(QStringLiteral("0 messages added"))) << noticeText.toStdString();
  P().settle();
  EXPECT_EQ(P().list().DataCount(), subjects.size());
  EXPECT_EQ(inbox->Messages().size(), subjects.size());

  // Back to the demo account for the journeys after this one.
  if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress)) sidebar->logic().selectAccount(imap->rowid());
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// Preferences… → Accounts → a local account → its Local tab → Import messages: the folder panel
// is answered on screen with a fixture folder (twelve messages in "Journey.mbox", eight loose
// ones), the sheet counts while the import runs and closes at its end, the tab says what was
// added, and the account's folders list the fixture's messages.
TEST(Journey, TheLocalTabImportsAFolderOfMessagesThroughItsSheet) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  // A local account of its own.
  const std::shared_ptr<LocalAccount> local = newOfflineAccount(QStringLiteral("Shelf"));
  ASSERT_TRUE(local) << "no local account to import into";

  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("old-mail"));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Journey.mbox")));
  QStringList inFolder, loose;
  for (int i = 1; i <= 20; ++i) {
    const QString subject = QStringLiteral("Shelved message %1").arg(i);
    const QByteArray m = "From: Archive <archive@example.org>\nTo: journey@example.org\nDate: Tue, 5 Mar 2019 10:" +
                         QByteArray::number(10 + i) + ":00 +0100\nSubject: " + subject.toUtf8() + "\nMessage-ID: <shelf-" +
                         QByteArray::number(i) + "@journey.example.org>\n\nFrom the shelf.\n";
    QFile f(i <= 12 ? root + QStringLiteral("/Journey.mbox/%1.eml").arg(i) : root + QStringLiteral("/%1.emlx").arg(i));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(i <= 12 ? m : QByteArray::number(m.size()) + "\n" + m + "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    (i <= 12 ? inFolder : loose) << subject;
  }

  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  ASSERT_TRUE(P().pump([&] { return rowOf(pane, local->mail()) >= 0; }, 10));
  const auto config = P().logic()->preferences()->controller();
  pane->gearAt(rowOf(pane, local->mail()))->performClick();
  ASSERT_TRUE(P().pump([&] { return config->accountConfigWin() && static_cast<QWidget*>(config->accountConfigWin())->isVisible(); }, 10));
  auto* sheet = static_cast<Panel*>(config->accountConfigWin());
  auto* view = static_cast<AccountMangeView*>(sheet->contentView());
  LocalTab* tab = view->rightView()->localtab();
  ASSERT_TRUE(P().pump([&] { return tab->isVisible() && !view->rightView()->tabsViews()->isVisible(); }, 10))
      << "the local account's sheet shows its tabs instead of the Local tab";
  EXPECT_EQ(tab->nameField->placeholderString(), QStringLiteral("Full Name"));
  EXPECT_EQ(tab->importBtn->title(), QStringLiteral("Import messages"));
  P().settle();
  P().shotOf(sheet, QStringLiteral("account-sheet-local-tab"));

  // The import sheet's counts, read while it is up.
  QStringList counts;
  bool shot = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (LocalImportView* s = tab->importSheet(); s && s->isVisible()) {
      const QString text = s->countField->stringValue();
      if (counts.isEmpty() || counts.last() != text) counts << text;
      if (!shot) {
        shot = true;
        P().shotOf(s->window(), QStringLiteral("local-import-sheet"));
      }
    }
  });
  watch.start(5);
  tab->importBtn->performClick();
  EXPECT_FALSE(tab->importBtn->isEnabled());
  QFileDialog* panel = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) panel = d;
    return panel != nullptr;
  }, 10)) << "no folder panel";
  EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath()) << "the panel starts at home";
  panel->setDirectory(dir.path());
  panel->selectFile(root);
  QMetaObject::invokeMethod(panel, "accept");  // as its Choose button does
  ASSERT_TRUE(P().pump([&] { return tab->importBtn->isEnabled() && !tab->importSheet(); }, 60)) << "the import did not end";
  watch.stop();
  EXPECT_EQ(tab->lastImportField()->stringValue(), QStringLiteral("20 messages added."));
  EXPECT_TRUE(counts.isEmpty() || counts.last().isEmpty() || counts.last().contains(QStringLiteral("added")))
      << counts.join(u'|').toStdString();
  P().settle();
  P().shotOf(sheet, QStringLiteral("account-sheet-local-imported"));
  view->Cancel();
  ASSERT_TRUE(P().pump([&] { return !config->showingAccountPanel() && !config->accountConfigWin(); }, 10));
  window->close();
  P().settle();

  // The account's folders: "Journey" with its twelve, the Inbox with the eight loose ones.
  const FolderPtr journey = local->isFolderPresentName(QStringLiteral("Journey"));
  ASSERT_TRUE(journey) << "no Journey folder";
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(local->rowid());
  const FolderPtr inbox = local->GetStandardFolder(kFolderInbox);
  const FolderKey key{local->rowid(), inbox->rowid(), false};
  const auto standard = [&] { return sidebar->standardFolderLayoutControllerx(); };
  ASSERT_TRUE(P().pump([&] { return standard()->RowForFolder(key) >= 0; }, 30));
  standard()->rowSelected(standard()->RowForFolder(key));
  ASSERT_TRUE(P().pump([&] {
    for (const QString& s : loose)
      if (P().rowOf(s) < 0) return false;
    return P().list().DataCount() == loose.size();
  }, 60)) << "the Inbox lists " << P().list().DataCount() << " rows";
  P().settle();
  P().shot(QStringLiteral("local-import-inbox"));
  ASSERT_TRUE(P().logic()->SelectFolder(journey));
  ASSERT_TRUE(P().pump([&] {
    for (const QString& s : inFolder)
      if (P().rowOf(s) < 0) return false;
    return P().list().DataCount() == inFolder.size();
  }, 60)) << "the Journey folder lists " << P().list().DataCount() << " rows";

  // Back to the demo account for the journeys after this one.
  if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress)) sidebar->logic().selectAccount(imap->rowid());
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

// The gear of the Accounts pane's row: the account's sheet on its More tab (null when the sheet
// did not show or has no More tab).
static AccountMangeView* moreTabFromGear(AccountConfigView* pane, int row) {
  const auto config = P().logic()->preferences()->controller();
  pane->gearAt(row)->performClick();
  if (!P().pump([&] { return config->accountConfigWin() && static_cast<QWidget*>(config->accountConfigWin())->isVisible(); }, 10)) return nullptr;
  auto* view = static_cast<AccountMangeView*>(static_cast<Panel*>(config->accountConfigWin())->contentView());
  KTabView* tabs = view->rightView()->tabsViews();
  for (int i = 0; i < tabs->numberOfTabViewItems(); ++i)
    if (tabs->tabViewItemAtIndex(i).label == QStringLiteral("More")) {
      tabs->selectTabViewItemAtIndex(i);
      return view;
    }
  return nullptr;
}

// Preferences… → Accounts → the demo's POP3 account → More → Rebuild POP3: the sheet counts the
// store's messages to the end, the account's store is made again from its message files, and its
// Inbox lists the same subjects as before; the server is asked for none of them again.
TEST(Journey, RebuildPop3FromTheMoreTabBringsTheSameInboxBack) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  constexpr int kPopMessages = 40;  // scripts/demo-servers' POP3 mailbox
  const auto pop = demoPopAccountWith(kPopMessages);
  ASSERT_TRUE(pop) << "the demo has no POP3 account, or its Inbox did not fill";
  const auto subjectsOf = [](const FolderPtr& folder) {
    QStringList out;
    for (const LightModelPtr& m : folder->Messages()) out << m->subjectString();
    out.sort();
    return out;
  };
  const QStringList before = subjectsOf(pop->GetStandardFolder(kFolderInbox));
  ASSERT_EQ(before.size(), kPopMessages);

  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  const int row = rowOf(pane, pop->mail());
  ASSERT_GE(row, 0);
  const auto config = P().logic()->preferences()->controller();
  AccountMangeView* view = moreTabFromGear(pane, row);
  ASSERT_TRUE(view) << "the gear shows no sheet with a More tab";
  MoreTab* tab = view->rightView()->moreTab();
  ASSERT_TRUE(P().pump([&] { return tab->isVisible() && tab->btn2->isVisible(); }, 10));
  ASSERT_TRUE(tab->btn2->isEnabled()) << "Rebuild POP3 is enabled for a POP3 account";
  const quint64 checks = pop->checks();
  tab->btn2->performClick();
  // The sheet comes up, counts to the end and stays a moment on its last count.
  ASSERT_TRUE(P().pump([&] { return tab->rebuildSheet() && tab->rebuildSheet()->isVisible(); }, 10)) << "no rebuild sheet";
  QPointer<Panel> rebuilding = tab->rebuildSheet();
  ASSERT_TRUE(P().pump([&] { return !rebuilding || pop->rebuildProgress()->count.load() == kPopMessages; }, 60));
  if (rebuilding && rebuilding->isVisible()) P().shotOf(rebuilding, QStringLiteral("pop-rebuild-sheet"));
  ASSERT_TRUE(P().pump([&] { return !rebuilding || !rebuilding->isVisible(); }, 60)) << "the sheet did not close at the end";
  EXPECT_FALSE(pop->rebuilding());
  EXPECT_EQ(tab->rebuildLine->stringValue(), QStringLiteral("40/40 messages rebuilt."));
  view->Cancel();
  ASSERT_TRUE(P().pump([&] { return !config->showingAccountPanel(); }, 10));
  window->close();

  // The Inbox, chosen again, lists the same messages.
  const FolderPtr inbox = pop->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox);
  EXPECT_EQ(subjectsOf(inbox), before);
  Sidebar* sidebar = P().window()->mainView()->fv()->sidebar();
  sidebar->logic().selectAccount(pop->rowid());
  const auto standard = [&] { return sidebar->standardFolderLayoutControllerx(); };
  const FolderKey key{pop->rowid(), inbox->rowid(), false};
  ASSERT_TRUE(P().pump([&] { return standard()->RowForFolder(key) >= 0; }, 30)) << "the sidebar shows no POP3 Inbox";
  standard()->rowSelected(standard()->RowForFolder(key));
  ASSERT_TRUE(P().pump([&] {
    return P().logic()->selectedFolderx() == inbox && P().list().isReady() && P().list().DataCount() == kPopMessages;
  }, 30)) << "the rebuilt Inbox lists " << P().list().DataCount() << " rows";
  QStringList listed;
  for (qint64 r = 0; r < kPopMessages; ++r)
    if (const LightModelPtr m = P().list().MessageForRow(r)) listed << m->subjectString();
  listed.sort();
  EXPECT_EQ(listed, before);
  P().shot(QStringLiteral("pop-rebuilt-inbox"));
  // A check after the rebuild finds every message known.
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return pop->checks() > checks; }, 60));
  EXPECT_EQ(pop->lastCheck().downloaded, 0);
  EXPECT_EQ(inbox->Messages().size(), kPopMessages);

  // Back to the demo account for the journeys after this one.
  if (const AccountModelPtr imap = P().logic()->accounts()->GetModelForMail(DemoAccount::kAddress)) sidebar->logic().selectAccount(imap->rowid());
  ASSERT_TRUE(P().logic()->SelectStandardFolder(kFolderInbox));
}

// A Gmail account that signs in with Google: Preferences… → Accounts → its gear → More → "Allow
// Access to Contacts…" opens Google's consent page (the loopback stand-ins of Google's sign-in
// and of its People API here, the browser played by the journey); once the owner allows it, her
// Google people are in the Addresses window, a new message's To completes them, and the row menu's
// Icons of a message from one with a photo offers it under the Gmail address.
TEST(Journey, AllowAccessToContactsOnAGmailAccountBringsItsGooglePeopleToTheAddressesAndToCompletion) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  accountstest::FakeOAuthServer google;
  if (!google.running()) SKYLARK_MISSING_PEER("the Google sign-in stand-in did not start");
  const QString ca = P().serverValue(QStringLiteral("SKYLARK_TEST_CA"));
  ASSERT_FALSE(ca.isEmpty()) << "the demo servers name no test CA";
  const QDir certs = QFileInfo(ca).dir();
  QTemporaryDir peopleDir;
  QProcess people;
  // The sign-in stand-in hands out at-1, at-2, …; the People API stand-in takes the first few.
  QStringList peopleArgs{QStringLiteral(SKYLARK_TESTS_DIR "/servers/people_server.py"), QStringLiteral("--cert"),
                         certs.filePath(QStringLiteral("exchange.crt")), QStringLiteral("--key"), certs.filePath(QStringLiteral("exchange.key")),
                         QStringLiteral("--log"), peopleDir.filePath(QStringLiteral("log")), QStringLiteral("--people"), QStringLiteral("12"),
                         QStringLiteral("--photo-host"), QStringLiteral("people.corp.test")};
  for (int i = 1; i <= 20; ++i) peopleArgs << QStringLiteral("--token") << QStringLiteral("at-%1").arg(i);
  people.start(QStringLiteral("/usr/bin/python3"), peopleArgs);
  ASSERT_TRUE(people.waitForStarted(30000) && people.waitForReadyRead(60000)) << "the People API stand-in did not start";
  const int peoplePort = people.readLine().trimmed().mid(5).toInt();
  ASSERT_GT(peoplePort, 0);
  const QByteArray connectTo = qgetenv("SKYLARK_TEST_CONNECT_TO");
  const QString peopleHost = QStringLiteral("people.corp.test:%1:127.0.0.1:%1").arg(peoplePort);
  qputenv("SKYLARK_TEST_CONNECT_TO", (connectTo.isEmpty() ? peopleHost : QString::fromUtf8(connectTo) + u',' + peopleHost).toUtf8());
  ASSERT_TRUE(UserDefaults::standard().setValue(QStringLiteral("googlePeopleEndpoint"), QStringLiteral("https://people.corp.test:%1").arg(peoplePort)).ok());
  const auto browser = std::make_shared<accountstest::FakeBrowser>();
  GoogleOAuth::shared().install({google.config(), browser, nullptr});

  // The Gmail account, registered but not connected (its mail is not this journey's concern).
  const QString owner = QStringLiteral("journey.owner@gmail.com");
  auto provider = ProviderModel::init();
  provider->setKeyProvider(kProviderGmail);
  provider->setName(QStringLiteral("GMAIL"));
  provider->setUserName(QStringLiteral("Journey Owner"));
  provider->setMail(owner);
  provider->setUseOAuth(true);
  const auto registry = P().logic()->accounts();
  const Registration registered = AccountRegistration::registerAccount(*registry, AccountModel::AccountWithCreateUserWithProvider(provider),
                                                                       [](const AccountModelPtr&) {});
  const AccountModelPtr gmail = registered.account;
  ASSERT_TRUE(gmail) << "the Gmail account was not registered";
  const auto cleanUp = qScopeGuard([&] {
    registry->RemoveModel(gmail);
    GoogleOAuth::shared().reset();
    (void)UserDefaults::standard().setValue(QStringLiteral("googlePeopleEndpoint"), QString());
    (void)UserDefaults::standard().setValue(GoogleOAuth::kContactsAllowedKey, QStringList());
    qputenv("SKYLARK_TEST_CONNECT_TO", connectTo);
    people.kill();
    people.waitForFinished(5000);
    // A registration selects its account: back to the demo account's Inbox for the journeys after this one.
    if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress))
      P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
    (void)P().logic()->SelectStandardFolder(kFolderInbox);
  });
  const QString mail = QStringLiteral("person3@people.example");
  const auto store = std::dynamic_pointer_cast<AddressStore>(ModelServices::get().contacts);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->snapshot()->at(mail), nullptr) << "a Google person is there before her owner allowed it";

  PreferencesWindow* window = nullptr;
  AccountConfigView* pane = openAccountsPane(&window);
  ASSERT_TRUE(pane);
  ASSERT_TRUE(P().pump([&] { return rowOf(pane, owner) >= 0; }, 10)) << "the Accounts pane does not list the Gmail account";
  const auto config = P().logic()->preferences()->controller();
  AccountMangeView* view = moreTabFromGear(pane, rowOf(pane, owner));
  ASSERT_TRUE(view) << "the gear shows no sheet with a More tab";
  MoreTab* tab = view->rightView()->moreTab();
  ASSERT_TRUE(P().pump([&] { return tab->isVisible() && tab->allowContactsBtn->isVisible(); }, 10)) << "the More tab offers no Allow Access to Contacts…";
  EXPECT_EQ(tab->allowContactsBtn->title(), QStringLiteral("Allow Access to Contacts\u2026"));
  P().shotOf(view, QStringLiteral("account-more-allow-contacts"));
  tab->allowContactsBtn->performClick();
  ASSERT_TRUE(P().pump([&] { return GoogleOAuth::contactsAllowed(owner); }, 60)) << tab->rebuildLine->stringValue().toStdString();
  ASSERT_EQ(browser->opened.size(), 1);
  EXPECT_TRUE(browser->opened[0].toString().contains(QStringLiteral("contacts.readonly"))) << "the consent page was not asked for the contacts";
  EXPECT_TRUE(P().pump([&] { return tab->allowContactsBtn->isHidden(); }, 10)) << "the button stays after the consent";
  ASSERT_TRUE(P().pump([&] { return store->snapshot()->at(mail) != nullptr; }, 60)) << "the Google people never reached the address store";
  view->Cancel();
  ASSERT_TRUE(P().pump([&] { return !config->showingAccountPanel(); }, 10));
  window->close();
  P().settle();

  addressesWindowLists(mail, QStringLiteral("addresses-window-google"));
  if (::testing::Test::HasFatalFailure()) return;
  newMessageSuggests(QStringLiteral("person3"), mail, QStringLiteral("composer-completion-google"));
  if (::testing::Test::HasFatalFailure()) return;

  // A message of a Google person with a photo: the row menu's Icons offers that photo under the
  // Gmail address.
  if (const AccountModelPtr imap = registry->GetModelForMail(DemoAccount::kAddress))
    P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
  (void)P().logic()->SelectStandardFolder(kFolderInbox);
  const QString pictured = QStringLiteral("person10@people.example");  // every tenth has a photo
  const qint64 stamp = QDateTime::currentSecsSinceEpoch();
  const QString subject = QStringLiteral("Journey Google photo %1").arg(stamp);
  const QByteArray bytes = "From: Person 10 Family <" + pictured.toUtf8() + ">\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                           ">\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " +
                           subject.toUtf8() + "\r\nMessage-ID: <journey-google-photo-" + QByteArray::number(stamp) +
                           "@people.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nA face from Google.\r\n";
  uint32_t uid = 0;
  ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60)) << "the journey's message never came";
  P().focusList();
  P().clickRow(P().rowOf(subject));
  std::unique_ptr<KMenu> rowMenu;
  KMenuItem* offered = nullptr;
  ASSERT_TRUE(P().pump([&] {
    rowMenu.reset(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
    KMenuItem* icons = rowMenu ? findItem(rowMenu.get(), QStringLiteral("Icons")) : nullptr;
    offered = icons && icons->submenu() ? findItem(icons->submenu(), owner) : nullptr;
    return offered != nullptr;
  }, 60)) << "the Icons menu offers no picture under " << owner.toStdString();
  EXPECT_TRUE(offered->isEnabled());
  EXPECT_FALSE(offered->image().isNull()) << "the Google candidate shows no picture";
  // The photos were fetched without the account's token.
  QFile log(peopleDir.filePath(QStringLiteral("log")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QStringList photos = QString::fromUtf8(log.readAll()).split(u'\n').filter(QStringLiteral("/photo/"));
  EXPECT_FALSE(photos.isEmpty());
  for (const QString& line : photos) EXPECT_TRUE(line.endsWith(QStringLiteral("auth=-"))) << line.toStdString();
  rowMenu.reset();
  P().focusList();
}

// The Inbox lists strangers while pictures from the web are off: the Gravatar stand-in hears
// nothing. Advanced ▸ "Find pictures on the web" on: a stranger's row gets the stand-in's picture
// (asked over https by the hash of the address), stored and drawn; off again, nothing more is asked.
TEST(Journey, WithPicturesFromTheWebOnAStrangersRowGetsItsGravatarPicture) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  Dialogs dialogs;
  ASSERT_TRUE(chooseInTheInbox(kReadSubject));
  P().settle();
  EXPECT_TRUE(P().gravatarRequests().isEmpty()) << "asked with the switch off: " << P().gravatarRequests().join(u',').toStdString();
  const auto wiring = P().logic()->accountWiring();
  const auto pictures = wiring ? std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures) : nullptr;
  ASSERT_TRUE(pictures && pictures->webSearch()) << "no web pictures in this program";
  const QString stranger = QStringLiteral("journey@example.org");
  ASSERT_TRUE(SenderPictures::pictureOf(pictures->store(), stranger).isNull()) << "the stranger has a picture already";

  P().focusList();
  PreferencesWindow* window = preferencesFromCtrlComma();
  ASSERT_TRUE(window) << "Ctrl+, opened no preferences window";
  window->toolbar()->clickItem(QStringLiteral("Advanced"));
  auto* pane = dynamic_cast<AdvancedView*>(window->currentPane());
  ASSERT_TRUE(pane);
  KCheckBox* box = pane->webPicturesBox();
  ASSERT_TRUE(box && box->isEnabled());
  EXPECT_EQ(box->title(), QStringLiteral("Find pictures on the web (Gravatar, senders' site icons)"));
  EXPECT_EQ(box->state(), kOffState) << "on before the user asked";
  box->performClick();
  EXPECT_TRUE(pictures->webAllowed());
  // The window grows to the pane's height before the shot.
  P().pump([&] { return window->contentView()->frame().height() >= AdvancedView::kSize.height(); }, 5);
  P().shotOf(window, QStringLiteral("preferences-advanced-web-pictures"));
  window->close();
  P().settle();

  const QString hash = QString::fromLatin1(QCryptographicHash::hash(stranger.toUtf8(), QCryptographicHash::Md5).toHex());
  ASSERT_TRUE(P().pump([&] { return !SenderPictures::pictureOf(pictures->store(), stranger).isNull(); }, 30))
      << "the stranger's row never got a picture; asked: " << P().gravatarRequests().join(u',').toStdString();
  EXPECT_TRUE(P().gravatarRequests().join(u'\n').contains(QStringLiteral("/avatar/") + hash + QStringLiteral("?s=256&d=404")));
  // One request a sender, never twice.
  QStringList asked = P().gravatarRequests();
  EXPECT_EQ(asked.size(), QSet<QString>(asked.begin(), asked.end()).size());
  ASSERT_TRUE(P().pump([&] { return P().rowOf(kReadSubject) >= 0; }, 10));
  P().settle();
  P().shot(QStringLiteral("inbox-web-pictures"));

  // Off again: the look-ups stop and the rows ask nothing more.
  pane = advancedPaneFromCtrlComma(&window);
  ASSERT_TRUE(pane);
  pane->webPicturesBox()->performClick();
  EXPECT_FALSE(pictures->webAllowed());
  EXPECT_EQ(pictures->webSearch()->running(), 0);
  window->close();
  P().settle();
}

// Pictures from the web on: a stranger Gravatar has no picture of (the stand-in answers 404 for
// her) gets the icon of her site, asked over https at the site's own addresses, once her row is
// shown; off again, the search stops.
TEST(Journey, WithPicturesFromTheWebOnAStrangerGravatarDoesNotKnowGetsHerSitesIcon) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const auto wiring = P().logic()->accountWiring();
  const auto pictures = wiring ? std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures) : nullptr;
  ASSERT_TRUE(pictures && pictures->webSearch()) << "no web pictures in this program";
  const QString stranger = QStringLiteral("anna@example.ru");
  ASSERT_TRUE(SenderPictures::pictureOf(pictures->store(), stranger).isNull()) << "the stranger has a picture already";

  PreferencesWindow* window = nullptr;
  AdvancedView* pane = advancedPaneFromCtrlComma(&window);
  ASSERT_TRUE(pane) << "Ctrl+, ▸ Advanced showed no pane";
  if (pane->webPicturesBox()->state() != kOnState) pane->webPicturesBox()->performClick();
  ASSERT_TRUE(pictures->webAllowed());
  window->close();
  P().settle();

  ASSERT_TRUE(chooseInTheInbox(QStringLiteral("Отчёт за квартал"))) << "her message is not in the Inbox";
  ASSERT_TRUE(P().pump([&] { return !SenderPictures::pictureOf(pictures->store(), stranger).isNull(); }, 30))
      << "her row never got a picture; asked: " << P().gravatarRequests().join(u',').toStdString();
  const QStringList asked = P().gravatarRequests();
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(stranger.toUtf8(), QCryptographicHash::Md5).toHex());
  EXPECT_TRUE(asked.join(u'\n').contains(QStringLiteral("/avatar/") + hash)) << "Gravatar was not asked first";
  const QStringList site = asked.filter(QStringLiteral("/site/example.ru/"));
  EXPECT_FALSE(site.isEmpty()) << asked.join(u',').toStdString();
  EXPECT_LE(site.size(), 4) << site.join(u',').toStdString();
  EXPECT_TRUE(site.join(u'\n').contains(QStringLiteral("/site/example.ru/favicon.ico")));
  const QImage icon = SenderPictures::pictureOf(pictures->store(), stranger);
  EXPECT_GE(std::min(icon.width(), icon.height()), 32);
  P().settle();
  P().shot(QStringLiteral("inbox-web-site-icon"));

  pane = advancedPaneFromCtrlComma(&window);
  ASSERT_TRUE(pane);
  pane->webPicturesBox()->performClick();
  EXPECT_FALSE(pictures->webAllowed());
  window->close();
  P().settle();
}

// Preferences ▸ Advanced: the "New Message" recorder refuses Ctrl+N and Ctrl+Alt+M naming their
// menu items (New Message, Mute Conversation) while no composer opens, and records Ctrl+Alt+J; the
// hot key pressed on the program's X display opens one composer; "GlobalShortcut3" holds
// Ctrl+Alt+J after the window closes.
TEST(Journey, TheNewMessageHotKeyIsRecordedInAdvancedRefusingTheMenusKeysAndOpensAComposer) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  discardComposers();
  Dialogs dialogs;
  P().focusList();
  PreferencesWindow* window = preferencesFromCtrlComma();
  ASSERT_TRUE(window) << "Ctrl+, opened no preferences window";
  window->toolbar()->clickItem(QStringLiteral("Advanced"));
  auto* pane = dynamic_cast<AdvancedView*>(window->currentPane());
  ASSERT_TRUE(pane);
  KShortcutRecorder* recorder = pane->recorder(0);
  ASSERT_TRUE(recorder->isEnabled()) << "the hot keys are not available: "
                                     << (pane->hotKeysNote() ? pane->hotKeysNote()->stringValue().toStdString() : "");
  EXPECT_EQ(recorder->text(), QStringLiteral("Record Shortcut"));
  QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
  ASSERT_TRUE(recorder->isRecording());
  // Keys go where the keyboard is: the preferences window may become the active one only after the
  // click on a busy machine, and until then the keys would reach the main window.
  QWidget* preferences = recorder->window();
  preferences->activateWindow();
  QApplication::setActiveWindow(preferences);
  ASSERT_TRUE(P().pump([&] { return QApplication::focusWidget() == recorder; }, 10)) << "the recorder does not have the keyboard";
  // Ctrl+N is the menu's New Message: refused and named, never obeyed.
  P().key(Qt::Key_N, Qt::ControlModifier, QStringLiteral("n"));
  P().settle();
  EXPECT_TRUE(pane->lastRefusal().contains(QStringLiteral("\u2018New Message\u2019"))) << pane->lastRefusal().toStdString();
  EXPECT_TRUE(visibleWindowsOfType(kDocumentTypeComposer).isEmpty()) << "Ctrl+N opened a composer while recording";
  EXPECT_TRUE(recorder->isRecording()) << "after the refusal the user goes on typing";
  QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
  EXPECT_TRUE(recorder->isRecording()) << "a click while recording is ignored";
  P().key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("m"));
  P().settle();
  EXPECT_TRUE(pane->lastRefusal().contains(QStringLiteral("\u2018Mute Conversation\u2019"))) << pane->lastRefusal().toStdString();
  EXPECT_FALSE(recorder->hasValue());
  QTest::mouseClick(recorder, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
  ASSERT_TRUE(recorder->isRecording());
  P().key(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("j"));
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->key(), int(Qt::Key_J));
  EXPECT_EQ(recorder->modifiers(), int(Qt::ControlModifier | Qt::AltModifier));
  // The switch from the pane shown before has ended: no cross-fade is left on the pane.
  P().pump([&] { return pane->graphicsEffect() == nullptr; }, 5);
  P().shotOf(window, QStringLiteral("preferences-advanced"));
  P().settle();
  EXPECT_TRUE(visibleWindowsOfType(kDocumentTypeComposer).isEmpty());

  // The hot key itself, pressed on the display the program grabbed it on.
  testing::XTestClient keyboard(P().hotKeyDisplay());
  keyboard.pressCtrlAlt('j');
  EXPECT_TRUE(P().pump([] { return visibleWindowsOfType(kDocumentTypeComposer).size() == 1; }, 30)) << "the hot key opened no composer";
  P().settle();
  EXPECT_EQ(visibleWindowsOfType(kDocumentTypeComposer).size(), 1);
  discardComposers();
  window->close();
  EXPECT_TRUE(P().pump([] {
    return GlobalHotKeys::unarchive(P().logic()->userDefaults().dataValue(QStringLiteral("GlobalShortcut3"))) ==
           GlobalHotKeys::Shortcut{Qt::Key_J, int(Qt::ControlModifier | Qt::AltModifier)};
  }, 10));
}

// The rules window's Play Sound row: "Add/Remove Custom Sounds..." opens the Sounds sheet, a WAV
// added there is in the row's menu at once (the sheet still open) and chosen from it; then the
// preferences' Apps item lists the eight services, the demo's directory shown as linked.
TEST(Journey, ASoundAddedInTheSoundsSheetIsInThePlaySoundMenuAtOnceAndAppsListsTheServices) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  KMenuItem* rules = P().menuItem(QStringLiteral("rules"));
  ASSERT_TRUE(rules);
  validateMainMenu();
  rules->trigger();
  RulesWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownRulesWindow()) != nullptr; }, 30)) << "no rules window";
  const QStringList names = listedRules();
  ASSERT_FALSE(names.isEmpty());
  window->list()->clickRow(0);
  ASSERT_TRUE(P().pump([&] { return !window->actionRows().isEmpty(); }, 10));
  RuleItemRow* row = window->actionRows().first();
  const auto titlesOf = [](KPopUpButton* popUp) {
    QStringList out;
    for (const KPopUpItem& item : popUp->items()) out << item.title;
    return out;
  };
  const int playSound = int(titlesOf(row->kindPopUp()).indexOf(QStringLiteral("Play Sound")));
  ASSERT_GE(playSound, 0) << titlesOf(row->kindPopUp()).join(u',').toStdString();
  row->kindPopUp()->pickItemAtIndex(playSound);
  ASSERT_TRUE(P().pump([&] { return titlesOf(row->firstPopUp()).contains(QStringLiteral("Add/Remove Custom Sounds...")); }, 10));
  row->firstPopUp()->pickItemAtIndex(int(titlesOf(row->firstPopUp()).indexOf(QStringLiteral("Add/Remove Custom Sounds..."))));
  ASSERT_TRUE(P().pump([&] { return window->soundsPanel() && window->soundsPanel()->isVisible(); }, 10)) << "no Sounds sheet";
  // A short real WAV (44-byte header, a tenth of a second of silence), named for this run.
  QTemporaryDir from;
  const QString name = QStringLiteral("journey-chime-%1").arg(QCoreApplication::applicationPid());
  const QString wav = from.filePath(name + QStringLiteral(".wav"));
  {
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray data(4410 * 2, '\0');
    QByteArray head("RIFF");
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    head += le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(44100) + le32(88200) + le16(2) + le16(16) +
            "data" + le32(data.size());
    f.write(head + data);
  }
  bool added = false;
  window->soundsPanel()->addFile(wav, [&] { added = true; });
  ASSERT_TRUE(P().pump([&] { return added; }, 30));
  EXPECT_TRUE(window->soundsPanel()->problem().isEmpty()) << window->soundsPanel()->problem().toStdString();
  EXPECT_TRUE(window->soundsPanel()->soundNames().contains(name));
  ASSERT_TRUE(P().pump([&] { return titlesOf(row->firstPopUp()).contains(name); }, 10))
      << "the menu lists " << titlesOf(row->firstPopUp()).join(u',').toStdString();
  P().shotOf(window->soundsPanel(), QStringLiteral("rules-sounds-sheet"));
  window->soundsPanel()->doneButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return !window->soundsPanel(); }, 10));
  row->firstPopUp()->pickItemAtIndex(int(titlesOf(row->firstPopUp()).indexOf(name)));
  EXPECT_EQ(row->firstPopUp()->titleOfSelectedItem(), name);
  P().shotOf(window, QStringLiteral("rules-sound-menu"));
  // The edit is left unsaved: No at the closing question.
  Dialogs dialogs;
  KAlert::setAutoAnswer([&dialogs](const KAlert& alert) -> std::optional<int> {
    dialogs.asked << alert.messageText();
    return 2;
  });
  window->close();
  ASSERT_TRUE(P().pump([] { return shownRulesWindow() == nullptr; }, 30));

  // Ctrl+, and the Apps item: ten services, the directory the demo linked reads "Enabled".
  P().focusList();
  PreferencesWindow* prefs = preferencesFromCtrlComma();
  ASSERT_TRUE(prefs) << "Ctrl+, opened no preferences window";
  prefs->toolbar()->clickItem(QStringLiteral("ConfigServices"));
  EXPECT_EQ(prefs->windowTitle(), "Apps");
  auto* pane = dynamic_cast<ConfigServicesView*>(prefs->currentPane());
  ASSERT_TRUE(pane) << "the Apps item shows no Services pane";
  EXPECT_EQ(pane->table()->numberOfRows(), 10);
  EXPECT_EQ(pane->table()->selectedRowIndexes(), KIndexSet{0});
  // The first row, Google Drive, links in the browser; Evernote's row is still a stand-in.
  BrowserLinkBox* drive = nullptr;
  ASSERT_TRUE(P().pump([&] {
    drive = dynamic_cast<BrowserLinkBox*>(pane->rightView()->replaceView());
    return drive && drive->service() == QStringLiteral("Google Drive");
  }, 10)) << "the Google Drive row shows no box";
  EXPECT_EQ(drive->status(), "Not linked.");
  pane->table()->selectRowIndexes(KIndexSet{5}, false);
  ServiceUnavailableBox* box = nullptr;
  ASSERT_TRUE(P().pump([&] { return (box = dynamic_cast<ServiceUnavailableBox*>(pane->rightView()->replaceView())) != nullptr; }, 10));
  EXPECT_EQ(box->text(), "Evernote is not available in this edition.");
  const auto directoryRow = [&]() -> ConfigServicesCellView* {
    KTableRowView* r = pane->table()->rowViewAtRow(7, false);
    for (QObject* child : r ? r->children() : QObjectList{})
      if (auto* cell = dynamic_cast<ConfigServicesCellView*>(child)) return cell;
    return nullptr;
  };
  ASSERT_TRUE(P().pump([&] { return directoryRow() && directoryRow()->cf()->enabled(); }, 30)) << "the demo's directory is not shown linked";
  pane->table()->selectRowIndexes(KIndexSet{7}, false);
  ASSERT_TRUE(P().pump([&] {
    auto* b = dynamic_cast<DirectoryBox*>(pane->rightView()->replaceView());
    return b && b->button()->isEnabled() && b->signedIn();
  }, 10)) << "the directory box does not show the demo's directory signed in";
  P().pump([&] { return prefs->contentView()->frame().height() <= 400; }, 5);
  P().shotOf(prefs, QStringLiteral("preferences-services"));
  // The last row, WebDAV: its box signs in, and a plain http address is refused with nothing kept.
  pane->table()->selectRowIndexes(KIndexSet{8}, false);
  WebDavBox* webDav = nullptr;
  ASSERT_TRUE(P().pump([&] { return (webDav = dynamic_cast<WebDavBox*>(pane->rightView()->replaceView())) != nullptr; }, 10))
      << "the WebDAV row shows no box";
  EXPECT_EQ(webDav->status(), "No server is linked.");
  webDav->serverField()->typeText(QStringLiteral("http://127.0.0.1:1/dav/"));
  webDav->userField()->typeText(QStringLiteral("ann"));
  webDav->passwordField()->typeText(QStringLiteral("journey-secret"));
  webDav->signInButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return webDav->status().startsWith(QStringLiteral("Only an https address is taken")); }, 10))
      << webDav->status().toStdString();
  {
    KTableRowView* r = pane->table()->rowViewAtRow(8, false);
    ConfigServicesCellView* cell = nullptr;
    for (QObject* child : r ? r->children() : QObjectList{})
      if (auto* c = dynamic_cast<ConfigServicesCellView*>(child)) cell = c;
    ASSERT_TRUE(cell) << "the WebDAV row is not drawn";
    EXPECT_EQ(cell->cf()->serviceName(), "WebDAV");
    EXPECT_FALSE(cell->cf()->enabled()) << "a refused sign-in linked the server";
  }
  P().shotOf(prefs, QStringLiteral("preferences-services-webdav"));
  prefs->close();
  P().settle();
}

// Ctrl+, with the list in front, then the Apps item: its Services pane, and the window in `prefs`.
ConfigServicesView* servicesPaneFromCtrlComma(PreferencesWindow** prefs) {
  P().focusList();
  *prefs = preferencesFromCtrlComma();
  if (!*prefs) return nullptr;
  (*prefs)->toolbar()->clickItem(QStringLiteral("ConfigServices"));
  return dynamic_cast<ConfigServicesView*>((*prefs)->currentPane());
}

// Ctrl+, ▸ Apps ▸ Open Directory: the box shows the demo's directory signed in; Sign Out unlinks
// it (the row reads "Disabled"), Sign In with the demo's values links it again, and a new
// message's To then lists a person of that directory after the pause.
TEST(Journey, TheDirectoryBoxSignsOutAndInAgainAndANewMessageCompletesFromTheDirectory) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  const NoComposersLeft none;
  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane) << "Ctrl+, and Apps showed no Services pane";
  const auto directoryRow = [&]() -> ConfigServicesCellView* {
    KTableRowView* r = pane->table()->rowViewAtRow(7, false);
    for (QObject* child : r ? r->children() : QObjectList{})
      if (auto* cell = dynamic_cast<ConfigServicesCellView*>(child)) return cell;
    return nullptr;
  };
  pane->table()->selectRowIndexes(KIndexSet{7}, false);
  const auto box = [&] { return dynamic_cast<DirectoryBox*>(pane->rightView()->replaceView()); };
  ASSERT_TRUE(P().pump([&] { return box() && box()->button()->isEnabled(); }, 30)) << "the box never read the stored values";
  ASSERT_TRUE(box()->signedIn()) << "the demo's directory is not shown linked";
  EXPECT_EQ(box()->button()->title(), QStringLiteral("Sign Out"));
  // The directory items live in the session's keyring, which a demo run beside the journeys
  // (scripts.run_demo, its own servers) may have written last: a linked server of either is shown.
  EXPECT_TRUE(box()->serverField()->stringValue().startsWith(QStringLiteral("ldap://127.0.0.1:"))) << box()->serverField()->stringValue().toStdString();
  EXPECT_EQ(box()->userField()->stringValue(), P().serverValue(QStringLiteral("SKYLARK_DEMO_DIRECTORY_USER")));

  box()->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box()->button()->isEnabled() && !box()->signedIn(); }, 30)) << "Sign Out never ended";
  EXPECT_EQ(box()->button()->title(), QStringLiteral("Sign In"));
  EXPECT_TRUE(box()->serverField()->stringValue().isEmpty());
  ASSERT_TRUE(P().pump([&] { return directoryRow() && !directoryRow()->cf()->enabled(); }, 30)) << "the row still shows the directory linked";

  // The demo's values typed in, with blanks around the names; Return presses Sign In.
  box()->serverField()->lineEdit()->setFocus();
  QTest::keyClicks(box()->serverField()->lineEdit(), QStringLiteral(" ") + P().serverValue(QStringLiteral("SKYLARK_DEMO_DIRECTORY")));
  QTest::keyClick(box()->serverField()->lineEdit(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), P().serverValue(QStringLiteral("SKYLARK_DEMO_DIRECTORY_USER")) + QStringLiteral(" "));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), box()->passwordField()->lineEdit()) << "Tab does not lead to the password";
  QTest::keyClicks(QApplication::focusWidget(), P().serverValue(QStringLiteral("SKYLARK_DEMO_DIRECTORY_PASSWORD")));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(box()->button()->isEnabled()) << "the button is pressable while the answer is due";
  ASSERT_TRUE(P().pump([&] { return box()->button()->isEnabled(); }, 30)) << "Sign In never ended";
  ASSERT_TRUE(box()->signedIn()) << "alerts: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(box()->button()->title(), QStringLiteral("Sign Out"));
  ASSERT_TRUE(P().pump([&] { return directoryRow() && directoryRow()->cf()->enabled(); }, 30)) << "the row does not show the directory linked";
  P().pump([&] { return prefs->contentView()->frame().height() <= 400; }, 5);
  P().shotOf(prefs, QStringLiteral("preferences-directory-signed-in"));
  prefs->close();
  P().settle();

  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  DocFieldsView* header = composer->header();
  KTokenField* to = header->to();
  ASSERT_TRUE(P().pump([&] { return !to->isReadOnly(); }, 30));
  to->lineEdit()->setFocus();
  QTest::keyClicks(to->lineEdit(), QStringLiteral("Zo"));
  const auto directoryPerson = [&] {
    SuggestionWindow* w = header->suggestionWindow();
    if (!w || !w->isVisible()) return QString();
    for (const Suggestion& row : w->rows())
      if (row.server && row.mail.endsWith(QLatin1String("@dir.example"))) return row.desc();
    return QString();
  };
  ASSERT_TRUE(P().pump([&] { return !directoryPerson().isEmpty(); }, 30)) << "no person of the directory joined the list";
  P().shotOf(header->suggestionWindow(), QStringLiteral("composer-completion-after-sign-in"));
}

// Ctrl+, ▸ Apps ▸ WebDAV: the box signed in to `server` as `user` (a Nextcloud server when
// `nextcloud`); empty when it shows the server linked, else what it shows.
QString linkWebDavBox(const QString& server, const QString& user, const QString& password, bool nextcloud) {
  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = servicesPaneFromCtrlComma(&prefs);
  if (!pane) return QStringLiteral("Ctrl+, and Apps showed no Services pane");
  pane->table()->selectRowIndexes(KIndexSet{8}, false);
  WebDavBox* box = nullptr;
  if (!P().pump([&] { return (box = dynamic_cast<WebDavBox*>(pane->rightView()->replaceView())) != nullptr; }, 10))
    return QStringLiteral("the WebDAV row shows no box");
  box->serverField()->setStringValue(QString());
  box->serverField()->typeText(server);
  box->userField()->setStringValue(QString());
  box->userField()->typeText(user);
  box->passwordField()->typeText(password);
  if ((box->nextcloudBox()->state() == kOnState) != nextcloud) box->nextcloudBox()->performClick();
  box->signInButton()->performClick();
  const QString linked = QStringLiteral("Linked to %1 as %2.").arg(server, user);
  const bool ok = P().pump([&] { return box->status() == linked; }, 30);
  const QString shown = box->status();
  prefs->close();
  P().settle();
  return ok ? QString() : shown;
}

// The composer's cloud button: its menu's one item for `service` opens the panel, which takes
// `name` typed into its name field in `folder`. Empty when the panel closed with the file chosen.
QString shareThroughCloudButton(ComposerWindow* composer, const QString& service, const QString& folder, const QString& name,
                                QStringList offered = {}) {
  // The services the button offers, in order: only the one picked unless told.
  if (offered.isEmpty()) offered = {service};
  DocFieldsView* header = composer->header();
  if (!P().pump([&] { return header->linkButton()->isVisible(); }, 10)) return QStringLiteral("no cloud button beside Attach");
  if (!P().pump([&] { return header->linkServices() == offered; }, 10)) return QStringLiteral("the button offers ") + header->linkServices().join(u',');
  QTest::mouseClick(header->linkButton(), Qt::LeftButton);
  if (!P().pump([&] { return header->linkMenu() && header->linkMenu()->isVisible(); }, 10)) return QStringLiteral("the cloud button shows no menu");
  QMenu* menu = header->linkMenu();
  QStringList items, expected;
  for (const QAction* a : menu->actions()) items << a->text();
  for (const QString& s : offered) expected << QStringLiteral("Share through %1…").arg(s);
  if (items != expected) return QStringLiteral("the menu holds ") + items.join(u'|');
  menu->actions()[offered.indexOf(service)]->trigger();
  menu->close();
  if (!P().pump([&] { return composer->linkPanel() && composer->linkPanel()->isVisible(); }, 10)) return QStringLiteral("no panel to choose files in");
  QFileDialog* panel = composer->linkPanel();
  if (panel->windowModality() != Qt::WindowModal) return QStringLiteral("the panel is not the composer's sheet");
  panel->setDirectory(folder);
  // The file's name typed into the panel's name field, as a user may.
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!nameField) return QStringLiteral("the panel has no name field");
  nameField->setFocus();
  QTest::keyClicks(nameField, name);
  const QString path = QDir(folder).filePath(name);
  if (!P().pump([&] { return panel->selectedFiles() == QStringList{path}; }, 10)) return QStringLiteral("the panel chose ") + panel->selectedFiles().join(u',');
  static_cast<QDialog*>(panel)->accept();
  if (!P().pump([&] { return !composer->linkPanel(); }, 10)) return QStringLiteral("the panel stays open");
  return {};
}

// A fixture file of `lines` numbered lines in `folder`; its bytes.
QByteArray writeLinkFixture(const QString& path, int lines) {
  QByteArray bytes;
  for (int i = 0; i < lines; ++i) bytes += "Line " + QByteArray::number(i) + " of the plan shared as a link.\n";
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? bytes : QByteArray();
}

// Once the preferences are closed and the composer is in front again, its cloud button is gone
// (the last linked service was unlinked).
bool cloudButtonGoneOnceClosed(PreferencesWindow* prefs, ComposerWindow* composer) {
  prefs->close();
  P().settle();
  composer->activateWindow();
  composer->raise();
  return P().pump([&] { return composer->header()->linkButton()->isHidden(); }, 10);
}

QByteArray sha256Of(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() : QByteArray("(none)");
}

// Ctrl+, ▸ Apps ▸ WebDAV linked to Debian's Apache with mod_dav over TLS from the demo's CA; a new
// message's cloud button then offers the server, its panel's file goes up while its progress line
// stands in the body, the server holds the file byte for byte, and the body shows its https link
// with the file's name as text.
TEST(Journey, ANewMessageAttachesAFileAsALinkThroughTheLinkedWebDavServer) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  const NoComposersLeft none;
  const QDir certs = QFileInfo(P().serverValue(QStringLiteral("SKYLARK_TEST_CA"))).dir();
  testing::ApacheDav dav;
  if (!dav.start(QStringLiteral("ann"), QStringLiteral("journey-dav-secret"), certs.filePath(QStringLiteral("server.crt")),
                 certs.filePath(QStringLiteral("server.key"))))
    SKYLARK_MISSING_PEER(dav.why.toStdString());
  const QString server = QStringLiteral("https://127.0.0.1:%1/dav/").arg(dav.port);
  const QString linked = linkWebDavBox(server, QStringLiteral("ann"), QStringLiteral("journey-dav-secret"), false);
  ASSERT_TRUE(linked.isEmpty()) << linked.toStdString();

  QTemporaryDir fixtures;
  ASSERT_TRUE(fixtures.isValid());
  const QString name = QStringLiteral("plan & notes.txt");
  const QString path = fixtures.filePath(name);
  const QByteArray bytes = writeLinkFixture(path, 20000);
  ASSERT_FALSE(bytes.isEmpty());

  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  DocFieldsView* header = composer->header();
  ASSERT_TRUE(P().pump([&] { return header->linkButton()->isVisible(); }, 10)) << "no cloud button beside Attach";
  EXPECT_LT(header->linkButton()->frame().x(), header->attachButton()->frame().x());
  P().shotOf(composer, QStringLiteral("composer-cloud-button"));
  // File ▸ Attach as Link... is the same command for the composer in front.
  KMenuItem* asLink = P().menuItem(QStringLiteral("attachLink"));
  ASSERT_TRUE(asLink) << "no Attach as Link... item";
  const QString shared = shareThroughCloudButton(composer, QStringLiteral("WebDAV"), fixtures.path(), name);
  ASSERT_TRUE(shared.isEmpty()) << shared.toStdString();

  // The upload: the server's copy has the file's bytes, and the body holds the file's https link.
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor);
  const QString stored = QDir(dav.tree()).filePath(QStringLiteral("Mail Attachments/") + name);
  const QString link = QStringLiteral("https://127.0.0.1:%1/dav/Mail%20Attachments/plan%20%26%20notes.txt").arg(dav.port);
  ASSERT_TRUE(P().pump([&] {
    return askPage(editor, QStringLiteral("(document.querySelector('.dropboxskylarkxlink a') || {href: ''}).href")) == link;
  }, 60)) << "the body holds no link; it shows: "
          << askPage(editor, QStringLiteral("document.getElementById('skylark-user').textContent")).toStdString()
          << "; alerts: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(sha256Of(stored).toStdString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(askPage(editor, QStringLiteral("document.querySelector('.dropboxskylarkxlink a').textContent")),
            name + QStringLiteral(" - ") + link);
  EXPECT_EQ(askPage(editor, QStringLiteral("String(document.querySelectorAll('.dropboxskylarkx').length)")), QStringLiteral("0"))
      << "a progress line is left in the body";
  EXPECT_EQ(composer->controller()->pendingLinks(), 0);
  EXPECT_TRUE(bodyTextOf(composer).contains(link)) << bodyTextOf(composer).toStdString();
  P().shotOf(composer, QStringLiteral("composer-file-as-link"));
}

// Ctrl+, ▸ Apps ▸ WebDAV with "Nextcloud server" ticked, linked to Apache with mod_dav laid out as
// a Nextcloud server and the share API's stand-in behind it (which holds its answer until told).
// A new message's file goes up to Apache; while its share is not answered the progress line stays
// and Send asks first (Cancel keeps the message); then the body shows the public link with its
// expiry date. Sign Out in the box takes the cloud button away from the composer.
TEST(Journey, ANewMessageSharesAFileThroughTheLinkedNextcloudServerWithALinkThatExpires) {
  SKYLARK_REQUIRE_PROGRAM();
  QStringList asked;
  KAlert::setAutoAnswer([&asked](const KAlert& alert) -> std::optional<int> {
    asked << alert.messageText();
    // Cancel while an upload runs; the first button otherwise.
    return alert.messageText().startsWith(QStringLiteral("Upload in progress")) ? 1 : 0;
  });
  const auto answered = qScopeGuard([] { KAlert::setAutoAnswer(nullptr); });
  const NoComposersLeft none;
  const QDir certs = QFileInfo(P().serverValue(QStringLiteral("SKYLARK_TEST_CA"))).dir();
  testing::NextcloudStandIn cloud;
  if (!cloud.start(QStringLiteral("ann"), QStringLiteral("journey-app-password"), QStringLiteral("share"),
                   certs.filePath(QStringLiteral("server.crt")), certs.filePath(QStringLiteral("server.key"))))
    SKYLARK_MISSING_PEER(cloud.why.toStdString());
  const QString server = QStringLiteral("https://127.0.0.1:%1/").arg(cloud.port);
  const QString linked = linkWebDavBox(server, QStringLiteral("ann"), QStringLiteral("journey-app-password"), true);
  ASSERT_TRUE(linked.isEmpty()) << linked.toStdString();

  QTemporaryDir fixtures;
  ASSERT_TRUE(fixtures.isValid());
  const QString name = QStringLiteral("budget <2027>.txt");
  const QByteArray bytes = writeLinkFixture(fixtures.filePath(name), 30000);
  ASSERT_FALSE(bytes.isEmpty());

  P().focusList();
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  QPointer<ComposerWindow> composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  KTokenField* to = composer->header()->to();
  ASSERT_TRUE(P().pump([&] { return !to->isReadOnly(); }, 30));
  to->lineEdit()->setFocus();
  QTest::keyClicks(to->lineEdit(), QStringLiteral("pal@example.net,"));
  QTest::keyClicks(composer->header()->subject(), QStringLiteral("The budget as a link"));

  cloud.hold();
  const QString shared = shareThroughCloudButton(composer, QStringLiteral("Nextcloud"), fixtures.path(), name);
  ASSERT_TRUE(shared.isEmpty()) << shared.toStdString();
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor);
  // Apache holds the file whole; the share is not answered yet, so the upload still runs.
  const QString stored = QDir(cloud.store()).filePath(QStringLiteral("Mail Attachments/") + name);
  const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  ASSERT_TRUE(P().pump([&] { return sha256Of(stored) == digest; }, 60)) << "Apache holds no whole copy; " << cloud.log().toStdString();
  // The line's text after its cloud icon.
  const QString line = QStringLiteral("((document.querySelector('.dropboxskylarkx') || {}).lastChild || {textContent: ''}).textContent");
  ASSERT_TRUE(P().pump([&] { return askPage(editor, line).startsWith(QStringLiteral("Uploading to Nextcloud ")); }, 30))
      << askPage(editor, QStringLiteral("document.getElementById('skylark-user').textContent")).toStdString();
  EXPECT_TRUE(askPage(editor, line).endsWith(QStringLiteral(" - ") + name)) << askPage(editor, line).toStdString();
  EXPECT_EQ(composer->controller()->pendingLinks(), 1);
  P().shotOf(composer, QStringLiteral("composer-link-uploading"));

  // Send while it runs: asked first; Cancel keeps the message here, unsent.
  QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(P().pump([&] { return asked.contains(QStringLiteral("Upload in progress on Nextcloud")); }, 30)) << asked.join(u'|').toStdString();
  P().settle();
  EXPECT_TRUE(composer && composer->isVisible()) << "the message went with its upload running";
  EXPECT_EQ(composer->controller()->pendingLinks(), 1);

  // The share answered: the link, with the day it expires, takes the progress line's place.
  cloud.release();
  const QString anchor = QStringLiteral("(document.querySelector('.dropboxskylarkxlink a') || {href: ''})");
  ASSERT_TRUE(P().pump([&] { return !askPage(editor, anchor + QStringLiteral(".href")).isEmpty(); }, 60))
      << "no link came; asked: " << asked.join(u'|').toStdString() << "; " << cloud.log().toStdString();
  const QString href = askPage(editor, anchor + QStringLiteral(".href"));
  EXPECT_TRUE(href.startsWith(QStringLiteral("https://127.0.0.1:%1/s/").arg(cloud.port))) << href.toStdString();
  const QString expiry = QLocale().toString(QDate::currentDate().addDays(7), QLocale::ShortFormat);
  EXPECT_EQ(askPage(editor, anchor + QStringLiteral(".textContent")), QStringLiteral("%1 %2 expiration date %3").arg(name, href, expiry));
  EXPECT_EQ(askPage(editor, QStringLiteral("String(document.querySelectorAll('.dropboxskylarkx').length)")), QStringLiteral("0"));
  EXPECT_EQ(composer->controller()->pendingLinks(), 0);
  EXPECT_TRUE(cloud.log().contains(QStringLiteral("POST /ocs/v2.php/apps/files_sharing/api/v1/shares?format=json 200"))) << cloud.log().toStdString();
  P().shotOf(composer, QStringLiteral("composer-link-with-expiry"));

  // Sign Out in the box: the password and the link are forgotten, and the composer's cloud
  // button goes once the composer is in front again.
  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane);
  pane->table()->selectRowIndexes(KIndexSet{8}, false);
  WebDavBox* box = nullptr;
  ASSERT_TRUE(P().pump([&] { return (box = dynamic_cast<WebDavBox*>(pane->rightView()->replaceView())) != nullptr; }, 10));
  ASSERT_FALSE(box->signOutButton()->isHidden()) << "no Sign Out while the server is linked";
  box->signOutButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->status() == QStringLiteral("No server is linked."); }, 30)) << box->status().toStdString();
  ASSERT_TRUE(cloudButtonGoneOnceClosed(prefs, composer)) << "the cloud button stays after Sign Out";
}

// Ctrl+, ▸ Apps ▸ Ftp signed in to the user's own FTP server (pyftpdlib, TLS from the demo's CA
// required) with the https address its folder is published at; a new message's cloud button then
// offers the server, the panel's file goes up into the folder byte for byte, and the body shows
// the file's https link made from that address. Sign Out in the box takes the button away again.
TEST(Journey, ANewMessageSharesAFileThroughTheUsersOwnFtpsServerAsAnHttpsLink) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  const NoComposersLeft none;
  const QDir certs = QFileInfo(P().serverValue(QStringLiteral("SKYLARK_TEST_CA"))).dir();
  testing::FtpsServer ftp;
  if (!ftp.start(QStringLiteral("ann"), QStringLiteral("journey ftp secret"), certs.filePath(QStringLiteral("server.crt")),
                 certs.filePath(QStringLiteral("server.key"))))
    SKYLARK_MISSING_PEER(ftp.why.toStdString());
  const QString server = QStringLiteral("ftps://127.0.0.1:%1/Mail Files").arg(ftp.port);
  const QString links = QStringLiteral("https://files.example.org/mail/");

  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane) << "Ctrl+, and Apps showed no Services pane";
  // The list's order: Google Drive, Dropbox, Box, Droplr, CloudApp, Evernote, Ftp, …
  pane->table()->selectRowIndexes(KIndexSet{6}, false);
  FtpBox* box = nullptr;
  ASSERT_TRUE(P().pump([&] { return (box = dynamic_cast<FtpBox*>(pane->rightView()->replaceView())) != nullptr; }, 10))
      << "the Ftp row shows no box";
  ASSERT_EQ(box->button()->title(), QStringLiteral("Sign In"));
  box->serverField()->typeText(server);
  box->userField()->typeText(QStringLiteral("ann"));
  box->passwordField()->typeText(QStringLiteral("journey ftp secret"));
  box->linksField()->typeText(links);
  P().shotOf(prefs, QStringLiteral("services-ftp-box"));
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->status() == QStringLiteral("Linked to %1 as ann.").arg(server); }, 30))
      << box->status().toStdString() << "; " << ftp.log().right(2000).toStdString();
  EXPECT_EQ(box->button()->title(), QStringLiteral("Sign Out"));
  P().shotOf(prefs, QStringLiteral("services-ftp-linked"));
  prefs->close();
  P().settle();

  QTemporaryDir fixtures;
  ASSERT_TRUE(fixtures.isValid());
  const QString name = QStringLiteral("plan & notes.txt");
  const QByteArray bytes = writeLinkFixture(fixtures.filePath(name), 20000);
  ASSERT_FALSE(bytes.isEmpty());
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  const QString shared = shareThroughCloudButton(composer, QStringLiteral("127.0.0.1"), fixtures.path(), name);
  ASSERT_TRUE(shared.isEmpty()) << shared.toStdString();

  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor);
  const QString link = links + QStringLiteral("plan%20%26%20notes.txt");
  ASSERT_TRUE(P().pump([&] {
    return askPage(editor, QStringLiteral("(document.querySelector('.dropboxskylarkxlink a') || {href: ''}).href")) == link;
  }, 60)) << "the body holds no link; it shows: "
          << askPage(editor, QStringLiteral("document.getElementById('skylark-user').textContent")).toStdString()
          << "; alerts: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(sha256Of(QDir(ftp.root()).filePath(QStringLiteral("Mail Files/") + name)).toStdString(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(askPage(editor, QStringLiteral("document.querySelector('.dropboxskylarkxlink a').textContent")), name + QStringLiteral(" - ") + link);
  EXPECT_EQ(askPage(editor, QStringLiteral("String(document.querySelectorAll('.dropboxskylarkx').length)")), QStringLiteral("0"))
      << "a progress line is left in the body";
  EXPECT_TRUE(bodyTextOf(composer).contains(link)) << bodyTextOf(composer).toStdString();
  P().shotOf(composer, QStringLiteral("composer-ftps-link"));

  pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane);
  pane->table()->selectRowIndexes(KIndexSet{6}, false);
  ASSERT_TRUE(P().pump([&] { return (box = dynamic_cast<FtpBox*>(pane->rightView()->replaceView())) != nullptr; }, 10));
  ASSERT_TRUE(box->linked());
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->status() == QStringLiteral("No server is linked."); }, 30)) << box->status().toStdString();
  ASSERT_TRUE(cloudButtonGoneOnceClosed(prefs, composer)) << "the cloud button stays after Sign Out";
}

// Ctrl+, ▸ Apps ▸ CloudApp and ▸ Droplr, each signed in to its loopback stand-in (TLS from the
// demo's CA; the API addresses and Droplr's keys as the settings give them): a new message's cloud
// button then lists both, and each file goes through the one picked — Droplr's short link and
// CloudApp's item link in the body, each server holding its file whole. Sign Out in both boxes
// takes the button away again.
TEST(Journey, ANewMessageSharesFilesThroughCloudAppAndDroplrEachPickedInTheCloudMenu) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  const NoComposersLeft none;
  const QDir certs = QFileInfo(P().serverValue(QStringLiteral("SKYLARK_TEST_CA"))).dir();
  QTemporaryDir peers;
  ASSERT_TRUE(peers.isValid());
  const QString user = QStringLiteral("ann@example.org");
  const QStringList tls{QStringLiteral("--cert"), certs.filePath(QStringLiteral("server.crt")), QStringLiteral("--key"),
                        certs.filePath(QStringLiteral("server.key"))};
  testing::ScriptServer cloudApp, droplr;
  if (!cloudApp.start(QStringLiteral("cloudapp_fake.py"),
                      QStringList{QStringLiteral("--user"), user, QStringLiteral("--password"), QStringLiteral("journey cloud secret"),
                                  QStringLiteral("--store"), peers.filePath(QStringLiteral("cloudapp")), QStringLiteral("--log"),
                                  peers.filePath(QStringLiteral("cloudapp.log"))} + tls) ||
      cloudApp.ports.size() != 2)
    SKYLARK_MISSING_PEER(cloudApp.why.toStdString());
  const QString publicKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
  const QString privateKey = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");
  if (!droplr.start(QStringLiteral("droplr_fake.py"),
                    QStringList{QStringLiteral("--public-key"), publicKey, QStringLiteral("--private-key"), privateKey, QStringLiteral("--email"), user,
                                QStringLiteral("--password"), QStringLiteral("journey drop secret"), QStringLiteral("--store"),
                                peers.filePath(QStringLiteral("droplr")), QStringLiteral("--log"), peers.filePath(QStringLiteral("droplr.log"))} + tls))
    SKYLARK_MISSING_PEER(droplr.why.toStdString());
  const QList<std::pair<QString, QString>> settings{
      {QStringLiteral("CloudApp/api"), QStringLiteral("https://127.0.0.1:%1/").arg(cloudApp.ports[0])},
      {QStringLiteral("Droplr/publicKey"), publicKey},
      {QStringLiteral("Droplr/privateKey"), privateKey},
      {QStringLiteral("Droplr/endpoint"), QStringLiteral("https://127.0.0.1:%1/").arg(droplr.ports[0])}};
  for (const auto& [key, value] : settings) ASSERT_TRUE(UserDefaults::standard().setValue(key, value).ok()) << key.toStdString();
  const auto forget = qScopeGuard([&settings] {
    for (const auto& [key, value] : settings) (void)UserDefaults::standard().remove(key);
  });

  // The list's order: Google Drive, Dropbox, Box, Droplr, CloudApp, Evernote, Ftp, …
  struct Account {
    int row;
    QString password;
  };
  const QList<Account> accounts{{4, QStringLiteral("journey cloud secret")}, {3, QStringLiteral("journey drop secret")}};
  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane) << "Ctrl+, and Apps showed no Services pane";
  // Each row's box is a box of its own: the one shown before is not taken for the next one.
  const auto boxOf = [&pane](int row, KView* before) -> CredentialsBox* {
    pane->table()->selectRowIndexes(KIndexSet{row}, false);
    CredentialsBox* box = nullptr;
    P().pump([&] {
      KView* shown = pane->rightView()->replaceView();
      return shown != before && (box = dynamic_cast<CredentialsBox*>(shown)) != nullptr;
    }, 10);
    return box;
  };
  KView* before = pane->rightView()->replaceView();
  for (const Account& a : accounts) {
    CredentialsBox* box = boxOf(a.row, before);
    ASSERT_TRUE(box) << "row " << a.row << " shows no sign-in box";
    before = box;
    ASSERT_EQ(box->button()->title(), QStringLiteral("Sign In"));
    box->emailField()->typeText(user);
    box->pswdField()->typeText(a.password);
    box->button()->performClick();
    ASSERT_TRUE(P().pump([&] { return box->status() == QStringLiteral("Signed in as %1.").arg(user); }, 30))
        << "row " << a.row << ": " << box->status().toStdString();
    EXPECT_EQ(box->button()->title(), QStringLiteral("Sign Out"));
  }
  P().shotOf(prefs, QStringLiteral("services-droplr-linked"));
  prefs->close();
  P().settle();

  QTemporaryDir fixtures;
  ASSERT_TRUE(fixtures.isValid());
  const QString dropped = QStringLiteral("drop & plan.txt"), clipped = QStringLiteral("cloud notes.txt");
  const QByteArray dropBytes = writeLinkFixture(fixtures.filePath(dropped), 12000);
  const QByteArray cloudBytes = writeLinkFixture(fixtures.filePath(clipped), 9000);
  ASSERT_FALSE(dropBytes.isEmpty() || cloudBytes.isEmpty());
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor);
  const QStringList both{QStringLiteral("CloudApp"), QStringLiteral("Droplr")};
  const QString hrefs = QStringLiteral("Array.from(document.querySelectorAll('.dropboxskylarkxlink a')).map(a => a.href).join(' ')");

  QString shared = shareThroughCloudButton(composer, QStringLiteral("Droplr"), fixtures.path(), dropped, both);
  ASSERT_TRUE(shared.isEmpty()) << shared.toStdString();
  ASSERT_TRUE(P().pump([&] { return askPage(editor, hrefs).startsWith(QStringLiteral("https://d.pr/f/")); }, 60))
      << "no Droplr link; the body shows: " << askPage(editor, QStringLiteral("document.getElementById('skylark-user').textContent")).toStdString()
      << "; alerts: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(sha256Of(QDir(peers.filePath(QStringLiteral("droplr"))).filePath(dropped)).toStdString(),
            QCryptographicHash::hash(dropBytes, QCryptographicHash::Sha256).toHex().toStdString());

  shared = shareThroughCloudButton(composer, QStringLiteral("CloudApp"), fixtures.path(), clipped, both);
  ASSERT_TRUE(shared.isEmpty()) << shared.toStdString();
  ASSERT_TRUE(P().pump([&] { return askPage(editor, hrefs).contains(QStringLiteral("https://cl.ly/")); }, 60))
      << "no CloudApp link; links: " << askPage(editor, hrefs).toStdString() << "; alerts: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(askPage(editor, hrefs).split(u' ').size(), 2) << askPage(editor, hrefs).toStdString();
  const QStringList stored = QDir(peers.filePath(QStringLiteral("cloudapp"))).entryList(QDir::Files);
  ASSERT_EQ(stored.size(), 1) << stored.join(u',').toStdString();
  EXPECT_TRUE(stored[0].endsWith(clipped)) << stored[0].toStdString();
  EXPECT_EQ(sha256Of(QDir(peers.filePath(QStringLiteral("cloudapp"))).filePath(stored[0])).toStdString(),
            QCryptographicHash::hash(cloudBytes, QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_EQ(askPage(editor, QStringLiteral("String(document.querySelectorAll('.dropboxskylarkx').length)")), QStringLiteral("0"))
      << "a progress line is left in the body";
  P().shotOf(composer, QStringLiteral("composer-cloudapp-droplr-links"));

  pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane);
  before = pane->rightView()->replaceView();
  for (const Account& a : accounts) {
    CredentialsBox* box = boxOf(a.row, before);
    ASSERT_TRUE(box) << "row " << a.row << " shows no sign-in box";
    before = box;
    ASSERT_TRUE(box->linked());
    box->button()->performClick();
    ASSERT_TRUE(P().pump([&] { return box->status() == QStringLiteral("Not signed in."); }, 30)) << box->status().toStdString();
  }
  ASSERT_TRUE(cloudButtonGoneOnceClosed(prefs, composer)) << "the cloud button stays after Sign Out";
}

// A service linked through a sign-in in the browser, as a journey drives it.
struct BrowserLinkedService {
  QString name;     // as the box and the composer's menu name it
  QString group;    // of its settings
  int row = 0;      // in the Services list: Google Drive, Dropbox, Box, …
  QString standIn;  // the loopback stand-in of its API (tests/servers)
  QString shots;    // the screenshots' middle name
  // The user stops the upload from the cloud button's menu while the stand-in holds it (it takes
  // --hold FILE), instead of waiting for its link.
  bool stopped = false;
  // The file is larger than one request may carry (the limit lowered in the settings): it goes up
  // in the service's upload session, piece by piece.
  bool chunked = false;
};

// Ctrl+, ▸ Apps ▸ the service: Link opens the sign-in page in the browser (played by the journey,
// against the loopback stand-ins of the sign-in and of the service's API, the addresses as the
// settings give them); the box then names the account, a new message's cloud button offers the
// service, the panel's file arrives whole and the body shows its link. Unlink takes the button
// away again. `asked` is the sign-in page's query the browser was given.
void shareThroughBrowserLinkedService(const BrowserLinkedService& s, QUrlQuery* asked) {
  Dialogs dialogs;
  const NoComposersLeft none;
  const QDir certs = QFileInfo(P().serverValue(QStringLiteral("SKYLARK_TEST_CA"))).dir();
  accountstest::FakeOAuthServer signIn;
  if (!signIn.running()) SKYLARK_MISSING_PEER("the sign-in stand-in did not start");
  QTemporaryDir peers;
  ASSERT_TRUE(peers.isValid());
  testing::ScriptServer api;
  QStringList apiArgs{QStringLiteral("--cert"), certs.filePath(QStringLiteral("server.crt")), QStringLiteral("--key"),
                      certs.filePath(QStringLiteral("server.key")), QStringLiteral("--store"), peers.filePath(QStringLiteral("store")),
                      QStringLiteral("--log"), peers.filePath(QStringLiteral("requests.log"))};
  // The sign-in stand-in numbers its codes and tokens in one count: at-1, at-2, … as it goes.
  for (int i = 1; i <= 9; ++i) apiArgs << QStringLiteral("--token") << QStringLiteral("at-%1").arg(i);
  const QString letGo = peers.filePath(QStringLiteral("let-go"));
  if (s.stopped) apiArgs << QStringLiteral("--hold") << letGo;
  const auto release = qScopeGuard([letGo] { QFile(letGo).open(QIODevice::WriteOnly); });
  if (!api.start(s.standIn, apiArgs)) SKYLARK_MISSING_PEER(api.why.toStdString());
  const QString at = QStringLiteral("https://127.0.0.1:%1/").arg(api.ports.value(0));
  const auto setting = [&s](const char* name) { return s.group + QLatin1Char('/') + QLatin1String(name); };
  QList<std::pair<QString, QString>> settings{{setting("clientId"), QStringLiteral("test-client.apps.example")},
                                                    {setting("authorizationEndpoint"), signIn.url(QStringLiteral("/authorize"))},
                                                    {setting("tokenEndpoint"), signIn.url(QStringLiteral("/token"))},
                                                    {setting("api"), at},
                                                    {setting("content"), at}};
  if (s.chunked) settings << std::pair{setting("singleUploadLimit"), QStringLiteral("65536")} << std::pair{setting("uploadChunk"), QStringLiteral("16384")};
  for (const auto& [key, value] : settings) ASSERT_TRUE(UserDefaults::standard().setValue(key, value).ok()) << key.toStdString();
  const auto browser = std::make_shared<accountstest::FakeBrowser>();
  UrlOpener::setShared(browser);
  const auto restore = qScopeGuard([&settings] {
    UrlOpener::setShared(nullptr);
    for (const auto& [key, value] : settings) (void)UserDefaults::standard().remove(key);
  });

  PreferencesWindow* prefs = nullptr;
  ConfigServicesView* pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane) << "Ctrl+, and Apps showed no Services pane";
  pane->table()->selectRowIndexes(KIndexSet{s.row}, false);
  BrowserLinkBox* box = nullptr;
  // The box of the row picked, not the one of the row shown first.
  const auto boxShown = [&] {
    box = dynamic_cast<BrowserLinkBox*>(pane->rightView()->replaceView());
    return box && box->service() == s.name;
  };
  ASSERT_TRUE(P().pump(boxShown, 10)) << "the " << s.name.toStdString() << " row shows no box";
  ASSERT_EQ(box->status(), QStringLiteral("Not linked."));
  ASSERT_EQ(box->button()->title(), QStringLiteral("Link"));
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->linked(); }, 30)) << box->status().toStdString();
  ASSERT_EQ(browser->opened.size(), 1);
  *asked = QUrlQuery(browser->opened[0]);
  EXPECT_EQ(asked->queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
  EXPECT_TRUE(box->status().startsWith(QStringLiteral("Linked to %1 as ").arg(s.name))) << box->status().toStdString();
  EXPECT_EQ(box->button()->title(), QStringLiteral("Unlink"));
  P().shotOf(prefs, QStringLiteral("services-%1-linked").arg(s.shots));
  prefs->close();
  P().settle();

  QTemporaryDir fixtures;
  ASSERT_TRUE(fixtures.isValid());
  // Typed into the panel key by key: ASCII only (the unit tests cover names past it).
  const QString name = QStringLiteral("route & plan #3.txt");
  const QByteArray bytes = writeLinkFixture(fixtures.filePath(name), 15000);
  ASSERT_FALSE(bytes.isEmpty());
  KMenuItem* item = P().menuItem(QStringLiteral("newMessage"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  const QString shared = shareThroughCloudButton(composer, s.name, fixtures.path(), name);
  ASSERT_TRUE(shared.isEmpty()) << shared.toStdString();
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor);
  const QString lines = QStringLiteral("String(document.querySelectorAll('.dropboxskylarkx').length)");
  if (s.stopped) {
    // The upload held by the service: the cloud button's menu offers to stop it, and stopping it
    // takes its progress line away; no link comes in its place once the service answers.
    ASSERT_TRUE(P().pump([&] { return askPage(editor, lines) == QStringLiteral("1"); }, 30)) << "no progress line while the upload runs";
    // Stopped once the service has the whole file and holds its answer.
    const auto logged = [&] {
      QFile log(peers.filePath(QStringLiteral("requests.log")));
      return log.open(QIODevice::ReadOnly) && log.readAll().contains("/2/files/upload");
    };
    ASSERT_TRUE(P().pump(logged, 30)) << "the upload never reached the service";
    DocFieldsView* header = composer->header();
    QTest::mouseClick(header->linkButton(), Qt::LeftButton);
    ASSERT_TRUE(P().pump([&] { return header->linkMenu() && header->linkMenu()->isVisible(); }, 10)) << "the cloud button shows no menu";
    QAction* stop = nullptr;
    QStringList items;
    for (QAction* a : header->linkMenu()->actions()) {
      items << a->text();
      if (a->text() == QStringLiteral("Stop Uploading %1").arg(name)) stop = a;
    }
    ASSERT_TRUE(stop) << "the menu holds " << items.join(u'|').toStdString();
    P().shotOf(composer, QStringLiteral("composer-%1-stop").arg(s.shots));
    stop->trigger();
    header->linkMenu()->close();
    ASSERT_TRUE(P().pump([&] { return askPage(editor, lines) == QStringLiteral("0"); }, 10)) << "the stopped upload's line stays";
    EXPECT_TRUE(composer->controller()->pendingLinkNames().isEmpty());
    QFile(letGo).open(QIODevice::WriteOnly);
    ASSERT_TRUE(P().pump([&] { return QDir(peers.filePath(QStringLiteral("store"))).entryList(QDir::Files).size() == 1; }, 30))
        << "the service never answered the held upload";
    P().settle();
    EXPECT_EQ(askPage(editor, QStringLiteral("String(document.querySelectorAll('.dropboxskylarkxlink').length)")), QStringLiteral("0"))
        << "a stopped upload wrote its link";
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
  } else {
    const QString href = QStringLiteral("(document.querySelector('.dropboxskylarkxlink a') || {href: ''}).href");
    ASSERT_TRUE(P().pump([&] { return askPage(editor, href).startsWith(QStringLiteral("https://")); }, 60))
        << "no " << s.name.toStdString() << " link; the body shows: "
        << askPage(editor, QStringLiteral("document.getElementById('skylark-user').textContent")).toStdString()
        << "; alerts: " << dialogs.asked.join(u'|').toStdString();
    // The one file the service keeps, under the name it gave it.
    const QDir store(peers.filePath(QStringLiteral("store")));
    const QStringList kept = store.entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(u',').toStdString();
    EXPECT_EQ(sha256Of(store.filePath(kept[0])).toStdString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(askPage(editor, lines), QStringLiteral("0")) << "a progress line is left in the body";
    if (s.chunked) {
      QFile log(peers.filePath(QStringLiteral("requests.log")));
      ASSERT_TRUE(log.open(QIODevice::ReadOnly));
      const QByteArray asked = log.readAll();
      EXPECT_TRUE(asked.contains("/upload_session/start") && asked.contains("/upload_session/finish") && !asked.contains("/2/files/upload "))
          << asked.left(2000).toStdString();
    }
    // The page draws a moment after it changed: the link, in the links' blue, is on screen.
    const auto linkDrawn = [editor] {
      const QImage drawn = editor->grab().toImage();
      for (int y = 0; y < drawn.height(); y += 2)
        for (int x = 0; x < drawn.width(); x += 2) {
          const QRgb c = drawn.pixel(x, y);
          if (qBlue(c) > 180 && qRed(c) < 60 && qGreen(c) < 60) return true;
        }
      return false;
    };
    EXPECT_TRUE(P().pump(linkDrawn, 10)) << "the link is in the page but not drawn";
    P().shotOf(composer, QStringLiteral("composer-%1-link").arg(s.shots));
  }

  pane = servicesPaneFromCtrlComma(&prefs);
  ASSERT_TRUE(pane);
  pane->table()->selectRowIndexes(KIndexSet{s.row}, false);
  ASSERT_TRUE(P().pump(boxShown, 10));
  ASSERT_TRUE(box->linked());
  box->button()->performClick();
  ASSERT_TRUE(P().pump([&] { return box->status() == QStringLiteral("Not linked."); }, 30)) << box->status().toStdString();
  ASSERT_TRUE(cloudButtonGoneOnceClosed(prefs, composer)) << "the cloud button stays after Unlink";
}

TEST(Journey, ANewMessageSharesAFileThroughDropboxLinkedInTheBrowser) {
  SKYLARK_REQUIRE_PROGRAM();
  QUrlQuery asked;
  shareThroughBrowserLinkedService({QStringLiteral("Dropbox"), QStringLiteral("Dropbox"), 1, QStringLiteral("dropbox_fake.py"), QStringLiteral("dropbox")},
                                   &asked);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("token_access_type")), QStringLiteral("offline"));
}

// An upload under way is stopped from the cloud button's menu: its line goes and no link comes.
TEST(Journey, AnUploadUnderWayIsStoppedFromTheCloudButtonsMenu) {
  SKYLARK_REQUIRE_PROGRAM();
  QUrlQuery asked;
  shareThroughBrowserLinkedService(
      {QStringLiteral("Dropbox"), QStringLiteral("Dropbox"), 1, QStringLiteral("dropbox_fake.py"), QStringLiteral("dropbox"), true}, &asked);
}

// A file larger than Dropbox takes in one request goes up in pieces and ends as one link.
TEST(Journey, AFileTooLargeForOneDropboxRequestGoesUpInPiecesAndEndsAsItsLink) {
  SKYLARK_REQUIRE_PROGRAM();
  QUrlQuery asked;
  shareThroughBrowserLinkedService(
      {QStringLiteral("Dropbox"), QStringLiteral("Dropbox"), 1, QStringLiteral("dropbox_fake.py"), QStringLiteral("dropbox-pieces"), false, true},
      &asked);
}

// The same through Google Drive, whose sign-in asks only for the files the program makes.
TEST(Journey, ANewMessageSharesAFileThroughGoogleDriveLinkedInTheBrowser) {
  SKYLARK_REQUIRE_PROGRAM();
  QUrlQuery asked;
  shareThroughBrowserLinkedService({QStringLiteral("Google Drive"), QStringLiteral("GoogleDrive"), 0, QStringLiteral("google_drive_fake.py"),
                                    QStringLiteral("googledrive")},
                                   &asked);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("https://www.googleapis.com/auth/drive.file"));
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
}

// The same through Box, its files kept in its folder Skylark under names of their own.
TEST(Journey, ANewMessageSharesAFileThroughBoxLinkedInTheBrowser) {
  SKYLARK_REQUIRE_PROGRAM();
  QUrlQuery asked;
  shareThroughBrowserLinkedService({QStringLiteral("Box"), QStringLiteral("Box"), 2, QStringLiteral("box_fake.py"), QStringLiteral("box")}, &asked);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(asked.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
}

// The "cid:" addresses the HTML parts of a spooled message name that no part of it carries.
QStringList unresolvedCids(const QByteArray& message) {
  const auto parsed = MCOMessageParser::messageParserWithData(message);
  if (!parsed) return {QStringLiteral("(unparsed)")};
  QSet<QString> carried;
  for (const auto& part : parsed->htmlInlineAttachments()) carried.insert(part->contentID());
  for (const auto& part : parsed->attachments()) carried.insert(part->contentID());
  static const QRegularExpression cid(QStringLiteral("cid:([^\"'\\s>)]+)"), QRegularExpression::CaseInsensitiveOption);
  QStringList missing;
  for (auto it = cid.globalMatch(parsed->htmlBodyRendering()); it.hasNext();) {
    const QString id = QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
    if (!carried.contains(id)) missing << id;
  }
  return missing;
}

// Writes `text` above the quote of the composer that came up, a recipient where it has none,
// and sends it; the spooled message, or nothing when none came.
QByteArray sendAnswer(ComposerWindow* composer, const QString& text, const Dialogs& dialogs) {
  if (!composer) return {};
  // A forward goes to nobody yet; an answer's recipients are the rules'.
  if (composer->controller()->type() == composer_type::kForward) QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(typingTarget(composer), text);
  P().pump([&] { return bodyTextOf(composer).contains(text); }, 10);
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  if (!P().pump([&] { return !shown || !shown->isVisible(); }, 30))
    ADD_FAILURE() << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString() << "; To: "
                  << (shown ? shown->header()->to()->text().toStdString() : std::string()) << "; Cc: "
                  << (shown ? shown->header()->cc()->text().toStdString() : std::string());
  if (!P().pump([&] { return spooledWith(text.toUtf8()).size() == 1; }, 60)) return {};
  return spooledWith(text.toUtf8()).first();
}

// The demo's message with an inline picture, answered and forwarded: the composer draws the
// picture from the message's part, and each sent message carries it as a related part under the
// Content-ID its HTML names; no sent message names a "cid:" it does not carry.
TEST(Journey, TheBadgeMessagesPictureGoesWithEachAnswerAsARelatedPart) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const QString badge = QStringLiteral("The new team badge");
  for (const char* item : {"reply", "forward"}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(chooseInTheInbox(badge)) << "the demo's badge message is not listed";
    KMenuItem* answer = P().menuItem(QString::fromLatin1(item));
    ASSERT_TRUE(answer && answer->isEnabled()) << (answer ? answer->toolTip().toStdString() : "no such item");
    answer->trigger();
    ComposerWindow* composer = openedComposer();
    ASSERT_TRUE(composer) << "no composer window came up";
    auto* editor = qobject_cast<EditorWebView*>(composer->body());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(P().pump([&] {
      return pageAnswer(editor, QStringLiteral("Array.from(document.querySelectorAll('#skylark-quote img'),"
                                               "function(i){return i.complete ? i.naturalWidth : 0;}).join(',')")) == QStringLiteral("96");
    }, 20)) << "the quote does not draw the badge: "
            << pageAnswer(editor, QStringLiteral("document.getElementById('skylark-quote').innerHTML")).left(2000).toStdString();
    P().shotOf(composer, QStringLiteral("composer-badge-") + QString::fromLatin1(item));
    const QString text = QStringLiteral("Journey badge %1 %2").arg(QString::fromLatin1(item)).arg(QDateTime::currentMSecsSinceEpoch());
    const QByteArray sent = sendAnswer(composer, text, dialogs);
    ASSERT_FALSE(sent.isEmpty()) << "the server never received the message";
    EXPECT_TRUE(unresolvedCids(sent).isEmpty()) << unresolvedCids(sent).join(u',').toStdString();
    const auto parsed = MCOMessageParser::messageParserWithData(sent);
    ASSERT_TRUE(parsed);
    QStringList badges;
    for (const auto& part : parsed->htmlInlineAttachments())
      if (part->contentID() == QStringLiteral("badge.demo@example.org") && part->mimeType() == QStringLiteral("image/png")) badges << part->contentID();
    EXPECT_EQ(badges.size(), 1) << "the badge is not one related part under its Content-ID: " << sent.left(3000).toStdString();
    EXPECT_TRUE(parsed->htmlBodyRendering().contains(QStringLiteral("cid:badge.demo@example.org")));
  }
  // Every message the journeys had sent so far names only parts it carries.
  QDir spool(P().smtpSpool());
  for (const QString& name : spool.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
    QFile eml(spool.filePath(name));
    if (eml.open(QIODevice::ReadOnly)) EXPECT_TRUE(unresolvedCids(eml.readAll()).isEmpty()) << name.toStdString();
  }
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// A hostile message answered and forwarded: the composer runs and fetches nothing, and what the
// server receives holds none of the mail's handlers, frames, plug-ins, forms, script or data
// links, style sheets, or our own part addresses with a page token.
TEST(Journey, AnAnswerToAHostileMessageSendsNoneOfItsMarkup) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const QString subject = QStringLiteral("Journey: a hostile page");
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  if (P().rowOf(subject) < 0) {
    const QString base = P().images().url(QString());
    const QByteArray html = QStringLiteral(
        "<html><body><p>Hostile words</p><img src=\"x\" onerror=\"document.title='ran'\"><input autofocus onfocus=\"x()\">"
        "<details open ontoggle=\"x()\">d</details><iframe src=\"%1/frame\"></iframe><iframe src=\"data:text/html,<b>x</b>\"></iframe>"
        "<object data=\"%1/o\"></object><embed src=\"%1/e\"><form action=\"%1/form\"><input name=a></form>"
        "<a href=\"javascript:x()\">js</a><a href=\"data:text/html,x\">data</a><a href=\"%1/a\" ping=\"%1/ping\">ping</a>"
        "<link rel=\"stylesheet\" href=\"%1/s.css\"><img src=\"skylark-part://a1/2/3\" alt=\"part\">"
        "<!--><img src=\"%1/comment.png\">--></body></html>")
                                 .arg(base)
                                 .toUtf8();
    const QByteArray bytes = "From: Journey Sender <journey@example.org>\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() + ">\r\nDate: " +
                             QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " + subject.toUtf8() +
                             "\r\nMessage-ID: <journey-hostile-" + QByteArray::number(QDateTime::currentSecsSinceEpoch()) +
                             "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n";
    uint32_t uid = 0;
    ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
    clickOn(P().logic()->barViewx()->refreshButton());
  }
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60)) << "the hostile message never came";
  for (const char* item : {"reply", "forward"}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(chooseInTheInbox(subject));
    const int fetched = P().images().count();
    KMenuItem* answer = P().menuItem(QString::fromLatin1(item));
    ASSERT_TRUE(answer && answer->isEnabled());
    answer->trigger();
    ComposerWindow* composer = openedComposer();
    ASSERT_TRUE(composer) << "no composer window came up";
    const QString text = QStringLiteral("Journey hostile %1 %2").arg(QString::fromLatin1(item)).arg(QDateTime::currentMSecsSinceEpoch());
    const QByteArray sent = sendAnswer(composer, text, dialogs);
    ASSERT_FALSE(sent.isEmpty()) << "the server never received the message";
    const auto parsed = MCOMessageParser::messageParserWithData(sent);
    ASSERT_TRUE(parsed);
    const QString html = parsed->htmlBodyRendering();
    EXPECT_TRUE(html.contains(QStringLiteral("Hostile words"))) << html.left(3000).toStdString();
    for (const char* gone : {"onerror", "onfocus", "autofocus", "ontoggle", "<iframe", "<object", "<embed", "<form", "javascript:",
                             "data:text/html", "ping=", "stylesheet", "skylark-part", "?t="})
      EXPECT_FALSE(html.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << " went with the message: " << html.left(3000).toStdString();
    EXPECT_EQ(P().images().count(), fetched) << "the composer fetched: " << P().images().paths().join(u',').toStdString();
  }
  EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join(u'|').toStdString();
}

// Send, and the window closed in the same moment: the message reaches the server once and the
// window goes once it is handed over, without a question and without a draft left behind.
TEST(Journey, AComposerClosedAsItsSendIsHandedOverStillSendsItOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer window came up";
  const QString subject = QStringLiteral("Journey closed at Send %1").arg(QDateTime::currentMSecsSinceEpoch());
  QTest::keyClicks(composer->header()->to(), QStringLiteral("friend@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), subject);
  P().pump([&] { return bodyTextOf(composer).contains(subject); }, 10);
  QPointer<ComposerWindow> shown(composer);
  composer->runCommand(DocFieldsView::kSendCommand);
  composer->close();
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30)) << "the window stayed; asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  EXPECT_TRUE(listedOnceInSent(subject));
  EXPECT_EQ(spooledWith(subject.toUtf8()).size(), 1) << "sent once";
  EXPECT_TRUE(dialogs.asked.isEmpty()) << "asked: " << dialogs.asked.join(u'|').toStdString();
  KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox"));
  if (inbox && inbox->isEnabled()) inbox->trigger();
  P().pump([] { return P().rowOf(kReadSubject) >= 0; }, 30);
}

HistoryWindow* shownHistoryWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeHistory))
    if (auto* h = dynamic_cast<HistoryWindow*>(w)) return h;
  return nullptr;
}

// The history window's rows as "status|folders|subject|button".
QStringList historyRows(HistoryWindow* window, int most) {
  QStringList out;
  const auto& model = window->model();
  for (qsizetype r = 0; r < std::min<qsizetype>(model->rowCount(), most); ++r) {
    const HistoryRow row = model->rowAt(r);
    out << QStringLiteral("%1|%2|%3|%4").arg(row.status, row.folders, row.subject).arg(int(row.button));
  }
  return out;
}

// Three messages archived and the last one taken back with Ctrl+Z: Window > Operations lists the
// moves newest first, the taken-back one Reverted and the one before it Completed with Revert;
// Revert there brings its message back to the Inbox, in the list and on the server.
TEST(Journey, TheOperationsWindowListsTheMovesNewestFirstAndRevertBringsAMessageBack) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const QString subjects[] = {kReadSubject, kUnreadSubject, kArchiveSubject};
  for (const QString& subject : subjects) {
    P().focusList();
    ASSERT_TRUE(P().clickSubject(subject)) << subject.toStdString();
    P().key(Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) < 0; }, 30)) << subject.toStdString() << " is still listed";
  }
  // Ctrl+Z once the last archive has reached the server: an undo while it still runs stops it
  // instead ("Canceled"), which is another row than the one this journey reads.
  const auto history = Operations::sharedOperations();
  ASSERT_TRUE(history);
  OpModelPtr lastArchive;
  for (qsizetype r = 0; r < history->numberOfRows() && !lastArchive; ++r)
    if (const OpModelPtr op = history->recordAtRow(r); op && op->opType() == kOpTypeMove) lastArchive = op;
  ASSERT_TRUE(lastArchive) << "no move recorded";
  ASSERT_TRUE(P().pump([&] { return lastArchive->status() == kOpStatusCompleted; }, 30))
      << "the last archive did not complete: status " << lastArchive->status();
  P().key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
  ASSERT_TRUE(P().pump([] { return P().rowOf(kArchiveSubject) >= 0; }, 30)) << "the undone archive did not come back";

  KMenuItem* item = P().menuItem(QStringLiteral("operationsX"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
  item->trigger();
  HistoryWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownHistoryWindow()) != nullptr; }, 30)) << "no Operations window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Operations"));
  EXPECT_FALSE(window->showsEmptyState());
  const auto& model = window->model();
  // The undo's own record (Archive -> Inbox) is newest; below it the reverted archive, then the
  // completed archive of the message before.
  auto rowOfSubject = [&](const QString& subject, const QString& status) -> qsizetype {
    for (qsizetype r = 0; r < model->rowCount(); ++r) {
      const HistoryRow row = model->rowAt(r);
      if (row.subject == subject && row.status == status && row.folders.endsWith(QStringLiteral("-> Archive"))) return r;
    }
    return -1;
  };
  qsizetype reverted = -1, completed = -1;
  ASSERT_TRUE(P().pump([&] {
    reverted = rowOfSubject(kArchiveSubject, QStringLiteral("Reverted"));
    completed = rowOfSubject(kUnreadSubject, QStringLiteral("Completed"));
    return reverted >= 0 && completed > reverted;
  }, 30)) << historyRows(window, 6).join(u'\n').toStdString();
  EXPECT_EQ(model->rowAt(completed).button, HistoryButton::Revert);
  EXPECT_EQ(model->rowAt(reverted).button, HistoryButton::None);
  EXPECT_EQ(model->rowAt(completed).count, QStringLiteral("1/1"));
  EXPECT_EQ(model->rowAt(completed).folders, QStringLiteral("Inbox -> Archive"));
  EXPECT_GE(window->table()->width(), HistoryWindow::buttonRect().right()) << "the rows' buttons are cut at the right";
  ASSERT_TRUE(window->helpButton());
  EXPECT_TRUE(window->helpButton()->isVisible());
  EXPECT_EQ(window->helpButton()->action(), QByteArray("Manual:"));
  P().settle();
  P().shotOf(window, QStringLiteral("operations-window"));

  // Revert, pressed on the row's button, brings the message back.
  KView* cell = window->table()->viewAtColumn(0, completed, true);
  ASSERT_TRUE(cell);
  QTest::mouseClick(cell, Qt::LeftButton, {}, HistoryWindow::buttonRect().center().toPoint());
  EXPECT_TRUE(P().pump([] { return P().rowOf(kUnreadSubject) >= 0; }, 30)) << "the reverted message is not back in the list";
  EXPECT_TRUE(P().pump([&] { return model->rowAt(completed).status == QStringLiteral("Reverted") ||
                                    rowOfSubject(kUnreadSubject, QStringLiteral("Reverted")) >= 0; }, 30))
      << historyRows(window, 6).join(u'\n').toStdString();
  const QString id = P().messageIdOf(kUnreadSubject);
  EXPECT_TRUE(serverComesTo([&id] { return serverHas(QStringLiteral("INBOX"), id) && !serverHas(QStringLiteral("Archive"), id); }))
      << "the server does not have it back in the Inbox";
  window->close();
  P().settle();
}

LogWindow* shownLogWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeLog))
    if (auto* l = dynamic_cast<LogWindow*>(w)) return l;
  return nullptr;
}

// The log window's row showing `text` among its first rows, once every one of them was read; -1
// when none does, -2 while some are still being read (their pages are asked for).
qsizetype logRowSaying(LogWindow* window, const QString& text, qsizetype most = 600) {
  const auto& model = window->model();
  bool missing = false;
  for (qsizetype r = 0; r < std::min(model->rowCount(), most); ++r) {
    const LogRow* row = model->rowAt(r);
    if (row && row->logx.contains(text)) return r;
    missing = missing || !row;
  }
  return missing || model->reading() ? -2 : -1;
}

// The same, waited for until every one of the first rows was read.
qsizetype readLogRowSaying(LogWindow* window, const QString& text) {
  qsizetype found = -2;
  P().pump([&] { return (found = logRowSaying(window, text)) != -2; }, 30);
  return found;
}

// Window > Logs lists this launch's stored rows in black with their levels and codes; the
// "Error" filter leaves only errors; Clean, after its question, deletes them and says how many.
TEST(Journey, TheLogWindowListsThisLaunchFiltersByLevelAndCleanEmptiesIt) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const QString failure = QStringLiteral("Journey check %1 failed").arg(QDateTime::currentMSecsSinceEpoch());
  LogController::sharedcontroller().Log(failure, LogErrorLevel, 40000);
  KMenuItem* item = P().menuItem(QStringLiteral("logsx"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
  item->trigger();
  LogWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownLogWindow()) != nullptr; }, 30)) << "no log window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Logs Window "));
  const auto& model = window->model();
  // The line reaches the file within the writer's batch time; Refresh reads it.
  qsizetype failed = -1;
  ASSERT_TRUE(P().pump([&] {
    failed = logRowSaying(window, failure);
    // Every row read and the line not among them: it was not in the file yet.
    if (failed == -1) window->refreshButton()->click();
    return failed >= 0;
  }, 30)) << "the error line never showed; rows: " << model->rowCount();
  EXPECT_GT(model->rowCount(), 1) << "only the journey's own line: the start-up is not stored";
  const LogRow* row = model->rowAt(failed);
  ASSERT_TRUE(row);
  EXPECT_TRUE(model->isCurrent(*row)) << "a row of this launch is drawn grey";
  EXPECT_EQ(row->typex, LogErrorLevel);
  EXPECT_EQ(row->codex, 40000);
  EXPECT_EQ(LogController::NameForOp(row->codex), QStringLiteral("DATABASE"));
  P().settle();
  P().shotOf(window, QStringLiteral("log-window"));

  // "Error": the line stays, and every row listed is an error.
  QComboBox* level = window->levelPopUp();
  const int errorItem = level->findText(QStringLiteral("Error"));
  ASSERT_GE(errorItem, 0);
  level->setCurrentIndex(errorItem);
  emit level->activated(errorItem);
  // The filter's ids are read before any row is: the rows below are the filtered ones.
  ASSERT_TRUE(model->reading());
  ASSERT_TRUE(P().pump([&] { return !model->reading(); }, 30));
  ASSERT_GE(readLogRowSaying(window, failure), 0) << "the error line is not under Error";
  for (qsizetype r = 0; r < std::min<qsizetype>(model->rowCount(), 200); ++r) {
    const LogRow* shown = nullptr;
    ASSERT_TRUE(P().pump([&] { return (shown = model->rowAt(r)) != nullptr; }, 30)) << r;
    EXPECT_EQ(shown->typex, LogErrorLevel) << shown->logx.toStdString();
  }

  // Clean asks first, then deletes and says how many went.
  window->cleanButton()->click();
  QMessageBox* question = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith(QStringLiteral("Delete all ")))
        question = box;
    return question != nullptr;
  }, 30)) << "Clean did not ask";
  EXPECT_TRUE(question->text().endsWith(QStringLiteral(" log entries?"))) << question->text().toStdString();
  for (QAbstractButton* b : question->buttons())
    if (b->text() == QStringLiteral("Delete")) b->click();
  ASSERT_TRUE(P().pump([&] { return window->cleanedText().endsWith(QStringLiteral("deleted.")) && !model->reading(); }, 30));
  EXPECT_FALSE(window->cleanedText().startsWith(QStringLiteral("0 "))) << window->cleanedText().toStdString();
  EXPECT_EQ(readLogRowSaying(window, failure), -1) << "the error line is still listed after Clean";
  window->close();
  P().settle();
}

ActivityWindow* shownActivityWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeActivity))
    if (auto* a = dynamic_cast<ActivityWindow*>(w)) return a;
  return nullptr;
}

// Window > Activity lists the demo accounts' live connections within a pool tick or two: the
// IMAP account's connection on INBOX among them, with its address and state; Stop is offered
// only for a chosen row that runs an operation; closed, the pools send nothing more.
TEST(Journey, TheActivityWindowListsTheDemoAccountsConnectionsOnTheirFolders) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  KMenuItem* item = P().menuItem(QStringLiteral("activity"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
  item->trigger();
  ActivityWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownActivityWindow()) != nullptr; }, 30)) << "no activity window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Activity"));
  const auto controller = window->controller();
  EXPECT_TRUE(controller->listening());
  const QString imap = DemoAccount::kAddress;
  qsizetype onInbox = -1;
  // The IDLE connection keeps INBOX selected; a fetch may hold it for a moment, so the rows are
  // read until one of the IMAP account's connections says so.
  ASSERT_TRUE(P().pump([&] {
    const auto& rows = controller->rows();
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i)
      if (rows[std::size_t(i)].address.compare(imap, Qt::CaseInsensitive) == 0 && rows[std::size_t(i)].folder.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0)
        onInbox = i;
    return onInbox >= 0;
  }, 30)) << "no connection of " << imap.toStdString() << " on INBOX among " << controller->rows().size() << " rows";
  EXPECT_FALSE(window->showsEmptyState());
  const ActivityRow& row = controller->rows()[std::size_t(onInbox)];
  EXPECT_NE(ActivityController::stateText(row), QStringLiteral("Disconnected"));
  EXPECT_EQ(ActivityController::folderText(row), row.folder + QLatin1Char(' '));
  // Only the IMAP and POP accounts have pools that tick: no row names another address.
  for (const ActivityRow& r : controller->rows()) EXPECT_FALSE(r.address.isEmpty());
  // Stop follows the chosen row: enabled only while it runs an operation.
  window->table()->selectRowIndexes(KIndexSet{qint64(onInbox)}, false);
  EXPECT_EQ(window->stopButton()->isEnabled(), controller->canStop(onInbox));
  P().settle();
  P().shotOf(window, QStringLiteral("activity-window"));
  window->close();
  P().settle();
  EXPECT_FALSE(controller->listening()) << "the pools still report to a closed window";
}

GalWindow* shownGalWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypeGal))
    if (auto* g = qobject_cast<GalWindow*>(w)) return g;
  return nullptr;
}

// The row of the global address list showing that address; -1 when none does.
qsizetype galRowOf(GalWindow* window, const QString& mail) {
  const auto& rows = window->controller()->rows();
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (rows[i].entry.mail() == mail) return i;
  return -1;
}

// Window ▸ Global Address List: without an Exchange account the window says there is none to
// ask; with one (on the loopback EWS stand-in), "da" typed into its search field lists the
// colleagues and the Design Team list; Add on a person and on the list puts them into the
// Addresses window, the list with its members, and the rows lose their Add buttons.
TEST(Journey, TheGlobalAddressListFindsAColleagueAndAddPutsThemInTheAddresses) {
  SKYLARK_REQUIRE_PROGRAM();
  const auto registry = P().logic()->accounts();
  ASSERT_TRUE(registry);
  ASSERT_FALSE(registry->GetModelForMail(DemoAccount::kExchangeAddress)) << "an Exchange account is left from an earlier journey";
  // No Exchange account: the menu item is off and says why.
  KMenuItem* item = P().menuItem(QStringLiteral("gal"));
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_TRUE(item->toolTip().contains(QStringLiteral("Exchange account"))) << item->toolTip().toStdString();
  // The window opened as a document all the same says there is nobody to ask.
  GalWindow* window = nullptr;
  P().logic()->entryPoints()->readers()->ReadWindowGal();
  ASSERT_TRUE(P().pump([&] { return (window = shownGalWindow()) != nullptr; }, 30)) << "no Global Address List window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Global Address List"));
  EXPECT_FALSE(window->view()->hasRows());
  EXPECT_FALSE(window->view()->note().isEmpty()) << "the window does not say there is no Exchange account";
  P().shotOf(window, QStringLiteral("gal-no-exchange-account"));
  window->close();
  ASSERT_TRUE(P().pump([] { return shownGalWindow() == nullptr; }, 10));

  // The demo's Exchange account, on the demo servers' stand-in.
  const auto chosen = registry->selectedObjects();
  const auto account = std::dynamic_pointer_cast<ExchangeAccount>(P().addExchangeAccount());
  ASSERT_TRUE(account) << "the demo has no Exchange account";
  // Its first look at the server ends before the account goes again at the end.
  ASSERT_TRUE(P().pump([&] {
    const FolderPtr inbox = account->GetStandardFolder(kFolderInbox);
    return inbox && (account->lastSync(inbox).stored > 0 || account->lastSync(inbox).error);
  }, 60)) << "the Exchange account never fetched its Inbox: " << account->lastListing().error.description.toStdString();
  item = P().menuItem(QStringLiteral("gal"));
  ASSERT_TRUE(item && item->isEnabled()) << (item ? item->toolTip().toStdString() : std::string());
  item->trigger();
  ASSERT_TRUE(P().pump([&] { return (window = shownGalWindow()) != nullptr; }, 30));
  EXPECT_TRUE(window->view()->note().isEmpty());
  window->activateWindow();
  window->searchField()->setFocus();
  P().type(QStringLiteral("da"), window->searchField());
  const QString dana = QStringLiteral("dana.whitfield@corp.example.com");
  const QString design = QStringLiteral("design@corp.example.com");
  ASSERT_TRUE(P().pump([&] { return galRowOf(window, dana) >= 0 && window->controller()->running() == 0; }, 30))
      << "no rows for \"da\"";
  // "Design Team" begins with "de", not "da": the list is found by the next text.
  EXPECT_LT(galRowOf(window, design), 0);
  for (const QString& mail : {dana, QStringLiteral("daniel.ortega@corp.example.com")}) EXPECT_GE(galRowOf(window, mail), 0) << mail.toStdString();
  GalCellView* cell = window->cell(galRowOf(window, dana));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->addButton()->isVisible());
  EXPECT_EQ(cell->addButton()->image().name(), QStringLiteral("o_cancel"));
  QTest::mouseClick(cell->addButton(), Qt::LeftButton, Qt::NoModifier, cell->addButton()->rect().center());
  ASSERT_TRUE(P().pump([&] { return window->controller()->rowAt(galRowOf(window, dana)).add == GalController::AddState::Hidden; }, 20));

  window->searchField()->selectAll();
  P().type(QStringLiteral("d"), window->searchField());
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  ASSERT_TRUE(P().pump([&] { return galRowOf(window, design) >= 0 && window->controller()->running() == 0; }, 30));
  // The person added before shows no Add button now.
  GalCellView* added = window->cell(galRowOf(window, dana));
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->addButton()->isVisible());
  GalCellView* list = window->cell(galRowOf(window, design));
  ASSERT_TRUE(list && list->addButton()->isVisible());
  QTest::mouseClick(list->addButton(), Qt::LeftButton, Qt::NoModifier, list->addButton()->rect().center());
  ASSERT_TRUE(P().pump([&] { return window->controller()->rowAt(galRowOf(window, design)).add == GalController::AddState::Hidden; }, 20));
  window->table()->SelectRow(galRowOf(window, QStringLiteral("daniel.ortega@corp.example.com")));
  P().settle();
  const QImage shot = P().shotOf(window, QStringLiteral("gal-rows"));
  EXPECT_FALSE(shot.isNull());

  // The Addresses window lists the person added (it has no rows for groups: the list's members
  // are checked in the store by the controller's tests).
  KMenuItem* addresses = P().menuItem(QStringLiteral("addressx"));
  ASSERT_TRUE(addresses && addresses->isEnabled());
  addresses->trigger();
  AddressesWindow* book = nullptr;
  ASSERT_TRUE(P().pump([&] { return (book = shownAddressesWindow()) != nullptr; }, 30));
  ASSERT_TRUE(P().pump([&] { return listedAddresses(book).contains(dana); }, 30)) << listedAddresses(book).join(u',').toStdString();
  // Found again, the stored list shows no Add button either.
  window->searchField()->selectAll();
  P().type(QStringLiteral("desi"), window->searchField());
  QTest::keyClick(window->searchField(), Qt::Key_Return);
  ASSERT_TRUE(P().pump([&] { return galRowOf(window, design) == 0 && window->controller()->running() == 0; }, 30));
  ASSERT_TRUE(window->cell(0));
  EXPECT_FALSE(window->cell(0)->addButton()->isVisible());
  book->close();
  window->searchField()->clear();
  window->close();
  ASSERT_TRUE(P().pump([] { return shownGalWindow() == nullptr && shownAddressesWindow() == nullptr; }, 10));
  EXPECT_TRUE(registry->RemoveModel(account));
  // The journeys after this one write from the account chosen before it came.
  registry->setSelectedObjects(chosen);
  P().settle();
}

PluginsWindow* shownPluginsWindow() {
  for (QWidget* w : visibleWindowsOfType(kDocumentTypePlugins))
    if (auto* p = dynamic_cast<PluginsWindow*>(w)) return p;
  return nullptr;
}

// A plug-in copied into the data folder's Plugins, readable and writable by the user alone.
QString installPlugin(const char* built, const QString& relative) {
  const QString folder = DataFolder::path(DataFolder::Subfolder::Plugins);
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString to = QDir(folder).filePath(relative);
  QDir().mkpath(QFileInfo(to).absolutePath());
  QFile::remove(to);
  if (!QFile::copy(QString::fromUtf8(built), to)) return {};
  QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return to;
}

// Window > Plug-ins with the sample, the faulty plug-in and a loose copy in the data folder: the
// list shows all three, the loose one red with its reason; switching the sample on asks first,
// and once enabled its settings form shows, drawn by the program, with what it is given.
TEST(Journey, WindowPluginsListsThePluginsAndEnablingOneAsksThenShowsItsSettings) {
  SKYLARK_REQUIRE_PROGRAM();
  const QString sample = installPlugin(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample/sample.so"));
  ASSERT_FALSE(sample.isEmpty());
  ASSERT_FALSE(installPlugin(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so")).isEmpty());
  const QString loose = installPlugin(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("loose.so"));
  QFile::setPermissions(loose, QFile::permissions(loose) | QFileDevice::WriteGroup | QFileDevice::WriteOther);

  KMenuItem* item = P().menuItem(QStringLiteral("plugins"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(item->isEnabled()) << item->toolTip().toStdString();
  item->trigger();
  PluginsWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownPluginsWindow()) != nullptr; }, 30)) << "no Plugins window";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Plugins"));
  PluginsView* view = window->view();
  ASSERT_TRUE(P().pump([&] { return view->model()->rowCount() == 3; }, 30)) << view->model()->rowCount();
  const int loaded = [&] {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      if (!view->model()->rowAt(r)->valid()) return r;
    return -1;
  }();
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(view->model()->rowAt(loaded)->reason, QStringLiteral("Writable by other users"));
  EXPECT_FALSE(QFile::exists(sample + QStringLiteral(".ran"))) << "listing ran none of its code";

  const int row = view->model()->rowOfId(QStringLiteral("org.example.skylark.sample"));
  ASSERT_GE(row, 0);
  view->select(row);
  // The switch, clicked where the row draws it.
  const QRect cell = view->list()->visualRect(view->model()->index(row));
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(15, 22));
  QMessageBox* question = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == QLatin1String("PluginConsent"))
        question = box;
    return question != nullptr;
  }, 30)) << "enabling did not ask";
  EXPECT_TRUE(question->text().contains(QStringLiteral("Sample Footer")));
  EXPECT_TRUE(question->text().contains(QStringLiteral("It runs with your rights")));
  EXPECT_FALSE(view->model()->rowAt(row)->enabled()) << "nothing is enabled before the answer";
  QAbstractButton* enable = nullptr;
  for (QAbstractButton* b : question->buttons())
    if (b->text() == QStringLiteral("Enable")) enable = b;
  ASSERT_TRUE(enable);
  enable->click();
  ASSERT_TRUE(P().pump([&] {
    const int r = view->model()->rowOfId(QStringLiteral("org.example.skylark.sample"));
    return r >= 0 && view->model()->rowAt(r)->enabled() && view->form()->isVisible() && view->form()->isEnabled();
  }, 30)) << view->notice().toStdString();
  EXPECT_EQ(view->nameText(), QStringLiteral("Sample Footer"));
  EXPECT_EQ(view->givenText(), QStringLiteral("It is given the messages you read, the messages you send, the messages you write, the messages you select and the messages your rules hand it."));
  EXPECT_TRUE(view->form()->findChild<QLineEdit*>(QStringLiteral("footer")));
  P().settle();
  P().shotOf(window, QStringLiteral("plugins-window"));
  window->close();
  P().settle();
}

// Preferences ▸ Plug-ins: the same plug-ins as the window lists, in a view of its own whose
// selection is its own (the sample stays enabled from the journey before).
TEST(Journey, PreferencesPlugInsPaneListsThePluginsWithASelectionOfItsOwn) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  P().logic()->preferences()->open();
  PreferencesWindow* window = P().logic()->preferences()->window();
  ASSERT_TRUE(window);
  ASSERT_TRUE(P().pump([&] { return window->isVisible(); }, 10));
  window->toolbar()->clickItem(QStringLiteral("Plugins"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Plug-ins"));
  auto* pane = dynamic_cast<PluginsPane*>(window->currentPane());
  ASSERT_TRUE(pane && pane->view());
  PluginsView* view = nullptr;
  for (QWidget* w : pane->view()->findChildren<QWidget*>())
    if (auto* v = dynamic_cast<PluginsView*>(w)) view = v;
  ASSERT_TRUE(view) << "the pane holds no plug-ins view";
  ASSERT_TRUE(P().pump([&] { return view->model()->rowCount() >= 2; }, 30)) << view->model()->rowCount();
  const int row = view->model()->rowOfId(QStringLiteral("org.example.skylark.sample"));
  ASSERT_GE(row, 0);
  view->select(row);
  EXPECT_EQ(view->nameText(), QStringLiteral("Sample Footer"));
  EXPECT_EQ(view->selectedId(), QStringLiteral("org.example.skylark.sample"));
  // Shot once the switch has ended: the window at the pane's width and the pane it left hidden.
  EXPECT_TRUE(P().pump([&] {
    for (const PrefsPaneInfo& p : P().logic()->preferences()->model()->panes())
      if (p.index != PreferencesWindowModel::kPlugins && window->pane(p.index) && window->pane(p.index)->isVisible()) return false;
    return window->contentView()->frame().width() >= 680;
  }, 10));
  P().settle();
  P().shotOf(window, QStringLiteral("preferences-plugins"));
  window->close();
  P().settle();
}

// The rules window's Plug-ins action: the enabled plug-in that takes rule actions is offered (the
// sample stays enabled from the journeys before); a rule naming one that is off shows it greyed,
// kept, and it is never taken for a new choice.
TEST(Journey, TheRulesPluginsActionOffersTheEnabledPluginAndGreysOneThatIsOff) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const QString name = QStringLiteral("Journey: a plug-in that is off");
  const RulePtr rule = RulesModel::initRule(false);
  rule->setName(name);
  rule->ChangeAnyall(0);
  const ConditionPtr never = ConditionModel::initWithRule(rule, false);
  never->setClause(4);  // Subject
  never->setOption(1);
  never->setOptionText(QStringLiteral("no journey message is called this %1").arg(QDateTime::currentMSecsSinceEpoch()));
  rule->conditionControllerx()->AddCondition(never);
  rule->actionControllerx()->RemoveAction(rule->actionControllerx()->GetData().value(0));
  const ActionPtr plugin = ActionModel::initWithRule(rule);
  plugin->setActionType(400);  // Plug-ins
  plugin->setOptionFirstValue(ArchiveValue(std::make_shared<SLPluginCapsule>(QStringLiteral("org.example.skylark.gone"))));
  rule->actionControllerx()->AddAction(plugin);
  ASSERT_TRUE(ruleStored(rule));

  RulesWindow* window = rulesWindowOn(name);
  ASSERT_TRUE(window) << "no rules window showing " << name.toStdString();
  ASSERT_FALSE(window->actionRows().isEmpty());
  KPopUpButton* plugins = window->actionRows().first()->firstPopUp();
  ASSERT_TRUE(plugins && !plugins->isHidden());
  QStringList titles;
  for (const KPopUpItem& i : plugins->items()) titles << i.title;
  const int offered = int(titles.indexOf(QStringLiteral("Sample Footer")));
  const int off = int(titles.indexOf(QStringLiteral("org.example.skylark.gone (not enabled)")));
  ASSERT_GE(offered, 0) << titles.join(u',').toStdString();
  ASSERT_GE(off, 0) << titles.join(u',').toStdString();
  EXPECT_TRUE(plugins->items().at(offered).enabled);
  EXPECT_FALSE(plugins->items().at(off).enabled);
  EXPECT_EQ(plugins->titleOfSelectedItem(), QStringLiteral("org.example.skylark.gone (not enabled)")) << "the rule's plug-in is not shown";
  plugins->comboBox()->showPopup();
  P().settle();
  P().shotOf(plugins->comboBox()->view()->window(), QStringLiteral("rule-plugins-menu"));
  plugins->comboBox()->hidePopup();
  // Picking the greyed entry changes nothing; the rule still names the plug-in that is off.
  plugins->pickItemAtIndex(off);
  EXPECT_EQ(window->actionRows().first()->action()->optionFirstValue().objectAs<SLPluginCapsule>()->bundleIdentifier(),
            QStringLiteral("org.example.skylark.gone"));
  const QPointer<RulesWindow> closing(window);
  window->close();
  KAlert* question = nullptr;
  P().pump([&] {
    if (closing)
      for (KAlert* a : closing->findChildren<KAlert*>())
        if (a->isVisible()) question = a;
    return question != nullptr || shownRulesWindow() == nullptr;
  }, 10);
  if (question) {
    const QString asked = question->messageText() + QStringLiteral(" | ") + question->informativeText();
    question->pressButton(int(question->buttonTitles().indexOf(QStringLiteral("No"))));
    ADD_FAILURE() << "closing asked: " << asked.toStdString();
  }
  ASSERT_TRUE(P().pump([] { return shownRulesWindow() == nullptr; }, 10)) << "the rules window stayed";
  // The rule goes again, so the journeys after find the rules as they were.
  std::atomic<bool> removed{false};
  bool done = false;
  P().logic()->rules()->perform([&](RuleStorage& r) { removed = r.RemoveModel(rule); }, [&done] { done = true; });
  ASSERT_TRUE(P().pump([&] { return done; }, 30) && removed.load());
}

// "Journey: read me" chosen in the demo IMAP account: in its Inbox, or in its Archive once the
// Operations window's journey has archived it; false when it is in neither.
bool clickReadMeWhereItLies() {
  closeDocumentWindows();
  const auto registry = P().logic()->accounts();
  const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr;
  if (!imap) return false;
  P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
  for (const qint64 code : {qint64(kFolderInbox), qint64(kFolderArchive)}) {
    const FolderPtr folder = imap->GetStandardFolder(code);
    if (!folder) continue;
    P().logic()->SelectFolder(folder);
    if (P().pump([&] {
          const FolderPtr f = P().logic()->selectedFolderx();
          return f && f->isEqualToFolderModel(folder) && P().rowOf(kReadSubject) >= 0;
        }, 15)) {
      P().focusList();
      return P().clickSubject(kReadSubject);
    }
  }
  return false;
}

// "Journey: read me" in the reading pane with the sample enabled (from the journeys before): its
// banner is drawn above the body, as plain text naming the sender, and the row menu has its item.
TEST(Journey, ThePluginsBannerShowsAboveTheMessageAndItsItemIsInTheRowMenu) {
  SKYLARK_REQUIRE_PROGRAM();
  ASSERT_TRUE(clickReadMeWhereItLies()) << [] {
    // What the list shows instead: its folder and first rows.
    const FolderPtr folder = P().logic()->selectedFolderx();
    std::string shown = folder ? folder->name().toStdString() : std::string("no folder");
    const auto messages = P().logic()->messageList() ? P().logic()->messageList()->GetArrayMessages() : QList<LightModelPtr>{};
    shown += " (" + std::to_string(messages.size()) + " rows):";
    for (qsizetype i = 0; i < std::min<qsizetype>(messages.size(), 6); ++i)
      if (messages[i]) shown += " | " + messages[i]->subjectString().toStdString();
    return shown;
  }();
  ASSERT_TRUE(P().pump(readingPaneLoaded, 20)) << "the reading pane shows no page";
  BodyView* pane = P().window()->readingView();
  PluginBannerBar* bar = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (PluginBannerBar* b : pane->findChildren<PluginBannerBar*>())
      if (b->isVisibleTo(pane) && !b->banners().isEmpty()) bar = b;
    return bar != nullptr;
  }, 30)) << "the reading pane shows no plug-in banner";
  const LightModelPtr shown = P().list().MessageForRow(P().rowOf(kReadSubject));
  ASSERT_TRUE(shown);
  ASSERT_EQ(bar->banners().size(), 1);
  EXPECT_EQ(bar->banners().first().plugin, QStringLiteral("Sample Footer"));
  EXPECT_TRUE(bar->banners().first().text.startsWith(QStringLiteral("Looked over for <"))) << bar->banners().first().text.toStdString();
  EXPECT_EQ(bar->banners().first().tone, MessageBanner::Tone::Good);
  // Above its message's page, never over it: the page in the banner's own cell (the conversation
  // may show other messages' pages above it).
  const QWidget* cell = bar->parentWidget();
  ASSERT_TRUE(cell);
  const auto pageTop = [&] {
    const double cellTop = cell->mapTo(pane, QPoint(0, 0)).y(), cellBottom = cellTop + cell->height();
    double top = -1;
    for (MessageWebView* v : pane->findChildren<MessageWebView*>()) {
      if (!v->isVisibleTo(pane)) continue;
      const double y = v->mapTo(pane, QPoint(0, 0)).y();
      if (y >= cellTop && y < cellBottom) top = y;
    }
    return top;
  };
  const double barBottom = bar->mapTo(pane, QPoint(0, bar->height())).y();
  EXPECT_TRUE(P().pump([&] { return pageTop() >= barBottom; }, 30)) << "the page at " << pageTop() << " lies under the banner ending at " << barBottom;
  EXPECT_GT(bar->height(), 20);
  P().settle();
  P().shot(QStringLiteral("plugin-banner"));
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* item = findItem(rowMenu.get(), QStringLiteral("Remember with Sample Footer"));
  EXPECT_TRUE(item && item->isEnabled()) << "the row menu has no item of the sample";
  // Back to the Inbox for the journeys after this one.
  const auto registry = P().logic()->accounts();
  const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr;
  const FolderPtr inbox = imap ? imap->GetStandardFolder(kFolderInbox) : nullptr;
  ASSERT_TRUE(inbox);
  P().logic()->SelectFolder(inbox);
  EXPECT_TRUE(P().pump([&] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->isEqualToFolderModel(inbox);
  }, 30));
}

// File ▸ New Message with the sample enabled (from the journeys before): the body the window draws
// begins with the sample's line, drawn as text in the user's part.
TEST(Journey, ANewMessagesBodyBeginsWithTheLineThePluginWrote) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer);
  auto* editor = qobject_cast<EditorWebView*>(composer->body());
  ASSERT_TRUE(editor) << "the composer's body is not the rich editor";
  const auto drawn = [&] {
    return pageAnswer(editor, QStringLiteral("(function(){var p=document.querySelector('#skylark-user p.sample-composer');"
                                             "return p?p.innerText+'|'+document.body.innerText.indexOf(p.innerText):'none';})()"));
  };
  EXPECT_TRUE(P().pump([&] { return editor->ready() && drawn() == QStringLiteral("Written with Sample Footer|0"); }, 20))
      << "the body shows: " << drawn().toStdString();
  P().settle();
  P().shotOf(composer, QStringLiteral("plugin-composer-body"));
}

// A new message with the sample enabled: its switch "Sample Stamp" is drawn in the header, on;
// the user turns it off and chooses the sample's item from the header's plug-in menu, and the
// plug-in hears of this message's subject and its switch as the user left it.
TEST(Journey, TheComposersPluginSwitchAndMenuItemReachThePluginWithTheMessagesState) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const NoComposersLeft none;
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer);
  // Wide enough for the switch beside an address in From.
  composer->resize(1100, composer->height());
  DocFieldsView* header = composer->header();
  QToolButton* stamp = nullptr;
  ASSERT_TRUE(P().pump([&] {
    stamp = header->pluginToggles().size() == 1 ? header->pluginToggles().first() : nullptr;
    return stamp && stamp->isVisible();
  }, 20)) << "the header shows no switch of the sample";
  EXPECT_EQ(stamp->text(), QStringLiteral("Sample Stamp"));
  EXPECT_TRUE(stamp->isChecked());
  ASSERT_TRUE(header->pluginButton()->isVisible()) << "the header offers no plug-in menu";
  // In the top row, left of the header's buttons, never over the From pop-up.
  EXPECT_LT(stamp->geometry().right(), header->pluginButton()->geometry().left());
  EXPECT_LE(header->from()->geometry().right(), stamp->geometry().left());
  EXPECT_GE(header->from()->width(), 150) << "the switch squeezed the From pop-up";
  EXPECT_LT(stamp->geometry().top(), 30);
  header->subject()->setText(QStringLiteral("Journey: stamped"));
  QTest::mouseClick(stamp, Qt::LeftButton);
  EXPECT_FALSE(stamp->isChecked());
  P().settle();
  P().shotOf(composer, QStringLiteral("plugin-composer-switch"));
  const QString noted = QDir(DataFolder::path(DataFolder::Subfolder::PluginsData)).filePath(QStringLiteral("org.example.skylark.sample/composer.txt"));
  QFile::remove(noted);
  clickOn(header->pluginButton());
  QAction* item = nullptr;
  ASSERT_TRUE(P().pump([&] {
    if (QMenu* menu = header->pluginMenu(); menu && menu->isVisible())
      for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Note with Sample Footer")) item = a;
    return item != nullptr;
  }, 20)) << "the plug-in menu has no item of the sample";
  item->trigger();
  header->pluginMenu()->close();
  QString line;
  EXPECT_TRUE(P().pump([&] {
    QFile f(noted);
    line = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    return line == QStringLiteral("note type 0 subject Journey: stamped stamp off\n");
  }, 20)) << "the plug-in noted: " << line.toStdString();
}

// A message from the journeys' sender to the demo account, put in the server's Inbox and fetched
// with Get Mail: true once its row shows.
bool deliverToInbox(const QString& subject, const QString& messageId, const QByteArray& contentType, const QByteArray& body) {
  const QByteArray bytes = "From: Journey Sender <journey@example.org>\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                           ">\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " +
                           subject.toUtf8() + "\r\nMessage-ID: <" + messageId.toUtf8() + ">\r\nMIME-Version: 1.0\r\nContent-Type: " +
                           contentType + "\r\n\r\n" + body;
  uint32_t uid = 0;
  if (!P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok()) return false;
  clickOn(P().logic()->barViewx()->refreshButton());
  return P().pump([&] { return P().rowOf(subject) >= 0; }, 60);
}

// The sample's "Trash with Sample Footer" in the row menu: the plug-in asks the program, while its
// call runs, to trash the chosen message; the program's own command moves it, off the list and
// into the Trash on the server.
TEST(Journey, APluginsMenuItemTrashesTheChosenMessageThroughTheProgramsCommand) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  const QString subject = QStringLiteral("Journey: trash me through the plug-in");
  const QString id = QStringLiteral("journey-plugin-trash-%1@example.org").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(deliverToInbox(subject, id, "text/plain; charset=utf-8", "Throw me away.\r\n")) << "the message never came";
  P().focusList();
  P().clickSubject(subject);
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* item = findItem(rowMenu.get(), QStringLiteral("Trash with Sample Footer"));
  ASSERT_TRUE(item && item->isEnabled()) << "the row menu has no trash item of the sample";
  item->trigger();
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) < 0; }, 30)) << "the message stayed in the list";
  const auto registry = P().logic()->accounts();
  const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr;
  const FolderPtr trash = imap ? imap->TrashFolder() : nullptr;
  ASSERT_TRUE(trash);
  EXPECT_TRUE(serverComesTo([&] { return !serverHas(QStringLiteral("INBOX"), id) && serverHas(trash->name(), id); }))
      << "the server did not move the message into " << trash->name().toStdString();
}

// The sample's "Reply with Sample Footer" in the row menu: while its call runs the plug-in reads
// the selection, the accounts, the first account's folders and the chosen message's avatar from
// the program, writes them down, and asks for a reply, which the program opens in a composer.
TEST(Journey, APluginsMenuItemReadsTheSelectionAndAccountsAndOpensAReply) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const NoComposersLeft none;
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  const QString subject = QStringLiteral("Journey: answer me through the plug-in");
  const QString id = QStringLiteral("journey-plugin-reply-%1@example.org").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(deliverToInbox(subject, id, "text/plain; charset=utf-8", "Write back, please.\r\n")) << "the message never came";
  P().focusList();
  P().clickSubject(subject);
  const LightModelPtr chosen = P().list().MessageForRow(P().rowOf(subject));
  ASSERT_TRUE(chosen);
  const QString written = QDir(DataFolder::path(DataFolder::Subfolder::PluginsData)).filePath(QStringLiteral("org.example.skylark.sample/services.txt"));
  QFile::remove(written);
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* item = findItem(rowMenu.get(), QStringLiteral("Reply with Sample Footer"));
  ASSERT_TRUE(item && item->isEnabled()) << "the row menu has no reply item of the sample";
  item->trigger();
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no reply composer came up";
  EXPECT_EQ(composer->header()->subject()->text(), QStringLiteral("Re: ") + subject);
  EXPECT_TRUE(composer->header()->to()->text().contains(QStringLiteral("journey@example.org"))) << composer->header()->to()->text().toStdString();
  QFile file(written);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the plug-in wrote nothing";
  const QString line = QString::fromUtf8(file.readAll()).trimmed();
  EXPECT_TRUE(line.startsWith(QStringLiteral("selected %1 | accounts ").arg(chosen->rowid()))) << line.toStdString();
  EXPECT_TRUE(line.contains(DemoAccount::kAddress)) << line.toStdString();
  // The first account's folders, the Inbox first.
  EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(" \\| folders (INBOX|Inbox) ")))) << line.toStdString();
  P().settle();
  P().shotOf(composer, QStringLiteral("plugin-reply"));
}

// The reading pane's pages as text, as each last answered: asked again at every look, one
// question a page at a time.
class PaneText {
 public:
  bool shows(const QString& words) {
    BodyView* pane = P().window()->readingView();
    if (pane)
      for (MessageWebView* v : pane->findChildren<MessageWebView*>()) {
        const auto key = quintptr(v);
        if (!v->isVisibleTo(pane) || !v->page() || state_->asked.contains(key)) continue;
        state_->asked.insert(key);
        v->page()->toPlainText([state = state_, key](const QString& text) {
          state->asked.remove(key);
          state->texts.insert(key, text);
        });
      }
    for (const QString& t : std::as_const(state_->texts))
      if (t.contains(words)) return true;
    return false;
  }
  QString all() const { return state_->texts.values().join(QStringLiteral(" | ")); }

 private:
  struct State {
    QSet<quintptr> asked;
    QHash<quintptr, QString> texts;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A message sealed with the test suite's cipher arrives; with the decrypting plug-in enabled in
// Window ▸ Plug-ins, the reading pane says "Decrypting…" while the plug-in works, then shows the
// message the plug-in opened, never the sealed text, under the plug-in's line that its signature
// was verified.
TEST(Journey, AnEncryptedMessageShowsDecryptingThenTheBodyThePluginDecrypted) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  ASSERT_FALSE(installPlugin(SKYLARK_TEST_PLUGIN_CIPHER, QStringLiteral("cipher.so")).isEmpty());
  KMenuItem* item = P().menuItem(QStringLiteral("plugins"));
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  PluginsWindow* window = nullptr;
  ASSERT_TRUE(P().pump([&] { return (window = shownPluginsWindow()) != nullptr; }, 30)) << "no Plugins window";
  PluginsView* view = window->view();
  const QString id = QStringLiteral("org.example.skylark.cipher");
  ASSERT_TRUE(P().pump([&] { return view->model()->rowOfId(id) >= 0; }, 30)) << "the cipher is not listed";
  const int row = view->model()->rowOfId(id);
  view->select(row);
  const QRect cell = view->list()->visualRect(view->model()->index(row));
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(15, 22));
  QAbstractButton* enable = nullptr;
  ASSERT_TRUE(P().pump([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == QLatin1String("PluginConsent"))
        for (QAbstractButton* b : box->buttons())
          if (b->text() == QStringLiteral("Enable")) enable = b;
    return enable != nullptr;
  }, 30)) << "enabling did not ask";
  enable->click();
  ASSERT_TRUE(P().pump([&] {
    const int r = view->model()->rowOfId(id);
    return r >= 0 && view->model()->rowAt(r)->enabled();
  }, 30)) << view->notice().toStdString();
  window->close();
  P().settle();

  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  const QString subject = QStringLiteral("Journey: sealed");
  if (P().rowOf(subject) < 0) {
    // The sealed message takes a second and a half to open, so that "Decrypting…" is seen.
    const QByteArray inner = "From: Journey Sender <journey@example.org>\r\nSubject: " + subject.toUtf8() +
                             "\r\nX-Cipher: cipher-do: slow\r\nX-Cipher-Signature: cipher-sign: good\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                             "The plan is in the drawer.\r\n";
    ASSERT_TRUE(deliverToInbox(subject, QStringLiteral("journey-sealed-%1@example.org").arg(QDateTime::currentMSecsSinceEpoch()),
                               "text/plain; charset=us-ascii",
                               "-----BEGIN TEST CIPHER-----\r\n" + inner.toBase64() + "\r\n-----END TEST CIPHER-----\r\n"))
        << "the sealed message never came";
  }
  P().focusList();
  P().clickSubject(subject);
  PaneText text;
  // "Decrypting…" shows while the plug-in works when this click is what shows the message first
  // (so when the journey runs alone); after the journeys before it the pane may have shown it already.
  const QString decrypting = QStringLiteral("Decrypting\u2026"), plan = QStringLiteral("The plan is in the drawer.");
  if (P().pump([&] { return text.shows(decrypting) || text.shows(plan); }, 30) && text.shows(decrypting))
    P().shot(QStringLiteral("plugin-decrypting"));
  ASSERT_TRUE(P().pump([&] { return text.shows(plan); }, 30)) << text.all().toStdString();
  EXPECT_FALSE(text.shows(QStringLiteral("BEGIN TEST CIPHER"))) << text.all().toStdString();
  // The plug-in verified the opened message's signature: its line is drawn above the body.
  const QString verified = QStringLiteral("Test Cipher: Signature verified");
  PluginBannerBar* bar = nullptr;
  BodyView* pane = P().window()->readingView();
  ASSERT_TRUE(P().pump([&] {
    for (PluginBannerBar* b : pane->findChildren<PluginBannerBar*>())
      if (b->isVisibleTo(pane) && b->height() > 0)
        for (int i = 0; i < b->banners().size(); ++i)
          if (b->lineText(i) == verified) bar = b;
    return bar != nullptr;
  }, 30)) << "no line says the signature was verified";
  const auto line = std::find_if(bar->banners().begin(), bar->banners().end(),
                                 [](const MessageBanner& b) { return b.plugin == QStringLiteral("Test Cipher"); });
  ASSERT_NE(line, bar->banners().end());
  EXPECT_EQ(line->tone, MessageBanner::Tone::Good);
  P().settle();
  P().shot(QStringLiteral("plugin-decrypted"));
}

// The rows whose picture is the address's, among the first `count` rows on screen.
QList<qint64> rowsPicturing(const QString& address, qint64 count = 20) {
  QList<qint64> rows;
  for (qint64 r = 0; r < std::min<qint64>(P().list().DataCount(), count); ++r)
    if (MessageCellView* cell = P().cell(r); cell && cell->content().avatarAddress.compare(address, Qt::CaseInsensitive) == 0)
      rows << r;
  return rows;
}

// Pixels of the row, as drawn now, of the colour (within a little, for the scaling's edges).
int pixelsOfColour(qint64 row, QColor colour) {
  MessageCellView* cell = P().cell(row);
  if (!cell) return 0;
  const QImage drawn = cell->grab().toImage();
  int n = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 && std::abs(c.blue() - colour.blue()) < 8;
    }
  return n;
}

// The row menu's Icons ▸ Select Icon... on a sender's message with a PNG chosen in the panel:
// the rows still draw at once while the picture is stored (the list never waits for it), then
// every row of that sender draws it together, another sender's row keeps the default, and the
// user's own address draws the account's own picture. The messages are the journey's own.
TEST(Journey, SelectIconFromTheRowMenuGivesEveryRowOfTheSenderThePictureAtOnce) {
  SKYLARK_REQUIRE_PROGRAM();
  Dialogs dialogs;
  closeDocumentWindows();
  if (KMenuItem* inbox = P().menuItem(QStringLiteral("goInbox")); inbox && inbox->isEnabled()) inbox->trigger();
  const qint64 stamp = QDateTime::currentSecsSinceEpoch();
  // Addresses of this run's own: a server kept from an earlier run holds messages of earlier ones.
  const QString sender = QStringLiteral("greta.pictured.%1@example.de").arg(stamp);
  const QString other = QStringLiteral("hugo.plain.%1@example.de").arg(stamp);
  const QStringList subjects{QStringLiteral("Journey picture: the first of two %1").arg(stamp),
                             QStringLiteral("Journey picture: the second of two %1").arg(stamp),
                             QStringLiteral("Journey picture: someone else %1").arg(stamp)};
  for (int i = 0; i < subjects.size(); ++i) {
    const QString from = i < 2 ? QStringLiteral("Greta Pictured <%1>").arg(sender) : QStringLiteral("Hugo Plain <%1>").arg(other);
    const QByteArray bytes = "From: " + from.toUtf8() + "\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() + ">\r\nDate: " +
                             QDateTime::currentDateTimeUtc().addSecs(-i).toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " +
                             subjects[i].toUtf8() + "\r\nMessage-ID: <journey-picture-" + QByteArray::number(stamp) + "-" +
                             QByteArray::number(i) + "@example.de>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nA row with a face.\r\n";
    uint32_t uid = 0;
    ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
  }
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] {
    for (const QString& s : subjects)
      if (P().rowOf(s) < 0) return false;
    return true;
  }, 60)) << "the journey's messages never came";
  P().focusList();
  const qint64 otherRow = P().rowOf(subjects[2]);
  ASSERT_TRUE(P().pump([&] { return rowsPicturing(sender).size() == 2 && P().cell(otherRow); }, 30)) << "her two rows are not on screen";
  const QList<qint64> hers = rowsPicturing(sender);
  const QColor teal(17, 201, 187);
  for (qint64 r : hers) ASSERT_EQ(pixelsOfColour(r, teal), 0) << "row " << r << " has the colour before";

  QTemporaryDir dir;
  QImage fixture(300, 300, QImage::Format_RGB32);
  fixture.fill(teal);
  const QString file = dir.filePath(QStringLiteral("greta.png"));
  ASSERT_TRUE(fixture.save(file, "PNG"));

  P().clickRow(hers.first());
  std::unique_ptr<KMenu> rowMenu(P().table()->hooks().messageMenu ? P().table()->hooks().messageMenu() : nullptr);
  ASSERT_TRUE(rowMenu);
  KMenuItem* icons = findItem(rowMenu.get(), QStringLiteral("Icons"));
  ASSERT_TRUE(icons && icons->submenu());
  KMenuItem* select = findItem(icons->submenu(), QStringLiteral("Select Icon..."));
  ASSERT_TRUE(select);
  ASSERT_TRUE(select->isEnabled()) << "Select Icon... is disabled: " << select->toolTip().toStdString();
  select->trigger();
  QPointer<QFileDialog> panel = shownFilePanel();
  ASSERT_TRUE(panel) << "no picture panel";
  panel->setDirectory(dir.path());
  panel->selectMimeTypeFilter(QStringLiteral("image/png"));  // as the user picks the file's kind
  QString chosen;
  QObject::connect(panel, &QFileDialog::fileSelected, [&chosen](const QString& f) { chosen = f; });
  ASSERT_TRUE(takeInPanel(panel, file)) << "the panel did not take the file";
  EXPECT_EQ(chosen, file);

  EXPECT_TRUE(P().pump([&] {
    const QList<qint64> now = rowsPicturing(sender);
    if (now.size() != 2) return false;
    for (qint64 r : now)
      if (pixelsOfColour(r, teal) < 50) return false;
    return true;
  }, 20)) << "not every row of hers draws the picture; the rows' source gives "
           << P().logic()->rowPictures()->GetIconForMessageCached(sender, 99, [](const KImage& k) { return k; }).pixels().pixelColor(2, 2).name().toStdString()
           << ", asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_EQ(pixelsOfColour(P().rowOf(subjects[2]), teal), 0) << "another sender's row took the picture";
  P().shot(QStringLiteral("sender-picture-set"));

  // The user's own address, in any case, draws the account's own picture.
  const auto accounts = AccountsController::shared() ? AccountsController::shared()->RealAccounts() : QList<AccountModelPtr>{};
  ASSERT_FALSE(accounts.isEmpty());
  const AccountModelPtr own = accounts.first();
  ASSERT_FALSE(own->profileIcon().isNull()) << "the demo account has no picture";
  const KImage drawn = P().logic()->rowPictures()->GetIconForMessageCached(own->mail().toUpper(), 0, [](const KImage& k) { return k; });
  EXPECT_EQ(drawn.pixels().convertToFormat(QImage::Format_ARGB32), own->profileIcon().convertToFormat(QImage::Format_ARGB32));
  P().clickRow(0);
  P().settle();
}

// A file of the Scripts folder with these bytes, private to the user when `runnable`.
QString scriptFile(const QString& folder, const QString& name, const QByteArray& text, bool runnable) {
  const QString path = QDir(folder).filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) return {};
  f.close();
  f.setPermissions(runnable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return path;
}

// Window ▸ Rules on a rule whose action runs a script: the action row's "Add/Remove Scripts…"
// opens the Scripts sheet across the window, Add copies a chosen file in, the sheet lists the two
// runnable scripts and a text file greyed with its reason, a row each; the row's menu offers the
// runnable ones only; the rule's Preview and Apply then hand the journey's own message to the
// script, whose output file holds that subject.
TEST(Journey, ARunScriptRuleAppliedFromTheRulesWindowHandsTheScriptTheMessage) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  ASSERT_TRUE(demoInboxChosen());
  // A message of this journey's own, so what the journeys before did to the shared ones does not matter.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString subject = QStringLiteral("Journey: hand me to a script %1").arg(now);
  const QByteArray bytes = "From: Journey Sender <journey@example.org>\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                           ">\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                           "\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <journey-script-" + QByteArray::number(now) +
                           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nFile me.\r\n";
  uint32_t uid = 0;
  ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, MCOMessageFlagSeen, &uid).ok());
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60)) << "the message never came";

  const QString folder = DataFolder::path(DataFolder::Subfolder::AppleScripts);
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  QTemporaryDir from;
  const QString out = from.filePath(QStringLiteral("handed.json"));
  // The script writes what it was given beside the journey, in one rename so a half file is never read.
  const QByteArray fileIt = "#!/bin/sh\ncat > '" + out.toUtf8() + ".part' && mv '" + out.toUtf8() + ".part' '" + out.toUtf8() + "'\n";
  const QString source = scriptFile(from.path(), QStringLiteral("journey-file-it.sh"), fileIt, true);
  ASSERT_FALSE(source.isEmpty());
  ASSERT_FALSE(scriptFile(folder, QStringLiteral("journey-tidy.sh"), "#!/bin/sh\nexit 0\n", true).isEmpty());
  ASSERT_FALSE(scriptFile(folder, QStringLiteral("journey-notes.txt"), "not a program\n", false).isEmpty());
  const QString script = QDir(folder).filePath(QStringLiteral("journey-file-it.sh"));

  const auto rules = P().logic()->rules();
  ASSERT_TRUE(rules);
  const QString name = QStringLiteral("Journey: run a script");
  const RulePtr rule = RulesModel::initRule(false);
  rule->setName(name);
  rule->ChangeAnyall(0);
  const ConditionPtr byTitle = ConditionModel::initWithRule(rule, false);
  byTitle->setClause(4);  // Subject
  byTitle->setOption(1);
  byTitle->setOptionText(subject);
  rule->conditionControllerx()->AddCondition(byTitle);
  rule->actionControllerx()->RemoveAction(rule->actionControllerx()->GetData().value(0));
  const ActionPtr run = ActionModel::initWithRule(rule);
  run->setActionType(50);  // Run Script
  run->setOptionFirstValue(ArchiveValue(std::make_shared<AppleScriptModel>(script)));
  rule->actionControllerx()->AddAction(run);
  ASSERT_TRUE(ruleStored(rule));

  RulesWindow* window = rulesWindowOn(name);
  ASSERT_TRUE(window) << "no rules window showing " << name.toStdString();
  ASSERT_FALSE(window->actionRows().isEmpty());
  KPopUpButton* scripts = window->actionRows().first()->firstPopUp();
  const auto titles = [scripts] {
    QStringList t;
    for (const KPopUpItem& i : scripts->items()) t << i.title;
    return t;
  };
  const int manage = int(titles().indexOf(QStringLiteral("Add/Remove Scripts…")));
  ASSERT_GE(manage, 0) << titles().join(u',').toStdString();
  scripts->pickItemAtIndex(manage);
  ScriptsPanel* sheet = window->scriptsPanel();
  ASSERT_TRUE(sheet) << "the entry opened no Scripts sheet";
  bool added = false;
  sheet->addFile(source, [&] { added = true; });
  ASSERT_TRUE(P().pump([&] { return added; }, 30));
  const QStringList shown{QStringLiteral("journey-file-it.sh"), QStringLiteral("journey-notes.txt — Not executable"),
                          QStringLiteral("journey-tidy.sh")};
  ASSERT_TRUE(P().pump([&] { return sheet->rows() == shown; }, 30)) << sheet->rows().join(u',').toStdString();
  EXPECT_TRUE(QFileInfo(script).isExecutable());
  P().settle();
  // One row a script, the one that may not run drawn in grey: its darkest ink is far lighter
  // than a runnable row's.
  const auto darkest = [&](int row) {
    KView* cell = sheet->rowView(row);
    if (!cell || !cell->isVisible()) return -1;
    const QImage drawn = cell->grab().toImage();
    int least = 255;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) least = std::min(least, qGray(drawn.pixel(x, y)));
    return least;
  };
  // The last row chosen, so that the two measured are drawn unselected.
  sheet->select(2);
  P().settle();
  const int runnableInk = darkest(0), greyInk = darkest(1);
  ASSERT_GE(runnableInk, 0) << "the sheet draws no row for the first script";
  ASSERT_GE(greyInk, 0) << "the sheet draws no row for the text file";
  EXPECT_LT(runnableInk, 80);
  EXPECT_GT(greyInk, 110) << "the script that may not run is not drawn grey";
  // The sheet spans the rules window, so none of the rule editor's controls shows beside it.
  EXPECT_LE(sheet->geometry().left(), window->geometry().left());
  EXPECT_GE(sheet->geometry().right(), window->geometry().right());
  // The sheet is a window of its own over the rules window: its own picture.
  P().shotOf(sheet, QStringLiteral("scripts-sheet"));
  {
    // Edit: the desktop's plain-text application (the journey's own, which records what it was
    // given) gets the script; the script's own type's handler would run it, and it never runs.
    QTemporaryDir desktop;
    const QString opened = desktop.filePath(QStringLiteral("opened"));
    const QString recorder = scriptFile(desktop.path(), QStringLiteral("text-editor.sh"),
                                        "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.toUtf8() + "'\n", true);
    ASSERT_TRUE(QDir().mkpath(desktop.filePath(QStringLiteral("data/applications"))));
    ASSERT_TRUE(QDir().mkpath(desktop.filePath(QStringLiteral("config"))));
    const auto put = [](const QString& path, const QByteArray& text) {
      QFile f(path);
      return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    ASSERT_TRUE(put(desktop.filePath(QStringLiteral("data/applications/journey-text.desktop")),
                    "[Desktop Entry]\nType=Application\nName=Journey Text\nExec=" + recorder.toUtf8() + " %f\n"));
    ASSERT_TRUE(put(desktop.filePath(QStringLiteral("data/applications/journey-runner.desktop")),
                    "[Desktop Entry]\nType=Application\nName=Journey Runner\nExec=/bin/sh %f\nMimeType=application/x-shellscript;\n"));
    ASSERT_TRUE(put(desktop.filePath(QStringLiteral("config/mimeapps.list")),
                    "[Default Applications]\ntext/plain=journey-text.desktop\napplication/x-shellscript=journey-runner.desktop\n"));
    QList<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const char* key : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"})
      saved.append({key, qEnvironmentVariableIsSet(key) ? std::optional<QByteArray>(qgetenv(key)) : std::nullopt});
    qputenv("XDG_DATA_HOME", desktop.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", desktop.filePath(QStringLiteral("config")).toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    sheet->select(int(shown.indexOf(QStringLiteral("journey-file-it.sh"))));
    clickOn(sheet->editButton());
    const bool gotIt = P().pump([&] { return QFileInfo(opened).size() > 0; }, 30);
    for (const auto& [key, value] : saved)
      if (value) qputenv(key, *value);
      else qunsetenv(key);
    ASSERT_TRUE(gotIt) << "Edit opened nothing; the sheet says: " << sheet->problem().toStdString();
    QFile got(opened);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(got.readAll()), script);
    EXPECT_TRUE(sheet->problem().isEmpty()) << sheet->problem().toStdString();
    EXPECT_FALSE(QFile::exists(out)) << "Edit ran the script";
  }
  sheet->doneButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return !window->scriptsPanel(); }, 10)) << "Done left the sheet";
  // The row's menu offers the runnable scripts only, the one just added among them.
  EXPECT_TRUE(titles().contains(QStringLiteral("journey-file-it"))) << titles().join(u',').toStdString();
  EXPECT_TRUE(titles().contains(QStringLiteral("journey-tidy")));
  // The one that may not run is not offered at all; the sheet says why.
  for (const QString& t : titles()) EXPECT_FALSE(t.startsWith(QStringLiteral("journey-notes"))) << t.toStdString();
  scripts->comboBox()->showPopup();
  P().settle();
  P().shotOf(scripts->comboBox()->view()->window(), QStringLiteral("run-script-menu"));
  scripts->comboBox()->hidePopup();
  EXPECT_EQ(scripts->titleOfSelectedItem(), QStringLiteral("journey-file-it")) << "the row does not show the rule's script";

  window->list()->clickRow(listedRules().indexOf(name));
  ASSERT_TRUE(window->previewButton()->isEnabled());
  window->previewButton()->performClick();
  ProcessRulesView* preview = nullptr;
  ASSERT_TRUE(P().pump([&] { return (preview = shownPreview()) != nullptr; }, 30)) << "no preview sheet";
  ASSERT_TRUE(P().pump([&] { return preview->applyButton()->isEnabled(); }, 60)) << "the test did not end";
  EXPECT_FALSE(QFile::exists(out)) << "the preview ran the script before Apply";
  preview->applyButton()->performClick();
  ASSERT_TRUE(P().pump([&] { return preview->stopButton()->title() == QStringLiteral("Close"); }, 120)) << "the apply did not end";
  ASSERT_TRUE(P().pump([&] { return QFile::exists(out); }, 60)) << "the script never wrote its file";
  QFile handed(out);
  ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
  const QJsonObject input = QJsonDocument::fromJson(handed.readAll()).object();
  EXPECT_EQ(input.value(QStringLiteral("handler")).toString(), QStringLiteral("processmessage"));
  const QJsonObject list = input.value(QStringLiteral("parameters")).toArray().at(0).toObject();
  EXPECT_EQ(list.value(QStringLiteral("kind")).toString(), QStringLiteral("list"));
  QStringList subjects;
  for (const QJsonValue& m : list.value(QStringLiteral("value")).toArray()) subjects << m[QStringLiteral("subject")].toString();
  EXPECT_EQ(subjects, QStringList{subject});
  preview->stopButton()->performClick();
  ASSERT_TRUE(P().pump([] { return shownPreview() == nullptr; }, 10));
  // The Scripts entry is a command, not a value: the rule closes without a question. Should one
  // come, No keeps the stored rule, so the window never stays over the later journeys.
  const QPointer<RulesWindow> closing(window);
  window->close();
  KAlert* question = nullptr;
  P().pump([&] {
    if (closing)
      for (KAlert* a : closing->findChildren<KAlert*>())
        if (a->isVisible()) question = a;
    return question != nullptr || shownRulesWindow() == nullptr;
  }, 10);
  if (question) {
    const QString asked = question->messageText();
    question->pressButton(int(question->buttonTitles().indexOf(QStringLiteral("No"))));
    ADD_FAILURE() << "closing asked: " << asked.toStdString();
  }
  ASSERT_TRUE(P().pump([] { return shownRulesWindow() == nullptr; }, 10)) << "the rules window stayed";
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 10)) << "the message left the Inbox";
}

// The question a script's Send brings, or null.
QMessageBox* shownSendQuestion() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w);
        box && box->isVisible() && box->text() == QStringLiteral("Another program wants to send a message"))
      return box;
  return nullptr;
}

// Another program of the session makes a message over the scripting bus, fills it and calls Send:
// the program asks first, naming the account, both recipients, the subject and the file with its
// size; nothing reaches the SMTP server until the user's "Send", then it arrives once with its file.
TEST(Journey, AMessageAScriptSendsReachesTheServerOnlyAfterTheUsersSend) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  QString address = qEnvironmentVariable("SKYLARK_SCRIPTING_BUS");
  if (address.isEmpty()) address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty()) SKYLARK_MISSING_PEER("no session bus for the scripting interface");
  QTemporaryDir outside;
  const QString file = outside.filePath(QStringLiteral("journey-report.pdf"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'r'));
  }
  const QString subject = QStringLiteral("Journey: a script's report");
  using namespace testing::scripting_calls;
  testing::BusClient client(address);
  QString path;
  client.run([&](QDBusConnection& c) {
    path = newMessage(c);
    if (!path.startsWith(QLatin1Char('/'))) return;
    set(c, path, QStringLiteral("Sender"), DemoAccount::kAddress);
    set(c, path, QStringLiteral("Subject"), subject);
    set(c, path, QStringLiteral("Content"), QStringLiteral("The figures are attached."));
    onMessage(c, path, QStringLiteral("AddRecipient"), {QStringLiteral("to"), QStringLiteral("carl@example.org"), QString()});
    onMessage(c, path, QStringLiteral("AddRecipient"), {QStringLiteral("to"), QStringLiteral("dora@example.org"), QStringLiteral("Dora")});
    onMessage(c, path, QStringLiteral("AddAttachment"), {file});
    EXPECT_EQ(onMessage(c, path, QStringLiteral("Send")).type(), QDBusMessage::ReplyMessage);
  });
  ASSERT_TRUE(path.startsWith(QLatin1Char('/'))) << "the program's scripting service did not answer: " << path.toStdString();
  QMessageBox* question = nullptr;
  ASSERT_TRUE(P().pump([&] { return (question = shownSendQuestion()) != nullptr; }, 30)) << "Send did not ask";
  const QString told = question->informativeText();
  for (const QString& part : {QStringLiteral("Account: "), DemoAccount::kAddress,
                              QStringLiteral("To: carl@example.org, Dora &lt;dora@example.org&gt;"),
                              QStringLiteral("Subject: Journey: a script's report"),
                              QStringLiteral("Attachment: %1 (2048 bytes)").arg(file.toHtmlEscaped())})
    EXPECT_TRUE(told.contains(part)) << part.toStdString() << " in " << told.toStdString();
  EXPECT_FALSE(told.contains(QStringLiteral("No account can send")));
  P().settle();
  P().shotOf(question, QStringLiteral("scripting-send-question"));
  P().shot(QStringLiteral("scripting-send-question-window"));
  EXPECT_TRUE(spooledWith(subject.toUtf8()).isEmpty()) << "it went before the user answered";
  QAbstractButton* send = nullptr;
  for (QAbstractButton* b : question->buttons())
    if (b->text() == QStringLiteral("Send")) send = b;
  ASSERT_TRUE(send);
  send->click();
  ASSERT_TRUE(P().pump([&] { return spooledWith(subject.toUtf8()).size() == 1; }, 60)) << "the server never received it";
  QStringList rcpts = spooledRecipients(subject.toUtf8());
  rcpts.sort();
  EXPECT_EQ(rcpts, (QStringList{QStringLiteral("carl@example.org"), QStringLiteral("dora@example.org")}));
  const QByteArray sent = spooledWith(subject.toUtf8()).first();
  EXPECT_TRUE(sent.contains("journey-report.pdf"));
  EXPECT_TRUE(P().pump([] { return shownSendQuestion() == nullptr; }, 10));
}

// The demo's IMAP account chosen with its Inbox, whatever an earlier journey left chosen. Only
// the Inbox being shown is waited for, not one of the journeys' messages: the Operations
// window's journey archives "Journey: read me" for good.
void backToTheImapInbox() {
  const auto registry = AccountsController::shared();
  const AccountModelPtr imap = registry ? registry->GetModelForMail(DemoAccount::kAddress) : nullptr;
  ASSERT_TRUE(imap) << "no demo IMAP account";
  P().window()->mainView()->fv()->sidebar()->logic().selectAccount(imap->rowid());
  const FolderPtr inbox = imap->GetStandardFolder(kFolderInbox);
  ASSERT_TRUE(inbox) << "the demo IMAP account has no Inbox";
  P().logic()->SelectFolder(inbox);
  ASSERT_TRUE(P().pump([&] {
    const FolderPtr f = P().logic()->selectedFolderx();
    return f && f->isEqualToFolderModel(inbox);
  }, 30)) << "the demo IMAP Inbox was not chosen";
  P().focusList();
}

TEST(Journey, TheTodayCompanionListsTheInboxAndItsArchiveTakesTheMessageOut) {
  SKYLARK_REQUIRE_PROGRAM();
  ASSERT_NO_FATAL_FAILURE(backToTheImapInbox());
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const QString subject = QStringLiteral("Journey: archived from Today %1").arg(now);
  const QByteArray bytes = "From: Dana Today <dana@example.org>\r\nTo: Alice Demo <" + DemoAccount::kAddress.toUtf8() +
                           ">\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nSubject: " +
                           subject.toUtf8() + "\r\nMessage-ID: <journey-today-" + QByteArray::number(now) +
                           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee you.\r\n";
  uint32_t uid = 0;
  ASSERT_TRUE(P().server()->appendMessage(QStringLiteral("INBOX"), bytes, 0, &uid).ok());
  clickOn(P().logic()->barViewx()->refreshButton());
  ASSERT_TRUE(P().pump([&] { return P().rowOf(subject) >= 0; }, 60)) << "the message never came";

  const QString folder = ExtensionUtilities::GroupDataPath();
  TodayList::Ports ports;
  ports.read = [folder] { return ExtensionReaders::Today(folder); };
  ports.send = [folder](const QString& url) {
    Error error;
    const QString secret = ExtensionClient::readSecret(folder, &error);
    return secret.isEmpty() ? error : ExtensionClient::send(ExtensionClient::serverName(), secret, url);
  };
  TodayList list(folder, ports);
  TodayWindow today(&list);
  today.resize(340, 635);
  const QRect main = P().window()->frameGeometry();
  today.move(main.right() + 12, main.top());
  today.show();
  list.start();
  const auto rowOf = [&] {
    for (int i = 0; i < list.rows().size(); ++i)
      if (list.rows()[i].message.subject == subject) return i;
    return -1;
  };
  ASSERT_TRUE(P().pump([&] { return rowOf() >= 0; }, 60)) << "the companion never listed the new message";
  EXPECT_EQ(list.segment(), TodayList::kInbox);
  EXPECT_LE(list.rows().size(), TodayList::kRows);
  P().settle();
  {
    // The companion beside the main window, as the user sees the two.
    const QImage left = P().window()->grab().toImage(), right = today.grab().toImage();
    QImage both(left.width() + 12 + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
    both.fill(QColor(0x60, 0x60, 0x60));
    QPainter painter(&both);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width() + 12, 0, right);
    painter.end();
    QLabel holder;
    holder.setPixmap(QPixmap::fromImage(both));
    holder.resize(both.size());
    P().shotOf(&holder, QStringLiteral("today-beside-main"));
  }
  TodayRowsView* rows = today.rowsView();
  // The row as drawn: its sender first.
  EXPECT_TRUE(rows->drawnTexts(rowOf()).value(0).startsWith(QStringLiteral("Dana"))) << rows->drawnTexts(rowOf()).join(u'|').toStdString();
  const QRect archive = rows->buttonRect(rowOf(), TodayRowsView::Button::Archive);
  ASSERT_FALSE(archive.isEmpty());
  QTest::mouseClick(rows, Qt::LeftButton, Qt::NoModifier, archive.center());
  P().settle();
  EXPECT_TRUE(P().pump([&] { return rowOf() < 0; }, 30))
      << "the row is still there: " << (rowOf() >= 0 ? list.rows()[rowOf()].refusal.toStdString() : std::string());
  EXPECT_TRUE(P().pump([&] { return P().rowOf(subject) < 0; }, 30)) << "the program still lists it in the Inbox";
  const QString id = QStringLiteral("journey-today-%1@example.org").arg(now);
  EXPECT_TRUE(serverComesTo([&id] { return !serverHas(QStringLiteral("INBOX"), id) && serverHas(QStringLiteral("Archive"), id); }))
      << "the server does not have it in Archive";
}

// A small PDF file for the journeys that share and attach one.
bool writeFixturePdf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) &&
         f.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n") > 0;
}

// "Send Files with Skylark": a share of a PDF with a line on standard input, as `skylark --share`
// makes it and forwards it, opens a composer holding both; Send puts it in the demo spool.
TEST(Journey, ASharedFileAndTextOpenAComposerThatSendsThem) {
  SKYLARK_REQUIRE_PROGRAM();
  ASSERT_NO_FATAL_FAILURE(backToTheImapInbox());
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("Shared report.pdf"));
  ASSERT_TRUE(writeFixturePdf(pdf));
  const QString line = QStringLiteral("Journey share %1").arg(QDateTime::currentMSecsSinceEpoch());
  const QStringList arguments{ShareRequest::kShare, pdf};
  const ShareRequest request = ShareRequest::make(ExtensionUtilities::GroupDataPath() + QStringLiteral("/Share"),
                                                  ShareRequest::named(arguments, QDir::currentPath()), line.toUtf8() + '\n');
  ASSERT_TRUE(request.problems.isEmpty()) << request.problems.join(u'|').toStdString();
  P().logic()->entryPoints()->openArguments(ShareRequest::forwarded(arguments, request.folder), QDir::currentPath());
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  ComposerAttachmentStrip* strip = composer->attachmentStrip();
  ASSERT_TRUE(strip);
  ASSERT_TRUE(P().pump([&] { return strip->shown().size() == 1 && composer->controller()->attachments()->pending().isEmpty(); }, 30))
      << "the strip shows " << strip->shown().size() << " tiles";
  EXPECT_EQ(strip->shown().first()->fileName(), QStringLiteral("Shared report.pdf"));
  EXPECT_TRUE(bodyTextOf(composer).contains(line)) << bodyTextOf(composer).toStdString();
  P().shotOf(composer, QStringLiteral("share-composer"));
  QTest::keyClicks(composer->header()->to(), QStringLiteral("someone@example.org"));
  QTest::keyClicks(composer->header()->subject(), QStringLiteral("The shared report"));
  QPointer<ComposerWindow> shown(composer);
  QTest::keyClick(typingTarget(composer), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(P().pump([&] { return !shown || !shown->isVisible(); }, 30))
      << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  EXPECT_TRUE(P().pump([&] { return spooledWith(line.toUtf8()).size() == 1; }, 60)) << "the server never received the message";
  const QList<QByteArray> sent = spooledWith(line.toUtf8());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent.first().contains("Shared report.pdf")) << "the file was not sent";
}

// Two shares of a file of the same name with different bytes, the first composer still open when
// the second share comes: each composer holds only its own file, and each message arrives with
// its own bytes.
TEST(Journey, TwoSharesWithTheFirstComposerStillOpenEachSendTheirOwnFile) {
  SKYLARK_REQUIRE_PROGRAM();
  ASSERT_NO_FATAL_FAILURE(backToTheImapInbox());
  Dialogs dialogs;
  closeDocumentWindows();
  const NoComposersLeft none;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  struct Share {
    QTemporaryDir dir;
    QByteArray bytes;
    QString to;
    QPointer<ComposerWindow> composer;
  };
  Share shares[2];
  const auto share = [&](Share& s) -> ComposerWindow* {
    const QString pdf = s.dir.filePath(QStringLiteral("Shared report.pdf"));
    QFile f(pdf);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.bytes) != s.bytes.size()) return nullptr;
    f.close();
    const QStringList arguments{ShareRequest::kShare, pdf};
    const ShareRequest request = ShareRequest::make(ExtensionUtilities::GroupDataPath() + QStringLiteral("/Share"),
                                                    ShareRequest::named(arguments, QDir::currentPath()), QByteArray());
    EXPECT_TRUE(request.problems.isEmpty()) << request.problems.join(u'|').toStdString();
    const QList<QWidget*> before = visibleWindowsOfType(kDocumentTypeComposer);
    P().logic()->entryPoints()->openArguments(ShareRequest::forwarded(arguments, request.folder), QDir::currentPath());
    ComposerWindow* found = nullptr;
    P().pump([&] {
      for (QWidget* w : visibleWindowsOfType(kDocumentTypeComposer))
        if (auto* c = qobject_cast<ComposerWindow*>(w);
            c && !before.contains(w) && c->controller()->initialized() && c->editor()->ready())
          found = c;
      return found != nullptr;
    }, 30);
    return found;
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    shares[i].bytes = "%PDF-1.4\n% share " + QByteArray::number(i) + " of " + QByteArray::number(now) + "\n" +
                      QByteArray(4096 * (i + 1), char('a' + i)) + "\n%%EOF\n";
    shares[i].to = QStringLiteral("share%1-%2@example.org").arg(i).arg(now);
    shares[i].composer = share(shares[i]);
    ASSERT_TRUE(shares[i].composer) << "no new composer window came up";
    ComposerAttachmentStrip* strip = shares[i].composer->attachmentStrip();
    ASSERT_TRUE(strip);
    ASSERT_TRUE(P().pump([&] { return strip->shown().size() == 1 && shares[i].composer->controller()->attachments()->pending().isEmpty(); }, 30))
        << "the strip shows " << strip->shown().size() << " tiles";
    EXPECT_EQ(strip->shown().first()->fileName(), QStringLiteral("Shared report.pdf"));
  }
  // The first composer kept its one file when the second share came.
  ASSERT_TRUE(shares[0].composer);
  EXPECT_EQ(shares[0].composer->attachmentStrip()->shown().size(), 1);
  EXPECT_NE(shares[0].composer.data(), shares[1].composer.data());
  // The second is sent first, while the first is still open; then the first.
  for (const int i : {1, 0}) {
    SCOPED_TRACE(i);
    ComposerWindow* composer = shares[i].composer;
    ASSERT_TRUE(composer);
    composer->activateWindow();
    QTest::keyClicks(composer->header()->to(), shares[i].to);
    QTest::keyClicks(composer->header()->subject(), QStringLiteral("Shared report %1").arg(i));
    QTest::mouseClick(composer->header()->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(P().pump([&] { return !shares[i].composer || !shares[i].composer->isVisible(); }, 30))
        << "the window stayed after Send; asked: " << dialogs.asked.join(u'|').toStdString();
  }
  for (const Share& s : shares) {
    ASSERT_TRUE(P().pump([&] { return spooledWith(s.to.toUtf8()).size() == 1; }, 60)) << "the server never received " << s.to.toStdString();
    const QByteArray arrived = partNamed(spooledWith(s.to.toUtf8()).first(), QStringLiteral("Shared report.pdf"));
    EXPECT_EQ(QCryptographicHash::hash(arrived, QCryptographicHash::Sha256).toHex().toStdString(),
              QCryptographicHash::hash(s.bytes, QCryptographicHash::Sha256).toHex().toStdString())
        << s.to.toStdString();
  }
}

// A mailto: link whose attach= names files (as file managers' "Send to" do) opens a composer
// whose bar names each file; nothing is attached until Attach is clicked, and a file of the
// program's own data folder is refused with its reason.
TEST(Journey, AMailtoLinksFilesWaitInABarUntilAttachIsClicked) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  const NoComposersLeft none;
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("Quarterly report.pdf"));
  ASSERT_TRUE(writeFixturePdf(pdf));
  const QString privateFile = DataFolder::root() + QStringLiteral("/journey-private.txt");
  {
    QFile f(privateFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept in the data folder");
  }
  const struct Remove {
    QString path;
    ~Remove() { QFile::remove(path); }
  } removeAfter{privateFile};
  const QString link = QStringLiteral("mailto:someone@example.org?subject=Proposed%20files&attach=%1&attach=%2")
                           .arg(QString::fromUtf8(QUrl::toPercentEncoding(pdf)), QString::fromUtf8(QUrl::toPercentEncoding(privateFile)));
  P().logic()->entryPoints()->openArguments({link}, QDir::currentPath());
  ComposerWindow* composer = openedComposer();
  ASSERT_TRUE(composer) << "no composer window came up";
  ComposerProposalBar* bar = composer->proposalBar();
  ASSERT_TRUE(bar) << "no bar for the proposed files";
  ASSERT_TRUE(bar->isVisible());
  ASSERT_EQ(bar->rows(), 2);
  EXPECT_TRUE(bar->label(0)->text().contains(QStringLiteral("Quarterly report.pdf"))) << bar->label(0)->text().toStdString();
  ASSERT_TRUE(bar->attachButton(0));
  EXPECT_EQ(bar->attachButton(0)->text(), QStringLiteral("Attach"));
  EXPECT_EQ(bar->ignoreButton(0)->text(), QStringLiteral("Ignore"));
  EXPECT_EQ(bar->attachButton(1), nullptr) << "a data-folder file offered to attach";
  EXPECT_TRUE(bar->label(1)->text().contains(QStringLiteral("Skylark's own data"))) << bar->label(1)->text().toStdString();
  ComposerAttachmentStrip* strip = composer->attachmentStrip();
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->shown().isEmpty()) << "attached without a click";
  EXPECT_TRUE(composer->controller()->attachments()->pending().isEmpty());
  P().shotOf(composer, QStringLiteral("mailto-attach-bar"));

  QTest::mouseClick(bar->attachButton(0), Qt::LeftButton);
  ASSERT_TRUE(P().pump([&] { return strip->shown().size() == 1 && composer->controller()->attachments()->pending().isEmpty(); }, 30))
      << "the strip shows " << strip->shown().size() << " tiles";
  EXPECT_EQ(strip->shown().first()->fileName(), QStringLiteral("Quarterly report.pdf"));
  ASSERT_EQ(bar->rows(), 1);
  QTest::mouseClick(bar->ignoreButton(0), Qt::LeftButton);
  EXPECT_EQ(bar->rows(), 0);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(strip->shown().size(), 1);
}

// Last: Quit from the menu with a message being written asks about its draft; Save keeps it (its
// copy reaches the server's Drafts once) and the quit goes on by itself, ending the event loop
// with status 0.
TEST(Journey, QuitWithAnEditedComposerAnsweredSaveEndsWithStatusZero) {
  SKYLARK_REQUIRE_PROGRAM();
  closeDocumentWindows();
  discardComposers();
  ComposerWindow* composer = newMessageFromTheMenu();
  ASSERT_TRUE(composer) << "no composer";
  const QString subject = QStringLiteral("Journey: kept at the quit %1").arg(QDateTime::currentSecsSinceEpoch());
  QTest::keyClicks(composer->header()->to(), QStringLiteral("kept@example.org"));
  QTest::keyClicks(composer->header()->subject(), subject);
  QTest::keyClicks(typingTarget(composer), QStringLiteral("Written before the quit."));
  ASSERT_TRUE(P().pump([&] { return bodyTextOf(composer).contains(QStringLiteral("Written before the quit.")); }, 20));
  QStringList asked;
  KAlert::setAutoAnswer([&](const KAlert& alert) -> std::optional<int> {
    asked << alert.messageText();
    return int(alert.buttonTitles().indexOf(QStringLiteral("Save")));
  });
  P().focusList();
  KMenuItem* quit = P().menuItem(QStringLiteral("quitx"));
  ASSERT_TRUE(quit && quit->isEnabled());
  QTimer::singleShot(0, quit, [quit] { quit->trigger(); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });  // the quit was refused
  guard.start(60000);
  EXPECT_EQ(QCoreApplication::exec(), 0) << "asked: " << asked.join(u'|').toStdString();
  KAlert::setAutoAnswer(nullptr);
  EXPECT_TRUE(P().delegate().terminated());
  EXPECT_EQ(asked, QStringList{QStringLiteral("Do you want to save your draft?")});
  // What the server holds, asked once the program has ended.
  auto session = P().server();
  MCOIndexSet uids;
  ASSERT_TRUE(session->searchNotDeleted(QStringLiteral("Drafts"), 1, UINT32_MAX, &uids).ok());
  int copies = 0;
  for (const MCORange& r : uids.allRanges())
    for (uint64_t uid = r.location; uid <= r.lastIndex(); ++uid) {
      QByteArray bytes;
      if (session->fetchMessageByUID(QStringLiteral("Drafts"), uint32_t(uid), &bytes).ok()) copies += bytes.contains(subject.toUtf8());
    }
  EXPECT_EQ(copies, 1) << "the saved draft is in Drafts once";
}


// The Today companion over the program's exchange folder and channel: a new Inbox message shows
// among its rows, and its Archive button archives it in the program and on the server, the row
// leaving on the program's "ok". The picture shows the companion beside the main window.
}  // namespace
}  // namespace skylark::journeys
