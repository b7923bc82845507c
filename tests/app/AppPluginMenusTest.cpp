// The plug-ins' menu items over a real host of the sample: the menu is built from the declared
// items without starting the plug-in's host, choosing one calls it with the action and the chosen
// messages, and a disabled plug-in offers nothing.
#include "app/services/AppPluginMenus.h"

#include <QCborArray>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "AppPluginTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountTestSupport.h"
#include "app/menus/PluginMenus.h"
#include "app/services/AppPluginServices.h"
#include "model/LightModel.h"
#include "platform/ui/KMenuItem.h"
#include "plugins/SLPluginManager.h"

namespace skylark {
namespace {

using testing::pumpUntil;
using testing::sampleManager;

const QString kSample = testing::kSamplePlugin;

TEST(PluginMenuItems, TheDeclaredItemIsOfferedWithoutAHostAndChoosingItCallsThePlugin) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder);
  PluginMenus menus(std::make_shared<PluginMenuItems>(manager));
  auto message = std::make_shared<LightModel>();
  message->setRowid(41);

  EXPECT_TRUE(menus.PluginMenu({message}).isEmpty()) << "disabled: nothing offered";

  testing::enablePlugin(*manager, kSample);
  QList<KMenuItem*> items = menus.PluginMenu({message});
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->title(), QStringLiteral("Remember with Sample Footer"));
  EXPECT_EQ(items[1]->title(), QStringLiteral("Trash with Sample Footer"));
  EXPECT_EQ(items[2]->title(), QStringLiteral("Reply with Sample Footer"));
  EXPECT_EQ(manager->hostPid(kSample), 0) << "opening the menu calls no host";

  items[0]->trigger();
  const QString chosen = QDir(folder.data).filePath(kSample + QStringLiteral("/chosen.txt"));
  EXPECT_TRUE(pumpUntil([&] {
    QFile f(chosen);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "remember 41\n";
  })) << "the plug-in heard the action and the message";
  qDeleteAll(items);
}

// The sample's "trash" item asks the program to trash the chosen messages while its call runs: the
// request reaches the program's commands on the main thread, with the messages found by account
// and row id.
TEST(PluginServiceRequests, AMenuItemsCallAsksForTheTrashAndTheProgramsCommandRunsForItsMessages) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder);
  testing::enablePlugin(*manager, kSample);
  auto a = std::make_shared<LightModel>(), b = std::make_shared<LightModel>();
  a->setRowid(41);
  b->setRowid(42);
  QStringList ran;
  QList<LightModelPtr> given;
  PluginServiceRequests::install(*manager, {[&](qint64 account, qint64 row) -> LightModelPtr {
                                              if (account != 3) return nullptr;
                                              return row == 41 ? a : row == 42 ? b : nullptr;
                                            },
                                            [&](const QString& service, const QList<LightModelPtr>& messages) {
                                              ran << service;
                                              given = messages;
                                            }});
  const auto snapshot = [](qint64 account, qint64 row) {
    return QCborMap{{QStringLiteral("account"), account}, {QStringLiteral("idx"), row}};
  };
  bool answered = false;
  manager->call(kSample, PluginMenuItems::kHook,
                {{QStringLiteral("action"), QStringLiteral("trash")}, {QStringLiteral("messages"), QCborArray{snapshot(3, 41), snapshot(3, 42), snapshot(3, 99)}}},
                {}, [&](PluginAnswer) { answered = true; });
  ASSERT_TRUE(pumpUntil([&] { return answered && !ran.isEmpty(); }));
  EXPECT_EQ(ran, QStringList{PluginServiceRequests::kTrash});
  EXPECT_EQ(given, (QList<LightModelPtr>{a, b})) << "a row the account does not hold is left out";
}

