// The words of a plug-in row.
#include "plugins/PluginInfo.h"

#include <QCoreApplication>

#include "plugins/framework/PluginHooks.h"

namespace skylark {

// Words a plug-in's row from its state and its hooks; valid() is asked before enabled(), so an
// invalid plug-in never reads as enabled.
QString PluginRow::statusWord() const {
  if (!valid()) return QCoreApplication::translate("Plugins", "Invalid");
  return enabled() ? QCoreApplication::translate("Plugins", "Enabled") : QCoreApplication::translate("Plugins", "Disabled");
}

QString PluginRow::givenLine() const {
  QStringList given;
  for (const QString& hook : info.hooks) {
    const QString what = PluginHooks::given(hook);
    if (!what.isEmpty() && !given.contains(what)) given << what;
  }
  if (given.isEmpty()) return {};
  QString list = given.first();
  if (given.size() > 1) {
    // Taken off before the join: phrases A, B and C become "A, B", then " and " and C.
    const QString last = given.takeLast();
    list = given.join(QStringLiteral(", ")) + QCoreApplication::translate("Plugins", " and ") + last;
  }
  return QCoreApplication::translate("Plugins", "It is given %1.").arg(list);
}

}  // namespace skylark
