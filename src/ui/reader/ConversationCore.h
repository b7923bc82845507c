// The conversation the reading pane (or a message window) shows, without any widget: which
// messages a selection brings in and in which order (gathered and filtered off the main thread),
// and on the main thread the row snapshot with its index by message, the open row, which rows
// show their message in full, the height cache and the quick-reply records, all keyed by message
// so that insertions and removals never hand one message's height to another.
//
// Threads: `LoadData` is a pure function for the controller's queue; everything else belongs to
// the main thread, which never waits for the queue. Each load carries the generation stamped when
// it was asked for; a result older than the newest request is dropped.
#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include "model/LightModel.h"
#include "ui/reader/ConversationPorts.h"

namespace skylark {

// A message as the conversation tells them apart: its account and its row id.
struct MessageKey {
  qint64 account = 0;
  qint64 rowid = 0;
  bool operator==(const MessageKey&) const = default;
};
inline size_t qHash(const MessageKey& k, size_t seed = 0) { return qHashMulti(seed, k.account, k.rowid); }

// What the conversation needs to know about a message beyond its record's plain fields. The
// program answers from the records and their stores; tests answer from tables.
class ConversationFacts {
 public:
  virtual ~ConversationFacts() = default;
  virtual MessageKey keyOf(const LightModel& message) const = 0;
  // The messages of its conversation as the message list groups them, newest first.
  virtual QList<LightModelPtr> threadFor(const LightModelPtr& message) const = 0;
  virtual bool hasCopyIn(const LightModelPtr& message, qint64 folderCode) const = 0;  // ExistForType
  virtual bool isTrash(const LightModelPtr& message) const = 0;
  virtual bool isSpam(const LightModelPtr& message) const = 0;
  virtual bool isLocal(const LightModelPtr& message) const = 0;
  // At least one attachment that is not an inline part.
  virtual bool hasFileAttachments(const LightModelPtr& message) const = 0;
  virtual bool isUnread(const LightModelPtr& message) const = 0;
  // What its cell draws; read on the controller's queue.
  virtual CellTexts textsFor(const LightModelPtr& message) const = 0;
};

// The preferences and the folder a load reads, captured on the main thread with the selection.
struct ConversationSettings {
  bool useThreads = true;          // PrefUseThreads
  bool inverted = false;           // PrefUseInvertedConversation
  bool showAllExpanded = false;    // PrefShowAllExpanded
  qint64 folderCode = 0;           // standardFolderid of the folder selected in the main window
  qint64 folderRowid = 0;          // which folder that was, for removals asked for before a change
  bool useFullWidth = false;       // PrefUseFullWidth
};

// One load as the main thread asked for it (a single snapshot of the list's selection).
struct ConversationRequest {
  quint64 generation = 0;
  QList<LightModelPtr> selection;  // at most 100; more shows nothing
  qint64 selectedCount = 0;        // as the list counted it
  bool thread = true;
  ConversationSettings settings;
  LightModelPtr openedFor;         // a message window's own message: never filtered away
};

// A load's result: the rows in display order and their cells' texts.
struct ConversationLoad {
  QList<LightModelPtr> rows;
  QHash<MessageKey, CellTexts> texts;
  QHash<MessageKey, qint64> index;  // each row's message to its row, built with the load
};

inline constexpr qint64 kMaxConversationRows = 200;
inline constexpr qint64 kMaxSelectionRead = 100;

// The last size report of a message's body, and whether its row gets room for attachments.
struct HeightRecord {
  QRectF rect;  // the body's frame inside its cell
  bool fileAttachments = false;
};

// A quick reply asked for on a message.
struct QuickReplyRecord {
  qint64 type = 1;        // 1 reply, 2 reply all
  double height = 200;
  int windowType = 1;     // 1 the main window, 3 a message window
  bool isQuickReplying = true;
  // The editor takes the keyboard when it shows: asked for by the user, not when it comes back
  // with its message (the keyboard stays where the user left it).
  bool takesFocus = true;
};

// The cells' texts the conversations of this process loaded last, by message (main thread): a
// window opened for a message the reading pane shows draws its header at once, before its own
// load comes back from the queue with the same texts.
class RecentCellTexts {
 public:
  void remember(const MessageKey& key, const CellTexts& texts);
  const CellTexts* find(const MessageKey& key) const;
  qsizetype size() const { return texts_.size(); }

 private:
  static constexpr qsizetype kMax = 512;
  QHash<MessageKey, CellTexts> texts_;
};

class ConversationCore {
 public:
  explicit ConversationCore(std::shared_ptr<const ConversationFacts> facts, bool body = true);

  // ---- The queue's half ----
  // The ordered, filtered rows of a request: gathered, ordered (stable, ties by row id), filtered
  // by the folder, cut at 200. Pure: safe on any thread.
  static QList<LightModelPtr> LoadData(const ConversationRequest& request, const ConversationFacts& facts);
  // LoadData with the cells' texts.
  static ConversationLoad Load(const ConversationRequest& request, const ConversationFacts& facts);
  static QHash<MessageKey, CellTexts> TextsFor(const QList<LightModelPtr>& messages, const ConversationFacts& facts);

