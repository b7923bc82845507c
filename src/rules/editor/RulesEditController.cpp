/*
 * Keeps a saved rule and an editable copy of it side by side and moves changes between that copy
 * and the rule storage. Edits land in tempRule_; save() writes a snapshot of it and makes that
 * snapshot the new realRule_, while rollBack() copies realRule_ over the edits. select(),
 * duplicate() and shouldClose() go through guardEdits(), whose question may run save() before the
 * step goes on. Each write sets busy_, hands a job to the storage's perform() and clears busy_ in
 * the completion. The callbacks hold weak pointers, so an answer that comes after the controller
 * is gone changes nothing here.
 */
#include "rules/editor/RulesEditController.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>

#include "rules/editor/RuleReferences.h"
#include "rules/model/ValidateRuleModel.h"

namespace skylark {

namespace {

// The controller is no QObject and has no tr() of its own; this one looks the texts up in the
// "Rules" context.
QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

// The key-combination entries as the recorder writes them.
const QString kKeyCode = QStringLiteral("keyCode");
const QString kModifierFlags = QStringLiteral("modifierFlags");

}  // namespace

std::shared_ptr<RulesEditController> RulesEditController::create(Ports ports) {
  // make_shared cannot reach the private constructor. Objects have to be born under a shared_ptr
  // because the asynchronous methods call weak_from_this(), which yields an empty pointer without
  // a shared owner.
  return std::shared_ptr<RulesEditController>(new RulesEditController(std::move(ports)));
}

RulesEditController::RulesEditController(Ports ports) : ports_(std::move(ports)) {}

QList<RulePtr> RulesEditController::rules() const { return ports_.storage ? ports_.storage->GetData() : QList<RulePtr>{}; }

// Without a saved rule this is false, so the placeholder copy shown for an empty list never raises
// the save question.
bool RulesEditController::changed() const { return realRule_ && tempRule_ && !tempRule_->CompareRule(*realRule_); }

void RulesEditController::notify() {
  if (changed_) changed_();
}

void RulesEditController::setSelection(qint64 row) {
  const QList<RulePtr> all = rules();
  if (all.isEmpty()) {
    // An empty list still gets a tempRule_, a placeholder with no realRule_ behind it. The null
    // realRule_ is what marks "nothing to edit" for save(), remove() and the window.
    selected_ = -1;
    realRule_.reset();
    tempRule_ = RulesModel::initRule(false);
  } else {
    // Callers may pass a row that does not exist: with 3 rules, row 7 becomes 2, and the -1 of a
    // failed indexOf() becomes 0.
    selected_ = std::clamp<qint64>(row, 0, all.size() - 1);
    realRule_ = all[selected_];
    // The copy must be a separate object; sharing the pointer would write edits straight into the
    // saved rule and changed() would find no difference.
    tempRule_ = RulesModel::RuleFromRule(*realRule_);
  }
  notify();
}

void RulesEditController::reload() {
  // The rule is looked up by its idx, not by pointer or row, so the selection follows it when the
  // list was reordered or the object replaced.
  const QList<RulePtr> all = rules();
  if (realRule_) {
    for (qsizetype i = 0; i < all.size(); ++i)
      if (all[i]->idx() == realRule_->idx()) {
        selected_ = i;
        // A stored change of this very rule from elsewhere: the copy follows when nothing is pending.
        if (all[i] != realRule_) {
          // Asked before realRule_ is replaced. Afterwards an untouched copy would be compared
          // with the new rule, look edited and keep its old contents.
          const bool pending = changed();
          realRule_ = all[i];
          if (!pending) tempRule_ = RulesModel::RuleFromRule(*realRule_);
        }
        notify();
        return;
      }
  }
  // The selected rule is gone from the list, or there was none: row 0 takes over and its copy
  // replaces the previous one.
  setSelection(0);
}

void RulesEditController::tellInvalid(const QString& reason, std::function<void()> done) {
  // A rule without a name leaves the place in the message empty. `done` may be empty, as the
  // preview and the enable switch pass it.
  const QString name = tempRule_ ? tempRule_->name().value_or(QString()) : QString();
  ports_.questions->tell(tr("Validation failed for rule %1").arg(name), reason, std::move(done));
}

void RulesEditController::tellRefused(std::function<void()> done) {
  // The storage counts its failed statements but keeps no words of them: the reason is the file's.
  ports_.questions->tell(tr("The rule could not be saved: %1").arg(tr("Local.db refused the change")),
                         tr("Your changes are still here; they are kept until you save them or press Reset."),
                         std::move(done));
}

void RulesEditController::select(qint64 row, std::function<void(bool)> done) {
  auto finish = [done](bool moved) {
    if (done) done(moved);
  };
  // Refused while a write is under way, since its completion may set the selection or realRule_
  // itself.
  if (busy_) return finish(false);
  // Picking the current row again succeeds at once, without validation or a question, and leaves
  // pending edits alone.
  if (row == selected_ && realRule_) return finish(true);
  if (!tempRule_ || !realRule_) {
    setSelection(row);
    return finish(true);
  }
  // A rule that fails its checks keeps the selection until it is mended, even unchanged.
  if (const ValidateRuleModel v = validateForEditor(*tempRule_); !v.valid) {
    tellInvalid(v.text, [finish] { finish(false); });
    return;
  }
  if (!changed()) {
    setSelection(row);
    return finish(true);
  }
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  guardEdits([weak, row, finish](bool goOn) {
    // The user may take any time to answer, so the controller is looked up again here instead of
    // being kept alive by the question.
    const auto self = weak.lock();
    if (!self || !goOn) return finish(false);
    self->setSelection(row);
    finish(true);
  });
}

bool RulesEditController::ShowTestRule(const std::function<void(const RulePtr&)>& show) {
  if (!tempRule_) return false;
  if (const ValidateRuleModel v = validateForEditor(*tempRule_); !v.valid) {
    tellInvalid(v.text, {});
    return false;
  }
  // The preview gets its own copy, so later edits in the pane do not reach a rule that is being
  // shown. The check above comes first, so `show` is never called with a rule that failed it.
  testRule_ = RulesModel::RuleFromRule(*tempRule_);
  testRule_->setTestStatus(0);
  if (show) show(testRule_);
  return true;
}

void RulesEditController::guardEdits(std::function<void(bool)> then) {
  // With nothing to lose, `then` runs before this method returns; otherwise it runs from the
  // answer. Callers must cope with both, as the window's closeEvent does. `then` is called
  // untested and must not be empty.
  if (!changed()) return then(true);
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  ports_.questions->askSave(tempRule_->name().value_or(QString()), [weak, then](SaveAnswer answer) {
    const auto self = weak.lock();
    if (!self) return then(false);
    switch (answer) {
      case SaveAnswer::Cancel: return then(false);
      case SaveAnswer::No:
        // The edits are dropped before going on, so a caller that reads tempRule_ next, as
        // duplicate() does, sees the saved rule.
        self->rollBack();
        return then(true);
      case SaveAnswer::Yes:
        // An invalid copy or a refused write stops here: what the user wanted kept stays.
        return self->save([then](bool saved) { then(saved); });
    }
  });
}

void RulesEditController::save(std::function<void(bool)> done) {
  auto finish = [done](bool saved) {
    if (done) done(saved);
  };
  if (!tempRule_ || !realRule_ || busy_ || !ports_.storage) return finish(false);
  if (const ValidateRuleModel v = validateForEditor(*tempRule_); !v.valid) {
    tellInvalid(v.text, [finish] { finish(false); });
    return;
  }
  // A snapshot is written, not tempRule_ itself: the user can go on editing during the write, and
  // those later edits then still differ from realRule_ and count as changed.
  const RulePtr copy = RulesModel::RuleFromRule(*tempRule_);
  // The result travels from the storage's job to the completion in shared memory, since both run
  // after this method has returned.
  auto stored = std::make_shared<std::atomic<bool>>(false);
  busy_ = true;
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  ports_.storage->perform([copy, stored](RuleStorage& s) { *stored = s.UpdateModel(copy); },
                          [weak, copy, stored, finish] {
                            const auto self = weak.lock();
                            if (!self) return finish(false);
                            // Cleared before `finish`, because what follows may start a write of
                            // its own: answering Yes to the question of duplicate() runs save()
                            // first, and duplicate() then tests busy_ again.
                            self->busy_ = false;
                            if (!stored->load()) {
                              // The copy stays changed, so the next question still asks.
                              self->notify();
                              self->tellRefused([finish] { finish(false); });
                              return;
                            }
                            // The written snapshot becomes the saved rule, and changed() compares
                            // against it from here on.
                            self->realRule_ = copy;
                            self->notify();
                            finish(true);
                          });
}

void RulesEditController::rollBack() {
  if (!realRule_) return;
  tempRule_ = RulesModel::RuleFromRule(*realRule_);
  notify();
}

bool RulesEditController::enable(bool on) {
  if (!tempRule_) return false;
  // Switching off needs no checks. Switching on has to pass both validations, and a failure leaves
  // the flag as it was. Either way this touches the working copy, and the stored rule follows at
  // save().
  if (!on) {
    tempRule_->setEnabledx(false);
  } else if (const ValidateRuleModel v = ValidateEnableRule(*tempRule_); !v.valid) {
    tellInvalid(v.text, {});
  } else if (const ValidateRuleModel e = validateForEditor(*tempRule_); !e.valid) {
    tellInvalid(e.text, {});
  } else {
    tempRule_->setEnabledx(true);
  }
  notify();
  return tempRule_->enabledx();
}

// Selecting the new rule replaces the working copy without a question, so pending edits must be
// settled beforehand; the window's + button calls guardEdits() for that before it opens its sheet.
void RulesEditController::addRule(const QString& name, std::function<void(bool)> done) {
  auto finish = [done](bool added) {
    if (done) done(added);
  };
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || busy_ || !ports_.storage) return finish(false);
  auto stored = std::make_shared<std::atomic<bool>>(false);
  // A shared slot for the rule made inside the job, so the completion can find that very object in
  // the list.
  auto rule = std::make_shared<RulePtr>();
  busy_ = true;
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  ports_.storage->perform(
      [trimmed, stored, rule](RuleStorage& s) {
        // The Default rule's shape: the Account condition on the selected account, one action.
        RulePtr made = RulesModel::initRule(true);
        made->setName(trimmed);
        made->setIdx(-1);
        *stored = s.AddModel(made);
        *rule = made;
      },
      [weak, stored, rule, finish] {
        const auto self = weak.lock();
        if (!self) return finish(false);
        self->busy_ = false;
        if (!stored->load()) {
          self->tellRefused([finish] { finish(false); });
          return;
        }
        // Should the rule not be found, indexOf() gives -1 and setSelection() falls back to row 0.
        self->setSelection(self->rules().indexOf(*rule));
        finish(true);
      });
}

