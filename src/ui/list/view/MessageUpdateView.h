// The strip at the bottom of the message list while the selected folder synchronises or a message
// is sent: the folder's last update (or the first synchronisation's progress by account and
// folder), the subject being sent with its progress and a Cancel button, and the activity
// indicator. It follows the refresh's and the send path's notifications and slides over the
// bottom of the list's scroll view, or below the pane when idle.
#pragma once

#include <functional>
#include <memory>

#include "model/ModelServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KView.h"
#include "ui/list/SyncStripState.h"

namespace skylark {

class BlockBtn;
class DispatchTimer;
class KScrollView;
class QuillProgressIndicator;

class MessageUpdateView : public KView {
 public:
  static constexpr double kHeight = 60;

  struct Hooks {
    std::function<FolderPtr()> selectedFolder;  // Logic's selected folder
    std::function<void()> cancelSend;           // every account cancels the message it sends
    std::function<qint64()> theme;
    std::function<bool()> useProfileColor;
    std::function<QString(const QDateTime&)> dateText;
    // The error of the folder's account while it is in error, else empty.
    std::function<QString(const FolderPtr&)> accountError;
  };

  explicit MessageUpdateView(const QRectF& frame);
  ~MessageUpdateView() override;

  Hooks& hooks() { return hooks_; }
  void setScrollLeft2(KScrollView* scroll) { scrollLeft2_ = scroll; }
  KScrollView* scrollLeft2() const { return scrollLeft2_; }
  const SyncStripState& state() const { return state_; }
  bool Showing() const { return state_.Showing(); }
  BlockBtn* cancelButton() const { return cancelSend_; }
  QuillProgressIndicator* progress() const { return progress_; }

  // The handlers, on the main thread.
  void StartCheckingFolder(const FolderPtr& synced);
  void StopCheckingfolder();
  void StartSendingMessage(const LightModelPtr& message);
  void CurrentSendingMessage(const LightModelPtr& message);
  void StopSendingMessage();
  // Reads the synced folder's counts again (the timer's step while a first synchronisation runs).
  void pollFirstSync();
  // Follows the selected folder's own first synchronisation (the standing timer's step).
  void followSelected();

  void layoutCustom();
  void Stop();
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void observe();

  Hooks hooks_;
  SyncStripState state_;
  KScrollView* scrollLeft2_ = nullptr;
  BlockBtn* cancelSend_ = nullptr;
  QuillProgressIndicator* progress_ = nullptr;
  std::weak_ptr<FolderModel> synced_;
  std::shared_ptr<DispatchTimer> poll_, follow_;
  std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace skylark
