// Acting on new-mail notifications, end to end: the centre delivers to a fake notification
// server on a private bus, the server's signals come back as activations, and the actions reach
// a recorder in place of the application controller. The action button's pause runs on the
// manual clock.
#include "app/life/NotificationActions.h"

#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ManualTime.h"
#include "support/FakeNotificationServer.h"

#include <gtest/gtest.h>

#include <mutex>

namespace skylark {
namespace {

using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& condition, int ms) {
  return MainQueue::shared()->pumpUntil(condition, std::chrono::milliseconds(ms));
}

struct RecordingTargets : NotificationTargets {
  std::mutex mutex;
  QStringList calls;
  qint64 account = 3;
  std::map<qint64, Message> messages;       // by row id
  std::map<const LightModel*, QString> ids;  // Message-IDs
  qint64 action = 0;
  bool bodyView = true;
  bool replySends = true;
  Selection current{3, false, false, true, false};

  void record(const QString& call) {
    std::lock_guard l(mutex);
    calls << call;
  }
  QStringList taken() {
    std::lock_guard l(mutex);
    return std::exchange(calls, {});
  }
  QString name(const Message& m) { return m ? QStringLiteral("m%1").arg(m->rowid()) : QStringLiteral("none"); }

  bool hasAccount(qint64 rowid) override { return rowid == account; }
  Message LightMessageForRowId(qint64 accountRowid, qint64 rowid) override {
    std::lock_guard l(mutex);
    auto it = messages.find(rowid);
    return accountRowid == account && it != messages.end() ? it->second : nullptr;
  }
  QString messageIdOf(const Message& m) override {
    std::lock_guard l(mutex);
    return ids[m.get()];
  }
  qint64 PrefNotificationAction() override { return action; }
  bool PrefUseBodyView() override { return bodyView; }
  void Show(std::function<void()> completion) override {
    record(QStringLiteral("Show"));
    completion();
  }
  Selection selection(qint64) override { return current; }
  void setToSelect(const Message& m) override { record(QStringLiteral("setToSelect ") + name(m)); }
  void removeFilters() override { record(QStringLiteral("removeFilters")); }
  void FinalSelection() override { record(QStringLiteral("FinalSelection")); }
  void SelectInbox() override { record(QStringLiteral("SelectInbox")); }
  void selectOnlyAccount(qint64 id) override { record(QStringLiteral("selectOnlyAccount %1").arg(id)); }
  void ReadWindowMessageFromMessage(const Message& m) override { record(QStringLiteral("ReadWindow ") + name(m)); }
  void ReplyMessages(const Message& m) override { record(QStringLiteral("Reply ") + name(m)); }
  void ArchiveMessages(const Message& m) override { record(QStringLiteral("Archive ") + name(m)); }
  void TrashMessages(const Message& m) override { record(QStringLiteral("Trash ") + name(m)); }
  void MarkAsReadMessagesOneWay(const Message& m) override { record(QStringLiteral("MarkAsRead ") + name(m)); }
  void QuickReplyMessageSendFast(const Message& m, const QString& text, std::function<void(bool)> done) override {
    record(QStringLiteral("QuickReply %1 %2").arg(name(m), text));
    done(replySends);
  }
  void XRemoveUserNotification(uint id) override { record(QStringLiteral("Remove %1").arg(id)); }
};

class NotificationActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!bus.start(&why)) SKYLARK_MISSING_PEER(why.toStdString());
    {
      std::lock_guard l(bus.server().mutex);
      bus.server().capabilities << DesktopNotifications::kInlineReply;
    }
    center = std::make_unique<DesktopNotifications>(bus.address());
    targets = std::make_shared<RecordingTargets>();
    actions = std::make_shared<NotificationActions>(targets);
    center->setActivationHandler([this](const DesktopNotifications::Activation& a) {
      actions->didActivate(a.id, a.userInfo, NotificationActions::Kind(int(a.kind)), a.response);
      ++activations;
    });
    message = std::make_shared<LightModel>();
    message->setRowid(41);
    targets->messages[41] = message;
    targets->ids[message.get()] = QStringLiteral("<lunch@example.org>");
  }

  // Delivers a notification for row 41 of account 3; answers the server's id.
  uint deliver(const QString& messageId = QStringLiteral("<lunch@example.org>"), qint64 accid = 3) {
    UserNotification n;
    n.userInfo = {{QStringLiteral("idx"), 41}, {QStringLiteral("accid"), accid}, {UserNotification::kMessageIdKey, messageId}};
    n.actionTitle = QStringLiteral("Archive");
    center->deliver(n);
    std::lock_guard l(bus.server().mutex);
    return uint(bus.server().calls.size()) + 100;
  }
  // The user acts; waits until the activation has come back, then lets the 0.8-s pause pass.
  QStringList activate(uint id, NotificationActions::Kind kind, const QString& text = QStringLiteral("Thanks")) {
    const int before = activations;
    if (kind == NotificationActions::Kind::Replied) bus.emitReplied(id, text);
    else bus.emitAction(id, kind == NotificationActions::Kind::Clicked ? QStringLiteral("default") : QStringLiteral("action"));
    EXPECT_TRUE(pumpUntil([&] { return activations > before; }, 5000));
    // A click and a reply look their message up on a worker first, then act on the main queue:
    // a click ends with the removal, a reply with its quick reply (none for a message gone).
    const auto has = [&](const QString& call) {
      std::lock_guard l(targets->mutex);
      return !targets->calls.filter(call).isEmpty();
    };
    if (kind == NotificationActions::Kind::Clicked) pumpUntil([&] { return has(QStringLiteral("Remove")); }, 1000);
    if (kind == NotificationActions::Kind::Replied) pumpUntil([&] { return has(QStringLiteral("QuickReply")); }, 1000);
    time.advance(799ms);
    const QStringList early = targets->taken();
    time.advance(1ms);
    // The button's work runs on a background queue and ends with the removal.
    if (kind == NotificationActions::Kind::ActionButton)
      pumpUntil([&] { std::lock_guard l(targets->mutex); return targets->calls.filter(QStringLiteral("Remove")).size() > 0; }, 1000);
    QStringList late = targets->taken();
    return early + (late.isEmpty() ? QStringList() : QStringList{QStringLiteral("--")} + late);
  }

  testing::PrivateNotificationBus bus;
  testing::ManualTime time;
  std::unique_ptr<DesktopNotifications> center;
  std::shared_ptr<RecordingTargets> targets;
  std::shared_ptr<NotificationActions> actions;
  LightModelPtr message;
  int activations = 0;
};

