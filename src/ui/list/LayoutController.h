// The list model under the message list (and later the conversation view): the rows in order as
// one immutable snapshot that only the main thread replaces, with row, conversation, insertion
// and selection look-ups. Other threads read the snapshot last published, and the selection that
// went with it, without waiting for anybody.
#pragma once

#include <QList>

#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/list/ListPorts.h"
#include "ui/list/ListSnapshot.h"

namespace skylark {

class LightMiniModel;

class LayoutController {
 public:
  static constexpr qint64 kNotFound = LLONG_MAX;

  explicit LayoutController(std::shared_ptr<ListTable> table);
  virtual ~LayoutController();
  LayoutController(const LayoutController&) = delete;
  LayoutController& operator=(const LayoutController&) = delete;

  ListTable& table() const { return *table_; }
  void setTable(std::shared_ptr<ListTable> table);

  // ---- The snapshot ----
  // On the main thread: the list shown. Elsewhere: the list last published.
  ListSnapshot::Ptr snapshot() const;
  // Main thread: shows another list (the table is told by the caller).
  void setSnapshot(ListSnapshot::Ptr snapshot);

  // ---- Reads (any thread) ----
  qint64 DataCount() const;
  LightModelPtr MessageForRow(qint64 row) const;  // null out of range
  qint64 RowForMessage(const LightModelPtr& message) const;  // kNotFound when absent
  qint64 RowForThreadId(const LightModelPtr& message) const;  // kNotFound for thread id 0
  LightModelPtr MessageForThreadId(const LightModelPtr& message) const;
  static LightModelPtr ModelForThreadId(const LightModelPtr& message, const QList<LightModelPtr>& array);
  // Where the date order puts the message: the first row strictly older (newest first), or after
  // the last row strictly older (oldest first).
  qint64 HypoteticRowForMessage(const LightModelPtr& message) const;
  QList<LightModelPtr> MessagesForIndexSet(const QList<qint64>& rows) const;  // ascending
  QList<qint64> IndexSetForMessages(const QList<LightModelPtr>& messages) const;  // ascending
  QList<qint64> IndexArrayForMessages(const QList<LightModelPtr>& messages) const;  // in the messages' order
  QList<LightModelPtr> GetArrayMessages() const;
  QList<std::shared_ptr<LightMiniModel>> GetArrayMessagesMini() const;
  QList<std::shared_ptr<LightMiniModel>> GetArrayMessagesMini(qint64 location, qint64 length) const;

  // ---- Changes (main thread) ----
  void AssignMessages(const QList<LightModelPtr>& messages);  // in the order given
  void InsertMessage(qint64 row, const LightModelPtr& message);
  void InsertMessagesIndex(const QList<LightModelPtr>& messages, const QList<qint64>& rows);
  void ReplaceMessage(qint64 row, const LightModelPtr& message);
  void RemoveMessagesIndex(const QList<qint64>& rows);  // nothing when any row is out of range
  void RemoveMessage(qint64 row);

  // ---- Selection ----
  // Read with the list of the same moment: on the main thread the table's selection, elsewhere
  // the selection published with the snapshot.
  quint64 CountSelectedMessages() const;
  QList<LightModelPtr> GetSelectedMessages() const;
  LightModelPtr SelectedMessage() const;  // null unless exactly one
  QList<std::shared_ptr<LightMiniModel>> GetSelectedMessagesMini() const;
  // Main thread (the list's controller moves calls from elsewhere there).
  virtual void SelectFirst();
  virtual void SelectLast();
  // Main thread: the table's selection changed; publishes it with the snapshot.
  void publishSelection();

 protected:
  static bool onMain();
  // The snapshot and the selection rows read in one step.
  std::pair<ListSnapshot::Ptr, QList<qint64>> selectionPair() const;
  // Main thread; the table reloads. With `holdChoice`, a selection the new rows lack while they
  // are empty (a search not yet typed) is held and chosen again in the next rows that have it.
  void replaceShown(ListSnapshot::Ptr snapshot, bool holdChoice = false);
  // Drops a snapshot on a background queue.
  static void release(ListSnapshot::Ptr old);

 private:
  std::shared_ptr<ListTable> table_;
  std::vector<ListKey> held_;  // the selection held across an empty load
  ListSnapshot::Ptr shown_;  // main thread
  mutable std::mutex published_;
  ListSnapshot::Ptr publishedSnapshot_;
  QList<qint64> publishedSelection_;
};

}  // namespace skylark
