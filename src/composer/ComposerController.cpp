#include "composer/ComposerController.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "accounts/AccountModel.h"
#include "accounts/SignatureHtml.h"
#include "accounts/SignatureList.h"
#include "composer/AddressIndex.h"
#include "composer/AttachmentController.h"
#include "composer/InlineImageRefs.h"
#include "core/FileSystemHelper.h"
#include "composer/CompletionController.h"
#include "core/HtmlText.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "core/PasteSanitizer.h"
#include "core/QuillHtml.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/SLProxy.h"
#include "send/LocalController.h"

namespace skylark {

namespace ct = composer_type;

namespace {

const QString kComposerDomain = QStringLiteral("Composer");

QString joined(const QList<AddressPtr>& list) {
  QStringList out;
  for (const AddressPtr& a : list) {
    const QString mail = a && a->mail() ? *a->mail() : QString();
    if (mail.isEmpty()) continue;
    const QString name = a->fullName().trimmed();
    out << (name.isEmpty() ? mail : QStringLiteral("%1 <%2>").arg(name, mail));
  }
  return out.join(QStringLiteral(", "));
}

// A typed field as addresses: parts split at "," (or ";" when the text has no ","), "Name <mail>"
// or a bare mail each; what is not an address stays as typed.
struct ParsedField {
  QList<MCOAddress> addresses;
  QString pending;
};

ParsedField parseField(const QString& text) {
  ParsedField out;
  QStringList rest;
  const QChar separator = text.contains(u',') ? u',' : (text.contains(u';') ? u';' : u',');
  for (const QString& raw : text.split(separator)) {
    const QString part = raw.trimmed();
    if (part.isEmpty()) continue;
    QString name, mail = part;
    const qsizetype open = part.lastIndexOf(u'<'), close = part.lastIndexOf(u'>');
    if (open >= 0 && close > open) {
      mail = part.mid(open + 1, close - open - 1).trimmed();
      name = part.left(open).trimmed();
      if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) name = name.mid(1, name.size() - 2);
    }
    if (mail.count(u'@') != 1 || mail.contains(u' ')) {
      rest << part;
      continue;
    }
    out.addresses << MCOAddress::addressWithDisplayName(name, mail);
  }
  out.pending = rest.join(QStringLiteral(", "));
  return out;
}

QString typed(const QList<MCOAddress>& list) {
  QStringList out;
  for (const MCOAddress& a : list) out << a.nonEncodedRFC822String();
  return out.join(QStringLiteral(", "));
}

// The plain reply's first content is lines joined by "<br>", each quoted line escaped, with the
// signature in its block: the lines as text again, read in one pass (the quote of a long message
// is large, and the window waits for it).
QString plainFromReplyMarkup(const QString& markup) {
  static const QString kBreak = QStringLiteral("<br>");
  QStringList lines;
  for (QStringView line : QStringView(markup).split(kBreak)) {
    if (line.startsWith(u"<div")) {
      // The signature's block: its text without the markup.
      lines << quill::flattenHtmlBase(line.toString()).trimmed();
      continue;
    }
    if (!line.startsWith(u"> ") && !line.startsWith(u'>')) {
      lines << line.toString();
      continue;
    }
    QString text = line.toString();
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    lines << text;
  }
  return lines.join(u'\n');
}

// A signature as the plain body shows it.
QString signatureText(const SignatureModel& s) { return quill::flattenHtmlBase(s.HtmlBody()).trimmed(); }

// Signature markup as a rich body shows it: cleaned as a paste is, its own images kept by their
// signature addresses (which only the sending account's list resolves), remote ones held.
QString cleanedSignatureHtml(const QString& html) {
  PasteImageSources sources;
  sources.ownSchemes = {SignatureList::kImageScheme};
  sources.maxDataUriBytes = SignatureHtml::kMaxDataUriBytes;
  return PasteSanitizer::sanitize(html, sources).html;
}
// The body as it leaves: the paste's allow-list, with remote pictures named as the original had
// them (the recipient's client decides) and the related parts by "cid:".
QString sentHtml(const QString& html) {
  PasteImageSources sources;
  sources.ownSchemes = {QStringLiteral("cid")};
  sources.sentForm = true;
  return PasteSanitizer::sanitize(html, sources).html;
}

// A signature without text (No Signature) has no markup either: the body holds none of it.
QString signatureHtml(const SignatureModel& s) { return signatureText(s).isEmpty() ? QString() : cleanedSignatureHtml(s.HtmlBody()); }

// The identity's default, from its own account (a new message has no record to ask).
SignaturePtr defaultSignature(const std::optional<AccountNameMail>& identity, const QString& mail) {
  if (!identity || !identity->acc || !identity->acc->settings().useSignature) return {};
  return identity->acc->signatureControllerx().DefaultSignature(mail);
}

// The From list: each account that can send, then its aliases.
QList<ComposerIdentity> identitiesOf(const ReplyWorld& world) {
  QList<ComposerIdentity> out;
  for (const AccountModelPtr& account : world.realAccounts) {
    if (!account) continue;
    const QColor color = account->color();
    const QImage picture = account->profileIcon();
    if (const auto own = AccountNameMail::AccountNameMailForObj(account))
      out << ComposerIdentity{own->name, own->mail, account->rowid(), false, color, picture};
    for (const AliasPtr& alias : account->aliascontrollerx().GetArray())
      if (const auto id = alias ? AccountNameMail::AccountNameMailForObj(alias, account) : std::nullopt)
        out << ComposerIdentity{id->name, id->mail, account->rowid(), true, color, picture};
  }
  return out;
}

bool carriesFiles(qint64 type) {
  return type == ct::kForward || type == ct::kEditDraft || type == ct::kNewWithFiles || type == ct::kPrefilled ||
         type == ct::kSendAgain || type == ct::kHandedOver || type == ct::kRedirect;
}

ComposerIdentity identityOf(const AccountNameMail& id) {
  return ComposerIdentity{id.name, id.mail, id.acc ? id.acc->rowid() : 0, id.isAlias, {}, {}};
}

int indexOf(const QList<ComposerIdentity>& identities, const std::optional<AccountNameMail>& id) {
  if (!id) return -1;
  const ComposerIdentity wanted = identityOf(*id);
  for (qsizetype i = 0; i < identities.size(); ++i)
    if (identities[i].sameAs(wanted)) return int(i);
  return -1;
}

QString plainOf(const LightModelPtr& message) {
  const QString plain = message->plainBody();
  if (!plain.isEmpty()) return plain;
  const QString html = message->htmlBody();
  return html.isEmpty() ? QString() : quill::flattenHtmlBase(html);
}

// A detail without either body.
bool bodyNotHereIn(const DetailPtr& detail) {
  return detail && detail->plainBody.get().value_or(QString()).isEmpty() && detail->htmlBody.get().value_or(QString()).isEmpty();
}

}  // namespace

ComposerController::ComposerController(Ports ports)
    : ports_(std::move(ports)),
      recipients_(ports_.contacts, ports_.recipientHooks, ports_.background, ports_.addresses),
      fileQueue_(ports_.files ? ports_.files : SerialQueue::create(QStringLiteral("composer files"), QueuePriority::Background)),
      attachments_(std::make_shared<AttachmentController>(fileQueue_)) {
  attachments_->setReservedNames({LocalController::kSpoolName, LocalController::kEnvelopeName});
  // This composer follows its own store only: another composer's files never mark it edited.
  storeLinks_ << QObject::connect(attachments_.get(), &AttachmentController::changed, attachments_.get(), [this](AttachmentController* store) {
    if (store == attachments_.get()) Edited();
  });
  storeLinks_ << QObject::connect(attachments_.get(), &AttachmentController::failed, attachments_.get(),
                                  [this](AttachmentController*, const QString& message, const QString& detail) {
                                    if (!closed_) tell(message, detail);
                                  });
  if (ports_.completion) {
    CompletionController::Ports c;
    c.local = [index = ports_.completion](const QString& text) { return index->complete(text); };
    c.directories = ports_.directories;
    // The address store's pictures at hand (its default until sender pictures come).
    if (ports_.contacts) c.icon = [contacts = ports_.contacts](const QString& mail) { return contacts->GetIconForMail(mail); };
    completer_ = std::make_unique<CompletionController>(std::move(c));
  }
}

