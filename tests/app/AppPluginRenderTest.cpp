// The render chain over real hosts of the test plug-ins: the sample's footer reaches the page, a
// crashing renderer is passed over, a hanging one is cut off at the render limit while the
// event loop keeps turning, and a plug-in hanging in its send hook holds no other plug-in's
// render answer.
#include "app/services/AppPluginRender.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "../plugins/PluginTestSupport.h"
#include "plugins/SLPluginManager.h"

namespace skylark {
namespace {

using testing::pumpUntil;

const QString kSample = QStringLiteral("org.example.skylark.sample");
const QString kFaulty = QStringLiteral("org.example.skylark.faulty");

std::shared_ptr<SLPluginManager> managerWith(const testing::PluginFolder& folder, const QStringList& enabled) {
  auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  EXPECT_TRUE(pumpUntil([&] { return refreshed; }));
  for (const QString& id : enabled) {
    std::optional<Error> done;
    manager->setEnabled(id, true, [&](Error e) { done = e; });
    EXPECT_TRUE(pumpUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(done && done->ok()) << id.toStdString();
  }
  return manager;
}

ShownMessage messageFrom(const QString& sender) {
  ShownMessage m;
  m.account = 1;
  m.row = 7;
  m.revision = 1;
  m.senderAddress = sender;
  return m;
}

TEST(PluginMessageRender, TheEnabledRenderersMakeThePageAndAFailingOneIsPassedOver) {
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so"));
  const auto manager = managerWith(folder, {});
  PluginMessageRender render(manager);
  EXPECT_FALSE(render.rendersMessages());  // nothing enabled: the view asks nothing

  struct Case {
    const char* what;
    QStringList enabled;
    QString sender;
    std::optional<QString> page;
  };
  const QString prefix = QStringLiteral("<style>z</style>");
  const QString footer = QStringLiteral("<p class=\"sample\">Rendered by the sample</p>");
  const std::vector<Case> cases{
      {"the sample alone", {kSample}, QStringLiteral("ann@example.org"), prefix + QStringLiteral("<p>body</p>") + footer},
      {"the faulty one passes it on, then the sample", {kSample, kFaulty}, QStringLiteral("ann@example.org"),
       prefix + QStringLiteral("<p>body</p>") + footer},
      {"the faulty one crashes, the sample still renders", {kSample, kFaulty}, QStringLiteral("crash@example.org"),
       prefix + QStringLiteral("<p>body</p>") + footer},
      {"the faulty one throws", {kSample, kFaulty}, QStringLiteral("throw@example.org"),
       prefix + QStringLiteral("<p>body</p>") + footer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& id : {kSample, kFaulty}) {
      std::optional<Error> done;
      manager->setEnabled(id, c.enabled.contains(id), [&](Error e) { done = e; });
      ASSERT_TRUE(pumpUntil([&] { return done.has_value(); }));
    }
    ASSERT_TRUE(render.rendersMessages());
    std::optional<std::optional<QString>> got;
    render.render(QStringLiteral("<p>body</p>"), prefix, messageFrom(c.sender), [&](std::optional<QString> page) { got = page; });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, c.page);
  }
}

TEST(PluginMessageRender, AHangingRendererIsCutOffAtTheLimitAndTheEventLoopTurnsMeanwhile) {
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so"));
  const auto manager = managerWith(folder, {kFaulty});
  PluginMessageRender render(manager, 300);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  std::optional<std::optional<QString>> got;
  render.render(QStringLiteral("<p>body</p>"), {}, messageFrom(QStringLiteral("hang@example.org")),
                [&](std::optional<QString> page) { got = page; });
  EXPECT_FALSE(got.has_value());  // never answered inside the call
  ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, std::nullopt);  // the display HTML stays
  EXPECT_GT(ticks, 3);
}

// While the faulty plug-in hangs in its send hook, the sample's render answer arrives and is the
// page: a hung host holds only its own calls, and the render chain's limit passes it over long
// before the send call's own limit ends.
TEST(PluginMessageRender, ARenderAnswerArrivesWhileAnotherPluginsSendHookHangs) {
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("a_sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("b_faulty.so"));
  const auto manager = managerWith(folder, {kSample, kFaulty});
  // Both hosts up and answering.
  for (const QString& id : {kSample, kFaulty}) {
    bool answered = false;
    manager->call(id, QStringLiteral("slpStackMessageRenderFromHtml:message:"), {}, "<p>warm</p>", [&](PluginAnswer) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return answered; })) << id.toStdString();
  }
  const auto sendEnded = std::make_shared<bool>(false);
  manager->call(kFaulty, QStringLiteral("slpStackSendRfc:composer:"), {{QStringLiteral("do"), QStringLiteral("hang")}},
                "From: hang@example.org\r\n\r\nHello.\r\n", [sendEnded](PluginAnswer) { *sendEnded = true; });

  PluginMessageRender render(manager, 800);
  const QString prefix = QStringLiteral("<style>z</style>");
  std::optional<std::optional<QString>> got;
  QElapsedTimer took;
  took.start();
  render.render(QStringLiteral("<p>body</p>"), prefix, messageFrom(QStringLiteral("ann@example.org")),
                [&](std::optional<QString> page) { got = page; });
  ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, prefix + QStringLiteral("<p>body</p><p class=\"sample\">Rendered by the sample</p>"));
  EXPECT_LT(took.elapsed(), 5000) << "the render waited for the hung send call";
  EXPECT_FALSE(*sendEnded) << "the send call ended before the render answer came";
}

}  // namespace
}  // namespace skylark
