// The rules window: the rules in evaluation order on the left with their state and the bar (+,
// −, the menu with Duplicate and Import Rules), the selected rule's working copy on the right
// (name, switches, any/all, direction, a row of pop-ups per condition and per action, the key
// combination), and the rules' recent automatic runs with their Undo under it. Every edit goes
// to the working copy of the editing controller; closing asks its question first. Main thread.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "platform/ui/KWindow.h"
#include "rules/editor/CustomSoundsPanel.h"
#include "rules/editor/ScriptsPanel.h"
#include "rules/editor/RecentRuleRuns.h"
#include "rules/editor/RulesEditController.h"
#include "rules/model/RuleMenuItem.h"

namespace skylark {

class KButton;
class KCheckBox;
class KDocumentView;
class KScrollView;
class KLabel;
class KPopUpButton;
class KShortcutRecorder;
class KTextField;
class KView;
class RulesListView;
class RuleItemRow;
struct RuleRowCommands;

class RulesWindow : public KWindow, public RuleQuestions {
  Q_OBJECT
 public:
  struct Ports {
    std::shared_ptr<RulesEditController> controller;
    std::shared_ptr<RecentRuleRuns> recentRuns;
    RuleMenuSources menus;
    // Import Rules (the settings importer's older editions); empty: the item says it cannot.
    std::function<void()> importRules;
    // Recording a combination pauses the keys that run rules.
    std::function<void(bool paused)> pauseKeys;
    // The Play Sound rows: the custom sounds the panel manages (the action menus are built
    // again whenever their list changes), how a chosen sound plays, and the file chooser of the
    // panel's Add.
    std::shared_ptr<CustomSoundsController> sounds;
    RuleSoundPorts soundPorts;
    CustomSoundsPanel::ChooseFile chooseSoundFile;
    // The preview sheet over this window for a copy of the working copy; empty: no Preview.
    std::function<void(const RulePtr& copy, KWindow* over)> showPreview;
    // The Run Script rows' "Add/Remove Scripts…": the program's scripts listing, the file chooser of
    // the sheet's Add, and how Edit opens a script as text. No listing: the entry says so.
    std::shared_ptr<AppleScriptsController> scripts;
    ScriptsPanel::ChooseFile chooseScriptFile;
    ScriptsPanel::OpenAsText openScriptAsText;
    // The Export rows' "Others…": a directory, or empty when cancelled.
    std::function<void(const QString& start, std::function<void(const QString&)> answer)> chooseDirectory;
  };
  explicit RulesWindow(Ports ports, QWidget* parent = nullptr);
  ~RulesWindow() override;

  // ---- RuleQuestions: sheets on this window
  void askSave(const QString& ruleName, std::function<void(SaveAnswer)> answer) override;
  void tell(const QString& message, const QString& informative, std::function<void()> done) override;
  void askRemove(const QString& ruleName, std::function<void(bool)> answer) override;

  // What tests and the journeys look at and press.
  RulesListView* list() const { return list_; }
  KTextField* nameField() const { return name_; }
  KCheckBox* enableSwitch() const { return enable_; }
  KCheckBox* menuSwitch() const { return menuVisible_; }
  KShortcutRecorder* recorder() const { return recorder_; }
  KButton* saveButton() const { return save_; }
  KButton* resetButton() const { return reset_; }
  KButton* previewButton() const { return preview_; }
  KButton* addButton() const { return add_; }
  KButton* removeButton() const { return remove_; }
  QList<RuleItemRow*> conditionRows() const { return conditionRows_; }
  QList<RuleItemRow*> actionRows() const { return actionRows_; }
  QStringList recentRunTexts() const;
  // The new-rule sheet, as Done in it would finish it.
  void addRuleNamed(const QString& name, std::function<void(bool)> done = {});
  // The controller's state drawn again in every control.
  void refresh();
  // Whether the last close was let through (the question answered).
  bool closing() const { return closeAllowed_; }
  // The Sounds sheet while it is shown.
  CustomSoundsPanel* soundsPanel() const { return soundsPanel_; }
  ScriptsPanel* scriptsPanel() const { return scriptsPanel_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build();
  void layoutRows();
  void showAddSheet();
  void showActionsMenu();
  void refreshRecentRuns();

  void showSoundsPanel(std::function<void()> done);

  Ports ports_;
  std::shared_ptr<RuleRowCommands> commands_;
  QPointer<CustomSoundsPanel> soundsPanel_;
  QPointer<ScriptsPanel> scriptsPanel_;
  NotificationCenter::Token soundsChanged_;
  RulesListView* list_ = nullptr;
  KButton *add_ = nullptr, *remove_ = nullptr, *actions_ = nullptr;
  KView* pane_ = nullptr;
  KView* cover_ = nullptr;
  KTextField* name_ = nullptr;
  KCheckBox *enable_ = nullptr, *menuVisible_ = nullptr;
  KPopUpButton *anyAll_ = nullptr, *direction_ = nullptr;
  KLabel* thenLabel_ = nullptr;
  KScrollView* rowsScroll_ = nullptr;
  KDocumentView* rowsView_ = nullptr;
  QList<RuleItemRow*> conditionRows_, actionRows_;
  KShortcutRecorder* recorder_ = nullptr;
  KButton *save_ = nullptr, *reset_ = nullptr, *preview_ = nullptr;
  KView* runsView_ = nullptr;
  QList<KView*> runRows_;
  bool closeAllowed_ = false;
  bool asking_ = false;
};

}  // namespace skylark

namespace skylark {

// The controller's questions go to the rules window that is open; with none open nothing asks
// (the window is what edits), so each question answers as its Cancel.
class RulesWindowQuestions final : public RuleQuestions {
 public:
  void setWindow(RulesWindow* window) { window_ = window; }
  RulesWindow* window() const { return window_; }
  void askSave(const QString& ruleName, std::function<void(SaveAnswer)> answer) override {
    if (window_) return window_->askSave(ruleName, std::move(answer));
    answer(SaveAnswer::Cancel);
  }
  void tell(const QString& message, const QString& informative, std::function<void()> done) override {
    if (window_) return window_->tell(message, informative, std::move(done));
    if (done) done();
  }
  void askRemove(const QString& ruleName, std::function<void(bool)> answer) override {
    if (window_) return window_->askRemove(ruleName, std::move(answer));
    answer(false);
  }

 private:
  QPointer<RulesWindow> window_;
};

}  // namespace skylark
