// The conversation controller of the reading pane (and of a message window): the conversation
// table's data source and delegate over the headless ConversationCore. A selection is read once on
// the main thread and loaded on the controller's queue; the result comes back to the main thread
// in one step, the newest request winning. The main thread never waits for the queue.
//
// Bodies: live message web views only for rows shown in full that are on screen or next to it,
// at most kMaxLiveViews, placed over the table and kept for the next rows when they leave; each is only as tall as the
// visible part of its body with its page scrolled to match. A row without one shows the last
// rendered image of its body.
#pragma once

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <atomic>
#include <chrono>
#include <optional>
#include <functional>
#include <memory>

#include "app/logic/ConversationSeam.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KTableViewDataSource.h"
#include "ui/reader/ConversationCore.h"
#include "ui/reader/ConversationPorts.h"
#include "ui/reader/AttachmentStrip.h"
#include "ui/reader/BodyCellHost.h"
#include "ui/reader/HoveredLinkBar.h"
#include "ui/reader/QuickReplySession.h"
#include "ui/reader/ReaderPorts.h"

namespace skylark {

class BodyCellView;
class BodyView;
class ClosedRowPictures;
class KTableView;
class MessageWebView;
class RowHeightAnimations;


class BodyLayoutController : public std::enable_shared_from_this<BodyLayoutController>,
                             public BodyCellHost,
                             public KTableViewDataSource,
                             public KTableViewDelegate,
                             public ConversationRows,
                             public MessageViewHost {
 public:
  static constexpr int kMaxLiveViews = 8;
  // Retired views kept for the next rows that come in.
  static constexpr int kSpareViews = 2;
  // Moves of the visible rectangle closer together than this are one scroll: while it goes on
  // the live views only follow their rows; lending, loading and retiring wait until it rests.
  static constexpr std::chrono::milliseconds kScrollRest{90};

  using Ports = ConversationTablePorts;

  // `body`: the reading pane's controller (a message window's otherwise).
  static std::shared_ptr<BodyLayoutController> create(Ports ports, bool body = true);
  ~BodyLayoutController() override;

  void AssignTable(KTableView* table);
  KTableView* table() const override;
  void setBodyView(BodyView* view);
  BodyView* bodyView() const;
  ConversationCore& core() override { return core_; }
  const ConversationCore& core() const override { return core_; }
  const Ports& ports() const override { return ports_; }

  // ---- Loading (main thread) ----
  // "selectedMessage": loads the list's selection.
  void SelectedMessage() { RefreshTableSelectedMessages(); }
  void RefreshTableSelectedMessages();
  void RefreshBodyTable(const QList<LightModelPtr>& messages);
  void RefreshBodyTable(const QList<LightModelPtr>& messages, bool thread, LightModelPtr openedFor = nullptr);
  // Runs `block` on the main thread once every load and change asked for so far is shown.
  void whenSettled(std::function<void()> block);

  // ---- Changes of the shown conversation (any thread) ----
  void AddLayoutMessages(const QList<LightModelPtr>& messages);
  void RemoveLayoutMessages(const QList<LightModelPtr>& messages);

  // ---- Rows (main thread) ----
  bool ShowFullMessage(const LightModelPtr& message);
  bool ShowFullMessages();
  bool ShowFullMessagesOneWay();
  bool ExpandMessage(const LightModelPtr& message);
  void quickReplyShow(const LightModelPtr& message, QuickReplyRecord record);
  // The quick replies' sessions, one per message, kept across cell reuse.
  QuickReplyBook& quickReplyBook() override { return *quickReplies_; }
  // From a cell's quick reply: it grew, or it closed itself.
  void quickReplyHeightChanged(const MessageKey& key, double height) override;
  void quickReplyClosed(const MessageKey& key) override;
  BodyCellView* CellForMessage(const LightModelPtr& message) const;
  void LoadImagesForMessage(const LightModelPtr& message);
  qint64 HForRow(qint64 row);

  // The pictures of the closed rows near the viewport (main thread).
  ClosedRowPictures& closedRowPictures() override { return *closedPictures_; }

  // ---- Bodies ----
  // The rows' live views follow the visible rectangle of the table (its document coordinates).
  void visibleRectChanged(const QRectF& visible);
  int liveViewCount() const;
  int liveViewsMax() const { return liveMax_; }
  // The live views' pass after a load or a burst of height reports is still to run.
  bool relayoutPending() const { return relayoutPending_; }
  // The full pass that waits for a scroll to rest is still to run.
  bool restPassPending() const { return restPassPending_; }
  // The main thread's CPU time in the last load it applied (for the benchmark).
  double lastApplyMs() const { return lastApplyMs_; }
  MessageWebView* liveViewFor(const MessageKey& key) const override;
  // Scrolls the conversation so that the part from top to bottom of the page in a live view (a
  // match find moved to) is on screen: the page itself is held where its view is.
  void revealInBody(const QObject* page, double top, double bottom);
  // The body's frame in its cell for the current layout of a row.
  QRectF bodyFrameInCell(qint64 row) const override;
  // The part of a body its live view shows, in the body's coordinates: `content` tall, the
  // visible rectangle from `visibleTop` to `visibleBottom`, `rowSpace` from the body's top to
  // its row's end. It covers the visible part, is never taller than the viewport, and its edges
  // move in steps of half a viewport.
  struct BodySlice {
    double top = 0;
    double height = 0;
    bool operator==(const BodySlice&) const = default;
  };
  static BodySlice sliceFor(double content, double visibleTop, double visibleBottom, double rowSpace);

  // ---- KTableViewDataSource / KTableViewDelegate ----
  qint64 numberOfRowsInTableView(KTableView& table) override;
  KView* viewForTableColumn(KTableView& table, const QString& column, qint64 row) override;
  // A row view that draws no selected look: the cell marks its row itself.
  KTableRowView* rowViewForRow(KTableView& table, qint64 row) override;
  double heightOfRow(KTableView& table, qint64 row) override { return double(HForRow(row)); }
  bool shouldSelectRow(KTableView&, qint64) override { return true; }
  void tableViewSelectionDidChange(KTableView& table) override;

  // ---- ConversationRows ----
  qint64 rowCount() const override { return core_.DataCount(); }
  QList<qint64> selectedRows() const override;
  bool isShowingFull(qint64 row) const override { return core_.isShowingFull(row); }
  void ShowFullMessage(qint64 row) override { ShowFullMessage(core_.MessageForRow(row)); }
  void SelectRow(qint64 row) override;

  // ---- MessageViewHost ----
  void webviewLoaded(MessageWebView* view, const MessageHeightEvent& event) override;
  void bodyWebviewLoaded(MessageWebView* view) override;
  bool spamFolderSelected() const override;
  void selectRow(qint64 row) override { SelectRow(row); }
  bool expand(qint64 row, const ShownMessage& message) override;
  void openUrl(const QUrl& url) override;
  void hoveredUrl(const QUrl& url) override;

  // Whether a row shows the remote-images bar above its body.
  bool showsLoadImagesBar(const MessageKey& key) const override { return barShown_.contains(key); }
  QList<MessageBanner> bannersOf(const MessageKey& key) const override { return banners_.value(key); }
  bool showsMeetingBar(const MessageKey& key) const override;
  // Loads a row's body again (after the remote-images bar's answer).
  void reloadBody(const MessageKey& key) override;
  // The message as its web view is told it.
  ShownMessage shownMessage(qint64 row) const override;
  double scrollHeight() const;

 private:
  struct LiveView {
    QPointer<MessageWebView> view;  // a child of the table, which may go first
    MessageKey key;
    quint64 token = 0;      // the load handed to it
    double sliceTop = 0;    // the body offset its page is scrolled to
    double sliceHeight = 0;
    double viewport = 0;
    QRectF placed;          // its rectangle in the table, as last placed
  };
  struct Snapshot {
    KImage image;
    double top = 0;
  };

  BodyLayoutController(Ports ports, bool body);
  void applyLoad(quint64 generation, ConversationLoad load, ConversationSettings settings);
  // A single message's window: its row at once from the texts last loaded for it, if any.
  bool seedSingleMessage(const ConversationRequest& request);
  void rememberTexts();
  void RefreshTablePrivate();
  void noteHeight(qint64 row, bool animate);
  void updateTable(const std::function<void()>& changes);
  void retireLiveView(LiveView& live, bool keepImage);
  MessageWebView* makeView();
  void loadInto(LiveView& live, qint64 row);
  // While a scroll goes on (lend = false) the views only follow the rows they have.
  void relayoutLiveViews(bool lend = true);
  void scheduleRelayout();
  // The full pass once the scroll has rested.
  void scheduleRestPass();
  void armRestPass(std::chrono::nanoseconds delay);
  bool scrollGoesOn() const;
  // The full pass, or while a scroll goes on the one that only follows the rows, and the full
  // one once it rests.
  void relayoutOrWait();
  void dropLiveView(const MessageKey& key);
  // Asks the plug-ins for a shown message's banners, once for its revision; the row grows when they come.
  void askBanners(const ShownMessage& message);
  void cellsChanged();

  Ports ports_;
  ConversationCore core_;
  std::shared_ptr<SerialQueue> queue_;
  QPointer<KTableView> table_;
  QPointer<BodyView> bodyView_;  // the pane may go first (a window closed before a load applies)
  QString identifier_;
  QRectF visible_;
  QList<LiveView> live_;
  QList<QPointer<MessageWebView>> spare_;  // retired views, hidden, for the next rows
  int liveMax_ = 0;
  double lastApplyMs_ = 0;
  bool relayoutPending_ = false;
  // When the visible rectangle last moved by a scroll (the scheduler's clock), and the pass
  // waiting for the scroll to rest.
  std::optional<std::chrono::nanoseconds> lastScrollMove_;
  QSizeF lastDocumentSize_;  // the table's, at the last move of the visible rectangle
  bool restPassPending_ = false;
  bool seeded_ = false;  // the rows shown came from recent texts; the load's own texts replace them
  // The table reloads: the live views wait for the pass after it.
  bool deferLiveViews_ = false;
  QHash<MessageKey, Snapshot> snapshots_;
  QSet<MessageKey> barShown_;
  // The plug-ins' banners per message, asked once per message and revision while the conversation shows.
  QHash<MessageKey, QList<MessageBanner>> banners_;
  QHash<MessageKey, qint64> bannersAsked_;
  quint64 loadTokens_ = 0;
  std::atomic<int> pendingChanges_{0};  // asked for, not yet shown; counted where asked
  QList<std::function<void()>> settled_;
  std::unique_ptr<RowHeightAnimations> heightAnimations_;  // rows opening or closing
  std::unique_ptr<QuickReplyBook> quickReplies_;
  std::unique_ptr<ClosedRowPictures> closedPictures_;
};

}  // namespace skylark
