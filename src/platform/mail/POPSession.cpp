// POP3 over libetpan on our own link (MailStream).
#include "platform/mail/POPSession.h"

#include <libetpan/libetpan.h>

#include "platform/mail/MailAuthType.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailSessionConnect.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/RawHeaderFields.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace skylark {

namespace {

QString responseText(mailpop3* pop3) {
  return pop3 && pop3->pop3_response ? QString::fromUtf8(pop3->pop3_response) : QString();
}

// The capabilities that matter here: STLS and the SASL mechanisms.
struct PopCapabilities {
  bool read = false;
  bool stls = false;
  QList<QByteArray> sasl;
};

struct Pop3Protocol {
  using Handle = mailpop3;
  static constexpr int kConnected = MAILPOP3_NO_ERROR;
  static mailpop3* create() { return mailpop3_new(0, nullptr); }
  static void setLogger(mailpop3* pop3, MailStream* link) {
    mailpop3_set_logger(
        pop3, [](mailpop3*, int type, const char* data, size_t size, void* context) {
          MailStream::forwardLibraryRecord(type, data, size, context);
        },
        link);
  }
  static int connect(mailpop3* pop3, mailstream* stream) { return mailpop3_connect(pop3, stream); }
  static Error refusal(mailpop3* pop3, MailStream& link) {
    if (Error why = link.failure()) return why;
    return makeMailError(MailErrorConnection, responseText(pop3));
  }
  // A link that failed is closed without QUIT: the server must not commit deletions of a
  // session that broke, and a stalled server would make us wait once more. With the link
  // cancelled, libetpan's QUIT fails before anything is written and only frees the session.
  static void drop(mailpop3* pop3, MailStream& link) {
    link.cancel();
    mailpop3_quit(pop3);
    mailpop3_free(pop3);
    link.resetCancel();
  }
};

PopCapabilities readCapabilities(mailpop3* pop3, MailStream& link) {
  PopCapabilities caps;
  link.beginCommand();
  clist* list = nullptr;
  if (mailpop3_capa(pop3, &list) != MAILPOP3_NO_ERROR) return caps;
  caps.read = true;
  for (clistiter* it = clist_begin(list); it; it = clist_next(it)) {
    auto* capa = static_cast<struct mailpop3_capa*>(clist_content(it));
    const QByteArray name = QByteArray(capa->cap_name).toUpper();
    if (name == "STLS") caps.stls = true;
    if (name == "SASL") {
      for (clistiter* p = clist_begin(capa->cap_param); p; p = clist_next(p))
        caps.sasl.append(QByteArray(static_cast<char*>(clist_content(p))).toUpper());
    }
  }
  mailpop3_capa_resp_free(list);
  return caps;
}

// One command and its one-line answer, or its multi-line answer up to the "." (dot-stuffing
// undone), read by us: libetpan's own listing trusts the numbers the server sends.
struct PopAnswer {
  bool ok = false;
  QByteArray status;  // the first line, without "+OK"/"-ERR"
  QList<QByteArray> lines;
};

constexpr qsizetype kMaxListedMessages = 2000000;

int popCommand(mailpop3* pop3, const QByteArray& command, bool multiline, PopAnswer* answer) {
  mailstream* stream = pop3->pop3_stream;
  if (!stream) return MAILPOP3_ERROR_STREAM;
  if (mailstream_write(stream, command.constData(), size_t(command.size())) < 0 || mailstream_flush(stream) < 0)
    return MAILPOP3_ERROR_STREAM;
  MMAPString* buffer = mmap_string_new("");
  if (!buffer) return MAILPOP3_ERROR_MEMORY;
  auto line = [&]() -> const char* { return mailstream_read_line_remove_eol(stream, buffer); };
  int result = MAILPOP3_NO_ERROR;
  if (const char* first = line()) {
    const QByteArray text(first);
    answer->ok = text.startsWith("+OK");
    answer->status = text.mid(answer->ok ? 3 : (text.startsWith("-ERR") ? 4 : 0)).trimmed();
    while (answer->ok && multiline) {
      const char* next = line();
      if (!next) {
        result = MAILPOP3_ERROR_STREAM;
        break;
      }
      if (next[0] == '.' && next[1] == '\0') break;
      if (answer->lines.size() >= kMaxListedMessages) {
        result = MAILPOP3_ERROR_CANT_LIST;
        break;
      }
      answer->lines.append(QByteArray(next[0] == '.' ? next + 1 : next));
    }
  } else {
    result = MAILPOP3_ERROR_STREAM;
  }
  mmap_string_free(buffer);
  return result;
}

bool decimal(const QByteArray& text, uint32_t* value) {
  if (text.isEmpty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v > 0xffffffffULL) return false;
  *value = uint32_t(v);
  return true;
}

void freeMessageTable(carray* table) {
  if (!table) return;
  for (unsigned i = 0; i < carray_count(table); ++i) {
    auto* info = static_cast<mailpop3_msg_info*>(carray_get(table, i));
    if (!info) continue;
    free(info->msg_uidl);
    free(info);
  }
  carray_free(table);
}

}  // namespace

