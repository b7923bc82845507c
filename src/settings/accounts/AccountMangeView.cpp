// The account edit sheet: its layout, Save and Cancel.
#include "settings/accounts/AccountMangeView.h"

#include <QKeyEvent>
#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "core/QuillDispatch.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/AccountRightView.h"
#include "settings/accounts/AccountTestAlert.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/LocalTab.h"

namespace skylark {

AccountMangeView::AccountMangeView(const QRectF& frame, std::shared_ptr<ConfigController> config,
                                   std::shared_ptr<AccountModel> account, AccountSheetPorts ports)
    : ManageView(frame), config_(std::move(config)), acc_(std::move(account)), ports_(std::move(ports)) {
  BasicLayout();
}

AccountMangeView::~AccountMangeView() = default;

// At 600 by 450 the tabs end at 400 and the buttons take 408 to 438, with Save at the right.
void AccountMangeView::BasicLayout() {
  const double w = bounds().width(), h = bounds().height();
  right_ = new AccountRightView(QRectF((w - AccountRightView::kTabWidth) / 2, 10, AccountRightView::kTabWidth, h - 60), config_, ports_);
  addSubview(right_);
  btnCancel_ = new KButton(QRectF(w - 210, h - 42, 90, 30));
  btnCancel_->setTitle(L("Cancel"));
  btnCancel_->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(btnCancel_);
  btnDone_ = new KButton(QRectF(w - 110, h - 42, 90, 30));
  btnDone_->setTitle(L("Save"));
  btnDone_->setActionBlock([this](KButton*) { Save(); });
  addSubview(btnDone_);
}

// Both keys go through the buttons, so they do what a click does. A Return while a save is running
// is stopped by busy_ in Save.
void AccountMangeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    btnDone_->performClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    btnCancel_->performClick();
    return;
  }
  ManageView::keyPressEvent(event);
}

// Runs in up to three steps: the edit is read here on the main thread, changed servers are tried
// on the worker, and commit stores the result on the worker again. busy_ stays set across all of
// them, until finished() or the sheet closes, so one save runs at a time.
void AccountMangeView::Save() {
  if (busy_) return;
  const auto account = config_ ? config_->selectedConfigAcc().value() : nullptr;
  // Nothing to store without an account.
  if (!account || !ports_.worker) {
    Close();
    return;
  }
  // A local account has no servers to test: its names, picture and colour are stored as they are.
  if (account->isLocal()) {
    busy_ = true;
    btnDone_->setEnabled(false);
    commit(right_->localtab()->edit());
    return;
  }
  if (!right_->advTab()) {  // the account's tabs are not made yet: nothing was edited
    Close();
    return;
  }
  // Taken as a value before leaving the main thread, since the worker must not touch the tabs'
  // widgets.
  const AccountEdit edit = right_->advTab()->edit();
  busy_ = true;
  btnDone_->setEnabled(false);
  // The sheet may be closed while a server is being tried. The pointer then turns null; the worker
  // merely passes it on, and it is tested on the main thread, where widgets live and die.
  QPointer<AccountMangeView> self(this);
  // A server that changed is tried before the settings are kept: TLS first, as the checks do,
  // and only the hosts the user typed into this sheet.
  ports_.worker->async([self, account, edit, check = ports_.check] {
    // Done on the worker because the comparison may read passwords from the secret store.
    const ProviderPtr stored = account->provider();
    const ProviderPtr next = AccountSave::candidate(stored, edit);
    bool incomingOk = true, outgoingOk = true;
    Error incomingErr, outgoingErr;
    // A side that did not change counts as good without a test: with only the outgoing port
    // changed, the incoming server is not contacted. Without a check port or a stored provider
    // nothing is tested and the save goes on.
    if (check && stored && AccountSave::incomingChanged(*stored, *next)) incomingOk = check(next, true, &incomingErr);
    // Skipped after an incoming failure, so at most one side has failed and the alert has one
    // error to show.
    if (check && stored && incomingOk && AccountSave::outgoingChanged(*stored, *next)) outgoingOk = check(next, false, &outgoingErr);
    QuillDispatch::DispatchOnMainThread([self, edit, next, incomingOk, outgoingOk, incomingErr, outgoingErr] {
      // A sheet closed during the test stores nothing.
      if (!self) return;
      const bool failed = !incomingOk || !outgoingOk;
      if (!failed) {
        self->commit(edit);
        return;
      }
      AccountTestAlert::show(self->window(), false, incomingOk ? outgoingErr : incomingErr, !incomingOk, next.get(),
                             {L("Edit Settings"), L("Save Anyway")}, [self, edit](int index) {
                               if (!self) return;
                               // Index 1 is "Save Anyway", the second title in the list; any other
                               // answer returns to the sheet with the edits still in it.
                               if (index == 1) {
                                 self->commit(edit);
                                 return;
                               }
                               self->finished();
                             });
    });
  });
}

