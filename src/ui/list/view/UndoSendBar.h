// The Undo bar over the bottom of a list of messages (the main window's list, a reader window's
// conversation): "Sending in 10 s — Undo" while the message the user just sent waits out its send
// delay, "Already sending — Cancel" once it is on its way. It reads its state from the outbox's
// offers each time they change and four times a second while it shows, on the main thread.
#pragma once

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KView.h"
#include "ui/list/UndoSendStrip.h"

namespace skylark {

class BlockBtn;
class DispatchTimer;

class UndoSendBar : public KView {
  Q_OBJECT  // found among the pane's views by its class

 public:
  static constexpr double kHeight = 32;

  // `offersChanged` is the notification the port's owner posts when its offers change.
  UndoSendBar(const QRectF& frame, std::shared_ptr<UndoSendPort> port, const QString& offersChanged);
  ~UndoSendBar() override;

  const UndoSendStrip& strip() const { return strip_; }
  BlockBtn* button() const { return button_; }
  // Reads the offers again and shows, hides or moves the bar.
  void refresh();
  // Where the bar sits while it shows (its parent's coordinates); asked at every refresh.
  void setPlacement(std::function<QRectF()> placement) { placement_ = std::move(placement); }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 private:
  void layoutButton();
  void follow(bool shown);

  UndoSendStrip strip_;
  BlockBtn* button_ = nullptr;
  std::function<QRectF()> placement_;
  std::shared_ptr<DispatchTimer> ticks_;
  NotificationCenter::Token token_;
};

}  // namespace skylark