POPSession::POPSession() : MailSessionSettings(110), link_(MailStream::create()) {
  // A POP server speaks only when asked: an answer nobody asked for shifts every later one, and
  // a RETR after it would store one message's bytes under another's number.
  link_->setStrictTurns(true);
}

POPSession::~POPSession() { disconnect(); }

void POPSession::setConnectionLogger(ConnectionLogger logger) { link_->setLogger(this, std::move(logger)); }

bool POPSession::isDisconnected() const { return !pop3_ || !pop3_->pop3_stream; }

void POPSession::disconnect() { (void)quit(); }

Error POPSession::quit() {
  if (!pop3_) return Error::none();
  if (isDisconnected()) {
    drop();
    return makeMailError(MailErrorConnection);
  }
  // libetpan's QUIT ignores the answer; whether the deletions became final is in it.
  link_->resetCancel();
  link_->beginCommand();
  const bool deletions = pop3_->pop3_deleted_count > 0;
  if (deletions) {
    // The server makes the session's deletions final before it answers, and a long series takes
    // it a while (a file removed per message): the wait is a slow expunge's, not a goodbye's.
    link_->awaitAnswerFor(quitWaitMs_);
  } else {
    link_->limitWaits(kMailGoodbyeWaitMs);
  }
  PopAnswer answer;
  const int r = popCommand(pop3_, "QUIT\r\n", false, &answer);
  Error why = link_->failure();
  drop();
  if (r != MAILPOP3_NO_ERROR && deletions) {
    // The server may have made them final and not said so yet: neither done nor undone. The
    // next listing shows which messages are gone.
    return mailErrorSaying(MailErrorOutcomeUnknown,
                           QStringLiteral("The server did not answer QUIT, so whether the deletions were made is not "
                                          "known until the next check lists the messages. %1")
                               .arg(why ? why.description : QString())
                               .trimmed());
  }
  if (r != MAILPOP3_NO_ERROR) return why ? why : makeMailError(MailErrorConnection);
  if (!answer.ok)
    return mailErrorSaying(MailErrorDeleteMessage,
                           QStringLiteral("The server did not make the deletions final. %1")
                               .arg(QString::fromUtf8(answer.status)).trimmed());
  return Error::none();
}

void POPSession::abandon() { drop(); }

void POPSession::drop() {
  if (!pop3_) return;
  Pop3Protocol::drop(pop3_, *link_);
  pop3_ = nullptr;
}

Error POPSession::failed(int fallbackCode, int etpanCode) {
  if (etpanCode == MAILPOP3_ERROR_STREAM || etpanCode == MAILPOP3_ERROR_SSL || etpanCode == MAILPOP3_ERROR_MEMORY ||
      etpanCode == MAILPOP3_ERROR_BAD_STATE) {
    Error why = link_->failure();
    drop();
    return why ? why : makeMailError(MailErrorConnection);
  }
  return makeMailError(fallbackCode, responseText(pop3_));
}

