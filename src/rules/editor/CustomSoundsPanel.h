// The "Sounds" sheet of the rules window: the custom sounds of the user's Sounds folder, with Add
// (a sound file chosen, copied in off the main thread), Remove (asked first, then the chosen
// sound's file deleted) and Done. What went wrong is said on the sheet; the folder is read again
// at every opening, and the list follows the controller's changes.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Panel.h"
#include "platform/foundation/NotificationCenter.h"
#include "rules/model/CustomSoundsController.h"

namespace skylark {

class KButton;
class KLabel;
class KPopUpButton;

class CustomSoundsPanel : public Panel {
 public:
  // A file to add, or empty when the chooser was cancelled.
  using ChooseFile = std::function<void(std::function<void(const QString& path)> answer)>;
  CustomSoundsPanel(std::shared_ptr<CustomSoundsController> sounds, ChooseFile chooseFile, QWidget* parent = nullptr);

  // The sheet over the window; done runs once it has ended.
  void showOver(KWindow* window, std::function<void()> done);
  // What Add does with the chosen file; done once it is in the list or refused.
  void addFile(const QString& path, std::function<void()> done = {});
  // What Remove does with the shown sound: "Remove Sound" asked as a sheet, and only Yes deletes;
  // done once the answer is carried out.
  void removeShown(std::function<void()> done = {});
  QStringList soundNames() const;
  QString problem() const;
  KButton* addButton() const { return add_; }
  KButton* removeButton() const { return remove_; }
  KButton* doneButton() const { return done_; }

 private:
  void showList();

  std::shared_ptr<CustomSoundsController> sounds_;
  NotificationCenter::Token changed_;
  ChooseFile chooseFile_;
  QList<CustomSoundPtr> shown_;
  KPopUpButton* list_ = nullptr;
  KLabel* problem_ = nullptr;
  KButton *add_ = nullptr, *remove_ = nullptr, *done_ = nullptr;
};

}  // namespace skylark
