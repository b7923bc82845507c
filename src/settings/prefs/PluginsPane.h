// The preferences' Plug-ins pane: the program's plug-ins view in the pane's slot, filling it.
#pragma once

#include <functional>

#include "ui/appearance/FlippedView.h"

namespace skylark {

class PluginsPane : public FlippedView {
 public:
  PluginsPane(QSizeF size, const std::function<QWidget*()>& makeView);
  QWidget* view() const { return view_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* view_ = nullptr;
};

}  // namespace skylark