Error POPSession::connectIfNeeded() {
  link_->beginCommand();
  if (!isDisconnected()) return Error::none();
  drop();
  const MailEndpoint endpoint = this->endpoint();
  ++connectionNumber_;
  // Where TLS was asked, nothing but the hand-shake's commands may leave before it is up.
  link_->setClearTextCommands(connectionType_ == kConnectionTypeStartTLS
                                  ? QList<QByteArray>{"CAPA", "STLS", "QUIT"}
                                  : QList<QByteArray>{},
                              false);
  if (Error e = connectMailSession<Pop3Protocol>(*link_, endpoint, &pop3_)) return e;
  int r;
  if (connectionType_ == kConnectionTypeStartTLS) {
    const PopCapabilities caps = readCapabilities(pop3_, *link_);
    if (!caps.stls) {
      drop();
      return makeMailError(MailErrorStartTLSNotAvailable);
    }
    link_->beginCommand();
    r = mailpop3_stls(pop3_);
    if (r == MAILPOP3_ERROR_STLS_NOT_SUPPORTED) {
      const QString text = responseText(pop3_);
      drop();
      return mailErrorSaying(MailErrorStartTLSNotAvailable,
                             text.isEmpty() ? mailTextStartTlsRefused() : mailTextStartTlsRefused() + QLatin1Char(' ') + text);
    }
    if (r != MAILPOP3_NO_ERROR) {
      // libetpan refuses a go-ahead that came with more bytes; they came before TLS began.
      if (pop3_->pop3_stream && MailStream::hasPendingInput(pop3_->pop3_stream)) {
        drop();
        return mailErrorSaying(MailErrorTLSNotAvailable, mailTextDataBeforeTls());
      }
      return failed(MailErrorTLSNotAvailable, MAILPOP3_ERROR_STREAM);
    }
    if (Error e = link_->startTls(pop3_->pop3_stream, endpoint)) {
      drop();
      return e;
    }
  }
  if (Error e = login()) {
    if (pop3_) drop();
    return e;
  }
  return Error::none();
}

Error POPSession::login() {
  const QByteArray user = username_.toUtf8();
  const QByteArray pass = password_.toUtf8();
  const QByteArray host = hostname_.toUtf8();
  const char* mechanism = saslMechanismName(authType_);
  if (authType_ == MailAuthTypeXOAuth2)
    return makeMailError(MailErrorAuthMechanismNotSupported, QStringLiteral("POP has no OAuth 2 log-in."));
  if (authType_ != MailAuthTypeAuto && !mechanism)
    return makeMailError(MailErrorAuthMechanismNotSupported, QStringLiteral("Unknown log-in method %1.").arg(authType_));
  if (authType_ == MailAuthTypeAuto) {
    // The strongest SASL method on offer, else USER and PASS, which every server has.
    const PopCapabilities caps = readCapabilities(pop3_, *link_);
    if (isDisconnected()) return failed(MailErrorConnection, MAILPOP3_ERROR_STREAM);
    for (const char* m : {"CRAM-MD5", "PLAIN", "LOGIN"}) {
      if (caps.sasl.contains(QByteArray(m))) {
        mechanism = m;
        break;
      }
    }
  }
  int r;
  {
    MailStream::PrivateScope secret(*link_);
    link_->beginCommand();
    if (mechanism)
      r = mailpop3_auth(pop3_, mechanism, host.constData(), nullptr, nullptr, user.constData(), user.constData(),
                        pass.constData(), nullptr);
    else {
      r = mailpop3_user(pop3_, user.constData());
      link_->beginCommand();
      if (r == MAILPOP3_NO_ERROR) r = mailpop3_pass(pop3_, pass.constData());
    }
  }
  if (r == MAILPOP3_NO_ERROR) return Error::none();
  return failed(MailErrorAuthentication, r);
}

