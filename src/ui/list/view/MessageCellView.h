// One row of the message list: its small controls (the menu button revealed on rest with its
// three companions, the star, the unread dot, the flag, the important mark, the cross of a
// message being sent and the Cancel of one in the send delay), created once and kept across
// reuse; binding copies what the row shows; the row's pixels come from its row image.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>

#include "model/LightModel.h"
#include "platform/ui/KView.h"
#include "ui/list/rows/RowCanvas.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/rows/RowLayout.h"

namespace skylark {

class BlockBtn;
class DropButton;
class MessageCellHost;
class KTableRowView;

class MessageCellView : public KView {
 public:
  static inline const QString kIdentifier = QStringLiteral("MyView_Messagex");
  static constexpr int kRevealDelayMs = 300;

  explicit MessageCellView(const QRectF& frame = QRectF(0, 0, 380, 86));
  ~MessageCellView() override;

  // Binds the cell to a message; the host stays the cell's until the next binding.
  void Layoutx(const LightModelPtr& message, MessageCellHost* host);
  // The same with what the row shows already copied (Layoutx copies it from the record).
  void bindContent(const LightModelPtr& message, RowContent content, MessageCellHost* host);
  // Re-reads what the row shows of its message (the flags changed, the send moved on).
  void Refreshx();
  // The controls' states again, without re-reading the message.
  void Displayx();

  const LightModelPtr& message() const { return message_; }
  const RowContent& content() const { return content_; }
  const RowLayout& layout() const { return layout_; }
  bool menuVisible() const { return menuVisible_; }
  bool hover() const { return hover_; }
  bool isSelected() const;
  KTableRowView* rowView() const;
  RowCanvas& rowCanvas() { return canvas_; }
  // The element under a point of the cell: the same layout as the painting.
  RowPart partAtPoint(QPointF point) const;

  // Hover reveal: entering starts the 0.3 s delay; leaving hides the buttons.
  void mouseEntered();
  void mouseExited();

  DropButton* db() const { return db_; }
  DropButton* lb() const { return lb_; }
  DropButton* folderb() const { return folderb_; }
  DropButton* markb() const { return markb_; }
  DropButton* cr() const { return cr_; }
  DropButton* flagButton() const { return flagButton_; }
  BlockBtn* starredButton() const { return starredButton_; }
  BlockBtn* unreadButton() const { return unreadButton_; }
  BlockBtn* cancelSend() const { return cancelSend_; }
  KView* importantButton() const { return importantButton_; }

  // Actions of the controls.
  void Starred();
  void Unread();
  void Important();
  void CancelSend();
  void UpdateFlagBtn();
  void manageCancel();

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  // The row image drawn now with what the row shows (its sender's new picture), and shown: the
  // turn a row that waited for its picture gets.
  void drawPictureNow();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The row's content from what is in memory; a detail not there is read on a worker and the row
  // drawn again.
  RowContent contentFromMemory(const LightModelPtr& message, MessageCellHost* host);
  void makeControls();
  void reveal();
  void hideHoverButtons();
  RowContext currentContext() const;
  // The layout for the circumstances, with the buttons placed as it says.
  void relayout(const RowContext& context);
  void applyButtons();
  void redisplay();
  // The layout made to fit the circumstances, when they or the frame changed.
  void fitLayout(const RowContext& context);
  RowImageKey imageKey(const RowContext& context) const;
  const KImage& rowImage(const RowContext& context, const RowImageKey& key);
  // A row image whose only change would be its sender's picture (the held one stays right otherwise).
  bool onlyPictureMoved(const RowImageKey& key) const;
  // The row drawn again with its sender's new picture on a coming turn, and shown.
  void drawPictureLater();

  LightModelPtr message_;
  MessageCellHost* host_ = nullptr;
  RowContent content_;
  RowContext layoutContext_;
  RowLayout layout_;
  bool laidOut_ = false;
  RowCanvas canvas_;
  bool pictureWaiting_ = false;
  bool menuVisible_ = false;
  bool hover_ = false;
  std::uint64_t revealTimer_ = 0;

  DropButton* db_ = nullptr;
  DropButton* lb_ = nullptr;
  DropButton* folderb_ = nullptr;
  DropButton* markb_ = nullptr;
  BlockBtn* starredButton_ = nullptr;
  BlockBtn* cancelSend_ = nullptr;
  DropButton* flagButton_ = nullptr;
  KView* importantButton_ = nullptr;
  BlockBtn* unreadButton_ = nullptr;
  DropButton* cr_ = nullptr;
};

}  // namespace skylark
