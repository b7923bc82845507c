// The banner at the bottom of the list while the Trash or the Spam folder shows messages: "Delete
// all messages?" and a button that, after a confirmation giving the count, empties the folder.
#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "ui/appearance/FlippedView.h"
#include "ui/list/EmptyFolderRequest.h"

namespace skylark {

class BlockBtn;

class MessageEmptyLogView : public FlippedView {
 public:
  static constexpr double kHeight = 30;

  struct Hooks {
    std::function<FolderPtr()> selectedFolder;
    // The messages the list shows now, with their conversations.
    std::function<QList<LightModelPtr>()> listed;
    // Whether the list is in the Trash or Spam folder with messages in it.
    std::function<bool()> emptable;
    // The confirmation; true for OK.
    std::function<bool(const QString& messageText, const QString& informativeText)> confirm;
    std::function<void(const EmptyFolderRequest&)> empty;
    // The list pane's layout of its banners, which places this one; without it the banner
    // places itself.
    std::function<void()> layout;
  };

  explicit MessageEmptyLogView(const QRectF& frame);

  Hooks& hooks() { return hooks_; }
  BlockBtn* btnTrashMessage() const { return button_; }
  bool spamAction() const { return spam_; }

  // The button follows a newly selected Trash or Spam folder; other folders leave it.
  void selectedFolderChanged(qint64 folderCode);
  // The button's action: the confirmation, then the emptying. Whether something was emptied.
  bool emptyFolder();
  // Into view over the bottom of the pane when the list is emptable, else just below it (the
  // pane's layout when it has one).
  void place();

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  Hooks hooks_;
  BlockBtn* button_ = nullptr;
  bool spam_ = false;
  NotificationCenter::Token filterAnimation_;
};

}  // namespace skylark
