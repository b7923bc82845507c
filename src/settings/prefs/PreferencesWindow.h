// The preferences window: the toolbar of seven items over the pane shown, titled with the pane's
// title. It is made at its first opening, with every pane; a switch keeps the window's top-left
// corner and animates its size to the new pane's (only the size, where the compositor places
// windows itself).
#pragma once

#include <QMap>
#include <QPointer>

#include <memory>

#include "platform/ui/KWindow.h"
#include "settings/prefs/PreferencesWindowModel.h"
#include "settings/prefs/PrefsPorts.h"

class QVariantAnimation;

namespace skylark {

class ConfigController;
class AccountConfigView;
class GeneralView;
class KToolbar;
class KView;
class SerialQueue;
class UserDefaults;

class PreferencesWindow : public KWindow {
 public:
  static constexpr int kAnimationMs = 400;

  PreferencesWindow(std::shared_ptr<PreferencesWindowModel> model, std::shared_ptr<ConfigController> controller, PrefsPorts ports);
  ~PreferencesWindow() override;

  PreferencesWindowModel& model() { return *model_; }
  KToolbar* toolbar() const { return toolbar_; }
  // The pane in a slot (a placeholder for a pane not built yet).
  KView* pane(int index) const { return panes_.value(index); }
  KView* currentPane() const { return pane(model_->currentIndex()); }
  AccountConfigView* accountsPane() const { return accounts_; }
  // A switch, as a click on the pane's toolbar item makes it.
  void changeIndex(int index);
  // Tests and benchmarks: switches resize at once.
  void setAnimated(bool animated) { animated_ = animated; }
  // The window comes to the front: the default-mail-program box asks the desktop again.
  void windowBecameKey();

 protected:
  void changeEvent(QEvent* event) override;
  // A switch still fading when the window goes ends there: it opens again on one pane.
  void hideEvent(QHideEvent* event) override;

 private:
  void showPane(int index);
  double chromeHeight() const;
  void keepPane(int index);

  std::shared_ptr<PreferencesWindowModel> model_;
  std::shared_ptr<ConfigController> controller_;
  KToolbar* toolbar_ = nullptr;
  KView* content_ = nullptr;
  QMap<int, KView*> panes_;
  GeneralView* general_ = nullptr;
  AccountConfigView* accounts_ = nullptr;
  QPointer<QVariantAnimation> animation_;
  bool animated_ = true;
  // Where the pane shown is kept for the next start, written on the store's queue.
  UserDefaults* defaults_ = nullptr;
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace skylark
