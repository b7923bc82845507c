// Bringing the program up for the journeys, and the hands and eyes they use on it.
#include "JourneyProgram.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "accounts/AccountsController.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/window/AppMenus.h"
#include "app/window/MainWindow.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/ImapFlags.h"
#include "platform/mail/MCOIMAPSession.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KMenu.h"
#include "platform/web/MailWebProfile.h"
#include "settings/setup/DemoAccount.h"
#include "ui/list/MessageListController.h"
#include "ui/list/view/MessageCellView.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"

namespace skylark::journeys {

namespace {

// The program's own web process set-up, before the application exists, as main does it.
const bool kWebProcessPrepared = (MailWebProfile::prepareProcess(), true);

// The "+0000" is literal text in the format, so the time has to be converted to UTC first: 12:00
// at two hours east of Greenwich is written as 10:00:00 +0000.
QByteArray rfc2822(const QDateTime& when) { return when.toUTC().toString(QStringLiteral("ddd, d MMM yyyy HH:mm:ss +0000")).toLatin1(); }

// `id` comes without its angle brackets, which are added here. `threading` is spliced in between
// two headers, so it must be empty or whole header lines, each with its closing CRLF; otherwise it
// would run into MIME-Version.
QByteArray message(const QString& subject, const QString& id, const QDateTime& when, const QByteArray& type, const QByteArray& body,
                   const QByteArray& threading = {}) {
  return "From: Journey Sender <journey@example.org>\r\nTo: Alice Lark <alice@localhost>\r\nDate: " + rfc2822(when) +
         "\r\nSubject: " + subject.toUtf8() + "\r\nMessage-ID: <" + id.toUtf8() + ">\r\n" + threading +
         "MIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// The build can name the folder through SKYLARK_TEST_OUTPUT_DIR; without that macro the pictures
// go under the system's temporary folder. Nothing is created here; shotOf makes the folder before
// it saves.
QString outputFolder() {
#ifdef SKYLARK_TEST_OUTPUT_DIR
  return QStringLiteral(SKYLARK_TEST_OUTPUT_DIR "/journeys");
#else
  return QDir::tempPath() + QStringLiteral("/skylark-journeys");
#endif
}

}  // namespace

// The first call constructs the members but launches nothing; start() does that, and records in
// `missing` why it could not.
Program& Program::get() {
  static Program program;
  return program;
}

// Null when there is no shared logic or it is of another class, which the callers that can run
// before a launch check for.
std::shared_ptr<AppLogic> Program::logic() const { return std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic()); }

MainWindow* Program::window() const { return delegate_ ? delegate_->window() : nullptr; }

// Without a table there are no departing rows to ask about, so the running animations alone
// decide.
bool Program::rowsSettled() const {
  const MessagesTableView* t = table();
  return KAnimator::shared().runningCount() == 0 && (!t || t->ghostCount() == 0);
}

MessagesTableView* Program::table() const {
  const auto l = logic();
  MainView* main = l ? l->mainViewx() : nullptr;
  return main && main->mv() ? main->mv()->table() : nullptr;
}

// Dereferences the logic and its list unchecked, so it may be called only once the program has
// launched.
MessageListController& Program::list() const { return *logic()->messageList(); }

// Each call makes a separate session that the caller owns. The host is fixed to loopback, while
// port, user and password come from the description, so start() must have read that first; it also
// hands over the test CA before using a session.
std::unique_ptr<MCOIMAPSession> Program::server() const {
  auto session = std::make_unique<MCOIMAPSession>();
  session->setHostname(QStringLiteral("127.0.0.1"));
  session->setPort(servers_.value(QStringLiteral("SKYLARK_TEST_IMAPS_PORT")).toUInt());
  session->setConnectionType(kConnectionTypeTLS);  // TLS from the start, as the demo account connects
  session->setTimeout(20);
  session->setUsername(servers_.value(QStringLiteral("SKYLARK_DEMO_USER")));
  session->setPassword(servers_.value(QStringLiteral("SKYLARK_DEMO_PASSWORD")));
  return session;
}

bool Program::pump(const std::function<bool()>& done, int seconds) const {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

// The condition is false and the time allowed is zero, so pumpUntil does not wait. Qt's events are
// handled next, and the queue is pumped again for work those events may have put on it.
void Program::settle() const {
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(0));
  QCoreApplication::processEvents();
  MainQueue::shared()->pump();
}

// Compares whole subjects, so a "Re: " reply does not match its original. With duplicates the
// topmost row wins, and an absent list counts as an empty one.
qint64 Program::rowOf(const QString& subject) const {
  const auto l = logic();
  const auto messages = l && l->messageList() ? l->messageList()->GetArrayMessages() : QList<LightModelPtr>{};
  for (qsizetype i = 0; i < messages.size(); ++i)
    if (messages[i] && messages[i]->subjectString() == subject) return i;
  return -1;
}

// The row is scrolled into view and the queued work run before the view is asked for, so the cell
// is taken from the list as it stands after the scroll. Null for a row out of range, including
// rowOf's -1, or a view of another class.
MessageCellView* Program::cell(qint64 row) const {
  MessagesTableView* t = table();
  if (!t || row < 0 || row >= t->numberOfRows()) return nullptr;
  t->scrollRowToVisible(row);
  settle();
  return dynamic_cast<MessageCellView*>(t->viewAtColumn(0, row, true));
}

// A negative row is ignored, so rowOf's -1 can be passed straight in; a row past the end is not
// checked for here.
void Program::clickRow(qint64 row) const {
  MessagesTableView* t = table();
  if (!t || row < 0) return;
  t->scrollRowToVisible(row);
  settle();
  // The rows' places are the document's; the widget is the piece of it on screen, which starts
  // below the document's top once the list was scrolled (a row that came above the shown ones).
  const QPoint at = t->widgetPoint(t->rectOfRow(row).center()).toPoint();
  QTest::mouseClick(t, Qt::LeftButton, Qt::NoModifier, at);
  settle();
}

// Makes up to three attempts, each with two seconds for the selection to become the wanted
// subject. Success is judged by the selected message and not by the row clicked, since the row may
// have changed hands meanwhile.
bool Program::clickSubject(const QString& subject) const {
  const auto chosen = [&] {
    const LightModelPtr m = list().SelectedMessage();
    return m && m->subjectString() == subject;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Past the double-click interval: two clicks in it would open the message in a window.
    if (attempt > 0) QTest::qWait(QApplication::doubleClickInterval() + 50);
    // Looked up afresh in each attempt: if one message arrived above it, the subject that was in
    // row 4 is now in row 5. A subject no longer listed ends the attempts at once.
    const qint64 row = rowOf(subject);
    if (row < 0) return false;
    clickRow(row);
    if (pump(chosen, 2)) return true;
  }
  return false;
}

// The target falls back from the focused widget to the active window and then to the main window.
// It is chosen once, so the release goes to the same widget even if the press moves the focus.
// sendEvent delivers before it returns; settle() then runs what the handlers queued.
void Program::key(int key, Qt::KeyboardModifiers modifiers, const QString& text) const {
  QWidget* to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  if (!to) to = window();
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
  settle();
}

void Program::type(const QString& text, QWidget* into) const {
  QTest::keyClicks(into, text);
  settle();
}

// The window is made active before the table gets the focus, because Qt gives a widget the
// keyboard only while its window is active. The wait for that lasts at most five seconds, and its
// outcome is not reported.
void Program::focusList() const {
  MainWindow* w = window();
  if (!w) return;
  w->show();
  w->raise();
  w->activateWindow();
  QApplication::setActiveWindow(w);
  pump([w] { return QApplication::activeWindow() == w; }, 5);
  if (MessagesTableView* t = table()) t->setFocus(Qt::OtherFocusReason);
  settle();
}

// The context is invalidated before the validator runs, so the answer fits the present selection
// and focus. The result is stored on the item itself, where a journey can read it as enabled or
// not. Null before a launch or for an unknown name.
KMenuItem* Program::menuItem(const QString& name) const {
  AppMenus* menus = delegate_ ? delegate_->menus() : nullptr;
  KMenuItem* item = menus ? menus->model().item(name) : nullptr;
  if (!item) return nullptr;
  menus->controller().invalidateContext();
  item->setEnabled(menus->model().validator()(*item));
  return item;
}

QImage Program::shot(const QString& name) const { return shotOf(window(), name); }

// Returns the grabbed image itself, not the saved file, so a failed save does not affect what a
// journey examines. A second shot under the same name replaces the first file.
QImage Program::shotOf(QWidget* w, const QString& name) const {
  if (!w) return {};
  const QImage image = w->grab().toImage();
  QDir().mkpath(outputFolder());
  image.save(outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}

void Program::start() {
  (void)kWebProcessPrepared;
  const QString description = qEnvironmentVariable("SKYLARK_JOURNEY_SERVERS");
  if (description.isEmpty() || !QFile::exists(description)) {
    missing = QStringLiteral("the demo servers did not describe themselves (SKYLARK_JOURNEY_SERVERS)");
    return;
  }
  servers_ = DemoAccount::readDescription(description);
  if (servers_.value(QStringLiteral("SKYLARK_DEMO_USER")).isEmpty()) {
    missing = QStringLiteral("the demo servers' description names no user");
    return;
  }
  if (!images_.listening()) {
    missing = QStringLiteral("the image server could not listen");
    return;
  }
  TlsVerifier::setAdditionalCaFile(servers_.value(QStringLiteral("SKYLARK_TEST_CA")));
  // The Google contacts journey's People stand-in serves its photos under this name, on loopback.
  qputenv("SKYLARK_DEMO_GOOGLE_PHOTOS", "people.corp.test");
  // As scripts/run hands it to a demo run: the Exchange stand-in's made-up domains on loopback.
  qputenv("SKYLARK_TEST_CONNECT_TO", servers_.value(QStringLiteral("SKYLARK_DEMO_CONNECT_TO")).toUtf8());

  // The journeys' messages, dated now so they head the Inbox.
  {
    auto session = server();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString html = QStringLiteral(
                             "<html><body><h1>This week in pictures</h1><p><img src=\"%1\" width=\"120\" height=\"40\" "
                             "alt=\"banner\"></p><p>Held back until you say so.</p>"
                             "<p><a href=\"https://example.com/weekly\">Read the whole issue</a></p>"
                             "<p><a href=\"https://example.com/archive\">Older issues</a></p></body></html>")
                             .arg(images_.url(kImagePath));
    // `flags` decides whether the message arrives read: 0 leaves it unread, MCOMessageFlagSeen
    // marks it read. `minutesAgo` sets its place in the Inbox and also ends its Message-ID, so it
    // must differ between the fixtures.
    struct Fixture {
      QString subject;
      QByteArray type, body;
      uint32_t flags;
      int minutesAgo;
    };
    const Fixture fixtures[] = {
        {kReadSubject, "text/plain; charset=utf-8", "Open me and I am read.\r\n", 0, 1},
        {kArchiveSubject, "text/plain; charset=utf-8", "Archive me, then take it back.\r\n", 0, 2},
        {kUnreadSubject, "text/plain; charset=utf-8", "Read already; mark me unread.\r\n", MCOMessageFlagSeen, 3},
        {kNewsletterSubject, "text/html; charset=utf-8", html.toUtf8() + "\r\n", MCOMessageFlagSeen, 4},
    };
    for (const Fixture& f : fixtures) {
      // The start time in seconds sets these ids apart from those of earlier runs whose messages
      // the server may still hold.
      const QString id = QStringLiteral("journey-%1-%2@example.org").arg(now.toSecsSinceEpoch()).arg(f.minutesAgo);
      uint32_t uid = 0;
      const Error appended =
          session->appendMessage(QStringLiteral("INBOX"), message(f.subject, id, now.addSecs(-60 * f.minutesAgo), f.type, f.body), f.flags, &uid);
      if (!appended.ok()) {
        missing = QStringLiteral("the demo IMAP server took no message: %1").arg(appended.description);
        return;
      }
      messageIds_.insert(f.subject, id);
    }
    // The long talk: each answers the one before; bodies of a few paragraphs, so the
    // conversation is taller than the pane.
    QByteArray references;
    // Message i is dated 40 - i minutes back: the first 40 minutes ago, the fourteenth 27. That
    // keeps the whole talk below the four fixtures, which are one to four minutes old.
    for (int i = 0; i < kLongTalkCount; ++i) {
      const QString id = QStringLiteral("journey-talk-%1-%2@example.org").arg(now.toSecsSinceEpoch()).arg(i);
      QByteArray threading;
      if (!references.isEmpty())
        threading = "In-Reply-To: " + references.split(' ').last() + "\r\nReferences: " + references + "\r\n";
      QByteArray body;
      for (int p = 0; p < 6; ++p) body += "Part " + QByteArray::number(p + 1) + " of message " + QByteArray::number(i + 1) + " of the long talk.\r\n\r\n";
      const QString subject = i == 0 ? kLongTalkSubject : QStringLiteral("Re: ") + kLongTalkSubject;
      uint32_t uid = 0;
      const Error appended = session->appendMessage(
          QStringLiteral("INBOX"), message(subject, id, now.addSecs(-60 * (40 - i)), "text/plain; charset=utf-8", body, threading), MCOMessageFlagSeen, &uid);
      if (!appended.ok()) {
        missing = QStringLiteral("the demo IMAP server took no message: %1").arg(appended.description);
        return;
      }
      // Grows by one bracketed id per message, separated by spaces. The third message therefore
      // carries the ids of the first two in References, and the last of them, found by splitting
      // at the spaces, in In-Reply-To.
      references += (references.isEmpty() ? "" : " ") + ("<" + id.toUtf8() + ">");
    }
  }

  // The web's pictures go to a stand-in of Gravatar and of the senders' sites on loopback, reached by the name its
  // certificate (the test CA's) gives.
  {
    QFile none(gravatarDir_.filePath(QStringLiteral("pictures.json")));
    // One stranger Gravatar knows nothing of, whose picture comes from the icon of her site.
    if (none.open(QIODevice::WriteOnly)) none.write("{\"398033548a4ea42c20d6fddeb62c2026\": \"404\"}");
    none.close();
    const QDir certs = QFileInfo(servers_.value(QStringLiteral("SKYLARK_TEST_CA"))).dir();
    gravatar_ = std::make_unique<QProcess>();
    gravatar_->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(SKYLARK_TESTS_DIR "/servers/web_pictures_server.py"), QStringLiteral("--cert"),
                      certs.filePath(QStringLiteral("exchange.crt")), QStringLiteral("--key"), certs.filePath(QStringLiteral("exchange.key")),
                      QStringLiteral("--log"), gravatarDir_.filePath(QStringLiteral("log")), QStringLiteral("--pictures"), none.fileName(),
                      QStringLiteral("--default"), QStringLiteral("png")});
    // A started process may not be listening yet, so the first output is awaited as well; it
    // carries the port read below.
    if (!gravatar_->waitForStarted(10000) || !gravatar_->waitForReadyRead(10000)) {
      missing = QStringLiteral("the Gravatar stand-in did not start");
      return;
    }
    const int port = gravatar_->readLine().trimmed().mid(5).toInt();
    qputenv("SKYLARK_DEMO_GRAVATAR", QStringLiteral("localhost:%1").arg(port).toUtf8());
    // The same stand-in answers for the senders' sites, each under a path of its own.
    qputenv("SKYLARK_DEMO_SITES", QStringLiteral("localhost:%1").arg(port).toUtf8());
  }
  qputenv("SKYLARK_HOME", home_.path().toUtf8());
  hotKeyDisplay_ = std::make_unique<testing::OwnXDisplay>();
  qputenv("SKYLARK_HOTKEY_DISPLAY", hotKeyDisplay_->name().toUtf8());
  scriptingBus_ = std::make_unique<testing::PrivateBus>();
  // Without this bus the start ends here, whereas a hot-key display that could not start leaves
  // only an empty name and the launch goes on.
  if (QString why; !scriptingBus_->start(&why)) {
    missing = QStringLiteral("no bus of the run's own for the scripting interface: %1").arg(why);
    return;
  }
  qputenv("SKYLARK_SCRIPTING_BUS", scriptingBus_->address().toUtf8());
  // As a demo run starts: the POP3 account and the IMAP account, the window on the IMAP Inbox.
  fullDescription_ = description;
  qputenv(DemoAccount::kVariable, description.toUtf8());
  // The set-up offers Exchange, whose Add checks the server and keeps nothing.
  qputenv("SKYLARK_DEMO_EXCHANGE_CHECK", "1");
  // A journey may close the last window, which would otherwise make Qt end the application under
  // the journeys that follow.
  QApplication::setQuitOnLastWindowClosed(false);
  delegate_ = std::make_unique<AppDelegate>(QStringList{});
  int code = 0;
  if (!delegate_->launch(&code) || !window()) {
    missing = QStringLiteral("the program did not launch (exit code %1)").arg(code);
    return;
  }
  // Remote images wait for the user here, whatever the shipped default is.
  if (const auto prefs = logic()->prefs()) prefs->ShowAutoLoadImage(false);
  // Waits for the newest and the oldest of the four fixtures, as the first rows may be listed
  // before the rest have been fetched. The long talk is not waited for.
  const bool shown = pump([this] { return window()->isVisible() && rowOf(kNewsletterSubject) >= 0 && rowOf(kReadSubject) >= 0; }, 240);
  if (!shown) missing = QStringLiteral("the demo Inbox never listed the journeys' messages");

}

