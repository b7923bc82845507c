// The Alias tab's table, its buttons and its writes.
#include "settings/accounts/AliasTab.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>

#include "accounts/AccountModel.h"
#include "accounts/AccountReferences.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "core/Localized.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/AliasInsertView.h"
#include "settings/accounts/ConfigController.h"

namespace skylark {

// Keeps a table of the chosen account's aliases and carries out adding, editing and removing them.
// Refresh() copies the account's list into rows_ and fills the table from it, so a table row
// number is also an index into rows_. The alias sheet hands its result to store() and the removal
// question hands its answer to removeConfirmed(). Both change the lists in memory first, then ask
// saves_ for the write, refill the table and call changed_.
AliasTab::AliasTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports,
                   std::shared_ptr<SignatureSaves> saves)
    : FlippedView(frame), config_(std::move(config)), ports_(std::move(ports)), saves_(std::move(saves)) {
  setObjectName(QStringLiteral("AliasTab"));
  table_ = new QTableWidget(0, 2, this);
  table_->setHorizontalHeaderLabels({L("Name"), L("Email")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setColumnWidth(0, 180);
  table_->verticalHeader()->setHidden(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setGeometry(20, 20, 480, 330);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { EditAlias(row); });
  addBtn = new KButton(QRectF(20, 356, 25, 24));
  addBtn->setTitle(QStringLiteral("+"));
  addBtn->setActionBlock([this](KButton*) { AddAlias(); });
  addSubview(addBtn);
  removeBtn = new KButton(QRectF(50, 356, 25, 24));
  removeBtn->setTitle(QStringLiteral("\u2212"));
  removeBtn->setActionBlock([this](KButton*) { RemoveAliases(); });
  addSubview(removeBtn);
  errorLine = new KTextField(QRectF(90, 356, 420, 24), KTextField::kLabel);
  errorLine->setTextColor(QColor(200, 30, 30));
  errorLine->setHidden(true);
  addSubview(errorLine);
  QPointer<AliasTab> self(this);
  // saves_ is shared and can outlive the tab, so the handler holds a QPointer instead of this. An
  // answer without an error empties and hides the line, which clears an earlier failure.
  if (saves_) saves_->setDone([self](const std::shared_ptr<AccountModel>&, const Error& error) {
    if (!self) return;
    self->errorLine->setStringValue(error ? error.description : QString());
    self->errorLine->setHidden(!error);
  });
}

std::shared_ptr<AccountModel> AliasTab::shown() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

QString AliasTab::errorText() const { return errorLine->isHidden() ? QString() : errorLine->stringValue(); }

void AliasTab::Refresh() {
  const auto account = shown();
  // With no account chosen the earlier rows stay in the table and in rows_.
  if (!account) return;
  rows_ = account->aliascontrollerx().GetArray();
  table_->setRowCount(int(rows_.size()));
  for (int i = 0; i < rows_.size(); ++i) {
    // The table owns its items: setItem deletes the one it replaces, so refilling leaks nothing.
    table_->setItem(i, 0, new QTableWidgetItem(rows_[i]->name));
    table_->setItem(i, 1, new QTableWidgetItem(rows_[i]->mail));
  }
}

QList<AliasPtr> AliasTab::selected() const {
  QList<AliasPtr> out;
  // The view's indexes are checked against rows_ because only rows_ leads from a row to its alias.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    if (index.row() >= 0 && index.row() < rows_.size()) out << rows_[index.row()];
  return out;
}

void AliasTab::AddAlias() {
  if (!shown()) return;
  QPointer<AliasTab> self(this);
  // The null alias puts the sheet into adding. Its parent is the window, so it can outlive this
  // tab; the callback then answers false, as for a refused alias.
  AliasInsertView::Show(nullptr, ports_.registry ? ports_.registry() : nullptr, [self](const AliasPtr& alias, bool adding) {
    return self && self->store(alias, adding);
  }, window(), ports_, shown());
}

void AliasTab::EditAlias(int row) {
  if (!shown() || row < 0 || row >= rows_.size()) return;
  QPointer<AliasTab> self(this);
  AliasInsertView::Show(rows_[row], ports_.registry ? ports_.registry() : nullptr, [self](const AliasPtr& alias, bool adding) {
    return self && self->store(alias, adding);
  }, window(), ports_, shown());
}

// True means the list took the alias, not that the write succeeded: a write error reaches
// errorLine through the handler set in the constructor. A refusal returns before the save, the
// refresh and changed_.
bool AliasTab::store(const AliasPtr& alias, bool adding) {
  const auto account = shown();
  if (!account || !alias) return false;
  AliasList& list = account->aliascontrollerx();
  const auto registry = ports_.registry ? ports_.registry() : nullptr;
  if (adding) {
    // Also refuses an address that belongs to an account in the registry. Without a registry no
    // address counts as taken here.
    const auto taken = [registry](const QString& mail) { return registry && bool(registry->GetModelForMail(mail)); };
    if (!list.AddModel(alias, account->mail(), taken)) return false;
    // A new default sender is the only one.
    if (alias->defaultSender) list.UniqueDefaultSender(alias);
    // The signature is made before saveWithAliases() below, so that write can include it.
    if (const auto identity = AccountNameMail::AccountNameMailForObj(alias, account))
      account->signatureControllerx().CreateSignature(identity->mail, identity->name, QString());
    // Completion knows the new address from now on (the store queues its own write).
    if (const auto addresses = AccountServices::shared()->addresses) addresses->ImportAddress(alias->mail, alias->name, account->mail());
  } else if (!list.UpdateModel(alias)) {
    return false;
  }
  if (saves_) saves_->saveWithAliases(account);
  Refresh();
  if (changed_) changed_();
  return true;
}

void AliasTab::RemoveAliases() {
  const QList<AliasPtr> chosen = selected();
  if (chosen.isEmpty()) return;
  auto* alert = new KAlert(this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setMessageText(L("Remove Alias"));
  alert->setInformativeText(L("Are you sure to remove the alias?"));
  alert->addButtonWithTitle(L("Yes"));
  alert->addButtonWithTitle(L("No"));
  QPointer<AliasTab> self(this);
  // The chosen aliases are captured by value, so the answer applies to the rows selected when the
  // question was asked. "Yes" was added first and so answers with kFirstButtonReturn; swapping the
  // buttons would turn the meaning round.
  alert->beginSheet(nullptr, [self, chosen](int code) {
    if (self && code == KAlert::kFirstButtonReturn) self->removeConfirmed(chosen);
  });
}

void AliasTab::removeConfirmed(const QList<AliasPtr>& aliases) {
  const auto account = shown();
  if (!account) return;
  QStringList folders;
  for (const AliasPtr& alias : aliases) {
    (void)account->aliascontrollerx().RemoveModel(alias);
    // Its signatures go in the same write as the alias.
    SignatureList& signatures = account->signatureControllerx();
    // The folders returned for each alias are collected, so one save after the loop covers all the
    // removed signatures.
    folders += signatures.RemoveSignatures(signatures.SignatureFormail(alias->mail));
  }
  if (saves_) saves_->saveWithAliases(account, folders);
  // The secrets of a removed alias's own server go with it, off the main thread.
  QList<ProviderPtr> servers;
  for (const AliasPtr& alias : aliases)
    if (alias->provider) servers << alias->provider;
  // The job holds the providers by shared pointer and does not use the tab, so it can run after
  // the aliases have left the list and the tab is gone.
  if (!servers.isEmpty() && ports_.worker)
    ports_.worker->async([servers] {
      // A failed deletion raises an alert and the loop goes on with the next server.
      for (const ProviderPtr& p : servers)
        if (const Error e = p->DeletePswd())
          AccountServices::alert(QStringLiteral("The password of a removed alias could not be deleted: %1").arg(e.description));
    });
  Refresh();
  if (changed_) changed_();
}

}  // namespace skylark
