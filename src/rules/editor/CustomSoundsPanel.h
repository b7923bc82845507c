// The "Sounds" sheet of the rules window: the custom sounds of the user's Sounds folder, with Add
// (a sound file chosen, copied in off the main thread), Remove (the chosen sound's file deleted)
// and Done. What went wrong is said on the sheet; the list is read again after every change.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Panel.h"
#include "rules/editor/CustomSoundsFolder.h"

namespace skylark {

class KButton;
class KLabel;
class KPopUpButton;

class CustomSoundsPanel : public Panel {
 public:
  // A file to add, or empty when the chooser was cancelled.
  using ChooseFile = std::function<void(std::function<void(const QString& path)> answer)>;
  CustomSoundsPanel(std::shared_ptr<CustomSoundsFolder> folder, ChooseFile chooseFile, QWidget* parent = nullptr);

  // The sheet over the window; done runs once it has ended.
  void showOver(KWindow* window, std::function<void()> done);
  // What Add does with the chosen file, and Remove with the shown sound; done after the list is
  // read again.
  void addFile(const QString& path, std::function<void()> done = {});
  void removeShown(std::function<void()> done = {});
  QStringList soundNames() const;
  QString problem() const;
  KButton* addButton() const { return add_; }
  KButton* removeButton() const { return remove_; }
  KButton* doneButton() const { return done_; }

 private:
  void reload(std::function<void()> done);
  void answered(const Error& error, std::function<void()> done);

  std::shared_ptr<CustomSoundsFolder> folder_;
  ChooseFile chooseFile_;
  QList<CustomSoundPtr> sounds_;
  KPopUpButton* list_ = nullptr;
  KLabel* problem_ = nullptr;
  KButton *add_ = nullptr, *remove_ = nullptr, *done_ = nullptr;
};

}  // namespace skylark
