// The notify hook's bridge from the notifier to the plug-in manager.
#include "app/AppPluginHooks.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QMetaObject>

#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

// Announces a new message to each enabled plug-in that registered for the notify hook. CallNotify
// copies the message's fields into a CBOR map on the calling thread, then queues the plug-in calls
// on the manager's thread, so the caller never waits for them and the model itself is not handed
// over.
const QString kNotify = QStringLiteral("slpQueueNotify:");

}  // namespace

// The sender key is left out when the message has no address; an address without mail still gives
// a sender, with an empty address string.
QCborMap PluginNewMailHooks::snapshotOf(LightModel& message) {
  QCborMap m;
  m.insert(QStringLiteral("idx"), message.rowid());
  m.insert(QStringLiteral("subject"), message.subjectString());
  m.insert(QStringLiteral("messageId"), message.messageId());
  if (const AddressPtr from = message.addr()) {
    QCborMap sender;
    sender.insert(QStringLiteral("address"), from->mail().value_or(QString()));
    sender.insert(QStringLiteral("name"), from->fullName());
    m.insert(QStringLiteral("sender"), sender);
  }
  return m;
}

void PluginNewMailHooks::CallNotify(const std::shared_ptr<LightModel>& message) {
  const auto manager = manager_.lock();
  if (!message || !manager) return;
  QCborMap args;
  args.insert(QStringLiteral("message"), snapshotOf(*message));
  QMetaObject::invokeMethod(
      manager.get(),
      [weak = manager_, args] {
        // Locked again to hold the manager during the loop; the weak capture keeps a queued call
        // from prolonging its life.
        const auto m = weak.lock();
        if (!m || !m->hasPluginsForHook(kNotify)) return;
        for (const PluginRow& row : *m->rows())
          if (row.enabled() && row.info.hooks.contains(kNotify))
            // Nothing waits for the answer; a failure is the host's to count.
            m->call(row.info.id, kNotify, args, {}, [](PluginAnswer) {});
      },
      Qt::QueuedConnection);
}

}  // namespace skylark
