// The history window's rows: summaries cached per record, tips made on hover, actions on a worker.
#include "logs/HistoryTableModel.h"

#include <QDateTime>
#include <QDeadlineTimer>

#include "core/Datex.h"
#include "core/QuillString.h"
#include "model/LightModel.h"
#include "ops/Operations.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

// Serves the history window's rows from two sources: status, count and button are taken from the
// record at each call, while picture, folders, subject and date come from a cache keyed by the
// record's idx. What memory lacks is fetched by a background task, which returns through the main
// queue and has the listener told that the row changed. The history's table changes arrive through
// a callback registered right after construction, and they drop cached entries as records reload
// or the list resets. Tasks hold the model weakly, so a queued one does not keep it alive.
std::shared_ptr<HistoryTableModel> HistoryTableModel::create(std::shared_ptr<Operations> history) {
  std::shared_ptr<HistoryTableModel> model(new HistoryTableModel(std::move(history)));
  model->attach();
  return model;
}

HistoryTableModel::HistoryTableModel(std::shared_ptr<Operations> history) : history_(std::move(history)) {}

HistoryTableModel::~HistoryTableModel() {
  // Token 0 means attach() registered nothing, as with a null history.
  if (history_ && token_) history_->removeTableListener(token_);
}

void HistoryTableModel::attach() {
  if (!history_) return;
  // The history keeps this callback and the model keeps the history, so a strong pointer here
  // would close a cycle and the destructor would never run.
  std::weak_ptr<HistoryTableModel> weak = weak_from_this();
  token_ = history_->addTableListener([weak](Operations::TableChange change, qsizetype row) {
    if (const auto self = weak.lock()) self->changed(int(change), row);
  });
}

// The caches are cleared before the listener is told, so a redraw from inside its call already
// builds a new summary.
void HistoryTableModel::changed(int change, qsizetype row) {
  const auto listener = listener_.lock();
  switch (Operations::TableChange(change)) {
    // An insertion shifts row numbers, but the caches are keyed by idx and stay right.
    case Operations::TableChange::Inserted:
      if (listener) listener->rowInserted(row);
      break;
    case Operations::TableChange::Reloaded:
      if (const OpModelPtr op = recordAt(row)) {
        summaries_.remove(op->idx());
        // Forgetting the failed try lets the next draw look the messages up at once instead of
        // waiting out kUnfoundRetryMs.
        unfound_.remove(op->idx());
      }
      if (listener) listener->rowChanged(row);
      break;
    case Operations::TableChange::Reset:
      summaries_.clear();
      unfound_.clear();
      if (listener) listener->reloaded();
      break;
  }
}

qsizetype HistoryTableModel::rowCount() const { return history_ ? history_->numberOfRows() : 0; }

OpModelPtr HistoryTableModel::recordAt(qsizetype row) const { return history_ ? history_->recordAtRow(row) : nullptr; }

HistoryButton HistoryTableModel::buttonFor(const OpModel& op) {
  // The order decides when several hold: a record both cancelable and retryable gets Cancel.
  if (op.isCancelable()) return HistoryButton::Cancel;
  if (op.isRevertable()) return HistoryButton::Revert;
  if (op.isRetryable()) return HistoryButton::Redo;
  return HistoryButton::None;
}

QString HistoryTableModel::subjectText(const QList<QString>& subjects) {
  // A first message without a subject arrives here as an empty string and reads the same as no
  // message at all.
  if (subjects.isEmpty() || subjects.first().isEmpty()) return QStringLiteral("No Subject");
  return quill::Crop(subjects.first(), kSubjectCrop);
}

QString HistoryTableModel::toolTipFor(const QList<QString>& subjects, qint64 count) {
  if (count > kMostSubjects) return {};
  QStringList lines;
  lines.reserve(subjects.size());
  for (const QString& s : subjects) lines << quill::Crop(s, kSubjectCrop);
  return lines.join(QLatin1Char('\n'));
}