ComposerController::~ComposerController() {
  stopAutosave();
  for (const QMetaObject::Connection& link : std::as_const(storeLinks_)) QObject::disconnect(link);
}

std::function<RecipientWriter::Recipients()> ComposerController::recipientsNow() {
  std::weak_ptr<ComposerController> weak = weak_from_this();
  return [weak] {
    const auto self = weak.lock();
    // A closed window's fields are gone: the hook hears nobody then.
    const HeaderSnapshot h = self && self->header_ && !self->closed_ ? self->header_->snapshot() : HeaderSnapshot{};
    return RecipientWriter::Recipients{h.toAddresses, h.ccAddresses, h.bccAddresses};
  };
}

void ComposerController::recipientsAdded(const QList<MCOAddress>& added) {
  recipients_.added(added, identity_ ? identity_->mail : QString(), recipientsNow());
}

void ComposerController::recipientsRemoved() { recipients_.removed(recipientsNow()); }

void ComposerController::addToContacts(const QList<MCOAddress>& addresses) {
  recipients_.addToContacts(addresses, identity_ ? identity_->mail : QString());
}

void ComposerController::attach(ComposerHeaderPort* header, ComposerEditorPort* editor) {
  // A header or an editor let go (its window closing) asks this controller nothing more: the
  // window's fields may still end their editing while its widgets go, after the controller.
  if (header_ && header_ != header) header_->setHost(nullptr);
  if (editor_ && editor_ != editor) editor_->setOwner(nullptr);
  header_ = header;
  editor_ = editor;
  if (header_) header_->setHost(this);
  if (editor_) editor_->setOwner(this);
}

// ---- Loading ----

void ComposerController::recipientsFor(qint64 type, const ComposerSource& source, const std::optional<AccountNameMail>& identity,
                                       QString* to, QString* cc, QString* bcc, bool* openRows,
                                       std::optional<AutoAddress>* automatic) {
  const bool answers = type == ct::kReply || type == ct::kReplyAll;
  ReplyMessage local = source.lists;
  // The answered message's hidden recipients stay hidden: its Bcc is never copied into a reply.
  if (answers) local.bcc.clear();
  // The message answered, forwarded, redirected or sent again is the one the lists come from; a
  // draft being edited answers nothing here.
  const bool fromAnother = answers || type == ct::kForward || type == ct::kSendAgain || type == ct::kHandedOver ||
                           type == ct::kRedirect;
  reply_rules::Filled f = reply_rules::Fill(type, source.subject, identity, local, fromAnother ? &source.lists : nullptr, false);
  if (type == ct::kPrefilled || type == ct::kNewWithFiles) {
    // A message made from given recipients shows them as they were given.
    f.to = source.lists.to;
    f.cc = source.lists.cc;
    f.bcc = source.lists.bcc;
  }
  *to = joined(f.to.value_or(QList<AddressPtr>{}));
  *cc = joined(f.cc.value_or(QList<AddressPtr>{}));
  *bcc = joined(f.bcc.value_or(QList<AddressPtr>{}));
  if (openRows) *openRows = f.openRows || !cc->isEmpty() || !bcc->isEmpty();
  if (automatic) *automatic = f.automatic;
}

bool ComposerController::bodyNotHere(LightModel& message) {
  if (message.excerptLoaded() != 0 || message.isFake()) return false;
  // A detail made before the download (the reading pane's, say) holds no body either.
  const DetailPtr detail = message._realExt();
  return !detail || bodyNotHereIn(detail);
}

namespace {

// The new message's detail a reply's body is made by, holding the answered message's bodies.
DetailPtr replyReceiverOf(LightModel& message, LightModelPtr* holder) {
  *holder = LightModel::initVoidExtended();
  const DetailPtr ext = (*holder)->extReal();
  ext->plainBody.set(message.plainBody());
  ext->htmlBody.set(message.htmlBody());
  return ext;
}

}  // namespace

QString ComposerController::quoteFor(qint64 type, const LightModelPtr& message, const QString& identityMail) {
  if (!message) return {};
  LightModelPtr receiver;
  const DetailPtr ext = replyReceiverOf(*message, &receiver);
  // The quote comes as lines joined by HTML breaks around the signature's block: the editor
  // holds the text itself. Typing starts above it, with a blank line between.
  return QStringLiteral("\n\n") + plainFromReplyMarkup(ext->ContentReplyPlain(identityMail, message, QString(), false, type)).trimmed();
}

ComposerController::Prepared ComposerController::prepare(qint64 type, const LightModelPtr& message, const ReplyWorld& world,
                                                         const QString& text, bool quoteLater) {
  Prepared p;
  ComposerSource& s = p.source;
  if (message) {
    s.rowid = message->rowid();
    // Read, never made: a detail made here would stand empty in for the message's own.
    s.local = message->isLocal();
    s.subject = message->subjectString();
    s.messageId = message->messageId();
    s.references = message->reference();
    s.inReplyTo = message->inReplyTo();
    s.threadid = message->threadid();
    s.lists = ReplyMessage::of(*message);
    // Only a draft being edited carries its server copy's uid: every other kind starts without.
    if (type == ct::kEditDraft && !s.local && s.lists.account)
      if (const FolderPtr drafts = s.lists.account->GetStandardFolder(kFolderDrafts))
        s.serverDraftUid = message->UidForFolderId(drafts->rowid());
  }
  const ReplyMessage* answered = message ? &s.lists : nullptr;
  p.identity = reply_rules::ReplyChoice(world, type == ct::kEditDraft ? answered : nullptr, answered, type);
  const QString mail = p.identity ? p.identity->mail : QString();

  // The files a forward, an edited server draft or a prefilled message carries: those on this
  // computer (a forward asks for the others before it opens).
  if (message && !s.local && carriesFiles(type))
    for (const AttachmentPtr& a : message->AttachmentsInternal(false))
      if (a && a->isDownloaded()) p.files << *a->path();

  // The first body: the quote of a reply or forward with the identity's signature, the text of a
  // draft or a prefilled message, the signature alone for a new one.
  QString body;
  if (message && (type == ct::kReply || type == ct::kReplyAll || type == ct::kForward)) {
    p.quotePending = quoteLater;
    body = quoteLater ? text : text + quoteFor(type, message, mail);
    if (!quoteLater) {
      // Rich text quotes the message's HTML as the reply's HTML body has it, in place of the
      // plain header and quoted lines (none, when the identity's reply mode quotes nothing).
      LightModelPtr receiver;
      const DetailPtr ext = replyReceiverOf(*message, &receiver);
      const QString plainQuote = plainFromReplyMarkup(ext->ContentReplyQuotePlain(message)).trimmed();
      p.body.quoteFrom = plainQuote.isEmpty() ? -1 : body.indexOf(plainQuote, text.size());
      if (p.body.quoteFrom >= 0) {
        p.body.quoteLength = plainQuote.size();
        p.body.quoteHtml = ext->ContentReplyQuoteHtml(mail, message, type).trimmed();
      }
    }
  } else if (message) {
    body = plainOf(message);
    // A draft or a message sent again keeps its own formatting when it has an HTML body.
    if ((type == ct::kEditDraft || type == ct::kSendAgain) && text.isEmpty()) p.body.bodyHtml = message->htmlBody();
    if (!text.isEmpty()) body = text + (body.isEmpty() ? QString() : QStringLiteral("\n") + body);
    if (type == ct::kHandedOver) {
      // A script's message ends with the signature it gave, else with the identity's.
      const DetailPtr detail = message->_realExt();
      const QString html = detail ? detail->htmlSignature.get().value_or(QString()) : QString();
      QString signature = html.isEmpty() ? (detail ? detail->signature.get().value_or(QString()) : QString())
                                         : quill::flattenHtmlBase(html).trimmed();
      if (!html.isEmpty() && !signature.isEmpty()) p.body.signatureHtml = cleanedSignatureHtml(html);
      if (signature.isEmpty())
        if (const SignaturePtr chosen = defaultSignature(p.identity, mail)) {
          signature = signatureText(*chosen);
          p.body.signatureHtml = signatureHtml(*chosen);
        }
      if (!signature.isEmpty()) body += (body.isEmpty() ? QString() : QStringLiteral("\n\n")) + signature;
      p.body.signature = signature;
    }
  } else {
    const SignaturePtr chosen = defaultSignature(p.identity, mail);
    const QString signature = chosen ? signatureText(*chosen) : QString();
    body = text + (signature.isEmpty() ? QString() : QStringLiteral("\n\n") + signature);
    p.body.signature = signature;
    if (chosen && !signature.isEmpty()) p.body.signatureHtml = signatureHtml(*chosen);
  }
  p.body.text = body;
  p.body.cursor = 0;
  p.body.textOnly = true;
  p.body.reply = type == ct::kReply || type == ct::kReplyAll;
  // Rich text starts in the sending account's own family and size.
  if (p.identity && p.identity->acc) {
    const AccountSettings settings = p.identity->acc->settings();
    p.body.fontFamily = settings.customFont;
    p.body.fontSize = settings.customSize;
    p.body.format = int(settings.textOnlyxyz);
  }

  HeaderLoad& h = p.header;
  h.type = type;
  h.identityAddress = mail;
  h.subject = reply_rules::SubjectFor(type, s.subject);
  h.canReplyAll = type == ct::kReply || type == ct::kReplyAll;
  h.identities = identitiesOf(world);
  h.identityIndex = indexOf(h.identities, p.identity);
  recipientsFor(type, s, p.identity, &h.to, &h.cc, &h.bcc, &h.openCcBcc, &p.automatic);
  return p;
}

