// The Today companion's rows, without widgets: the newest messages of the chosen standard folder
// (Inbox, To Do or Memo) over every account, read from the exchange folder on a worker at start,
// after a change there (changes within 500 ms read once) and every 60 s; and the commands its
// buttons send to the program. A row leaves on the program's "ok"; a refusal stays under it.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "shared/extension_data/ExtensionReaders.h"
#include "shared/extension_data/ExtensionRecords.h"

class QFileSystemWatcher;

namespace skylark {

class TodayList : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kRows = 10;
  static constexpr int kCoalesceMs = 500;
  static constexpr int kPeriodMs = 60000;
  // The standard folder codes of the header's three choices.
  static constexpr qint64 kInbox = 1, kToDo = 11, kMemo = 12;

  struct Ports {
    // Reads the exchange folder's Today files; on a worker.
    std::function<QList<TodayFolder>()> read;
    // Sends one command URL and waits for the verdict; on a worker.
    std::function<Error(const QString& url)> send;
  };

  struct Row {
    ExtensionMessage message;
    QString refusal;       // the program's reason when it refused the row's last command
    bool waiting = false;  // a command of the row is on its way
  };

  TodayList(QString exchangeFolder, Ports ports, QObject* parent = nullptr);
  ~TodayList() override;

  // Reads now, then follows the folder's changes and the period.
  void start();
  // The folder shown: 1, 11 or 12; a value never chosen (0) or any other reads as the Inbox.
  qint64 segment() const { return segment_; }
  void setSegment(qint64 code);
  static qint64 shownSegment(qint64 stored);

  const QList<Row>& rows() const { return rows_; }
  int readsDone() const { return reads_; }
  // Asks for a reading now (coalesced with others within 500 ms).
  void changedOnDisk();

  // The row's commands; `row` indexes rows().
  void archive(int row) { command(row, commandArchive, true); }
  void trash(int row) { command(row, commandDelete, true); }
  void reply(int row) { command(row, commandReply, false); }
  void open(int row) { command(row, commandOpen, false); }

 signals:
  void changed();

 private:
  void readNow();
  void took(QList<TodayFolder> folders, int generation);
  void rebuild();
  void command(int row, const QString& name, bool takesRowOff);
  void watch(const QStringList& paths);
  static QString key(const ExtensionMessage& m) { return m.account + QLatin1Char('\n') + m.messageId; }

  QString folder_;
  Ports ports_;
  qint64 segment_ = kInbox;
  QList<TodayFolder> read_;
  QList<Row> rows_;
  QSet<QString> gone_;              // taken off on "ok"; hidden until the files say so too
  QHash<QString, QString> refusals_;
  QSet<QString> waiting_;
  QTimer coalesce_, period_;
  QFileSystemWatcher* watcher_ = nullptr;
  int generation_ = 0, reads_ = 0;
  bool reading_ = false, again_ = false;
};

}  // namespace skylark
