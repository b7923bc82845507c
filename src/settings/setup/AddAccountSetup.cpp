// The set-up's assembly.
#include "settings/setup/AddAccountSetup.h"

#include "accounts/AccountsController.h"
#include "accounts/OAuthSignIn.h"
#include "core/LogController.h"
#include "platform/ui/KAlert.h"
#include "settings/setup/TestAlert.h"

#include <QUrl>

namespace skylark {

// Builds the windows and the controller that drives them, and ties the two together. Each needs
// the other: the controller is given the panels, while the panels' callbacks must reach a
// controller that does not exist yet. The callbacks therefore share one weak slot, which is filled
// last. A strong reference there would form a ring that keeps both alive for good.
AddAccountSetup AddAccountSetup::make(Hooks hooks) {
  AddAccountSetup s;
  // The slot itself is shared, so filling it later reaches the copies already captured by the
  // callbacks.
  auto weakController = std::make_shared<std::weak_ptr<AddAccountController>>();
  SetupPanels::Hooks ph;
  ph.showMainWindow = hooks.showMainWindow;
  ph.terminate = hooks.terminate;
  ph.firstPaint = hooks.firstPaint;
  ph.closed = [weakController] {
    if (const auto c = weakController->lock()) c->CancelLogin();
  };
  auto registry = hooks.registry;
  const bool exchange = hooks.exchangeAvailable;
  auto usage = hooks.usageEvent ? hooks.usageEvent
                                : [](const QString& name) { LogController::sharedcontroller().TrackEventVersionActionInteraction(name); };
  auto importAccounts = hooks.importAccounts;
  // Captures copies, because hooks is gone by the time the panels ask for a delegate.
  ph.sheetDelegate = [weakController, registry, exchange, usage, importAccounts] {
    AddAccountView::Delegate d;
    // Wraps a controller call: the lock keeps the controller alive while it runs. With no
    // controller the call is dropped, and a completion passed to it does not run.
    auto with = [weakController](auto f) {
      return [weakController, f](auto&&... args) {
        if (const auto c = weakController->lock()) f(*c, std::forward<decltype(args)>(args)...);
      };
    };
    d.provider = [weakController]() -> ProviderPtr {
      const auto c = weakController->lock();
      return c ? c->provider() : nullptr;
    };
    d.add = with([](AddAccountController& c) { c.Add(); });
    d.cancel = with([](AddAccountController& c) { c.CancelLogin(); });
    d.forward = with([](AddAccountController& c, std::function<void()> done) { c.ForwardLogin(std::move(done)); });
    d.back = with([](AddAccountController& c, std::function<void()> done) { c.BackLogin(std::move(done)); });
    d.enlarge = with([](AddAccountController& c, std::function<void()> done) { c.Enlarge(std::move(done)); });
    d.shrinkExchange = with([](AddAccountController& c, std::function<void()> done) { c.ShrinkExchange(std::move(done)); });
    d.setForceGmail = with([](AddAccountController& c, bool on) { c.setForceGmail(on); });
    // Answers 1 for an account, 2 for an alias only, and 0 for no match or no registry.
    d.lookup = [registry](const QString& mail) {
      const auto r = registry ? registry() : nullptr;
      if (!r) return 0;
      const auto match = r->GetModelForMailWithAliases(mail);
      return match.account ? 1 : (match.alias ? 2 : 0);
    };
    d.alert = [](const QString& title, const QString& text) {
      KAlert alert;
      alert.setMessageText(title);
      alert.setInformativeText(text);
      alert.addButtonWithTitle(QStringLiteral("Ok"));
      alert.runModalSheet();
    };
    d.exchangeAvailable = exchange;
    // Without an import hook the delegate's callback stays unset.
    if (importAccounts)
      d.importAccounts = [weakController, importAccounts] {
        // The login panel is dealt with first; the import runs even if the controller is gone.
        if (const auto c = weakController->lock()) c->HideLoginPanelx();
        importAccounts();
      };
    d.infoExchange = [usage] {
      const QString page = TestAlert::endpointAddress();
      // An empty address opens nothing, but the event is still counted.
      if (!page.isEmpty()) UrlOpener().openUrl(QUrl(page));
      usage(QStringLiteral("AddAccountInfoExchange"));
    };
    return d;
  };
  s.panels = std::make_shared<SetupPanels>(std::move(ph));
  AddAccountController::Services services;
  services.windows = s.panels;
  services.registry = hooks.registry;
  services.checks = hooks.checks;
  services.providerType = hooks.providerType;
  services.start = hooks.start;
  if (hooks.usageEvent) services.usageEvent = hooks.usageEvent;
  // Unset waits keep the defaults of 500 and 5000 milliseconds.
  if (hooks.shortWait) services.shortWait = *hooks.shortWait;
  if (hooks.longWait) services.longWait = *hooks.longWait;
  s.controller = AddAccountController::create(std::move(services));
  *weakController = s.controller;
  return s;
}

}  // namespace skylark
