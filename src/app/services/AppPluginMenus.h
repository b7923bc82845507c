// The plug-ins' items in the message menus: each enabled plug-in with the menu hook offers the
// items its metadata declares, so opening a menu never calls a host. Choosing one calls the
// plug-in with the item's action and a snapshot of the chosen messages, and waits for nothing.
#pragma once

#include <QCborMap>

#include <memory>

#include "app/menus/MessageMenuPorts.h"

namespace skylark {

class SLPluginManager;

class PluginMenuItems final : public PluginMenuHost {
 public:
  static inline const QString kHook = QStringLiteral("slpMenuActionItem:");

  explicit PluginMenuItems(std::weak_ptr<SLPluginManager> manager) : manager_(std::move(manager)) {}
  std::vector<std::shared_ptr<PluginMenuHook>> menuHooks() const override;

  // What a plug-in is given of a chosen message: account and row id, subject, Message-ID.
  static QCborMap snapshotOf(const LightModelPtr& message);

 private:
  std::weak_ptr<SLPluginManager> manager_;
};

}  // namespace skylark
