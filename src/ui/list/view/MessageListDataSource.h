// The message table's data source and delegate, and the list model's table port: the count and
// each row's record come from the list's snapshot (no copy of the list), cells are reused by
// identifier and bound to their row's record, heights follow the theme, and the table's selection
// and double clicks go back to the list's controller.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "platform/ui/KTableViewDataSource.h"
#include "ui/list/ListPorts.h"
#include "ui/list/view/MessageCellHost.h"

namespace skylark {

class IconProxy;
class MessageListController;
class MessageListTransfer;
class MessagesTableView;

class MessageListDataSource final : public KTableViewDataSource,
                                    public KTableViewDelegate,
                                    public ListTable,
                                    public MessageCellHost {
 public:
  static constexpr double kInsertSeconds = 1.8;  // new mail sliding down
  static constexpr double kRemoveSeconds = 0.5;  // removed rows sliding out
  static constexpr double kCloseUpDelay = 0.1, kCloseUpSeconds = 0.2;  // then the rows below closing up
  explicit MessageListDataSource(MessagesTableView* table);

  void setController(std::weak_ptr<MessageListController> controller) { controller_ = std::move(controller); }
  std::shared_ptr<MessageListController> controller() const { return controller_.lock(); }
  void setPreferences(std::shared_ptr<PreferenceModel> prefs) { prefs_ = std::move(prefs); }
  // The circumstances every row shares (the scope, the list's focus); the table's theme and
  // preferences are read from the preferences.
  void setContextProvider(std::function<RowContext()> provider) { context_ = std::move(provider); }
  // The senders' prepared pictures the rows draw (none: everyone's is the default).
  void setPictures(std::shared_ptr<IconProxy> pictures) { pictures_ = std::move(pictures); }
  void setFolderProvider(std::function<qint64()> code) { folderCode_ = std::move(code); }
  void setMarkHandler(std::function<void(const LightModelPtr&, int)> handler) { mark_ = std::move(handler); }
  // A row's Cancel: its message's sending.
  void setCancelHandler(std::function<void(const LightModelPtr&)> handler) { cancel_ = std::move(handler); }
  void setMenuHandler(std::function<void(MessageCellView&, int)> handler) { menu_ = std::move(handler); }
  // Drags out and drops in; without it the list neither starts drags nor takes drops.
  void setTransfer(std::shared_ptr<MessageListTransfer> transfer) { transfer_ = std::move(transfer); }
  const std::shared_ptr<MessageListTransfer>& transfer() const { return transfer_; }
  // Cells made (the rest were reused).
  qint64 cellsMade() const { return cellsMade_; }

  // ---- KTableViewDataSource
  qint64 numberOfRowsInTableView(KTableView& table) override;
  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override;
  KTableRowView* rowViewForRow(KTableView& table, qint64 row) override;
  bool writeRowsWithIndexes(KTableView& table, const KIndexSet& rows, KPasteboard& pasteboard) override;
  QStringList namesOfPromisedFilesDroppedAtDestination(KTableView& table, const QUrl& destination,
                                                       const KIndexSet& rows) override;
  Qt::DropAction validateDrop(KTableView& table, const KDraggingInfo& info, qint64 row,
                              KTableViewDropOperation operation) override;
  bool acceptDrop(KTableView& table, const KDraggingInfo& info, qint64 row, KTableViewDropOperation operation) override;
  // ---- KTableViewDelegate
  std::optional<double> uniformRowHeight(KTableView& table) override;
  double heightOfRow(KTableView& table, qint64 row) override;
  void tableViewSelectionDidChange(KTableView& table) override;
  bool shouldTypeSelectForEvent(KTableView&, const QKeyEvent&, const QString&) override { return false; }
  void doubleAction(KTableView& table) override;
  // ---- ListTable
  QList<qint64> selectedRows() const override;
  qint64 numberOfRows() const override;
  void selectRow(qint64 row, bool scroll, bool extend, bool firstResponder) override;
  void reloadData() override;
  void reloadData(const QList<qint64>& selected) override;
  void rowsChanged(const QList<qint64>& removed, const QList<qint64>& inserted, const ListRowMotion& motion) override;
  void redrawRows(const QList<qint64>& rows) override;
  std::pair<qint64, qint64> visibleRows() const override;
  void layoutBanners() override {
    if (bannerLayout_) bannerLayout_();
  }
  // The list pane's layout of its banners.
  void setBannerLayout(std::function<void()> layout) { bannerLayout_ = std::move(layout); }
  // ---- MessageCellHost
  RowContext rowContext() const override;
  qint64 selectedFolderCode() const override;
  const PreferenceModel* preferences() const override { return prefs_.get(); }
  void markMessage(const LightModelPtr& message, int code) override;
  void showMenu(MessageCellView& cell, int tag) override;
  void cancelSend(const LightModelPtr& message) override {
    if (cancel_) cancel_(message);
  }

 private:
  QPointer<MessagesTableView> table_;
  std::weak_ptr<MessageListController> controller_;
  std::shared_ptr<PreferenceModel> prefs_;
  std::function<RowContext()> context_;
  std::shared_ptr<IconProxy> pictures_;
  std::function<qint64()> folderCode_;
  std::function<void()> bannerLayout_;
  std::function<void(const LightModelPtr&, int)> mark_;
  std::function<void(const LightModelPtr&)> cancel_;
  std::function<void(MessageCellView&, int)> menu_;
  std::shared_ptr<MessageListTransfer> transfer_;
  qint64 cellsMade_ = 0;
};

}  // namespace skylark