// A log that cannot be opened, such as one not yet written, gives an empty list.
QStringList Program::gravatarRequests() const {
  QFile f(gravatarDir_.filePath(QStringLiteral("log")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The registration function reads the description from the environment, so the variable is
// switched to the full description for the call and put back afterwards. Null when there is no
// registry or the registration gave no account.
AccountModelPtr Program::addDemoAccount(DemoRegistration registration) const {
  const auto registry = logic() ? logic()->accounts() : nullptr;
  if (!registry) return nullptr;
  // As a demo run registers it: from the servers' whole description.
  const QByteArray launched = qgetenv(DemoAccount::kVariable);
  qputenv(DemoAccount::kVariable, fullDescription_.toUtf8());
  const Registration r = registration(*registry, AccountRegistration::defaultStarter());
  qputenv(DemoAccount::kVariable, launched);
  return r.account;
}

AccountModelPtr Program::addPopAccount() const { return addDemoAccount(&DemoAccount::registerPopFromEnvironment); }

AccountModelPtr Program::addExchangeAccount() const { return addDemoAccount(&DemoAccount::registerExchangeFromEnvironment); }

void Program::stop() {
  if (delegate_ && !delegate_->terminated()) delegate_->applicationWillTerminate();
  delegate_.reset();
  if (gravatar_) {
    gravatar_->kill();
    gravatar_->waitForFinished(5000);
    gravatar_.reset();
  }
}

}  // namespace skylark::journeys
