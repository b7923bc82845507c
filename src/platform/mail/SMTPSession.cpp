// SMTP over libetpan on our own link (MailStream).
#include "platform/mail/SMTPSession.h"

#include <libetpan/libetpan.h>

#include "platform/mail/MailAuthType.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailSessionConnect.h"
#include "platform/mail/MailStream.h"
#include "platform/mail/SMTPEnvelope.h"

namespace skylark {

namespace {

bool isStreamFailure(int r) {
  return r == MAILSMTP_ERROR_STREAM || r == MAILSMTP_ERROR_SSL || r == MAILSMTP_ERROR_MEMORY;
}

// The bit of libetpan's parsed EHLO AUTH list for a mechanism.
int offeredFlag(const QByteArray& mechanism) {
  if (mechanism == "CRAM-MD5") return MAILSMTP_AUTH_CRAM_MD5;
  if (mechanism == "PLAIN") return MAILSMTP_AUTH_PLAIN;
  if (mechanism == "LOGIN") return MAILSMTP_AUTH_LOGIN;
  if (mechanism == "DIGEST-MD5") return MAILSMTP_AUTH_DIGEST_MD5;
  if (mechanism == "GSSAPI") return MAILSMTP_AUTH_GSSAPI;
  if (mechanism == "SRP") return MAILSMTP_AUTH_SRP;
  if (mechanism == "NTLM") return MAILSMTP_AUTH_NTLM;
  if (mechanism == "KERBEROS_V4") return MAILSMTP_AUTH_KERBEROS_V4;
  return 0;
}

QString replyOf(const mailsmtp* smtp) {
  if (!smtp || smtp->response_code == 0) return {};
  const QString text = smtp->response ? QString::fromUtf8(smtp->response).trimmed() : QString();
  return QStringLiteral("%1 %2").arg(smtp->response_code).arg(text).trimmed();
}

struct SmtpProtocol {
  using Handle = mailsmtp;
  static constexpr int kConnected = MAILSMTP_NO_ERROR;
  static mailsmtp* create() { return mailsmtp_new(0, nullptr); }
  static void setLogger(mailsmtp* smtp, MailStream* link) {
    mailsmtp_set_logger(
        smtp, [](mailsmtp*, int type, const char* data, size_t size, void* context) {
          MailStream::forwardLibraryRecord(type, data, size, context);
        },
        link);
  }
  // libetpan closes the stream itself when the greeting is not 220.
  static int connect(mailsmtp* smtp, mailstream* stream) { return mailsmtp_connect(smtp, stream); }
  static Error refusal(mailsmtp* smtp, MailStream& link) {
    if (smtp->response_code == 421 || smtp->response_code == 554)
      return makeMailError(MailErrorServiceNotAvailable, replyOf(smtp));
    if (Error why = link.failure()) return why;
    return makeMailError(MailErrorConnection, replyOf(smtp));
  }
  // A broken or cancelled link is closed without QUIT: the server may be stalled or gone.
  static void drop(mailsmtp* smtp, MailStream&) {
    if (smtp->stream) {
      mailstream_close(smtp->stream);
      smtp->stream = nullptr;
    }
    mailsmtp_free(smtp);
  }
};

QStringList mailboxes(const QList<MCOAddress>& list) {
  QStringList out;
  for (const MCOAddress& a : list) out.append(a.mailbox());
  return out;
}

}  // namespace

SMTPSession::SMTPSession() : MailSessionSettings(25), link_(MailStream::create()) {
  // SMTP without PIPELINING speaks in turns: an answer nobody asked for shifts every later one.
  link_->setStrictTurns(true);
}

SMTPSession::~SMTPSession() { disconnect(); }

void SMTPSession::setConnectionLogger(ConnectionLogger logger) { link_->setLogger(this, std::move(logger)); }

bool SMTPSession::isDisconnected() const { return !smtp_ || !smtp_->stream; }

void SMTPSession::cancelMessageSending() { link_->cancel(); }

uint64_t SMTPSession::maxMessageSize() const {
  return smtp_ && (smtp_->esmtp & MAILSMTP_ESMTP_SIZE) ? uint64_t(smtp_->smtp_max_msg_size) : 0;
}

void SMTPSession::disconnect() {
  if (!smtp_) return;
  link_->resetCancel();
  link_->beginCommand();
  link_->limitWaits(kMailGoodbyeWaitMs);
  if (smtp_->stream) mailsmtp_quit(smtp_);
  mailsmtp_free(smtp_);
  smtp_ = nullptr;
}

void SMTPSession::drop() {
  if (!smtp_) return;
  SmtpProtocol::drop(smtp_, *link_);
  smtp_ = nullptr;
}

QString SMTPSession::serverReply() const { return replyOf(smtp_); }

namespace {
// The server's reply code and its class (4 temporary, 5 permanent) go with the error, so the
// outbox can tell a refusal from a try-again without reading texts.
Error withReplyCode(Error e, int code) {
  if (code >= 200 && code < 600) {
    e.userInfo.insert(QStringLiteral("smtpCode"), code);
    e.userInfo.insert(QStringLiteral("smtpClass"), code / 100);
  }
  return e;
}
}  // namespace

Error SMTPSession::replyError(int fallbackCode, int etpanCode) {
  const int code = smtp_ ? smtp_->response_code : 0;
  if (isStreamFailure(etpanCode) || (smtp_ && !smtp_->stream)) {
    Error why = link_->failure();
    const QString reply = serverReply();
    drop();
    if (why) return why;
    return makeMailError(MailErrorConnection, reply);
  }
  const QString reply = serverReply();
  if (smtp_ && smtp_->response_code == 421) {  // the server is closing the session
    drop();
    return withReplyCode(makeMailError(MailErrorServiceNotAvailable, reply), code);
  }
  return withReplyCode(makeMailError(fallbackCode, reply), code);
}

Error SMTPSession::connectIfNeeded() {
  link_->beginCommand();
  if (!isDisconnected()) return Error::none();
  drop();
  // Connected means the whole hand-shake succeeded: a failed step leaves no link behind that a
  // later send could find alive and use without TLS or log-in.
  Error e = handshake();
  if (e) drop();
  return e;
}

Error SMTPSession::handshake() {
  const MailEndpoint endpoint = this->endpoint();
  link_->setClearTextCommands(connectionType_ == kConnectionTypeStartTLS
                                  ? QList<QByteArray>{"EHLO", "HELO", "STARTTLS", "QUIT"}
                                  : QList<QByteArray>{},
                              false);
  if (Error e = connectMailSession<SmtpProtocol>(*link_, endpoint, &smtp_)) return e;
  int r;
  auto hello = [this]() {
    link_->beginCommand();
    int result = mailesmtp_ehlo(smtp_);
    if (result == MAILSMTP_ERROR_NOT_IMPLEMENTED) {
      link_->beginCommand();
      result = mailsmtp_helo(smtp_);
    }
    return result;
  };
  r = hello();
  if (r != MAILSMTP_NO_ERROR) return replyError(MailErrorConnection, r);
  if (connectionType_ == kConnectionTypeStartTLS) {
    if (!(smtp_->esmtp & MAILSMTP_ESMTP_STARTTLS)) return makeMailError(MailErrorStartTLSNotAvailable);
    link_->beginCommand();
    r = mailesmtp_starttls(smtp_);
    if (r != MAILSMTP_NO_ERROR) {
      // libetpan refuses a go-ahead that came with more bytes; they came before TLS began.
      if (smtp_->stream && MailStream::hasPendingInput(smtp_->stream))
        return mailErrorSaying(MailErrorTLSNotAvailable, mailTextDataBeforeTls());
      if (isStreamFailure(r)) return replyError(MailErrorTLSNotAvailable, r);
      const QString reply = serverReply();
      return mailErrorSaying(MailErrorStartTLSNotAvailable,
                             reply.isEmpty() ? mailTextStartTlsRefused() : mailTextStartTlsRefused() + QLatin1Char(' ') + reply);
    }
    if (Error e = link_->startTls(smtp_->stream, endpoint)) return e;
    r = hello();  // the capabilities before TLS are not to be trusted
    if (r != MAILSMTP_NO_ERROR) return replyError(MailErrorConnection, r);
  }
  return login();
}

Error SMTPSession::login() {
  if (authenticationDisabled_) return Error::none();
  const QByteArray user = username_.toUtf8();
  int r;
  if (authType_ == MailAuthTypeXOAuth2) {
    const QByteArray token = oauth2Token_.toUtf8();
    MailStream::PrivateScope secret(*link_);
    link_->beginCommand();
    r = mailsmtp_oauth2_authenticate(smtp_, user.constData(), token.constData());
  } else {
    QByteArray mechanism;
    const bool listed = smtp_->auth & MAILSMTP_AUTH_CHECKED;
    if (authType_ == MailAuthTypeAuto) {
      // Nothing offered, or no user: the server takes mail without a log-in, or says so later.
      if (user.isEmpty()) return Error::none();
      for (const char* m : {"CRAM-MD5", "PLAIN", "LOGIN"}) {
        if (smtp_->auth & offeredFlag(m)) {
          mechanism = m;
          break;
        }
      }
      if (mechanism.isEmpty()) return Error::none();
    } else {
      mechanism = saslMechanismName(authType_);
      if (mechanism.isEmpty())
        return makeMailError(MailErrorAuthMechanismNotSupported, QStringLiteral("Unknown log-in method %1.").arg(authType_));
      if (listed && !(smtp_->auth & offeredFlag(mechanism)))
        return makeMailError(MailErrorAuthMechanismNotSupported,
                             QStringLiteral("The server does not offer %1.").arg(QString::fromLatin1(mechanism)));
    }
    const QByteArray pass = password_.toUtf8();
    const QByteArray host = hostname_.toUtf8();
    MailStream::PrivateScope secret(*link_);
    link_->beginCommand();
    r = mailesmtp_auth_sasl(smtp_, mechanism.constData(), host.constData(), nullptr, nullptr, user.constData(),
                            user.constData(), pass.constData(), nullptr);
  }
  if (r == MAILSMTP_NO_ERROR) return Error::none();
  if (isStreamFailure(r)) {
    if (Error why = link_->failure()) return why;
  }
  return withReplyCode(makeMailError(MailErrorAuthentication, serverReply()), smtp_ ? smtp_->response_code : 0);
}

int SMTPSession::resetTransaction() {
  link_->beginCommand();
  return mailsmtp_reset(smtp_);
}

Error SMTPSession::checkAccount(const MCOAddress& from) {
  link_->resetCancel();
  if (Error e = connectIfNeeded()) return e;
  const QByteArray sender = from.mailbox().toUtf8();
  link_->beginCommand();
  int r = mailsmtp_mail(smtp_, sender.constData());
  if (r != MAILSMTP_NO_ERROR) return replyError(MailErrorSendMessage, r);
  r = resetTransaction();
  if (r != MAILSMTP_NO_ERROR) return replyError(MailErrorConnection, r);
  return Error::none();
}

Error SMTPSession::transact(const QString& from, const QStringList& recipients, const QByteArray& data,
                            const SMTPProgressCallback& progress) {
  if (from.trimmed().isEmpty()) return makeMailError(MailErrorNoSender);
  if (recipients.isEmpty()) return makeMailError(MailErrorNoRecipient);
  link_->resetCancel();  // a cancel is for the send in progress, not for the next one
  const QByteArray sender = from.trimmed().toUtf8();
  int r = MAILSMTP_NO_ERROR;
  // A kept connection may have been closed by the server meanwhile: one fresh try then.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = !isDisconnected();
    if (Error e = connectIfNeeded()) return e;
    link_->beginCommand();
    // The size goes with MAIL FROM when the server takes it, so a message too large is refused
    // before any of its data is sent.
    if (smtp_->esmtp & MAILSMTP_ESMTP_SIZE) r = mailesmtp_mail_size(smtp_, sender.constData(), 0, nullptr, size_t(data.size()));
    else r = mailsmtp_mail(smtp_, sender.constData());
    if (!(reused && isStreamFailure(r) && !link_->isCancelled())) break;
    drop();
  }
  if (r != MAILSMTP_NO_ERROR) return replyError(MailErrorSendMessage, r);

