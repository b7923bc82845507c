// The program's object graph as the composition root builds it for the launch (offscreen, on a
// data folder of its own): every port is connected or a named stand-in, a port nobody connected
// is named as missing, the graph is built once, and the teardown takes back every shared
// instance it published.
#include "AppTestHome.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionQueue.h"
#include "accounts/DesktopNotifications.h"
#include "accounts/NewMailNotifier.h"
#include "app/AppComposition.h"
#include "send/OutboxRedoSink.h"
#include "app/life/AppDelegate.h"
#include "app/window/AppLogic.h"
#include "app/logic/AccountDetailSettings.h"
#include "app/logic/OperationsWiring.h"
#include "app/logic/RecordServices.h"
#include "composer/view/ComposerConverters.h"
#include "composer/view/HtmlToMarkdown.h"
#include "composer/view/MarkdownMode.h"
#include "core/Logic.h"
#include "model/DetailPorts.h"
#include "model/FolderServices.h"
#include "model/ModelServices.h"
#include "ops/Operations.h"
#include "platform/eds/EdsWorker.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "settings/setup/AccountImporter.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace skylark {
namespace {

using Port = AppComposition::Port;

// Every port as "name: stand-in" for the stand-ins, and the names of the missing ones.
struct Wiring {
  QStringList standIns;
  QStringList missing;
  QStringList connected;
};

Wiring wiringOf(const AppComposition& composition) {
  Wiring w;
  for (const Port& p : composition.ports()) {
    switch (p.state) {
      case Port::State::Connected: w.connected << p.name; break;
      case Port::State::StandIn: w.standIns << p.name + QStringLiteral(": ") + p.standIn; break;
      case Port::State::Missing: w.missing << p.name; break;
    }
  }
  return w;
}

// The parts the program does not build yet, each by the name of its stand-in.
const QStringList kStandIns{
    QStringLiteral("account sharing: sharing accounts between computers"),
    QStringLiteral("services: Evernote: Evernote (not in this edition)"),
};

TEST(AppComposition, EveryPortOfTheLaunchedProgramIsConnectedOrANamedStandIn) {
  testing::Home home;
  AppDelegate delegate({});
  int code = 0;
  ASSERT_TRUE(delegate.launch(&code)) << code;
  const AppComposition& composition = delegate.composition();
  EXPECT_EQ(composition.stage(), AppComposition::Stage::Importer);
  const Wiring w = wiringOf(composition);
  EXPECT_TRUE(w.missing.isEmpty()) << "connected to nothing: " << w.missing.join(u',').toStdString();
  // A build without the data server's libraries has GNOME Contacts as a named stand-in.
  QStringList standIns = kStandIns;
  if (!EdsWorker::compiled())
    standIns.insert(standIns.indexOf(QStringLiteral("composer: recipient hooks: changed-recipients hooks")) + 1,
                    QStringLiteral("address store: desktop contacts: GNOME Contacts (not in this build)"));
  else EXPECT_TRUE(w.connected.contains(QStringLiteral("address store: desktop contacts")));
  EXPECT_EQ(w.standIns, standIns);
  // The ports the launch connects to the parts built for them, every one of them reported.
  for (const char* name : {"controller", "records: application", "records: outbox", "records: details", "folders",
                           "detail settings", "IMAP back end: sync", "IMAP back end: operations", "POP back end: downloads", "body prefetch",
                           "accounts: message list", "accounts: operation history", "accounts: sender pictures", "sender pictures: web", "account services: connections",
                           "account services: pictures", "account services: redo", "account services: outbox",
                           "records: contacts", "account services: addresses", "address store: contacts folder", "address store: CardDAV", "address store: Google contacts", "calendar items",
                           "operation history",
                           "account registry", "entry points", "composer", "composer: converters", "scripted hand-over", "composer: completion index", "composer: directory: LDAP", "composer: directory: Exchange", "history window", "log window", "activity", "log store", "plug-in manager", "export progress", "message list", "conversation", "new mail: notifications",
                           "new mail: sounds", "new mail: preferences", "new mail: spam filter", "new mail: spam mover", "settings files' importer", "settings files' importer: old messages", "rules",
                           "settings files' importer: rules", "custom sounds", "services: Open Directory", "services: WebDAV", "services: CardDAV",
                           "global hot keys", "HTTP engine", "Exchange checker", "Exchange connections", "global address list"})
    EXPECT_TRUE(w.connected.contains(QLatin1String(name))) << name;
  EXPECT_EQ(w.connected.size() + w.standIns.size(), composition.ports().size());
  // What the shared views show is what the root built.
  EXPECT_EQ(Logic::sharedLogic(), composition.logic());
  EXPECT_EQ(AccountsController::shared(), composition.logic()->accounts());
  // The outbox hears the accounts' redo first and hands the rest to the history.
  EXPECT_TRUE(std::dynamic_pointer_cast<OutboxRedoSink>(AccountServices::shared()->redo));
}

TEST(AppComposition, APortNobodyConnectedIsNamedAsMissing) {
  testing::Home home;
  AppComposition composition;
  ASSERT_TRUE(composition.buildController());
  // The launch's notification and first-launch steps have not run: their ports are connected
  // to nothing yet, and say so.
  EXPECT_EQ(composition.missing(),
            (QStringList{QStringLiteral("new mail: notifications"), QStringLiteral("new mail: sounds"),
                         QStringLiteral("new mail: preferences"), QStringLiteral("new mail: hooks"),
                         QStringLiteral("new mail: spam filter"), QStringLiteral("new mail: spam mover"),
                         QStringLiteral("settings files' importer"), QStringLiteral("settings files' importer: rules"),
                         QStringLiteral("settings files' importer: old messages")}));
  ASSERT_TRUE(composition.buildNotifier());
  EXPECT_EQ(composition.missing(),
            (QStringList{QStringLiteral("settings files' importer"), QStringLiteral("settings files' importer: rules"),
                         QStringLiteral("settings files' importer: old messages")}));
  ASSERT_TRUE(composition.buildImporter({}));
  EXPECT_TRUE(composition.missing().isEmpty()) << composition.missing().join(u',').toStdString();
}

TEST(AppComposition, TheGraphIsBuiltOnceAndEachStageInOrder) {
  testing::Home home;
  AppComposition composition;
  // The importer's stage comes after the controller's: nothing is published before it.
  EXPECT_FALSE(composition.buildImporter({}));
  EXPECT_FALSE(composition.buildNotifier());
  EXPECT_EQ(composition.stage(), AppComposition::Stage::None);
  const auto logic = composition.buildController();
  ASSERT_TRUE(logic);
  Error again;
  EXPECT_FALSE(composition.buildController(&again));
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(Logic::sharedLogic(), logic) << "a second build replaces nothing";
  ASSERT_TRUE(composition.buildNotifier());
  EXPECT_FALSE(composition.buildNotifier()) << "published once";
}

TEST(AppComposition, TheTeardownTakesBackEverySharedInstanceBeforeTheControllerGoes) {
  testing::Home home;
  std::weak_ptr<AppLogic> gone;
  {
    AppComposition composition;
    ASSERT_TRUE(composition.buildController());
    ASSERT_TRUE(composition.buildNotifier());
    ASSERT_TRUE(composition.buildImporter({}));
    gone = composition.logic();
    // The composers' converters are the root's, and end with its teardown: the HTML one's page is
    // of the mail profile, which goes with the application after it.
    const QPointer<HtmlToMarkdown> toMarkdown = HtmlToMarkdown::shared();
    ASSERT_TRUE(toMarkdown);
    EXPECT_TRUE(MarkdownMode::sharedConverter());
    composition.tearDown();
    EXPECT_FALSE(toMarkdown) << "the HTML converter outlived the teardown";
    EXPECT_FALSE(ComposerConverters::shared());
    EXPECT_FALSE(MarkdownMode::sharedConverter());
    EXPECT_FALSE(Logic::sharedLogic());
    EXPECT_FALSE(AccountsController::shared());
    EXPECT_FALSE(Operations::sharedOperations());
    EXPECT_FALSE(ConnectionQueue::sharedConnectionQueue());
    EXPECT_FALSE(AccountImporter::shared());
    const ModelServices model = ModelServices::get();
    EXPECT_FALSE(model.application);
    EXPECT_FALSE(model.outbox) << "the outbox's store is let go with the root, not by a static destructor";
    EXPECT_FALSE(std::dynamic_pointer_cast<LogicRecordServices>(FolderServices::shared()));
    EXPECT_FALSE(std::dynamic_pointer_cast<AccountDetailSettings>(DetailSettings::get()));
    EXPECT_FALSE(std::dynamic_pointer_cast<DesktopNotifications>(NewMailServices::shared()->center));
    EXPECT_FALSE(std::dynamic_pointer_cast<OutboxRedoSink>(AccountServices::shared()->redo));
    for (const Port& p : composition.ports()) EXPECT_EQ(p.state, Port::State::Missing) << p.name.toStdString();
    composition.tearDown();  // once: a second call finds nothing to do
  }
  // A background task may hold the controller a moment after its last notice; nothing else does.
  EXPECT_TRUE(MainQueue::shared()->pumpUntil([&] { return gone.expired(); }, std::chrono::seconds(20)))
      << "a global still held the controller";
}

}  // namespace
}  // namespace skylark
