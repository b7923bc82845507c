// The one judge of the in-window shortcut recorders that register with it: a recorder may not
// take a combination that any registered recorder holds (its own value included, so recording
// again what it already holds is refused), nor a menu item's key equivalent. A refusal beeps and
// is shown in an error alert; nothing is recorded. The Advanced pane's hot keys and the rules'
// keys have recorders of their own and do not come here.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/ShortcutValidator.h"

namespace skylark {

class KShortcutRecorder;

class ShortcutManager {
 public:
  // How an error reaches the user (the shared logger's alert by default).
  using Alert = std::function<void(const QString& message, const QString& informative)>;

  // Made once, from whichever thread asks first; lives to the quit.
  static ShortcutManager& shared();

  ShortcutManager();
  ShortcutManager(const ShortcutManager&) = delete;
  ShortcutManager& operator=(const ShortcutManager&) = delete;

  // Registers the recorder and makes this manager its judge; false (and a console line) when it
  // is registered already.
  bool addRecorder(KShortcutRecorder* recorder);
  // The registered recorders still alive, in the order they came.
  QList<KShortcutRecorder*> recorders() const;
  const ShortcutValidator& validator() const { return *validator_; }
  void setAlert(Alert alert) { alert_ = std::move(alert); }

  // Whether a registered recorder holds the combination (the clash test the validator asks).
  bool taken(int key, int modifiers) const;
  // Why a recorder may not record the combination (menus and recorders); nothing when it may.
  std::optional<QString> refusal(int key, int modifiers) const;
  // The reason of a clash with another recorder.
  static QString clashReason();

 private:
  mutable std::mutex mutex_;
  std::vector<QPointer<KShortcutRecorder>> recorders_;
  std::unique_ptr<ShortcutValidator> validator_;
  Alert alert_;
};

}  // namespace skylark
