// The plug-ins at the new-mail notification: each enabled plug-in that declares the notify hook
// hears of a new message as a snapshot (never the live record), on the manager's thread, and its
// answer is not waited for: a slow or crashing plug-in delays no notification.
#pragma once

#include <QCborMap>

#include <memory>

#include "accounts/NewMailNotifier.h"

namespace skylark {

class SLPluginManager;

class PluginNewMailHooks final : public NewMailHooks {
 public:
  explicit PluginNewMailHooks(std::weak_ptr<SLPluginManager> manager) : manager_(std::move(manager)) {}
  // Any thread: the snapshot is made here, the calls are posted to the manager's thread.
  void CallNotify(const std::shared_ptr<LightModel>& message, const NewMailSender& sender) override;

  // The snapshot a plug-in is given for a new message: row id, subject, Message-ID and the sender
  // the notifier read ("sender": "name", "address").
  static QCborMap snapshotOf(LightModel& message, const NewMailSender& sender);

 private:
  std::weak_ptr<SLPluginManager> manager_;
};

}  // namespace skylark
