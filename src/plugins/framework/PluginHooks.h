// The fixed table of hook names a plug-in may declare, with what each hook hands the plug-in and
// how long one call may take. The names are the contract with plug-ins and never change.
#pragma once

#include <QString>
#include <QStringList>

namespace skylark {

namespace PluginHooks {

const QStringList& all();
bool known(const QString& hook);
// The longest one call of the hook may take before its host is ended, in milliseconds.
int timeLimitMs(const QString& hook);
// What the hook gives the plug-in, as the consent question and the list say it ("the messages
// you read"); empty for a hook that is handed nothing of the user's mail.
QString given(const QString& hook);

}  // namespace PluginHooks

}  // namespace skylark
