// Requests to write a message, turned into composer documents.
#include "app/logic/ComposerCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <map>
#include <utility>

#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "app/logic/DocumentTypes.h"
#include "core/Localized.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "core/QuillDispatch.h"
#include "core/QuillString.h"
#include "core/QuillUrl.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"

namespace skylark {

namespace {

QString escapeHtml(const QString& text) {
  QString out = text.toHtmlEscaped();
  out.replace(u'\'', QStringLiteral("&#39;"));
  return out;
}

QString escapedWithBreaks(const QString& text) {
  QString out = escapeHtml(text);
  out.replace(u'\n', QStringLiteral("<br>"));
  return out;
}

bool isLinkScheme(const QString& link) {
  const QString scheme = QUrl(link).scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

QString anchor(const QString& href, const QString& title) {
  return QStringLiteral("<a href='%1'>%2</a>").arg(escapeHtml(href), escapeHtml(title));
}

const QString kComposerErrorDomain = QStringLiteral("ComposerCommands");

void consoleError(const char* text) { fprintf(stderr, "[***ERROR***] %s\n", text); }

AttachmentPtr regularAttachment(const QString& path) {
  AttachmentPtr a = AttachmentModel::init();
  a->setInternalx(0);
  a->setPath(path);
  a->setFileName(QFileInfo(path).fileName());
  return a;
}

}  // namespace

ComposerCommands::ComposerCommands(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.checks) hooks_.checks = SerialQueue::create(QStringLiteral("forward checks"), QueuePriority::High);
}

void ComposerCommands::tell(const QString& text) const {
  if (hooks_.notice) hooks_.notice(text);
}

QList<AddressPtr> ComposerCommands::AddrForMailtoString(const QString& text,
                                                        const std::function<AddressPtr(const QString&)>& lookup) {
  QList<AddressPtr> out;
  if (text.isEmpty()) return out;
  const QChar separator = text.contains(u',') ? u',' : (text.contains(u';') ? u';' : u',');
  static const QRegularExpression bracketed(QStringLiteral("<([^>]+)>"));
  for (QString part : text.split(separator)) {
    if (part.isEmpty()) continue;
    if (part.contains(u'<') && part.contains(u'>')) {
      const QRegularExpressionMatch m = bracketed.match(part);
      if (m.hasMatch() && !m.captured(1).isEmpty()) part = m.captured(1);
    }
    AddressPtr address = lookup ? lookup(part) : nullptr;
    if (!address) address = AddressModel::initWithMailName(part, QStringLiteral(""));
    if (address) out.append(address);
  }
  return out;
}

QString ComposerCommands::htmlFromPlainText(const QString& text) {
  // Links are found in the plain text and each is wrapped where it stands: a later link whose
  // text contains an earlier one can no longer be wrapped twice, and nothing in the text can
  // become markup.
  static const QRegularExpression links(QStringLiteral(R"((?:https?|ftp)://[^\s<>"']+)"),
                                        QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype at = 0;
  for (auto it = links.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString link = m.captured(0);
    while (!link.isEmpty() && QStringLiteral(".,;:!?)]}").contains(link.back())) link.chop(1);
    if (link.isEmpty() || !isLinkScheme(link)) continue;
    out += escapedWithBreaks(text.mid(at, m.capturedStart() - at));
    out += anchor(link, link);
    at = m.capturedStart() + link.size();
  }
  out += escapedWithBreaks(text.mid(at));
  return out;
}

QString ComposerCommands::attachablePath(const QString& path, const QString& shareFolder) {
  if (path.isEmpty() || shareFolder.isEmpty()) return {};
  QString local = path;
  if (local.startsWith(QLatin1String("file://"))) local = QUrl(local).toLocalFile();
  if (!QDir::isAbsolutePath(local)) return {};
  const QFileInfo info(local);
  if (!info.exists() || !info.isFile() || info.isSymLink()) return {};
  // A link anywhere on the way (or a "..") makes the canonical path differ from the cleaned one.
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty() || canonical != QDir::cleanPath(info.absoluteFilePath())) return {};
  const QString share = QFileInfo(shareFolder).canonicalFilePath();
  if (share.isEmpty() || !canonical.startsWith(share + u'/')) return {};
  return canonical;
}

QString ComposerCommands::proposalRefusal(const QString& path, const QString& dataFolder) {
  QString local = path;
  if (local.startsWith(QLatin1String("file:"))) local = QUrl(local).toLocalFile();
  if (local.isEmpty() || !QDir::isAbsolutePath(local)) return L("not a file on this computer.");
  const QFileInfo info(local);
  if (!info.exists()) return L("no such file.");
  if (info.isDir()) return L("Folders can't be attached.");
  if (!info.isFile()) return L("not a regular file; it can't be attached.");
  if (!info.isReadable()) return L("the file cannot be read.");
  // Through links too: the file itself, wherever a link points, must lie outside the data folder.
  const QString canonical = info.canonicalFilePath();
  const QString data = dataFolder.isEmpty() ? QString() : QFileInfo(dataFolder).canonicalFilePath();
  if (canonical.isEmpty()) return L("no such file.");
  if (!data.isEmpty() && (canonical == data || canonical.startsWith(data + u'/')))
    return L("a file of Skylark's own data; a link can't attach it.");
  return {};
}

LightModelPtr ComposerCommands::MessageForMailto(const QString& urlText) const {
  LightModelPtr message = LightModel::initVoidExtended();
  const DetailPtr ext = message->extReal();
  const QUrl url(urlText, QUrl::TolerantMode);
  const QMap<QString, QString> parameters = quill::parameterDictionaryFromURL(url);
  const auto value = [&](const char* key) -> std::optional<QString> {
    const auto it = parameters.constFind(QLatin1String(key));
    return it == parameters.cend() ? std::nullopt : std::optional<QString>(*it);
  };
  // The dictionary has decoded every value once but the recipient, which it leaves as written: the
  // recipient is decoded here, the others not again, so "%25" arrives as "%".
  std::optional<QString> recipient = value("recipient");
  if (recipient) recipient = quill::URLDecodedString(*recipient).value_or(*recipient);
  const std::optional<QString> subject = value("subject"), cc = value("cc"), bcc = value("bcc"),
                               to = value("to"), body = value("body");
  QString toText = recipient.value_or(QString());
  if (to && !to->isEmpty()) toText = toText.isEmpty() ? *to : toText + u',' + *to;
  ext->to.set(AddrForMailtoString(toText, hooks_.addressForMail));
  ext->cc.set(AddrForMailtoString(cc.value_or(QString()), hooks_.addressForMail));
  ext->bcc.set(AddrForMailtoString(bcc.value_or(QString()), hooks_.addressForMail));
  if (subject) ext->_subject.set(*subject);
  ext->htmlBody.set(QStringLiteral(""));
  if (body) ext->htmlBody.set(htmlFromPlainText(*body));
  // Files the link names are only proposed: the composer asks before attaching any of them.
  QList<ProposedFile> proposed;
  const QUrlQuery query(url);
  for (const char* key : {"attach", "attachment"})
    for (const QString& value : query.allQueryItemValues(QLatin1String(key), QUrl::FullyDecoded))
      if (!value.isEmpty() && proposed.size() < kMaxProposedFiles) proposed.append({value, proposalRefusal(value, hooks_.dataFolder)});
  ext->proposedFiles.set(proposed);
  const bool noRecipient = !recipient || recipient->isEmpty();
  if (!body && !subject && noRecipient && !(to && !to->isEmpty()) && proposed.isEmpty())
    ext->htmlBody.set(escapeHtml(urlText));
  return message;
}

LightModelPtr ComposerCommands::MessageForMailLink(const QString& title, const QString& link) const {
  LightModelPtr message = LightModel::initVoidExtended();
  const DetailPtr ext = message->extReal();
  ext->_subject.set(title);
  if (!link.isNull()) {
    // Only web links become anchors; anything else (a script link) stays visible text.
    ext->htmlBody.set(isLinkScheme(link) ? anchor(link, title.isEmpty() ? link : title)
                                         : escapeHtml(title.isEmpty() ? link : title + u' ' + link));
  }
  return message;
}

LightModelPtr ComposerCommands::MessageForFiles(const QStringList& paths) const {
  LightModelPtr message = LightModel::initVoidExtended();
  QList<AttachmentPtr> attachments;
  for (const QString& path : paths) attachments.append(regularAttachment(path));
  message->extReal()->attachments.set(attachments);
  return message;
}

QStringList ComposerCommands::FillFromExtensionMessage(const LightModelPtr& message, const ExtensionMessage& record,
                                                       CommandOrigin origin) const {
  const DetailPtr ext = message->extReal();
  ext->to.set(AddrForMailtoString(record.toString, hooks_.addressForMail));
  ext->cc.set(AddrForMailtoString(record.ccString, hooks_.addressForMail));
  ext->bcc.set(AddrForMailtoString(record.bccString, hooks_.addressForMail));
  ext->_subject.set(record.subject);
  if (!record.htmlBody.isEmpty()) {
    // Markup from a public link is shown as text; only our own companions hand over HTML.
    ext->htmlBody.set(origin == CommandOrigin::Extension ? record.htmlBody : htmlFromPlainText(record.htmlBody));
  } else if (!record.plainBody.isEmpty()) {
    ext->htmlBody.set(htmlFromPlainText(record.plainBody));
  }
  QList<AttachmentPtr> attachments = ext->attachments.get().value_or(QList<AttachmentPtr>());
  QStringList dropped;
  for (const QString& path : record.attachments) {
    QString accepted;
    if (origin == CommandOrigin::Extension) {
      accepted = attachablePath(path, hooks_.shareFolder);
      // The compose companion's files: only inside a request folder of ShareFull, never the
      // folder's own files.
      const QString full = hooks_.shareFolder.isEmpty() ? QString() : hooks_.shareFolder + QStringLiteral("Full");
      if (accepted.isEmpty()) accepted = attachablePath(path, full);
      if (!accepted.isEmpty() && accepted.startsWith(QFileInfo(full).canonicalFilePath() + u'/') &&
          QFileInfo(QFileInfo(accepted).path()).canonicalFilePath() == QFileInfo(full).canonicalFilePath())
        accepted.clear();
    }
    if (accepted.isEmpty()) {
      dropped.append(path);
      continue;
    }
    attachments.append(regularAttachment(accepted));
  }
  ext->attachments.set(attachments);
  return dropped;
}

void ComposerCommands::NewWindowMessage() { NewWindowMessageForType(ComposerType::New, LightModelPtr()); }

void ComposerCommands::NewWindowMessageForAddress(const AddressPtr& address) {
  LightModelPtr message = LightModel::initVoidExtended();
  if (address) message->extReal()->addr.set(address);
  NewWindowMessageForType(ComposerType::FromLink, message);
}

void ComposerCommands::NewWindowMessageForMailto(const QString& urlText) {
  if (!QUrlQuery(QUrl(urlText, QUrl::TolerantMode)).hasQueryItem(QStringLiteral("attach")) &&
      !QUrlQuery(QUrl(urlText, QUrl::TolerantMode)).hasQueryItem(QStringLiteral("attachment")))
    return NewWindowMessageForType(ComposerType::FromLink, MessageForMailto(urlText));
  // The proposed files' kinds are read off the main thread; the window opens on it.
  ConcurrentQueue::global(QueuePriority::Default)->async([weak = weak_from_this(), urlText] {
    const auto self = weak.lock();
    if (!self) return;
    LightModelPtr message = self->MessageForMailto(urlText);
    MainQueue::shared()->async([weak, message] {
      if (const auto again = weak.lock()) again->NewWindowMessageForType(ComposerType::FromLink, message);
    });
  });
}

void ComposerCommands::NewWindowMessageForCompose(const QString& urlText, CommandOrigin origin) {
  LightModelPtr message = LightModel::initVoidExtended();
  const QStringList dropped = FillFromExtensionMessage(message, ExtensionMessage::ExtensionMessageWithUrl(urlText), origin);
  if (!dropped.isEmpty()) {
    tell(QStringLiteral("%1 %2").arg(L("Files not attached:"), dropped.join(QStringLiteral(", "))));
  }
  NewWindowMessageForType(ComposerType::FromLink, message);
}

Error ComposerCommands::NewWindowMessageDirectSend(const QString& urlText, CommandOrigin origin) {
  if (origin != CommandOrigin::Extension) {
    tell(L("A link asked Skylark to send a message. Links cannot send mail; nothing was sent."));
    return Error(kComposerErrorDomain, 1, QStringLiteral("send refused: not from the companion channel"));
  }
  const ExtensionMessage record = ExtensionMessage::ExtensionMessageWithUrl(urlText);
  const auto fail = [this](const char* line, const QString& shown) {
    consoleError(line);
    tell(shown);
    return Error(kComposerErrorDomain, 2, QString::fromLatin1(line));
  };
  const AccountModelPtr account = hooks_.accountForMail ? hooks_.accountForMail(record.account) : nullptr;
  const AccountModelPtr sender = hooks_.accountForMail ? hooks_.accountForMail(record.from) : nullptr;
  // The sending account's own address or one of its aliases, which then sends as itself.
  std::optional<AccountNameMail> identity = account ? GetAccountNameModelForMail(account, record.from) : std::nullopt;
  if (!identity && !sender) return fail("NewWindowMessageDirectSend No from", L("The message was not sent: no account sends from that address."));
  if (!identity) identity = AccountNameMail::AccountNameMailForObj(sender);
  if (!identity) return fail("NewWindowMessageDirectSend No AccountNameMail", L("The message was not sent: the account has no sending identity."));
  // The message is a value until the outbox takes it: no draft is stored on the way.
  const LightModelPtr local = LightModel::initVoidExtended();
  const QStringList dropped = FillFromExtensionMessage(local, record, origin);
  if (!account) return fail("NewWindowMessageDirectSend No account", L("The message was not sent: no account has that address."));
  local->setAcc(account);
  if (!dropped.isEmpty()) {
    // A message whose files were dropped is not sent without them.
    return fail("NewWindowMessageDirectSend attachment refused",
                QStringLiteral("%1 %2").arg(L("The message was not sent; files not attached:"),
                                            dropped.join(QStringLiteral(", "))));
  }
  if (!hooks_.directlySend) return fail("NewWindowMessageDirectSend No sender", L("The message was not sent."));
  const Error sent = hooks_.directlySend(*identity, local);
  if (!sent.ok()) tell(QStringLiteral("%1 %2").arg(L("The message was not sent:"), sent.description));
  return sent;
}

void ComposerCommands::NewWindowMessageForMailLink(const QString& title, const QString& link) {
  NewWindowMessageForType(ComposerType::FromLink, MessageForMailLink(title, link));
}

void ComposerCommands::NewWindowMessageForFiles(const QStringList& paths, const QString& text) {
  const LightModelPtr message = MessageForFiles(paths);
  if (!text.isEmpty()) message->extReal()->htmlBody.set(htmlFromPlainText(text));
  NewWindowMessageForType(ComposerType::WithFiles, message);
}

QList<DocumentInfo> ComposerCommands::ComposerDocuments() const {
  QList<DocumentInfo> out;
  if (!hooks_.windows) return out;
  for (const DocumentInfo& d : hooks_.windows->documents()) {
    if (d.typeId == kDocumentTypeComposer) out.append(d);
  }
  return out;
}

void ComposerCommands::EditMessage(const LightModelPtr& message, bool restored) {
  if (!message) return;
  const bool queued = message->queuedForSending();
  if (!queued) {
    // A composer that started from nothing names its draft only once it saved it: the row says
    // which window writes it.
    if (message->isLocal() && hooks_.raiseComposerOf && hooks_.raiseComposerOf(message)) return;
    for (const DocumentInfo& d : ComposerDocuments()) {
      if (d.message && d.message->isEqualToModel(*message)) {
        hooks_.windows->raiseDocument(d.id);
        return;
      }
    }
  }
  if (queued && hooks_.cancelSend) hooks_.cancelSend(message);
  NewWindowMessageForType(ComposerType::EditDraft, message, QString(), false, restored);
}

namespace {

// The selection of a threaded list brings every message of each conversation: a conversation is
// answered once, at its latest message, never with a composer for each of its messages.
QList<LightModelPtr> latestOfEachConversation(const QList<LightModelPtr>& messages) {
  QList<LightModelPtr> out;
  std::map<std::pair<const void*, qint64>, qsizetype> conversations;
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    if (m->threadid() <= 0) {
      out.append(m);
      continue;
    }
    const auto [at, fresh] = conversations.try_emplace({m->acc().get(), m->threadid()}, out.size());
    if (fresh) out.append(m);
    else if (m->senderDateMSecs() > out[at->second]->senderDateMSecs()) out[at->second] = m;
  }
  return out;
}

}  // namespace

void ComposerCommands::NewWindowMessageForType(qint64 type, const QList<LightModelPtr>& messages) {
  const bool answers = type == ComposerType::Reply || type == ComposerType::ReplyAll;
  for (const LightModelPtr& m : answers ? latestOfEachConversation(messages) : messages) NewWindowMessageForType(type, m);
}

void ComposerCommands::NewWindowMessageForType(qint64 type, const LightModelPtr& message) {
  if (type == ComposerType::Forward && message && hooks_.dialogs) {
    // Reading the message's parts may wait for its store: never on the main thread.
    hooks_.checks->async([weak = weak_from_this(), type, message] {
      bool missing = false;
      // A detail read before the message's parts were stored lists none: the store's list holds.
      if (const DetailPtr detail = message->_realExt();
          detail && message->attachmentCount() > 0 && detail->attachments.get().value_or(QList<AttachmentPtr>{}).isEmpty())
        message->UnloadRealExt();
      for (const AttachmentPtr& a : message->AttachmentsInternal(false))
        if (!a->isDownloaded()) {
          missing = true;
          break;
        }
      QuillDispatch::DispatchOnMainThread([weak, type, message, missing] {
        const auto self = weak.lock();
        if (!self) return;
        if (!missing) return self->NewWindowMessageForType(type, message, QStringLiteral(""), false);
        // A question on the main window: the other windows go on while it waits. "Yes" shows the
        // download's sheet, which opens the composer; "No" opens it now, without the files.
        self->hooks_.dialogs->beginSheet(AlertSpec{L("Missing Attachment"), L("Do you want to download and forward the attachment?"),
                                                   {L("Yes"), L("No")}, AlertSpec::Style::Warning},
                                         WindowRef{}, [weak, type, message](int answer) {
                                           const auto self = weak.lock();
                                           if (!self) return;
                                           if (answer == 0 && self->hooks_.showForwardPanel) return self->hooks_.showForwardPanel(message);
                                           self->NewWindowMessageForType(type, message, QStringLiteral(""), false);
                                         });
      });
    });
    return;
  }
  NewWindowMessageForType(type, message, QStringLiteral(""), false);
}

void ComposerCommands::NewWindowMessageForType(qint64 type, const LightModelPtr& message, const QString& text,
                                               bool forceExternalWindow, bool restored) {
  QuillDispatch::DispatchOnMainThread([weak = weak_from_this(), type, message, text, forceExternalWindow, restored] {
    if (const auto self = weak.lock()) self->openComposer(type, message, text, forceExternalWindow, restored);
  });
}

void ComposerCommands::openComposer(qint64 type, const LightModelPtr& message, const QString& text,
                                    bool forceExternalWindow, bool restored) {
  if (!forceExternalWindow && message && (type == ComposerType::Reply || type == ComposerType::ReplyAll) &&
      hooks_.prefersQuickReply && hooks_.prefersQuickReply(message) && hooks_.quickReply) {
    const bool all = hooks_.replyAllPreferred && hooks_.replyAllPreferred();
    const int kind = type == ComposerType::Reply ? (all ? 2 : 1) : (all ? 1 : 2);
    // The quick reply is given the message asked for, not whatever the list has selected.
    hooks_.quickReply(kind, message);
    return;
  }
  if (!hooks_.windows) return;
  DocumentPayload payload;
  payload.message = message;
  payload.fields.insert(kComposerTypeField, type);
  payload.fields.insert(kComposerTextField, text);
  if (restored) payload.fields.insert(kComposerRestoredField, true);
  const Error made = hooks_.windows->openDocument(kDocumentTypeComposer, payload);
  if (!made.ok() && hooks_.dialogs) hooks_.dialogs->runModal(AlertRequest{made, made.description, {}, {}, {}, false});
}

}  // namespace skylark
