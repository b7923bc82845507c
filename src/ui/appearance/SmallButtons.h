// Push buttons that change one behaviour each: one that code cannot click, one that never takes
// the keyboard focus, and one whose bezel a delegate draws.
#pragma once

#include <functional>

#include "platform/ui/KButton.h"

namespace skylark {

// performClick does nothing: neither a key equivalent nor code sends its action; the mouse does.
class UnclickableButton : public KButton {
 public:
  using KButton::KButton;
  void performClick() override {}
};

// Never first responder: clicking it leaves the keyboard focus where it is.
class NoResponderButtom : public KButton {
 public:
  explicit NoResponderButtom(const QRectF& frame = QRectF(), QWidget* parent = nullptr) : KButton(frame, parent) {
    setAcceptsFirstResponder(false);
  }
};

// The cell of CellSubButton: hands the bezel to its delegate when it has one.
class CustomButtonCell {
 public:
  // What the delegate receives for one bezel.
  struct Bezel {
    KCanvas* canvas = nullptr;
    KButtonCell* cell = nullptr;
    KView* controlView = nullptr;
    QRectF frame;
    qint64 tagx = 0;
  };
  using Delegate = std::function<void(const Bezel& bezel)>;

  void Assign(Delegate delegate, qint64 tag) {
    delegatex_ = std::move(delegate);
    tagx_ = tag;
  }
  const Delegate& delegatex() const { return delegatex_; }
  qint64 tagx() const { return tagx_; }

 private:
  Delegate delegatex_;
  qint64 tagx_ = 0;
};

// A button whose bordered bezel the cell's delegate draws; without one the platform's bezel.
class CellSubButton : public KButton {
 public:
  using KButton::KButton;
  CustomButtonCell& customCell() { return custom_; }
  void drawCell(KCanvas& canvas, const QRectF& frame) override;

 private:
  CustomButtonCell custom_;
};

}  // namespace skylark
