// Buttons whose whole look is a drawing block (normally a template of Templates): the push button
// BlockBtn with the hover fade and a switch mode, and the pop-up button BlockPopUpButton; both can
// show an attached pop-up window below themselves while the pointer is over them.
#pragma once

#include "platform/ui/KButton.h"
#include "ui/appearance/AttachedPopUp.h"
#include "ui/appearance/FadeButton.h"
#include "ui/appearance/HoverPopUpButton.h"

namespace skylark {

class KMenu;

class BlockBtn : public AttachedPopUpHost<FadeButton> {
 public:
  static constexpr float kRestingAlpha = 0.4f;

  // Borderless, momentary change; never takes the keyboard focus.
  explicit BlockBtn(const QRectF& frame, QWidget* parent = nullptr);
  ~BlockBtn() override;

  // The block draws the whole button; none means the platform's own drawing.
  void setBlockDrawingBlock(CellDrawer block) { setCellDrawer(std::move(block)); }
  const CellDrawer& blockDrawingBlock() const { return cellDrawer(); }

  // In switch mode the opacity shows the state: hovering while on, resting while off, also when
  // the pointer leaves.
  void setSwitchMode(bool on);
  bool switchMode() const { return switchMode_; }
  // In switch mode state 1 and 0 set the opacity at once; the mixed state leaves it.
  void setState(int state) override;

 protected:
  void didEnter() override { ShowAttached(); }
  void didExit() override { DestroyAttached(); }
  bool fadesOutOnExit() const override { return !(switchMode_ && state() == kOnState); }

 private:
  void setAlphaForState(int state);

  bool switchMode_ = false;
};

// A pop-up button drawn by its block: the title is the selected item's; a click opens the menu
// under the button, and choosing an item selects it and sends the button's action.
class BlockPopUpButton : public HoverPopUpButton {
 public:
  explicit BlockPopUpButton(const QRectF& frame, QWidget* parent = nullptr);
  ~BlockPopUpButton() override;

  void setPopDrawingBlock(CellDrawer block) { setCellDrawer(std::move(block)); }
  const CellDrawer& popDrawingBlock() const { return cellDrawer(); }

  KMenu* menu() const { return menu_; }
  void addItemWithTitle(const QString& title);
  void selectItemAtIndex(int index);
  int indexOfSelectedItem() const { return selected_; }
  QString titleOfSelectedItem() const;

 protected:
  void clicked() override;

 private:
  KMenu* menu_;
  int selected_ = -1;
};

}  // namespace skylark
