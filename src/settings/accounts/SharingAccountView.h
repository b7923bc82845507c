// The Account Sharing list on screen: a table of 32-point rows, one per account configured on
// this computer or kept by the sharing service, each with its picture and address, a mark for
// the accounts configured here, the sharing switch and, for an account kept only by the
// service, Import. While the service is not available every switch is disabled and says why.
// The controller reloads the rows when an account is added or removed and when the service
// announces a change of its records.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "settings/accounts/AccountSharing.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class DispatchQueue;
class KButton;
class KCheckBox;
class KTextField;

class SharingAccountTableView : public KTableView {
 public:
  explicit SharingAccountTableView(const QRectF& frame);
};

class SharingAccountCellView : public KView {
 public:
  static inline const QString kIdentifier = QStringLiteral("MyView_Sharing");
  struct Actions {
    // The switch turned on or off: the record saved or deleted, `failed` on the main thread when
    // the service refused.
    std::function<void(const SharingRow& row, bool on, std::function<void()> failed)> share;
    // Import: the account registered and started; `done(false)` when it was not added.
    std::function<void(const SharingRow& row, std::function<void(bool added)> done)> import;
  };
  SharingAccountCellView(const QRectF& frame, Actions actions);

  void Populate(const SharingRow& row, qint64 index, bool sharingEnabled, const QString& unavailable, bool registered);
  void enableSharingiCloud();
  void import();
  bool isSelected() const;
  const SharingRow& acc() const { return acc_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

  KCheckBox* shareiCloud = nullptr;
  KButton* importBtn = nullptr;

 private:
  Actions actions_;
  SharingRow acc_;
};

class SharingAccountController : public KTableViewDataSource,
                                 public KTableViewDelegate,
                                 public std::enable_shared_from_this<SharingAccountController> {
 public:
  struct Ports {
    SharingAccountModel::Ports model;
    // Registers and starts an account read from a record: false when it was not added.
    std::function<bool(const std::shared_ptr<AccountModel>& account)> addAndStart;
    std::shared_ptr<DispatchQueue> worker;
    // The alert after a refused import (tests answer it).
    std::function<void(const QString& text)> alert;
  };
  static std::shared_ptr<SharingAccountController> create(Ports ports);

  void AssignTable(SharingAccountTableView* table);
  // Builds the rows anew and reloads the table (main thread).
  void ReloadData();
  const QList<SharingRow>& data() const { return data_; }
  SharingAccountTableView* table() const { return table_.data(); }

  qint64 numberOfRowsInTableView(KTableView& table) override;
  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override;
  KTableRowView* rowViewForRow(KTableView& table, qint64 row) override;
  std::optional<double> uniformRowHeight(KTableView&) override { return 32; }
  bool shouldSelectRow(KTableView&, qint64) override { return true; }

 private:
  explicit SharingAccountController(Ports ports);
  SharingAccountCellView::Actions actions();

  Ports ports_;
  SharingAccountModel model_;
  QList<SharingRow> data_;
  QPointer<SharingAccountTableView> table_;
  std::vector<NotificationCenter::Token> observers_;
};

// The pane: the three headers over the scrolled table.
class SharingAccountView : public FlippedView {
 public:
  explicit SharingAccountView(const QRectF& frame);
  SharingAccountTableView* table() const { return table_; }

 private:
  SharingAccountTableView* table_ = nullptr;
};

}  // namespace skylark
