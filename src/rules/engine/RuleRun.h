// What the engine's runs share inside the engine: one run's gathered results, and the keys the
// engine names accounts, folders and rules by. Not seen outside rules/engine's sources.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "accounts/AccountModel.h"
#include "model/FolderModel.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark {

namespace rulerun {

inline AccountModelPtr accountOf(const LightModelPtr& m) { return m ? std::dynamic_pointer_cast<AccountModel>(m->acc()) : nullptr; }
inline AccountModelPtr accountOf(const FolderPtr& f) { return f ? std::dynamic_pointer_cast<AccountModel>(f->acc()) : nullptr; }

inline QString folderKey(const FolderPtr& f) {
  const AccountModelPtr a = accountOf(f);
  return QStringLiteral("%1_%2").arg(f ? f->rowid() : 0).arg(a ? a->rowid() : 0);
}

inline QString ruleName(const RulePtr& rule) { return rule ? rule->name().value_or(QString()) : QString(); }

}  // namespace rulerun

struct RulesEngine::Run {
  bool byHand = false;
  bool hold = false;          // the folder's check is on: its operations wait for the check's end
  QList<OpModelPtr> held;
  QList<OpModelPtr> operations;
  QHash<QString, LightModelPtr> acted;  // the folder-changing actions' messages, by message key
  QList<LightModelPtr> actedOrder;
  QList<CustomSoundPtr> sounds;  // one each
  bool attention = false;
  QList<std::pair<QString, QList<LightModelPtr>>> notices;  // per rule
  QSet<QString> said;                                       // one line per rule and unavailable action
};

}  // namespace skylark