// Called with busy_ set and with a worker present, which Save has checked. From the moment the
// work is queued it no longer needs the sheet: closing it does not stop the store, only the report
// at the end.
void AccountMangeView::commit(const AccountEdit& edit) {
  const auto account = config_ ? config_->selectedConfigAcc().value() : nullptr;
  const auto registry = ports_.registry ? ports_.registry() : nullptr;
  if (!account || !registry) {
    finished();
    return;
  }
  QPointer<AccountMangeView> self(this);
  ports_.worker->async([self, account, registry, edit, restart = ports_.restart] {
    const Error err = AccountSave::store(*registry, account, edit);
    // A refused record changed nothing and restarts nothing; a refused secret kept the record.
    const bool recordKept = err.ok() || !registry->lastError();
    // The two kinds of error part here. With a refused secret, lastError() is empty, the record
    // holds the new settings and an enabled account restarts with them; with a refused record it
    // is set and the account runs on as before.
    if (recordKept && restart && account->enabled()) restart(account);
    QuillDispatch::DispatchOnMainThread([self, err] {
      if (!self) return;
      if (err.ok()) {
        self->Close();
        return;
      }
      // The sheet stays with the user's edits; the alert says what the store answered.
      AccountTestAlert::showError(self->window(), L("The account's settings could not be saved"), err, [self] {
        if (self) self->finished();
      });
    });
  });
}

// Opens the way for another attempt; every path that ends a save without closing the sheet must
// come through here, or Save stays disabled.
void AccountMangeView::finished() {
  busy_ = false;
  btnDone_->setEnabled(true);
}

void AccountMangeView::Cancel() { Close(); }

// Undoes what showAccountPanel set in the config, so that it does not keep pointing to a panel
// that is gone.
void AccountMangeView::Close() {
  HideSheetPanel();
  if (!config_) return;
  config_->setShowingAccountPanel(false);
  config_->setAccountConfigWin(nullptr);
}

// Returns null before anything in the config is changed. The test looks at the lowest bit alone: a
// sharingMode of 3 passes, 2 does not.
Panel* AccountMangeView::showAccountPanel(const std::shared_ptr<ConfigController>& config, const std::shared_ptr<AccountModel>& account,
                                          AccountSheetPorts ports, KWindow* prefWin) {
  // Only an account set up on this computer has settings to edit here.
  if (!config || !account || !(account->settings().sharingMode & 1)) return nullptr;
  config->setShowingAccountPanel(true);
  // A 600 by 480 window gives a 600 by 450 sheet; a smaller one still gets that size, so the
  // layout's fixed positions fit.
  const QSizeF size = prefWin ? QSizeF(prefWin->width(), prefWin->height() - 30) : QSizeF(600, 450);
  const QRectF rect(QPointF(0, 0), QSizeF(std::max(600.0, size.width()), std::max(450.0, size.height())));
  auto* panel = new Panel(rect, Panel::kTitled, prefWin);
  panel->setReleasedWhenClosed(true);
  panel->setWindowTitle(account->mail());
  panel->setObjectName(QStringLiteral("AccountEditSheet"));
  auto* view = new AccountMangeView(rect, config, account, std::move(ports));
  panel->setContentView(view);
  config->setAccountConfigWin(panel);
  if (prefWin)
    panel->beginSheet(prefWin, {});
  else
    panel->makeKeyAndOrderFront();
  return panel;
}

}  // namespace skylark
