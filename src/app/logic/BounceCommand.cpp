// The bounce command: confirmation, then one report per message, each trashed once it went.
#include "app/logic/BounceCommand.h"

#include <QCoreApplication>

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountSmtp.h"
#include "model/AddressModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "send/BounceReport.h"

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Bounce", english); }

QStringList mailsOf(const QList<AddressPtr>& list) {
  QStringList out;
  for (const AddressPtr& a : list)
    if (a && a->mail()) out << *a->mail();
  return out;
}

}  // namespace

Error BounceCommand::sendOverSmtp(const AccountModelPtr& account, const ProviderPtr& provider, const MCOAddress& from,
                                  const MCOAddress& to, const QByteArray& data) {
  auto smtp = std::dynamic_pointer_cast<CTCoreAccountSmtp>(CTCoreAccountBase::SmtpAccountWithAccount(
      account, provider, bounce::kConnection, bounce::kTimeoutSeconds, QStringLiteral("SendBounce")));
  if (!smtp) return Error(kSkylarkErrorDomain, 1, tr("No SMTP connection could be made."));
  return smtp->sendMessage(from, {to}, {}, {}, data);
}

QString BounceCommand::confirmationText(qsizetype count) {
  if (count == 1) return tr("Are you sure you want to bounce the selected message to its sender?");
  return tr("Are you sure you want to bounce the %1 selected messages to its sender?").arg(count);
}

QString BounceCommand::confirmationInformative() {
  return tr("The sender will receive a reply indicating your email address was invalid");
}

QString BounceCommand::summaryText(qsizetype bounced, qsizetype total) {
  if (total == 1) return tr("The message was not bounced.");
  return tr("%1 of %2 messages were bounced.").arg(bounced).arg(total);
}

void BounceCommand::BounceMessages(const QList<LightModelPtr>& messages) {
  QList<LightModelPtr> list;
  for (const LightModelPtr& m : messages)
    if (m) list << m;
  if (list.isEmpty() || !ports_.ask) return;
  AlertSpec alert;
  alert.messageText = confirmationText(list.size());
  alert.informativeText = confirmationInformative();
  alert.buttons = {tr("Bounce"), tr("Cancel")};
  alert.style = AlertSpec::Style::Warning;
  std::weak_ptr<BounceCommand> weak = weak_from_this();
  ports_.ask(alert, [weak, list](int answer) {
    if (answer != 0) return;
    if (const auto self = weak.lock()) self->run(list);
  });
}

void BounceCommand::run(QList<LightModelPtr> messages) {
  const auto queue = ports_.background ? ports_.background : ConcurrentQueue::global(QueuePriority::Background);
  queue->async([self = shared_from_this(), messages = std::move(messages)] {
    QStringList left;
    qsizetype bounced = 0;
    for (const LightModelPtr& m : messages) {
      const QString why = self->bounceOne(m);
      if (why.isEmpty()) {
        ++bounced;
        // Trashed now: a later failure must not leave it to be bounced a second time.
        MainQueue::shared()->async([self, m] {
          if (self->ports_.trash) self->ports_.trash({m});
        });
        continue;
      }
      const QString subject = m->subjectString().isEmpty() ? tr("(no subject)") : m->subjectString();
      left << QStringLiteral("“%1”: %2").arg(subject, why);
      if (self->ports_.log) self->ports_.log(QStringLiteral("[***ERROR***] Bounce %1: %2").arg(subject, why));
    }
    if (left.isEmpty()) return;
    MainQueue::shared()->async([self, bounced, total = messages.size(), left] {
      if (self->ports_.tell) self->ports_.tell(summaryText(bounced, total), left.join(QLatin1Char('\n')));
    });
  });
}

QString BounceCommand::bounceOne(const LightModelPtr& m) {
  const AccountModelPtr account = std::dynamic_pointer_cast<AccountModel>(m->acc());
  if (!account) return tr("Its account is gone.");
  const AddressPtr from = m->addr();
  const QString sender = from && from->mail() ? from->mail()->trimmed() : QString();
  const QStringList recipients = mailsOf(m->to()) + mailsOf(m->cc()) + mailsOf(m->bcc());
  const QList<AliasPtr> aliasList = account->aliascontrollerx().GetArray();
  QList<BounceAlias> aliases;
  for (const AliasPtr& a : aliasList) aliases << BounceAlias{a ? a->mail : QString(), a && a->customSmtp};
  const auto receiver = bounce::receiverOf(recipients, account->mail(), aliases);
  if (!receiver) return tr("None of its recipients is this account's address or one of its aliases.");
  ProviderPtr provider = account->provider();
  if (receiver->alias >= 0 && aliasList[receiver->alias]->customSmtp) provider = aliasList[receiver->alias]->provider;
  if (!provider || provider->sServer().isEmpty()) return tr("No outgoing server is set for %1.").arg(receiver->mail);
  const std::optional<QByteArray> raw = ports_.raw ? ports_.raw(m) : std::nullopt;
  if (!raw || raw->isEmpty()) return tr("Its source could not be read.");
  const QSet<QString> own = ports_.ownAddresses ? ports_.ownAddresses() : QSet<QString>{account->mail().toLower()};
  if (const QString refused = bounce::refusal(sender, *raw, own); !refused.isEmpty()) return refused;
  Error built;
  const QByteArray data = bounce::build({sender, m->senderDate(), *raw}, receiver->mail, &built);
  if (data.isEmpty()) return built.ok() ? tr("The report could not be made.") : built.description;
  if (!ports_.send) return tr("There is no way to send it.");
  const Error sent = ports_.send(account, provider, MCOAddress::addressWithMailbox(receiver->mail),
                                 MCOAddress::addressWithMailbox(sender), data);
  return sent.ok() ? QString() : sent.description;
}

}  // namespace skylark
