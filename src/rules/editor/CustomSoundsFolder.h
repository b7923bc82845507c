// The user's Sounds folder as the Sounds panel manages it: adding copies a sound file in under its
// own name, removing deletes the file of that name, and the listing is read again after each.
// All file work runs on the folder's worker; every answer comes back on the main thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark {

class SerialQueue;

class CustomSoundsFolder : public std::enable_shared_from_this<CustomSoundsFolder> {
 public:
  // The file types the panel admits.
  static const QStringList& soundSuffixes();

  static std::shared_ptr<CustomSoundsFolder> create(QString folder);

  const QString& folder() const { return folder_; }
  // The sounds in the folder, in name order.
  void list(std::function<void(QList<CustomSoundPtr>)> answer);
  // Copies the file into the folder under its own name: a regular file of a sound type, at most
  // CustomSoundModel::kMostBytes, whose name the folder does not hold yet.
  void add(const QString& source, std::function<void(Error)> done);
  // Deletes the folder's file of the sound's name; a path elsewhere only names the file.
  void remove(const CustomSoundPtr& sound, std::function<void(Error)> done);
  // Plays the sound once it is found (the lookup reads the disk, so it runs on the worker).
  void play(const CustomSoundPtr& sound, const RuleSoundPorts& ports);

 private:
  explicit CustomSoundsFolder(QString folder);
  void onWorker(std::function<Error()> work, std::function<void(Error)> done);

  QString folder_;
  std::shared_ptr<SerialQueue> worker_;
};

}  // namespace skylark
