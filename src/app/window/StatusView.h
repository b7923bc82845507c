// The tray item's picture and rules: the program's icon (plain, new-mail, highlighted, dark), the
// unread count beside it, the highlight while pressed or while the menu is open, the new-mail mark
// set while the program is in the background, and what a click does in each presence mode.
#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace skylark {

class StatusView {
 public:
  enum class Picture { Normal, NewMail, Highlighted, Dark };

  struct Hooks {
    std::function<bool()> showCount;        // PrefUseShowDockIconNumber
    std::function<qint64()> presenceMode;   // PrefDockIconStatus: 0 Dock and tray, 1 Dock, 2 tray only
    std::function<bool()> applicationActive;
    std::function<bool()> mainWindowVisible;
    std::function<bool()> mainWindowOnCurrentDesktop;
    std::function<void()> showMainWindow;   // Show
    std::function<void()> showHideMainWindow;  // ShowHide
    std::function<void()> popUpMenu;        // only when the item has a menu
    std::function<void()> redraw;           // draw the item again (main thread)
    std::function<bool()> darkPanel;        // the panel behind the tray is dark
  };

  static constexpr int kHeight = 20;
  static constexpr int kEmptyWidth = 29;

  explicit StatusView(Hooks hooks);

  // A new count text, on the main thread; ignored while the count preference is off.
  void AssignBadge(const QString& text);
  // New mail arrived; any thread. Marks the icon only while the program is in the background.
  void News();
  void NoNews();
  void Select();
  void Deselect();

  // A click: the press highlights and queues the click rules; the release ends the highlight.
  void mouseDown();
  void mouseUp();
  void menuDidClose() { Deselect(); }

  bool selected() const { return selected_.load(); }
  bool news() const { return news_.load(); }
  QString docStr() const;
  QSize size() const;
  void setFont(const QFont& font) { font_ = font; }

  Picture picture(bool dark) const;
  // The whole item at the pixel ratio.
  QImage render(qreal devicePixelRatio, bool dark) const;
  // The 21 by 21 point icon of one picture.
  static QImage icon(Picture picture, qreal devicePixelRatio);

 private:
  void Displayx();
  void clicked();
  void later(std::function<void()> block, bool atOnceOnMain = false);

  Hooks hooks_;
  std::atomic<bool> selected_{false};
  std::atomic<bool> news_{false};
  mutable std::mutex mutex_;
  QString docStr_ = QStringLiteral("");
  int width_ = kEmptyWidth;
  QFont font_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