// Sets missed only on the main thread and not at all above kMostSubjects, so the caller must start
// it at false.
QList<QString> HistoryTableModel::subjectsOf(const OpModel& op, bool* missed) {
  QList<QString> out;
  if (op.count() > kMostSubjects) return out;
  // In memory only on the main thread: what is missing is read on a worker.
  std::optional<LightModel::DetailsFromMemory> memory;
  if (MainQueue::isMainThread()) {
    // Calling messages() now would do the look-up on the main thread. A tip asked for in this
    // state comes out empty.
    if (op.awaitsLookup()) {
      if (missed) *missed = true;
      return out;
    }
    // Declared outside the if so that it lives through the loop until missed() is asked; on a
    // worker it stays empty.
    memory.emplace();
  }
  for (const LightModelPtr& m : op.messages()) {
    if (!m) continue;
    // A subject line is one line, whatever the mail says.
    out << m->subject().value_or(QString()).simplified();
  }
  if (missed && memory) *missed = memory->missed();
  return out;
}

HistoryRow HistoryTableModel::liveRow(const OpModel& op) {
  HistoryRow r;
  r.idx = op.idx();
  r.status = op.StatusString();
  const qint64 s = op.status();
  r.strongStatus = s == kOpStatusPending || s == kOpStatusRunning || s == kOpStatusFailed;
  r.statusColor = op.colorStatus();
  r.type = op.OpTypeString();
  r.typeColor = op.colorOp();
  r.count = op.partialCountString();
  r.button = buttonFor(op);
  return r;
}

HistoryTableModel::Summary HistoryTableModel::summarize(const OpModel& op, bool* missed) {
  Summary summary;
  summary.account = op.folder() ? op.accName() : QString();
  // Scaled once per record (at twice the points, for sharp screens), never per draw.
  if (const QImage icon = op.profileIcon(); !icon.isNull()) {
    // Ignoring the aspect ratio gives exactly 30 × 30 pixels, so a 60 × 40 picture is squeezed
    // square; at ratio 2 it covers 15 × 15 points.
    summary.picture = icon.scaled(30, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    summary.picture.setDevicePixelRatio(2);
  }
  summary.folders = op.foldFromAndTo();
  // A datex of 0 or less leaves the cell empty instead of showing a date around 1970.
  summary.date = op.datex() > 0 ? Datex::sharedDate().RightDateExt(QDateTime::fromSecsSinceEpoch(op.datex())) : QString();
  // With 101 messages the subject stays empty, not "No Subject", since subjectText() is never
  // asked.
  if (op.count() <= kMostSubjects) summary.subject = subjectText(subjectsOf(op, missed));
  return summary;
}

void HistoryTableModel::apply(const Summary& summary, HistoryRow* row) {
  row->account = summary.account;
  row->picture = summary.picture;
  row->folders = summary.folders;
  row->subject = summary.subject;
  row->date = summary.date;
}

HistoryRow HistoryTableModel::describe(const OpModel& op) {
  HistoryRow r = liveRow(op);
  apply(summarize(op, nullptr), &r);
  return r;
}

HistoryRow HistoryTableModel::rowAt(qsizetype row) {
  const OpModelPtr op = recordAt(row);
  if (!op) return {};
  HistoryRow r = liveRow(*op);
  auto it = summaries_.constFind(r.idx);
  if (it == summaries_.constEnd()) {
    if (MainQueue::isMainThread() && op->awaitsLookup()) {
      // Nothing is cached on this path, so later draws come back here until the look-up succeeds;
      // resolveLater() limits how often a worker is asked.
      resolveLater(op);
      return r;  // its badges, count and button now; the rest once its messages are found
    }
    bool missed = false;
    // Cached even when a subject was missed, so the next draw gathers nothing again; readLater()
    // then replaces only the subject.
    it = summaries_.insert(r.idx, summarize(*op, &missed));
    if (missed) readLater(op);
  }
  apply(*it, &r);
  return r;
}

void HistoryTableModel::readLater(const OpModelPtr& op) {
  if (reading_.contains(op->idx())) return;
  reading_.insert(op->idx());
  std::weak_ptr<HistoryTableModel> weak = weak_from_this();
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, op] {
    // Off the main thread subjectsOf() is not held to memory. Only static functions and the record
    // are used here, no state of the model.
    const QString subject = subjectText(subjectsOf(*op, nullptr));
    MainQueue::shared()->async([weak, op, subject] {
      const auto self = weak.lock();
      if (!self) return;
      self->reading_.remove(op->idx());
      const auto it = self->summaries_.find(op->idx());
      if (it == self->summaries_.end()) return;  // dropped meanwhile: made again when drawn
      it->subject = subject;
      // The row is searched for again because insertions may have moved it since the read began; a
      // negative index means the record left the list.
      const qsizetype row = self->history_->data().indexOf(op);
      if (const auto listener = self->listener_.lock(); listener && row >= 0) listener->rowChanged(row);
    });
  });
}

