// The send plug-ins in the outbox against the loopback SMTP server, with real hosts of the test
// plug-ins: the sample's rewritten message is what arrives, and with a plug-in that crashes in
// its send hook nothing reaches the server and the row stays failed, its text naming the plug-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../plugins/PluginTestSupport.h"
#include "OutboxTestSupport.h"
#include "accounts/AccountTestSupport.h"
#include "app/outbox/AppOutbox.h"
#include "app/services/AppPluginSend.h"
#include "plugins/SLPluginManager.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

using namespace OutboxState;
using outboxtest::spooled;

const QString kSample = QStringLiteral("org.example.skylark.sample");
const QString kFaulty = QStringLiteral("org.example.skylark.faulty");

bool pump(const std::function<bool()>& done) {
  return testing::waitFor([&] {
    QCoreApplication::processEvents();
    return done();
  });
}

// The identity keeps no copy in Sent: the row goes once the server took the message.
class NoCopies final : public OutboxCopies {
 public:
  bool wantsCopy(const OutboxRow&, const LightModelPtr&) override { return false; }
  Result copyToSent(const OutboxRow&, const LightModelPtr&) override { return {}; }
  std::optional<bool> foundInSent(const OutboxRow&, const LightModelPtr&) override { return std::nullopt; }
};


TEST(AppPluginOutbox, TheSamplesRewrittenMessageArrivesAndACrashingPluginSendsNothing) {
  SKYLARK_REQUIRE_SERVERS();
  accountstest::AccountEnv env;
  testing::PluginFolder folder;
  // By file, the sample's call comes first, then the faulty one's.
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("a_sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("b_faulty.so"));
  const auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  ASSERT_TRUE(pump([&] { return refreshed; }));
  for (const QString& id : {kSample, kFaulty}) {
    std::optional<Error> done;
    manager->setEnabled(id, true, [&](Error e) { done = e; });
    ASSERT_TRUE(pump([&] { return done.has_value(); }));
    ASSERT_TRUE(done->ok()) << done->description.toStdString();
  }

  QTemporaryDir dir;
  const AccountModelPtr account = outboxtest::smtpAccount(201);
  account->setRowid(1);
  AppOutbox::Hooks hooks;
  hooks.account = [account](qint64 id) { return id == 1 ? account : nullptr; };
  hooks.copies = std::make_shared<NoCopies>();
  const auto outbox = AppOutbox::create(std::move(hooks));
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  // As the root joins them: the pass before the outbox opens.
  outbox->setSendPass(std::make_shared<PluginSendChain>(manager));
  outbox->open(db, QDir(dir.path()).filePath(QStringLiteral("Outbox")));

  const auto send = [&](const QString& to, const QString& text) -> qint64 {
    OutgoingMessage m;
    m.accRowId = 1;
    m.identityAddress = account->mail();
    m.to = {MCOAddress::addressWithMailbox(to)};
    m.subject = QStringLiteral("Through the plug-ins");
    m.text = text;
    m.composerType = 7;
    std::optional<Error> handed;
    outbox->send(m, [&](Error e) { handed = e; });
    EXPECT_TRUE(pump([&] { return handed.has_value(); }));
    EXPECT_TRUE(handed && handed->ok()) << (handed ? handed->description.toStdString() : std::string());
    qint64 newest = 0;
    for (const OutboxRow& r : outbox->store()->rowsIn({kDelayed, kQueued, kSending, kUnknown, kSent, kFailed}))
      newest = std::max(newest, r.rowid);
    return newest;
  };

  // Rewritten by the sample, passed on by the faulty one: the server gets the sample's bytes.
  const QString rewritten = accountstest::recipient(QStringLiteral("plugin-rewritten"));
  const qint64 first = send(rewritten, QStringLiteral("Hello."));
  ASSERT_GT(first, 0);
  ASSERT_TRUE(pump([&] { return spooled(rewritten).size() == 1; })) << "the rewritten message never arrived";
  const QByteArray arrived = spooled(rewritten).first();
  EXPECT_TRUE(arrived.startsWith("X-Sample: sent through the sample\r\n")) << arrived.left(200).toStdString();
  EXPECT_TRUE(arrived.contains("Hello."));

  // The faulty one crashes in its send hook: nothing goes out, and the row stays failed.
  const QString crashed = accountstest::recipient(QStringLiteral("plugin-crashed"));
  const qint64 second = send(crashed, QStringLiteral("faulty-do: crash"));
  ASSERT_GT(second, 0);
  ASSERT_TRUE(pump([&] {
    const auto r = outbox->store()->row(second);
    return r && r->state == kFailed && outbox->transfers() == 0;
  })) << "the message did not stay failed";
  const auto row = outbox->store()->row(second);
  EXPECT_TRUE(row->error.startsWith(QStringLiteral("The plug-in Faulty Renderer stopped"))) << row->error.toStdString();
  EXPECT_TRUE(spooled(crashed).isEmpty()) << "a message whose plug-in crashed reached the server";

  outbox->close();
  const auto scheduler = outbox->scheduler();
  EXPECT_TRUE(pump([&] { return !scheduler || scheduler->running() == 0; }));
}

}  // namespace
}  // namespace skylark
