// The Services pane's list: the eight services in their fixed order, each over its client, the
// table's data source and delegate, and the settings box of each service. Made once by the
// composition root at start-up; the pane's table is handed to it when the pane is built.
#pragma once

#include <QHash>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "settings/prefs/ConfigServiceModel.h"

namespace skylark {

class KView;

class ConfigServicesTableView : public KTableView {
 public:
  explicit ConfigServicesTableView(const QRectF& frame);
};

class ConfigServicesController : public KTableViewDataSource,
                                 public KTableViewDelegate,
                                 public std::enable_shared_from_this<ConfigServicesController> {
 public:
  // The settings box of a service, made anew at every selection in the frame given; null: the
  // service's stand-in box.
  using BoxMaker = std::function<KView*(const ConfigServiceModel& service, const QRectF& frame)>;
  struct Ports {
    // The clients by code; a code without one is a stand-in that is never set up.
    QHash<quint64, std::shared_ptr<ServiceClient>> clients;
    BoxMaker makeBox;
  };
  static std::shared_ptr<ConfigServicesController> create(Ports ports);

  const QList<ConfigServicePtr>& data() const { return data_; }
  // The stand-ins among the clients, by name, in list order.
  QStringList standIns() const;

  void AssignTable(ConfigServicesTableView* table);
  ConfigServicesTableView* table() const { return table_.data(); }
  // On the main thread (at once when there, else later): reloads the table and selects its
  // first row.
  void RefreshTable();
  QList<ConfigServicePtr> GetSelectedConfigServices() const;
  ConfigServicePtr SelectedConfigService() const;
  // The box of the service: the maker's, else the stand-in's.
  KView* makeBox(const ConfigServiceModel& service, const QRectF& frame) const;

  qint64 numberOfRowsInTableView(KTableView& table) override;
  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override;
  KTableRowView* rowViewForRow(KTableView& table, qint64 row) override;
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }
  bool shouldSelectRow(KTableView&, qint64) override { return true; }
  void tableViewSelectionDidChange(KTableView& table) override;

  static constexpr double kRowHeight = 45;

 private:
  explicit ConfigServicesController(Ports ports);

  Ports ports_;
  QList<ConfigServicePtr> data_;
  QPointer<ConfigServicesTableView> table_;
};

}  // namespace skylark