Error POPSession::checkAccount() { return connectIfNeeded(); }

// libetpan numbers its table by what LIST says and writes at "number - 1": a number of 0, one far
// past the count, a gap or a missing size would write outside the table or leave holes in it. So
// LIST and UIDL are read here, checked, and only a sound listing becomes libetpan's table.
Error POPSession::ensureListed() {
  if (pop3_->pop3_msg_tab) return Error::none();
  const unsigned deletedBefore = pop3_->pop3_deleted_count;
  link_->beginCommand();  // LIST and UIDL share one budget
  PopAnswer list;
  int r = popCommand(pop3_, "LIST\r\n", true, &list);
  if (r == MAILPOP3_ERROR_STREAM || r == MAILPOP3_ERROR_MEMORY) return failed(MailErrorFetchMessageList, r);
  auto bad = [&](const QString& why) {
    return mailErrorSaying(MailErrorFetchMessageList,
                           QStringLiteral("The list of messages could not be read: %1").arg(why));
  };
  if (r != MAILPOP3_NO_ERROR) return bad(QStringLiteral("the server lists too many messages."));
  if (!list.ok) return makeMailError(MailErrorFetchMessageList, QString::fromUtf8(list.status));
  // Numbers ascend from 1 and stay within what the session can hold: those listed plus those
  // this session marked deleted, which the server leaves out.
  const uint64_t highest = uint64_t(list.lines.size()) + deletedBefore;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  sizes.reserve(size_t(list.lines.size()));
  uint32_t previous = 0;
  for (const QByteArray& line : list.lines) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    uint32_t number = 0, size = 0;
    if (fields.size() < 2 || !decimal(fields[0], &number) || !decimal(fields[1], &size))
      return bad(QStringLiteral("the line \"%1\" is not a message number and size.").arg(QString::fromUtf8(line.left(80))));
    if (number == 0 || number <= previous || number > highest)
      return bad(QStringLiteral("message number %1 is out of order or out of range.").arg(number));
    previous = number;
    sizes.emplace_back(number, size);
  }
  const uint32_t count = previous;

  std::vector<QByteArray> uids(count + 1);
  link_->beginCommand();
  PopAnswer uidl;
  r = popCommand(pop3_, "UIDL\r\n", true, &uidl);
  if (r == MAILPOP3_ERROR_STREAM || r == MAILPOP3_ERROR_MEMORY) return failed(MailErrorFetchMessageList, r);
  if (r != MAILPOP3_NO_ERROR) return bad(QStringLiteral("the server lists too many messages."));
  if (uidl.ok) {  // a server without UIDL answers -ERR: messages have no unique id then
    std::set<uint32_t> listed, answered;
    for (const auto& [number, size] : sizes) listed.insert(number);
    for (const QByteArray& line : uidl.lines) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      uint32_t number = 0;
      // A number without an id is that message having none (the account then tells it by its
      // header); the number itself must still be one of the listing's, and only once.
      if (fields.size() < 1 || fields.size() > 2 || !decimal(fields[0], &number) ||
          (fields.size() == 2 && (fields[1].isEmpty() || fields[1].size() > 70)))
        return bad(QStringLiteral("the line \"%1\" is not a message number and id.").arg(QString::fromUtf8(line.left(80))));
      if (!listed.count(number) || !answered.insert(number).second)
        return bad(QStringLiteral("the unique id of message %1 does not match the listing.").arg(number));
      if (fields.size() == 2) uids[number] = fields[1];
    }
  }

  carray* table = carray_new(count ? count : 1);
  if (!table) return makeMailError(MailErrorFetchMessageList, QStringLiteral("Out of memory."));
  size_t next = 0;
  unsigned absent = 0;
  for (uint32_t number = 1; number <= count; ++number) {
    auto* info = static_cast<mailpop3_msg_info*>(malloc(sizeof(mailpop3_msg_info)));
    if (!info || carray_add(table, info, nullptr) < 0) {
      free(info);
      freeMessageTable(table);
      return makeMailError(MailErrorFetchMessageList, QStringLiteral("Out of memory."));
    }
    const bool present = next < sizes.size() && sizes[next].first == number;
    info->msg_index = number;
    info->msg_size = present ? sizes[next].second : 0;
    info->msg_uidl = present && !uids[number].isEmpty() ? strdup(uids[number].constData()) : nullptr;
    info->msg_deleted = present ? 0 : 1;  // left out: deleted earlier in this session
    if (present) ++next;
    else ++absent;
  }
  pop3_->pop3_msg_tab = table;
  pop3_->pop3_deleted_count = absent;
  return Error::none();
}

