#include "composer/ComposerController.h"
#include "composer/ComposerParts.h"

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

namespace composer_parts {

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

QString sentHtml(const QString& html) {
  PasteImageSources sources;
  sources.ownSchemes = {QStringLiteral("cid")};
  sources.sentForm = true;
  return PasteSanitizer::sanitize(html, sources).html;
}

}  // namespace composer_parts

using namespace composer_parts;

namespace {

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
  stopLinks();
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
  recipients_.addToContactsBook(addresses, identity_ ? identity_->mail : QString());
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
  relayLinks(editor_);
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
  // computer (a forward asks for the others before it opens). A new message made with files (the
  // command line, a share, a companion's compose) is a record of this computer, and its files
  // are what it is made of; a local draft's come back with its own folder.
  const bool madeWithFiles = type == ct::kNewWithFiles || type == ct::kPrefilled;
  if (message && (!s.local || madeWithFiles) && carriesFiles(type))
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
    bodyFormat_ = body.format;
    if (header_) header_->fill(header);
    if (header_) header_->setPluginMenu(!pluginMenuTitles().isEmpty());
    // The plug-ins' switches come when they answered; the header shows none until then.
    if (ports_.plugins.toggles)
      ports_.plugins.toggles(pluginState({}), [weak = weak_from_this()](QList<PluginToggle> toggles) {
        const auto self = weak.lock();
        if (!self || self->closed_) return;
        self->pluginToggles_ = std::move(toggles);
        if (self->header_) self->header_->setPluginToggles(self->pluginToggles_);
      });
    UpdateName(header.subject);
    if (!editor_) return;
    if (!ports_.pluginBody || body.format != 0 || type_ != ct::kNew) {
      editor_->load(body);
      showSignatures(false);
      return;
    }
    // The plug-ins see a new rich message's body first, its signature in it; it shows once they
    // answered (their pass has its limit).
    const QString html = !body.bodyHtml.isEmpty() ? body.bodyHtml : body.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    ports_.pluginBody(type_, html, [weak = weak_from_this(), content = EditorContent(body)](std::optional<QString> made) mutable {
      const auto self = weak.lock();
      if (!self || self->closed_ || !self->editor_) return;
      if (made) content.bodyHtml = *made;
      self->editor_->load(content);
      self->showSignatures(false);
    });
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

}  // namespace skylark

namespace skylark {

ComposerController::Ports::PluginState ComposerController::pluginState(const QString& messageId) const {
  Ports::PluginState state;
  state.type = type_;
  state.mode = bodyFormat_;
  state.subject = header_ ? header_->snapshot().subject : QString();
  state.messageId = messageId;
  state.toggles = pluginToggles_;
  return state;
}

QStringList ComposerController::pluginMenuTitles() { return ports_.plugins.menuTitles ? ports_.plugins.menuTitles() : QStringList{}; }

void ComposerController::pluginMenuChosen(int index) {
  if (ports_.plugins.choose && index >= 0) ports_.plugins.choose(index, pluginState({}));
}

void ComposerController::pluginToggled(int index, bool on) {
  if (index < 0 || index >= pluginToggles_.size()) return;
  pluginToggles_[index].on = on;
}

}  // namespace skylark
