// The safe-boot question and its three answers.
#include "app/life/SafeBoot.h"

#include <QCoreApplication>

namespace skylark {

namespace {

QString text(const char* english) { return QCoreApplication::translate("SafeBoot", english); }

}  // namespace

bool SafeBoot::wanted(const QStringList& arguments, Qt::KeyboardModifiers modifiers) {
  // The argument must match a whole entry, case included: `--safe-mode` counts, `--safe-mode=1`
  // does not.
  return modifiers.testFlag(Qt::ShiftModifier) || arguments.contains(kSafeModeArgument);
}

QStringList SafeBoot::forwardable(QStringList arguments) {
  // Drops every occurrence from the by-value copy, so the caller's list stays as it was.
  arguments.removeAll(kSafeModeArgument);
  return arguments;
}

SafeBoot::Choice SafeBoot::run(const QStringList& arguments, Qt::KeyboardModifiers modifiers, SafeBootPrompt& prompt,
                               const std::function<void()>& rebuild) {
  if (!wanted(arguments, modifiers)) return Choice::NotAsked;
  // The order of the three labels is the contract with the switch below, which reads the answer as
  // an index: moving a label means moving its case.
  const int pressed = prompt.run(text("Safe Boot"), text("All accounts will be disabled, to avoid potential issues"),
                                 {text("Safe Mode"), text("Rebuild All Accounts"), text("Normal Boot")});
  switch (pressed) {
    case 0: return Choice::SafeMode;
    case 1:
      // The rebuild has finished before the choice is returned. An empty function is skipped, yet
      // the answer is still RebuildAllAccounts, for which safeMode() is false.
      if (rebuild) rebuild();
      return Choice::RebuildAllAccounts;
    default: return Choice::NormalBoot;  // "Normal Boot", or the alert closed another way
  }
}

}  // namespace skylark
