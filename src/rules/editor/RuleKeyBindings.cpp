/*
 * Turns the key records of the stored rules into live QShortcut objects on the target widgets.
 * setTargets has to come before rebuild, which drops the old shortcuts, reads each record and
 * attaches one shortcut per owner widget. Widgets and shortcuts are held through QPointer because
 * Qt deletes a shortcut along with its parent widget.
 */
#include "rules/editor/RuleKeyBindings.h"

#include <QKeySequence>
#include <QShortcut>

namespace skylark {

RuleKeyBindings::~RuleKeyBindings() { clear(); }

// Shift does not count, so Shift+K is plain while Control+Shift+K is not.
bool RuleKeyBindings::isPlain(int modifiers) {
  return !(modifiers & int(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void RuleKeyBindings::setTargets(QWidget* window, QList<QWidget*> lists) {
  window_ = window;
  lists_.clear();
  for (QWidget* w : lists)
    if (w) lists_ << QPointer<QWidget>(w);
}

void RuleKeyBindings::clear() {
  for (const QPointer<QShortcut>& s : shortcuts_)
    if (s) delete s.data();
  shortcuts_.clear();
  registered_.clear();
}

void RuleKeyBindings::rebuild(const QList<RulePtr>& stored) {
  clear();
  if (!window_) return;
  for (const RulePtr& rule : stored) {
    const QVariantMap record = rule->shorcutRecord();
    const int key = record.value(QStringLiteral("keyCode")).toInt();
    // A record without a key code reads as 0, which stands for no shortcut.
    if (!key) continue;
    const int modifiers = record.value(QStringLiteral("modifierFlags")).toInt();
    const QKeySequence sequence{QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key))};
    // Two enabled shortcuts on one sequence in the same context are ambiguous to Qt, which then
    // does not emit activated, so a repeated combination is skipped.
    if (std::any_of(registered_.begin(), registered_.end(), [&](const auto& r) { return r.first == sequence; })) continue;
    registered_ << std::pair{sequence, rule->idx()};
    const qint64 idx = rule->idx();
    // The rule is looked up by idx when the key is pressed: the stored record of that moment.
    auto fire = [this, idx, stored] {
      if (paused_ || !run_) return;
      for (const RulePtr& r : stored)
        if (r->idx() == idx) return run_(r);
    };
    QList<QWidget*> owners;
    if (isPlain(modifiers)) {
      for (const QPointer<QWidget>& w : lists_)
        if (w) owners << w.data();
    } else {
      owners << window_.data();
    }
    for (QWidget* owner : owners) {
      auto* shortcut = new QShortcut(sequence, owner);
      shortcut->setContext(isPlain(modifiers) ? Qt::WidgetWithChildrenShortcut : Qt::ApplicationShortcut);
      shortcut->setAutoRepeat(false);
      QObject::connect(shortcut, &QShortcut::activated, shortcut, fire);
      shortcuts_ << QPointer<QShortcut>(shortcut);
    }
  }
}

// Shortcuts rebuilt during a pause start out enabled; the paused_ test in their handler still
// holds them back.
void RuleKeyBindings::setPaused(bool paused) {
  paused_ = paused;
  for (const QPointer<QShortcut>& s : shortcuts_)
    if (s) s->setEnabled(!paused);
}

QList<std::pair<QKeySequence, qint64>> RuleKeyBindings::registered() const { return registered_; }

QList<QShortcut*> RuleKeyBindings::shortcuts() const {
  QList<QShortcut*> out;
  for (const QPointer<QShortcut>& s : shortcuts_)
    if (s) out << s.data();
  return out;
}

}  // namespace skylark
