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

// Each message asked for may take a whole response, or a literal read past for its size: the read
// budget grows with the count, so a set of large messages is not cut short, and stays bounded by
// what was asked.
size_t bodyBudget(const ImapReadLimits& limits, size_t count) {
  return std::max(kMailBodyReadLimit, count * (limits.maxResponse + limits.maxPassedOver));
}
}  // namespace

Error MCOIMAPSession::fetchBodySection(const QString& folder, uint32_t uid, const QByteArray& partID, QByteArray* data,
                                       size_t keepUpTo) {
  if (data) data->clear();
  for (const QByteArray& piece : partID.split('.')) {
    bool ok = false;
    if (!partID.isEmpty() && (piece.toUInt(&ok) == 0 || !ok)) return makeMailError(MailErrorFetch, QString::fromLatin1(partID));
  }
  if (Error e = selectIfNeeded(folder)) return e;
  ImapReadLimits limits = ImapMessageReadLimits(fetchLimits_);
  limits.maxOwn = std::min(keepUpTo ? keepUpTo : kMailBodyReadLimit, limits.maxPassedOver);
  ImapResponseReader reader(linkSource(), limits);
  const QByteArray tag = QByteArray::number(++imap_->imap_tag);
  const QByteArray section = "[" + partID + "]";
  beginCommand(bodyBudget(limits, 1));
  // A UID FETCH's answers carry the UID without asking (RFC 3501, 6.4.8): only the body is asked.
  if (Error e = writeLink({tag + " UID FETCH " + QByteArray::number(uid) + " BODY.PEEK" + section + "\r\n"})) return e;
  bool found = false;
  qint64 announced = 0;
  ImapMailboxEvents events;
  ImapCompletion completion;
  Error e = ImapReadBodyAnswers(
      reader, std::string_view(tag.constData(), size_t(tag.size())), [uid](uint32_t u) { return u == uid; },
      [&](uint32_t, QByteArray bytes, qint64 size) {
        found = true;
        announced = size;
        if (data) *data = std::move(bytes);
      },
      &events, &completion, std::string_view(section.constData(), size_t(section.size())));
  if (e) {
    if (completion.status == ImapCompletion::Broken || completion.status == ImapCompletion::Bye) {
      if (Error why = link_->failure(); why && !reader.refused()) e = why;
      dropLink();
    }
    return e;
  }
  keepNews(reader, events);
  if (!found) return makeMailError(MailErrorFetch, QStringLiteral("No message with UID %1.").arg(uid));
  if (announced > 0 && (!data || data->isEmpty()) && announced > qint64(limits.maxOwn)) {
    Error large = makeMailError(MailErrorMessageTooLarge,
                                QStringLiteral("%1 MB, at most %2 MB").arg(announced >> 20).arg(limits.maxOwn >> 20));
    large.userInfo.insert(kMailMessageBytesKey, announced);
    return large;
  }
  return {};
}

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
  const ImapReadLimits limits = ImapMessageReadLimits(fetchLimits_);
  ImapResponseReader reader(linkSource(), limits);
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
    beginCommand(bodyBudget(limits, size_t(pieces[i].count())));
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
