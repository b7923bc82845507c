// The importable account's identity and log form.
#include "settings/setup/ImportableAccount.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/foundation/ConcurrentQueue.h"

namespace skylark {

// Hands the account to a background queue when the record dies on the main thread; elsewhere, or
// with no application object, it is released in place.
ImportableAccount::~ImportableAccount() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (acc && app && QThread::currentThread() == app->thread())
    ConcurrentQueue::global(QueuePriority::Background)->async([account = std::move(acc)] { (void)account; });
}

QString ImportableAccount::keyx() const {
  return QStringLiteral("%1_%2").arg(acc ? acc->mail() : QString(), bunldeId()).toLower();
}

QString ImportableAccount::description() const {
  return QStringLiteral("AccountImporterModel %1 %2 [%3]").arg(acc ? acc->mail() : QString(), bunldeId()).arg(justPresent() ? 1 : 0);
}

}  // namespace skylark
