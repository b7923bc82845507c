// The render chain over real hosts of the test plug-ins: the sample's footer reaches the page, a
// crashing renderer is passed over, a hanging one is cut off at the render limit while the
// event loop keeps turning, and a plug-in hanging in its send hook holds no other plug-in's
// render answer. The banners above a message: the sample's over a real host, and what any answer
// is read as (plain, bounded lines).
#include "app/services/AppPluginRender.h"

#include <QCborArray>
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

// The sample and the faulty plug-in switched to be enabled just when `enabled` names them; false
// when a switch never answered.
bool enableOnly(SLPluginManager& manager, const QStringList& enabled) {
  for (const QString& id : {kSample, kFaulty}) {
    std::optional<Error> done;
    manager.setEnabled(id, enabled.contains(id), [&](Error e) { done = e; });
    if (!pumpUntil([&] { return done.has_value(); })) return false;
  }
  return true;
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
    ASSERT_TRUE(enableOnly(*manager, c.enabled));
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

// A new composer's body through the composer renderers: the sample's line leads it, a failing,
// crashing or hanging plug-in is passed over (the hanging one at the limit), and with none enabled
// nothing is asked and the body stays.
TEST(PluginMessageRender, ANewComposersBodyIsTheComposerRenderersWorkAndAFailingOneIsPassedOver) {
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("faulty.so"));
  const auto manager = managerWith(folder, {});
  const QString line = QStringLiteral("<p class=\"sample-composer\">Written with Sample Footer</p>");
  struct Case {
    const char* what;
    QStringList enabled;
    QString body;
    std::optional<QString> made;
  };
  const std::vector<Case> cases{
      {"none enabled: the body stays", {}, QStringLiteral("<p>hello</p>"), std::nullopt},
      {"the sample alone", {kSample}, QStringLiteral("<p>hello</p>"), line + QStringLiteral("<p>hello</p>")},
      {"the faulty one passes it on", {kSample, kFaulty}, QStringLiteral("<p>hi</p>"), line + QStringLiteral("<p>hi</p>")},
      {"the faulty one crashes", {kSample, kFaulty}, QStringLiteral("<p>faulty-do: crash</p>"),
       line + QStringLiteral("<p>faulty-do: crash</p>")},
      {"the faulty one throws", {kSample, kFaulty}, QStringLiteral("<p>faulty-do: throw</p>"),
       line + QStringLiteral("<p>faulty-do: throw</p>")},
      {"the faulty one alone hangs: cut off, the body stays", {kFaulty}, QStringLiteral("<p>faulty-do: hang</p>"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(enableOnly(*manager, c.enabled));
    std::optional<std::optional<QString>> got;
    PluginMessageRender::renderComposer(manager, 1, c.body, [&](std::optional<QString> made) { got = made; }, 500);
    if (c.enabled.isEmpty()) EXPECT_TRUE(got.has_value()) << "nothing to ask, answered at once";
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, c.made);
  }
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

const QString kCipher = QStringLiteral("org.example.skylark.cipher");

// A message sealed with the test cipher: the inner message as base64 between the marker lines.
QByteArray sealed(const QByteArray& inner) {
  return "From: ann@example.org\r\nSubject: Sealed\r\nContent-Type: text/plain\r\n\r\n-----BEGIN TEST CIPHER-----\r\n" +
         inner.toBase64() + "\r\n-----END TEST CIPHER-----\r\n";
}

// A crashed host comes back at once while it lives, so that the next case meets a fresh one.
struct QuickRestarts {
  QuickRestarts() { HostConnection::setBackOffForTesting({50, 50, 50}); }
  ~QuickRestarts() { HostConnection::setBackOffForTesting({1000, 5000, 30000}); }
};

// The decrypting plug-in in a real host: a plain message is told plain and never shows
// "Decrypting…"; a sealed one is decrypted; a decrypter that hangs, crashes or answers nothing
// leaves the message as it came, the hang cut off at the limit while the event loop turns.
TEST(PluginMessageRender, AnEncryptedMessageIsDecryptedAndAFailingDecrypterLeavesItAsItCame) {
  const QuickRestarts quick;
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_CIPHER, QStringLiteral("cipher.so"));
  const auto off = managerWith(folder, {});
  EXPECT_FALSE(PluginMessageRender(off).decryptsMessages()) << "nothing enabled: no message waits";
  const auto manager = managerWith(folder, {kCipher});
  PluginMessageRender render(manager, PluginMessageRender::kRenderLimitMs, 2000, 700);
  ASSERT_TRUE(render.decryptsMessages());
  const QByteArray inner = "From: ann@example.org\r\nSubject: Inside\r\n\r\nThe plan is in the drawer.\r\n";
  struct Case {
    const char* what;
    QByteArray source;
    qint64 crypto;
    bool decrypting;
    std::optional<QByteArray> decrypted;
  };
  const std::vector<Case> cases{
      {"a plain message", "From: ann@example.org\r\n\r\nHello.\r\n", 0, false, std::nullopt},
      {"a sealed message", sealed(inner), 1, true, inner},
      {"a decrypter that answers nothing", sealed("Subject: x\r\ncipher-do: empty\r\n\r\n"), 1, true, std::nullopt},
      {"a decrypter that crashes", sealed("Subject: x\r\ncipher-do: crash\r\n\r\n"), 1, true, std::nullopt},
      {"after a crash the next one is decrypted again", sealed(inner), 1, true, inner},
      {"a decrypter that hangs", sealed("Subject: x\r\ncipher-do: hang\r\n\r\n"), 1, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool decrypting = false;
    std::optional<RenderPluginPort::Decryption> got;
    QElapsedTimer took;
    took.start();
    render.decrypt(messageFrom(QStringLiteral("ann@example.org")), c.source, [&] { decrypting = true; },
                   [&](RenderPluginPort::Decryption d) { got = std::move(d); });
    EXPECT_FALSE(got.has_value()) << "never answered inside the call";
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(got->crypto, c.crypto);
    EXPECT_EQ(decrypting, c.decrypting);
    EXPECT_EQ(got->source, c.decrypted);
    EXPECT_LT(took.elapsed(), 2000 + 700 + 1500) << "past the limits";
    if (took.elapsed() > 500) EXPECT_GT(ticks, 3) << "the event loop stood still";
  }
}

// The verifying plug-in in a real host, after the decryption: 1 and 2 tell the signature (2 with
// the parts to leave out), any other answer, a decline or a crash tell nothing, and a plain message
// is never verified. A banner question asked while the look goes on is answered after it, with
// the verifying plug-in's line first.
TEST(PluginMessageRender, ASealedMessagesSignatureIsToldByTheFirstVerifyingAnswerAndItsLineLeadsTheBanners) {
  const QuickRestarts quick;
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_CIPHER, QStringLiteral("cipher.so"));
  const auto manager = managerWith(folder, {kCipher});
  PluginMessageRender render(manager, PluginMessageRender::kRenderLimitMs, 2000, 2000);
  ASSERT_TRUE(render.showsBanners()) << "a verifying plug-in has lines to show";
  struct Case {
    const char* what;
    QByteArray source;
    int signature;
    QStringList parts;
  };
  const QByteArray head = "From: ann@example.org\r\nSubject: Inside\r\n";
  const std::vector<Case> cases{
      {"verified", sealed(head + "X-Sign: cipher-sign: good\r\n\r\nSigned.\r\n"), 1, {}},
      {"verified, a part to leave out", sealed(head + "X-Sign: cipher-sign: strip\r\n\r\nSigned.\r\n"), 2,
       {QStringLiteral("application/x-test-signature")}},
      {"an answer of 3 is passed over", sealed(head + "X-Sign: cipher-sign: three\r\n\r\nSigned.\r\n"), 0, {}},
      {"no signature: declined", sealed(head + "\r\nNot signed.\r\n"), 0, {}},
      {"a verifier that crashes", sealed(head + "X-Sign: cipher-sign: crash\r\n\r\nSigned.\r\n"), 0, {}},
      {"after the crash, verified again", sealed(head + "X-Sign: cipher-sign: good\r\n\r\nSigned.\r\n"), 1, {}},
      {"a plain message is never verified", head + "X-Sign: cipher-sign: good\r\n\r\nPlain.\r\n", 0, {}},
  };
  qint64 row = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShownMessage m = messageFrom(QStringLiteral("ann@example.org"));
    m.row = ++row;
    std::optional<RenderPluginPort::Decryption> got;
    std::optional<QList<MessageBanner>> banners;
    render.decrypt(m, c.source, [] {}, [&](RenderPluginPort::Decryption d) {
      EXPECT_FALSE(banners.has_value()) << "the banners came before the look was over";
      got = std::move(d);
    });
    render.banners(m, [&](QList<MessageBanner> b) { banners = std::move(b); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value() && banners.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(got->signature, c.signature);
    EXPECT_EQ(got->partsToRemove, c.parts);
    const QList<MessageBanner> line{{QStringLiteral("Test Cipher"), QStringLiteral("Signature verified"), MessageBanner::Tone::Good}};
    if (c.signature) {
      EXPECT_EQ(got->signer, QStringLiteral("Test Cipher"));
      EXPECT_EQ(*banners, line);
    } else {
      EXPECT_TRUE(banners->isEmpty());
    }
    // Asked again once the look is over, the answer is at once.
    std::optional<QList<MessageBanner>> again;
    render.banners(m, [&](QList<MessageBanner> b) { again = std::move(b); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *banners);
  }
}

TEST(PluginMessageRender, TheSamplesBannerComesAsPlainTextNamingItAndOnlyEnabledPluginsAreAsked) {
  testing::PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("a_sample.so"));
  folder.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("b_faulty.so"));
  const auto manager = managerWith(folder, {kFaulty});
  PluginMessageRender render(manager);
  EXPECT_FALSE(render.showsBanners()) << "the faulty plug-in shows no banners; the sample is off";
  std::optional<QList<MessageBanner>> got;
  render.banners(messageFrom(QStringLiteral("ann@example.org")), [&](QList<MessageBanner> b) { got = b; });
  ASSERT_TRUE(got.has_value()) << "with nobody to ask the answer is at once";
  EXPECT_TRUE(got->isEmpty());
  EXPECT_EQ(manager->hostPid(kSample), 0) << "a plug-in that is off never runs";

  std::optional<Error> done;
  manager->setEnabled(kSample, true, [&](Error e) { done = e; });
  ASSERT_TRUE(pumpUntil([&] { return done.has_value(); }));
  ASSERT_TRUE(render.showsBanners());
  got.reset();
  render.banners(messageFrom(QStringLiteral("<b>ann</b>@example.org")), [&](QList<MessageBanner> b) { got = b; });
  EXPECT_FALSE(got.has_value());  // never answered inside the call
  ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
  const QList<MessageBanner> expected{
      {QStringLiteral("Sample Footer"), QStringLiteral("Looked over for <<b>ann</b>@example.org>"), MessageBanner::Tone::Good}};
  EXPECT_EQ(*got, expected);
}

TEST(PluginMessageRender, AnAnswerIsReadAsAtMostTwoBoundedLinesOfPlainText) {
  const auto banner = [](const QString& text, const QString& tone = {}) {
    QCborMap m;
    m.insert(QStringLiteral("text"), text);
    if (!tone.isEmpty()) m.insert(QStringLiteral("tone"), tone);
    return QCborValue(m);
  };
  const QString longText(5000, u'x');
  const QString cut = QString(PluginMessageRender::kBannerTextChars - 1, u'x') + QChar(0x2026);
  using T = MessageBanner::Tone;
  struct Case {
    const char* what;
    QCborValue answer;
    QList<std::pair<QString, T>> lines;
  };
  const std::vector<Case> cases{
      {"one banner", banner(QStringLiteral("Signed by ann"), QStringLiteral("good")), {{QStringLiteral("Signed by ann"), T::Good}}},
      {"a warning", banner(QStringLiteral("Not signed"), QStringLiteral("warning")), {{QStringLiteral("Not signed"), T::Warning}}},
      {"an unknown tone is a note", banner(QStringLiteral("Hi"), QStringLiteral("blink")), {{QStringLiteral("Hi"), T::Note}}},
      {"breaks, tabs and controls become single spaces",
       banner(QStringLiteral("  one\r\ntwo\t\u0007three\u202e  ")), {{QStringLiteral("one two three"), T::Note}}},
      {"markup stays text", banner(QStringLiteral("<img src=x onerror=alert(1)>")), {{QStringLiteral("<img src=x onerror=alert(1)>"), T::Note}}},
      {"a long text is cut", banner(longText), {{cut, T::Note}}},
      {"exactly the limit is kept whole", banner(QString(PluginMessageRender::kBannerTextChars, u'y')),
       {{QString(PluginMessageRender::kBannerTextChars, u'y'), T::Note}}},
      {"a list gives its first two",
       QCborArray{banner(QStringLiteral("a")), QCborValue(7), banner(QStringLiteral("c")), banner(QStringLiteral("d"))},
       {{QStringLiteral("a"), T::Note}}},
      {"a list of three banners", QCborArray{banner(QStringLiteral("a")), banner(QStringLiteral("b")), banner(QStringLiteral("c"))},
       {{QStringLiteral("a"), T::Note}, {QStringLiteral("b"), T::Note}}},
      {"an empty text gives none", banner(QStringLiteral(" \n ")), {}},
      {"a number gives none", QCborValue(1), {}},
      {"a text alone gives none", QCborValue(QStringLiteral("hello")), {}},
      {"nothing gives none", QCborValue(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QList<MessageBanner> got = PluginMessageRender::bannersFrom(QStringLiteral("Name\nSpoof"), c.answer);
    ASSERT_EQ(got.size(), c.lines.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].plugin, QStringLiteral("Name Spoof"));
      EXPECT_EQ(got[i].text, c.lines[i].first);
      EXPECT_EQ(got[i].tone, c.lines[i].second);
    }
  }
}

}  // namespace
}  // namespace skylark
