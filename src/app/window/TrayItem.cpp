// Making and removing the tray item and its menu.
#include "app/window/TrayItem.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include "app/window/StatusView.h"
#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KStatusItem.h"

namespace skylark {

TrayItem::TrayItem(std::shared_ptr<StatusView> view, Actions actions, QObject* parent)
    : QObject(parent), view_(std::move(view)), actions_(std::move(actions)) {}

TrayItem::~TrayItem() = default;

qint64 TrayItem::effectiveMode(qint64 mode, bool trayAvailable) {
  // Tray only makes no sense without a tray, so mode 2 becomes 0; the other modes pass through.
  if (mode == 2 && !trayAvailable) return 0;
  return mode;
}

void TrayItem::CreateStatusBar(qint64 mode) {
  // An existing item is kept as it is, so another mode takes effect only after RemoveStatusBar().
  if (item_) return;
  item_ = std::make_unique<KStatusItem>();
  item_->pressed = [this] { view_->mouseDown(); };
  item_->released = [this] {
    // The press's rules were queued; the highlight ends after them.
    MainQueue::shared()->async([self = QPointer<TrayItem>(this)] {
      if (self) self->view_->mouseUp();
    });
  };
  // In the other modes there is no menu, and ShowStatusMenu() then does nothing.
  if (mode == 2 && !menu_) {
    menu_ = std::make_unique<QMenu>(QStringLiteral("StatusMenu"));
    const auto add = [this](const char* title, std::function<void()> action, bool deselect) {
      QAction* a = menu_->addAction(L(title));
      connect(a, &QAction::triggered, this, [this, action, deselect] {
        if (action) action();
        if (deselect) view_->Deselect();
      });
      return a;
    };
    add("New Message", actions_.newMessage, true);
    menu_->addSeparator();
    add("Preferences", actions_.preferences, true)->setShortcut(QKeySequence(QKeySequence::Preferences));
    menu_->addSeparator();
    add("Quit", actions_.quit, false);
    connect(menu_.get(), &QMenu::aboutToHide, this, [this] { view_->menuDidClose(); });
    item_->setMenu(menu_.get());
  }
  redraw();
}

void TrayItem::RemoveStatusBar() {
  // The item goes first because it was given a plain pointer to the menu.
  item_.reset();
  menu_.reset();
}

void TrayItem::ShowStatusMenu() {
  if (!item_ || !menu_) return;
  MainQueue::shared()->async([self = QPointer<TrayItem>(this)] {
    // Checked again, as the item may have been removed while this call was waiting.
    if (self && self->item_) self->item_->popUpMenu();
  });
}

void TrayItem::redraw() {
  if (!item_) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Drawn at the primary screen's pixel ratio, or at 1.0 when there is no screen.
  item_->setImage(view_->render(screen ? screen->devicePixelRatio() : 1.0, false));
}

}  // namespace skylark
