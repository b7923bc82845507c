// The IMAP session's connection, log-in, selection and folder commands.
#include "platform/mail/MCOIMAPSession.h"

#include "platform/foundation/Utf7.h"
#include "platform/mail/ImapAnswerGuard.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailStream.h"

#include <libetpan/libetpan.h>

#include <poll.h>

#include <algorithm>

namespace skylark {

namespace {

void libraryLogger(mailimap*, int logType, const char* data, size_t size, void* context) {
  MailStream::forwardLibraryRecord(logType, data, size, context);
}

// The text of the server's last answer (a tagged NO or BAD), for the error the user sees.
QString serverText(mailimap* imap) {
  if (!imap || !imap->imap_response) return {};
  return QString::fromUtf8(imap->imap_response).left(500);
}

// A listed name as the display form, only when it is valid modified UTF-7 that encodes back to
// the same bytes, and names no control character: any other name would select another folder.
std::optional<QString> decodedFolderName(const QByteArray& raw) {
  if (raw.contains('\0')) return std::nullopt;
  std::optional<QString> decoded = quill::FromModifiedUtf7(raw);
  if (!decoded || decoded->isEmpty()) return std::nullopt;
  for (QChar c : *decoded)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
  const std::optional<QByteArray> back = quill::ToModifiedUtf7(*decoded);
  if (!back || *back != raw) return std::nullopt;
  return decoded;
}

// Bytes as a log line can show them: printable ASCII as it is, the rest as \xNN.
QByteArray escapedBytes(const QByteArray& raw) {
  QByteArray out;
  for (char c : raw.left(300)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '\\' && c != '"') out += c;
    else out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
  }
  return out;
}

uint32_t folderFlagsOf(const mailimap_mbx_list_flags* f) {
  uint32_t flags = MCOIMAPFolderFlagNone;
  if (!f) return flags;
  if (f->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
    switch (f->mbf_sflag) {
      case MAILIMAP_MBX_LIST_SFLAG_MARKED: flags |= MCOIMAPFolderFlagMarked; break;
      case MAILIMAP_MBX_LIST_SFLAG_UNMARKED: flags |= MCOIMAPFolderFlagUnmarked; break;
      case MAILIMAP_MBX_LIST_SFLAG_NOSELECT: flags |= MCOIMAPFolderFlagNoSelect; break;
      default: break;
    }
  }
  for (clistiter* it = f->mbf_oflags ? clist_begin(f->mbf_oflags) : nullptr; it; it = clist_next(it)) {
    auto* o = static_cast<mailimap_mbx_list_oflag*>(clist_content(it));
    if (!o) continue;
    if (o->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS) {
      flags |= MCOIMAPFolderFlagNoInferiors;
      continue;
    }
    if (!o->of_flag_ext) continue;
    const QByteArray ext = QByteArray(o->of_flag_ext).toLower();
    static const std::pair<const char*, uint32_t> kExt[] = {
        {"haschildren", MCOIMAPFolderFlagHasChildren}, {"hasnochildren", MCOIMAPFolderFlagHasNoChildren},
        {"noselect", MCOIMAPFolderFlagNoSelect},       {"nonexistent", MCOIMAPFolderFlagNoSelect},
        {"sent", MCOIMAPFolderFlagSentMail},           {"drafts", MCOIMAPFolderFlagDrafts},
        {"trash", MCOIMAPFolderFlagTrash},             {"junk", MCOIMAPFolderFlagSpam},
        {"spam", MCOIMAPFolderFlagSpam},               {"archive", MCOIMAPFolderFlagArchive},
        {"all", MCOIMAPFolderFlagAllMail},             {"flagged", MCOIMAPFolderFlagStarred},
        {"important", MCOIMAPFolderFlagImportant},     {"inbox", MCOIMAPFolderFlagInbox},
    };
    for (const auto& [name, bit] : kExt)
      if (ext == name) flags |= bit;
  }
  return flags;
}

}  // namespace

