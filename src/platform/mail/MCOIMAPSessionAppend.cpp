// The IMAP session's APPEND: a message stored in a folder, as one round trip where the server
// takes non-synchronising literals, else by libetpan with its wait for the go-ahead.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/mail/ImapFetchReader.h"
#include "platform/mail/MailError.h"

#include <libetpan/libetpan.h>

namespace skylark {

namespace {

// RFC 7888: LITERAL- takes non-synchronising literals of at most this many bytes.
constexpr qsizetype kLiteralMinusLimit = 4096;

// The folder's wire name as a quoted string; empty when it holds a byte a quoted string cannot
// carry (libetpan then sends it as a literal).
QByteArray quotedMailbox(const QByteArray& wire) {
  QByteArray out;
  out.reserve(wire.size() + 2);
  out += '"';
  for (const char c : wire) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) return {};
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// "[APPENDUID <validity> <uid>] ..." -> uid; 0 when the answer has no such code.
uint32_t appendedUid(const QString& text) {
  static const QString code = QStringLiteral("[APPENDUID ");
  if (!text.startsWith(code, Qt::CaseInsensitive)) return 0;
  const int close = text.indexOf(QLatin1Char(']'), code.size());
  if (close < 0) return 0;
  const QStringList parts = text.mid(code.size(), close - code.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() != 2) return 0;
  bool ok = false;
  const uint32_t uid = parts[1].toUInt(&ok);
  return ok ? uid : 0;
}

// The caller's work beside a store, run once: where it is called, else when the store returns.
class Meanwhile {
 public:
  explicit Meanwhile(const std::function<void()>& work) : work_(work) {}
  ~Meanwhile() { run(); }
  Meanwhile(const Meanwhile&) = delete;
  Meanwhile& operator=(const Meanwhile&) = delete;
  void run() {
    if (done_) return;
    done_ = true;
    if (work_) work_();
  }

 private:
  const std::function<void()>& work_;
  bool done_ = false;
};

}  // namespace

Error MCOIMAPSession::appendMessage(const QString& folder, const QByteArray& messageData, uint32_t flags,
                                    uint32_t* createdUID, const std::function<void()>& meanwhile) {
  Meanwhile beside(meanwhile);
  QByteArray wire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = loginIfNeeded()) return e;
  if (createdUID) *createdUID = 0;
  const bool keywords = selectedWire_ == wire && selectedInfo_.allowsNewPermanentFlags;
  const bool atOnce = hasCapability("LITERAL+") || (hasCapability("LITERAL-") && messageData.size() <= kLiteralMinusLimit);
  if (const QByteArray quoted = atOnce ? quotedMailbox(wire) : QByteArray(); !quoted.isEmpty())
    return appendAtOnce(quoted, IMAPFlagNames(flags, keywords), messageData, createdUID, [&] { beside.run(); });
  mailimap_flag_list* list = IMAPNewFlagList(flags, keywords);
  if (!list) return makeMailError(MailErrorAppend);
  beginCommand();
  int r;
  uint32_t validity = 0, uid = 0;
  if (hasCapability("UIDPLUS"))
    r = mailimap_uidplus_append(imap_, wire.constData(), list, nullptr, messageData.constData(),
                                size_t(messageData.size()), &validity, &uid);
  else
    r = mailimap_append(imap_, wire.constData(), list, nullptr, messageData.constData(), size_t(messageData.size()));
  mailimap_flag_list_free(list);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorAppend);
  if (createdUID) *createdUID = uid;
  return {};
}

Error MCOIMAPSession::appendAtOnce(const QByteArray& mailbox, const QList<QByteArray>& flagNames,
                                   const QByteArray& messageData, uint32_t* createdUID,
                                   const std::function<void()>& meanwhile) {
  const QByteArray tag = QByteArray::number(++imap_->imap_tag);
  // One write: the command, its literal and the line's end leave together.
  QByteArray command;
  command.reserve(messageData.size() + mailbox.size() + 64);
  command += tag + " APPEND " + mailbox;
  if (!flagNames.isEmpty()) command += " (" + flagNames.join(' ') + ')';
  command += " {" + QByteArray::number(messageData.size()) + "+}\r\n";
  command += messageData;
  command += "\r\n";
  beginCommand();
  const Error sent = writeLink({command});
  // The server reads and stores the message while the caller works; its answer waits for us.
  meanwhile();
  if (sent) return sent;
  ImapResponseReader reader(linkSource());
  ImapMailboxEvents events;
  ImapCompletion completion;
  Error e = ImapReadCommandAnswers(reader, std::string_view(tag.constData(), size_t(tag.size())), MailErrorAppend,
                                   &events, &completion);
  // Past a broken or refused answer, or a goodbye, the session's state is unknown.
  if (completion.status == ImapCompletion::Broken || completion.status == ImapCompletion::Bye) {
    if (Error why = link_->failure(); why && !reader.refused()) e = why;
    dropLink();
    return e;
  }
  keepNews(reader, events);
  if (e) return e;
  if (createdUID && hasCapability("UIDPLUS")) *createdUID = appendedUid(completion.text);
  return {};
}

}  // namespace skylark
