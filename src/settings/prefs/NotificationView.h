// The Notification pane: whether new mail raises a notification, its sound (with a preview),
// what its button does, and whether it shows images. The hint about buttons shows only when the
// desktop's notification server cannot show them, which is asked without waiting.
#pragma once

#include <QList>
#include <QPair>

#include "settings/prefs/PrefsPane.h"

namespace skylark {

class NotificationView : public PrefsPane {
 public:
  static constexpr QSizeF kSize{600, 210};
  explicit NotificationView(PrefsPorts ports);

  // The sound menu: title, stored name ("" no sound, "default" the desktop's sound).
  static const QList<QPair<QString, QString>>& sounds();
  KLabel* actionsHint() const { return hint_; }

 private:
  KLabel* hint_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
