// New-mail notifications through a fake org.freedesktop.Notifications on a private bus: hostile
// subjects stay text, long ones are cut, the sound choice, the action titles, the user info and
// the activation; sounds only by name from our own folders; the spam filter and its Spam folder.
#include "support/InstallKeyForTesting.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "accounts/SpamFiltering.h"

#include "support/FakeNotificationServer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "OAuthTestSupport.h"
#include "core/Logic.h"
#include "model/AddressModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "platform/foundation/KeyedArchive.h"

namespace skylark {
namespace {

using namespace accountstest;

// An account whose messages' sender, subject, excerpt and raw text come from a table.
class TableAccount : public AccountModelImap {
 public:
  // Filled positionally by the tests, so the order of the fields matters: sender is the display
  // name and mail the address. An empty raw stands for a message without raw text.
  struct Row { QString sender, mail, subject, excerpt; QByteArray raw; };
  QMap<qint64, Row> rows;
  std::optional<PartialDetail> ExtendPartialMessageForRowid(const LightModel& lm) override {
    if (!rows.contains(lm.rowid())) return std::nullopt;
    const Row& r = rows[lm.rowid()];
    // Registers AddressModel with the archiver before an address is archived two lines below.
    AddressModel::registerArchiving();
    PartialDetail d;
    // initWithMailName takes the address first and the name second, the reverse of their order in
    // Row.
    d.senderAddr = KeyedArchive::archive(ArchiveValue(AddressModel::initWithMailName(r.mail, r.sender)));
    d.subject = r.subject;
    d.excerpt = r.excerpt;
    d.messageid = QStringLiteral("<m.%1>").arg(r.mail);
    return d;
  }
  // A row with empty raw answers the same as an unknown rowid, which lets a test have a message
  // that exists but has no raw text to score.
  std::optional<QByteArray> GetRfcLm(const LightModel& lm) override {
    if (!rows.contains(lm.rowid()) || rows[lm.rowid()].raw.isEmpty()) return std::nullopt;
    return rows[lm.rowid()].raw;
  }
};

struct Messages {
  std::shared_ptr<TableAccount> account = std::make_shared<TableAccount>();
  // The row and the light model share the rowid, which is how the account finds the row again when
  // the notifier or the filter asks for it. Adding the same rowid twice replaces the earlier row.
  LightModelPtr add(qint64 rowid, TableAccount::Row row) {
    account->rows[rowid] = std::move(row);
    LightModelPtr lm = LightModel::initLight({{QStringLiteral("idx"), rowid}}, account);
    lm->setExcerptLoaded(1);
    return lm;
  }
};

class RecordingCenter : public UserNotificationCenter {
 public:
  void deliver(const UserNotification& n) override { delivered.append(n); }
  QList<UserNotification> delivered;
};
class RecordingSounds : public NotificationSoundPlayer {
 public:
  // Nothing is heard: the path and volume are kept for the test, and true reports the sound as
  // played.
  bool play(const QString& path, double volume) override {
    played.append({path, volume});
    return true;
  }
  QList<std::pair<QString, double>> played;
};
class RecordingHooks : public NewMailHooks {
 public:
  void CallNotify(const LightModelPtr& m, const NewMailSender& sender) override {
    notified.append(m->rowid());
    senders.append(sender.address);
  }
  void News() override { ++news; }
  QList<qint64> notified;
  QStringList senders;
  int news = 0;
};
// The getters read plain fields on each call, so a test can change a preference after the services
// are installed and the next Notify or FilterSpam sees it.
class Prefs : public NewMailPreferences {
 public:
  bool PrefUseSpamSieve() const override { return spam; }
  qint64 PrefNotificationAction() const override { return action; }
  QString soundName() const override { return general; }
  bool PrefProfileImages() const override { return false; }
  bool PrefUseNotificationImages() const override { return false; }
  bool spam = true;
  qint64 action = 0;
  QString general = QStringLiteral("notif2.wav");
};

// The test and the installed services share these objects through shared pointers, so what the
// code under test records can be read here directly. The services stay installed for the lifetime
// of this object.
struct Services {
  std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
  std::shared_ptr<RecordingSounds> sounds = std::make_shared<RecordingSounds>();
  std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
  std::shared_ptr<Prefs> prefs = std::make_shared<Prefs>();
  QTemporaryDir soundDir;
  // extra runs after the defaults are set and before s is moved into install, so it can both add
  // services and replace a default one.
  Services(std::function<void(NewMailServices&)> extra = {}) {
    NewMailServices s;
    s.center = center;
    s.sounds = sounds;
    s.hooks = hooks;
    s.preferences = prefs;
    // The temporary directory is the only sound folder, so the outcome doesn't depend on sounds
    // installed on the machine.
    s.soundFolders = {soundDir.path()};
    if (extra) extra(s);
    NewMailServices::install(skylark::testing::installKeyForTesting(), std::move(s));
  }
  // The body of a destructor runs before the members are destroyed, so the services are reset
  // while the sound directory still exists.
  ~Services() { NewMailServices::reset(skylark::testing::installKeyForTesting()); }
  // Four bytes are enough because the recording player never decodes the file. ASSERT_TRUE needs a
  // void function and leaves only this one when it fails.
  void addSound(const QString& name) {
    QFile f(QDir(soundDir.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
  }
};

TEST(NewMailNotifier, NotificationSoundAndHooks) {
  AccountEnv env;
  Services services;
  services.addSound(QStringLiteral("notif2.wav"));
  services.addSound(QStringLiteral("chime.ogg"));
  Messages setup;
  setup.account->setRowid(3);
  const LightModelPtr lm = setup.add(41, {QStringLiteral("Ann Smith"), QStringLiteral("ann@example.org"), QStringLiteral("Lunch"),
                                          QStringLiteral("Shall we?"), {}});
  // notifySound → what the desktop is asked to play, and the file the program plays itself.
  struct Case { QString notifySound, general, hint; bool ownPlayed; QString file; };
  // "generalsettings" hands the choice to the general preference; other values win over it, as the
  // third row shows with notif2.wav ignored. "default" becomes a hint for the desktop and plays no
  // file. A name may lack its extension (chime finds chime.ogg), and a path counts only by its
  // last part: ../../../etc/chime.ogg plays our chime.ogg, while Front_Center.wav isn't in our
  // folder and plays nothing.
  const Case cases[] = {
      {QStringLiteral("generalsettings"), QStringLiteral("default"), QStringLiteral("default"), false, {}},
      {QStringLiteral("generalsettings"), QStringLiteral("notif2.wav"), {}, true, QStringLiteral("notif2.wav")},
      {QStringLiteral("default"), QStringLiteral("notif2.wav"), QStringLiteral("default"), false, {}},
      {QStringLiteral("chime"), {}, {}, true, QStringLiteral("chime.ogg")},
      {QStringLiteral("../../../etc/chime.ogg"), {}, {}, true, QStringLiteral("chime.ogg")},  // by name, in our folder
      {QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav"), {}, {}, false, {}},
      {QStringLiteral("missing.wav"), {}, {}, false, {}},
      {QString(), {}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notifySound.toStdString());
    // Center and sounds are emptied for each case so that their sizes count one Notify. The hooks
    // aren't emptied, because their totals over all cases are checked after the loop.
    services.center->delivered.clear();
    services.sounds->played.clear();
    setup.account->updateSettings([&](AccountSettings& s) { s.notifySound = c.notifySound; });
    services.prefs->general = c.general;
    NewMailNotifier::Notify(setup.account, lm);
    ASSERT_EQ(services.center->delivered.size(), 1);  // delivered whatever the sound
    const UserNotification& n = services.center->delivered.first();
    EXPECT_EQ(n.soundName, c.hint);
    EXPECT_EQ(services.sounds->played.size(), c.ownPlayed ? 1 : 0);
    if (c.ownPlayed) {
      EXPECT_EQ(QFileInfo(services.sounds->played.first().first).fileName(), c.file);
      // Compared with the canonical path because a temporary directory can be reached through a
      // symbolic link, and the path handed to the player is expected to be resolved.
      EXPECT_TRUE(services.sounds->played.first().first.startsWith(QFileInfo(services.soundDir.path()).canonicalFilePath()));
      EXPECT_DOUBLE_EQ(services.sounds->played.first().second, 0.3);
    }
  }
  // The list was cleared before each case, so this is the notification of the last one, which had
  // no sound at all.
  const UserNotification& n = services.center->delivered.first();
  EXPECT_EQ(n.title, QStringLiteral("Ann Smith"));
  // Subject and excerpt are joined by a single space.
  EXPECT_EQ(n.informativeText, QStringLiteral("Lunch Shall we?"));
  // The numbers here are int variants. QVariant compares integers by value, so a qint64 rowid in
  // the user info matches as well.
  EXPECT_EQ(n.userInfo, (QVariantMap{{QStringLiteral("idx"), 41},
                                     {QStringLiteral("accid"), 3},
                                     {QStringLiteral("messageid"), QStringLiteral("<m.ann@example.org>")}}));
  EXPECT_EQ(services.hooks->notified.size(), int(std::size(cases)));
  // The hooks hear the sender as the notification read it, with its address.
  EXPECT_EQ(services.hooks->senders.value(0), QStringLiteral("ann@example.org"));
  // One News call for each Notify, even for a single message whose sound was missing.
  EXPECT_EQ(services.hooks->news, int(std::size(cases)));
}

TEST(NewMailNotifier, ActionTitlesAndCaps) {
  AccountEnv env;
  Services services;
  Messages setup;
  // Both texts are far too long on purpose. The subject also holds a line feed and a "\r\t" pair,
  // to show that control whitespace is flattened.
  const LightModelPtr lm = setup.add(1, {QString(2000, QLatin1Char('s')), QStringLiteral("s@example.org"),
                                         QStringLiteral("line one\nline two\r\t") + QString(1000, QLatin1Char('x')), QString(), {}});
  const std::pair<qint64, const char*> actions[] = {{0, "Reply"}, {1, "Archive"}, {2, "Trash"}, {3, "Mark as Read"}, {4, "Reply and Archive"}};
  // The same message is notified five times. Each round must deliver anew, otherwise last() would
  // still carry the title of the previous action.
  for (const auto& [value, title] : actions) {
    services.prefs->action = value;
    NewMailNotifier::Notify(setup.account, lm);
    EXPECT_TRUE(services.center->delivered.last().hasActionButton);
    EXPECT_EQ(services.center->delivered.last().actionTitle, QString::fromLatin1(title));
  }
  const UserNotification& n = services.center->delivered.last();
  // The ellipsis counts towards the limit: a cut title is exactly kLongestTitle long, with U+2026
  // as its last character.
  EXPECT_EQ(n.title.size(), NewMailNotifier::kLongestTitle);
  EXPECT_TRUE(n.title.endsWith(QChar(0x2026)));
  EXPECT_LE(n.informativeText.size(), NewMailNotifier::kLongestText);
  // The pair "\r\t" before the x's turns into one space, not two.
  EXPECT_TRUE(n.informativeText.startsWith(QStringLiteral("line one line two x")));
  EXPECT_FALSE(n.informativeText.contains(QLatin1Char('\n')));
}

// Each test gets its own private bus with a fake server on it, so no notification reaches the real
// desktop and ids and calls start afresh.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
    address = bus.address();
    fake = &bus.server();
  }
  void emitAction(uint id, const QString& key) { bus.emitAction(id, key); }
  void emitReplied(uint id, const QString& text) { bus.emitReplied(id, text); }
  testing::PrivateNotificationBus bus;
  QString address;
  // Points into bus and isn't owned; it is valid from SetUp until the fixture is destroyed.
  testing::FakeNotificationServer* fake = nullptr;
};

// The same string is given as title and as text, to show that only the body is escaped. Quotes are
// escaped along with angle brackets, and an ampersand is escaped once: "Fish & Chips" becomes
// "Fish &amp; Chips".
TEST_F(DesktopNotificationsTest, HostileSubjectsStayText) {
  DesktopNotifications center(address);
  ASSERT_TRUE(center.connected());
  struct Case { QString subject, body; };
  const Case cases[] = {
      {QStringLiteral("<b>bold</b>"), QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")},
      {QStringLiteral("<a href=\"http://evil.example/\">pay</a>"), QStringLiteral("&lt;a href=&quot;http://evil.example/&quot;&gt;pay&lt;/a&gt;")},
      {QStringLiteral("<img src=\"http://evil.example/t.png\">"), QStringLiteral("&lt;img src=&quot;http://evil.example/t.png&quot;&gt;")},
      {QStringLiteral("Fish & Chips"), QStringLiteral("Fish &amp; Chips")},
  };
  for (const Case& c : cases) {
    UserNotification n;
    n.title = c.subject;
    n.informativeText = c.subject;
    n.actionTitle = QStringLiteral("Archive");
    n.userInfo = {{QStringLiteral("idx"), 5}, {QStringLiteral("accid"), 2}};
    center.deliver(n);
  }
  std::lock_guard l(fake->mutex);
  // Nothing is pumped after the loop, so each deliver must have reached the server by the time it
  // returns. The assertion also guards the indexing of cases below.
  ASSERT_EQ(fake->calls.size(), int(std::size(cases)));
  for (int i = 0; i < fake->calls.size(); ++i) {
    EXPECT_EQ(fake->calls[i].body, cases[i].body);
    EXPECT_EQ(fake->calls[i].summary, cases[i].subject);  // the summary is plain text by the protocol
    // A flat list of key and title pairs. The key "default" stands for a click on the notification
    // itself, "action" for the button.
    EXPECT_EQ(fake->calls[i].actions,
              (QStringList{QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("action"), QStringLiteral("Archive")}));
    // No soundName was set, so the desktop is asked to stay silent and doesn't add a sound of its
    // own.
    EXPECT_TRUE(fake->calls[i].hints.value(QStringLiteral("suppress-sound")).toBool());
  }
}

// A desktop without a notification server refuses every new message alike: that is said once as
// an error, not once a message, and a server that comes later gets the next one.
TEST(DesktopNotificationsWithoutServer, ARefusalRepeatedIsSaidOnceAndAServerThatComesGetsTheNext) {
  testing::PrivateBus bus;
  QString why;
  if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
  // Static because qInstallMessageHandler takes a plain function pointer: the lambda can't
  // capture, but it can use a static local. It outlives one run of the test, hence the clear that
  // follows.
  static QStringList errors;
  errors.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type >= QtWarningMsg && text.contains(QStringLiteral("Notify"))) errors << text;
  });
  DesktopNotifications center(bus.address());
  // Connected means the bus answers; no notification server is on it yet.
  ASSERT_TRUE(center.connected());
  UserNotification n;
  n.title = QStringLiteral("New mail");
  for (int i = 0; i < 3; ++i) center.deliver(n);
  EXPECT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
  // Added while the same center is alive, so the next deliver shows that earlier refusals don't
  // make it give up.
  auto* server = bus.add(testing::FakeNotificationServer::kInterface, testing::FakeNotificationServer::kPath, new testing::FakeNotificationServer);
  ASSERT_TRUE(server);
  center.deliver(n);
  qInstallMessageHandler(previous);
  std::lock_guard l(server->mutex);
  EXPECT_EQ(server->calls.size(), 1);
  EXPECT_EQ(errors.size(), 1);
}

TEST_F(DesktopNotificationsTest, PlainServersGetPlainTextAndTheDefaultSoundHint) {
  {
    std::lock_guard l(fake->mutex);
    // This server offers no markup, so escaping would show entities to the reader; the body below
    // must arrive untouched. The list is set before the center exists, so it doesn't matter when
    // the center asks for it.
    fake->capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
  }
  DesktopNotifications center(address);
  UserNotification n;
  n.informativeText = QStringLiteral("Fish & <Chips>");
  n.soundName = QStringLiteral("default");
  n.contentImage = QImage(48, 48, QImage::Format_ARGB32);
  // A QImage made from a size has uninitialised pixels, so it is filled before it is sent.
  n.contentImage.fill(Qt::red);
  center.deliver(n);
  std::lock_guard l(fake->mutex);
  ASSERT_EQ(fake->calls.size(), 1);
  EXPECT_EQ(fake->calls[0].body, QStringLiteral("Fish & <Chips>"));
  // Our word "default" is translated to a name from the freedesktop sound naming scheme, and
  // suppress-sound must then be absent or it would silence it.
  EXPECT_EQ(fake->calls[0].hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-email"));
  EXPECT_FALSE(fake->calls[0].hints.contains(QStringLiteral("suppress-sound")));
  EXPECT_TRUE(fake->calls[0].hints.contains(QStringLiteral("image-data")));
}

TEST_F(DesktopNotificationsTest, ActivationBringsBackTheUserInfo) {
  DesktopNotifications center(address);
  QList<DesktopNotifications::Activation> activated;
  center.setActivationHandler([&](const DesktopNotifications::Activation& a) { activated.append(a); });
  UserNotification n;
  n.userInfo = {{QStringLiteral("idx"), 77}, {QStringLiteral("accid"), 4}, {QStringLiteral("messageid"), QStringLiteral("<a@x>")}};
  center.deliver(n);  // the fake answers id 101
  emitAction(101, QStringLiteral("action"));
  emitAction(999, QStringLiteral("action"));  // someone else's notification
  emitAction(101, QStringLiteral("default"));
  emitReplied(101, QStringLiteral("See you"));
  ASSERT_TRUE(pumpUntil([&] { return activated.size() >= 3; }, 5000));
  // The condition is never true, so this simply pumps for 200 ms. It gives an activation wrongly
  // accepted for id 999 time to arrive before the exact count is checked.
  pumpUntil([] { return false; }, 200);
  ASSERT_EQ(activated.size(), 3);
  using Kind = DesktopNotifications::Kind;
  // In the order emitted: key "action", key "default", then the reply. The ignored id 999 leaves
  // no gap.
  const Kind kinds[] = {Kind::ActionButton, Kind::Clicked, Kind::Replied};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(activated[i].userInfo, n.userInfo);
    EXPECT_EQ(activated[i].kind, kinds[i]);
    EXPECT_EQ(activated[i].id, 101u);
  }
  EXPECT_EQ(activated[2].response, QStringLiteral("See you"));
  {
    std::lock_guard l(fake->mutex);
    // The user info also travels as hints, where the key messageid is spelled message-id.
    EXPECT_EQ(fake->calls[0].hints.value(QStringLiteral("idx")).toLongLong(), 77);
    EXPECT_EQ(fake->calls[0].hints.value(QStringLiteral("accid")).toLongLong(), 4);
    EXPECT_EQ(fake->calls[0].hints.value(QStringLiteral("message-id")).toString(), QStringLiteral("<a@x>"));
  }
  // Removed: closed on the server and forgotten, so a late activation does nothing.
  center.remove(101);
  // The lock is taken inside the condition, so it is released between polls and the server can
  // record the close.
  ASSERT_TRUE(pumpUntil([&] { std::lock_guard l(fake->mutex); return !fake->closed.isEmpty(); }, 5000));
  emitAction(101, QStringLiteral("default"));
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(activated.size(), 3);
  std::lock_guard l(fake->mutex);
  EXPECT_EQ(fake->closed, QList<uint>{101});
}

TEST_F(DesktopNotificationsTest, OneButtonFollowsTheSettingAndReplyIsInlineWhereOffered) {
  struct Case { bool inlineServer, replyField, actionButton; QStringList actions; };
  // An inline reply needs both a server that offers it and a notification with a reply field. If
  // either is missing, the button falls back to the plain "action" key with the same title.
  // Without an action button only the click pair remains, although a title was set.
  const Case cases[] = {
      {true, true, true, {QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("inline-reply"), QStringLiteral("Reply")}},
      {false, true, true, {QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("action"), QStringLiteral("Reply")}},
      {true, false, true, {QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("action"), QStringLiteral("Reply")}},
      {true, false, false, {QStringLiteral("default"), QStringLiteral("Open")}},
  };
  for (const Case& c : cases) {
    {
      // The inner scope releases the mutex before deliver, so it isn't held while the server
      // handles the call. The fake serves all cases, so its calls are cleared for each.
      std::lock_guard l(fake->mutex);
      fake->calls.clear();
      fake->capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
      if (c.inlineServer) fake->capabilities << QStringLiteral("inline-reply");
    }
    // A new center for each case, made after the capabilities are set, so no answer from the
    // previous case can be reused.
    DesktopNotifications center(address);
    UserNotification n;
    n.actionTitle = QStringLiteral("Reply");
    n.hasReplyField = c.replyField;
    n.hasActionButton = c.actionButton;
    center.deliver(n);
    std::lock_guard l(fake->mutex);
    ASSERT_EQ(fake->calls.size(), 1);
    EXPECT_EQ(fake->calls[0].actions, c.actions);
  }
}

class ScoreFilter : public SpamFilter {
 public:
  bool enabled() const override { return true; }
  void setEnabled(bool) override {}
  void ActivateSpamSieve() override {}
  void DeActivateSpamSieve() override {}
  // Skips the six characters of "score:" and reads the rest, so "score:51" gives 51. Counting the
  // calls lets the test tell "not asked" from "asked and scored low".
  qint64 getScoreForMessage(const QByteArray& raw) override {
    ++asked;
    return raw.mid(6).toLongLong();  // "score:NN"
  }
  int asked = 0;
};
class RecordingMover : public SpamMover {
 public:
  // The arguments are recorded even when the move is set to fail. A default Error means success.
  Error MoveMessages(const AccountModelPtr&, const QList<LightModelPtr>& messages, const FolderPtr& folder) override {
    moved = messages;
    to = folder;
    return fail ? Error(QStringLiteral("test"), 1, QStringLiteral("move failed")) : Error();
  }
  QList<LightModelPtr> moved;
  FolderPtr to;
  bool fail = false;
};

TEST(SpamFiltering, ScoresAboveFiftyGoToSpam) {
  AccountEnv env;
  auto filter = std::make_shared<ScoreFilter>();
  auto mover = std::make_shared<RecordingMover>();
  Services services([&](NewMailServices& s) {
    s.spam = filter;
    s.mover = mover;
  });
  Messages setup;
  // The scores sit on both sides of the limit: 50 is still new mail, 51 is spam.
  const LightModelPtr a = setup.add(1, {{}, {}, QStringLiteral("a"), {}, "score:50"});
  const LightModelPtr b = setup.add(2, {{}, {}, QStringLiteral("b"), {}, "score:51"});
  const LightModelPtr c = setup.add(3, {{}, {}, QStringLiteral("c"), {}, {}});  // no raw text: 0, not asked
  const LightModelPtr d = setup.add(4, {{}, {}, QStringLiteral("d"), {}, "score:99"});

  // Without a Spam folder nothing is spam and the filter is not asked.
  EXPECT_TRUE(SpamFiltering::FilterSpam(setup.account, {a, b, c, d}).isEmpty());
  EXPECT_EQ(filter->asked, 0);

  auto spamFolder = FolderModel::init();
  spamFolder->setRowid(90);
  spamFolder->setName(QStringLiteral("Spam"));
  spamFolder->setStandardFolderid(kFolderSpam);
  setup.account->AddAccFolder(spamFolder);
  // Makes sure the account finds the folder by its standard id, since the checks below depend on
  // it.
  ASSERT_EQ(setup.account->GetStandardFolder(kFolderSpam), spamFolder);

  // The result keeps the order of the input and holds just the messages that were moved.
  EXPECT_EQ(SpamFiltering::FilterSpam(setup.account, {a, b, c, d}), (QList<LightModelPtr>{b, d}));
  // Three and not four, because c has no raw text to hand to the filter.
  EXPECT_EQ(filter->asked, 3);
  EXPECT_EQ(mover->moved, (QList<LightModelPtr>{b, d}));
  EXPECT_EQ(mover->to, spamFolder);

  filter->asked = 0;
  EXPECT_TRUE(SpamFiltering::FilterSpam(setup.account, {}).isEmpty());
  EXPECT_EQ(filter->asked, 0);

  // A move that fails leaves them new mail: nothing is reported as moved.
  mover->fail = true;
  // b scores 51 as before, so the empty result comes from the mover's error and not from the
  // score.
  EXPECT_TRUE(SpamFiltering::FilterSpam(setup.account, {b}).isEmpty());

  // The filter itself still says it is enabled, and the mover works again, so the preference alone
  // must stop the filtering before a message is scored.
  services.prefs->spam = false;
  mover->fail = false;
  filter->asked = 0;
  EXPECT_TRUE(SpamFiltering::FilterSpam(setup.account, {b, d}).isEmpty());
  EXPECT_EQ(filter->asked, 0);
}

}  // namespace
}  // namespace skylark