using Kind = NotificationActions::Kind;

TEST_F(NotificationActionsTest, EachSettingWithEachKindOfActivation) {
  const char* button[] = {"Reply m41", "Archive m41", "Trash m41", "MarkAsRead m41", "Reply m41"};
  for (qint64 setting = 0; setting <= 4; ++setting) {
    SCOPED_TRACE(setting);
    targets->action = setting;
    uint id = deliver();
    QStringList want{"Show", "setToSelect m41", "FinalSelection", QStringLiteral("Remove %1").arg(id)};
    EXPECT_EQ(activate(id, Kind::Clicked), want);

    id = deliver();
    // Nothing before the pause; then the setting's action and the removal, also for "Reply and
    // Archive", which archives only after a reply that was sent.
    EXPECT_EQ(activate(id, Kind::ActionButton),
              (QStringList{"--", QString::fromLatin1(button[setting]), QStringLiteral("Remove %1").arg(id)}));

    id = deliver();
    want = QStringList{"QuickReply m41 Thanks"};
    if (setting == 4) want << "Archive m41";
    EXPECT_EQ(activate(id, Kind::Replied), want);
  }
  // A reply that failed archives nothing.
  targets->action = 4;
  targets->replySends = false;
  EXPECT_EQ(activate(deliver(), Kind::Replied), QStringList{"QuickReply m41 Thanks"});
}

TEST_F(NotificationActionsTest, ARemovedAccountOrAnotherMessageUnderTheRowIdDoesNothingToIt) {
  // The account is gone: nothing at all, the notification stays.
  for (Kind kind : {Kind::Clicked, Kind::ActionButton, Kind::Replied})
    EXPECT_EQ(activate(deliver(QStringLiteral("<lunch@example.org>"), 9), kind), QStringList());

  // A rebuild gave row 41 to another message: nothing is done to it.
  targets->action = 2;
  uint id = deliver(QStringLiteral("<before-rebuild@example.org>"));
  EXPECT_EQ(activate(id, Kind::ActionButton), (QStringList{"--", QStringLiteral("Remove %1").arg(id)}));
  EXPECT_EQ(activate(deliver(QStringLiteral("<before-rebuild@example.org>")), Kind::Replied), QStringList());
  targets->bodyView = false;
  id = deliver(QStringLiteral("<before-rebuild@example.org>"));
  EXPECT_EQ(activate(id, Kind::Clicked),
            (QStringList{"Show", "setToSelect none", "FinalSelection", QStringLiteral("Remove %1").arg(id)}));

  // The message has left the index: the same.
  targets->messages.clear();
  id = deliver();
  EXPECT_EQ(activate(id, Kind::ActionButton), (QStringList{"--", QStringLiteral("Remove %1").arg(id)}));
}

TEST_F(NotificationActionsTest, AClickShowsTheMessageWhereTheWindowCanShowIt) {
  using Selection = NotificationTargets::Selection;
  struct Case {
    Selection selection;
    bool bodyView;
    QStringList after;  // what follows "Show", "setToSelect m41"
  };
  const Case cases[] = {
      {{3, false, false, true, false}, true, {"FinalSelection"}},
      {{3, false, false, true, true}, true, {"removeFilters"}},
      {{3, false, false, false, false}, true, {"SelectInbox"}},
      {{-1, true, true, true, false}, true, {"FinalSelection"}},   // All Accounts, the account takes part
      {{-1, true, false, true, false}, true, {"selectOnlyAccount 3"}},
      {{5, false, false, true, false}, true, {"selectOnlyAccount 3"}},
      {{3, false, false, true, false}, false, {"FinalSelection", "ReadWindow m41"}},  // no reading pane
  };
  for (const Case& c : cases) {
    targets->current = c.selection;
    targets->bodyView = c.bodyView;
    const uint id = deliver();
    const QStringList want = QStringList{"Show", "setToSelect m41"} + c.after + QStringList{QStringLiteral("Remove %1").arg(id)};
    EXPECT_EQ(activate(id, Kind::Clicked), want);
  }
}

TEST_F(NotificationActionsTest, ANotificationWithoutItsKeysDoesNothing) {
  actions->didActivate(1, {}, Kind::Clicked);
  actions->didActivate(1, {{QStringLiteral("idx"), 41}}, Kind::ActionButton);
  actions->didActivate(1, {{QStringLiteral("accid"), 3}}, Kind::Replied, QStringLiteral("x"));
  time.advance(1s);
  pumpUntil([] { return false; }, 100);
  EXPECT_TRUE(targets->taken().isEmpty());
}

}  // namespace
}  // namespace skylark
