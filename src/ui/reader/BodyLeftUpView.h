// The action strip of a message cell: Reply, Reply All, Forward and the menu button, 290 x 32 at
// the right of the header, shown on the open row and on rows shown in full. Main thread.
#pragma once

#include "platform/ui/KView.h"
#include "model/LightModel.h"

namespace skylark {

class BlockBtn;
class BodyCellHost;

class BodyLeftUpView : public KView {
 public:
  BodyLeftUpView(const QRectF& frame, BodyCellHost* controller);

  void PopulateLeftUpView(const LightModelPtr& message, qint64 row);
  void ManageVisibility();

  void Reply();
  void ReplyAll();
  void Forward();
  void Show();

  BlockBtn* replyBtn() const { return reply_; }
  BlockBtn* replyAllBtnNew() const { return replyAll_; }
  BlockBtn* ffwdBtn() const { return forward_; }
  BlockBtn* db() const { return menu_; }
  bool buttonsVisible() const { return buttonsVisible_; }

  void drawRect(KCanvas&, const QRectF&) override {}

 private:
  LightModelPtr Message() const;  // the cell's current message

  BodyCellHost* controller_;
  BlockBtn* menu_ = nullptr;
  BlockBtn* forward_ = nullptr;
  BlockBtn* reply_ = nullptr;
  BlockBtn* replyAll_ = nullptr;
  LightModelPtr message_;
  qint64 row_ = -1;
  bool buttonsVisible_ = false;
};

}  // namespace skylark
