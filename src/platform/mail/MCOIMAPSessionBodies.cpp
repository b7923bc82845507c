// Whole messages in bulk: UID FETCH commands of BODY.PEEK[] pipelined two deep on the session's
// link, each message handed over as its literal completes, so neither side waits for the other.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/ImapFetchReader.h"
#include "platform/mail/ImapSequenceSet.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"

#include <libetpan/libetpan.h>

namespace skylark {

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
  // A message of the piece being read, or of the one sent after it that the server answers early.
  auto wanted = [&](size_t i) {
    return [&, i](uint32_t uid) {
      return pieces[i].containsIndex(uid) || (i + 1 < pieces.size() && pieces[i + 1].containsIndex(uid));
    };
  };
  ImapMailboxEvents events;
  Error result;
  beginCommand(kMailBodyReadLimit);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0)
      if (Error e = send(0)) return e;
    if (i + 1 < pieces.size())
      if (Error e = send(i + 1)) return result ? result : e;
    link_->beginCommand(kMailBodyReadLimit);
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