void ComposerController::load(qint64 type, const LightModelPtr& message, const QString& text) {
  type_ = type;
  remote_ = message;
  world_ = ports_.world ? ports_.world() : ReplyWorld{};
  // The body is ready for typing before the quote of a long message is made.
  const bool inParts = editor_ && editor_->takesContentInParts();
  // A reply or forward of a message whose body is still on the server quotes that body once it
  // has come, never the empty text it has so far.
  const bool quotes = message && (type == ct::kReply || type == ct::kReplyAll || type == ct::kForward);
  const bool fetching = quotes && ports_.fetchBody && bodyNotHere(*message);
  if (fetching && !inParts) {
    // An editor that takes its first content whole waits for the body before it gets any.
    std::weak_ptr<ComposerController> weak = weak_from_this();
    return whenBodyHere(message, [weak, type, message, text] {
      if (const auto self = weak.lock()) self->prepareAndFill(type, message, text, false, false);
    });
  }
  prepareAndFill(type, message, text, inParts, fetching);
}

void ComposerController::whenBodyHere(const LightModelPtr& message, std::function<void()> then) {
  // Once: on the download's end or at the bound, whichever comes first.
  auto once = std::make_shared<std::function<void()>>(std::move(then));
  std::weak_ptr<ComposerController> weak = weak_from_this();
  const auto run = [once, weak, message] {
    if (!*once) return;
    const auto f = std::move(*once);
    *once = nullptr;
    // The composer goes on either way; without the body it says so, and Send asks first.
    if (const auto self = weak.lock(); self && bodyNotHere(*message)) self->originalNotDownloaded();
    f();
  };
  const auto timer = std::make_shared<std::uint64_t>(0);
  const bool started = ports_.fetchBody(message, [run, timer, message](Error) {
    // Whatever the outcome, the quote is made from what the store holds then.
    MainQueue::shared()->async([run, timer, message] {
      if (*timer) KScheduler::shared().cancel(*timer);
      // A detail made before the body was stored holds none: the quote reads the stored one.
      if (message->excerptLoaded() != 0 && bodyNotHereIn(message->_realExt())) message->UnloadRealExt();
      run();
    });
  });
  if (!started) return run();
  *timer = KScheduler::shared().after(ports_.bodyWait, MainQueue::shared(), run);
}

void ComposerController::prepareAndFill(qint64 type, const LightModelPtr& message, const QString& text, bool quoteLater,
                                        bool fetching) {
  const auto queue = ports_.background ? ports_.background : KScheduler::globalQueue(QueuePriority::Background);
  std::weak_ptr<ComposerController> weak = weak_from_this();
  // A draft of the outbox store is written on in its own folder.
  const bool takesOver = type == ct::kEditDraft && message && message->isLocal();
  queue->async([weak, queue, type, message, world = world_, text, parent = takesOver ? QString() : ports_.dataFolder,
                quoteLater, fetching] {
    Prepared p = prepare(type, message, world, text, quoteLater);
    Error made;
    // The composer's own folder, for its attachments and its spool; a name never shared.
    const QString folder = parent.isEmpty() ? QString() : makeFolder(parent, &made);
    takeQuoteImages(p, message, folder);
    const bool later = p.quotePending;
    const QString mail = p.identity ? p.identity->mail : QString();
    MainQueue::shared()->async([weak, p = std::move(p), folder, made, later, fetching, queue, type, message, mail] {
      const auto self = weak.lock();
      if (!self) return;
      self->setFolder(folder);
      if (!made.ok()) self->tell(L("The composer's folder could not be made"), made.description);
      self->prepared(std::move(p));
      if (!later || !fetching) return;
      // The header and what can be typed are in; the quote waits for the body.
      self->whenBodyHere(message, [weak, queue, type, message, mail] {
        queue->async([weak, type, message, mail] {
          MainQueue::shared()->async([weak, quote = quoteFor(type, message, mail)] {
            if (const auto self = weak.lock()) self->quoted(quote);
          });
        });
      });
    });
    if (!later || fetching) return;
    queue->async([weak, type, message, mail] {
      MainQueue::shared()->async([weak, quote = quoteFor(type, message, mail)] {
        if (const auto self = weak.lock()) self->quoted(quote);
      });
    });
  });
}

void ComposerController::takeQuoteImages(Prepared& p, const LightModelPtr& message, const QString& folder) {
  if (!message || p.body.quoteHtml.isEmpty()) return;
  const QString into = folder.isEmpty() ? QString() : QDir(folder).filePath(LocalController::kAttachmentsFolderName);
  QuoteImagesTaken taken = QuoteImages::take(p.body.quoteHtml, message->attachments(), into);
  p.body.quoteHtml = std::move(taken.html);
  // A picture of the quote goes as its related part, never once more as a file of the forward.
  for (const QuoteImage& image : std::as_const(taken.images)) p.files.removeAll(image.sourcePath);
  p.quoteImages = std::move(taken.images);
}

