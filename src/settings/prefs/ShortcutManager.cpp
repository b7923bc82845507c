/*
 * Keeps a list of shortcut recorders and gives each the handlers that check, report and log its
 * recordings. A check goes from the recorder to refusal(), on to the validator, and back through
 * the holder registered in the constructor to taken(), which searches the list. The mutex guards
 * that list alone, and destroyed recorders leave null entries that readers skip.
 */
#include "settings/prefs/ShortcutManager.h"

#include <QCoreApplication>

#include <algorithm>

#include "core/LogController.h"
#include "core/LogSink.h"
#include "platform/ui/KShortcutRecorder.h"

namespace skylark {

namespace {
// refusal() compares against this same name to recognise a clash that came from taken().
const QString kManagerHolder = QStringLiteral("\x01shortcut recorders");
}  // namespace

ShortcutManager& ShortcutManager::shared() {
  // The instance is never deleted, so the handlers that capture it stay valid through static
  // destruction.
  static ShortcutManager* manager = new ShortcutManager;  // made once, even when asked from several threads
  return *manager;
}

ShortcutManager::ShortcutManager() : validator_(std::make_unique<ShortcutValidator>()) {
  // The validator asks the manager, as one more holder, after the menus' key equivalents.
  validator_->registerHolder(kManagerHolder, [this](int key, int modifiers) { return taken(key, modifiers); });
}

QString ShortcutManager::clashReason() {
  return QCoreApplication::translate("ShortcutManager", "it's already used. To use this shortcut, first remove or change the other shortcut");
}

bool ShortcutManager::addRecorder(KShortcutRecorder* recorder) {
  // Null is refused before anything is stored.
  if (!recorder) return false;
  {
    std::lock_guard l(mutex_);
    const bool known = std::any_of(recorders_.begin(), recorders_.end(), [recorder](const auto& r) { return r == recorder; });
    if (known) {
      SystemLog(kLogWordError, QStringLiteral("Cannot add shortcut recorder"));
      return false;
    }
    recorders_.emplace_back(recorder);
  }
  // Set outside the lock, and only for a recorder newly added, so a duplicate leaves the existing
  // handlers alone.
  recorder->setCheck([this](int key, int modifiers) { return refusal(key, modifiers); });
  // Splits what refusal() joined: "A\nB" gives message "A" and informative text "B"; without a
  // newline the whole text is the message. alert_ is read at the time of the refusal, so a later
  // setAlert() also applies to recorders already added.
  recorder->setRefused([this](const QString& why) {
    const int at = why.indexOf(QLatin1Char('\n'));
    const QString message = at < 0 ? why : why.left(at), informative = at < 0 ? QString() : why.mid(at + 1);
    if (alert_) alert_(message, informative);
    else LogController::sharedcontroller().PostErrorString(message, informative);
  });
  recorder->setRecordingChanged([recorder](bool recording) {
    if (!recording)
      SystemLog(kLogWordDebug, recorder->hasValue() ? KShortcutRecorder::describe(recorder->key(), recorder->modifiers())
                                                    : QStringLiteral("(no shortcut)"));
  });
  return true;
}

QList<KShortcutRecorder*> ShortcutManager::recorders() const {
  std::lock_guard l(mutex_);
  QList<KShortcutRecorder*> out;
  for (const auto& r : recorders_)
    if (r) out << r.data();
  return out;
}

bool ShortcutManager::taken(int key, int modifiers) const {
  std::lock_guard l(mutex_);
  for (const auto& r : recorders_)
    if (r && r->hasValue() && r->key() == key && r->modifiers() == modifiers) return true;
  return false;
}

// Must not be called with mutex_ held: the check can reach taken(), which locks it, and the mutex
// is not recursive.
std::optional<QString> ShortcutManager::refusal(int key, int modifiers) const {
  // The recorder's own rules of which modifiers a shortcut needs do not apply here.
  const std::optional<ShortcutValidator::Refusal> r = validator_->check(key, modifiers, 0, false);
  if (!r) return std::nullopt;
  const QString title = ShortcutValidator::alertTitle(key, modifiers);
  // Both tests are needed, since another holder's clash takes the validator's own wording below.
  if (r->kind == ShortcutValidator::Refusal::Kind::Recorder && r->holder == kManagerHolder)
    return title + QLatin1Char('\n') +
           QCoreApplication::translate("ShortcutManager", "This shortcut cannot be used because %1.").arg(clashReason());
  return title + QLatin1Char('\n') + ShortcutValidator::informativeText(*r);
}

}  // namespace skylark
