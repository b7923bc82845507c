// The Services pane on screen: the list of services at the left (45-point rows of icon, name and
// "Enabled" or "Disabled"), the settings box of the selected service at the right. Every row
// redraws when the selection changes and when any service says its link changed; the box is
// made anew at every selection, so it always shows the service as it is now.
#pragma once

#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KView.h"
#include "settings/prefs/ConfigServiceModel.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class ConfigServicesController;
class ConfigServicesTableView;
class KCanvas;

class ConfigServicesCellView : public KView {
 public:
  static inline const QString kIdentifier = QStringLiteral("MyView_ConfigServicesCellView");
  explicit ConfigServicesCellView(const QRectF& frame);

  void Populate(const ConfigServicePtr& service);
  const ConfigServicePtr& cf() const { return cf_; }
  bool isSelected() const;
  // How many times the cell was drawn (tests see a redraw through it).
  int drawings() const { return drawings_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void drawCell(KCanvas& canvas);

  ConfigServicePtr cf_;
  std::vector<NotificationCenter::Token> observers_;
  int drawings_ = 0;
};

// The box of a service whose settings this edition does not carry: its name and a note, by
// default "<name> is not available in this edition."
class ServiceUnavailableBox : public FlippedView {
 public:
  ServiceUnavailableBox(const QRectF& frame, const QString& serviceName, const QString& note = {});
  QString text() const;

 private:
  class KLabel* note_ = nullptr;
};

class ConfigServicesRightView : public FlippedView {
 public:
  // `paneBox` makes the boxes the pane's own ports answer (null: the controller's box).
  using PaneBox = std::function<KView*(const ConfigServiceModel& service, const QRectF& frame)>;
  ConfigServicesRightView(const QRectF& frame, std::weak_ptr<ConfigServicesController> controller, PaneBox paneBox = {});
  KView* replaceView() const { return replaceView_; }
  // Shows the box of the selected service (main thread).
  void ConfigServicesSelected();

 private:
  std::weak_ptr<ConfigServicesController> controller_;
  PaneBox paneBox_;
  KView* replaceView_ = nullptr;
  std::weak_ptr<ConfigServiceModel> shown_;  // the service whose box replaceView_ is
  NotificationCenter::Token selected_;
};

class ConfigServicesView : public FlippedView {
 public:
  ConfigServicesView(const QRectF& frame, std::shared_ptr<ConfigServicesController> controller,
                     ConfigServicesRightView::PaneBox paneBox = {});
  ConfigServicesTableView* table() const { return table_; }
  ConfigServicesRightView* rightView() const { return right_; }

 private:
  std::shared_ptr<ConfigServicesController> controller_;
  ConfigServicesTableView* table_ = nullptr;
  ConfigServicesRightView* right_ = nullptr;
};

}  // namespace skylark
