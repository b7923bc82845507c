// Whole messages in bulk: UID FETCH commands of BODY.PEEK[] pipelined a few deep on the session's
// link, each message handed over as its literal completes, so neither side waits for the other.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/ImapFetchReader.h"
#include "platform/mail/ImapSequenceSet.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"

#include <libetpan/libetpan.h>

#include <algorithm>

namespace skylark {

namespace {
// Commands sent beyond the one whose answers are being read. One is not enough: a client that
// reads a set's answers more slowly than the server writes the next one's finds both ended and
// the link idle before it sends again.
constexpr size_t kBodyPiecesAhead = 3;
}  // namespace

Error MCOIMAPSession::fetchMessageBodiesByUID(const QString& folder, const std::vector<MCOIndexSet>& sets,
                                              const MCOIMAPBodyHandler& each, const std::function<void(size_t)>& chunkEnded) {
  if (sets.empty()) return {};
  if (Error e = selectIfNeeded(folder)) return e;
  // A set too long for one command line goes as its pieces; the set ends with its last piece.
  std::vector<MCOIndexSet> pieces;
  std::vector<size_t> owner;
  for (size_t c = 0; c < sets.size(); ++c)
    for (MCOIndexSet& p : IMAPSplitSequenceSet(sets[c])) {
      pieces.push_back(std::move(p));
      owner.push_back(c);
    }
  ImapResponseReader reader(linkSource(), fetchLimits_);
  std::vector<QByteArray> tags(pieces.size());
  auto send = [&](size_t i) -> Error {
    tags[i] = QByteArray::number(++imap_->imap_tag);
    return writeLink({tags[i] + " UID FETCH " + IMAPSequenceSetString(pieces[i]) + " (UID BODY.PEEK[])\r\n"});
  };
  // A message of the piece being read, or of one sent after it that the server answers early.
  auto wanted = [&](size_t i) {
    return [&, i](uint32_t uid) {
      for (size_t k = i; k < pieces.size() && k < i + kBodyPiecesAhead + 1; ++k)
        if (pieces[k].containsIndex(uid)) return true;
      return false;
    };
  };
  ImapMailboxEvents events;
  Error result;
  beginCommand(kMailBodyReadLimit);
  // Several pieces ahead of the one being read: the server has the next command before it has
  // finished answering this one, however fast the client reads.
  size_t sent = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (; sent < pieces.size() && sent <= i + kBodyPiecesAhead; ++sent)
      if (Error e = send(sent)) return result ? result : e;
    // Each message asked for may take a whole response: the piece's read budget grows with its
    // count, so a set of large messages is not cut short, and stays bounded by what was asked.
    link_->beginCommand(std::max(kMailBodyReadLimit, size_t(pieces[i].count()) * fetchLimits_.maxResponse));
    ImapCompletion completion;
    const Error e = ImapReadBodyAnswers(reader, std::string_view(tags[i].constData(), size_t(tags[i].size())), wanted(i),
                                        each, &events, &completion);
    if (e) {
      if (!result) result = e;
      if (completion.status == ImapCompletion::Broken || completion.status == ImapCompletion::Bye) {
        if (Error why = link_->failure(); why && !reader.refused()) result = why;
        disconnect();
        return result;
      }
    }
    if (chunkEnded && (i + 1 == pieces.size() || owner[i + 1] != owner[i])) chunkEnded(owner[i]);
  }
  keepNews(reader, events);
  return result;
}

}  // namespace skylark