  for (const QString& recipient : recipients) {
    const QByteArray to = recipient.trimmed().toUtf8();
    link_->beginCommand();
    r = mailsmtp_rcpt(smtp_, to.constData());
    if (r == MAILSMTP_NO_ERROR) continue;
    Error e = replyError(MailErrorRecipientRejected, r);
    if (smtp_ && resetTransaction() != MAILSMTP_NO_ERROR) drop();  // keeps the session clean for the next send
    return e;
  }

  link_->beginCommand();
  r = mailsmtp_data(smtp_);
  if (r != MAILSMTP_NO_ERROR) {
    Error e = replyError(MailErrorSendMessage, r);
    if (smtp_ && resetTransaction() != MAILSMTP_NO_ERROR) drop();
    return e;
  }

  // libetpan always ends the data with CRLF "." CRLF: a message that already ends with a line
  // break would get an empty line more, so that break is left to the terminator.
  qsizetype length = data.size();
  if (data.endsWith("\r\n")) length -= 2;
  else if (data.endsWith('\n')) length -= 1;
  // Progress counts the bytes that really went out; the upload is complete when the terminator
  // has been written, before the server's answer (which may take long).
  const auto total = static_cast<uint32_t>(data.size());
  uint64_t sent = 0;
  uint32_t reported = 0;
  QByteArray tail;
  if (progress) {
    link_->setWriteObserver([&](const char* bytes, size_t size) {
      sent += size;
      const auto keep = static_cast<qsizetype>(std::min<size_t>(size, 5));
      tail = (tail + QByteArray(bytes + size - keep, keep)).right(5);
      const uint32_t now = tail == "\r\n.\r\n" ? total : static_cast<uint32_t>(std::min<uint64_t>(sent, total ? total - 1 : 0));
      if (now <= reported) return;
      reported = now;
      progress(this, now, total);
    });
  }
  // The commit point: dot-stuffing keeps CR LF "." CR LF out of the data, so the write whose bytes
  // complete it carries the terminator. The gate runs before that write.
  QByteArray gateTail;  // the last four bytes written, for a terminator split over two writes
  bool committed = false;
  bool refused = false;
  link_->setWriteGate([&](const char* bytes, size_t size) {
    if (committed) return true;
    const QByteArrayView chunk(bytes, qsizetype(size));
    const qsizetype edge = std::min<qsizetype>(chunk.size(), 4);
    const QByteArray joint = gateTail + chunk.first(edge).toByteArray();
    const bool completes = chunk.contains(QByteArrayView("\r\n.\r\n")) || joint.contains("\r\n.\r\n");
    gateTail = (gateTail + chunk.last(edge).toByteArray()).right(4);
    if (!completes) return true;
    if (commitGate_ && !commitGate_()) {
      refused = true;
      return false;
    }
    committed = true;
    // The answer may be long in coming (the server scans what it takes): it is due from the
    // terminator's write on, for the final reply's own time.
    link_->awaitAnswerFor(finalReplyWaitMs_);
    return true;
  });
  link_->beginCommand();
  r = mailsmtp_data_message(smtp_, data.constData(), static_cast<size_t>(length));
  link_->setWriteObserver({});
  link_->setWriteGate({});
  if (refused) {
    drop();
    return makeMailError(MailErrorCommitRefused);
  }
  // With a commit gate the caller keeps the commit point: past it, no answer is its own result.
  if (r != MAILSMTP_NO_ERROR && commitGate_ && committed && (isStreamFailure(r) || !smtp_ || !smtp_->stream)) {
    // The terminator left and no answer came: the server may have the message.
    const Error why = link_->failure();
    drop();
    Error e = makeMailError(MailErrorOutcomeUnknown, why ? why.description : QString());
    return e;
  }
  if (r != MAILSMTP_NO_ERROR) {
    const int fallback = r == MAILSMTP_ERROR_EXCEED_STORAGE_ALLOCATION ? MailErrorStorageLimit : MailErrorSendMessage;
    Error e = replyError(fallback, r);
    if (link_->isCancelled()) drop();
    return e;
  }
  if (progress && reported != total) progress(this, total, total);
  return Error::none();
}

Error SMTPSession::sendMessage(const QByteArray& data, SMTPProgressCallback progress) {
  SMTPEnvelope envelope;
  if (Error e = envelopeFromMessage(data, &envelope)) return e;
  return transact(envelope.sender, envelope.recipients, envelope.wireData, progress);
}

Error SMTPSession::sendMessage(const MCOAddress& from, const QList<MCOAddress>& to, const QList<MCOAddress>& cc,
                               const QList<MCOAddress>& bcc, const QByteArray& data, SMTPProgressCallback progress) {
  QStringList recipients;
  appendRecipients(&recipients, mailboxes(to));
  appendRecipients(&recipients, mailboxes(cc));
  appendRecipients(&recipients, mailboxes(bcc));
  return transact(from.mailbox(), recipients, data, progress);
}

}  // namespace skylark
