// The cell of one conversation row: it paints its message's header itself (the open row's tall
// form, or the short one of the other rows), lays out its action strip and star, and shows the
// body as the last rendered image of it while no live web view covers it (the controller lends
// live views to the rows on screen and places them over the cells). Main thread.
#pragma once

#include <QImage>

#include <array>
#include <optional>

#include "platform/ui/KImage.h"
#include "platform/ui/KView.h"
#include "ui/appearance/QuillLabelsView.h"
#include "ui/reader/CellLayout.h"
#include "ui/reader/ConversationCore.h"

namespace skylark {

class BlockBtn;
class BodyCellHost;
class CellHeaderButtons;
class AttachmentStrip;
class BodyQuickReplyView;
class BodyLeftUpView;
class RemoteImagesBar;
class PluginBannerBar;
class MeetingBar;

// Everything a closed row's drawing reads.
struct ClosedRowState {
  QString sender, date, to, excerpt;
  qint64 attachments = 0;
  bool mine = false;
  QSizeF size;
  double reply = 0;
  qreal pixelRatio = 1;
  char selection = 'N';  // N not selected, A selected in the active window, S in another
  bool several = false;
  std::array<quint64, 5> colours{};
  bool operator==(const ClosedRowState&) const = default;
};

// The pictures of closed rows, by message, for the rows near the viewport: a row that scrolls out
// and back in, or whose cell the table handed to another row meanwhile, is a copy again. A picture
// is used only while the row's state is the one it was drawn in.
class ClosedRowPictures {
 public:
  static constexpr qsizetype kKept = 48;
  const QImage* find(const MessageKey& key, const ClosedRowState& state) const;
  void keep(const MessageKey& key, ClosedRowState state, QImage image);

 private:
  struct Picture {
    ClosedRowState state;
    QImage image;
    quint64 used = 0;
  };
  mutable QHash<MessageKey, Picture> pictures_;
  mutable quint64 clock_ = 0;
};

class BodyCellView : public KView, public LabelsViewHost {
 public:
  BodyCellView(const QRectF& frame, BodyCellHost* controller);
  ~BodyCellView() override;

  // Fills the cell for the message of a row (texts and state come from the controller's core).
  void Populate(const LightModelPtr& message, qint64 row);
  // Before a reused cell is populated: no body, no strip, nothing of the previous message.
  void ReuseBodyCell();
  void ResizeSubViewsx();
  // The attachment strip at the foot of an open row with files; hidden otherwise.
  void ManageAttachments();
  AttachmentStrip* attachmentStrip() const { return strip_; }
  // The remote-images bar above the body, as the controller decided when the body loaded.
  void ManageLoadImages();
  // The plug-ins' banners above the body, as they came for the message shown; hidden without any.
  void ManageBanners();
  // The meeting bar above an Exchange invitation's body: made, filled and shown, or hidden.
  void ManageMeeting();
  void ForceStop() { setNeedsDisplay(); }

  const LightModelPtr& message() const { return message_; }
  const MessageKey& key() const { return key_; }
  qint64 row() const;
  bool isFirstRow() const;
  bool isSelected() const;
  const CellLayoutFrames& frames() const { return frames_; }
  BodyLeftUpView* blupv() const { return blupv_; }
  BlockBtn* starredButton() const { return star_; }
  RemoteImagesBar* loadImagesView() const { return loadImagesView_; }
  PluginBannerBar* bannerBar() const { return bannerBar_; }
  MeetingBar* calendarView() const { return calendarView_; }
  // The open row's label button, chips and recipients button.
  CellHeaderButtons& headerButtons() const { return *header_; }
  // A chip's remove cross.
  void removeMessageFromLabel(const LabelChipFolder& label) override;
  BodyQuickReplyView* quickReplyView() const { return quickReply_; }
  // The quick reply as the controller's record says: shown on its session, or hidden.
  void ReloadQuickReply();

  // The last rendered image of the body and the body offset it starts at.
  void setBodySnapshot(const KImage& image, double top);
  bool hasBodySnapshot() const { return !snapshot_.isNull(); }
  void clearBodySnapshot();

  // Redisplay, also while a wheel event is in progress.
  void requestDisplay();

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override { ResizeSubViewsx(); }
  // What a closed row's picture depends on (its texts, size, colours, selection and the screen's
  // pixel ratio); none for a row drawn afresh every time (an open or expanded row).
  std::optional<ClosedRowState> closedRowState() const;
  // Whether the last paint drew the kept picture of the closed row (for tests).
  bool paintedFromKeptImage() const { return paintedKept_; }

 protected:
  // A closed row is drawn once into a kept picture and blitted from it until anything it
  // depends on changes: a scroll frame then costs a copy, not the layout of its texts.
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawFirstRowRect(KCanvas& canvas, const CellTexts& t);
  // The width the open row's recipients text may take, its button after it included.
  double openRecipientsRoom(bool attachmentMark) const;
  void drawOthersRowRect(KCanvas& canvas, const CellTexts& t);
  void drawBody(KCanvas& canvas, const CellTexts& t);

  BodyCellHost* controller_;
  LightModelPtr message_;
  MessageKey key_;
  qint64 populatedRow_ = -1;
  BodyLeftUpView* blupv_ = nullptr;
  BlockBtn* star_ = nullptr;
  RemoteImagesBar* loadImagesView_ = nullptr;
  PluginBannerBar* bannerBar_ = nullptr;
  MeetingBar* calendarView_ = nullptr;
  BodyQuickReplyView* quickReply_ = nullptr;
  AttachmentStrip* strip_ = nullptr;
  CellLayoutFrames frames_;
  KView* subject_ = nullptr;  // the open row's subject line
  QString subjectText_;
  // The one-line widths of the texts placed by their width, measured once per population.
  double senderWidth_ = 0, dateWidth_ = 0, recipientsWidth_ = 0;
  std::unique_ptr<CellHeaderButtons> header_;
  KImage snapshot_;
  double snapshotTop_ = 0;
  bool paintedKept_ = false;
};

}  // namespace skylark
