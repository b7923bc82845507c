// Links and scheme commands: the parsing edge cases, the message look-up, what public links may
// not do, and links held back until the accounts have loaded.
#include "app/logic/UrlCommands.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/LightModel.h"
#include "platform/foundation/MainQueue.h"
#include "support/HeldQueue.h"

namespace skylark {
namespace {

// The hooks act on nothing and write down each call, so a test can compare the exact steps and
// their order. Look-ups go to a list of their own, which keeps the log to visible effects. The
// hooks hold this fixture's address, so it must not be copied or moved.
struct Fixture {
  QStringList log;
  QList<std::pair<QString, QString>> lookups;
  LightModelPtr message = LightModel::init();
  int archived = 1;  // what the archive hook answers
  // Stays the last member: hooks() captures this, and everything its lambdas touch should be built
  // before the commands that can call them.
  UrlCommands commands{hooks()};

  UrlCommands::Hooks hooks() {
    UrlCommands::Hooks h;
    h.mailto = [this](const QString& u) { log.append(QStringLiteral("mailto ") + u); };
    h.compose = [this](const QString&, CommandOrigin o) {
      log.append(o == CommandOrigin::Public ? QStringLiteral("compose public") : QStringLiteral("compose extension"));
    };
    h.send = [this](const QString&, CommandOrigin) {
      log.append(QStringLiteral("send"));
      // A default Error means success, so a send through this fixture is reported as done.
      return Error();
    };
    h.mailLink = [this](const QString& t, const QString& l) { log.append(QStringLiteral("link %1 %2").arg(t, l)); };
    h.selectMessage = [this](const LightModelPtr&) { log.append(QStringLiteral("select")); };
    h.archive = [this](const QList<LightModelPtr>&, qint64) {
      log.append(QStringLiteral("archive"));
      // Read at the time of the call, so a test can change it after the commands are built. Zero
      // stands for "nothing was archived".
      return archived;
    };
    h.moveToStandardFolder = [this](const QList<LightModelPtr>&, qint64 code) { log.append(QStringLiteral("move %1").arg(code)); };
    h.reply = [this](const QList<LightModelPtr>&) { log.append(QStringLiteral("reply")); };
    h.open = [this](const LightModelPtr&) { log.append(QStringLiteral("open")); };
    h.refreshMails = [this](const FolderPtr&) { log.append(QStringLiteral("refresh")); };
    h.activate = [this] { log.append(QStringLiteral("activate")); };
    h.findMessage = [this](const QString& mail, const QString& id) {
      lookups.append({mail, id});
      // Only the address decides: one account is known, and any message id is found in it. Every
      // other address gives null, the "not found" case.
      return mail == QLatin1String("me@example.org") ? message : nullptr;
    };
    h.standardFolder = [this](const LightModelPtr&, qint64 code) {
      log.append(QStringLiteral("folder %1").arg(code));
      // No folder is ever found, so an archive link that names one ends at the "folder" entry and
      // never reaches "refresh".
      return FolderPtr();
    };
    h.notice = [this](const QString&) { log.append(QStringLiteral("notice")); };
    // The wait is noted but not made, so a pause of 1000 ms costs the tests no time.
    h.pause = [this](std::chrono::milliseconds ms) { log.append(QStringLiteral("pause %1").arg(ms.count())); };
    return h;  // no background queue: commands run inside the call
  }
};

TEST(UrlCommands, ParsingTable) {
  struct Case {
    QString text;
    // Without a scheme the text must not parse at all. The scheme comes back in lower case, while
    // the host keeps its case: "Open" stays "Open".
    std::optional<QString> scheme, host;
  } const cases[] = {
      {QStringLiteral("SKYLARK://open?mail=a"), QStringLiteral("skylark"), QStringLiteral("open")},
      {QStringLiteral("skylark://Open?mail=a"), QStringLiteral("skylark"), QStringLiteral("Open")},
      {QStringLiteral("MailTo:a@example.org"), QStringLiteral("mailto"), QStringLiteral("")},
      {QStringLiteral("skylark://compose"), QStringLiteral("skylark"), QStringLiteral("compose")},
      {QStringLiteral("not a url at all"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parts = UrlCommands::parse(c.text);
    EXPECT_EQ(parts.has_value(), c.scheme.has_value()) << qPrintable(c.text);
    // A mismatch has been reported by now; going on would read an empty optional.
    if (!parts || !c.scheme) continue;
    EXPECT_EQ(parts->scheme, *c.scheme) << qPrintable(c.text);
    EXPECT_EQ(parts->host, *c.host) << qPrintable(c.text);
  }
}

TEST(UrlCommands, CommandTableFromTheCompanionChannel) {
  struct Case {
    QString url;
    QStringList log;
  } const cases[] = {
      {QStringLiteral("SKYLARK://message?mail=me%40example.org&messageid=a"), {QStringLiteral("select")}},
      {QStringLiteral("skylark://Message?mail=me%40example.org&messageid=a"), {}},
      {QStringLiteral("skylark://archive?mail=me%40example.org&messageid=a"), {QStringLiteral("archive")}},
      {QStringLiteral("skylark://archive?mail=me%40example.org&messageid=a&folderstandardid=1"),
       {QStringLiteral("archive"), QStringLiteral("pause 1000"), QStringLiteral("folder 1")}},
      {QStringLiteral("skylark://delete?mail=me%40example.org&messageid=a&folderstandardid=x"), {QStringLiteral("move 7")}},
      {QStringLiteral("skylark://delete?mail=&messageid=a"), {}},
      {QStringLiteral("skylark://reply?mail=me%40example.org&messageid=a"), {QStringLiteral("reply")}},
      {QStringLiteral("skylark://open?mail=other%40example.org&messageid=a"), {}},
      {QStringLiteral("skylark://open"), {}},
      {QStringLiteral("skylark://compose"), {QStringLiteral("activate"), QStringLiteral("compose extension")}},
      {QStringLiteral("skylark://send"), {QStringLiteral("send")}},
      {QStringLiteral("skylark://unknown?mail=me%40example.org&messageid=a"), {}},
      {QStringLiteral("https://example.org/open"), {}},
      {QStringLiteral("MAILTO:a@example.org"), {QStringLiteral("mailto MAILTO:a@example.org")}},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Must come before getUrl, or the link would be held and the log stay empty for every case.
    f.commands.accountsLoaded();
    f.commands.getUrl(c.url, CommandOrigin::Extension);
    EXPECT_EQ(f.log, c.log) << qPrintable(c.url);
  }
}

// Each command's verdict for the companion that sent it: given once, after the command was
// checked, and with the reason a refusal can show.
TEST(UrlCommands, VerdictsTellTheCompanionWhatBecameOfItsCommand) {
  struct Case {
    QString url;
    CommandOrigin origin;
    std::optional<QString> refused;  // a part of the reason; nothing when the command is done
    // Rows that leave this out archive one message; the second row gives 0 to bring about the
    // failure.
    int archived = 1;
  } const cases[] = {
      {QStringLiteral("skylark://archive?mail=me%40example.org&messageid=a"), CommandOrigin::Extension, std::nullopt},
      {QStringLiteral("skylark://archive?mail=me%40example.org&messageid=a"), CommandOrigin::Extension,
       QStringLiteral("could not be archived"), 0},
      {QStringLiteral("skylark://archive?mail=other%40example.org&messageid=unknown"), CommandOrigin::Extension,
       QStringLiteral("not found")},
      {QStringLiteral("skylark://delete?mail=me%40example.org&messageid=a"), CommandOrigin::Extension, std::nullopt},
      {QStringLiteral("skylark://delete?mail=me%40example.org"), CommandOrigin::Extension, QStringLiteral("not found")},
      {QStringLiteral("skylark://reply?mail=me%40example.org&messageid=a"), CommandOrigin::Extension, std::nullopt},
      {QStringLiteral("skylark://open?mail=nobody%40example.org&messageid=a"), CommandOrigin::Extension,
       QStringLiteral("not found")},
      {QStringLiteral("skylark://message?mail=me%40example.org&messageid=a"), CommandOrigin::Extension, std::nullopt},
      {QStringLiteral("skylark://compose"), CommandOrigin::Extension, std::nullopt},
      {QStringLiteral("skylark://send"), CommandOrigin::Extension, std::nullopt},
      {QStringLiteral("skylark://archive?mail=me%40example.org&messageid=a"), CommandOrigin::Public,
       QStringLiteral("\"archive\"")},
      {QStringLiteral("skylark://unknown"), CommandOrigin::Extension, QStringLiteral("does not know")},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.archived = c.archived;
    f.commands.accountsLoaded();
    QList<UrlCommands::Verdict> heard;
    // Without a background queue the command runs inside the call, so the verdict can be checked
    // on the next line.
    f.commands.getUrl(c.url, c.origin, [&](const UrlCommands::Verdict& v) { heard.append(v); });
    // The size is checked before heard[0] is used, and it must be exactly one: neither silence nor
    // a second verdict is allowed.
    ASSERT_EQ(heard.size(), 1) << qPrintable(c.url);
    EXPECT_EQ(heard[0].ok, !c.refused.has_value()) << qPrintable(c.url) << ": " << qPrintable(heard[0].reason);
    if (c.refused) EXPECT_TRUE(heard[0].reason.contains(*c.refused)) << qPrintable(heard[0].reason);
  }
  // A refused send gives the outbox's reason; a command held for the accounts answers when it runs.
  Fixture f;
  UrlCommands::Hooks h = f.hooks();
  h.send = [](const QString&, CommandOrigin) { return Error(QStringLiteral("t"), 1, QStringLiteral("No account has the address x")); };
  // The fixture's commands were built with their own send hook, so another object is needed for
  // the refusing one. It hasn't been told that the accounts are loaded.
  UrlCommands refusing(h);
  QList<UrlCommands::Verdict> heard;
  refusing.getUrl(QStringLiteral("skylark://send?from=x"), CommandOrigin::Extension, [&](const UrlCommands::Verdict& v) { heard.append(v); });
  EXPECT_TRUE(heard.isEmpty()) << "held until the accounts load";
  // The held command runs within this call and its callback has been kept with it, so the verdict
  // is there right after.
  refusing.accountsLoaded();
  ASSERT_EQ(heard.size(), 1);
  EXPECT_FALSE(heard[0].ok);
  // The description of the Error from the send hook arrives word for word as the reason.
  EXPECT_EQ(heard[0].reason, QStringLiteral("No account has the address x"));
}

TEST(UrlCommands, PublicLinksNeverSendArchiveDeleteOrReply) {
  for (const QString& command : {QStringLiteral("send"), QStringLiteral("archive"), QStringLiteral("delete"), QStringLiteral("reply")}) {
    Fixture f;
    f.commands.accountsLoaded();
    // The address is known and an id is given, so nothing but the public origin can cause the
    // refusal. One arg() call replaces only the lowest marker, here %1, and leaves the "%40"
    // alone; a second call would take "%40" for a marker too.
    EXPECT_EQ(f.commands.getUrl(QStringLiteral("skylark://%1?mail=me%40example.org&messageid=a&from=me%40example.org").arg(command),
                                CommandOrigin::Public),
              UrlCommands::Outcome::Refused);
    EXPECT_EQ(f.log, QStringList{QStringLiteral("notice")}) << qPrintable(command);
    // No look-up either: the origin is checked before a message is searched for, so a public link
    // can't even cause a search.
    EXPECT_TRUE(f.lookups.isEmpty());
  }
  Fixture f;
  f.commands.accountsLoaded();
  f.commands.getUrl(QStringLiteral("skylark://compose?subject=x"), CommandOrigin::Public);
  f.commands.getUrl(QStringLiteral("skylark://open?mail=me%40example.org&messageid=a"), CommandOrigin::Public);
  // Composing and opening remain open to public links, and compose is told the origin so that it
  // can treat them differently.
  EXPECT_EQ(f.log, (QStringList{QStringLiteral("activate"), QStringLiteral("compose public"), QStringLiteral("open")}));
}

TEST(UrlCommands, MessageLookUp) {
  Fixture f;
  // Only percent codes are decoded: "%3Ca+b%2Fc%24%40x%3E" becomes "<a+b/c$@x>". Turning "+" into
  // a space, as for form data, would spoil ids that contain one.
  f.commands.messageForUrl(QStringLiteral("skylark://open?mail=me%40example.org&messageid=%3Ca+b%2Fc%24%40x%3E"));
  // The first mail value is empty, so the search goes on to the second one.
  f.commands.messageForUrl(QStringLiteral("skylark://open?mail=&messageid=a&mail=me%40example.org"));
  f.commands.messageForUrl(QStringLiteral("skylark://open?messageid=a"));
  // %E0%A4 is the beginning of a three-byte UTF-8 character without its last byte, so there is no
  // valid id to look for.
  f.commands.messageForUrl(QStringLiteral("skylark://open?mail=me%40example.org&messageid=%E0%A4"));
  // Four links, two look-ups: the one without an address and the one with the broken id stop
  // before the hook.
  ASSERT_EQ(f.lookups.size(), 2);
  EXPECT_EQ(f.lookups[0], std::make_pair(QStringLiteral("me@example.org"), QStringLiteral("<a+b/c$@x>")));  // "+" kept
  EXPECT_EQ(f.lookups[1].first, QStringLiteral("me@example.org"));  // the empty value counts as missing
}

TEST(UrlCommands, LinksWaitForTheAccounts) {
  Fixture f;
  EXPECT_EQ(f.commands.getUrl(QStringLiteral("mailto:a@example.org"), CommandOrigin::Public), UrlCommands::Outcome::Queued);
  EXPECT_EQ(f.commands.getUrl(QStringLiteral("skylark://open?mail=me%40example.org&messageid=a"), CommandOrigin::Public),
            UrlCommands::Outcome::Queued);
  EXPECT_TRUE(f.log.isEmpty());
  f.commands.accountsLoaded();
  // Held links run in the order in which they came, within the accountsLoaded call.
  EXPECT_EQ(f.log, (QStringList{QStringLiteral("mailto mailto:a@example.org"), QStringLiteral("open")}));
  f.commands.getUrl(QStringLiteral("mailto:b@example.org"), CommandOrigin::Public);
  // Once the accounts are loaded, a link runs at once instead of joining the queue.
  EXPECT_EQ(f.log.last(), QStringLiteral("mailto mailto:b@example.org"));
}

TEST(UrlCommands, MailLink) {
  Fixture f;
  f.commands.handleMailLink(QStringLiteral("Page"), QString());
  // An empty link is still passed on; the entry ends in a space because %2 is replaced by nothing.
  EXPECT_EQ(f.log, QStringList{QStringLiteral("link Page ")});
}

// Commands of their own over the fixture's hooks, whose background blocks run when the test says.
struct Queued : Fixture {
  // Declared ahead of queued, whose initializer hands it to the hooks.
  std::shared_ptr<testing::HeldQueue> queue = std::make_shared<testing::HeldQueue>();
  // Held by pointer so that a test can destroy the commands while the log, the look-ups and the
  // held blocks live on to be examined.
  std::unique_ptr<UrlCommands> queued = [this] {
    UrlCommands::Hooks h = hooks();
    h.background = queue;
    auto made = std::make_unique<UrlCommands>(h);
    made->accountsLoaded();
    return made;
  }();
};

// The commands' blocks hold them weakly: a link whose background step runs after the commands
// have gone does nothing, nor does a selection whose main-queue step comes after them.
TEST(UrlCommands, ALinkQueuedJustBeforeTheCommandsGoDoesNothingAfterThem) {
  for (const QString& url : {QStringLiteral("skylark://message?mail=me%40example.org&messageid=a"),
                             QStringLiteral("skylark://open?mail=me%40example.org&messageid=a"),
                             QStringLiteral("skylark://reply?mail=me%40example.org&messageid=a"),
                             QStringLiteral("skylark://archive?mail=me%40example.org&messageid=a&folderstandardid=1"),
                             QStringLiteral("skylark://compose"), QStringLiteral("skylark://send")}) {
    Queued f;
    // Run means here that the command was accepted and handed to the queue; its block hasn't been
    // executed yet.
    EXPECT_EQ(f.queued->getUrl(url, CommandOrigin::Extension), UrlCommands::Outcome::Run);
    ASSERT_EQ(f.queue->blocks.size(), 1) << qPrintable(url);
    f.queued.reset();
    // True shows that a block was there and ran. Without this check, an empty log could just mean
    // that nothing was tried.
    EXPECT_TRUE(f.queue->runNext());
    EXPECT_TRUE(f.log.isEmpty()) << qPrintable(url) << ": " << qPrintable(f.log.join(u','));
    EXPECT_TRUE(f.lookups.isEmpty()) << qPrintable(url);
  }
  // The look-up ran on a worker; the commands go before its selection's turn on the main queue.
  Queued f;
  f.queued->getUrl(QStringLiteral("skylark://message?mail=me%40example.org&messageid=a"), CommandOrigin::Extension);
  // On a worker thread the selection can't happen in place and has to be posted to the main queue.
  // join() makes sure that it is posted before the commands are destroyed below.
  std::thread([&] { f.queue->runNext(); }).join();
  EXPECT_EQ(f.lookups.size(), 1);
  f.queued.reset();
  bool marker = false;
  // The marker is queued behind the selection's block. Once it is set, that block has had its
  // turn, and an empty log means that it did nothing rather than that it is still to come.
  MainQueue::shared()->async([&] { marker = true; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return marker; }, std::chrono::seconds(20)));
  EXPECT_TRUE(f.log.isEmpty()) << qPrintable(f.log.join(u','));
}

}  // namespace
}  // namespace skylark
