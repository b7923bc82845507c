// The flag-colour menu of the message commands: seven items, Red to Green tagged 1 to 6 and None
// tagged 0, each carrying the messages and its colour to the flag action of its target.
#pragma once

#include "platform/ui/KMenuItem.h"

#include <QList>

#include <any>
#include <memory>

namespace skylark {

class KActionTarget;

// The represented object of a flag item: the messages it acts on and the colour code it sets.
struct FlagsMenuChoice {
  std::any messages;
  qint64 color = 0;
};

inline const QByteArray kFlagCallAction = QByteArrayLiteral("FlagCall:");

// New items (children of `parent` when given): enabled, no key equivalent, the cached flag image
// of their tag, the choice as represented object, `target` with FlagCall: as action.
QList<KMenuItem*> FlagsMenu(const std::any& messages, std::shared_ptr<KActionTarget> target, QObject* parent = nullptr);

}  // namespace skylark
