// The import window's content: the accounts found in the other editions, one row each with its
// check box, picture, name and edition, those already registered here greyed and marked "Already
// Imported", and the "Import" button, enabled while a ticked record is not registered yet. While
// discovery runs the list says so; when it found nothing, it says that instead.
#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "settings/setup/ImportableAccount.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class AccountImporter;
class KButton;
class KCheckBox;
class KDocumentView;
class KImageView;
class KLabel;
class KScrollView;

// One row, 40 points high.
class AccountImporterCellView : public FlippedView {
 public:
  AccountImporterCellView(const QRectF& frame, std::function<void(AccountImporterCellView*)> select,
                          std::function<void(const ImportableAccountPtr&)> toggled);
  // Shows the record (null changes nothing).
  void PopulateAccountImporter(const ImportableAccountPtr& record);
  const ImportableAccountPtr& accountImporterModel() const { return record_; }
  // Both lines white while selected; black, or light grey for a registered account, otherwise.
  void changedSelection();
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // The check box's click: flips the record's mark.
  void addToImportList();

  KCheckBox* onOffButton = nullptr;
  KImageView* accountimageView = nullptr;
  KLabel* accountMailfield = nullptr;
  KLabel* accountBundlefield = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::function<void(AccountImporterCellView*)> select_;
  std::function<void(const ImportableAccountPtr&)> toggled_;
  ImportableAccountPtr record_;
  bool selected_ = false;
};

class AccountImporterView : public FlippedView {
 public:
  static constexpr double kRowHeight = 40;
  AccountImporterView(const QRectF& frame, std::shared_ptr<AccountImporter> importer);
  ~AccountImporterView() override;

  // While discovery runs.
  void showLooking();
  // The records found: handed to the importer's list (all ticked, registered ones last) and shown.
  void ReloadData(const QList<ImportableAccountPtr>& records);
  // "Import" enabled exactly when the importer has records to import.
  void addedremoveaccount();

  const QList<AccountImporterCellView*>& cells() const { return cells_; }
  KLabel* statusField() const { return status_; }
  void setImportAction(std::function<void()> action) { import_ = std::move(action); }
  void selectRow(int row);

  KButton* importAllBtn = nullptr;

 private:
  void layoutDocument();

  std::shared_ptr<AccountImporter> importer_;
  KScrollView* scroll_ = nullptr;
  KDocumentView* document_ = nullptr;
  KLabel* status_ = nullptr;
  QList<AccountImporterCellView*> cells_;
  std::function<void()> import_;
  std::vector<NotificationCenter::Token> observers_;
};

}  // namespace skylark