void ComposerController::prepared(Prepared p) {
  quotePending_ = p.quotePending;
  source_ = p.source;
  identity_ = p.identity;
  automatic_ = p.automatic;
  const ComposerSource& s = *source_;
  // The answered mark is given in the account's store, by its numbering: a row of the outbox's
  // store (a sent copy still waiting, a local draft) has a number of another store and gets none.
  if ((type_ == ct::kReply || type_ == ct::kReplyAll || type_ == ct::kForward) && !s.local) repliedRowid_ = s.rowid;
  if ((type_ == ct::kReply || type_ == ct::kReplyAll) && !s.messageId.isEmpty()) {
    inReplyTo_ = QStringList{s.messageId};
    references_ = referencesForAnswer(s.references, s.inReplyTo, s.messageId);
  } else if (type_ == ct::kEditDraft) {
    inReplyTo_ = s.inReplyTo;
    references_ = s.references;
  }
  threadid_ = type_ == ct::kNew || type_ == ct::kPrefilled ? 0 : s.threadid;
  if (type_ == ct::kEditDraft && !s.local) {
    serverDraftMessageId_ = s.messageId;
    serverDraftUid_ = s.serverDraftUid;
  }
  if (!p.files.isEmpty()) carry(p.files);
  for (const QuoteImage& image : std::as_const(p.quoteImages)) {
    auto record = AttachmentModel::init();
    record->setInternalx(1);
    record->setPath(image.path);
    record->setFileName(image.fileName);
    record->setContentype(image.contentType);
    record->setContentId(image.contentId);
    attachments_->addObject(record);
    // Sent only while the body still shows it, as a pasted picture is.
    editorImages_.insert(image.path);
  }
  // A quote shows the remote images its message shows when read, and no others.
  if (remote_ && ports_.remoteContentAllowed && (type_ == ct::kReply || type_ == ct::kReplyAll || type_ == ct::kForward))
    p.body.remoteAllowed =
        ports_.remoteContentAllowed(remote_, s.lists.sender ? s.lists.sender->mail().value_or(QString()) : QString());
  p.body.imageFolder = attachments_->attachfolder();
  p.header.settings = ports_.settings ? ports_.settings() : HeaderSettings{};
  if (p.header.settings.expandedComposer) p.header.openCcBcc = true;
  if ((type_ == ct::kReply || type_ == ct::kReplyAll) && remote_ && identity_ && ports_.canArchive)
    p.header.canArchive = identity_->acc && (identity_->acc->isGmailAccount() || ports_.canArchive(identity_->acc));
  const auto finish = [this](const HeaderLoad& header, const EditorContent& body) {
    loaded_ = true;
    if (header_) header_->fill(header);
    UpdateName(header.subject);
    if (editor_) editor_->load(body);
    showSignatures(false);
  };
  if (type_ == ct::kEditDraft && s.local && ports_.outbox) {
    // A draft of the outbox store reopens as it was saved, in its own row.
    // Reopened and left alone, it stays as it was saved.
    rowid_ = s.rowid;
    savedWhere_ = 1;
    std::weak_ptr<ComposerController> weak = weak_from_this();
    ports_.outbox->loadDraft(s.rowid, [weak, p, finish](std::optional<DraftSnapshot> draft, Error error) {
      const auto self = weak.lock();
      if (!self) return;
      HeaderLoad header = p.header;
      EditorContent body = p.body;
      if (draft) {
        header.to = typed(draft->to);
        header.cc = typed(draft->cc);
        header.bcc = typed(draft->bcc);
        for (auto [field, pending] : {std::pair{&header.to, draft->pendingTo}, {&header.cc, draft->pendingCc}, {&header.bcc, draft->pendingBcc}})
          if (!pending.isEmpty()) *field = field->isEmpty() ? pending : *field + QStringLiteral(", ") + pending;
        header.subject = draft->subject;
        if (!draft->identityAddress.isEmpty()) header.identityAddress = draft->identityAddress;
        body.text = draft->text;
        body.bodyHtml = draft->html.value_or(QString());
        self->identity_ = self->identityFor(header.identityAddress, draft->identityIsAlias);
        header.identityIndex = indexOf(header.identities, self->identity_);
        // The priority it was saved with comes back with it.
        header.priority = draft->priority;
        if (!header.cc.isEmpty() || !header.bcc.isEmpty()) header.openCcBcc = true;
        self->inReplyTo_ = draft->inReplyTo;
        self->references_ = draft->references;
        self->repliedRowid_ = draft->repliedByRowid;
        self->threadid_ = draft->threadid;
        self->serverDraftMessageId_ = draft->serverDraftMessageId;
        self->serverDraftUid_ = draft->serverDraftUid;
        if (draft->serverDraftUid) self->savedWhere_ = 2;
        // Its files lie in its folder already: taken over, never copied.
        if (!draft->signId.isEmpty() && !self->ports_.dataFolder.isEmpty()) {
          self->setFolder(QDir(self->ports_.dataFolder).filePath(draft->signId));
          body.imageFolder = self->attachments_->attachfolder();
        }
        for (const QString& path : draft->attachmentPaths) {
          auto record = AttachmentModel::init();
          record->setInternalx(0);
          record->setPath(path);
          record->setFileName(QFileInfo(path).fileName());
          self->attachments_->addObject(record);
        }
      } else if (!error.ok()) {
        self->tell(L("The draft could not be opened"), error.description);
      }
      finish(header, body);
    });
    return;
  }
  finish(p.header, p.body);
}

void ComposerController::quoted(const QString& quote) {
  if (!quotePending_) return;
  quotePending_ = false;
  if (editor_ && !closed_) editor_->appendFirstContent(quote);
  std::vector<std::function<void()>> waiting;
  waiting.swap(afterQuote_);
  for (const auto& then : waiting) then();
}

void ComposerController::originalNotDownloaded() {
  if (originalMissing_ || closed_) return;
  originalMissing_ = true;
  tell(L("The original message could not be downloaded"),
       L("What you write goes without the original's text; Send asks before sending it so."));
}

bool ComposerController::waitForQuote(std::function<void()> then) {
  if (!quotePending_) return false;
  afterQuote_.push_back(std::move(then));
  return true;
}

void ComposerController::editorReady() {
  if (initialized_ || closed_) return;
  initialized_ = true;
  if (header_) header_->setEditable(true);
  if (!(header_ && header_->focusFirstEmpty()) && editor_) editor_->focusBody();
  startAutosave();
}

void ComposerController::Edited() {
  if (!initialized_ || closed_) return;
  ++generation_;
  everEdited_ = true;
}

// ---- Identity and the header's commands ----

std::optional<AccountNameMail> ComposerController::identityFor(const QString& address, bool isAlias) const {
  if (address.isEmpty()) return std::nullopt;
  for (const AccountModelPtr& account : world_.realAccounts)
    if (account)
      if (auto id = GetAccountNameModelForKey(account, IdentityKey(address, isAlias))) return id;
  return std::nullopt;
}

QList<ComposerIdentity> ComposerController::identities() const { return identitiesOf(world_); }

void ComposerController::identityChosen(const QString& address) {
  identity_ = identityFor(address);
  switchAutomatic();
  Edited();
}

void ComposerController::identityPicked(const ComposerIdentity& picked) {
  identity_ = std::nullopt;
  for (const AccountModelPtr& account : world_.realAccounts)
    if (account && account->rowid() == picked.accRowId)
      identity_ = GetAccountNameModelForKey(account, IdentityKey(picked.address, picked.isAlias));
  if (!identity_) identity_ = identityFor(picked.address, picked.isAlias);
  switchAutomatic();
  showSignatures(true);
  // The new account's rich-text font, for what is written from now on.
  if (editor_ && identity_ && identity_->acc) {
    const AccountSettings settings = identity_->acc->settings();
    editor_->setAccountFont(settings.customFont, settings.customSize);
  }
  Edited();
}

void ComposerController::showSignatures(bool replace) {
  signatures_.clear();
  QStringList names;
  int current = 0;
  if (identity_ && identity_->acc) {
    SignatureList& list = identity_->acc->signatureControllerx();
    signatures_ = list.SignatureFormail(identity_->mail);
    const SignaturePtr chosen = list.DefaultSignature(identity_->mail);
    for (int i = 0; i < signatures_.size(); ++i) {
      names << signatures_[i]->name;
      if (chosen && signatures_[i]->isEqualToSignature(*chosen)) current = i;
    }
    const bool used = identity_->acc->settings().useSignature;
    if (!replace) {
      // What the first body put in: the default's text, when signatures are used at all.
      signatureText_ = used && chosen ? signatureText(*chosen) : QString();
    } else if (editor_ && used) {
      const QString now = chosen ? signatureText(*chosen) : QString();
      editor_->replaceSignature(signatureText_, now, chosen ? signatureHtml(*chosen) : QString());
      signatureText_ = now;
    }
  }
  signatureIndex_ = signatures_.isEmpty() ? -1 : current;
  if (header_) header_->setSignatures(names, current);
}

void ComposerController::signaturePicked(int index) {
  if (index < 0 || index >= signatures_.size() || !editor_) return;
  const QString now = signatureText(*signatures_[index]);
  editor_->replaceSignature(signatureText_, now, signatureHtml(*signatures_[index]));
  signatureText_ = now;
  signatureIndex_ = index;
  Edited();
}

void ComposerController::nextSignature() {
  if (signatureIndex_ < 0 || signatureIndex_ >= signatures_.size()) return;
  const int next = int((signatureIndex_ + 1) % signatures_.size());
  QStringList names;
  for (const auto& signature : signatures_) names << signature->name;
  if (header_) header_->setSignatures(names, next);
  signaturePicked(next);
}

bool ComposerController::makePlainText() {
  // The editor tells of the edit once the plain page is in.
  return initialized_ && !closed_ && editor_ && editor_->switchToPlainText();
}

