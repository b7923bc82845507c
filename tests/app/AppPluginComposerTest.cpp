// The composer header's plug-ins over a real host of the sample: its switch comes from its call,
// the menu is listed from its declaration without a host, the chosen item's call and the send
// hook are told the message's own switch, and answers out of bounds give no switch.
#include "app/services/AppPluginComposer.h"

#include <QCborArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "AppPluginTestSupport.h"
#include "app/services/AppPluginSend.h"
#include "plugins/SLPluginManager.h"

namespace skylark {
namespace {

using testing::pumpUntil;
using testing::sampleManager;

const QString kSample = testing::kSamplePlugin;

TEST(PluginComposerHooks, TheSamplesSwitchAndMenuItemReachTheComposerAndItsCallIsToldTheSwitch) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder, false);
  PluginComposerHooks hooks(manager);
  PluginComposerHooks::State state;
  state.subject = QStringLiteral("Plans");

  std::optional<QList<PluginToggle>> shown;
  hooks.toggles(state, [&](QList<PluginToggle> t) { shown = std::move(t); });
  ASSERT_TRUE(shown.has_value()) << "with nothing enabled the answer comes at once";
  EXPECT_TRUE(shown->isEmpty());
  EXPECT_TRUE(hooks.menuTitles().isEmpty());

  testing::enablePlugin(*manager, kSample);
  EXPECT_EQ(hooks.menuTitles(), QStringList{QStringLiteral("Note with Sample Footer")});
  EXPECT_EQ(manager->hostPid(kSample), 0) << "listing the menu calls no host";

  shown.reset();
  hooks.toggles(state, [&](QList<PluginToggle> t) { shown = std::move(t); });
  ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
  ASSERT_EQ(shown->size(), 1);
  EXPECT_EQ(shown->first().plugin, kSample);
  EXPECT_EQ(shown->first().pluginName, QStringLiteral("Sample Footer"));
  EXPECT_EQ(shown->first().id, QStringLiteral("stamp"));
  EXPECT_EQ(shown->first().title, QStringLiteral("Sample Stamp"));
  EXPECT_TRUE(shown->first().on);

  // The user switches it off; the menu item's call is told so, with the composer's subject.
  state.toggles = *shown;
  state.toggles[0].on = false;
  hooks.choose(0, state);
  const QString noted = QDir(folder.data).filePath(kSample + QStringLiteral("/composer.txt"));
  EXPECT_TRUE(pumpUntil([&] {
    QFile f(noted);
    return f.open(QIODevice::ReadOnly) && f.readAll() == "note type 0 subject Plans stamp off\n";
  }));
}

// The switches a message was sent with reach the send hook of their own plug-in, by Message-ID:
// the sample's stamp off, the message goes out as it was built; with no switch kept for it, the
// sample adds its line as before.
TEST(PluginComposerHooks, TheSendHookIsToldTheSwitchesOfItsMessage) {
  testing::PluginFolder folder;
  const auto manager = sampleManager(folder, true);
  auto hooks = std::make_shared<PluginComposerHooks>(manager);
  PluginComposerHooks::State state;
  state.messageId = QStringLiteral("Stamp-Off@example.org");
  state.toggles = {{kSample, QStringLiteral("Sample Footer"), QStringLiteral("stamp"), QStringLiteral("Sample Stamp"), false}};
  hooks->sending(state);
  EXPECT_EQ(hooks->composerOfSent(QStringLiteral("<stamp-off@example.org>"), kSample),
            (QCborMap{{QStringLiteral("toggles"), QCborMap{{QStringLiteral("stamp"), false}}}}));
  EXPECT_TRUE(hooks->composerOfSent(QStringLiteral("<stamp-off@example.org>"), QStringLiteral("org.example.other")).isEmpty())
      << "another plug-in is told nothing of the sample's switch";

  PluginSendChain chain(manager);
  chain.setComposerOf([hooks](const QString& id, const QString& plugin) { return hooks->composerOfSent(id, plugin); });
  const QByteArray data = "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n";
  struct Case {
    const char* what;
    QString messageId;
    bool replaced;
  };
  for (const Case& c : {Case{"the stamp switched off", QStringLiteral("<stamp-off@example.org>"), false},
                        Case{"no switch kept for it", QStringLiteral("<other@example.org>"), true}}) {
    SCOPED_TRACE(c.what);
    std::optional<PluginSendChain::Outcome> out;
    chain.run({{QStringLiteral("message"), QCborMap{{QStringLiteral("messageId"), c.messageId}}}}, data,
              [&](PluginSendChain::Outcome o) { out = std::move(o); });
    ASSERT_TRUE(pumpUntil([&] { return out.has_value(); }));
    EXPECT_TRUE(out->error.ok()) << out->error.description.toStdString();
    EXPECT_EQ(out->replaced.has_value(), c.replaced);
  }
}

TEST(PluginComposerHooks, AnAnswerGivesAtMostFourSwitchesWithPlainShortTitles) {
  const auto toggle = [](const char* id, const QString& title, QCborValue on = true) {
    return QCborMap{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("title"), title}, {QStringLiteral("on"), on}};
  };
  struct Case {
    const char* what;
    QCborValue answer;
    QStringList shown;  // "id=title:on"
  };
  const std::vector<Case> cases{
      {"one", QCborArray{toggle("a", QStringLiteral("Sign"))}, {QStringLiteral("a=Sign:1")}},
      {"five: the first four",
       QCborArray{toggle("a", QStringLiteral("A")), toggle("b", QStringLiteral("B")), toggle("c", QStringLiteral("C")),
                  toggle("d", QStringLiteral("D")), toggle("e", QStringLiteral("E"))},
       {QStringLiteral("a=A:1"), QStringLiteral("b=B:1"), QStringLiteral("c=C:1"), QStringLiteral("d=D:1")}},
      {"the same id twice", QCborArray{toggle("a", QStringLiteral("A")), toggle("a", QStringLiteral("Again"))}, {QStringLiteral("a=A:1")}},
      {"no title, no id", QCborArray{toggle("a", QString()), toggle("", QStringLiteral("B"))}, {}},
      {"a long title with markup, cut and kept as text", QCborArray{toggle("a", QStringLiteral("<b>x</b>\n") + QString(60, u'y'), false)},
       {QStringLiteral("a=<b>x</b> ") + QString(31, u'y') + QStringLiteral(":0")}},
      {"on as text is off", QCborArray{toggle("a", QStringLiteral("A"), QStringLiteral("yes"))}, {QStringLiteral("a=A:0")}},
      {"not a list", QCborMap{{QStringLiteral("id"), QStringLiteral("a")}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList shown;
    for (const PluginToggle& t : PluginComposerHooks::togglesFrom(kSample, QStringLiteral("Sample Footer"), c.answer))
      shown << QStringLiteral("%1=%2:%3").arg(t.id, t.title).arg(int(t.on));
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace skylark
