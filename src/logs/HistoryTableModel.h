// The rows of the operation-history window over the history's list, headless: what each row
// shows (badges, account, count, folders, subject, date, its one button), the tip over it, the
// actions behind its buttons and the clearing of finished records. The parts of a row that cost
// (the subjects, the folder and date texts) are summarised once per record and dropped when the
// record changes, so nothing is gathered per draw.
#pragma once

#include <QColor>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include "accounts/OpModel.h"

namespace skylark {

class Operations;

enum class HistoryButton { None, Cancel, Revert, Redo };

// One record as a row shows it.
struct HistoryRow {
  qint64 idx = 0;
  QString status;        // "Running", "Completed", …
  bool strongStatus = false;  // pending, running, failed: a solid badge with white text
  QColor statusColor;
  QString type;          // "Move", "Copy", …
  QColor typeColor;
  QString account;       // empty without a source folder
  QImage picture;        // the account's picture at 15 × 15 points; null without one
  QString count;         // "12/40" while running
  QString folders;       // "Inbox -> Archive"
  QString subject;       // the first subject, cropped; "No Subject" only for none
  QString date;
  HistoryButton button = HistoryButton::None;
};

class HistoryTableModel final : public std::enable_shared_from_this<HistoryTableModel> {
 public:
  // Subjects shown and tipped are cropped to this; records of more messages show none.
  static constexpr qsizetype kSubjectCrop = 80;
  static constexpr qsizetype kMostSubjects = 100;

  // What the window hears, on the main thread.
  struct Listener {
    virtual ~Listener() = default;
    virtual void rowInserted(qsizetype row) = 0;
    virtual void rowChanged(qsizetype row) = 0;
    virtual void reloaded() = 0;
  };

  static std::shared_ptr<HistoryTableModel> create(std::shared_ptr<Operations> history);
  ~HistoryTableModel();
  HistoryTableModel(const HistoryTableModel&) = delete;
  HistoryTableModel& operator=(const HistoryTableModel&) = delete;

  // Main thread. The listener is held weakly.
  void setListener(std::weak_ptr<Listener> listener) { listener_ = std::move(listener); }

  qsizetype rowCount() const;
  OpModelPtr recordAt(qsizetype row) const;
  // The row as drawn now; its summary made on first sight from what is in memory, and read
  // again on a worker when a subject was not (the row changes when it comes).
  HistoryRow rowAt(qsizetype row);
  // Plain text of the tip: the subjects, cropped, one per line; empty for more than
  // kMostSubjects messages. Made when asked (on hover), never kept.
  QString toolTipText(qsizetype row) const;

  // The row's button pressed: the record's own action, run on a worker (it writes the store and
  // asks the account). A record whose state changed meanwhile ignores it.
  void press(qsizetype row);

  // "Delete Operation History": the question, then the clearing (finished records only).
  qsizetype finishedCount() const;
  static QString cleanQuestion(qsizetype finished);
  qsizetype cleanFinished();

  // The parts of a row, for any record (the table's tests read them directly).
  static HistoryRow describe(const OpModel& op);
  static HistoryButton buttonFor(const OpModel& op);
  static QString subjectText(const QList<QString>& subjects);
  static QString toolTipFor(const QList<QString>& subjects, qint64 count);

 private:
  struct Summary {
    QString account, folders, subject, date;
    QImage picture;
  };
  explicit HistoryTableModel(std::shared_ptr<Operations> history);
  void attach();
  void changed(int change, qsizetype row);
  static HistoryRow liveRow(const OpModel& op);
  static Summary summarize(const OpModel& op, bool* missed);
  static void apply(const Summary& summary, HistoryRow* row);
  static QList<QString> subjectsOf(const OpModel& op, bool* missed);
  void readLater(const OpModelPtr& op);
  // A record read back from Local.db finds its messages through their account's queue: that is
  // done on a worker, and the row is drawn again with its summary once they are found.
  void resolveLater(const OpModelPtr& op);

  std::shared_ptr<Operations> history_;
  int token_ = 0;
  std::weak_ptr<Listener> listener_;
  QHash<qint64, Summary> summaries_;  // by idx, main thread
  QSet<qint64> reading_;              // summaries being read on a worker
  // Records whose messages could not be found yet (their account has not loaded), with when that
  // was last tried: a row drawn again within a short while asks no worker again, so scrolling
  // over many such rows does not queue a look-up per row and frame.
  QHash<qint64, qint64> unfound_;
};

}  // namespace skylark