void RulesEditController::duplicate(std::function<void(bool)> done) {
  auto finish = [done](bool made) {
    if (done) done(made);
  };
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  guardEdits([weak, finish](bool goOn) {
    const auto self = weak.lock();
    // Tested inside the answer, not before the question: a save started by Yes has ended by now,
    // but another write may have begun in the meantime.
    if (!self || !goOn || !self->tempRule_ || self->busy_) return finish(false);
    const RulePtr source = RulesModel::RuleFromRule(*self->tempRule_);
    auto copy = std::make_shared<RulePtr>();
    self->busy_ = true;
    self->ports_.storage->perform([source, copy](RuleStorage& s) { *copy = s.Duplicate(source); },
                                  [weak, copy, finish] {
                                    const auto me = weak.lock();
                                    if (!me) return finish(false);
                                    me->busy_ = false;
                                    // Here the returned rule itself is the result: a null pointer
                                    // means the write was refused, so no separate flag is needed.
                                    if (!*copy) {
                                      me->tellRefused([finish] { finish(false); });
                                      return;
                                    }
                                    me->setSelection(me->rules().indexOf(*copy));
                                    finish(true);
                                  });
  });
}

bool RulesEditController::remove(std::function<void(bool)> done) {
  // The last remaining rule cannot be removed. The return value tells just whether the question
  // was put; the outcome comes through `done`.
  if (!realRule_ || rules().size() < 2 || busy_) return false;
  const RulePtr doomed = realRule_;
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  ports_.questions->askRemove(doomed->name().value_or(QString()), [weak, doomed, done](bool yes) {
    const auto self = weak.lock();
    if (!self || !yes || self->busy_) {
      if (done) done(false);
      return;
    }
    // The row is taken before the removal, as the rule cannot be found in the list afterwards.
    const qint64 row = self->rules().indexOf(doomed);
    auto removed = std::make_shared<std::atomic<bool>>(false);
    self->busy_ = true;
    self->ports_.storage->perform([doomed, removed](RuleStorage& s) { *removed = s.RemoveModel(doomed); },
                                  [weak, row, removed, done] {
                                    const auto me = weak.lock();
                                    if (!me) return;
                                    me->busy_ = false;
                                    if (!removed->load()) {
                                      me->tellRefused([done] {
                                        if (done) done(false);
                                      });
                                      return;
                                    }
                                    // The rule above is selected next: removing row 3 selects row
                                    // 2, and removing row 0 selects the new row 0.
                                    me->setSelection(std::max<qint64>(0, row - 1));
                                    if (done) done(true);
                                  });
  });
  return true;
}