// The sample's "reply" item asks, while its call waits, for the selection, the accounts, the first
// account's folders and the first selected message's avatar, and then for a reply to the
// selection: the answers come from the program's commands, and the selection counts as handed to
// the call, so the reply reaches it though the call was handed no message.
TEST(PluginServiceRequests, ACallReadsTheSelectionAccountsFoldersAndAvatarAndRepliesToTheSelection) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder);
  testing::enablePlugin(*manager, kSample);
  accountstest::AccountEnv env;
  const AccountModelPtr account = accountstest::newAccount(QStringLiteral("alice@example.org"));
  auto a = std::make_shared<LightModel>();
  a->setRowid(41);
  a->setAcc(account);
  QImage photo(600, 300, QImage::Format_RGB32);
  photo.fill(Qt::red);
  using Folders = QList<PluginServiceRequests::Folder>;
  struct Case {
    const char* what;
    QList<LightModelPtr> selected;
    QList<PluginServiceRequests::Account> accounts;
    std::optional<Folders> folders;
    std::optional<QImage> avatar;
    QString line;  // what the plug-in wrote, "image N" standing for any size
    QStringList ran;
  };
  const std::vector<Case> cases{
      {"everything offered", {a}, {{3, QStringLiteral("alice@example.org"), QStringLiteral("Alice")}},
       Folders{{1, QStringLiteral("INBOX"), QStringLiteral("Inbox")}, {2, QStringLiteral("Sent"), QStringLiteral("Sent")}}, photo,
       QStringLiteral("selected 41 | accounts alice@example.org | folders INBOX Sent | image N"), {PluginServiceRequests::kReply}},
      {"pictures off, the account gone", {a}, {{3, QStringLiteral("alice@example.org"), QStringLiteral("Alice")}}, std::nullopt,
       std::nullopt, QStringLiteral("selected 41 | accounts alice@example.org | folders | image none"), {PluginServiceRequests::kReply}},
      {"nothing selected, no account", {}, {}, std::nullopt, photo, QStringLiteral("selected | accounts | folders | image none"), {}},
  };
  const QString written = QDir(folder.data).filePath(kSample + QStringLiteral("/services.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(written);
    QStringList ran;
    QList<LightModelPtr> given;
    std::optional<std::pair<qint64, bool>> foldersAsked;
    PluginServiceRequests::install(
        *manager,
        {[&](qint64 accountRow, qint64 row) -> LightModelPtr { return accountRow == account->rowid() && row == 41 ? a : nullptr; },
         [&](const QString& service, const QList<LightModelPtr>& messages) {
           ran << service;
           given = messages;
         },
         [&] { return c.selected; }, [&] { return c.accounts; },
         [&](qint64 account, bool standardFirst) {
           foldersAsked = {account, standardFirst};
           return c.folders;
         },
         [&](const LightModelPtr& m) { return m == a ? c.avatar : std::nullopt; }});
    bool answered = false;
    manager->call(kSample, PluginMenuItems::kHook, {{QStringLiteral("action"), QStringLiteral("reply")}, {QStringLiteral("messages"), QCborArray{}}},
                  {}, [&](PluginAnswer) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString line = QString::fromUtf8(file.readAll()).trimmed();
    line.replace(QRegularExpression(QStringLiteral("image [0-9]+$")), QStringLiteral("image N"));
    EXPECT_EQ(line, c.line);
    if (!c.accounts.isEmpty()) EXPECT_EQ(foldersAsked, (std::pair<qint64, bool>{3, true}));
    EXPECT_TRUE(pumpUntil([&] { return ran == c.ran; }, std::chrono::seconds(c.ran.isEmpty() ? 0 : 10))) << ran.join(u',').toStdString();
    EXPECT_EQ(given, c.ran.isEmpty() ? QList<LightModelPtr>{} : c.selected);
  }
}

// A request reaches only messages its call handed the plug-in, each once, in the request's order.
TEST(PluginServiceRequests, ARequestReachesOnlyTheMessagesItsCallWasHanded) {
  const auto m = [](qint64 account, qint64 row) { return QCborMap{{QStringLiteral("account"), account}, {QStringLiteral("idx"), row}}; };
  const auto asking = [](QCborArray messages) { return QCborMap{{QStringLiteral("messages"), messages}}; };
  using Keys = QList<PluginServiceRequests::Key>;
  struct Case {
    const char* what;
    QCborMap args, call;
    Keys allowed;
  };
  const std::vector<Case> cases{
      {"the call's messages", asking({m(1, 5), m(1, 6)}), asking({m(1, 6), m(1, 5)}), Keys{{1, 5}, {1, 6}}},
      {"the call's one message", asking({m(2, 9)}), QCborMap{{QStringLiteral("message"), m(2, 9)}}, Keys{{2, 9}}},
      {"a message never handed", asking({m(1, 5), m(1, 7)}), asking({m(1, 5)}), Keys{{1, 5}}},
      {"the same row of another account", asking({m(2, 5)}), asking({m(1, 5)}), Keys{}},
      {"a message named twice", asking({m(1, 5), m(1, 5)}), asking({m(1, 5)}), Keys{{1, 5}}},
      {"row ids as text", asking({QCborMap{{QStringLiteral("account"), QStringLiteral("1")}, {QStringLiteral("idx"), 5}}}), asking({m(1, 5)}), Keys{}},
      {"a call handed nothing", asking({m(1, 5)}), QCborMap{}, Keys{}},
      {"a message an answer gave the call", asking({m(1, 5)}), QCborMap{{QStringLiteral("granted"), QCborArray{m(1, 5)}}}, Keys{{1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PluginServiceRequests::allowed(c.args, c.call), c.allowed);
  }
}

}  // namespace
}  // namespace skylark
