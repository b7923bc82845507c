// The safe-boot choice at launch: with Shift held (or `--safe-mode` given, since a Wayland
// desktop does not tell a starting program which keys are down) the program asks how to start:
// safe mode (every account disabled, no plug-ins), a rebuild of the account caches, or a normal
// start. It asks only once this process holds the one-instance lock, so a rebuild never moves
// files another instance has open, and a second launch never asks at all.
#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

namespace skylark {

// The three-button question. The window kit supplies the real alert; tests supply a recorder.
class SafeBootPrompt {
 public:
  virtual ~SafeBootPrompt() = default;
  // A warning with the message text, the informative text and the buttons in order; answers the
  // index of the button pressed.
  virtual int run(const QString& message, const QString& informative, const QStringList& buttons) = 0;
};

class SafeBoot {
 public:
  enum class Choice { NotAsked, SafeMode, RebuildAllAccounts, NormalBoot };

  static inline const QString kSafeModeArgument = QStringLiteral("--safe-mode");

  // Whether to ask: Shift among the modifiers, or the argument among the arguments.
  static bool wanted(const QStringList& arguments, Qt::KeyboardModifiers modifiers);
  // The arguments without the ones only a starting instance reads (what a later launch forwards).
  static QStringList forwardable(QStringList arguments);

  // Asks when wanted and answers the choice; "Rebuild All Accounts" runs `rebuild` at once.
  // Safe mode is on only for Choice::SafeMode.
  static Choice run(const QStringList& arguments, Qt::KeyboardModifiers modifiers, SafeBootPrompt& prompt,
                    const std::function<void()>& rebuild);
  static bool safeMode(Choice choice) { return choice == Choice::SafeMode; }
};

}  // namespace skylark
