// The plug-ins window, titled "Plugins": the plug-ins view as a window of its own.
#pragma once

#include "platform/ui/KWindow.h"
#include "ui/plugins/PluginsView.h"

namespace skylark {

class PluginsWindow final : public KWindow {
 public:
  explicit PluginsWindow(PluginsView::Ports ports, QWidget* parent = nullptr);
  PluginsView* view() const { return view_; }

 private:
  PluginsView* view_ = nullptr;
};

}  // namespace skylark