MCOIMAPSession::MCOIMAPSession() : MailSessionSettings(0) { ignoreSigPipeOnce(); }

MCOIMAPSession::~MCOIMAPSession() { disconnect(); }

void MCOIMAPSession::setConnectionLogger(ConnectionLogger logger) {
  logger_ = std::move(logger);
  if (link_) link_->setLogger(this, logger_);
}

void MCOIMAPSession::setMaximumIdleDelay(int seconds) {
  maximumIdleDelay_ = std::clamp(seconds, 1, 28 * 60 + 59);
}

Error MCOIMAPSession::encodeFolder(const QString& folder, QByteArray* wire) const {
  // Control characters would end or split the command line; they are no part of a folder name.
  for (QChar c : folder)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return makeMailError(MailErrorInvalidFolderName, folder);
  std::optional<QByteArray> encoded = quill::ToModifiedUtf7(folder);
  if (!encoded || encoded->isEmpty()) return makeMailError(MailErrorInvalidFolderName, folder);
  *wire = *encoded;
  return {};
}

void MCOIMAPSession::beginCommand(size_t readLimit, bool stallRule) {
  if (link_) link_->beginCommand(readLimit, stallRule);
  if (guard_) guard_->setLiteralLimit(readLimit);
}

namespace {

// Whether the last answer libetpan read ends with a tagged line under the tag it sent last.
bool answeredUnderOurTag(const mailimap* imap) {
  if (!imap || !imap->imap_stream_buffer || !imap->imap_stream_buffer->str) return true;
  const QByteArray read = QByteArray::fromRawData(imap->imap_stream_buffer->str, int(imap->imap_stream_buffer->len));
  qsizetype end = read.size();
  while (end > 0 && (read[end - 1] == '\n' || read[end - 1] == '\r')) --end;
  const qsizetype start = read.lastIndexOf('\n', end - 1) + 1;
  const QByteArray line = read.mid(start, end - start);
  const QByteArray tag = line.left(line.indexOf(' '));
  return tag == QByteArray::number(imap->imap_tag);
}

}  // namespace

Error MCOIMAPSession::errorFor(int r, int mailCode) {
  if (r == MAILIMAP_NO_ERROR || r == MAILIMAP_NO_ERROR_AUTHENTICATED || r == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
    return {};
  Error e;
  const bool overBudget = link_ && link_->readBudgetExceeded();
  if (overBudget) {
    e = makeMailError(MailErrorParse, QStringLiteral("The server's answer is larger than allowed."));
  } else if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_CONNECTION_REFUSED) {
    e = link_ ? link_->failure() : Error();
    if (!e) e = makeMailError(MailErrorConnection);
  } else if (r == MAILIMAP_ERROR_PARSE) {
    e = makeMailError(MailErrorParse);
  } else if (r == MAILIMAP_ERROR_PROTOCOL && !answeredUnderOurTag(imap_)) {
    // libetpan's word both for BAD and for a tagged answer under a tag this session never sent;
    // the latter, whatever the server meant, is no answer to the command (a SELECT so answered
    // is no missing folder). A BAD under our tag is the command's own refusal, below.
    e = Error(kMailErrorDomain, MailErrorParse, QStringLiteral("The server answered a command it was not sent."));
  } else {
    e = makeMailError(mailCode, serverText(imap_));
  }
  // After a broken link or an answer we could not read, the session's state is unknown:
  // start afresh on the next call.
  if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE || r == MAILIMAP_ERROR_CONNECTION_REFUSED ||
      r == MAILIMAP_ERROR_FATAL || r == MAILIMAP_ERROR_MEMORY || r == MAILIMAP_ERROR_PROTOCOL || overBudget)
    dropLink();
  return e;
}

QString MCOIMAPSession::currentFolder() const {
  std::lock_guard lock(folderMutex_);
  return selectedFolder_;
}

void MCOIMAPSession::setSelectedFolder(const QString& folder) {
  std::lock_guard lock(folderMutex_);
  selectedFolder_ = folder;
}

