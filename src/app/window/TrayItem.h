// The tray item's life: made in presence modes 0 and 2 (with its menu in mode 2), removed in mode
// 1, its view kept for the whole run so the count survives. On a desktop without a tray, mode 2
// would leave the program without any presence, so it counts as mode 0 there.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QMenu;

namespace skylark {

class KStatusItem;
class StatusView;

class TrayItem : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> newMessage;   // NewMessageMenu:
    std::function<void()> preferences;  // PreferencesMenu:
    std::function<void()> quit;         // QuitMenu:
  };

  TrayItem(std::shared_ptr<StatusView> view, Actions actions, QObject* parent = nullptr);
  ~TrayItem() override;

  // The mode in force: 2 becomes 0 when the desktop has no tray.
  static qint64 effectiveMode(qint64 mode, bool trayAvailable);

  void CreateStatusBar(qint64 mode);
  void RemoveStatusBar();
  void ShowStatusMenu();
  // Draws the view into the item again.
  void redraw();

  bool exists() const { return item_ != nullptr; }
  bool hasMenu() const { return menu_ != nullptr; }
  const std::shared_ptr<StatusView>& view() const { return view_; }

 private:
  std::shared_ptr<StatusView> view_;
  Actions actions_;
  std::unique_ptr<KStatusItem> item_;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace skylark
