// The rules engine's ports over the application.
#include "app/AppRulesEngine.h"

#include <QApplication>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/NewMailNotifier.h"
#include "app/AppLogic.h"
#include "ops/Operations.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KWindow.h"
#include "rules/engine/RuleStorage.h"
#include "rules/engine/RulesEngine.h"

namespace skylark {

// Fills the ports through which the rules engine reads and acts on the application, then creates
// the engine from them. The application is held weakly and locked at each call, so the engine does
// not keep it alive, and the lookups answer with an empty list or null once it is gone. The
// operation history is shared with the engine. Sounds and window attention are posted to the main
// queue, while notifications go out on the calling thread.
std::shared_ptr<RulesEngine> MakeRulesEngine(const std::weak_ptr<AppLogic>& weak, const std::shared_ptr<Operations>& history) {
  RulesEngine::Ports p;
  p.rules = [weak]() -> QList<RulePtr> {
    const auto self = weak.lock();
    const auto rules = self ? self->rules() : nullptr;
    return rules ? rules->GetData() : QList<RulePtr>{};
  };
  p.history = history;
  p.addresses = []() -> QList<AddressPtr> {
    const auto services = AccountServices::shared();
    return services && services->addresses ? services->addresses->addresses() : QList<AddressPtr>{};
  };
  p.selectedFolder = [weak]() -> FolderPtr {
    const auto self = weak.lock();
    return self ? self->selectedFolderx() : nullptr;
  };
  // The player and the window belong to the main thread.
  p.playSound = [weak](const CustomSoundPtr& sound) {
    // The application may go away before the posted work runs, so the weak pointer is locked there
    // and not here.
    MainQueue::shared()->async([weak, sound] {
      if (const auto self = weak.lock(); self && sound) sound->Play(self->ruleSounds());
    });
  };
  p.requestAttention = [weak] {
    MainQueue::shared()->async([weak] {
      const auto self = weak.lock();
      if (KWindow* window = self ? self->window() : nullptr) QApplication::alert(window);
    });
  };
  p.notify = [](const LightModelPtr& message) {
    // A null message, or one whose account is not an AccountModel, notifies nothing.
    if (const auto account = message ? std::dynamic_pointer_cast<AccountModel>(message->acc()) : nullptr)
      NewMailNotifier::Notify(account, message);
  };
  // One notification stands for the whole batch: a rule named Invoices with a count of 12 gives
  // the title "Invoices" and the text "12 new messages".
  p.notifyMany = [](const QString& rule, qsizetype count) {
    const auto services = NewMailServices::shared();
    if (!services || !services->center) return;
    UserNotification n;
    n.title = NewMailNotifier::capped(rule, NewMailNotifier::kLongestTitle);
    n.informativeText = QStringLiteral("%1 new messages").arg(count);
    n.hasActionButton = false;
    services->center->deliver(n);
  };
  return RulesEngine::create(std::move(p));
}

}  // namespace skylark
