/*
 * Gathers, orders and filters a conversation's messages, then keeps the accepted rows and answers
 * questions about row, height and quick reply from them. A load is stamped by nextGeneration,
 * built by Load and handed to applyLoad, which resets the per-row state, or to refreshTexts, which
 * keeps it. rows_ and index_ have to agree, so whatever inserts, removes or replaces rows in a new
 * order also renews the index. decideShowingFull, ShowFullMessage and quickReplyShow set the flags
 * that HForRow reads, so a height asked for before them can differ from one asked for after.
 */
#include "ui/reader/ConversationCore.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/FolderModel.h"

namespace skylark {

namespace {
constexpr qint64 kTrashCode = 7, kSpamCode = 8, kDraftsCode = 4, kSearchCode = 55;
}

ConversationCore::ConversationCore(std::shared_ptr<const ConversationFacts> facts, bool body)
    : facts_(std::move(facts)), body_(body) {}

QList<LightModelPtr> ConversationCore::LoadData(const ConversationRequest& request, const ConversationFacts& facts) {
  // A multiple selection, or none, shows an empty conversation.
  if (request.selection.size() != 1 || request.selectedCount > kMaxSelectionRead) return {};
  const LightModelPtr& selected = request.selection.first();
  if (!selected) return {};
  // Entries point into `members`, which holds the records for the whole pass: no reference
  // count moves until a message is kept.
  struct Entry {
    qint64 date;
    qint64 rowid;
    const LightModelPtr* message;
  };
  std::vector<Entry> gathered;
  const QList<LightModelPtr> members = request.thread ? facts.threadFor(selected) : QList<LightModelPtr>{selected};
  gathered.reserve(size_t(members.size()));
  for (const LightModelPtr& m : members)
    if (m) gathered.push_back(Entry{m->senderDateMSecs(), m->rowid(), &m});
  // Ordered by date, newest first, ties broken by row id so that rows never swap between loads;
  // the inverted order is the same read backwards. A conversation comes mostly ordered already.
  const auto newerFirst = [](const Entry& a, const Entry& b) {
    return a.date != b.date ? a.date > b.date : a.rowid > b.rowid;
  };
  if (!std::is_sorted(gathered.begin(), gathered.end(), newerFirst)) std::stable_sort(gathered.begin(), gathered.end(), newerFirst);
  // The reversal turns ties round too: rows 5, 9, 7 dated 30, 20, 20 become 7, 9, 5.
  if (request.settings.inverted && gathered.size() > 1) std::reverse(gathered.begin(), gathered.end());

  const qint64 code = request.settings.folderCode;
  // Compared by key and not by pointer, so another record of the same message is still recognised
  // as the window's own.
  const std::optional<MessageKey> own =
      request.openedFor ? std::optional<MessageKey>(facts.keyOf(*request.openedFor)) : std::nullopt;
  QList<LightModelPtr> kept;
  kept.reserve(qsizetype(std::min<size_t>(gathered.size(), kMaxConversationRows)));
  const Entry* previous = nullptr;
  for (const Entry& e : gathered) {
    const LightModelPtr& m = *e.message;
    // A message the thread lists twice is shown once (duplicates sort next to each other).
    if (previous && previous->rowid == e.rowid && (*previous->message == m || (*previous->message)->isEqualToModel(*m))) continue;
    // Set before the filter runs, so the second copy of a message that was filtered out is skipped
    // too.
    previous = &e;
    // The message a window was opened for is always shown; the filter applies to the rest.
    bool keep = true;
    if (!(own && *own == facts.keyOf(*m))) {
      // The folder decides what belongs. A message with a spam copy that also counts as trash is
      // left out of the Spam view; search and Drafts keep everything; any other folder hides
      // local, trash and spam messages.
      if (code == kTrashCode) keep = facts.hasCopyIn(m, kTrashCode);
      else if (code == kSpamCode) keep = facts.hasCopyIn(m, kSpamCode) && !facts.isTrash(m);
      else if (code == kSearchCode || code == kDraftsCode) keep = true;
      else keep = !facts.isLocal(m) && !facts.isTrash(m) && !facts.isSpam(m);
    }
    if (keep) kept << m;
    // The 200 newest in the normal order, the 200 oldest in the inverted one: the first 200 shown.
    if (kept.size() == kMaxConversationRows) break;
  }
  return kept;
}

ConversationLoad ConversationCore::Load(const ConversationRequest& request, const ConversationFacts& facts) {
  ConversationLoad load;
  load.rows = LoadData(request, facts);
  load.texts = TextsFor(load.rows, facts);
  load.index.reserve(load.rows.size());
  for (qint64 i = 0; i < load.rows.size(); ++i) load.index.insert(facts.keyOf(*load.rows[i]), i);
  return load;
}

QHash<MessageKey, CellTexts> ConversationCore::TextsFor(const QList<LightModelPtr>& messages, const ConversationFacts& facts) {
  QHash<MessageKey, CellTexts> texts;
  texts.reserve(messages.size());
  for (const LightModelPtr& m : messages) if (m) texts.insert(facts.keyOf(*m), facts.textsFor(m));
  return texts;
}

// Answers a shared empty value when the row or its texts are missing, so the result can be read
// without a check. The reference points into texts_ and must not be kept across a load, an
// insertion or a removal.
const CellTexts& ConversationCore::textsOf(qint64 row) const {
  static const CellTexts none;
  const auto it = texts_.constFind(keyOfRow(row));
  return it == texts_.cend() ? none : *it;
}

bool ConversationCore::applyLoad(quint64 generation, ConversationLoad load, const ConversationSettings& settings) {
  // Tested before anything is moved, so a late result leaves the shown conversation as it is.
  if (generation != requested_) return false;
  rows_ = std::move(load.rows);
  texts_ = std::move(load.texts);
  settings_ = settings;
  // The queue built the index with the rows; a load made by hand (tests) has none yet.
  if (load.index.size() == rows_.size()) index_ = std::move(load.index);
  else reindex();
  const qint64 n = rows_.size();
  threaded_ = n > 1;
  // The open row is the newest message: row 0 normally, the last one when inverted, so row 4 of 5.
  lastOpenRow_ = (n > 0 && settings.inverted) ? n - 1 : 0;
  showingFull_.clear();
  heights_.clear();
  // An open reply belongs to its message: a conversation without it puts the reply aside (its
  // text stays in its session and draft), and the next one that shows the message opens it
  // again, its row shown in full.
  for (auto it = quickReplies_.cbegin(); it != quickReplies_.cend(); ++it)
    if (it->isQuickReplying) parkedReplies_.insert(it.key(), *it);
  // Records of replies that were toggled closed are not parked and end here.
  quickReplies_.clear();
  for (qint64 row = 0; row < n && !parkedReplies_.isEmpty(); ++row) {
    const MessageKey key = keyOfRow(row);
    const auto parked = parkedReplies_.constFind(key);
    if (parked == parkedReplies_.cend()) continue;
    // Copied before the erase, which invalidates the iterator.
    QuickReplyRecord record = *parked;
    parkedReplies_.erase(parked);
    record.takesFocus = false;
    quickReplies_.insert(key, record);
    // Works only after showingFull_ was cleared above; the other way round the row would be closed
    // again.
    setShowingFull(row, true);
  }
  // Lets HForRow answer the full pane height once more for the new conversation.
  firstround_ = false;
  return true;
}

bool ConversationCore::refreshTexts(quint64 generation, ConversationLoad& load) {
  // All rows are compared before anything is moved, so after false the caller's load is still
  // whole and can go to applyLoad. After true the index needs no rebuild, since each key kept its
  // row.
  if (generation != requested_ || load.rows.size() != rows_.size()) return false;
  for (qint64 i = 0; i < rows_.size(); ++i)
    if (!load.rows[i] || facts_->keyOf(*load.rows[i]) != keyOfRow(i)) return false;
  rows_ = std::move(load.rows);
  texts_ = std::move(load.texts);
  return true;
}

void RecentCellTexts::remember(const MessageKey& key, const CellTexts& texts) {
  // Only the last conversations matter: past the bound it starts again.
  if (texts_.size() >= kMax && !texts_.contains(key)) texts_.clear();
  // With 512 entries a new key empties the table first and is then its only entry, while new texts
  // for a stored key replace the old ones and clear nothing.
  texts_.insert(key, texts);
}

// The pointer leads into the table, so it must be used before the next remember.
const CellTexts* RecentCellTexts::find(const MessageKey& key) const {
  const auto it = texts_.constFind(key);
  return it == texts_.cend() ? nullptr : &*it;
}

// Dereferences each row, so rows_ must hold no null; LoadData and AddLayoutMessages drop nulls
// before rows get here.
void ConversationCore::reindex() {
  index_.clear();
  index_.reserve(rows_.size());
  for (qint64 i = 0; i < rows_.size(); ++i) index_.insert(facts_->keyOf(*rows_[i]), i);
}

LightModelPtr ConversationCore::MessageForRow(qint64 row) const {
  return row >= 0 && row < rows_.size() ? rows_[row] : nullptr;
}

qint64 ConversationCore::RowForMessage(const LightModel& message) const { return RowForKey(facts_->keyOf(message)); }

qint64 ConversationCore::RowForKey(const MessageKey& key) const { return index_.value(key, -1); }

// Answers the default key, account 0 and row id 0, for a row out of range.
MessageKey ConversationCore::keyOfRow(qint64 row) const {
  const LightModelPtr m = MessageForRow(row);
  return m ? facts_->keyOf(*m) : MessageKey{};
}

bool ConversationCore::isShowingFull(qint64 row) const {
  const LightModelPtr m = MessageForRow(row);
  return m && showingFull_.contains(facts_->keyOf(*m));
}

void ConversationCore::setShowingFull(qint64 row, bool on) {
  const LightModelPtr m = MessageForRow(row);
  if (!m) return;
  if (on) showingFull_.insert(facts_->keyOf(*m));
  else showingFull_.remove(facts_->keyOf(*m));
}

// Once a row is open this answers true without looking at the facts again, so a message that stops
// being unread does not fold up under the reader.
bool ConversationCore::decideShowingFull(qint64 row, const PopulateFacts& f) {
  const LightModelPtr m = MessageForRow(row);
  if (!m) return false;
  if (isShowingFull(row)) return true;
  const auto q = quickReply(facts_->keyOf(*m));
  const bool open = row == lastOpenRow_ || (q && q->isQuickReplying) || facts_->isUnread(m) || f.selectedInList ||
                    f.inUnreadMap || (settings_.showAllExpanded && !f.quotesExpanded);
  if (open) setShowingFull(row, true);
  return open;
}

// Not a plain query: the first call for a folded open row changes firstround_, and so the next
// answer.
qint64 ConversationCore::HForRow(qint64 row, double scrollHeight) {
  const LightModelPtr m = MessageForRow(row);
  if (!m) return 40;
  double h = 40;
  if (isShowingFull(row)) {
    const MessageKey key = facts_->keyOf(*m);
    if (const auto it = heights_.constFind(key); it != heights_.cend()) {
      // A body reported at y 110 and 500 tall gives 650, or 950 with room for attachments.
      h = it->rect.y() + it->rect.height() + 40 + (it->fileAttachments ? 300 : 0);
    } else {
      // No size report yet, so the height is an estimate: 150, or 168 for the open row of a
      // thread, each with 300 more for files. A lone message takes the pane less 78, so 622 of
      // 700.
      const bool files = facts_->hasFileAttachments(m);
      if (row != lastOpenRow_) h = files ? 450 : 150;
      else if (threaded_) h = files ? 468 : 168;
      else h = scrollHeight - 78;
    }
    h += quickReplyHeight(facts_->keyOf(*m));
  } else if (row == lastOpenRow_) {
    // After a load the first answer fills the pane; later ones give 75 until the row is marked as
    // shown in full.
    if (!firstround_) {
      firstround_ = true;
      h = scrollHeight;
    } else {
      h = 75;
    }
  }
  // The fraction is cut off. A pane 60 high would give a lone message 60 - 78 = -18, which is
  // replaced by 100.
  const qint64 result = qint64(std::trunc(h));
  return result <= 0 ? 100 : result;
}

bool ConversationCore::webViewEvent(qint64 row, const MessageKey& key, const QRectF& rect) {
  // Reports can arrive after rows have moved. If an insertion pushed the message from row 2 to 3,
  // a report still naming row 2 finds another key there and is dropped.
  if (row < 0 || row >= rows_.size() || keyOfRow(row) != key) return false;
  // The attachment answer is stored with the size, so HForRow uses it as it was at the time of the
  // report.
  heights_.insert(key, HeightRecord{rect, facts_->hasFileAttachments(rows_[row])});
  return true;
}

std::optional<HeightRecord> ConversationCore::heightOf(const MessageKey& key) const {
  const auto it = heights_.constFind(key);
  if (it == heights_.cend()) return std::nullopt;
  return *it;
}

bool ConversationCore::ShowFullMessage(qint64 row) {
  if (rows_.isEmpty() || row < 0 || row >= rows_.size()) return false;
  // A conversation of one message cannot be closed.
  if (row == lastOpenRow_ && rows_.size() == 1) return false;
  const bool open = isShowingFull(row);
  const auto q = quickReply(keyOfRow(row));
  if (open && q && q->isQuickReplying) return false;
  setShowingFull(row, !open);
  return true;
}

QList<MessageKey> ConversationCore::quickReplyShow(const MessageKey& key, QuickReplyRecord record) {
  // Window type 1 is accepted only by the core of the reading pane and 3 only by that of a message
  // window, so a request that reaches both opens one editor.
  if (record.windowType == 1 && !body_) return {};
  if (record.windowType == 3 && body_) return {};
  const qint64 row = RowForKey(key);
  if (rows_.isEmpty() || row < 0) return {};
  // Only the open flag is derived from the stored record; type, height and focus come from the new
  // one. Asking for reply all while a reply is open therefore closes it and stores type 2.
  if (const auto it = quickReplies_.constFind(key); it != quickReplies_.cend()) record.isQuickReplying = !it->isQuickReplying;
  QList<MessageKey> changed;
  for (auto it = quickReplies_.begin(); it != quickReplies_.end(); ++it) {
    if (it.key() != key && it->isQuickReplying && RowForKey(it.key()) >= 0) {
      it->isQuickReplying = false;
      changed << it.key();
    }
  }
  // Inserted after the loop, since an insertion could invalidate its iterator. The asked message
  // comes last in the answer, after those that were closed.
  quickReplies_.insert(key, record);
  if (record.isQuickReplying) setShowingFull(row, true);
  changed << key;
  return changed;
}

std::optional<QuickReplyRecord> ConversationCore::quickReply(const MessageKey& key) const {
  const auto it = quickReplies_.constFind(key);
  if (it == quickReplies_.cend()) return std::nullopt;
  return *it;
}

double ConversationCore::quickReplyHeight(const MessageKey& key) const {
  const auto it = quickReplies_.constFind(key);
  return it != quickReplies_.cend() && it->isQuickReplying ? it->height : 0;
}

bool ConversationCore::setQuickReplyHeight(const MessageKey& key, double height) {
  const auto it = quickReplies_.find(key);
  // An equal height counts as no change.
  if (it == quickReplies_.end() || !it->isQuickReplying || it->height == height) return false;
  it->height = height;
  return true;
}

bool ConversationCore::closeQuickReply(const MessageKey& key) {
  const auto it = quickReplies_.find(key);
  if (it == quickReplies_.end() || !it->isQuickReplying) return false;
  // The record is erased and not just marked closed, so the next quickReplyShow takes the flag it
  // is given instead of toggling.
  quickReplies_.erase(it);
  return true;
}

void ConversationCore::quickReplyFocused(const MessageKey& key) {
  if (const auto it = quickReplies_.find(key); it != quickReplies_.end()) it->takesFocus = false;
}

// Dates are compared in whole seconds, so 10001 ms and 10999 ms are equal. For a new message of 20
// s, rows of 30, 20, 10 give row 2; the inverted rows 10, 20, 30 are searched from the end and
// give row 1. Without an older row it goes to the end, or to row 0 when inverted.
qint64 ConversationCore::HypoteticRowForMessageBody(const LightModel& message) const {
  const qint64 date = message.senderDateMSecs() / 1000;
  const qint64 n = rows_.size();
  qint64 row;
  if (!settings_.inverted) {
    row = n;
    for (qint64 i = 0; i < n; ++i) {
      if (rows_[i]->senderDateMSecs() / 1000 < date) {
        row = i;
        break;
      }
    }
  } else {
    row = 0;
    for (qint64 i = n - 1; i >= 0; --i) {
      if (rows_[i]->senderDateMSecs() / 1000 < date) {
        row = i + 1;
        break;
      }
    }
  }
  return std::clamp<qint64>(row, 0, n);
}

QList<qint64> ConversationCore::AddLayoutMessages(QList<LightModelPtr> messages, const QHash<MessageKey, CellTexts>& texts) {
  messages.removeAll(nullptr);
  std::stable_sort(messages.begin(), messages.end(), [](const LightModelPtr& a, const LightModelPtr& b) {
    return a->senderDateMSecs() > b->senderDateMSecs();
  });
  QList<qint64> inserted;
  for (const LightModelPtr& m : messages) {
    // The index is current after each insertion, so a message listed twice in the argument is
    // inserted once.
    if (RowForMessage(*m) >= 0) continue;
    const qint64 row = HypoteticRowForMessageBody(*m);
    rows_.insert(row, m);
    if (const auto t = texts.constFind(facts_->keyOf(*m)); t != texts.cend()) texts_.insert(t.key(), *t);
    // Has to run inside the loop, because the next message is looked up in the index.
    reindex();
    // The row is the one at the moment of insertion. Adding 30 and 20 to an inverted conversation
    // holding 10 answers 1 and 1, though 30 ends at row 2, so the answers have to be applied in
    // order.
    inserted << row;
  }
  return inserted;
}

ConversationCore::Removal ConversationCore::RemoveLayoutMessages(const QList<LightModelPtr>& messages) {
  Removal removal;
  // Rows are collected first, while the index still matches, and removed afterwards.
  for (const LightModelPtr& m : messages) {
    if (!m) continue;
    const qint64 row = RowForMessage(*m);
    if (row < 0) {
      fprintf(stderr, "[***ERROR***] RemoveMessages Err %lld\n", m->rowid());
      continue;
    }
    // Keeps a reference to the message, which rows_ is about to give up.
    if (row == 0) removal.firstRowMessage = rows_[0];
    if (!removal.rows.contains(row)) removal.rows << row;
  }
  std::sort(removal.rows.begin(), removal.rows.end());
  // Removed from the bottom up so that the remaining numbers stay right: with rows 1 and 3, taking
  // 3 first leaves 1 in place.
  for (auto it = removal.rows.crbegin(); it != removal.rows.crend(); ++it) {
    // Read before removeAt, after which this row number means another message or none.
    const MessageKey key = keyOfRow(*it);
    showingFull_.remove(key);
    heights_.remove(key);
    texts_.remove(key);
    rows_.removeAt(*it);
  }
  if (!removal.rows.isEmpty()) reindex();
  return removal;
}

QString ConversationCore::compact() const {
  QStringList parts;
  for (qint64 i = 0; i < rows_.size(); ++i) {
    QString s;
    if (i == lastOpenRow_) s += QLatin1Char('|');
    if (isShowingFull(i)) s += QLatin1Char('*');
    s += QString::number(facts_->keyOf(*rows_[i]).rowid);
    parts << s;
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace skylark