bool MCOIMAPSession::isDisconnected() const {
  // The pool's timer asks from its own queue while the session's thread may replace the link.
  std::lock_guard lock(idleMutex_);
  return imap_ == nullptr;
}

void MCOIMAPSession::disconnect() { closeLink(true); }

void MCOIMAPSession::dropLink() { closeLink(false); }

void MCOIMAPSession::closeLink(bool polite) {
  mailimap* imap = nullptr;
  std::shared_ptr<MailStream> link;
  {
    std::lock_guard lock(idleMutex_);
    imap = imap_;
    imap_ = nullptr;
    link.swap(link_);
  }
  guard_.reset();
  loggedIn_ = false;
  capabilities_.clear();
  namespaceKnown_ = false;
  setSelectedFolder({});
  selectedWire_.clear();
  selectedInfo_ = {};
  settledAtWrite_ = 0;
  if (!imap) return;
  // A link that failed is closed at once: LOGOUT would only wait a time-out more on it. A healthy
  // one says goodbye, waiting briefly for the answer.
  if (polite && imap->imap_stream && link && !link->failure()) {
    link->resetCancel();
    link->beginCommand();
    link->limitWaits(kMailGoodbyeWaitMs);
    mailimap_logout(imap);
  }
  if (imap->imap_stream) {
    mailstream_close(imap->imap_stream);
    imap->imap_stream = nullptr;
  }
  mailimap_free(imap);  // with no stream left it sends nothing
}

// Between commands the server has nothing to say; readable data there is its goodbye
// ("* BYE", or the socket closing), so the link is given up before a command is lost on it.
bool MCOIMAPSession::linkLooksDead() {
  if (!imap_ || !imap_->imap_stream) return true;
  if (imap_->imap_stream->read_buffer_len > 0) return true;
  const int fd = mailstream_low_get_fd(mailstream_get_low(imap_->imap_stream));
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  const int r = ::poll(&p, 1, 0);
  return r != 0;
}

Error MCOIMAPSession::openLink() {
  auto link = MailStream::create();
  link->setLogger(this, logger_);
  MailEndpoint ep = endpoint();
  if (authType_ == MailAuthTypeXOAuth2 && connectionType_ == kConnectionTypeClear) ep.connectionType = kConnectionTypeTLS;
  mailstream* stream = nullptr;
  if (Error e = link->open(ep, &stream)) return e;

  mailimap* imap = mailimap_new(0, nullptr);
  if (!imap) {
    mailstream_close(stream);
    return makeMailError(MailErrorConnection);
  }
  mailimap_set_timeout(imap, timeout_ > 0 ? timeout_ : 30);
  mailimap_set_logger(imap, libraryLogger, link.get());
  // Every answer passes the guard before libetpan's parser sees it, whatever command asked.
  auto guard = std::make_shared<ImapAnswerGuard>(fetchLimits_);
  link->setReadInspector([guard](const char* data, size_t size) { return guard->feed(data, size); });
  // Where TLS was asked, nothing but the hand-shake's commands may leave before it is up.
  if (ep.connectionType == kConnectionTypeStartTLS)
    link->setClearTextCommands({"CAPABILITY", "STARTTLS", "LOGOUT"}, true);
  {
    std::lock_guard lock(idleMutex_);
    imap_ = imap;
    link_ = link;
  }
  guard_ = guard;
  // Connected means the whole hand-shake succeeded: every failed step drops the link, so that
  // no later call finds it alive and goes on where the hand-shake stopped.
  Error e = handshake(ep, stream);
  if (e && imap_) dropLink();
  return e;
}