void RulesEditController::shouldClose(std::function<void(bool)> done) {
  // Closing is refused during a write, without a question. `done` must not be empty.
  if (busy_) return done(false);
  guardEdits(std::move(done));
}

std::optional<qint64> RulesEditController::dropTarget(qint64 source, qint64 gap, qint64 count, bool literal) {
  // There is one more gap than there are rows, so `gap` may equal `count` while `source` may not.
  // With 4 rules, dragging row 0 to gap 2 gives target 2 when literal and 1 otherwise; gap 4 is
  // refused when literal and gives 3 otherwise.
  if (source < 0 || source >= count || gap < 0 || gap > count) return std::nullopt;
  if (literal) {
    // The row index taken as it is after the rule left its place: below the last row is refused.
    if (gap >= count) return std::nullopt;
    return gap;
  }
  // The rule lands in the gap the user dropped it in.
  return gap > source ? gap - 1 : gap;
}

bool RulesEditController::drop(qint64 source, qint64 gap, std::function<void(bool)> done) {
  const QList<RulePtr> all = rules();
  const std::optional<qint64> target = dropTarget(source, gap, all.size(), ports_.literalQuirks);
  if (!target || busy_ || !ports_.storage) {
    if (done) done(false);
    return false;
  }
  const qint64 from = source, to = *target;
  busy_ = true;
  std::weak_ptr<RulesEditController> weak = weak_from_this();
  ports_.storage->perform(
      [from, to](RuleStorage& s) {
        // The move comes first, since the order to be saved is the one it produces.
        s.MoveModel(from, to);
        s.SaveOrder();
      },
      [weak, done] {
        const auto self = weak.lock();
        if (!self) return;
        self->busy_ = false;
        // The saved rule's place changed; its working copy follows it (the order is not an edit).
        if (self->realRule_ && self->tempRule_) self->tempRule_->setOrderx(self->realRule_->orderx());
        // The selected rule may now sit in another row; reload() finds it by idx and corrects
        // selected_.
        self->reload();
        if (done) done(true);
      });
  return true;
}

