// The "Scripts" sheet of the rules window: the Scripts folder's entries as the controller lists
// them, one row each (the ones that may not run greyed with their reason), with Add (a chosen file copied in,
// private to the user), Remove (asked first), Edit (the file opened as text, never run) and Done.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Panel.h"
#include "scripting/AppleScriptsController.h"

namespace skylark {

class KButton;
class KLabel;
class KScrollView;
class KTableView;

class ScriptsPanel : public Panel {
 public:
  // A file to add, or empty when the chooser was cancelled.
  using ChooseFile = std::function<void(std::function<void(const QString& path)> answer)>;
  // Opens a script as text in the desktop's plain-text application, never running it; `done`
  // gets what went wrong (none once the application was started), on the main thread.
  using OpenAsText = std::function<void(const QString& path, std::function<void(Error)> done)>;
  ScriptsPanel(std::shared_ptr<AppleScriptsController> scripts, ChooseFile chooseFile, OpenAsText openAsText,
               QWidget* parent = nullptr);
  ~ScriptsPanel() override;

  // The sheet over the window, as wide as it so that nothing of the window shows beside it; done
  // runs once it has ended.
  void showOver(KWindow* window, std::function<void()> done);
  void addFile(const QString& path, std::function<void()> done = {});
  // "Remove Script" asked as a sheet; only Yes removes. done once the answer is carried out.
  void removeShown(std::function<void()> done = {});
  // The chosen entry opened as text; a failure is said on the sheet. done once it is known.
  void editShown(std::function<void()> done = {});
  void select(int index);
  // The rows as shown: "name" or "name — reason".
  QStringList rows() const;
  // The row's cell as drawn, or null past the end.
  KView* rowView(int index) const;
  KTableView* table() const { return table_; }
  QString problem() const;
  KButton* addButton() const { return add_; }
  KButton* removeButton() const { return remove_; }
  KButton* editButton() const { return edit_; }
  KButton* doneButton() const { return done_; }

 private:
  class Rows;
  void showList();
  int chosen() const;
  void refreshed(std::function<void()> done);
  std::function<void(Error)> shownThen(std::function<void()> done);

  std::shared_ptr<AppleScriptsController> scripts_;
  ChooseFile chooseFile_;
  OpenAsText openAsText_;
  QList<ScriptEntry> shown_;
  std::shared_ptr<Rows> rows_;
  KScrollView* scroll_ = nullptr;
  KTableView* table_ = nullptr;
  KLabel* problem_ = nullptr;
  KButton *add_ = nullptr, *remove_ = nullptr, *edit_ = nullptr, *done_ = nullptr;
};

}  // namespace skylark
