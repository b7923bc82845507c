// The arithmetic of the IMAP sync: UID and message-number ranges in signed 64 bits, clamped so
// that "n - 20" or "end - bunch + 1" can never wrap into a huge range, and the chunk and bunch
// plans of the new-mail and older-mail fetches.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

#include "platform/mail/MCOIndexSet.h"

namespace skylark {

// The largest UID or message number IMAP can name.
inline constexpr qint64 kImapMaxIndex = 0xFFFFFFFFLL;

// A closed range of UIDs or message numbers; empty when last < first.
struct ImapRange {
  qint64 first = 1;
  qint64 last = 0;
  bool isEmpty() const { return last < first; }
  qint64 size() const { return isEmpty() ? 0 : last - first + 1; }
  bool operator==(const ImapRange&) const = default;
};

// A value held inside 0 .. kImapMaxIndex, as the wire takes it.
qint64 ClampImapIndex(qint64 value);

// The newest messages of a folder without local mail: numbers n - 20 to n, from 1 when n < 21;
// empty for n <= 0.
ImapRange InitialFetchRange(qint64 serverCount);

// Where the check's UID window starts: 200 below the highest local UID, not below the lowest;
// from the lowest when the whole range must be compared.
qint64 SyncWindowStart(qint64 lowestUid, qint64 highestUid, bool wholeRange);

// The next older bunch below the oldest held message number `end` (its number minus one):
// end - bunch + 1 to end, from 1; empty when end <= 0.
ImapRange OlderBunchRange(qint64 end, qint64 bunch);

// Bunch sizes of the older-mail fetch: from 50 (or the preference, when larger), four times as
// many each bunch of the folder, at most 5,000. Every pass that still holds other folders comes
// back to the INBOX, which a server opens again at a cost that grows with the folder: folders of
// a few thousand messages are complete in few passes.
inline constexpr qint64 kOlderBunchMin = 50;
inline constexpr qint64 kOlderBunchMax = 5000;
qint64 OlderBunchSize(qint64 bunchesDone, qint64 preferenceBunch);
// The bunch a pass takes with `left` messages still below the anchor: all of them when what a
// bunch of `bunch` would leave is less than the bunch after it (and all fit in the largest bunch),
// so a folder ends without a short last bunch and the pass that would come back for it.
// With `wholeWhenFits` (a folder other than the INBOX) all of them as soon as they fit in the
// largest bunch: nobody waits for such a folder's rows bunch by bunch, and each pass that still
// holds it comes back to the INBOX, which a Maildir server reads again from its directory on the
// first body asked for after the re-open (about a second for 50,000 messages).
qint64 OlderBunchTakingTail(qint64 left, qint64 bunch, bool wholeWhenFits = false);

// A bunch's message numbers in pieces of at most `piece`, newest first: the store of one piece
// runs while the next is fetched. From `piece` 400 up, the first and the last pieces are a
// quarter of it and those next to them half, so the pipeline fills and drains quickly. One piece
// when `piece` < 1.
inline constexpr qint64 kOlderPipelinePiece = 1000;
std::vector<ImapRange> OlderPieces(ImapRange bunch, qint64 piece = kOlderPipelinePiece);

// New UIDs, newest first, as the fetch takes them: the first chunk 10, then 50, 200 and 1,000
// each after, so the newest mail is stored at once and a large backlog costs few round trips.
std::vector<MCOIndexSet> NewMailChunks(const QList<qint64>& uidsNewestFirst);
inline constexpr qint64 kNewMailChunkSizes[] = {10, 50, 200, 1000};

// Windows of message numbers 1..n for the read and flagged searches (10,000 numbers each).
inline constexpr qint64 kFlagSearchWindow = 10000;
std::vector<ImapRange> NumberWindows(qint64 serverCount, qint64 window = kFlagSearchWindow);

// Windows over held UIDs (ascending) for the read and flagged searches: each the range from one
// held UID to the one `window` places on, so the count of searches follows what the folder holds
// here, never a count the server claims.
std::vector<ImapRange> HeldUidWindows(const std::vector<qint64>& heldAscending, qint64 window = kFlagSearchWindow);

// The messages a SELECT's answer can be believed for: n messages need n distinct UIDs below
// UIDNEXT, so a count beyond UIDNEXT - 1 is cut there (`lied` set). UIDNEXT 0 (not told) leaves
// the count as it came.
struct BelievedCount {
  qint64 count = 0;
  bool lied = false;
};
BelievedCount BelievableCount(qint64 exists, qint64 uidNext);

// A UID SEARCH answer held against what the folder can hold: 0 and UIDs at or above `uidBound`
// (UIDNEXT plus the arrivals the session heard of; 0 when UIDNEXT is unknown) are dropped, and
// more UIDs than `maxCount` messages is a lie too. `problem` says what was wrong, empty when
// nothing was; `kept` is the answer without what cannot be.
struct ServerUidCheck {
  MCOIndexSet kept;
  QString problem;
};
ServerUidCheck CheckServerUids(const MCOIndexSet& answer, qint64 uidBound, qint64 maxCount);

}  // namespace skylark
