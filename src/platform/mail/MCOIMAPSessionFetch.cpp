// The IMAP session's message-list fetches: commands written and answers read by our own FETCH
// reader over the session's link, the next command sent before the answers to the one before
// are converted, so the server works while the client converts. The link's raw reads and writes
// that our own commands share live here too.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/ImapFetchReader.h"
#include "platform/mail/ImapSequenceSet.h"
#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace skylark {

namespace {

// Straight from the link: what libetpan's buffer still holds first, then one read of the low
// layer (socket or TLS) into our buffer; mailstream_read would wait to fill a large request.
long readLink(mailstream* stream, char* buffer, size_t capacity) {
  if (stream->read_buffer_len > 0) {
    const size_t n = std::min(capacity, stream->read_buffer_len);
    std::memcpy(buffer, stream->read_buffer, n);
    stream->read_buffer_len -= n;
    if (stream->read_buffer_len) std::memmove(stream->read_buffer, stream->read_buffer + n, stream->read_buffer_len);
    return long(n);
  }
  return long(mailstream_low_read(mailstream_get_low(stream), buffer, capacity));
}

}  // namespace

ImapByteSource MCOIMAPSession::linkSource() {
  mailstream* stream = imap_->imap_stream;
  return [stream](char* b, size_t n) { return readLink(stream, b, n); };
}

Error MCOIMAPSession::writeLink(std::initializer_list<QByteArrayView> pieces) {
  mailstream* stream = imap_->imap_stream;
  bool ok = true;
  for (QByteArrayView p : pieces) ok = ok && (p.empty() || mailstream_write(stream, p.data(), size_t(p.size())) >= 0);
  if (ok && mailstream_flush(stream) >= 0) return {};
  Error e = link_->failure();
  dropLink();
  return e ? e : makeMailError(MailErrorConnection);
}

void MCOIMAPSession::keepNews(const ImapResponseReader& reader, const ImapMailboxEvents& events) {
  // What the server said about the folder meanwhile is kept, as libetpan keeps it.
  if (events.existsKnown || events.expunged) {
    const uint32_t count = events.existsKnown ? events.exists
                                              : selectedInfo_.messageCount - std::min(selectedInfo_.messageCount, events.expunged);
    selectedInfo_.messageCount = count;
    if (imap_->imap_selection_info) imap_->imap_selection_info->sel_exists = count;
  }
  // Bytes read past the last answer are unsolicited news: they go back to libetpan's buffer.
  mailstream* stream = imap_->imap_stream;
  const std::string_view rest = reader.unread();
  if (rest.empty()) return;
  if (rest.size() + stream->read_buffer_len <= stream->buffer_max_size) {
    std::memmove(stream->read_buffer + rest.size(), stream->read_buffer, stream->read_buffer_len);
    std::memcpy(stream->read_buffer, rest.data(), rest.size());
    stream->read_buffer_len += rest.size();
  } else {
    dropLink();
  }
}

