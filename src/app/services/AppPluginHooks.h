// The plug-ins at the new-mail notification and in the rules' actions: each enabled plug-in that declares the notify hook
// hears of a new message as a snapshot (never the live record), on the manager's thread, and its
// answer is not waited for: a slow or crashing plug-in delays no notification.
#pragma once

#include <QCborMap>

#include <QList>
#include <QString>

#include <memory>

#include "accounts/NewMailNotifier.h"
#include "composer/RecipientWriter.h"
#include "model/ModelServices.h"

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

// A composer's recipients after each burst of changes, told to every enabled plug-in that declares
// the changed-recipients hook: names and addresses only, at most kMaxRecipients a field, on the
// manager's thread; the answers are dropped, so nothing in the composer waits for a plug-in.
class PluginRecipientHooks final : public RecipientHooks {
 public:
  static inline const QString kHook = QStringLiteral("slpPileChangedRecipients:");
  static constexpr qsizetype kMaxRecipients = 500;

  explicit PluginRecipientHooks(std::weak_ptr<SLPluginManager> manager) : manager_(std::move(manager)) {}
  // Any thread (the composer's background queue).
  void recipientsChanged(const QList<MCOAddress>& to, const QList<MCOAddress>& cc, const QList<MCOAddress>& bcc) override;
  // {"to": [{"name", "address"}…], "cc": […], "bcc": […]}
  static QCborMap snapshotOf(const QList<MCOAddress>& to, const QList<MCOAddress>& cc, const QList<MCOAddress>& bcc);

 private:
  std::weak_ptr<SLPluginManager> manager_;
};

// The rules' "Plug-ins" action: the plug-in named by the rule hears of the matches as snapshots,
// on the manager's thread, unwaited for.
struct PluginRuleActions {
  static inline const QString kHook = QStringLiteral("slpRuleActionItem:");
  static constexpr qsizetype kMaxMessages = 1000;
  // Any thread (the rules engine's). False, with nothing read and no call made, when the plug-in
  // is not enabled and running or declares no rule hook.
  static bool run(const std::weak_ptr<SLPluginManager>& manager, const QString& id, const QString& rule,
                  const QList<LightModelPtr>& messages);
};

}  // namespace skylark
