// One signature write per account in flight, the latest copy next.
#include "accounts/SignatureSaves.h"

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Turns requests to save into background writes, with bookkeeping per account in states_ on the
// main thread. save() puts a copy of the list into the account's state, start() moves it out to
// the worker, and ended() comes back through the main queue to prune images, tell the observers
// and begin the next write if one was asked for. The queued work holds the account itself, so the
// address that keys its state stays valid during a write, but holds this object only weakly.
std::shared_ptr<SignatureSaves> SignatureSaves::make(std::shared_ptr<DispatchQueue> worker, Registry registry) {
  return std::shared_ptr<SignatureSaves>(new SignatureSaves(std::move(worker), std::move(registry)));
}

SignatureSaves::SignatureSaves(std::shared_ptr<DispatchQueue> worker, Registry registry)
    : worker_(std::move(worker)), registry_(std::move(registry)) {}

void SignatureSaves::save(const std::shared_ptr<AccountModel>& account, const QStringList& removedFolders) {
  if (!account) return;
  State& s = states_[account.get()];
  s.latest = account->signatureControllerx().snapshot();
  // Folders add up while the list is replaced: if two waiting saves remove folders A and B, the
  // one write that follows must delete both.
  s.folders += removedFolders;
  if (s.running) {
    s.again = true;
    return;
  }
  start(account);
}

void SignatureSaves::saveWithAliases(const std::shared_ptr<AccountModel>& account, const QStringList& removedFolders) {
  if (!account) return;
  // Kept in the state until the next start, so a plain save() asked for meanwhile does not drop
  // the aliases; that write then covers both columns.
  states_[account.get()].aliases = account->aliascontrollerx().snapshot();
  save(account, removedFolders);
}

void SignatureSaves::start(const std::shared_ptr<AccountModel>& account) {
  State& s = states_[account.get()];
  s.running = true;
  s.again = false;
  const QList<SignatureModel> copy = std::move(s.latest);
  const QStringList folders = std::move(s.folders);
  const std::optional<QList<AliasModel>> aliases = std::move(s.aliases);
  s.latest.clear();
  s.folders.clear();
  s.aliases.reset();
  const QString root = account->signatureControllerx().signaturesAttachmentPath();
  QHash<QString, QString> imageFolders;  // guid -> folder, decided here where the list is read
  for (const SignatureModel& m : copy) imageFolders.insert(m.guid, account->signatureControllerx().imageFolder(m));
  std::weak_ptr<SignatureSaves> weak = weak_from_this();
  const auto registry = registry_ ? registry_() : nullptr;
  worker_->async([weak, account, registry, copy, folders, root, imageFolders, aliases] {
    const QByteArray data = SignatureList::DataOf(copy);
    Error error;
    // A missing registry counts as a failed write, so the removed signatures' folders stay on disk
    // and the observers get an error.
    const bool written = registry && (aliases ? registry->UpdateAccountModelAliasesAndSignatures(account, AliasList::DataOf(*aliases), data)
                                              : registry->UpdateAccountModelSignatures(account, data));
    if (!written) {
      error = Error(kSkylarkErrorDomain, 5, aliases ? L("The aliases could not be saved.") : L("The signatures could not be saved."));
    } else {
      for (const QString& folder : folders)
        if (Error e = SignatureList::RemoveImageFolder(folder, root)) qWarning("%s", qPrintable(e.description));
    }
    MainQueue::shared()->async([weak, account, error, copy, imageFolders] {
      if (const auto self = weak.lock()) self->ended(account, error, copy, imageFolders);
    });
  });
}

void SignatureSaves::ended(const std::shared_ptr<AccountModel>& account, const Error& error, const QList<SignatureModel>& saved,
                           const QHash<QString, QString>& imageFolders) {
  ++writes_;
  // Only after a write, and only what neither the written HTML nor the HTML now uses.
  SignatureList& list = account->signatureControllerx();
  for (const SignatureModel& m : error ? QList<SignatureModel>() : saved) {
    const QString folder = imageFolders.value(m.guid);
    const SignaturePtr now = list.listed(m);
    if (m.none || folder.isEmpty() || !now) continue;
    // Both versions count: if the saved HTML shows a.png and the user has since taken it out, the
    // row still needs the file.
    const QStringList used = m.referencedImages(m.html) + now->referencedImages(now->html);
    QStringList unused;
    for (const QString& name : m.attachments)
      if (!used.contains(name)) unused.append(name);
    if (unused.isEmpty()) continue;
    for (const QString& name : unused) now->attachments.removeAll(name);
    worker_->async([folder, unused] { SignatureList::PruneImages(folder, unused); });
  }
  State& s = states_[account.get()];
  s.running = false;
  const bool again = s.again;
  // Removed before the observers run, so busy() no longer counts this save when they ask. The
  // reference s is dead from here, which is why again was copied.
  if (!again) states_.remove(account.get());
  // Iterates over a copy, since an observer may call setDone() and reallocate the vector.
  for (const Done& done : std::vector<Done>(done_))
    if (done) done(account, error);
  if (again) start(account);
}

}  // namespace skylark