namespace {
// After a failed try at 5000 ms, a draw at 6500 is turned away (1500 < 2000) and one at 7000 asks
// again.
constexpr qint64 kUnfoundRetryMs = 2000;
// A monotonic clock, so setting the system time neither stretches nor skips the wait.
qint64 nowMs() { return QDeadlineTimer::current().deadline(); }
}  // namespace

void HistoryTableModel::resolveLater(const OpModelPtr& op) {
  if (reading_.contains(op->idx())) return;
  if (const auto tried = unfound_.constFind(op->idx()); tried != unfound_.constEnd() && nowMs() - *tried < kUnfoundRetryMs) return;
  reading_.insert(op->idx());
  std::weak_ptr<HistoryTableModel> weak = weak_from_this();
  // The messages are discarded: the call is made for its look-up, and awaitsLookup() tells
  // afterwards whether that worked.
  ConcurrentQueue::global(QueuePriority::Background)->async([weak, op] {
    (void)op->messages();
    MainQueue::shared()->async([weak, op] {
      const auto self = weak.lock();
      if (!self) return;
      self->reading_.remove(op->idx());
      // Still waiting (its account has not loaded yet): drawn again when something changes, not now.
      if (op->awaitsLookup()) {
        self->unfound_.insert(op->idx(), nowMs());
        return;
      }
      self->unfound_.remove(op->idx());
      const qsizetype row = self->history_->data().indexOf(op);
      // No summary is stored here; the redraw this causes makes it through rowAt().
      if (const auto listener = self->listener_.lock(); listener && row >= 0) listener->rowChanged(row);
    });
  });
}

QString HistoryTableModel::toolTipText(qsizetype row) const {
  const OpModelPtr op = recordAt(row);
  if (!op) return {};
  return toolTipFor(subjectsOf(*op, nullptr), op->count());
}

void HistoryTableModel::press(qsizetype row) {
  const OpModelPtr op = recordAt(row);
  if (!op) return;
  const HistoryButton button = buttonFor(*op);
  if (button == HistoryButton::None) return;
  // The task holds the record and not the model, so the action still runs if the window closes
  // first.
  ConcurrentQueue::global(QueuePriority::Default)->async([op, button] {
    // Each action checks the record's state again: a press on a row that changed does nothing.
    switch (button) {
      case HistoryButton::Cancel:
        op->Cancel();
        break;
      case HistoryButton::Revert:
        (void)op->Revert();  // a revert that can't run says so through the history's notice
        break;
      case HistoryButton::Redo:
        op->Retry();
        break;
      case HistoryButton::None:
        break;
    }
  });
}

qsizetype HistoryTableModel::finishedCount() const { return history_ ? history_->finishedCount() : 0; }

// Only 1 takes the singular; 0 reads "Delete 0 finished operations?".
QString HistoryTableModel::cleanQuestion(qsizetype finished) {
  return finished == 1 ? QStringLiteral("Delete 1 finished operation? Operations still to be carried out stay.")
                       : QStringLiteral("Delete %1 finished operations? Operations still to be carried out stay.").arg(finished);
}

qsizetype HistoryTableModel::cleanFinished() { return history_ ? history_->CleanFinished() : 0; }

}  // namespace skylark
