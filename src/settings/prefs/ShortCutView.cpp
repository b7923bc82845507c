/*
 * Restores a recorder's shortcut from the user defaults, then keeps each newly recorded one by
 * archiving it and writing it on a serial queue, and finally registers the recorder with a manager
 * that judges new combinations.
 */
#include "settings/prefs/ShortCutView.h"

#include "core/LogSink.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ShortcutArchive.h"
#include "settings/prefs/ShortcutManager.h"

namespace skylark {

QString ShortCutView::defaultsKey() { return QStringLiteral("ping"); }

ShortCutView::ShortCutView(const QRectF& frame, QWidget* parent, UserDefaults* defaults, std::shared_ptr<SerialQueue> writes,
                           ShortcutManager* manager)
    : KShortcutRecorder(frame, parent),
      defaults_(defaults ? defaults : &UserDefaults::standard()),
      writes_(writes ? std::move(writes) : SerialQueue::create(QStringLiteral("shortcut defaults"))) {
  // Restored before the handler below is set, so loading cannot trigger a write.
  if (const auto value = ShortcutArchive::unarchive(defaults_->dataValue(defaultsKey()))) setValue(value->first, value->second);
  // The handler captures the defaults and the queue, not the view, so a queued write does not
  // depend on the view living on. Key 0 gives empty bytes, which remove the entry.
  setRecorded([defaults = defaults_, writes = writes_](int key, int modifiers) {
    const QByteArray bytes = key ? ShortcutArchive::archive({key, modifiers}) : QByteArray();
    writes->async([defaults, bytes] {
      const Error e = bytes.isEmpty() ? defaults->remove(defaultsKey()) : defaults->setValue(defaultsKey(), bytes);
      if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("The shortcut was not kept: %1").arg(e.description));
    });
  });
  (manager ? *manager : ShortcutManager::shared()).addRecorder(this);
}

}  // namespace skylark
