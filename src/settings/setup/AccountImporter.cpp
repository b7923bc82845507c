// Settings files in and out. What the files carry comes from whoever wrote them: certificate
// checking stays on and no token is taken (the reader sees to both), signature attachments are
// copied only from a known folder, and no export holds a password or token.
#include "settings/setup/AccountImporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "core/Localized.h"
#include "core/QuillFile.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

namespace {

// 10 MiB, or 10485760 bytes; a file of exactly this size still passes, as the test is for larger
// ones.
constexpr qint64 kMaxAttachment = 10ll * 1024 * 1024;

// Holds null until setShared fills it, so shared() can return null.
std::shared_ptr<AccountImporter>& sharedSlot() {
  static std::shared_ptr<AccountImporter> importer;
  return importer;
}

// The file of `name` inside `folder`, when it is a regular file there (no link, not too large).
QString attachmentInside(const QString& folder, const QString& name) {
  // An empty folder is the settings file case: addAndStartAccount then has no source, and each
  // attachment name is dropped.
  if (folder.isEmpty() || name.isEmpty()) return {};
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString path = SafeChildPath(folder, name);
  const QFileInfo info(path);
  if (root.isEmpty() || path.isEmpty() || info.isSymLink() || !info.isFile() || info.size() > kMaxAttachment) return {};
  const QString canonical = info.canonicalFilePath();
  // Both paths are canonical, so links in parent folders are resolved before they are compared.
  // The added slash matters: with the root /a/Sig, a bare prefix test would also accept
  // /a/Sig2/key.
  if (!canonical.startsWith(root + QLatin1Char('/'))) return {};
  return canonical;
}

// Every address brings its own line break in front and ", " behind, so the result ends in a
// separator that trimComma has to remove.
QString joinAddresses(const QList<AccountModelPtr>& accounts) {
  QString text;
  for (const AccountModelPtr& a : accounts) text += QStringLiteral("\n%1, ").arg(a->mail());
  return text;
}

QString trimComma(QString text) {
  text = text.trimmed();
  if (text.endsWith(QLatin1Char(','))) text.chop(1);
  return text;
}

}  // namespace

// Fills in the starters and the queue that were not given, so later code uses them without a
// check. The registry, dialogs and desktop may stay empty and are tested where they are used.
AccountImporter::AccountImporter(Services services) : s_(std::move(services)) {
  if (!s_.start) s_.start = AccountRegistration::defaultStarter();
  if (!s_.load) s_.load = [](const AccountModelPtr& a) { a->LoadAccount(false, {}); };
  if (!s_.queue) s_.queue = ConcurrentQueue::global(QueuePriority::Background);
  if (!s_.connect)
    s_.connect = [](const AccountModelPtr& a) {
      // Looked up when an account connects, not when the importer is built, so the importer can
      // exist before the account services do.
      const auto services = AccountServices::shared();
      if (services && services->connections) services->connections->LoadConnection(a);
    };
}

std::shared_ptr<AccountImporter> AccountImporter::shared() { return sharedSlot(); }

void AccountImporter::setShared(const InstallKey&, std::shared_ptr<AccountImporter> importer) { sharedSlot() = std::move(importer); }

AccountImporter::Added AccountImporter::addAndStartAccount(const AccountModelPtr& account, bool start, bool enabled,
                                                          const QString& attachmentSource) {
  Added added;
  const auto registry = s_.registry ? s_.registry() : nullptr;
  if (!registry || !account) {
    added.registration.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("No account"));
    return added;
  }
  // Both refusals come before the first change to the account, so a refused duplicate keeps its
  // folder maps, settings and signatures.
  if (registry->GetModelForMail(account->mail())) {
    added.registration.error = Error(kSkylarkErrorDomain, 2, QStringLiteral("An account with this address exists"));
    return added;
  }
  // An account read from elsewhere has no folders of its own yet (another edition's are that
  // edition's rows); it builds its tree once started.
  account->clearFolderMaps();
  // Sets the lowest bit only; the other sharing bits keep the values they came with.
  account->updateSettings([](AccountSettings& s) { s.sharingMode |= 1; });

  // Signature attachments travel as names. Only a file found inside the source's own folder is
  // copied; from a settings file nothing is, since any name could point at a key file.
  SignatureList& signatures = account->signatureControllerx();
  signatures.calculateSignaturePath(AccountServices::shared()->dataRoot, account->mail());
  for (const SignaturePtr& sig : signatures.signatures()) {
    // The list is rebuilt from the names whose file was found, opened and written. Other names go
    // to droppedAttachments, so the signature does not refer to a file that was never copied.
    QStringList kept;
    for (const QString& name : sig->attachments) {
      const QString from = attachmentInside(attachmentSource, name);
      QFile file(from);
      if (!from.isEmpty() && file.open(QIODevice::ReadOnly) && signatures.WriteAttachment(name, file.readAll()).ok()) {
        kept.append(name);
        continue;
      }
      added.droppedAttachments.append(name);
    }
    sig->attachments = kept;
  }

  // Completed before it is stored (so the stored record is the whole one), registered, then
  // loaded or started.
  const AccountRegistration::Starter starter = start ? s_.start : s_.load;
  // The last callback sets the enabled flag before the record is stored; the first one runs after
  // registration. A disabled account is registered and nothing more: it is neither loaded nor
  // started here.
  added.registration = AccountRegistration::registerAccount(*registry, account, [enabled, starter](const AccountModelPtr& a) {
    if (enabled && starter) starter(a);
  }, [enabled](const AccountModelPtr& a) { a->updateSettings([enabled](AccountSettings& s) { s.enabled = enabled; }); });
  if (!added.registration)
    qWarning("[***ERROR***] startAddedAccount cannot add account %s: %s", qPrintable(account->mail()),
             qPrintable(added.registration.error.description));
  return added;
}

