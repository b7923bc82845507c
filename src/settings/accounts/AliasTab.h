// The account sheet's Alias tab: the shown account's aliases by name and address, + to add one
// in the alias sheet, − to remove the selected ones (asked first), a double click to edit. A new
// alias gets its first signature; a removed one takes its signatures with it in the same write.
// Writes go through the Signature tab's writer, so the row has one writer; a failed one shows in
// the error line.
#pragma once

#include <functional>
#include <memory>

#include "accounts/AliasList.h"
#include "settings/accounts/AccountSheetPorts.h"
#include "ui/appearance/FlippedView.h"

class QTableWidget;

namespace skylark {

class ConfigController;
class KButton;
class KTextField;
class SignatureSaves;

class AliasTab : public FlippedView {
 public:
  AliasTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports,
           std::shared_ptr<SignatureSaves> saves);

  void Refresh() override;
  void AddAlias();
  void EditAlias(int row);
  void RemoveAliases();
  // What the sheet's Add/Save and the removal's "Yes" do.
  bool store(const AliasPtr& alias, bool adding);
  void removeConfirmed(const QList<AliasPtr>& aliases);
  // After a change of the list: the Signature tab's identities follow.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  QTableWidget* table() const { return table_; }
  QString errorText() const;
  KButton *addBtn = nullptr, *removeBtn = nullptr;
  KTextField* errorLine = nullptr;

 private:
  std::shared_ptr<AccountModel> shown() const;
  QList<AliasPtr> selected() const;

  std::shared_ptr<ConfigController> config_;
  AccountSheetPorts ports_;
  std::shared_ptr<SignatureSaves> saves_;
  std::function<void()> changed_;
  QTableWidget* table_ = nullptr;
  QList<AliasPtr> rows_;
};

}  // namespace skylark
