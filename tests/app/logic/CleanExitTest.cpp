// The clean-exit marker and the sends the last run left on the wire.
#include "app/logic/CleanExit.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace skylark {
namespace {

TEST(CleanExit, TheMarkerIsWrittenOnlyWhenEveryStoreClosedAndLookedForAtTheNextStart) {
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
  QStringList lines;
  auto log = [&](const QString& l) { lines << l; };
  const QString marker = dir.filePath(QStringLiteral("closed"));

  EXPECT_TRUE(CleanExit::safeStart(defaults, dir.path(), log));  // the first run only sets the flag
  EXPECT_TRUE(defaults.boolValue(CleanExit::kCheckKey));
  EXPECT_TRUE(lines.isEmpty());

  const Error failed(QStringLiteral("store"), 5, QStringLiteral("disk I/O error"));
  struct Case { std::vector<Error> closings; bool written; };
  const Case cases[] = {{{}, true}, {{Error(), Error()}, true}, {{Error(), failed}, false}, {{failed}, false}};
  for (const Case& c : cases) {
    const Error e = CleanExit::writeMarker(dir.path(), c.closings);
    EXPECT_EQ(e.ok(), c.written);
    EXPECT_EQ(QFile::exists(marker), c.written);
    lines.clear();
    // The next launch: a marker means a clean end and is taken away; none is reported.
    EXPECT_EQ(CleanExit::safeStart(defaults, dir.path(), log), c.written);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(lines, c.written ? QStringList() : QStringList{QStringLiteral("[***ERROR***] Wrong Closed")});
  }
}

struct RecordingOutbox : InterruptedSends::Outbox {
  std::vector<InterruptedSends::Local> messages;
  std::vector<qint64> marked;
  qint64 refuse = -1;
  std::vector<InterruptedSends::Local> localMessages() override { return messages; }
  Error markOutcomeUnknown(const InterruptedSends::Local& m) override {
    if (m.rowid == refuse) return Error(QStringLiteral("outbox"), 1, QStringLiteral("read-only"));
    marked.push_back(m.rowid);
    return {};
  }
};

TEST(InterruptedSends, OnlyMessagesOnTheWireAreMarkedOutcomeUnknown) {
  RecordingOutbox outbox;
  // Status 10 queued, 11 waiting, 12 and 13 being sent but not committed (sent again safely),
  // 14 failed, 17 sent, 19 past the commit point with no answer.
  for (qint64 status : {10, 11, 12, 13, 14, 17, 19}) outbox.messages.push_back({status, QStringLiteral("<%1@x>").arg(status), status});
  outbox.messages.push_back({98, QStringLiteral("<98@x>"), 19});
  outbox.messages.push_back({99, QStringLiteral("<99@x>"), 19});
  outbox.refuse = 99;
  QStringList lines;
  const auto marked = InterruptedSends::recordAtStart(outbox, [&](const QString& l) { lines << l; });
  EXPECT_EQ(outbox.marked, (std::vector<qint64>{19, 98}));
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[1].messageId, QStringLiteral("<98@x>"));
  ASSERT_EQ(lines.size(), 1);  // the one that could not be marked is reported, the others still marked
  EXPECT_TRUE(lines[0].contains(QStringLiteral("99")));
}

}  // namespace
}  // namespace skylark