QString AccountImporter::summaryText(const QList<AccountModelPtr>& registered, const QList<AccountModelPtr>& read) {
  QString text;
  if (!registered.isEmpty()) {
    text += (registered.size() == 1 ? QStringLiteral("Imported %1 Account:") : QStringLiteral("Imported %1 Accounts:"))
                .arg(registered.size());
    text += joinAddresses(registered);
  }
  text = trimComma(text);
  QList<AccountModelPtr> failed;
  // Accounts are compared by pointer, not by address. If two files hold the same address, the
  // first is listed as imported and the second as failed.
  for (const AccountModelPtr& a : read)
    if (!registered.contains(a)) failed.append(a);
  if (!failed.isEmpty()) {
    // A line break between the two blocks, so the failures never run on after the last address.
    QString block = failed.size() == 1 ? QStringLiteral("Cannot Import %1 Account:\n ").arg(1)
                                       : QStringLiteral("Cannot Import %1 Accounts:").arg(failed.size());
    block += joinAddresses(failed);
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += trimComma(block);
  }
  return text;
}

AccountImporter::FileImport AccountImporter::importAccounts(const QList<AccountModelPtr>& read, bool announce) {
  FileImport out;
  out.read = read;
  const auto registry = s_.registry ? s_.registry() : nullptr;
  // Asked once before the loop, because the first account registered would change the answer for
  // those after it.
  const bool firstLaunch = registry && registry->isFirstLaunchOfTheApp();
  bool enabledOne = false;
  for (const AccountModelPtr& account : read) {
    const bool enable = firstLaunch && !enabledOne;
    const Added added = addAndStartAccount(account, true, enable);
    out.dropped += added.droppedAttachments;
    if (!added) continue;
    // Set only after a successful registration. If the first account of a first launch is refused,
    // the second one is enabled in its place.
    enabledOne = enabledOne || enable;
    out.registered.append(account);
  }
  out.summary = summaryText(out.registered, out.read);
  if (!out.dropped.isEmpty())
    out.summary += QStringLiteral("\nSignature attachments not imported: %1").arg(out.dropped.join(QStringLiteral(", ")));
  if (announce && s_.dialogs) {
    // The block holds copies of what it needs and not the importer, so the alert still appears if
    // the importer is gone by then. The after step waits until runAlert has returned.
    MainQueue::shared()->async([dialogs = s_.dialogs, text = out.summary, after = s_.afterSummary] {
      dialogs->runAlert(AlertSpec{QStringLiteral("Skylark"), text, {QStringLiteral("OK")}, AlertSpec::Style::Informational});
      if (after) after();
    });
  }
  return out;
}

void AccountImporter::importAccountsLater(const QList<AccountModelPtr>& read) {
  // The block keeps the accounts alive through its copy of the list, but not the importer: if that
  // is destroyed first, nothing is imported and no summary appears.
  s_.queue->async([weak = weak_from_this(), read] {
    if (const auto self = weak.lock()) self->importAccounts(read, true);
  });
}

AccountImporter::Exported AccountImporter::exportAccountsToPath(const QString& folder) {
  Exported out;
  const auto registry = s_.registry ? s_.registry() : nullptr;
  if (registry && !folder.isEmpty()) {
    for (const AccountModelPtr& account : registry->RealAccountsWithDisabled()) {
      if (account->isLocal()) continue;
      const QString path = quill::GetGoodPath(account->mail() + QStringLiteral(".sls"), folder);
      const QVariantMap dictionary = account->exportAccountDictionary(false);
      // An account that yields no path or no dictionary is noted by its address, and the loop goes
      // on, so one failure does not cost the other accounts their export.
      if (path.isEmpty() || dictionary.isEmpty()) {
        qWarning("[***ERROR***] exportAccountsToPath cannot exportDictionary %s", qPrintable(account->mail()));
        out.failed.append(account->mail());
        continue;
      }
      if (const Error e = PropertyList::writeFile(path, dictionary, PropertyList::Format::Xml); !e.ok()) {
        qWarning("[***ERROR***] exportAccountsToPath cannot export %s: %s", qPrintable(account->mail()), qPrintable(e.description));
        out.failed.append(account->mail());
        continue;
      }
      out.written.append(path);
    }
  }
  if (s_.desktop && !folder.isEmpty())
    MainQueue::shared()->async([desktop = s_.desktop, folder] { desktop->reveal({folder}); });
  return out;
}

// done is called only after an export has run. It stays silent without dialogs, when the chooser
// gives no folder, and when the importer is destroyed before the pause ends.
void AccountImporter::exportAccounts(std::function<void(const Exported&)> done) {
  if (!s_.dialogs) return;
  const QString start = s_.downloadFolder ? s_.downloadFolder() : QDir::homePath();
  const QString folder = s_.dialogs->chooseFolder(L("Export Account Settings"), start);
  if (folder.isEmpty()) return;
  const auto pause = s_.exportPause;
  s_.queue->async([weak = weak_from_this(), folder, pause, done = std::move(done)] {
    // The pause blocks a queue thread, not the main one. The importer is locked only afterwards,
    // so waiting does not prolong its life.
    std::this_thread::sleep_for(pause);
    const auto self = weak.lock();
    if (!self) return;
    const Exported out = self->exportAccountsToPath(folder);
    if (done) MainQueue::shared()->async([done, out] { done(out); });
  });
}

}  // namespace skylark