std::optional<QString> RulesEditController::keyTaken(int key, int modifiers) const {
  // Key 0 stands for no key, which cannot collide with anything.
  if (key == 0) return std::nullopt;
  for (const RulePtr& rule : rules()) {
    const QVariantMap held = rule->shorcutRecord();
    if (held.isEmpty() || !held.contains(kKeyCode) || !held.contains(kModifierFlags)) continue;
    if (held.value(kKeyCode).toInt() != key || held.value(kModifierFlags).toInt() != modifiers) continue;
    // The selected rule may take its own stored combination again.
    if (realRule_ && rule->idx() == realRule_->idx()) continue;
    return tr("It's already used. To use this shortcut, first remove or change the other rule shortcut %1")
        .arg(rule->name().value_or(QString()));
  }
  // Asked last, so a clash with another rule is reported with that rule's name.
  if (ports_.heldElsewhere) return ports_.heldElsewhere(key, modifiers);
  return std::nullopt;
}

void RulesEditController::recordKey(const QVariantMap& record) {
  if (!tempRule_) return;
  // Only the working copy: the stored combinations, the ones that run, change at Save.
  tempRule_->AssignShorcutRecord(record);
  notify();
}

QString RulesEditController::stateText(const RulesModel& rule) {
  // Disabled wins: a switched-off rule shows "Disabled" even when IsSpuria() holds.
  if (!rule.enabledx()) return tr("Disabled");
  if (rule.IsSpuria()) return tr("Error");
  return tr("Enabled");
}

}  // namespace skylark
