// A script's message, opened in a composer or sent at once.
#include "app/logic/ScriptedHandover.h"

#include <QFileInfo>

#include <utility>

#include "accounts/AccountModel.h"
#include "app/logic/ComposerCommands.h"
#include "core/HtmlText.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/RegularFile.h"

namespace skylark {

namespace {

const QString kDomain = QStringLiteral("ScriptedHandover");

Error refused(int code, const QString& text) { return Error(kDomain, code, text); }

// The script's recipients that have an address, in order; blank ones are left out.
QList<AddressPtr> addressesOf(const QList<ScriptedRecipient>& list) {
  QList<AddressPtr> out;
  for (const ScriptedRecipient& r : list) {
    const QString mail = r.address.trimmed();
    if (mail.isEmpty()) continue;
    if (AddressPtr a = AddressModel::initWithMailName(mail, r.name)) out << a;
  }
  return out;
}

QList<MCOAddress> mailboxesOf(const QList<AddressPtr>& list) {
  QList<MCOAddress> out;
  for (const AddressPtr& a : list)
    if (a && a->mail() && !a->mail()->isEmpty()) out << MCOAddress::addressWithDisplayName(a->fullName(), *a->mail());
  return out;
}

// The account of the identity whose address the sender is, else none.
AccountModelPtr accountOfSender(const ReplyWorld& world, const QString& sender) {
  if (sender.isEmpty() || !world.lookUp) return nullptr;
  const AccountsController::MailMatch match = world.lookUp(sender);
  return match.alias ? match.owner : match.account;
}

// The bodies of the script's contents: its HTML as given, else the plain text with its escaped
// HTML form.
struct Bodies {
  QString text;
  QString html;
};

Bodies bodiesOf(const ScriptedMessage& m) {
  if (m.htmlContents) return {quill::flattenHtmlBase(*m.htmlContents), *m.htmlContents};
  const QString plain = m.contents.value_or(QString());
  return {plain, ComposerCommands::htmlFromPlainText(plain)};
}

}  // namespace

ScriptedHandover::ScriptedHandover(Hooks hooks) : hooks_(std::move(hooks)) {}

std::shared_ptr<DispatchQueue> ScriptedHandover::fileQueue() const {
  return hooks_.files ? hooks_.files : KScheduler::globalQueue(QueuePriority::Background);
}

LightModelPtr ScriptedHandover::prefill(const ScriptedMessage& message, const ReplyWorld& world) {
  const LightModelPtr local = LightModel::initVoidExtended();
  const DetailPtr ext = local->extReal();
  // No row of the outbox: the composer copies it into a draft of its own, files and all.
  local->setIsLocal(false);
  if (!world.realAccounts.isEmpty()) local->setAcc(world.realAccounts.first());
  if (message.subject) ext->_subject.set(*message.subject);
  const QString sender = message.sender.value_or(QString()).trimmed();
  if (AddressPtr from = sender.isEmpty() ? nullptr : AddressModel::initWithMailName(sender, QString())) {
    ext->addr.set(from);
    if (const AccountModelPtr account = accountOfSender(world, sender)) local->setAcc(account);
  }
  ext->to.set(addressesOf(message.to));
  ext->cc.set(addressesOf(message.cc));
  ext->bcc.set(addressesOf(message.bcc));
  if (message.signature) ext->signature.set(*message.signature);
  else if (message.htmlSignature) ext->htmlSignature.set(*message.htmlSignature);
  const Bodies bodies = bodiesOf(message);
  // HTML given stays HTML; plain contents stay plain, and their HTML form is escaped.
  ext->plainBody.set(message.htmlContents ? QString() : bodies.text);
  ext->htmlBody.set(bodies.html);
  QList<AttachmentPtr> files;
  for (const QString& path : message.attachments) {
    AttachmentPtr a = AttachmentModel::init();
    a->setInternalx(0);
    a->setPath(path);
    a->setFileName(QFileInfo(path).fileName());
    files << a;
  }
  ext->attachments.set(files);
  return local;
}

std::optional<OutgoingMessage> ScriptedHandover::outgoing(const ScriptedMessage& message, const AccountNameMail& identity,
                                                          const QString& signatureBlock, Error* error) {
  const auto fail = [error](int code, const QString& text) -> std::optional<OutgoingMessage> {
    if (error) *error = refused(code, text);
    return std::nullopt;
  };
  if (!identity.acc) return fail(1, L("No account can send this message"));
  QList<AddressPtr> cc = addressesOf(message.cc), bcc = addressesOf(message.bcc);
  // The identity's automatic copy, unless the list names it already: nobody gets it twice.
  if (const auto automatic = reply_rules::FillAuto(identity)) (void)reply_rules::AddAuto(*automatic, &cc, &bcc);
  OutgoingMessage m;
  m.accRowId = identity.acc->rowid();
  m.identityName = identity.name;
  m.identityAddress = identity.mail;
  m.identityIsAlias = identity.isAlias;
  m.composerType = ComposerType::Handover;
  m.to = mailboxesOf(addressesOf(message.to));
  m.cc = mailboxesOf(cc);
  m.bcc = mailboxesOf(bcc);
  if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty()) return fail(2, L("The message has no recipient"));
  QStringList international;
  const QStringList invalid = unsendableMailboxes({m.to, m.cc, m.bcc}, &international);
  if (!invalid.isEmpty())
    return fail(3, (invalid.size() == 1 ? L("%1 is not a valid mail") : L("%1 are not valid mails")).arg(invalid.join(u',')));
  if (!international.isEmpty())
    return fail(4, L("This address needs a server that accepts international addresses; this server does not: %1")
                       .arg(international.join(QStringLiteral(", "))));
  m.to = onWire(m.to);
  m.cc = onWire(m.cc);
  m.bcc = onWire(m.bcc);
  m.subject = message.subject.value_or(QString());
  Bodies bodies = bodiesOf(message);
  // The script's own signature ends the body after a line break, else the identity's block.
  if (message.signature) {
    bodies.text += u'\n' + *message.signature;
    bodies.html += QStringLiteral("<br>") + ComposerCommands::htmlFromPlainText(*message.signature);
  } else if (message.htmlSignature) {
    bodies.text += u'\n' + quill::flattenHtmlBase(*message.htmlSignature);
    bodies.html += QStringLiteral("<br>") + *message.htmlSignature;
  } else if (!signatureBlock.isEmpty()) {
    const QString signature = quill::flattenHtmlBase(signatureBlock).trimmed();
    if (!signature.isEmpty()) bodies.text += u'\n' + signature;
    bodies.html += QStringLiteral("<br/>") + signatureBlock;
  }
  m.text = bodies.text;
  m.html = bodies.html;
  return m;
}

