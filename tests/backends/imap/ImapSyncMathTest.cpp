// The sync's ranges and plans at their edges: nothing wraps below 1 or past 2^32 - 1.
#include "backends/imap/ImapSyncMath.h"

#include <gtest/gtest.h>

using namespace skylark;

namespace {

TEST(ImapSyncMath, RangesNeverWrap) {
  struct Case {
    const char* name;
    ImapRange got, want;
  } cases[] = {
      {"initial of 5", InitialFetchRange(5), {1, 5}},
      {"initial of 21", InitialFetchRange(21), {1, 21}},
      {"initial of 1000", InitialFetchRange(1000), {980, 1000}},
      {"initial of 0", InitialFetchRange(0), {1, 0}},
      {"initial of -3", InitialFetchRange(-3), {1, 0}},
      {"initial past 2^32", InitialFetchRange(qint64(1) << 40), {kImapMaxIndex - 20, kImapMaxIndex}},
      {"bunch 40 below 150", OlderBunchRange(149, 40), {110, 149}},
      {"bunch 40 below 30", OlderBunchRange(29, 40), {1, 29}},
      {"bunch larger than anything", OlderBunchRange(10, std::numeric_limits<qint64>::max()), {1, 10}},
      {"bunch of 0 takes one", OlderBunchRange(10, 0), {10, 10}},
      {"nothing below 1", OlderBunchRange(0, 40), {1, 0}},
      {"negative end", OlderBunchRange(-5, 40), {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name << " got " << c.got.first << ":" << c.got.last;
}

TEST(ImapSyncMath, WindowStartsTwoHundredBelowTheTopButNotBelowTheBottom) {
  EXPECT_EQ(SyncWindowStart(1, 1000, false), 800);
  EXPECT_EQ(SyncWindowStart(900, 1000, false), 900);
  EXPECT_EQ(SyncWindowStart(1, 1000, true), 1);
  EXPECT_EQ(SyncWindowStart(5, 150, false), 5);
  // A UID jump: the window follows the top, whatever lies below.
  EXPECT_EQ(SyncWindowStart(3, 1'000'300, false), 1'000'100);
  EXPECT_EQ(SyncWindowStart(0, 0, false), 1);
}

TEST(ImapSyncMath, NewMailComesInGrowingChunksNewestFirst) {
  QList<qint64> uids;
  for (qint64 u = 1300; u >= 1; --u) uids << u;
  const auto chunks = NewMailChunks(uids);
  ASSERT_EQ(chunks.size(), 5u);
  const uint64_t sizes[] = {10, 50, 200, 1000, 40};
  for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].count(), sizes[i]) << i;
  EXPECT_EQ(chunks[0].firstIndex(), 1291u);
  EXPECT_EQ(chunks[0].lastIndex(), 1300u);
  EXPECT_EQ(chunks[4].lastIndex(), 40u);
  // 25 new: 10, then 15.
  QList<qint64> few;
  for (qint64 u = 25; u >= 1; --u) few << u;
  const auto two = NewMailChunks(few);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].count(), 10u);
  EXPECT_EQ(two[1].count(), 15u);
  // What the wire cannot name is dropped, not wrapped.
  const auto odd = NewMailChunks({kImapMaxIndex + 5, 0, -7, 12});
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].count(), 1u);
  EXPECT_TRUE(NewMailChunks({}).empty());
}

