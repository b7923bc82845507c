// UID and message-number arithmetic of the IMAP sync, clamped at both ends.
#include "backends/imap/ImapSyncMath.h"

#include <QStringList>

#include <algorithm>

namespace skylark {

// Pure planning functions: they turn counts and UIDs the server or the store reports into ranges
// and sets a fetch can name, and they hold no state. ClampImapIndex is the common base, which the
// range, window and count helpers use to bring their inputs into 0 to kImapMaxIndex first. For
// older mail, OlderBunchSize gives the size, OlderBunchTakingTail may stretch it, OlderBunchRange
// places it and OlderPieces cuts it up. BelievableCount and CheckServerUids hold server answers
// against UIDNEXT and only report what they corrected, leaving the reaction to the caller.
qint64 ClampImapIndex(qint64 value) { return std::clamp<qint64>(value, 0, kImapMaxIndex); }

// The range is closed, so 100 messages give 80 to 100, which is 21 of them; 5 messages give 1 to
// 5.
ImapRange InitialFetchRange(qint64 serverCount) {
  const qint64 n = ClampImapIndex(serverCount);
  if (n <= 0) return {};
  return {std::max<qint64>(1, n - 20), n};
}

qint64 SyncWindowStart(qint64 lowestUid, qint64 highestUid, bool wholeRange) {
  const qint64 low = ClampImapIndex(std::max<qint64>(lowestUid, 1));
  // An upper UID below the lower one is raised to it, so the window never starts above its end.
  // UIDs 500 to 2000 start at 1800, 1900 to 2000 at 1900.
  const qint64 high = ClampImapIndex(std::max(highestUid, low));
  if (wholeRange) return low;
  return std::max(low, high - 200);
}

ImapRange OlderBunchRange(qint64 end, qint64 bunch) {
  const qint64 last = ClampImapIndex(end);
  if (last <= 0) return {};
  const qint64 size = std::max<qint64>(1, bunch);
  // end - size + 1 in 64 bits: never below 1, however large the bunch.
  return {std::max<qint64>(1, last - size + 1), last};
}

qint64 OlderBunchTakingTail(qint64 left, qint64 bunch, bool wholeWhenFits) {
  // Returning a bunch larger than what is left does no harm: OlderBunchRange stops at number 1.
  if (bunch < 1 || left <= bunch) return bunch;
  if (wholeWhenFits && left <= kOlderBunchMax) return left;
  // From a quarter of the maximum up, the next bunch is the maximum itself. With bunch 50 the next
  // is 200: 240 left would leave 190, so all 240 are taken; 250 left would leave 200, so only 50
  // are.
  const qint64 next = bunch >= kOlderBunchMax / 4 ? kOlderBunchMax : bunch * 4;
  return left - bunch < next && left <= kOlderBunchMax ? left : bunch;
}

qint64 OlderBunchSize(qint64 bunchesDone, qint64 preferenceBunch) {
  qint64 size = std::max(kOlderBunchMin, preferenceBunch);
  // Stops as soon as the maximum is reached, so a large count of bunches cannot overflow. A
  // preference of 40 gives 50, 200, 800, 3200, then 5000.
  for (qint64 i = 0; i < bunchesDone && size < kOlderBunchMax; ++i) size *= 4;
  return std::min(size, kOlderBunchMax);
}

std::vector<ImapRange> OlderPieces(ImapRange bunch, qint64 piece) {
  std::vector<ImapRange> pieces;
  if (bunch.isEmpty()) return pieces;
  if (piece < 1) return {bunch};
  if (piece < 400) {
    // Plain cuts from the top: 1 to 250 in pieces of 100 gives 151-250, 51-150 and 1-50.
    for (qint64 last = bunch.last; last >= bunch.first; last -= piece) pieces.push_back({std::max(bunch.first, last - piece + 1), last});
    return pieces;
  }
  // Sizes taken from both ends in turn, each end from a quarter piece doubling up to a whole one:
  // the store starts soon after the bunch's first fetch, and the bunch's last store is short.
  const qint64 small = piece / 4;
  std::vector<qint64> front, back;
  qint64 left = bunch.size(), nextFront = small, nextBack = small;
  // Whatever does not fit the doubling ends up in the middle. 5000 messages in pieces of 1000 give
  // 250, 500, 1000, 1000 in front and 250, 500, 1000, 500 at the back.
  while (left > 0) {
    front.push_back(std::min(left, nextFront));
    left -= front.back();
    nextFront = std::min(piece, nextFront * 2);
    if (left <= 0) break;
    back.push_back(std::min(left, nextBack));
    left -= back.back();
    nextBack = std::min(piece, nextBack * 2);
  }
  // The back sizes were collected from the end inwards, so they are appended reversed. The sizes
  // add up to the bunch, so the last piece ends exactly at bunch.first.
  front.insert(front.end(), back.rbegin(), back.rend());
  qint64 last = bunch.last;
  for (qint64 size : front) {
    pieces.push_back({last - size + 1, last});
    last -= size;
  }
  return pieces;
}

std::vector<MCOIndexSet> NewMailChunks(const QList<qint64>& uidsNewestFirst) {
  std::vector<MCOIndexSet> chunks;
  qsizetype at = 0;
  size_t step = 0;
  constexpr size_t steps = std::size(kNewMailChunkSizes);
  while (at < uidsNewestFirst.size()) {
    // The last size repeats for all later chunks: 300 UIDs make chunks of 10, 50, 200 and 40.
    const qint64 size = kNewMailChunkSizes[std::min(step, steps - 1)];
    MCOIndexSet set;
    for (qint64 i = 0; i < size && at < uidsNewestFirst.size(); ++at) {
      const qint64 uid = uidsNewestFirst[at];
      if (uid < 1 || uid > kImapMaxIndex) continue;  // nothing the wire could name
      set.addIndex(uint64_t(uid));
      ++i;
    }
    if (!set.isEmpty()) chunks.push_back(std::move(set));
    ++step;
  }
  return chunks;
}

std::vector<ImapRange> NumberWindows(qint64 serverCount, qint64 window) {
  std::vector<ImapRange> out;
  const qint64 n = ClampImapIndex(serverCount);
  const qint64 w = std::max<qint64>(1, window);
  for (qint64 first = 1; first <= n; first += w) out.push_back({first, std::min(n, first + w - 1)});
  return out;
}

std::vector<ImapRange> HeldUidWindows(const std::vector<qint64>& held, qint64 window) {
  std::vector<ImapRange> out;
  const size_t w = size_t(std::max<qint64>(1, window));
  for (size_t at = 0; at < held.size(); at += w) {
    // The last window may be short: held UIDs 3, 7, 20, 21, 90 with window 2 give 3-7, 20-21 and
    // 90-90.
    const size_t last = std::min(held.size(), at + w) - 1;
    const qint64 first = ClampImapIndex(held[at]), end = ClampImapIndex(held[last]);
    if (first >= 1 && end >= first) out.push_back({first, end});
  }
  return out;
}

BelievedCount BelievableCount(qint64 exists, qint64 uidNext) {
  const qint64 told = ClampImapIndex(exists);
  // With UIDNEXT 10 at most 9 messages can exist: 9 passes unchanged, 12 becomes 9 with `lied`
  // set.
  if (uidNext <= 0 || told <= uidNext - 1) return {told, false};
  return {std::max<qint64>(0, ClampImapIndex(uidNext) - 1), true};
}

ServerUidCheck CheckServerUids(const MCOIndexSet& answer, qint64 uidBound, qint64 maxCount) {
  ServerUidCheck out;
  out.kept = answer;
  QStringList wrong;
  if (out.kept.containsIndex(0)) {
    out.kept.removeIndex(0);
    wrong << QStringLiteral("UID 0");
  }
  if (uidBound > 0 && out.kept.lastIndex() >= uint64_t(uidBound)) {
    MCOIndexSet beyond = out.kept;
    beyond.removeRange(RangeMake(0, uint64_t(uidBound) - 1));
    // The range reaches exactly to UINT64_MAX; a longer one would wrap.
    out.kept.removeRange(RangeMake(uint64_t(uidBound), UINT64_MAX - uint64_t(uidBound)));
    wrong << QStringLiteral("%1 UIDs from %2, at or above UIDNEXT %3")
                 .arg(beyond.count())
                 .arg(beyond.firstIndex())
                 .arg(uidBound);
  }
  // Too many UIDs are only reported; `kept` stays whole, since nothing tells which ones are wrong.
  // A negative maxCount skips the test.
  if (maxCount >= 0 && out.kept.count() > uint64_t(maxCount))
    wrong << QStringLiteral("%1 UIDs for %2 messages").arg(out.kept.count()).arg(maxCount);
  out.problem = wrong.join(QStringLiteral(", "));
  return out;
}

}  // namespace skylark
