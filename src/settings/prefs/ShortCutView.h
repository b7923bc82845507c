// A shortcut recorder whose value lives in the user defaults under "ping" and that is judged by
// the shared ShortcutManager from its creation on. No window of the program places one yet; it
// is the recorder a pane uses for an in-window shortcut of its own.
#pragma once

#include <memory>

#include "platform/ui/KShortcutRecorder.h"

namespace skylark {

class SerialQueue;
class UserDefaults;
class ShortcutManager;

class ShortCutView : public KShortcutRecorder {
  Q_OBJECT
 public:
  static QString defaultsKey();

  // `defaults` null: the program's defaults. `writes`: where the defaults file is written (null:
  // a queue of the view's own, never the main thread). `manager` null: the shared one.
  explicit ShortCutView(const QRectF& frame = QRectF(), QWidget* parent = nullptr, UserDefaults* defaults = nullptr,
                        std::shared_ptr<SerialQueue> writes = nullptr, ShortcutManager* manager = nullptr);

 private:
  UserDefaults* defaults_;
  std::shared_ptr<SerialQueue> writes_;
};

}  // namespace skylark