void ComposerController::switchAutomatic() {
  if (!header_) return;
  const auto rowOf = [](const AutoAddress& a) { return a.sel == 0 ? RecipientRow::Bcc : RecipientRow::Cc; };
  // Only the copy the composer put in goes: an address the user or the message had stays.
  if (automatic_ && automatic_->addr) header_->removeRecipient(rowOf(*automatic_), automatic_->addr->mail().value_or(QString()));
  automatic_.reset();
  // The new identity's copy, unless its row holds it already; its row opens either way.
  const auto now = identity_ ? reply_rules::FillAuto(*identity_) : std::nullopt;
  if (now && header_->addRecipient(rowOf(*now), MCOAddress::addressWithMailbox(now->addr->mail().value_or(QString()))))
    automatic_ = now;
}

void ComposerController::usageEvent(const QString& name) {
  if (ports_.usage) ports_.usage(name);
}

void ComposerController::SaveUseExpandedComposer(bool shown) {
  if (ports_.saveExpanded) ports_.saveExpanded(shown);
}

void ComposerController::refillRecipients() {
  if (!source_ || !header_) return;
  QString to, cc, bcc;
  recipientsFor(type_, *source_, identity_, &to, &cc, &bcc, nullptr, &automatic_);
  header_->setRecipients(to, cc, bcc);
}

void ComposerController::toggleReplyAll() {
  if (type_ != ct::kReply && type_ != ct::kReplyAll) return;
  type_ = type_ == ct::kReply ? ct::kReplyAll : ct::kReply;
  refillRecipients();
  if (header_) header_->typeChanged(type_);
  Edited();
}

void ComposerController::nextSender() {
  const QList<ComposerIdentity> all = identities();
  if (all.isEmpty()) return;
  const int at = indexOf(all, identity_);
  const ComposerIdentity next = all[(at + 1) % all.size()];
  if (header_) header_->selectIdentity(next);
  identityPicked(next);
}

QString ComposerController::nameFor(const QString& subject, qint64 type) {
  if (!subject.trimmed().isEmpty()) return subject;
  return type == ct::kNew || type == ct::kNewWithFiles || type == ct::kPrefilled ? L("New Message")
                                                                                  : L("This message has no subject");
}

void ComposerController::UpdateName(const QString& subject) {
  if (ports_.title) ports_.title(nameFor(subject, type_));
}

