// The Exchange account object.
#include "backends/exchange/account/ExchangeAccount.h"

#include "accounts/AccountServices.h"
#include "backends/exchange/ews/CTCoreAccountExchange.h"
#include "core/LogSink.h"
#include "model/FolderModel.h"
#include "store/AccountStore.h"
#include "store/FolderRows.h"

namespace skylark {

namespace {

Error listingError(const QString& text) { return Error(kSkylarkErrorDomain, 1, text); }

}  // namespace

void ExchangeAccount::Install(const InstallKey& key) {
  AccountModel::RegisterKind(key, AccountKind::Exchange, [] { return std::make_shared<ExchangeAccount>(); });
}

void ExchangeAccount::Uninstall(const InstallKey& key) { AccountModel::RegisterKind(key, AccountKind::Exchange, nullptr); }

const QList<QPair<QString, qint64>>& ExchangeAccount::distinguishedRoles() {
  static const QList<QPair<QString, qint64>> roles = {
      {QStringLiteral("inbox"), kFolderInbox},        {QStringLiteral("sentitems"), kFolderSentMail},
      {QStringLiteral("drafts"), kFolderDrafts},      {QStringLiteral("deleteditems"), kFolderTrash},
      {QStringLiteral("junkemail"), kFolderSpam},
  };
  return roles;
}

void ExchangeAccount::UpdateAccFolders() {
  AccountModel::UpdateAccFolders();
  const ExchangeListingReport report = ListFolders();
  if (report.error)
    SystemLog(kLogWordError, QStringLiteral("%1: the folder listing failed: %2").arg(mail(), report.error.description));
}

ExchangeListingReport ExchangeAccount::ListFolders() {
  std::lock_guard one(listMutex_);
  ExchangeListingReport report;
  const ConnectionPtr made = CTCoreAccountBase::AccountWithAccount(shared_from_this(), 0, 20, QStringLiteral("Folders"));
  const auto connection = std::dynamic_pointer_cast<ews::CTCoreAccountExchange>(made);
  ews::EwsConnection* ews = connection ? connection->ews() : nullptr;
  if (!store()) {
    report.error = listingError(QStringLiteral("The account's store is not open"));
  } else if (!ews) {
    report.error = connection && connection->lastError() ? connection->lastError()
                                                        : listingError(QStringLiteral("No Exchange connection can be made"));
  } else {
    Error error;
    const std::optional<QList<ews::EXFolderModel>> listed = ews->findFolders(QStringLiteral("msgfolderroot"), QStringLiteral("Deep"), &error);
    if (!listed) {
      report.error = error;
    } else {
      // One name a request: a mailbox without one of them (no Junk Email) still gives the others.
      QHash<QString, qint64> roles;
      for (const auto& [name, code] : distinguishedRoles()) {
        Error missing;
        const std::optional<QList<ews::EXFolderModel>> found = ews->getFolders({name}, &missing);
        if (found && found->size() == 1 && !found->first().idx.isEmpty()) roles.insert(found->first().idx, code);
      }
      report = apply(*listed, roles);
    }
  }
  if (connection) connection->disconnect();
  std::lock_guard l(reportMutex_);
  last_ = report;
  return report;
}

ExchangeListingReport ExchangeAccount::apply(const QList<ews::EXFolderModel>& listed, const QHash<QString, qint64>& roles) {
  ExchangeListingReport report;
  report.listed = int(listed.size());
  QList<FolderModel::ExchangeFolder> fresh;
  for (const ews::EXFolderModel& f : listed) {
    // Calendars, contacts and tasks are not mail: their folders stay off the tree.
    if (f.folderType != 0 || f.idx.isEmpty() || f.displayName.isEmpty()) continue;
    const qint64 role = roleOf(f.idx, roles);
    if (const FolderPtr known = isFolderPresentUniqueId(f.idx)) {
      bool changed = false;
      if (known->displayName() != f.displayName) {
        known->setDisplayName(f.displayName);
        changed = true;
      }
      if (known->parentFolderId() != f.parentFolderIdx) {
        known->setParentFolderId(f.parentFolderIdx);
        // Out of its old parent's children: the listing's end finds its new parent by id.
        if (const FolderPtr old = known->parentFolder())
          old->subFoldersx()->dataWithBlock([&](QList<FolderPtr>& children) {
            children.removeIf([&](const FolderPtr& c) { return c.get() == known.get(); });
          });
        known->setParentFolder({});
        changed = true;
      }
      if (role > 0 && known->standardFolderid() != role) {
        known->setStandardFolderid(role);
        changed = true;
      }
      if (changed) {
        known->calculateCleanedName();
        known->CheckIcon();
        ++report.changed;
        if (!store()->folders().UpdateFolderDb(known)) report.error = listingError(QStringLiteral("A folder's row was not updated"));
      }
      continue;
    }
    // The server id is the row's name too: display names repeat across the tree, ids do not.
    fresh.append({f.idx, f.displayName, f.parentFolderIdx, f.idx});
  }
  for (const FolderPtr& folder : store()->folders().AddFoldersDbFolderModelExchange(fresh)) {
    if (const qint64 role = roleOf(folder->uniqueIdx(), roles); role > 0) {
      folder->setStandardFolderid(role);
      if (!store()->folders().UpdateFolderDb(folder)) report.error = listingError(QStringLiteral("A folder's role was not stored"));
    }
    folder->CheckIcon();
    AddAccFolder(folder);
    ++report.added;
  }
  CheckFolders(Folders());
  AssignColorsx(true);
  AccountServices::notify(Notification(kFoldersUpdated));
  return report;
}

ExchangeListingReport ExchangeAccount::lastListing() const {
  std::lock_guard l(reportMutex_);
  return last_;
}

}  // namespace skylark