Error MCOIMAPSession::handshake(const MailEndpoint& ep, mailstream* stream) {
  mailimap* imap = imap_;
  beginCommand();
  const int r = mailimap_connect(imap, stream);  // the session owns the stream from here
  if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
    return errorFor(r, MailErrorConnection);
  loggedIn_ = (r == MAILIMAP_NO_ERROR_AUTHENTICATED);
  if (Error e = readCapabilities()) return e;

  if (ep.connectionType == kConnectionTypeStartTLS) {
    if (!hasCapability("STARTTLS")) return makeMailError(MailErrorStartTLSNotAvailable);
    beginCommand();
    const int s = mailimap_starttls(imap);
    // libetpan refuses a go-ahead that came with more bytes; they came before TLS began.
    if (s != MAILIMAP_NO_ERROR && MailStream::hasPendingInput(imap->imap_stream))
      return mailErrorSaying(MailErrorTLSNotAvailable, mailTextDataBeforeTls());
    if (s == MAILIMAP_ERROR_STREAM || s == MAILIMAP_ERROR_PARSE) return errorFor(s, MailErrorStartTLSNotAvailable);
    if (s != MAILIMAP_NO_ERROR) {
      const QString text = serverText(imap);
      return mailErrorSaying(MailErrorStartTLSNotAvailable,
                             text.isEmpty() ? mailTextStartTlsRefused() : mailTextStartTlsRefused() + QLatin1Char(' ') + text);
    }
    if (Error e = link_->startTls(imap->imap_stream, ep)) return e;
    // What the server said in clear text may have been forged: ask again.
    capabilities_.clear();
    if (imap->imap_connection_info && imap->imap_connection_info->imap_capability) {
      mailimap_capability_data_free(imap->imap_connection_info->imap_capability);
      imap->imap_connection_info->imap_capability = nullptr;
    }
    if (Error e = readCapabilities()) return e;
  }
  return {};
}

Error MCOIMAPSession::readCapabilities() {
  if (!imap_->imap_connection_info || !imap_->imap_connection_info->imap_capability) {
    mailimap_capability_data* data = nullptr;
    beginCommand();
    const int r = mailimap_capability(imap_, &data);
    if (r != MAILIMAP_NO_ERROR) {
      // Without capabilities nothing that follows (STARTTLS, the log-in method) can be chosen.
      Error e = errorFor(r, MailErrorCapability);
      if (imap_) dropLink();
      return e;
    }
    mailimap_capability_data_free(data);  // libetpan keeps its own copy in the connection info
  }
  capabilities_.clear();
  mailimap_capability_data* caps = imap_->imap_connection_info ? imap_->imap_connection_info->imap_capability : nullptr;
  for (clistiter* it = caps && caps->cap_list ? clist_begin(caps->cap_list) : nullptr; it; it = clist_next(it)) {
    auto* c = static_cast<struct mailimap_capability*>(clist_content(it));
    if (!c) continue;
    if (c->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && c->cap_data.cap_auth_type)
      capabilities_.insert("AUTH=" + QByteArray(c->cap_data.cap_auth_type).toUpper());
    else if (c->cap_type == MAILIMAP_CAPABILITY_NAME && c->cap_data.cap_name)
      capabilities_.insert(QByteArray(c->cap_data.cap_name).toUpper());
  }
  return {};
}

Error MCOIMAPSession::connectIfNeeded() {
  if (imap_ && !linkLooksDead()) return {};
  if (imap_) dropLink();
  return openLink();
}

Error MCOIMAPSession::authenticate() {
  // LOGINDISABLED on a link without TLS: the server takes no password here, and none is sent.
  if (hasCapability("LOGINDISABLED") && authType_ != MailAuthTypeXOAuth2 && imap_ &&
      !MailStream::isEncrypted(imap_->imap_stream)) {
    dropLink();
    return mailErrorSaying(MailErrorAuthentication, mailTextLoginDisabled());
  }
  const int r = sendCredentials();
  if (r == MAILIMAP_NO_ERROR) return {};
  if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE) return errorFor(r, MailErrorAuthentication);
  Error e = makeMailError(MailErrorAuthentication, serverText(imap_));
  disconnect();
  return e;
}

