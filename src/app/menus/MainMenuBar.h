// A window's menu bar: inside the window (a bar without a window is never shown on Linux desktops),
// with menus of its own that hold the model's one set of items and run the model's one
// validation when they open; the Messages menu first gets its Folder and Labels items.
#pragma once

#include <QMenuBar>
#include <QPointer>

namespace skylark {

class KMenu;
class MainMenuController;
class MainMenuModel;

class MainMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  MainMenuBar(MainMenuModel& model, MainMenuController& controller, QWidget* parent = nullptr);

  // This bar's own menu for the model's top-level menu `index` (0 File … 7 Help).
  KMenu* menuAt(int index) const;

 private:
  void retitle();

  QPointer<MainMenuModel> model_;
  QList<KMenu*> menus_;
};

}  // namespace skylark
