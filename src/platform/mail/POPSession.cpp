// POP3 over libetpan on our own link (MailStream).
#include "platform/mail/POPSession.h"

#include <libetpan/libetpan.h>

#include "platform/mail/MailAuthType.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailSessionConnect.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/RawHeaderFields.h"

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

}  // namespace

POPSession::POPSession() : MailSessionSettings(110), link_(MailStream::create()) {}

POPSession::~POPSession() { disconnect(); }

void POPSession::setConnectionLogger(ConnectionLogger logger) { link_->setLogger(this, std::move(logger)); }

bool POPSession::isDisconnected() const { return !pop3_ || !pop3_->pop3_stream; }

void POPSession::disconnect() {
  if (!pop3_) return;
  link_->resetCancel();
  link_->beginCommand();
  mailpop3_quit(pop3_);  // QUIT makes the marked deletions final, then closes the stream
  mailpop3_free(pop3_);
  pop3_ = nullptr;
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
      return makeMailError(MailErrorStartTLSNotAvailable, text);
    }
    if (r != MAILPOP3_NO_ERROR) return failed(MailErrorTLSNotAvailable, MAILPOP3_ERROR_STREAM);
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

Error POPSession::fetchMessages(QList<POPMessageInfo>* messages) {
  if (messages) messages->clear();
  if (Error e = connectIfNeeded()) return e;
  carray* table = nullptr;
  link_->beginCommand();  // LIST and the UIDL libetpan sends with it share one budget
  const int r = mailpop3_list(pop3_, &table);
  if (r != MAILPOP3_NO_ERROR) return failed(MailErrorFetchMessageList, r);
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
  link_->beginCommand();
  const int r = mailpop3_dele(pop3_, index);
  if (r == MAILPOP3_NO_ERROR) return Error::none();
  return failed(r == MAILPOP3_ERROR_NO_SUCH_MESSAGE ? MailErrorNoSuchMessage : MailErrorDeleteMessage, r);
}

}  // namespace skylark
