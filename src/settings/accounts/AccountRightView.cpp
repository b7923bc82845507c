// The account tab view.
#include "settings/accounts/AccountRightView.h"

#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KTabView.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/LocalTab.h"
#include "settings/accounts/MappingTab.h"
#include "settings/accounts/MoreTab.h"
#include "settings/accounts/SignTab.h"
#include "settings/accounts/AliasTab.h"
#include "settings/accounts/ComposerTab.h"
#include "accounts/SignatureSaves.h"

namespace skylark {

// Shows either the six mail tabs or the local view for the account selected in the controller.
// Triggers end in Refresh(), which queues refreshNow() on the main queue; that picks the view to
// show and runs the reload functions buildTabs() left in refreshers_. The tabs are made at most
// once, here or at the first reload that needs them, and adv_ being null is the sign that they are
// not there yet.
AccountRightView::AccountRightView(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
    : FlippedView(frame), config_(std::move(config)), ports_(std::move(ports)) {
  setAutoresizingMask(kViewNotSizable);
  tabs_ = new KTabView(QRectF(0, 0, kTabWidth, frame.height()));
  addSubview(tabs_);
  // A local account's sheet shows only the Local tab: the six tabs are made when an account that
  // needs them is shown.
  const auto shown = config_ ? config_->selectedConfigAcc().value() : nullptr;
  if (!shown || !shown->isLocal()) buildTabs();
  local_ = new LocalTab(QRectF(5, 15, kTabWidth, std::max(0.0, frame.height() - 7)), config_, ports_);
  // Both views exist from the start, the local one hidden; the queued refreshNow() decides which
  // is seen.
  local_->setHidden(true);
  addSubview(local_);
  Refresh();
  QPointer<AccountRightView> self(this);
  // The observer is registered under this view's address, which the destructor uses to take it off
  // again.
  if (config_) config_->selectedConfigAcc().observe(this, [self](const std::shared_ptr<AccountModel>&) {
    if (self) self->Refresh();
  });
  // The notices come from the registry's and the accounts' queues; they are taken on the main queue.
  observers_.push_back(NotificationCenter::defaultCenter().addObserver(kEnabledDisabledAccount, MainQueue::shared(), [self](const Notification& n) {
    // Only a notice that carries an object causes a reload; kRefreshAccountTabs below reloads
    // without that condition.
    if (self && n.object) self->Refresh();
  }));
  observers_.push_back(NotificationCenter::defaultCenter().addObserver(kRefreshAccountTabs, MainQueue::shared(), [self](const Notification&) {
    if (self) self->Refresh();
  }));
}

// Must run only once: a second run would add every tab again and double the entries in
// refreshers_. Each tab made here leaves its reload function there, in tab order.
void AccountRightView::buildTabs() {
  const QRectF content = tabs_->contentRect();
  adv_ = new AdvancedTab(QRectF(QPointF(0, 0), content.size()), config_, ports_);
  tabs_->addTabViewItem({QStringLiteral("Advanced"), L("User"), adv_});
  refreshers_.push_back([this] { adv_->Refresh(); });
  map_ = new MappingTab(QRectF(QPointF(0, 0), content.size()), config_, ports_);
  tabs_->addTabViewItem({QStringLiteral("Mapping"), L("Mapping"), map_});
  refreshers_.push_back([this] { map_->Refresh(); });
  const QList<std::pair<QString, QString>> later = {{QStringLiteral("Aliases"), L("Alias")},
                                                     {QStringLiteral("Signature"), L("Signature")},
                                                     {QStringLiteral("Composer"), L("Composer")}};
  // The Alias and Signature tabs write the same row: one writer for both.
  const auto saves = SignatureSaves::make(ports_.worker, ports_.registry);
  for (const auto& [identifier, label] : later) {
    if (identifier == QLatin1String("Aliases")) {
      alias_ = new AliasTab(QRectF(QPointF(0, 0), content.size()), config_, ports_, saves);
      tabs_->addTabViewItem({identifier, label, alias_});
      refreshers_.push_back([this] { alias_->Refresh(); });
      alias_->setChanged([this] {
        // The Alias tab is made before the Signature tab, so sign_ is still null when this handler
        // is set. It is looked up when the handler runs, not captured now.
        if (sign_) sign_->Refresh();
      });
      continue;
    }
    if (identifier == QLatin1String("Composer")) {
      composer_ = new ComposerTab(QRectF(QPointF(0, 0), content.size()), config_, ports_);
      tabs_->addTabViewItem({identifier, label, composer_});
      refreshers_.push_back([this] { composer_->Refresh(); });
      continue;
    }
    if (identifier == QLatin1String("Signature")) {
      sign_ = new SignTab(QRectF(QPointF(0, 0), content.size()), config_, ports_, nullptr, saves);
      tabs_->addTabViewItem({identifier, label, sign_});
      refreshers_.push_back([this] { sign_->Refresh(); });
      continue;
    }
    auto* view = new FlippedView(QRectF(QPointF(0, 0), content.size()));
    view->setObjectName(identifier + QStringLiteral("Tab"));
    tabs_->addTabViewItem({identifier, label, view});
  }
  more_ = new MoreTab(QRectF(QPointF(0, 0), content.size()), config_, ports_);
  tabs_->addTabViewItem({QStringLiteral("Notify"), L("More"), more_});
  refreshers_.push_back([this] { more_->Refresh(); });
}

AccountRightView::~AccountRightView() {
  if (config_) config_->selectedConfigAcc().removeObserver(this);
}

void AccountRightView::Refresh() {
  QPointer<AccountRightView> self(this);
  // The reload waits its turn on the main queue, so the view may be deleted before it runs; the
  // QPointer then turns the call into nothing.
  MainQueue::shared()->async([self] {
    if (self) self->refreshNow();
  });
}

void AccountRightView::refreshNow() {
  ++refreshes_;
  const auto account = config_ ? config_->selectedConfigAcc().value() : nullptr;
  // The mail tabs are only hidden here, not reloaded, since they may never have been made for a
  // sheet opened on a local account.
  if (account && account->isLocal()) {
    tabs_->setHidden(true);
    local_->setHidden(false);
    local_->Refresh();
    return;
  }
  local_->setHidden(true);
  // With no account chosen both views end up hidden.
  tabs_->setHidden(!account);
  if (!account) return;
  // Reached without tabs when the sheet was made for a local account and a mail account is chosen
  // later. It has to come before the loop, as refreshers_ is empty until then.
  if (!adv_) buildTabs();
  for (const auto& refresh : refreshers_) refresh();
}

}  // namespace skylark
