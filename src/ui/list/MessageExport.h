// Messages written out as .eml files: their raw bytes, each under a name made from its subject
// (made safe: no control characters or slashes, no leading dots or blanks, at most 200 bytes)
// and created exclusively, so an existing file is never replaced and no race can redirect the
// write. The bytes are obtained and written on a background queue; the main thread waits, when it
// must, with its events running.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class MessageExport {
 public:
  static constexpr int kMaxNameBytes = 200;
  // The raw message as the server or the store holds it; nothing when it cannot be had. Runs on
  // a background thread.
  using RawSource = std::function<std::optional<QByteArray>(const LightModelPtr&)>;

  struct Result {
    QStringList written;   // file names, in the messages' order, of the files actually written
    QStringList failures;  // one line per message that gave no file
  };

  // "<subject>.eml", safe as one file name; the no-subject text when nothing is left.
  static QString fileName(const QString& subject);
  // Writes the bytes to a new file in `folder` named `name`, or name_1, name_2… before the
  // extension when taken; answers the name used.
  static std::optional<QString> writeNew(const QString& folder, const QString& name, const QByteArray& bytes,
                                         Error* error = nullptr);

  // One export under way.
  class Job {
   public:
    qint64 total() const { return total_; }
    qint64 done() const { return done_.load(); }
    bool finished() const { return finished_.load(); }
    Result result() const;
    // On the main thread: runs its events until the export ends or the bound passes; whether it
    // ended. `eachSlice` hears how far it is between the slices (and once at the end).
    bool waitRunningEvents(std::chrono::milliseconds bound = std::chrono::minutes(5),
                           const std::function<void(qint64 done, qint64 total)>& eachSlice = {});

   private:
    friend class MessageExport;
    qint64 total_ = 0;
    std::atomic<qint64> done_{0};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    Result result_;
  };

  // Starts writing the messages into the folder on a background queue.
  static std::shared_ptr<Job> start(QList<LightModelPtr> messages, QString folder, RawSource source);
};

}  // namespace skylark
