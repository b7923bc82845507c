// The user's custom sounds: the sound files of the Sounds folder in the data folder, the only
// record of them. One controller for the program, made by the composition root; the rules' sound
// menus read its list (never the disk), the Sounds sheet adds and removes through it, and every
// change of the list is announced once with "CUSTOMSOUNDSTABLECHANGED".
// The disk is read and written only on the controller's worker; the list lives on the main thread.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark {

class SerialQueue;

inline const QString kCustomSoundsTableChanged = QStringLiteral("CUSTOMSOUNDSTABLECHANGED");

class CustomSoundsController : public std::enable_shared_from_this<CustomSoundsController> {
 public:
  // The most files listed: a folder filled by other means cannot make the menus unbounded.
  static constexpr int kMostSounds = 500;
  // The file types the Add chooser offers; the folder itself may hold any name.
  static const QStringList& soundSuffixes();

  // Told on the worker after each piece of an added file is written (tests stop a copy there).
  using CopyProgress = std::function<void(qint64 written)>;
  static std::shared_ptr<CustomSoundsController> create(QString folder, CopyProgress progress = {});
  ~CustomSoundsController();

  const QString& folder() const { return folder_; }

  // Lists the folder again off the main thread: one level, regular files only (no folders,
  // links, pipes or hidden files), any extension, at most kMostSounds, in name order. The list
  // is replaced on the main thread, the change announced when it differs, then `done` runs.
  void Load(std::function<void()> done = {});
  // The list as last loaded or changed (main thread).
  QList<CustomSoundPtr> GetData() const { return data_; }
  // Whether a load has ended (main thread).
  bool loaded() const { return loaded_; }

  // Copies the file into the folder under its own name, off the main thread: a regular file of
  // at most CustomSoundModel::kMostBytes whose content begins as WAV, AIFF, MP3 or MP4 audio
  // does. It is written under a hidden temporary name and renamed without replacing, so a name
  // the folder holds is refused and a copy cut short never shows as a sound. Added: appended,
  // announced, then `done` with no error.
  void AddCustomSound(const QString& source, std::function<void(Error)> done);
  // Takes the sound out of the list and deletes its file in the folder (a path elsewhere only
  // names the file); a file that cannot be deleted is logged and the entry goes all the same.
  // The caller has asked the user first.
  void RemoveCustomSound(const CustomSoundPtr& sound, std::function<void()> done = {});
  // Plays the sound once its file is found (the look-up reads the disk: on the worker).
  void PlaySound(const CustomSoundPtr& sound, const RuleSoundPorts& ports);

  // What a check of the source answers (worker side; exposed for tests and benchmarks).
  static Error checkSource(const QString& source);
  // Runs `block` on the main queue once everything queued on the worker before it has run.
  void afterQueued(std::function<void()> block);

 private:
  CustomSoundsController(QString folder, CopyProgress progress);
  void replaceList(QList<CustomSoundPtr> sounds);
  void announce();

  QString folder_;
  CopyProgress progress_;
  std::shared_ptr<SerialQueue> worker_;
  QList<CustomSoundPtr> data_;
  quint64 generation_ = 0;  // changes made on the main thread, so a listing read before one is not taken
  bool loaded_ = false;
};

}  // namespace skylark
