/*
 * Builds one record for each code in the list order and serves those records to the table as its
 * data source and delegate. Row numbers index data_ directly, so the list is filled in the
 * constructor and not reordered afterwards. A selection change is sent out as a notice without a
 * payload, and receivers come back through SelectedConfigService to learn what is selected. The
 * table is held weakly, so the selection reads as empty once the table is gone.
 */
#include "settings/prefs/ConfigServicesController.h"

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KTableRowView.h"
#include "settings/prefs/ConfigServicesView.h"

namespace skylark {

ConfigServicesTableView::ConfigServicesTableView(const QRectF& frame) : KTableView(frame) {
  setObjectName(QStringLiteral("ConfigServicesTableView"));
  setColumnIdentifier(QStringLiteral("col"));
  setIntercellSpacing(QSizeF(0, 0));
  setBackgroundColor(Qt::transparent);
  setRowHeight(ConfigServicesController::kRowHeight);
}

// The constructor is private, so std::make_shared cannot reach it. Going through here also ensures
// a shared owner, without which weak_from_this would hand out empty pointers in AssignTable and
// RefreshTable.
std::shared_ptr<ConfigServicesController> ConfigServicesController::create(Ports ports) {
  return std::shared_ptr<ConfigServicesController>(new ConfigServicesController(std::move(ports)));
}

ConfigServicesController::ConfigServicesController(Ports ports) : ports_(std::move(ports)) {
  for (quint64 type : ConfigServiceModel::listOrder()) {
    std::shared_ptr<ServiceClient> client = ports_.clients.value(type);
    // A missing code and a null client end up the same way, so the records in data_ have a client
    // and standIns can call it unchecked. Without a client for code 8, the Box row gets one that
    // calls itself "Box (not in this edition)".
    if (!client) client = std::make_shared<UnavailableService>(ConfigServiceModel::nameOf(type));
    data_ << ConfigServiceModel::initWithConfigServiceType(type, std::move(client));
  }
}

QStringList ConfigServicesController::standIns() const {
  QStringList names;
  for (const ConfigServicePtr& s : data_)
    if (const QString name = s->client()->standInName(); !name.isEmpty()) names << name;
  return names;
}

void ConfigServicesController::AssignTable(ConfigServicesTableView* table) {
  table_ = table;
  if (!table) return;
  // One row at most and, by the user, never none: the right side shows a single box and has no
  // view for an empty selection.
  table->setAllowsMultipleSelection(false);
  table->setAllowsEmptySelection(false);
  table->setDataSource(weak_from_this());
  table->setDelegate(weak_from_this());
}

void ConfigServicesController::RefreshTable() {
  // Captured weakly because the deferred run may come after the controller or its table has gone;
  // it then does nothing.
  auto refresh = [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || !self->table_) return;
    self->table_->reloadData();
    self->table_->selectRowIndexes(KIndexSet{0}, false);
  };
  if (MainQueue::isMainThread()) refresh();
  else MainQueue::shared()->async(std::move(refresh));
}

QList<ConfigServicePtr> ConfigServicesController::GetSelectedConfigServices() const {
  QList<ConfigServicePtr> out;
  if (!table_) return out;
  // The row check keeps a selection that does not fit data_ from indexing past its end.
  for (qint64 row : table_->selectedRowIndexes().toVector())
    if (row >= 0 && row < data_.size()) out << data_[row];
  return out;
}

ConfigServicePtr ConfigServicesController::SelectedConfigService() const {
  const QList<ConfigServicePtr> selected = GetSelectedConfigServices();
  return selected.isEmpty() ? nullptr : selected.first();
}

// The frame and service go to the port first; a missing port or a null answer falls back to the
// plain note. The result is therefore never null, and the caller takes the new view over.
KView* ConfigServicesController::makeBox(const ConfigServiceModel& service, const QRectF& frame) const {
  if (ports_.makeBox)
    if (KView* box = ports_.makeBox(service, frame)) return box;
  return new ServiceUnavailableBox(frame, service.serviceName());
}

qint64 ConfigServicesController::numberOfRowsInTableView(KTableView&) { return data_.size(); }

KView* ConfigServicesController::viewForTableColumn(KTableView& table, const QString&, qint64 row) {
  // The cast gives null both when there is no cell to reuse and when the view is of another type,
  // and a new cell is made in either case. Populate then gives a reused cell the service of its
  // new row.
  auto* cell = dynamic_cast<ConfigServicesCellView*>(table.makeViewWithIdentifier(ConfigServicesCellView::kIdentifier));
  if (!cell) {
    cell = new ConfigServicesCellView(QRectF(0, 0, table.bounds().width(), 0));
    cell->setViewId(ConfigServicesCellView::kIdentifier);
  }
  if (row >= 0 && row < data_.size()) cell->Populate(data_[row]);
  return cell;
}

KTableRowView* ConfigServicesController::rowViewForRow(KTableView& table, qint64) {
  return new KTableRowView(QRectF(0, 0, table.bounds().width(), 0));
}

void ConfigServicesController::tableViewSelectionDidChange(KTableView&) {
  // Posted for later delivery, so a receiver that asks for the selection sees it as it is at that
  // time, not as it was at the posting.
  NotificationCenter::defaultCenter().postAsync(Notification(kConfigServicesSelected));
}

}  // namespace skylark
