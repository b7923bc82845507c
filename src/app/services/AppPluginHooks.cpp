// The notify hook's bridge from the notifier to the plug-in manager.
#include "app/services/AppPluginHooks.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QMetaObject>

#include "core/LogSink.h"
#include "model/LightModel.h"
#include "platform/mail/MCOAddress.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

const QString kNotify = QStringLiteral("slpQueueNotify:");

}  // namespace

// Reads the message on the caller's thread, so the call queued by CallNotify carries plain values
// and not the model.
QCborMap PluginNewMailHooks::snapshotOf(LightModel& message, const NewMailSender& sender) {
  QCborMap m;
  m.insert(QStringLiteral("idx"), message.rowid());
  m.insert(QStringLiteral("subject"), message.subjectString());
  m.insert(QStringLiteral("messageId"), message.messageId());
  // The sender comes as the notifier read it: reading the address record again here would
  // unarchive it a second time on this thread, through a step that can wait for the main thread.
  QCborMap from;
  from.insert(QStringLiteral("name"), sender.name);
  from.insert(QStringLiteral("address"), sender.address);
  m.insert(QStringLiteral("sender"), from);
  return m;
}

void PluginNewMailHooks::CallNotify(const std::shared_ptr<LightModel>& message, const NewMailSender& sender) {
  const auto manager = manager_.lock();
  // Nobody listening: the message is not even read.
  if (!message || !manager || !manager->hookEnabledAnyThread(kNotify)) return;
  QCborMap args;
  args.insert(QStringLiteral("message"), snapshotOf(*message, sender));
  // The rows are walked on the manager's thread, so the work is queued there and CallNotify
  // returns without waiting. The lambda holds the manager weakly, so a pending notice does not
  // keep it alive.
  QMetaObject::invokeMethod(
      manager.get(),
      [weak = manager_, args] {
        const auto m = weak.lock();
        // Asked again because the hook may have been switched off between queueing and running.
        if (!m || !m->hasPluginsForHook(kNotify)) return;
        for (const PluginRow& row : *m->rows())
          if (row.enabled() && row.info.hooks.contains(kNotify))
            // Nothing waits for the answer; a failure is the host's to count.
            m->call(row.info.id, kNotify, args, {}, [](PluginAnswer) {});
      },
      Qt::QueuedConnection);
}

QCborMap PluginRecipientHooks::snapshotOf(const QList<MCOAddress>& to, const QList<MCOAddress>& cc, const QList<MCOAddress>& bcc) {
  const auto field = [](const QList<MCOAddress>& addresses) {
    QCborArray list;
    for (const MCOAddress& a : addresses) {
      // The limit is per field: a long Cc list is cut to its first kMaxRecipients entries without
      // taking room from To or Bcc.
      if (list.size() >= kMaxRecipients) break;
      list.append(QCborMap{{QStringLiteral("name"), a.displayName().left(256)}, {QStringLiteral("address"), a.mailbox().left(512)}});
    }
    return list;
  };
  return QCborMap{{QStringLiteral("to"), field(to)}, {QStringLiteral("cc"), field(cc)}, {QStringLiteral("bcc"), field(bcc)}};
}

void PluginRecipientHooks::recipientsChanged(const QList<MCOAddress>& to, const QList<MCOAddress>& cc, const QList<MCOAddress>& bcc) {
  const auto manager = manager_.lock();
  // Leaves before any address is copied when no plug-in has the hook enabled.
  if (!manager || !manager->hookEnabledAnyThread(kHook)) return;
  QCborMap args;
  args.insert(QStringLiteral("recipients"), snapshotOf(to, cc, bcc));
  QMetaObject::invokeMethod(
      manager.get(),
      [weak = manager_, args] {
        const auto m = weak.lock();
        if (!m) return;
        // The enabled plug-ins are read when the queued call runs, so one switched on or off
        // meanwhile is treated by its new state. Their answers are ignored.
        for (const QString& id : m->enabledFor(kHook)) m->call(id, kHook, args, {}, [](PluginAnswer) {});
      },
      Qt::QueuedConnection);
}

// Returns true once the call is queued, not when the plug-in has done its work; a later failure
// goes to the log and not to the caller. False means the manager is gone or this plug-in's hook is
// off, and nothing was queued.
bool PluginRuleActions::run(const std::weak_ptr<SLPluginManager>& plugins, const QString& id, const QString& rule,
                            const QList<LightModelPtr>& messages) {
  const auto manager = plugins.lock();
  if (!manager || !manager->pluginHookEnabledAnyThread(id, kHook)) return false;
  QCborArray snapshots;
  for (const LightModelPtr& m : messages) {
    // Null entries are skipped without using up the limit; messages past the first kMaxMessages
    // are left out.
    if (!m || snapshots.size() >= kMaxMessages) continue;
    const AccountPtr account = m->acc();
    // The message's rowid goes out together with its account's, which is 0 when the message has no
    // account.
    snapshots.append(QCborMap{{QStringLiteral("account"), account ? account->rowid() : 0},
                              {QStringLiteral("idx"), m->rowid()},
                              {QStringLiteral("subject"), m->subjectString()},
                              {QStringLiteral("messageId"), m->messageId()}});
  }
  QMetaObject::invokeMethod(
      manager.get(),
      [plugins, id, rule, snapshots] {
        const auto m = plugins.lock();
        if (!m) return;
        const QCborMap args{{QStringLiteral("rule"), rule}, {QStringLiteral("messages"), snapshots}};
        m->call(id, kHook, args, {}, [rule](PluginAnswer answer) {
          if (!answer.error.isEmpty()) SystemLog(kLogWordError, QStringLiteral("Rule “%1”: %2").arg(rule, answer.error));
        });
      },
      Qt::QueuedConnection);
  return true;
}

}  // namespace skylark