int MCOIMAPSession::sendCredentials() {
  const QByteArray user = username_.toUtf8();
  const QByteArray pass = password_.toUtf8();
  const QByteArray host = hostname_.toUtf8();
  // The scope ends before any disconnect: the link it marks is freed with the session's stream.
  MailStream::PrivateScope secret(*link_);
  beginCommand();
  int r;
  auto sasl = [&](const char* mechanism) {
    return mailimap_authenticate(imap_, mechanism, host.constData(), nullptr, nullptr, user.constData(),
                                 user.constData(), pass.constData(), nullptr);
  };
  if (authType_ == MailAuthTypeXOAuth2) {
    const QByteArray token = oauth2Token_.toUtf8();
    r = mailimap_oauth2_authenticate(imap_, user.constData(), token.constData());
  } else if (const char* mechanism = saslMechanismName(authType_)) {
    r = sasl(mechanism);
  } else if (hasCapability("LOGINDISABLED") && hasCapability("AUTH=PLAIN")) {
    // The session's choice: the LOGIN command, unless the server forbids it.
    r = sasl("PLAIN");
  } else {
    r = mailimap_login(imap_, user.constData(), pass.constData());
  }
  return r;
}

Error MCOIMAPSession::loginIfNeeded() {
  if (Error e = connectIfNeeded()) return e;
  if (loggedIn_) return {};
  // Servers often announce more after log-in: in the log-in's OK, else on request. What was
  // known before is dropped so an answer without capabilities makes us ask.
  if (imap_->imap_connection_info && imap_->imap_connection_info->imap_capability) {
    mailimap_capability_data_free(imap_->imap_connection_info->imap_capability);
    imap_->imap_connection_info->imap_capability = nullptr;
  }
  if (Error e = authenticate()) return e;
  loggedIn_ = true;
  return readCapabilities();
}

Error MCOIMAPSession::selectWire(const QByteArray& wire, const QString& folder) {
  beginCommand();
  uint64_t modseq = 0;
  const bool condstore = hasCapability("CONDSTORE");
  const int r = condstore ? mailimap_select_condstore(imap_, wire.constData(), &modseq)
                          : mailimap_select(imap_, wire.constData());
  setSelectedFolder({});
  selectedWire_.clear();
  settledAtWrite_ = 0;
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorNonExistentFolder);
  setSelectedFolder(folder);
  selectedWire_ = wire;
  selectedInfo_ = {};
  selectedInfo_.modSequenceValue = modseq;
  if (link_) settledAtWrite_ = link_->writeCount();
  if (mailimap_selection_info* s = imap_->imap_selection_info) {
    selectedInfo_.uidNext = s->sel_uidnext;
    selectedInfo_.uidValidity = s->sel_uidvalidity;
    selectedInfo_.firstUnseenUid = s->sel_first_unseen;
    selectedInfo_.messageCount = s->sel_exists;
    for (clistiter* it = s->sel_perm_flags ? clist_begin(s->sel_perm_flags) : nullptr; it; it = clist_next(it)) {
      auto* p = static_cast<mailimap_flag_perm*>(clist_content(it));
      if (p && p->fl_type == MAILIMAP_FLAG_PERM_ALL) selectedInfo_.allowsNewPermanentFlags = true;
    }
  }
  return {};
}

Error MCOIMAPSession::selectIfNeeded(const QString& folder) {
  QByteArray wire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = loginIfNeeded()) return e;
  if (!selectedWire_.isEmpty() && selectedWire_ == wire) return {};
  return selectWire(wire, folder);
}

// The selected folder stays selected; NOOP lets the server report what changed since.
Error MCOIMAPSession::refreshSelected() {
  beginCommand();
  const int r = mailimap_noop(imap_);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorSelect);
  if (mailimap_selection_info* s = imap_->imap_selection_info) selectedInfo_.messageCount = s->sel_exists;
  return {};
}

