// The editing side of the rules window: the list in evaluation order, the saved rule and the
// working copy the pane edits, the questions before edits are lost, and every stored change
// written through the rule storage's worker. Headless: the window answers the questions.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "rules/engine/RuleStorage.h"
#include "rules/model/RulesModel.h"

namespace skylark {

enum class SaveAnswer { Yes, Cancel, No };

// The window's sheets. Each answers later, on the main thread; nothing here waits for a person.
class RuleQuestions {
 public:
  virtual ~RuleQuestions() = default;
  // "Save changes to the rule NAME" with Yes, Cancel and No.
  virtual void askSave(const QString& ruleName, std::function<void(SaveAnswer)> answer) = 0;
  // A message and its reason, with one button; `done` when it was read.
  virtual void tell(const QString& message, const QString& informative, std::function<void()> done) = 0;
  // "Delete Rule": true for Yes.
  virtual void askRemove(const QString& ruleName, std::function<void(bool)> answer) = 0;
};

// Whether a key combination is held by something other than the rules (the main menu, a
// single-key set); the reason when it is.
using HeldKey = std::function<std::optional<QString>(int key, int modifiers)>;

class RulesEditController : public std::enable_shared_from_this<RulesEditController> {
 public:
  struct Ports {
    std::shared_ptr<RuleStorage> storage;
    std::shared_ptr<RuleQuestions> questions;
    HeldKey heldElsewhere;
    // The drop quirk as the rules were first made (a drag downwards lands one place lower).
    bool literalQuirks = true;
  };
  static std::shared_ptr<RulesEditController> create(Ports ports);

  // ---- the list
  QList<RulePtr> rules() const;
  qint64 selectedRow() const { return selected_; }
  RulePtr realRule() const { return realRule_; }
  RulePtr tempRule() const { return tempRule_; }
  bool busy() const { return busy_; }
  // Whether the working copy differs from the saved rule.
  bool changed() const;
  // The list was read anew (the window opened, another window stored a change): the selection
  // keeps its rule when it is still listed, else row 0.
  void reload();
  // Why the rules could not be read at this start (none when they were): the window says so.
  Error readError() const { return ports_.storage ? ports_.storage->loadError() : Error(); }
  // Told whenever the selection, the working copy or the list changed: the view redraws.
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  // ---- editing (main thread)
  // The user picks another row: validation, then the save question. `done(true)` once moved.
  void select(qint64 row, std::function<void(bool moved)> done = {});
  // The pane's Save: false, with the reason told, when the copy is invalid or the write refused.
  void save(std::function<void(bool saved)> done = {});
  void rollBack();
  // The enable switch; answers the working copy's flag after the change, which the switch shows.
  bool enable(bool on);
  // The save question before an action that replaces the working copy: `goOn` false for Cancel,
  // for an invalid copy answered Yes, and for a refused write.
  void guardEdits(std::function<void(bool goOn)> then);
  // The new-rule sheet's Done: a rule with its defaults named `name`, stored, appended, selected.
  // False (the sheet stays) for a blank name or a refused write.
  void addRule(const QString& name, std::function<void(bool added)> done = {});
  void duplicate(std::function<void(bool made)> done = {});
  // Asks "Delete Rule" for the selected rule; false when there is none, or only one rule.
  bool remove(std::function<void(bool removed)> done = {});
  // The pane's Preview: the working copy checked, then copied once more (unsaved edits
  // included) for the preview, which `show` gets; false, with the reason told, when invalid.
  bool ShowTestRule(const std::function<void(const RulePtr& copy)>& show);
  RulePtr testRule() const { return testRule_; }
  // The window's close button, Escape, Ctrl+W.
  void shouldClose(std::function<void(bool close)> done);

  // ---- drag reordering
  // Where a rule dragged from `source` and dropped in the gap above row `gap` lands (`gap` equal
  // to the count: below the last row); nothing when the drop is refused.
  static std::optional<qint64> dropTarget(qint64 source, qint64 gap, qint64 count, bool literal);
  bool drop(qint64 source, qint64 gap, std::function<void(bool moved)> done = {});

  // ---- key combinations
  // Why the combination cannot be recorded for the selected rule; nothing when it can. Only
  // stored combinations count; the selected rule may record its own again.
  std::optional<QString> keyTaken(int key, int modifiers) const;
  // Recording ended with a combination the check let through (empty clears it).
  void recordKey(const QVariantMap& record);

  static QString stateText(const RulesModel& rule);  // "Enabled", "Disabled", "Error"

 private:
  explicit RulesEditController(Ports ports);
  void setSelection(qint64 row);
  void notify();
  // Validation failed for the working copy: the reason told, then `done`.
  void tellInvalid(const QString& reason, std::function<void()> done);
  void tellRefused(std::function<void()> done);

  Ports ports_;
  qint64 selected_ = -1;
  RulePtr realRule_, tempRule_;
  RulePtr testRule_;  // the preview's copy, until the next preview
  bool busy_ = false;  // a write is under way: the list stays as it is until it answers
  std::function<void()> changed_;
};

}  // namespace skylark