Error ScriptedHandover::checkFiles(const QStringList& paths, qint64 cap) {
  qint64 total = 0;
  for (const QString& path : paths) {
    QString why;
    const qint64 size = regularFileSize(path, cap - total, &why);
    if (size < 0) return refused(5, QStringLiteral("%1 %2").arg(path, why));
    total += size;
  }
  return Error::none();
}

std::optional<QList<MCOAttachmentPtr>> ScriptedHandover::readFiles(const QStringList& paths, qint64 cap, Error* error) {
  QList<MCOAttachmentPtr> out;
  qint64 total = 0;
  for (const QString& path : paths) {
    // Read once, here: what goes is the file as it was handed over.
    RegularFileRead read = readRegularFile(path, cap - total);
    if (!read.ok()) {
      if (error) *error = refused(5, QStringLiteral("%1 %2").arg(path, read.error));
      return std::nullopt;
    }
    total += read.data.size();
    out << MCOAttachment::attachmentWithData(read.data, QFileInfo(path).fileName());
  }
  return out;
}

void ScriptedHandover::compose(const ScriptedMessage& message, std::function<void(Error)> done) {
  const ReplyWorld world = hooks_.world ? hooks_.world() : ReplyWorld{};
  auto answer = [done = std::move(done)](const Error& e) {
    MainQueue::shared()->async([done, e] {
      if (done) done(e);
    });
  };
  if (!hooks_.openComposer) return answer(refused(6, L("No composer can be opened")));
  // The composer copies the files into its own folder; a path it could not take is refused now,
  // never dropped there.
  fileQueue()->async([message, world, open = hooks_.openComposer, answer] {
    const Error checked = checkFiles(message.attachments, kMaxFilesBytes);
    if (!checked.ok()) return answer(checked);
    MainQueue::shared()->async([message, world, open, answer] {
      open(ComposerType::Handover, prefill(message, world));
      answer(Error::none());
    });
  });
}

void ScriptedHandover::send(const ScriptedMessage& message, std::function<void(Error)> done) {
  auto answer = [done = std::move(done)](const Error& e) {
    MainQueue::shared()->async([done, e] {
      if (done) done(e);
    });
  };
  const ReplyWorld world = hooks_.world ? hooks_.world() : ReplyWorld{};
  const std::optional<AccountNameMail> identity = reply_rules::ScriptedSendChoice(world, message.sender.value_or(QString()));
  if (!identity) return answer(refused(1, L("No account can send this message: name a sender, or choose an account")));
  Error why;
  const QString block = hooks_.signatureBlock ? hooks_.signatureBlock(*identity) : QString();
  std::optional<OutgoingMessage> built = outgoing(message, *identity, block, &why);
  if (!built) return answer(why);
  if (!hooks_.sendNow) return answer(refused(7, L("The outbox is not open")));
  fileQueue()->async([built = std::move(*built), paths = message.attachments, sendNow = hooks_.sendNow, answer]() mutable {
    Error unread;
    std::optional<QList<MCOAttachmentPtr>> files = readFiles(paths, kMaxFilesBytes, &unread);
    if (!files) return answer(unread);
    built.attachments = std::move(*files);
    MainQueue::shared()->async([built = std::move(built), sendNow, answer]() mutable {
      sendNow(std::move(built), [answer](Error e) { answer(e); });
    });
  });
}

}  // namespace skylark