Error MCOIMAPSession::noopUnchanged(bool* unchanged) {
  *unchanged = false;
  beginCommand();
  const int r = mailimap_noop(imap_);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorSelect);
  const mailimap_selection_info* s = imap_->imap_selection_info;
  const mailimap_response_info* told = imap_->imap_response_info;
  auto none = [](const clist* l) { return !l || clist_count(l) == 0; };
  // New mail shows as EXISTS, removals as EXPUNGE (VANISHED is an extension's data), other
  // clients' flag changes as FETCH.
  *unchanged = s && told && s->sel_exists == selectedInfo_.messageCount && s->sel_uidnext == selectedInfo_.uidNext &&
               s->sel_uidvalidity == selectedInfo_.uidValidity && none(told->rsp_expunged) &&
               none(told->rsp_fetch_list) && none(told->rsp_extension_list);
  return {};
}

uint32_t MCOIMAPSession::selectedMessageCount() const {
  if (selectedWire_.isEmpty() || !imap_) return 0;
  if (const mailimap_selection_info* s = imap_->imap_selection_info) return s->sel_exists;
  return uint32_t(selectedInfo_.messageCount);
}

Error MCOIMAPSession::folderInfo(const QString& folder, MCOIMAPFolderInfo* info) {
  QByteArray wire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = loginIfNeeded()) return e;
  // UIDNEXT and HIGHESTMODSEQ are only told at SELECT. Opening a large folder again costs the
  // server its whole index (Dovecot re-reads a 50,000-message maildir's uid list, about 0.4 s),
  // so while nothing but this session's quiet NOOPs went out since the SELECT, a NOOP that tells
  // of no change proves the SELECT's values still hold.
  if (!selectedWire_.isEmpty() && selectedWire_ == wire && link_ && settledAtWrite_ != 0 &&
      link_->writeCount() == settledAtWrite_) {
    bool unchanged = false;
    if (Error e = noopUnchanged(&unchanged)) return e;
    if (unchanged) {
      settledAtWrite_ = link_->writeCount();
      if (info) *info = selectedInfo_;
      return {};
    }
  }
  if (Error e = selectWire(wire, folder)) return e;
  if (info) *info = selectedInfo_;
  return {};
}

Error MCOIMAPSession::checkFolder(const QString& folder) {
  QByteArray wire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = loginIfNeeded()) return e;
  if (!selectedWire_.isEmpty() && selectedWire_ == wire) return refreshSelected();
  return selectWire(wire, folder);
}

Error MCOIMAPSession::uidValidity(const QString& folder, uint32_t* validity) {
  if (Error e = selectIfNeeded(folder)) return e;
  uint32_t value = selectedInfo_.uidValidity;
  if (const mailimap_selection_info* s = imap_ ? imap_->imap_selection_info : nullptr; s && s->sel_uidvalidity != 0)
    value = s->sel_uidvalidity;
  if (validity) *validity = value;
  return {};
}

Error MCOIMAPSession::messageCount(const QString& folder, uint32_t* count) {
  const bool wasSelected = !selectedWire_.isEmpty() && !isDisconnected();
  const QByteArray before = selectedWire_;
  if (Error e = selectIfNeeded(folder)) return e;
  if (wasSelected && before == selectedWire_)
    if (Error e = refreshSelected()) return e;
  if (count) *count = selectedInfo_.messageCount;
  return {};
}