QString ComposerController::makeFolder(const QString& parent, Error* error, const std::function<QString()>& newId) {
  if (!QDir().mkpath(parent)) {
    if (error) *error = Error(kComposerDomain, 1, L("The folder %1 could not be made").arg(parent));
    return {};
  }
  // An exclusive create: a folder that exists already belongs to another composer.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QString id = newId ? newId() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = QDir(parent).filePath(id);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
    if (errno != EEXIST) {
      if (error) *error = Error(kComposerDomain, 2, L("The folder %1 could not be made: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
      return {};
    }
  }
  if (error) *error = Error(kComposerDomain, 3, L("No free name for a composer folder in %1").arg(parent));
  return {};
}

QString ComposerController::copyInto(const QString& folder, const QString& source, Error* error) {
  const QFileInfo from(source);
  if (!from.isFile()) {
    if (error) *error = Error(kComposerDomain, 5, L("%1 is not a file").arg(from.fileName()));
    return {};
  }
  const QDir dir(folder);
  const QString base = from.completeBaseName(), suffix = from.suffix();
  const QString dotted = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
  // The name is the source's, or the first of name_1, name_2, … that is free; the message's own
  // spool is never a name a file can take.
  QString name = from.fileName();
  for (int n = 1; QFileInfo::exists(dir.filePath(name)) || name == LocalController::kSpoolName; ++n) {
    if (n > 10000) {
      if (error) *error = Error(kComposerDomain, 6, L("No free name for %1 in the composer's folder").arg(from.fileName()));
      return {};
    }
    name = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(dotted);
  }
  const QString target = dir.filePath(name);
  if (!QFile::copy(source, target)) {
    if (error) *error = Error(kComposerDomain, 7, L("%1 could not be copied into the composer's folder").arg(from.fileName()));
    return {};
  }
  return target;
}

QStringList ComposerController::attachmentPaths() const { return attachments_->paths(); }

QString ComposerController::attachmentsFolder() const { return attachments_->attachfolder(); }

void ComposerController::setFolder(const QString& folder) {
  folder_ = folder;
  // The files lie in its "Attachments" folder, made with the first of them; the spool beside it.
  attachments_->setAttachfolder(folder.isEmpty() ? QString() : QDir(folder).filePath(LocalController::kAttachmentsFolderName));
}

void ComposerController::carry(const QStringList& sources) {
  if (folder_.isEmpty()) return;
  // Copied on the file queue: the window is up and typing goes on meanwhile, however large.
  attachments_->addExternalAttachments(sources);
}

void ComposerController::attachFiles(const QStringList& paths) {
  if (closed_ || sent_ || paths.isEmpty()) return;
  if (folder_.isEmpty()) return tell(L("A file was not carried into the message"), L("The composer's folder could not be made"));
  attachments_->addExternalAttachments(paths);
}

void ComposerController::storeInlineImage(const QString& name, const QByteArray& bytes, std::function<void(QString)> done) {
  if (closed_ || sent_ || folder_.isEmpty()) return done({});
  std::weak_ptr<ComposerController> weak = weak_from_this();
  attachments_->addInternalAttachmentUrl(name, bytes, [weak, done = std::move(done)](const QString& stored) {
    if (const auto self = weak.lock(); self && !stored.isEmpty()) self->editorImages_.insert(stored);
    done(stored);
  });
}

void ComposerController::storeInlineImageFile(const QString& path, std::function<void(QString)> done) {
  if (closed_ || sent_ || folder_.isEmpty()) return done({});
  std::weak_ptr<ComposerController> weak = weak_from_this();
  attachments_->addInternalAttachmentPath(path, [weak, done = std::move(done)](const QString& stored) {
    if (const auto self = weak.lock(); self && !stored.isEmpty()) self->editorImages_.insert(stored);
    done(stored);
  });
}

void ComposerController::signatureImage(const QString& url, std::function<void(const QByteArray&, const QByteArray&)> done) {
  // Only an image the sending account's signatures list, from its folder: where it may lie is
  // worked out here without the disk, and the file is checked and read on the file queue.
  const QStringList places =
      identity_ && identity_->acc ? identity_->acc->signatureControllerx().imagePlacesForUrl(url) : QStringList();
  if (places.isEmpty() || closed_) return done({}, {});
  fileQueue_->async([places, done] {
    const SignatureList::CheckedImage image = SignatureList::firstCheckedImage(places);
    MainQueue::shared()->async([image, done] { done(image.mimeType.toLatin1(), image.bytes); });
  });
}

bool ComposerController::revealFile(const QString& path) {
  if (!ports_.reveal || path.isEmpty()) return false;
  ports_.reveal(path);
  return true;
}

bool ComposerController::attachFile(const QString& path) {
  if (closed_ || sent_) return false;
  attachFiles({path});
  return !folder_.isEmpty();
}

// ---- Drafts ----

void ComposerController::takeSnapshot(std::function<void(DraftSnapshot)> done) {
  DraftSnapshot s;
  s.rowid = rowid_;
  s.generation = generation_;
  const HeaderSnapshot h = header_ ? header_->snapshot() : HeaderSnapshot{};
  // The identity the composer holds is the one picked; the fields' address only when it names
  // another (fields that know no identity objects).
  std::optional<AccountNameMail> chosen = identity_;
  if (!h.identityAddress.isEmpty() && (!chosen || chosen->mail.compare(h.identityAddress, Qt::CaseInsensitive) != 0))
    if (auto id = identityFor(h.identityAddress, h.identityIsAlias)) chosen = id;
  if (chosen) {
    s.accRowId = chosen->acc ? chosen->acc->rowid() : 0;
    s.identityName = chosen->name;
    s.identityAddress = chosen->mail;
    s.identityIsAlias = chosen->isAlias;
  }
  if (h.recipientsParsed) {
    s.to = h.toAddresses;
    s.cc = h.ccAddresses;
    s.bcc = h.bccAddresses;
    s.pendingTo = h.toInvalid.join(QStringLiteral(", "));
    s.pendingCc = h.ccInvalid.join(QStringLiteral(", "));
    s.pendingBcc = h.bccInvalid.join(QStringLiteral(", "));
  } else {
    const ParsedField to = parseField(h.to), cc = parseField(h.cc), bcc = parseField(h.bcc);
    s.to = to.addresses;
    s.cc = cc.addresses;
    s.bcc = bcc.addresses;
    s.pendingTo = to.pending;
    s.pendingCc = cc.pending;
    s.pendingBcc = bcc.pending;
  }
  s.subject = h.subject;
  s.priority = h.priority;
  s.textOnly = true;
  s.composerType = type_;
  s.repliedByRowid = repliedRowid_;
  s.threadid = threadid_;
  s.inReplyTo = inReplyTo_;
  s.references = references_;
  s.serverDraftMessageId = serverDraftMessageId_;
  s.serverDraftUid = serverDraftUid_;
  // The draft keeps its files in the composer's folder, under that folder's name.
  if (!folder_.isEmpty()) s.signId = QFileInfo(folder_).fileName();
  s.attachmentPaths = attachmentPaths();
  if (!editor_) {
    done(std::move(s));
    return;
  }
  editor_->snapshot([s = std::move(s), done = std::move(done)](BodySnapshot body) mutable {
    s.text = body.text;
    s.html = body.html;
    s.textOnly = !s.html.has_value();
    done(std::move(s));
  });
}

void ComposerController::autosaveTick() {
  // Nothing new, or a save still on its way: the next tick looks again.
  if (!initialized_ || closed_ || sending_ || saving_ || quotePending_ || !edited()) return;
  saveWith(false, {});
}

void ComposerController::SaveDraft(std::function<void(Error)> done) {
  // A draft is saved with its quote.
  std::weak_ptr<ComposerController> later = weak_from_this();
  if (waitForQuote([later, done] {
        if (const auto self = later.lock()) self->SaveDraft(done);
      }))
    return;
  if (header_) header_->setUploading(true);
  std::weak_ptr<ComposerController> weak = weak_from_this();
  saveWith(true, [weak, done = std::move(done)](Error error) {
    const auto self = weak.lock();
    // Every outcome gives the Save button back; a failure also says what went wrong.
    if (self && self->header_) self->header_->setUploading(false);
    if (self && !error.ok() && !self->closed_) self->tell(L("The draft was not saved to the server"), error.description);
    if (done) done(error);
  });
}

void ComposerController::saveWith(bool upload, std::function<void(Error)> done) {
  if (!ports_.outbox) {
    if (done) done(Error(kComposerDomain, 4, L("Drafts cannot be saved here")));
    return;
  }
  if (saving_) {
    // One save at a time: the row of the first is the row of the next.
    std::weak_ptr<ComposerController> weak = weak_from_this();
    KScheduler::shared().after(std::chrono::milliseconds(50), MainQueue::shared(), [weak, upload, done] {
      if (const auto self = weak.lock()) self->saveWith(upload, done);
    });
    return;
  }
  saving_ = true;
  std::shared_ptr<ComposerController> self = shared_from_this();
  takeSnapshot([self, upload, done = std::move(done)](DraftSnapshot snapshot) mutable {
    auto answered = [self, upload, done = std::move(done)](DraftSaved saved) {
      self->saving_ = false;
      if (saved.rowid) self->rowid_ = saved.rowid;
      // The mark clears only when what was committed is what the window holds now. A failed
      // upload may still have committed the row here: it counts as saved locally.
      if (saved.generation > self->savedGeneration_) {
        self->savedGeneration_ = saved.generation;
        self->savedWhere_ = 1;
      }
      if (saved.error.ok()) self->savedWhere_ = upload ? 2 : 1;
      if (done) done(saved.error);
    };
    if (upload) self->ports_.outbox->uploadDraft(std::move(snapshot), std::move(answered));
    else self->ports_.outbox->saveDraft(std::move(snapshot), std::move(answered));
  });
}

void ComposerController::startAutosave() {
  if (autosave_ || closed_) return;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  autosave_ = KScheduler::shared().startTimer(ports_.autosaveInterval, MainQueue::shared(), [weak] {
    if (const auto self = weak.lock()) self->autosaveTick();
  });
}

void ComposerController::stopAutosave() {
  if (autosave_) autosave_->cancel();
  autosave_.reset();
}

// ---- Closing ----

std::optional<ComposerController::CloseCode> ComposerController::closeDecision() const {
  if (discarded_) return CloseCode::Delete;
  if (sent_) return CloseCode::Leave;
  if (!everEdited_ && !restored_) return type_ == ct::kEditDraft ? CloseCode::Leave : CloseCode::Delete;
  if (edited() || savedWhere_ == 1) return std::nullopt;
  return CloseCode::Save;
}

void ComposerController::requestClose(std::function<void(bool)> closing) {
  if (closed_) {
    closing(true);
    return;
  }
  if ((sending_ || sendAsked_) && !closeAfterSend_) {
    // Never a message dropped by its window closing: the close waits for the hand-over.
    closeAfterSend_ = std::move(closing);
    return;
  }
  if (sending_ || sendAsked_ || asking_) {
    closing(false);
    return;
  }
  std::shared_ptr<ComposerController> self = shared_from_this();
  if (waitForQuote([self, closing] { self->requestClose(closing); })) return;
  const auto finish = [self, closing](CloseCode code) {
    self->stopAutosave();
    if (code == CloseCode::Save) {
      self->saveWith(true, [self, closing](Error error) {
        if (error.ok()) {
          self->closed_ = true;
          closing(true);
          return;
        }
        // Never a draft lost without a word: the user decides whether the window goes.
        self->ask(AlertSpec{L("The draft could not be saved"), error.description, {L("Close Anyway"), L("Cancel")}},
                  [self, closing](int answer) {
                    if (answer == 0) self->closed_ = true;
                    else self->startAutosave();
                    closing(answer == 0);
                  });
      });
      return;
    }
    self->closed_ = true;
    if (code == CloseCode::Delete) return self->discardOnceSaved([closing] { closing(true); });
    closing(true);
  };
  if (const auto code = closeDecision()) return finish(*code);
  ask(AlertSpec{L("Do you want to save your draft?"), L("Your draft will be discarded if you don't save it."),
                {L("Save"), L("Cancel"), L("Discard")}},
      [self, closing, finish](int answer) {
        if (answer == 0) return finish(CloseCode::Save);
        if (answer == 2) return finish(CloseCode::Delete);
        closing(false);
      });
}

void ComposerController::discardOnceSaved(std::function<void()> then) {
  if (saving_) {
    // A save on its way names, or makes, the draft's row only when it answers: the discard goes
    // after it, and the window (and a quit waiting for it) only once the discard is handed over.
    std::shared_ptr<ComposerController> self = shared_from_this();
    KScheduler::shared().after(std::chrono::milliseconds(50), MainQueue::shared(), [self, then = std::move(then)] {
      self->discardOnceSaved(then);
    });
    return;
  }
  if (ports_.outbox && rowid_) {
    ports_.outbox->discardDraft(rowid_, savedWhere_ == 2, [](Error error) {
      if (!error.ok()) reportError(error, QStringLiteral("A discarded draft"));
    });
  } else if (!folder_.isEmpty()) {
    // After the copies still on their way, which would otherwise write into it again.
    fileQueue_->async([folder = folder_] { QDir(folder).removeRecursively(); });
  }
  then();
}

void ComposerController::keepAndClose(std::function<void(Error)> done) {
  if (closed_ || sending_ || !everEdited_ || !edited()) {
    // A send being handed over ends as it would; nothing new is lost otherwise.
    if (!sending_) closed_ = true;
    if (done) done({});
    return;
  }
  stopAutosave();
  std::shared_ptr<ComposerController> self = shared_from_this();
  saveWith(false, [self, done = std::move(done)](Error error) {
    self->closed_ = true;
    if (done) done(error);
  });
}

void ComposerController::discard() {
  discarded_ = true;
  if (ports_.close) ports_.close();
}

void ComposerController::ask(const AlertSpec& alert, std::function<void(int)> done) {
  if (!ports_.ask) {
    done(1);  // nobody to ask: the question's refusal
    return;
  }
  asking_ = true;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  ports_.ask(alert, [weak, done = std::move(done)](int answer) {
    if (const auto self = weak.lock()) self->asking_ = false;
    done(answer);
  });
}

void ComposerController::tell(const QString& message, const QString& informative) {
  ask(AlertSpec{message, informative, {L("OK")}}, [](int) {});
}

// ---- Sending ----

QStringList ComposerController::invalidAddresses(const DraftSnapshot& snapshot, QStringList* international) {
  QStringList invalid = unsendableMailboxes({snapshot.to, snapshot.cc, snapshot.bcc}, international);
  for (const QString* pending : {&snapshot.pendingTo, &snapshot.pendingCc, &snapshot.pendingBcc})
    if (!pending->trimmed().isEmpty()) invalid << pending->split(QStringLiteral(", "));
  return invalid;
}

std::optional<OutgoingMessage> ComposerController::outgoing(const DraftSnapshot& s, QString* why) const {
  if (!s.accRowId || s.identityAddress.isEmpty()) {
    if (why) *why = L("No account sends from this address");
    return std::nullopt;
  }
  OutgoingMessage m;
  m.accRowId = s.accRowId;
  m.identityName = s.identityName;
  m.identityAddress = s.identityAddress;
  m.identityIsAlias = s.identityIsAlias;
  m.priority = s.priority;
  m.to = onWire(s.to);
  m.cc = onWire(s.cc);
  m.bcc = onWire(s.bcc);
  m.subject = s.subject;
  m.text = s.text;
  m.html = s.html;
  m.inReplyTo = s.inReplyTo;
  m.references = s.references;
  m.composerType = s.composerType;
  m.repliedByRowid = s.repliedByRowid;
  m.threadid = s.threadid;
  return m;
}

void ComposerController::sendMail(bool archive) {
  if (!loaded_ || sending_ || sendAsked_ || sent_ || asking_ || closed_) return;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  // What goes is the whole message, quote and all.
  if (waitForQuote([weak, archive] {
        if (const auto self = weak.lock()) self->sendMail(archive);
      }))
    return;
  if (originalMissing_ && !sendWithoutOriginal_) {
    return ask(AlertSpec{L("The original message could not be downloaded"),
                         L("The message would go without the original's text."), {L("Send Without It"), L("Cancel")}},
               [weak, archive](int answer) {
                 const auto self = weak.lock();
                 if (!self || answer != 0) return;
                 self->sendWithoutOriginal_ = true;
                 self->sendMail(archive);
               });
  }
  // From here the message reaches the outbox or the user hears why not: a close meanwhile
  // waits for that end.
  sendAsked_ = true;
  takeSnapshot([weak, archive](DraftSnapshot snapshot) {
    if (const auto self = weak.lock()) self->checkAndSend(archive, std::move(snapshot));
  });
}

// The checks in order; each question answers later, and the next check runs from its answer.
void ComposerController::checkAndSend(bool archive, DraftSnapshot s) {
  if (!s.accRowId) {
    return refuseSend(L("No account sends from this address"),
                L("Choose the account to send from in the From field; this message stays here until then."));
  }
  if (s.to.isEmpty() && s.cc.isEmpty() && s.bcc.isEmpty() && s.pendingTo.trimmed().isEmpty() &&
      s.pendingCc.trimmed().isEmpty() && s.pendingBcc.trimmed().isEmpty())
    return refuseSend(L("No recipient"), L("Please specify at least one recipient"));
  QStringList international;
  const QStringList invalid = invalidAddresses(s, &international);
  if (!invalid.isEmpty())
    return refuseSend(L("Is not a Valid Email Address"),
                (invalid.size() == 1 ? L("%1 is not a valid mail") : L("%1 are not valid mails")).arg(invalid.join(u',')));
  if (!international.isEmpty())
    return refuseSend(L("This address needs a server that accepts international addresses; this server does not"),
                international.join(QStringLiteral(", ")));
  std::shared_ptr<ComposerController> self = shared_from_this();
  const auto archiveStep = [self, archive](DraftSnapshot snapshot) {
    const bool answers = self->type_ == ct::kReply || self->type_ == ct::kReplyAll;
    const AccountModelPtr account = self->identity_ ? self->identity_->acc : nullptr;
    if (archive && answers && account && !account->isGmailAccount() && self->ports_.canArchive && !self->ports_.canArchive(account)) {
      // Said, never a silent stop: the user may still send it without archiving.
      return self->ask(AlertSpec{L("No archive folder for this account"),
                                 L("The conversation cannot be archived once the message is sent."),
                                 {L("Send without archiving"), L("Cancel")}},
                       [self, snapshot](int answer) {
                         if (answer == 0) self->sendPrivate(false, snapshot);
                         else self->sendStopped();
                       });
    }
    self->sendPrivate(archive && answers, std::move(snapshot));
  };
  const auto sizeStep = [self, archiveStep](DraftSnapshot snapshot) { self->sizeCheck(std::move(snapshot), archiveStep); };
  if (s.subject.trimmed().isEmpty())
    return ask(AlertSpec{L("Empty subject"), L("Your message has an empty subject."), {L("Send Anyway"), L("Cancel")}},
               [self, s, sizeStep](int answer) {
                 if (answer == 0) sizeStep(s);
                 else self->sendStopped();
               });
  sizeStep(std::move(s));
}

quint64 ComposerController::encodedEstimate(quint64 fileBytes, const DraftSnapshot& s) {
  const quint64 text = quint64(s.text.toUtf8().size()) + (s.html ? quint64(s.html->toUtf8().size()) : 0);
  return (fileBytes * 4 + 2) / 3 + text;
}

namespace {

// Megabytes of 1,048,576 bytes with one decimal; a whole number without it when `whole` allows.
QString megabytes(quint64 bytes, bool whole) {
  const double mb = double(bytes) / (1024.0 * 1024.0);
  if (whole && bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
  return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
}

}  // namespace

QString ComposerController::tooLargeText(quint64 estimate, quint64 limit) {
  return L("This message is %1; the server accepts at most %2.").arg(megabytes(estimate, false), megabytes(limit, true));
}

// The size: the files' 5,000,000-byte question, then the server's own limit, both before the
// message goes into the outbox, so a message too large is never uploaded only to be refused.
void ComposerController::sizeCheck(DraftSnapshot s, std::function<void(DraftSnapshot)> next) {
  std::weak_ptr<ComposerController> weak = weak_from_this();
  const auto measured = [weak, s = std::move(s), next = std::move(next)](quint64 files) {
    const auto self = weak.lock();
    if (!self) return;
    const auto againstServer = [weak, files, next](DraftSnapshot snapshot) {
      const auto self = weak.lock();
      if (!self) return;
      const quint64 limit = self->ports_.maxMessageSize
                                ? self->ports_.maxMessageSize(snapshot.accRowId, IdentityKey(snapshot.identityAddress, snapshot.identityIsAlias))
                                : 0;
      const quint64 estimate = encodedEstimate(files, snapshot);
      if (limit > 0 && estimate > limit)
        return self->refuseSend(tooLargeText(estimate, limit), L("Remove an attachment, or send the files another way."));
      next(std::move(snapshot));
    };
    if (files >= 5000000)
      return self->ask(AlertSpec{L("Attachments size"),
                                 L("Attachments size is %1. Are you sure you want to send this message?").arg(FileSystemHelper::stringFromFileSize(double(files))),
                                 {L("Send Anyway"), L("Cancel")}},
                       [self, s, againstServer](int answer) {
                         if (answer == 0) againstServer(s);
                         else self->sendStopped();
                       });
    againstServer(s);
  };
  // Without files there is nothing to measure: the check goes on at once.
  if (attachments_->content().isEmpty() && !attachments_->busy()) return measured(0);
  attachments_->measure(measured);
}

void ComposerController::sendPrivate(bool archive, DraftSnapshot snapshot) {
  if (sending_) return;
  QString why;
  std::optional<OutgoingMessage> message = outgoing(snapshot, &why);
  if (!message || !ports_.outbox) return refuseSend(L("The message cannot be sent"), why.isEmpty() ? L("The outbox is not open") : why);
  sending_ = true;
  stopAutosave();
  if (archive) message->messageId = SLProxy::shared().messageIdFor(message->identityAddress);
  std::shared_ptr<ComposerController> self = shared_from_this();
  const QString messageId = message->messageId;
  const qint64 accRowId = message->accRowId;
  const auto failed = [self](const Error& error) {
    self->sending_ = false;
    self->startAutosave();
    self->refuseSend(L("The message was not put into the outbox"), error.description);
  };
  // A redirect passes the message on as it came: its source under a Resent block, never the
  // composer's rebuild of it.
  if (type_ == ct::kRedirect) {
    if (!ports_.rawSource || !remote_) return failed(Error(kComposerDomain, 9, L("The redirected message's source cannot be read")));
    const auto queue = ports_.background ? ports_.background : KScheduler::globalQueue(QueuePriority::Background);
    queue->async([self, failed, message = std::move(*message), archive, messageId, accRowId, source = remote_]() mutable {
      std::optional<QByteArray> raw = self->ports_.rawSource(source);
      MainQueue::shared()->async([self, failed, raw = std::move(raw), message = std::move(message), archive, messageId, accRowId]() mutable {
        if (!raw || raw->isEmpty()) return failed(Error(kComposerDomain, 9, L("The redirected message's source cannot be read")));
        message.redirectSource = std::move(*raw);
        self->handOver(std::move(message), archive, messageId, accRowId, failed);
      });
    });
    return;
  }
  if (attachments_->content().isEmpty() && !attachments_->busy()) {
    message->forbiddenExtensions = ports_.forbiddenExtensions;
    return handOverWithImages(std::move(*message), {}, archive, messageId, accRowId, failed);
  }
  // The files go once every copy asked for before Send is in: Send waits for them without holding
  // the window; the outbox streams them from the folder into the message.
  attachments_->whenSettled([self, failed, message = std::move(*message), archive, messageId, accRowId]() mutable {
    // The images pasted or dropped into the body go only while the body still shows them.
    const QSet<QString> shown = InlineImageRefs::storedNames(message.html.value_or(QString()));
    QHash<QString, QString> contentIds;  // stored name → Content-ID, of the body's images
    for (const AttachmentPtr& record : self->attachments_->content()) {
      const QString path = record->path().value_or(QString());
      if (path.isEmpty()) continue;
      // The body names its images by their place in the composer's Attachments folder.
      const QString stored = QDir(self->attachments_->attachfolder()).relativeFilePath(path);
      if (self->editorImages_.contains(path) && !shown.contains(stored)) continue;
      if (!QFileInfo(path).isFile()) return failed(Error(kComposerDomain, 8, L("%1 could not be read").arg(QFileInfo(path).fileName())));
      OutgoingFile file;
      file.path = path;
      file.fileName = record->fileName();
      file.contentType = record->contentype();
      file.isInline = record->internalx() != 0;
      file.contentId = record->contentId().value_or(QString());
      if (file.isInline && shown.contains(stored)) {
        if (file.contentId.isEmpty()) file.contentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        contentIds.insert(stored, file.contentId);
      }
      message.files << file;
    }
    message.forbiddenExtensions = self->ports_.forbiddenExtensions;
    self->handOverWithImages(std::move(message), contentIds, archive, messageId, accRowId, failed);
  });
}

void ComposerController::handOverWithImages(OutgoingMessage message, const QHash<QString, QString>& contentIds, bool archive,
                                            const QString& messageId, qint64 accRowId, const std::function<void(const Error&)>& failed) {
  // Each image of the body goes as its related part, which its source names by "cid:".
  QStringList missing;
  if (message.html) message.html = InlineImageRefs::withContentIds(*message.html, contentIds, &missing);
  const QStringList signatureUrls = InlineImageRefs::signatureImageUrls(message.html.value_or(QString()));
  if (signatureUrls.isEmpty()) return handOverChecked(std::move(message), missing, archive, messageId, accRowId, failed);
  // A signature's images come from the sending account's signature folder: where each may lie is
  // worked out here, and the files are looked at on the file queue.
  QList<std::pair<QString, QStringList>> places;
  for (const QString& url : signatureUrls)
    places.push_back({url, identity_ && identity_->acc ? identity_->acc->signatureControllerx().imagePlacesForUrl(url) : QStringList()});
  std::shared_ptr<ComposerController> self = shared_from_this();
  fileQueue_->async([self, places, missing, failed, message = std::move(message), archive, messageId, accRowId]() mutable {
    QList<OutgoingFile> files;
    QHash<QString, QString> ids;  // address → Content-ID
    for (const auto& [url, candidates] : places) {
      const SignatureList::CheckedImage image = SignatureList::firstCheckedImage(candidates);
      if (image.path.isEmpty()) {
        missing << QUrl(url).fileName(QUrl::FullyDecoded);
        continue;
      }
      OutgoingFile file;
      file.path = image.path;
      file.fileName = QFileInfo(image.path).fileName();
      file.contentType = image.mimeType;
      file.isInline = true;
      file.contentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
      ids.insert(url, file.contentId);
      files << file;
    }
    MainQueue::shared()->async([self, files, ids, missing, failed, message = std::move(message), archive, messageId, accRowId]() mutable {
      message.html = InlineImageRefs::withSignatureContentIds(message.html.value_or(QString()), ids);
      message.files << files;
      self->handOverChecked(std::move(message), missing, archive, messageId, accRowId, failed);
    });
  });
}

void ComposerController::handOverChecked(OutgoingMessage message, const QStringList& missing, bool archive, const QString& messageId,
                                         qint64 accRowId, const std::function<void(const Error&)>& failed) {
  if (missing.isEmpty()) return handOver(std::move(message), archive, messageId, accRowId, failed);
  // An image whose part is gone is named before anything goes; its place stays empty.
  QStringList names;
  for (const QString& stored : std::as_const(missing)) names << QFileInfo(stored).fileName();
  std::shared_ptr<ComposerController> self = shared_from_this();
  ask(AlertSpec{names.size() == 1 ? L("An image of the message has no file") : L("Images of the message have no file"),
                L("%1 cannot go with the message; its place in the text stays empty.").arg(names.join(QStringLiteral(", "))),
                {L("Send Anyway"), L("Cancel")}},
      [self, failed, message = std::move(message), archive, messageId, accRowId](int answer) mutable {
        if (answer == 0) return self->handOver(std::move(message), archive, messageId, accRowId, failed);
        self->sending_ = false;
        self->startAutosave();
        self->sendStopped();
      });
}

void ComposerController::handOver(OutgoingMessage message, bool archive, const QString& messageId, qint64 accRowId,
                                  const std::function<void(const Error&)>& failed) {
  std::shared_ptr<ComposerController> self = shared_from_this();
  // The whole body passes the paste's allow-list (one pass of the parser, no disk): what the
  // answered mail carried (handlers, frames, forms, our own addresses) stays here.
  if (message.html) message.html = sentHtml(*message.html);
  ports_.outbox->sendDraft(std::move(message), rowid_, [self, archive, messageId, accRowId, failed](Error error) {
    if (!error.ok()) return failed(error);
    self->sending_ = false;
    self->sendAsked_ = false;
    // The outbox owns the message from here: the window goes now, not when it is sent.
    self->sent_ = true;
    self->savedGeneration_ = self->generation_;
    if (archive && self->ports_.archiveOnceSent) self->ports_.archiveOnceSent(accRowId, messageId, self->remote_);
    // A message sent without a draft row went with copies of its files: its folder is left over.
    if (!self->rowid_ && !self->folder_.isEmpty())
      self->fileQueue_->async([folder = self->folder_] { QDir(folder).removeRecursively(); });
    // A close asked for while the message was handed over goes ahead now.
    if (auto closing = std::exchange(self->closeAfterSend_, nullptr)) {
      self->closed_ = true;
      closing(true);
      return;
    }
    if (self->ports_.close) self->ports_.close();
  });
}

void ComposerController::sendStopped() {
  sendAsked_ = false;
  // The window stays: the user was told why, or chose to keep it.
  if (auto closing = std::exchange(closeAfterSend_, nullptr)) closing(false);
}

void ComposerController::refuseSend(const QString& message, const QString& informative) {
  sendStopped();
  tell(message, informative);
}

}  // namespace skylark
