// Messages written out as .eml files: their raw bytes, each under a name made from its subject
// (made safe: no control characters or slashes, no leading dots or blanks, at most 200 bytes)
// and put in place only once complete, never over an existing file, so no race can redirect the
// write and a message that fails leaves nothing behind. The bytes are obtained and written on a
// background queue; the main thread hears how far it is from its own queue and never waits.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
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
  // The names the messages get in an empty folder: their file names, a repeated one with
  // _1, _2… before the extension, as writeNew numbers them.
  static QStringList plannedNames(const QList<LightModelPtr>& messages);
  // Writes the bytes to a new file in `folder` named `name`, or name_1, name_2… before the
  // extension when taken; answers the name used. The file appears only once it is complete.
  static std::optional<QString> writeNew(const QString& folder, const QString& name, const QByteArray& bytes,
                                         Error* error = nullptr);

  // One export under way.
  class Job {
   public:
    qint64 total() const { return total_; }
    qint64 done() const { return done_.load(); }
    bool finished() const { return finished_.load(); }
    Result result() const;

   private:
    friend class MessageExport;
    qint64 total_ = 0;
    std::atomic<qint64> done_{0};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    Result result_;
  };
  // Heard on the main queue after each message and once more when the job has finished.
  using Heard = std::function<void(const Job& job)>;

  // Starts writing the messages into the folder on a background queue, each under its planned
  // name (or the next free number when taken there). `createFolder`: the folder is made first
  // (mode 0700), and a folder that cannot be made fails every message.
  static std::shared_ptr<Job> start(QList<LightModelPtr> messages, QStringList names, QString folder, RawSource source,
                                    Heard heard = {}, bool createFolder = false);
};

}  // namespace skylark