TEST(ImapSyncMath, ABunchTakesTheRestWhenItWouldLeaveLessThanTheNextBunch) {
  const struct {
    qint64 left, bunch, taken;
  } cases[] = {
      {979, 50, 50},      // 929 would be left, more than the next bunch of 200
      {929, 200, 929},    // 729 would be left, less than 800
      {30, 50, 50},       // fewer than a bunch: the bunch (the range stops at message 1)
      {4000, 800, 800},   // 3,200 would be left: not less than the next bunch
      {3999, 800, 3999},
      {9000, 5000, 5000}, // more than the largest bunch is never taken at once
      {5001, 2000, 2000},
      {5000, 2000, 5000},
      {100, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(OlderBunchTakingTail(c.left, c.bunch), c.taken) << c.left << " " << c.bunch;
  // A folder other than the INBOX: the whole rest once it fits in the largest bunch.
  const struct {
    qint64 left, bunch, taken;
  } whole[] = {{979, 50, 979}, {5000, 50, 5000}, {5001, 50, 50}, {5001, 2000, 2000}, {30, 50, 50}, {100, 0, 0}};
  for (const auto& c : whole) EXPECT_EQ(OlderBunchTakingTail(c.left, c.bunch, true), c.taken) << c.left << " " << c.bunch;
}

TEST(ImapSyncMath, OlderBunchesGrowFromFiftyToFiveThousand) {
  EXPECT_EQ(OlderBunchSize(0, 40), 50);
  EXPECT_EQ(OlderBunchSize(0, 100), 100);
  EXPECT_EQ(OlderBunchSize(1, 40), 200);
  EXPECT_EQ(OlderBunchSize(1, 100), 400);
  EXPECT_EQ(OlderBunchSize(3, 40), 3200);
  EXPECT_EQ(OlderBunchSize(4, 40), 5000);
  EXPECT_EQ(OlderBunchSize(1000, 40), 5000);
}

TEST(ImapSyncMath, OlderPiecesCoverTheBunchNewestFirst) {
  using Pieces = std::vector<ImapRange>;
  EXPECT_EQ(OlderPieces({1, 2'500}, 1'000), (Pieces{{2'251, 2'500}, {1'751, 2'250}, {751, 1'750}, {251, 750}, {1, 250}}));
  EXPECT_EQ(OlderPieces({3'001, 5'000}, 1'000), (Pieces{{4'751, 5'000}, {4'251, 4'750}, {3'751, 4'250}, {3'251, 3'750}, {3'001, 3'250}}));
  EXPECT_EQ(OlderPieces({1, 99}, 30), (Pieces{{70, 99}, {40, 69}, {10, 39}, {1, 9}}));
  EXPECT_EQ(OlderPieces({7, 9}, 1'000), (Pieces{{7, 9}}));
  // Every bunch size: the pieces cover it once, contiguous and newest first, none over the size.
  for (qint64 size = 1; size <= 5'000; size += 37) {
    const Pieces pieces = OlderPieces({11, 10 + size}, 1'000);
    qint64 next = 10 + size;
    for (const ImapRange& p : pieces) {
      ASSERT_EQ(p.last, next) << size;
      ASSERT_GE(p.size(), 1) << size;
      ASSERT_LE(p.size(), 1'000) << size;
      next = p.first - 1;
    }
    EXPECT_EQ(next, 10) << size;
    EXPECT_LE(pieces.front().size(), 250) << size;
    EXPECT_LE(pieces.back().size(), 250) << size;
  }
  EXPECT_EQ(OlderPieces({7, 9}, 0), (Pieces{{7, 9}}));
  EXPECT_TRUE(OlderPieces({5, 4}, 1'000).empty());
}

TEST(ImapSyncMath, FlagSearchWindowsCoverEveryNumberOnce) {
  const auto w = NumberWindows(25'001);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], (ImapRange{1, 10'000}));
  EXPECT_EQ(w[2], (ImapRange{20'001, 25'001}));
  EXPECT_TRUE(NumberWindows(0).empty());
}

TEST(ImapSyncMath, HeldUidWindowsFollowWhatTheFolderHolds) {
  using W = std::vector<ImapRange>;
  EXPECT_EQ(HeldUidWindows({3, 5, 9, 40, 41}, 2), (W{{3, 5}, {9, 40}, {41, 41}}));
  EXPECT_TRUE(HeldUidWindows({}, 2).empty());
  std::vector<qint64> six{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(HeldUidWindows(six), (W{{1, 6}}));  // one window, whatever count the server claims
}

TEST(ImapSyncMath, ACountBeyondUidNextIsCutThere) {
  EXPECT_EQ(BelievableCount(6, 7).count, 6);
  EXPECT_FALSE(BelievableCount(6, 7).lied);
  const BelievedCount lie = BelievableCount(4294967295LL, 7);
  EXPECT_TRUE(lie.lied);
  EXPECT_EQ(lie.count, 6);
  EXPECT_FALSE(BelievableCount(4294967295LL, 0).lied);  // no UIDNEXT told: nothing to hold it against
  EXPECT_EQ(BelievableCount(-3, 7).count, 0);
}

TEST(ImapSyncMath, ServerUidsTheFolderCannotHoldAreDroppedAndNamed) {
  struct Case {
    std::vector<std::pair<uint64_t, uint64_t>> answer;  // ranges first..last
    qint64 bound, maxCount;
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    const char* problem;  // a part of the text, "" for none
  };
  const Case cases[] = {
      {{{1, 6}}, 7, 6, {{1, 6}}, ""},
      {{{0, 6}}, 7, 6, {{1, 6}}, "UID 0"},
      {{{1, 6}, {100, 1000099}}, 7, 6, {{1, 6}}, "1000000 UIDs from 100, at or above UIDNEXT 7"},
      {{{1, 9}}, 0, 6, {{1, 9}}, "9 UIDs for 6 messages"},
      {{{5, 4294967295ULL}}, 8, 100, {{5, 7}}, "at or above UIDNEXT 8"},
  };
  for (const Case& c : cases) {
    MCOIndexSet answer, kept;
    for (auto [a, b] : c.answer) answer.addRange(RangeMake(a, b - a));
    for (auto [a, b] : c.kept) kept.addRange(RangeMake(a, b - a));
    const ServerUidCheck r = CheckServerUids(answer, c.bound, c.maxCount);
    EXPECT_EQ(r.kept, kept) << c.problem;
    if (QString(c.problem).isEmpty()) {
      EXPECT_TRUE(r.problem.isEmpty()) << r.problem.toStdString();
    } else {
      EXPECT_TRUE(r.problem.contains(QString::fromLatin1(c.problem))) << r.problem.toStdString();
    }
  }
}

}  // namespace
