// The block-drawn buttons.
#include "ui/appearance/BlockBtn.h"

#include "platform/ui/KMenu.h"
#include "platform/ui/KTrackingArea.h"

namespace skylark {

// Implements a button whose alpha can follow its on or off state, and one that shows a menu and
// takes its title from the selected item. In the menu button, a click opens the menu, and the
// chosen item's block selects first and sends the action second, so the action's receiver already
// finds the new selection.
BlockBtn::BlockBtn(const QRectF& frame, QWidget* parent)
    : AttachedPopUpHost<FadeButton>(frame, kRestingAlpha, parent) {
  setBordered(false);
  setButtonType(KButtonType::momentaryChange);
  setAcceptsFirstResponder(false);
}

BlockBtn::~BlockBtn() = default;

void BlockBtn::setAlphaForState(int state) {
  // A state that is neither on nor off keeps the current alpha.
  const double want = state == kOnState ? hoveringAlpha() : (state == kOffState ? restingAlpha() : alphaValue());
  if (want != alphaValue()) setAlphaValue(want);
}

void BlockBtn::setSwitchMode(bool on) {
  switchMode_ = on;
  // Turning the mode on applies the present state at once; turning it off leaves the alpha as it
  // stands.
  if (on) setAlphaForState(state() == kOnState ? kOnState : kOffState);
}

void BlockBtn::setState(int state) {
  if (switchMode_) setAlphaForState(state);
  AttachedPopUpHost<FadeButton>::setState(state);
}

BlockPopUpButton::BlockPopUpButton(const QRectF& frame, QWidget* parent)
    : HoverPopUpButton(frame, parent), menu_(new KMenu(QString(), this)) {
  setBordered(false);
  menu_->setAutoenablesItems(false);
  new KTrackingArea(this, bounds(),
                    KTrackingArea::MouseEnteredAndExited | KTrackingArea::ActiveAlways | KTrackingArea::InVisibleRect,
                    {[this] { mouseEntered(); }, [this] { mouseExited(); }, {}});
}

BlockPopUpButton::~BlockPopUpButton() = default;

void BlockPopUpButton::addItemWithTitle(const QString& title) {
  KMenuItem* item = menu_->addItem(title, QByteArray());
  const int index = menu_->numberOfItems() - 1;
  // The index is captured when the item is added, 2 for the third, so it is right only while items
  // keep their positions.
  item->setBlock([this, index](KMenuItem*) {
    selectItemAtIndex(index);
    sendAction();
  });
  // While nothing is selected, a newly added item becomes the selection without sending the
  // action.
  if (selected_ < 0) selectItemAtIndex(index);
}

void BlockPopUpButton::selectItemAtIndex(int index) {
  const QList<KMenuItem*> items = menu_->items();
  if (index < 0 || index >= items.size()) return;
  selected_ = index;
  for (int i = 0; i < items.size(); ++i) items[i]->setState(i == index ? KMenuItem::State::On : KMenuItem::State::Off);
  setTitle(items[index]->title());
}

QString BlockPopUpButton::titleOfSelectedItem() const {
  const QList<KMenuItem*> items = menu_->items();
  return selected_ >= 0 && selected_ < items.size() ? items[selected_]->title() : QString();
}

void BlockPopUpButton::clicked() { menu_->popUpBelow(this); }

}  // namespace skylark