Error POPSession::fetchMessages(QList<POPMessageInfo>* messages) {
  if (messages) messages->clear();
  if (Error e = connectIfNeeded()) return e;
  if (Error e = ensureListed()) return e;
  carray* table = pop3_->pop3_msg_tab;
  if (!messages || !table) return Error::none();
  for (unsigned i = 0; i < carray_count(table); ++i) {
    auto* info = static_cast<struct mailpop3_msg_info*>(carray_get(table, i));
    if (!info || info->msg_deleted) continue;
    messages->append({info->msg_index, info->msg_uidl ? QString::fromUtf8(info->msg_uidl) : QString(), info->msg_size});
  }
  return Error::none();
}

Error POPSession::fetchHeader(unsigned index, QByteArray* rawHeader, std::shared_ptr<MCOMessageHeader>* header) {
  if (rawHeader) rawHeader->clear();
  if (header) header->reset();
  if (Error e = connectIfNeeded()) return e;
  if (Error e = ensureListed()) return e;
  char* content = nullptr;
  size_t length = 0;
  link_->beginCommand();
  const int r = mailpop3_top(pop3_, index, 0, &content, &length);
  if (r != MAILPOP3_NO_ERROR) return failed(r == MAILPOP3_ERROR_NO_SUCH_MESSAGE ? MailErrorNoSuchMessage : MailErrorFetch, r);
  const QByteArray bytes(content, static_cast<qsizetype>(length));
  mailpop3_top_free(content);
  if (rawHeader) *rawHeader = bytes;
  if (header) {
    QList<MCOHeaderField> fields;
    for (const RawHeaderField& f : splitRawHeader(bytes)) fields.append({f.name, f.value});
    *header = MCOMessageHeader::headerWithFields(fields);
  }
  return Error::none();
}

Error POPSession::fetchMessage(unsigned index, QByteArray* data) {
  if (data) data->clear();
  if (Error e = connectIfNeeded()) return e;
  if (Error e = ensureListed()) return e;
  char* content = nullptr;
  size_t length = 0;
  link_->beginCommand(kMailBodyReadLimit);
  const int r = mailpop3_retr(pop3_, index, &content, &length);
  if (r != MAILPOP3_NO_ERROR) return failed(r == MAILPOP3_ERROR_NO_SUCH_MESSAGE ? MailErrorNoSuchMessage : MailErrorFetch, r);
  if (data) *data = QByteArray(content, static_cast<qsizetype>(length));
  mailpop3_retr_free(content);
  return Error::none();
}

Error POPSession::deleteMessage(unsigned index) {
  if (Error e = connectIfNeeded()) return e;
  if (Error e = ensureListed()) return e;
  link_->beginCommand();
  const int r = mailpop3_dele(pop3_, index);
  if (r == MAILPOP3_NO_ERROR) return Error::none();
  return failed(r == MAILPOP3_ERROR_NO_SUCH_MESSAGE ? MailErrorNoSuchMessage : MailErrorDeleteMessage, r);
}

}  // namespace skylark