Error MCOIMAPSession::defaultNamespacePrefix(QString* prefix, QChar* delimiter) {
  if (Error e = loginIfNeeded()) return e;
  if (!namespaceKnown_) {
    namespacePrefix_.clear();
    namespaceDelimiter_ = QChar();
    if (hasCapability("NAMESPACE")) {
      mailimap_namespace_data* ns = nullptr;
      beginCommand();
      const int r = mailimap_namespace(imap_, &ns);
      if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorNamespace);
      if (ns && ns->ns_personal && ns->ns_personal->ns_data_list && !clist_isempty(ns->ns_personal->ns_data_list)) {
        auto* info = static_cast<mailimap_namespace_info*>(clist_content(clist_begin(ns->ns_personal->ns_data_list)));
        if (info && info->ns_prefix) {
          // The prefix goes back to the server as it came: it is kept undecoded.
          namespacePrefix_ = QString::fromLatin1(info->ns_prefix);
          if (info->ns_delimiter) namespaceDelimiter_ = QChar::fromLatin1(info->ns_delimiter);
        }
      }
      if (ns) mailimap_namespace_data_free(ns);
    } else {
      // Without NAMESPACE the listing tells: when every folder but INBOX lives below INBOX,
      // INBOX plus its delimiter is the prefix.
      std::vector<MCOIMAPFolder> all;
      if (Error e = listFolders(false, "*", &all)) return e;
      bool allBelowInbox = all.size() > 1;
      for (const MCOIMAPFolder& f : all) {
        if (!f.delimiter.isNull()) namespaceDelimiter_ = f.delimiter;
        if (f.path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0) continue;
        if (f.delimiter.isNull() || !f.path.startsWith(QLatin1String("INBOX") + f.delimiter, Qt::CaseInsensitive))
          allBelowInbox = false;
      }
      if (allBelowInbox && !namespaceDelimiter_.isNull()) namespacePrefix_ = QLatin1String("INBOX") + namespaceDelimiter_;
    }
    namespaceKnown_ = true;
  }
  if (prefix) *prefix = namespacePrefix_;
  if (delimiter) *delimiter = namespaceDelimiter_;
  return {};
}

Error MCOIMAPSession::listFolders(bool subscribed, const QByteArray& pattern, std::vector<MCOIMAPFolder>* folders) {
  clist* result = nullptr;
  beginCommand();
  if (guard_) guard_->takeStringsWithNul();
  const int r = subscribed ? mailimap_lsub(imap_, "", pattern.constData(), &result)
                           : mailimap_list(imap_, "", pattern.constData(), &result);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorNonExistentFolder);
  // libetpan's names are C strings: one that held a NUL arrives cut short, as another name.
  QList<QByteArray> withNul = guard_ ? guard_->takeStringsWithNul() : QList<QByteArray>();
  std::vector<MCOIMAPFolder> out;
  for (clistiter* it = result ? clist_begin(result) : nullptr; it; it = clist_next(it)) {
    auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
    if (!mb || !mb->mb_name) continue;
    MCOIMAPFolder f;
    QByteArray raw(mb->mb_name);
    const auto cut = std::find_if(withNul.begin(), withNul.end(), [&](const QByteArray& whole) {
      return whole.startsWith(raw) && whole.size() > raw.size() && whole[raw.size()] == '\0';
    });
    if (cut != withNul.end()) {
      raw = *cut;
      withNul.erase(cut);
    }
    f.rawPath = raw;
    // INBOX is case-insensitive on every server; it is always spelled one way here.
    if (raw.compare("INBOX", Qt::CaseInsensitive) == 0) {
      f.path = QStringLiteral("INBOX");
    } else if (std::optional<QString> decoded = decodedFolderName(raw)) {
      f.path = *decoded;
    } else {
      // Kept in the list without a path, so that the account neither adds it under some other
      // name nor takes its absence for a deleted folder.
      f.pathDecoded = false;
      qWarning("[***ERROR***] folder name skipped, not a valid name: \"%s\"", escapedBytes(raw).constData());
    }
    if (mb->mb_delimiter) f.delimiter = QChar::fromLatin1(mb->mb_delimiter);
    f.flags = folderFlagsOf(mb->mb_flag);
    if (f.path == QLatin1String("INBOX")) f.flags |= MCOIMAPFolderFlagInbox;
    out.push_back(std::move(f));
  }
  if (result) mailimap_list_result_free(result);
  if (folders) *folders = std::move(out);
  return {};
}

