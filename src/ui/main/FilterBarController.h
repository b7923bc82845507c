// When the quick-filter bar slides in over the list column in place of the folder title, and when
// it slides out: a show waits 0.25 s for the pointer to rest, a quick filter or the setting keeps
// it, a pressed button blocks it, and a narrow column hides it at once. `filterVisible` says where
// the bar is going. Every show and hide carries a generation, so the fade of an earlier one that
// ends late never hides the bar a later one showed.
#pragma once

#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>

namespace skylark {

class KView;

class FilterBarController {
 public:
  static constexpr double kDelay = 0.25, kSlide = 0.2, kFadeIn = 0.2, kFadeOut = 0.4;

  struct Ports {
    std::function<bool()> canShow;      // the column is wide enough
    std::function<bool()> inZone;       // the pointer is over the filter bar's column
    std::function<bool()> mouseDown;    // a left button is down or dragging
    std::function<bool()> isFiltering;  // a quick filter is on
    std::function<bool()> settingOn;    // the user keeps the filter bar shown
  };

  FilterBarController(KView* filterBar, KView* title, Ports ports, double barHeight = 38);

  bool filterVisible() const { return filterVisible_; }
  // Places the filter bar at `frame` (from BarFilterFrame) and shows or hides it by the filter
  // state and the setting; a column too narrow hides its view at once.
  void updateFilter(const QRectF& frame);
  // force: asked by the program (setting, filter state); otherwise by the pointer.
  void showFilter(bool force);
  void hideFilter(bool force);

  // The resting places of both views.
  double filterShownY() const { return 0; }
  double filterHiddenY() const { return height_ - 30; }
  double titleShownY() const { return 11; }
  double titleHiddenY() const { return 30 - height_; }

 private:
  void slide(double filterY, double titleY);
  void fade(bool in, std::uint64_t generation);

  QPointer<KView> filter_, title_;
  Ports ports_;
  double height_;
  bool filterVisible_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for the delayed steps
};

}  // namespace skylark