Error MCOIMAPSession::pipelinedFetch(bool byUID, uint32_t requestKind, const std::vector<MCOIndexSet>& chunks,
                                     const QStringList& extraHeaders, const MCOIMAPChunkHandler& deliver) {
  if (chunks.empty()) return {};
  const QByteArray items = ImapFetchItems(requestKind, extraHeaders);
  ImapResponseReader reader(linkSource(), fetchLimits_);
  std::vector<QByteArray> tags(chunks.size());
  size_t sent = 0;
  // An empty chunk is answered at once and never sent.
  auto send = [&](size_t i) -> Error {
    const QByteArray set = IMAPSequenceSetString(chunks[i]);
    if (set.isEmpty()) return {};
    tags[i] = QByteArray::number(++imap_->imap_tag);
    return writeLink({tags[i] + (byUID ? " UID FETCH " : " FETCH ") + set + ' ' + items + "\r\n"});
  };
  auto finish = [&](Error e, const ImapCompletion& completion) {
    // Past a broken or refused answer, or a goodbye, the session's state is unknown.
    if (completion.status == ImapCompletion::Broken || completion.status == ImapCompletion::Bye) {
      if (Error why = link_->failure(); why && !reader.refused()) e = why;
      dropLink();
    }
    return e;
  };
  ImapMailboxEvents events;
  // Messages of the next chunk that the server answered before ending this one.
  MCOIMAPMessageList early;
  auto read = [&](size_t i, MCOIMAPMessageList* out, ImapCompletion* completion) -> Error {
    MCOIMAPMessageList came = std::move(early);
    early.clear();
    if (out) std::move(came.begin(), came.end(), std::back_inserter(*out));
    if (tags[i].isEmpty()) {
      completion->status = ImapCompletion::Ok;
      return {};
    }
    ImapFetchRequest request{byUID, requestKind, chunks[i]};
    const bool nextSent = i + 1 < sent && !tags[i + 1].isEmpty();
    link_->beginCommand(kMailReadLimit);
    return ImapReadFetchAnswers(reader, std::string_view(tags[i].constData(), size_t(tags[i].size())), request, out,
                                &events, completion, nextSent ? &chunks[i + 1] : nullptr, nextSent ? &early : nullptr,
                                &passedOver_);
  };
  beginCommand();
  if (Error e = send(0)) return e;
  sent = 1;
  Error result;
  size_t i = 0;
  for (; i < chunks.size(); ++i) {
    if (sent < chunks.size() && sent == i + 1) {
      if (Error e = send(sent)) return e;
      ++sent;
    }
    MCOIMAPMessageList list;
    ImapCompletion completion;
    if (Error e = read(i, &list, &completion)) {
      result = finish(e, completion);
      ++i;
      break;
    }
    if (deliver && !deliver(i, std::move(list))) {
      ++i;
      break;
    }
  }
  // A command already sent is answered before anything else goes out; its answers are dropped.
  if (!isDisconnected()) {
    for (; i < sent; ++i) {
      ImapCompletion completion;
      if (Error e = read(i, nullptr, &completion)) {
        if (completion.status == ImapCompletion::Broken || completion.status == ImapCompletion::Bye) {
          Error dropped = finish(e, completion);
          if (!result) result = dropped;
          break;
        }
      }
    }
  }
  if (!isDisconnected()) keepNews(reader, events);
  return result;
}

Error MCOIMAPSession::fetchMessages(const QString& folder, bool byUID, uint32_t requestKind, const MCOIndexSet& set,
                                    MCOIMAPMessageList* messages, const QStringList& extraHeaders) {
  if (messages) messages->clear();
  if (Error e = selectIfNeeded(folder)) return e;
  MCOIMAPMessageList out;
  // The pieces fetched before one that failed are returned with its error.
  const Error e = pipelinedFetch(byUID, requestKind, IMAPSplitSequenceSet(set), extraHeaders,
                                 [&](size_t, MCOIMAPMessageList&& list) {
                                   std::move(list.begin(), list.end(), std::back_inserter(out));
                                   return true;
                                 });
  if (messages) *messages = std::move(out);
  return e;
}

Error MCOIMAPSession::fetchMessagesByUID(const QString& folder, uint32_t requestKind, const MCOIndexSet& uids,
                                         MCOIMAPMessageList* messages, const QStringList& extraHeaders) {
  return fetchMessages(folder, true, requestKind, uids, messages, extraHeaders);
}

QStringList MCOIMAPSession::takePassedOver() { return std::exchange(passedOver_, {}); }

Error MCOIMAPSession::fetchMessagesByNumber(const QString& folder, uint32_t requestKind, const MCOIndexSet& numbers,
                                            MCOIMAPMessageList* messages, const QStringList& extraHeaders) {
  return fetchMessages(folder, false, requestKind, numbers, messages, extraHeaders);
}

Error MCOIMAPSession::fetchMessagesByUIDInChunks(const QString& folder, uint32_t requestKind,
                                                 const std::vector<MCOIndexSet>& chunks, const MCOIMAPChunkHandler& deliver,
                                                 const QStringList& extraHeaders) {
  if (Error e = selectIfNeeded(folder)) return e;
  // A chunk too long for one command line goes as its pieces, delivered together.
  std::vector<MCOIndexSet> pieces;
  std::vector<size_t> owner;
  for (size_t c = 0; c < chunks.size(); ++c)
    for (MCOIndexSet& p : IMAPSplitSequenceSet(chunks[c])) {
      pieces.push_back(std::move(p));
      owner.push_back(c);
    }
  if (pieces.empty()) return {};
  MCOIMAPMessageList gathered;
  return pipelinedFetch(true, requestKind, pieces, extraHeaders, [&](size_t i, MCOIMAPMessageList&& list) {
    std::move(list.begin(), list.end(), std::back_inserter(gathered));
    if (i + 1 < pieces.size() && owner[i + 1] == owner[i]) return true;
    MCOIMAPMessageList chunk = std::move(gathered);
    gathered.clear();
    return !deliver || deliver(owner[i], std::move(chunk));
  });
}

}  // namespace skylark
