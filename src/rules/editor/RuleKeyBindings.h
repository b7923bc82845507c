// The key combinations of the stored rules as shortcuts of the program's own windows: made from
// the stored rules only (never from a working copy being edited) and made again after every
// stored change. A combination with Control, Alt or Meta works anywhere in the program; a plain
// key (a letter, Shift and a letter) only in the message list and the reader, so typing in a
// composer or a search field keeps its letters. Main thread.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "rules/model/RulesModel.h"

class QShortcut;

namespace skylark {

class RuleKeyBindings {
 public:
  using Run = std::function<void(const RulePtr& rule)>;
  explicit RuleKeyBindings(Run run) : run_(std::move(run)) {}
  ~RuleKeyBindings();

  // `window`: where program-wide combinations live; `lists`: the message list and the reader.
  void setTargets(QWidget* window, QList<QWidget*> lists);
  // The stored rules, in list order: the first rule holding a combination keeps it.
  void rebuild(const QList<RulePtr>& stored);
  // While a combination is recorded no rule runs by its key.
  void setPaused(bool paused);

  static bool isPlain(int modifiers);
  // The combinations registered, each with the rule that runs.
  QList<std::pair<QKeySequence, qint64>> registered() const;
  QList<QShortcut*> shortcuts() const;

 private:
  void clear();

  Run run_;
  QPointer<QWidget> window_;
  QList<QPointer<QWidget>> lists_;
  QList<QPointer<QShortcut>> shortcuts_;
  QList<std::pair<QKeySequence, qint64>> registered_;
  bool paused_ = false;
};

}  // namespace skylark
