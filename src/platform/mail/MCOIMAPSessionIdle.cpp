// IMAP IDLE: waiting for news on the selected folder, with an interrupt from another thread.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/MCOIMAPMessage.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"

#include <libetpan/libetpan.h>

#include <chrono>

namespace skylark {

namespace {

// What one untagged line of an IDLE tells: news (EXISTS, EXPUNGE, FETCH) or nothing (the
// server's keep-alive "* OK", RECENT and the like). A literal that follows is reported so it
// can be skipped.
struct IdleLine {
  bool news = false;
  int64_t exists = -1;  // the new message count of an EXISTS
  bool expunge = false;
  bool bye = false;
  size_t literal = 0;
};

IdleLine readIdleLine(const QByteArray& line) {
  IdleLine out;
  QByteArray l = line.trimmed();
  if (l.endsWith('}')) {
    const qsizetype open = l.lastIndexOf('{');
    if (open >= 0) out.literal = l.mid(open + 1, l.size() - open - 2).replace('+', "").toULongLong();
  }
  const QList<QByteArray> words = l.split(' ');
  if (words.size() >= 2 && words[0] == "*" && words[1].toUpper() == "BYE") out.bye = true;
  if (words.size() >= 3 && words[0] == "*") {
    bool number = false;
    words[1].toUInt(&number);
    const QByteArray what = words[2].toUpper();
    if (number && (what == "EXISTS" || what == "EXPUNGE" || what == "FETCH")) out.news = true;
    if (number && what == "EXISTS") out.exists = words[1].toUInt();
    if (number && what == "EXPUNGE") out.expunge = true;
  }
  return out;
}

constexpr size_t kMaxIdleLiteral = size_t(1) << 20;

}  // namespace

bool MCOIMAPSession::setupIdle() {
  // Capabilities are known only once connected; a session that cannot connect reports the
  // error from idle() instead.
  if (Error e = loginIfNeeded()) return true;
  return hasCapability("IDLE");
}

void MCOIMAPSession::unsetupIdle() {}

void MCOIMAPSession::interruptIdle() {
  std::lock_guard lock(idleMutex_);
  interruptPending_.store(true);
  if (link_) link_->interrupt();
}

Error MCOIMAPSession::idle(const QString& folder, uint32_t lastKnownUID) {
  if (Error e = selectIfNeeded(folder)) return e;
  if (!hasCapability("IDLE")) return makeMailError(MailErrorIdle, QStringLiteral("The server has no IDLE."));
  if (interruptPending_.exchange(false)) return {};
  if (lastKnownUID > 0 && lastKnownUID < UINT32_MAX) {
    // Mail that came between the last check and now would not wake the IDLE.
    MCOIMAPMessageList news;
    const MCOIndexSet above = MCOIndexSet::indexSetWithRange(RangeMake(lastKnownUID + 1, kMCORangeMax - (lastKnownUID + 1)));
    if (Error e = fetchMessagesByUID(folder, MCOIMAPMessagesRequestKindUid, above, &news)) return e;
    for (const MCOIMAPMessagePtr& m : news)
      if (m->uid() > lastKnownUID) return {};
  }
  return waitIdle(lastKnownUID);
}

Error MCOIMAPSession::waitIdle(uint32_t) {
  beginCommand();
  int r = mailimap_idle(imap_);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorIdle);
  // mailimap_idle returns once the server's continuation has come: the wait has begun.
  idling_.store(true);
  struct Waiting {
    std::atomic<bool>& flag;
    ~Waiting() { flag.store(false); }
  } waiting{idling_};

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(maximumIdleDelay_);
  bool done = false;
  while (!done) {
    if (interruptPending_.exchange(false)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const MailStream::WaitResult w = link_->waitForData(imap_->imap_stream, int(std::min<long long>(left, 60 * 1000)));
    if (w == MailStream::WaitResult::Error) {
      dropLink();
      return makeMailError(MailErrorConnection);
    }
    if (w != MailStream::WaitResult::Data) continue;  // interrupt (checked above) or a quiet minute
    // Read every line the server has sent; only news ends the wait.
    do {
      // IDLE waits by its own rule (the maximum delay), not by the stall rule of commands.
      beginCommand(kMailReadLimit, false);
      char* line = mailimap_read_line(imap_);
      if (!line) {
        Error e = errorFor(MAILIMAP_ERROR_STREAM, MailErrorIdle);
        return e;
      }
      IdleLine what = readIdleLine(QByteArray(line));
      if (what.bye) {
        dropLink();
        return makeMailError(MailErrorConnection, QStringLiteral("The server ended the session."));
      }
      if (what.literal > kMaxIdleLiteral) {
        dropLink();
        return makeMailError(MailErrorParse, QStringLiteral("The server's answer is larger than allowed."));
      }
      if (what.literal > 0) {
        // The literal's bytes and the rest of its line belong to the same answer.
        QByteArray skip(qsizetype(what.literal), Qt::Uninitialized);
        if (mailstream_read(imap_->imap_stream, skip.data(), what.literal) != ssize_t(what.literal) ||
            !mailimap_read_line(imap_))
          return errorFor(MAILIMAP_ERROR_STREAM, MailErrorIdle);
      }
      // These lines never reach libetpan's parser: the count is kept here.
      if (mailimap_selection_info* sel = imap_->imap_selection_info) {
        if (what.exists >= 0) sel->sel_exists = uint32_t(what.exists);
        if (what.expunge && sel->sel_exists > 0) --sel->sel_exists;
      }
      if (what.news) done = true;
    } while (imap_->imap_stream->read_buffer_len > 0);
  }
  beginCommand();
  r = mailimap_idle_done(imap_);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorIdle);
  if (mailimap_selection_info* s = imap_->imap_selection_info) selectedInfo_.messageCount = s->sel_exists;
  return {};
}

}  // namespace skylark
