// The plug-ins' items of the message menus: each hook is asked for the selection's items, every
// item and sub-item gets a record of its own earlier represented object and the messages, and an
// item without a picture gets the plug-in icon. A hook runs on the main thread while the menu is
// built, so it has a time limit: a hook that overran gives nothing that time and is not asked
// again for the rest of the run.
#pragma once

#include "app/menus/MessageMenuPorts.h"

#include <QSet>
#include <QString>

#include <any>
#include <chrono>
#include <functional>
#include <memory>

namespace skylark {

class Eventx;
class KMenuItem;

// What a plug-in item carries once the host has wrapped it.
struct PluginMenuAction {
  std::any representedObject;  // what the plug-in had put there
  QList<LightModelPtr> messages;
};

class PluginMenus {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kHookLimit{50};

  explicit PluginMenus(std::shared_ptr<PluginMenuHost> host, Clock clock = {});

  // The calendar's two items ("Create Calendar Event", "Create Reminder") come first when set.
  void setCalendar(std::shared_ptr<Eventx> calendar) { calendar_ = std::move(calendar); }
  const std::shared_ptr<Eventx>& calendar() const { return calendar_; }

  // The calendar's items and then every hook's for the messages, wrapped; the caller owns them.
  QList<KMenuItem*> PluginMenu(const QList<LightModelPtr>& messages);
  // "Send to" with a submenu "pluginmenu" of those items, attached even when empty.
  KMenuItem* PluginEventMenuItem(const QList<LightModelPtr>& messages);

  // The hooks skipped for overrunning, by name.
  QSet<QString> skipped() const { return skipped_; }

 private:
  std::shared_ptr<PluginMenuHost> host_;
  std::shared_ptr<Eventx> calendar_;
  Clock clock_;
  QSet<QString> skipped_;
};

}  // namespace skylark
