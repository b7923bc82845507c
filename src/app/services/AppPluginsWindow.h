// The plug-in manager as the program builds it over its data folder, and the plug-ins window made
// over it at each opening (the window service keeps one at a time and raises it when asked again).
#pragma once

#include <QUrl>

#include <functional>
#include <optional>
#include <memory>

#include "platform/foundation/Error.h"
#include "ui/plugins/PluginsView.h"

namespace skylark {

class Desktop;
class KWindow;
class SLPluginManager;

class AppPluginsWindow {
 public:
  // The manager over Plugins, PluginsData and General/Plugins.json; reading nothing when plug-ins
  // are switched off or the program started in safe mode.
  static std::shared_ptr<SLPluginManager> buildManager();
  // The host program: beside the program when installed, else the build tree's own.
  static QString hostProgram();

  AppPluginsWindow(std::weak_ptr<SLPluginManager> manager, std::function<std::shared_ptr<Desktop>()> desktop)
      : manager_(std::move(manager)), desktop_(std::move(desktop)) {}
  // A new window; the list is read again as it opens. Null with the error filled when plug-ins
  // are off.
  KWindow* makeWindow(Error* error) const;
  // The preferences' Plug-ins pane: each call makes a plug-ins view of its own (its own list and
  // selection), asking consent over itself. Null when plug-ins are off for the run.
  std::function<QWidget*()> paneMaker() const;

 private:
  // The view's ports over the manager, its list read again; null when plug-ins are off.
  static std::optional<PluginsView::Ports> viewPorts(const std::weak_ptr<SLPluginManager>& manager,
                                                    const std::function<std::shared_ptr<Desktop>()>& desktop);

 public:

 private:
  std::weak_ptr<SLPluginManager> manager_;
  std::function<std::shared_ptr<Desktop>()> desktop_;
};

}  // namespace skylark