Error MCOIMAPSession::fetchAllFolders(const QString& prefix, std::vector<MCOIMAPFolder>* folders) {
  if (Error e = loginIfNeeded()) return e;
  // The prefix is the server's own (from the namespace), passed on as it is.
  QByteArray pattern = prefix.toUtf8();
  for (char c : pattern)
    if (c == '\r' || c == '\n' || c == '\0') return makeMailError(MailErrorInvalidFolderName, prefix);
  pattern += '*';
  std::vector<MCOIMAPFolder> found;
  if (Error e = listFolders(false, pattern, &found)) return e;
  // Under a prefix such as "INBOX." the INBOX itself does not match; every account needs it.
  const bool hasInbox = std::any_of(found.begin(), found.end(), [](const MCOIMAPFolder& f) { return f.path == QLatin1String("INBOX"); });
  if (!hasInbox && !prefix.isEmpty()) {
    std::vector<MCOIMAPFolder> inbox;
    if (Error e = listFolders(false, "INBOX", &inbox)) return e;
    found.insert(found.begin(), inbox.begin(), inbox.end());
  }
  if (folders) *folders = std::move(found);
  return {};
}

Error MCOIMAPSession::fetchSubscribedFolders(std::vector<MCOIMAPFolder>* folders) {
  if (Error e = loginIfNeeded()) return e;
  return listFolders(true, "*", folders);
}

Error MCOIMAPSession::createFolder(const QString& folder) {
  QByteArray wire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = loginIfNeeded()) return e;
  beginCommand();
  int r = mailimap_create(imap_, wire.constData());
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorCreate);
  // A folder the user made should show in subscribed listings too; refusal is harmless.
  beginCommand();
  r = mailimap_subscribe(imap_, wire.constData());
  if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE) return errorFor(r, MailErrorSubscribe);
  return {};
}

// Servers refuse to delete or rename the selected folder, or drop the session for it.
Error MCOIMAPSession::closeIfSelected(const QByteArray& wire, int mailCode) {
  if (selectedWire_ != wire) return {};
  beginCommand();
  const int c = mailimap_close(imap_);
  if (c != MAILIMAP_NO_ERROR) return errorFor(c, mailCode);
  selectedWire_.clear();
  setSelectedFolder({});
  return {};
}

Error MCOIMAPSession::deleteFolder(const QString& folder) {
  QByteArray wire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = loginIfNeeded()) return e;
  if (Error e = closeIfSelected(wire, MailErrorDelete)) return e;
  beginCommand();
  const int r = mailimap_delete(imap_, wire.constData());
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorDelete);
  beginCommand();
  const int u = mailimap_unsubscribe(imap_, wire.constData());
  if (u == MAILIMAP_ERROR_STREAM || u == MAILIMAP_ERROR_PARSE) return errorFor(u, MailErrorSubscribe);
  return {};
}

Error MCOIMAPSession::renameFolder(const QString& folder, const QString& newName) {
  QByteArray wire, newWire;
  if (Error e = encodeFolder(folder, &wire)) return e;
  if (Error e = encodeFolder(newName, &newWire)) return e;
  if (Error e = loginIfNeeded()) return e;
  if (Error e = closeIfSelected(wire, MailErrorRename)) return e;
  beginCommand();
  const int r = mailimap_rename(imap_, wire.constData(), newWire.constData());
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorRename);
  beginCommand();
  mailimap_unsubscribe(imap_, wire.constData());
  beginCommand();
  const int s = mailimap_subscribe(imap_, newWire.constData());
  if (s == MAILIMAP_ERROR_STREAM || s == MAILIMAP_ERROR_PARSE) return errorFor(s, MailErrorSubscribe);
  return {};
}

Error MCOIMAPSession::expunge(const QString& folder) {
  if (Error e = selectIfNeeded(folder)) return e;
  beginCommand();
  const int r = mailimap_expunge(imap_);
  if (r != MAILIMAP_NO_ERROR) return errorFor(r, MailErrorExpunge);
  if (mailimap_selection_info* s = imap_->imap_selection_info) selectedInfo_.messageCount = s->sel_exists;
  return {};
}

}  // namespace skylark
