// The user's scripts as the program knows them: the Scripts folder's listing, read off the main
// thread and published on it, so a menu that lists the scripts never reads the disk. Adding copies
// a file in, private to the user (0700); removing deletes one entry of the folder. Main thread;
// every answer comes through a callback.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "scripting/ScriptFolder.h"

namespace skylark {

class AppleScriptsController final : public QObject {
 public:
  explicit AppleScriptsController(QString folder, QObject* parent = nullptr);

  const QString& folder() const { return folder_; }
  // The listing as last read, every entry with its reason when it may not run.
  const QList<ScriptEntry>& entries() const { return entries_; }
  QList<ScriptEntry> runnable() const;
  // Reads the folder again; `done` runs on the main thread once the new listing is published.
  void refresh(std::function<void()> done = {});
  // Copies `source` into the folder under its own name, 0700; a name already there is refused.
  void add(const QString& source, std::function<void(Error)> done);
  // Removes the entry named `name` (a file of the folder's top level, never a path).
  void remove(const QString& name, std::function<void(Error)> done);
  // Runs on the main thread whenever the listing changes.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  void publish(QList<ScriptEntry> entries);
  void onWorker(std::function<Error()> work, std::function<void(Error)> done);

  QString folder_;
  QList<ScriptEntry> entries_;
  std::function<void()> changed_;
  qint64 generation_ = 0;
};

}  // namespace skylark