  // ---- The main thread's half ----
  // Stamps a new generation: results of earlier requests are dropped when they arrive.
  quint64 nextGeneration() { return ++requested_; }
  quint64 requestedGeneration() const { return requested_; }
  // Takes a load's rows; false (and nothing changes) when a newer request exists.
  bool applyLoad(quint64 generation, ConversationLoad load, const ConversationSettings& settings);
  // Takes only the texts of a load whose rows are the ones shown (the same messages in the same
  // order), keeping what the rows show (open rows, heights, quick replies); false and nothing
  // changes when a newer request exists or the rows differ.
  bool refreshTexts(quint64 generation, ConversationLoad& load);
  const CellTexts& textsOf(qint64 row) const;

  qint64 DataCount() const { return rows_.size(); }
  LightModelPtr MessageForRow(qint64 row) const;
  qint64 RowForMessage(const LightModel& message) const;  // -1 when it is no row
  qint64 RowForKey(const MessageKey& key) const;
  MessageKey keyOfRow(qint64 row) const;
  const QList<LightModelPtr>& rows() const { return rows_; }

  qint64 lastOpenRow() const { return lastOpenRow_; }
  bool threaded() const { return threaded_; }
  bool body() const { return body_; }
  bool firstround() const { return firstround_; }
  const ConversationSettings& settings() const { return settings_; }

  // Which rows show their message in full (a load closes every row).
  bool isShowingFull(qint64 row) const;
  void setShowingFull(qint64 row, bool on);

  // The rule of the cell's population: the open row always, another row when its message is
  // unread, selected in the list, in the list's unread-at-selection map, or all rows are shown
  // expanded and its quotes are folded. Sets the state; nothing is closed here.
  struct PopulateFacts {
    bool selectedInList = false;
    bool inUnreadMap = false;
    bool quotesExpanded = false;
  };
  bool decideShowingFull(qint64 row, const PopulateFacts& facts);

  // The row's height in points; `scrollHeight` is the pane's scroll view height.
  qint64 HForRow(qint64 row, double scrollHeight);

  // A size report of a row's body: stored under its message when the row still holds it; false
  // otherwise (the event is ignored).
  bool webViewEvent(qint64 row, const MessageKey& key, const QRectF& rect);
  std::optional<HeightRecord> heightOf(const MessageKey& key) const;

  // Opening and closing a row: nothing for a conversation of one message, nor for an open row
  // with an open quick reply. Answers whether the row changed.
  bool ShowFullMessage(qint64 row);

  // Quick replies: asking twice on a message closes it; opening one closes every other open one.
  // Answers the messages whose quick reply changed.
  QList<MessageKey> quickReplyShow(const MessageKey& key, QuickReplyRecord record);
  std::optional<QuickReplyRecord> quickReply(const MessageKey& key) const;
  // The open quick reply's height above the message's header; 0 without one.
  double quickReplyHeight(const MessageKey& key) const;
  // The quick reply grew with its text, or closed itself; false when the message has none open.
  bool setQuickReplyHeight(const MessageKey& key, double height);
  bool closeQuickReply(const MessageKey& key);
  // The editor took the keyboard: it does not take it again when it shows again.
  void quickReplyFocused(const MessageKey& key);

  // Where a new message belongs: by date, on the older side of equal dates.
  qint64 HypoteticRowForMessageBody(const LightModel& message) const;
  // Inserts messages not yet shown, newest first; answers each one's row as it was inserted.
  QList<qint64> AddLayoutMessages(QList<LightModelPtr> messages, const QHash<MessageKey, CellTexts>& texts = {});
  // Removes shown messages; answers the removed rows (ascending) and whether row 0's message left.
  struct Removal {
    QList<qint64> rows;
    LightModelPtr firstRowMessage;  // the message that was row 0, when it was removed
  };
  Removal RemoveLayoutMessages(const QList<LightModelPtr>& messages);

  // The conversation as a short text for tests: each row's row id, "*" before an open one,
  // "|" before the open row, joined by spaces ("|*3 2 *1").
  QString compact() const;

 private:
  void reindex();

  std::shared_ptr<const ConversationFacts> facts_;
  bool body_ = true;
  quint64 requested_ = 0;
  QList<LightModelPtr> rows_;
  QHash<MessageKey, qint64> index_;
  QHash<MessageKey, CellTexts> texts_;
  QSet<MessageKey> showingFull_;
  QHash<MessageKey, HeightRecord> heights_;
  QHash<MessageKey, QuickReplyRecord> quickReplies_;
  // Open replies of messages a later load no longer shows, until one shows them again.
  QHash<MessageKey, QuickReplyRecord> parkedReplies_;
  ConversationSettings settings_;
  qint64 lastOpenRow_ = 0;
  bool threaded_ = false;
  bool firstround_ = false;
};

}  // namespace skylark
