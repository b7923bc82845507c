// Sorting opened files into messages to read, settings to import and files to attach.
#include "app/logic/OpenedFiles.h"

#include <QFile>
#include <QFileInfo>

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "core/Localized.h"
#include "core/QuillString.h"
#include "model/LightModel.h"
#include "store/MessageFileImport.h"

namespace skylark {

namespace {

QString securityText(qint64 tls) {
  switch (tls) {
    case 0: return L("no encryption");
    case 1: return L("STARTTLS");
    case 2: return L("SSL/TLS");
    default: return L("unknown security");
  }
}

}  // namespace

OpenedFiles::OpenedFiles(Hooks hooks) : hooks_(std::move(hooks)) {}

OpenedFiles::Kind OpenedFiles::kindOf(const QString& path) {
  const QString extension = QFileInfo(path).suffix().toLower();
  if (extension == QLatin1String("eml") || extension == QLatin1String("emlx")) return Kind::Message;
  if (extension == QLatin1String("sls")) return Kind::Settings;
  return Kind::Ordinary;
}

QString OpenedFiles::settingsSummary(const AccountModel& account) {
  const ProviderPtr p = account.provider();
  QString text = L("Address: %1").arg(account.mail());
  if (p) {
    text += u'\n' + L("Incoming server: %1:%2 (%3)").arg(p->rServer()).arg(p->rPort()).arg(securityText(p->rTls()));
    if (!p->sServer().isEmpty())
      text += u'\n' + L("Outgoing server: %1:%2 (%3)").arg(p->sServer()).arg(p->sPort()).arg(securityText(p->sTls()));
  }
  // An alias may bring a sending server of its own: mail from that address would go through a
  // relay the file's author chose, so it is named here like the account's own.
  for (const AliasPtr& alias : aliasesWithOwnServer(account)) {
    const ProviderPtr smtp = alias->provider;
    text += u'\n' + L("Sending server of %1: %2:%3 (%4)").arg(alias->mail, smtp->sServer()).arg(smtp->sPort()).arg(securityText(smtp->sTls()));
  }
  if (p)
    text += u'\n' + (p->certificate() ? L("Server certificates are checked.")
                                      : L("Server certificates are not checked."));
  return text;
}

QList<AliasPtr> OpenedFiles::aliasesWithOwnServer(const AccountModel& account) {
  QList<AliasPtr> out;
  for (const AliasPtr& alias : account.aliascontrollerx().GetArray())
    if (alias->customSmtp && alias->provider && !alias->provider->sServer().isEmpty()) out.append(alias);
  return out;
}

bool OpenedFiles::readMessage(const QString& path, const AccountModelPtr& account, QString* problem) {
  if (!account) {
    *problem = L("%1: no mail account is set up to read it with.").arg(QFileInfo(path).fileName());
    return false;
  }
  QFile file(path);
  if (file.size() > hooks_.emlSizeCap) {
    *problem = L("%1: the message file is too large to open.").arg(QFileInfo(path).fileName());
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    *problem = L("%1: the file cannot be read.").arg(QFileInfo(path).fileName());
    return false;
  }
  // Read at most one byte past the cap: a file that grew after the check is refused too.
  const QByteArray data = file.read(hooks_.emlSizeCap + 1);
  if (data.size() > hooks_.emlSizeCap) {
    *problem = L("%1: the message file is too large to open.").arg(QFileInfo(path).fileName());
    return false;
  }
  // An ".emlx" file wraps the message between a length line and a property list.
  std::optional<QByteArray> message = data;
  if (QFileInfo(path).suffix().toLower() == QLatin1String("emlx")) message = MessageFileImport::MessageOfEmlx(data);
  const LightModelPtr record = message ? LightModel::initWithEmlMessage(*message, quill::UUIDString(), account) : nullptr;
  if (!record) {
    *problem = L("%1: the file holds no message.").arg(QFileInfo(path).fileName());
    return false;
  }
  record->setExcerptLoaded(1);
  if (hooks_.readEmlMessage) hooks_.readEmlMessage(record);
  return true;
}

bool OpenedFiles::importSettings(const QString& path, QString* problem) {
  const QString name = QFileInfo(path).fileName();
  Error error;
  const AccountModelPtr account = AccountModel::AccountWithUrl(path, &error);
  if (!account) {
    *problem = L("%1: the file holds no account settings.").arg(name);
    return false;
  }
  if (!hooks_.dialogs || !hooks_.importAccount) {
    *problem = L("%1: account settings cannot be imported now.").arg(name);
    return false;
  }
  // The servers come from whoever made the file: nothing is added before the user has seen them.
  // Certificates are checked whatever the file says (the settings reader switches checking on).
  // Aliases' own servers are kept only when the user says so; otherwise they send through the
  // account's server.
  const QList<AliasPtr> ownServers = aliasesWithOwnServer(*account);
  AlertSpec alert{L("Import the account settings?"), settingsSummary(*account), {L("Import"), L("Cancel")},
                  AlertSpec::Style::Warning};
  if (!ownServers.isEmpty()) alert.buttons.append(L("Import with the Aliases' Servers"));
  const int answer = hooks_.dialogs->runAlert(alert);
  if (answer != 0 && !(answer == 2 && !ownServers.isEmpty())) {
    *problem = L("%1: the import was cancelled.").arg(name);
    return false;
  }
  if (answer == 0)
    for (const AliasPtr& alias : ownServers) alias->customSmtp = false;
  if (const Error made = hooks_.importAccount(account); !made.ok()) {
    *problem = L("%1: the account could not be added: %2").arg(name, made.description);
    return false;
  }
  return true;
}

OpenedFiles::Outcome OpenedFiles::SLOpenFiles(const QStringList& paths) {
  Outcome outcome;
  const AccountModelPtr account = hooks_.realAccount ? hooks_.realAccount() : nullptr;
  QStringList ordinary;
  for (const QString& path : paths) {
    QString problem;
    switch (kindOf(path)) {
      case Kind::Message:
        if (readMessage(path, account, &problem)) ++outcome.readers;
        else outcome.problems.append(problem);
        break;
      case Kind::Settings:
        if (importSettings(path, &problem)) ++outcome.imports;
        else outcome.problems.append(problem);
        break;
      case Kind::Ordinary:
        ordinary.append(path);
        break;
    }
  }
  if (!ordinary.isEmpty()) {
    if (!account) {
      outcome.problems.append(L("No mail account is set up to send the files with."));
    } else if (hooks_.newMessageForFiles) {
      hooks_.newMessageForFiles(ordinary);
      outcome.attached = int(ordinary.size());
    }
  }
  return outcome;
}

bool OpenedFiles::openFile(const QString& path, QString* reason) {
  const Outcome outcome = SLOpenFiles({path});
  if (reason) *reason = outcome.problems.join(u'\n');
  return outcome.didSomething();
}

}  // namespace skylark
