// The set-up flow. The order that matters: probing off the main thread and cancellable; the
// account registered before it opens its store or connects; the swap to the loading window and
// its "flipped_window" never holding registration back.
#include "settings/setup/AddAccountController.h"

#include <thread>

#include "platform/foundation/MainQueue.h"

#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "core/Localized.h"
#include "core/LogController.h"
#include "core/QuillDispatch.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/ErrorReport.h"
#include "settings/setup/SetupForm.h"
#include "settings/setup/SetupWindows.h"
#include "settings/setup/TestAlert.h"

namespace skylark {

namespace {

bool isGenericKey(qint64 key) { return key == kProviderGenericImap || key == kProviderPop || key == kProviderExchange; }

}  // namespace

std::shared_ptr<AddAccountController> AddAccountController::create(Services services) {
  std::shared_ptr<AddAccountController> c(new AddAccountController(std::move(services)));
  std::weak_ptr<AddAccountController> weak = c;
  c->flipped_ = NotificationCenter::defaultCenter().addObserver(kFlippedWindow, nullptr, [weak](const Notification&) {
    if (const auto self = weak.lock()) self->accountAddedEndedx();
  });
  return c;
}

AddAccountController::Services AddAccountController::withDefaults(Services s) {
  if (!s.checks) s.checks = std::make_shared<ServerSetupChecks>();
  if (!s.queue) s.queue = ConcurrentQueue::global(QueuePriority::Background);
  if (!s.start) s.start = AccountRegistration::defaultStarter();
  if (!s.usageEvent)
    s.usageEvent = [](const QString& name) { LogController::sharedcontroller().TrackEventVersionActionInteraction(name); };
  if (!s.oauthAvailable) s.oauthAvailable = [] { return GoogleOAuth::shared().available(); };
  if (!s.oauthSignIn)
    s.oauthSignIn = [](const AccountModelPtr& account, std::function<void(Error)> done) {
      GoogleOAuth::shared().oAuthAuthenticate(account, std::move(done));
    };
  return s;
}

ServerDiscovery::Hooks AddAccountController::discoveryHooks() {
  ServerDiscovery::Hooks hooks;
  hooks.providerType = s_.providerType;
  hooks.enlarge = [this](std::function<void()> block) {
    QuillDispatch::DispatchOnMainThread([this, block = std::move(block)]() mutable { Enlarge(std::move(block)); });
  };
  hooks.confirmClearText = [this](const QString& host, qint64 port) {
    return s_.windows && s_.windows->confirmClearText(host, port);
  };
  return hooks;
}

AddAccountController::AddAccountController(Services services)
    : s_(withDefaults(std::move(services))), discovery_(nullptr, s_.checks, discoveryHooks()) {}

AddAccountController::~AddAccountController() = default;

Registration AddAccountController::lastRegistration() const {
  std::lock_guard l(mutex_);
  return last_;
}

void AddAccountController::ShowAddAccountFirstlaunch(bool firstLaunch) {
  if (const auto token = discovery_.cancelToken()) token->cancel();  // a probe of an earlier opening ends
  isPresenting_ = true;
  discovery_.forceGmail = false;
  discovery_.genericImapMode = false;
  discovery_.setAcc(nullptr);
  discovery_.setProvider(ProviderModel::init());
  discovery_.setCancelToken(std::make_shared<CancelToken>());
  firstLaunch_ = firstLaunch;
  windowStatus_ = 1;
  adding_ = false;
  form_ = s_.windows ? s_.windows->open() : nullptr;
  discovery_.setForm(form_);
}

void AddAccountController::CancelLogin() {
  isPresenting_ = false;
  if (const auto token = discovery_.cancelToken()) token->cancel();
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  MainQueue::shared()->async([weak] {
    const auto self = weak.lock();
    if (!self || !self->s_.windows) return;
    const auto registry = self->s_.registry ? self->s_.registry() : nullptr;
    const bool none = !registry || registry->RealAccountsWithDisabled().isEmpty();
    if (self->firstLaunch_ && none) {
      self->s_.windows->terminate();
      return;
    }
    self->s_.windows->hideAddWindow();
  });
}

void AddAccountController::HideLoginPanelx() {
  isPresenting_ = false;
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  MainQueue::shared()->async([weak] {
    const auto self = weak.lock();
    if (!self || !self->s_.windows) return;
    self->s_.windows->hideLoadingWindow();
    self->s_.windows->hideAddWindow();
  });
}

void AddAccountController::ForwardLogin(std::function<void()> completion) {
  if (discovery_.genericImapMode) return;
  // Detection reads only the built-in table here (a forward goes to the server page whatever it
  // finds), so nothing blocks the main thread.
  discovery_.PopulateProvider(true, std::move(completion));
}

void AddAccountController::BackLogin(std::function<void()> completion) {
  if (!discovery_.genericImapMode) return;
  discovery_.genericImapMode = false;
  CollapseWithBlock(std::move(completion));
}

// Each page change is one animation; its flag keeps a second one of the same kind from starting,
// and the page's status changes only when it has ended.
void AddAccountController::Enlarge(std::function<void()> block) {
  if (windowStatus_ == 2) return;
  changePage(enlarging_, 2, [](SetupForm& f) { f.HideFields(false); }, {}, std::move(block));
}

void AddAccountController::CollapseWithBlock(std::function<void()> block) {
  if (windowStatus_ == 1) return;
  changePage(collapsing_, 1, [](SetupForm& f) { f.HideFields(true); }, [](SetupForm& f) { f.EnableFields(false); },
             std::move(block));
}

void AddAccountController::ShrinkExchange(std::function<void()> block) {
  if (windowStatus_ == 3) return;
  changePage(shrinking_, 3, [](SetupForm& f) { f.ShowExchange(true); }, {}, std::move(block));
}

void AddAccountController::changePage(std::atomic<bool>& running, int status, std::function<void(SetupForm&)> sheet,
                                      std::function<void(SetupForm&)> atEnd, std::function<void()> block) {
  if (running) return;
  running = true;
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  auto changes = [weak, sheet = std::move(sheet)] {
    if (const auto self = weak.lock(); self && self->form_ && sheet) sheet(*self->form_);
  };
  auto completion = [weak, &running, status, atEnd = std::move(atEnd), block = std::move(block)] {
    const auto self = weak.lock();
    if (!self) return;
    if (self->form_ && atEnd) atEnd(*self->form_);
    if (block) block();
    self->windowStatus_ = status;
    running = false;
  };
  if (!s_.windows) {
    changes();
    completion();
    return;
  }
  s_.windows->animatePage(status, std::move(changes), std::move(completion));
}

void AddAccountController::Add() {
  if (!form_ || adding_) return;
  if (!form_->CanAdd()) return;
  adding_ = true;
  form_->EnableDisableButtons(false);
  form_->StartProgress();
  auto token = std::make_shared<CancelToken>();
  discovery_.setCancelToken(token);
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  s_.queue->async([weak, token] {
    if (const auto self = weak.lock()) self->addInBackground(token);
  });
}

void AddAccountController::endOnMain(std::function<void()> block) {
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  QuillDispatch::DispatchOnMainThread([weak, block = std::move(block)] {
    const auto self = weak.lock();
    if (!self) return;
    if (self->form_) {
      self->form_->EnableDisableButtons(true);
      self->form_->StopProgress();
    }
    self->adding_ = false;
    if (block) block();
  });
}

void AddAccountController::addInBackground(std::shared_ptr<CancelToken> token) {
  if (!discovery_.PopulateProvider(false, {})) {
    endOnMain({});
    return;
  }
  const ProbeResult result = discovery_.TestImapPopExchangeSmtp();
  if (token->isCancelled()) {
    endOnMain({});
    return;
  }
  if (result.res != 0) {
    std::weak_ptr<AddAccountController> weak = weak_from_this();
    endOnMain([weak, result] {
      if (const auto self = weak.lock()) self->showProbeFailure(result);
    });
    return;
  }
  if (result.exchange && s_.exchangeCheckOnly) {
    std::weak_ptr<AddAccountController> weak = weak_from_this();
    endOnMain([weak, answer = *result.exchange] {
      const auto self = weak.lock();
      if (self && self->s_.windows) self->s_.windows->showAlert(TestAlert::exchangeAnswered(answer), {});
    });
    return;
  }
  registerOnQueue();
}

void AddAccountController::showProbeFailure(const ProbeResult& result) {
  if (!s_.windows) return;
  const ProviderPtr p = provider();
  if (p && p->isGmail()) {
    oauthAlert();
    return;
  }
  if (result.res == 1 || result.res == 2) {
    const std::optional<Error> err = result.hasErr ? std::optional<Error>(result.err) : std::nullopt;
    s_.windows->showAlert(TestAlert::ShowTestAlert(false, err, result.res == 1, p.get()), {});
  }
}

Registration AddAccountController::Create() {
  Registration r;
  const auto registry = s_.registry ? s_.registry() : nullptr;
  const AccountModelPtr account = acc();
  if (!registry || !account) {
    r.error = Error(kSkylarkErrorDomain, 1, QStringLiteral("No account"));
    return r;
  }
  // The account keeps the settings as probing left them, stored with its first record.
  account->UpdateProvider(provider());
  r = AccountRegistration::registerAccount(*registry, account, {});
  std::lock_guard l(mutex_);
  last_ = r;
  return r;
}

bool AddAccountController::registerOnQueue() {
  const Registration r = Create();
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  if (!r && r.error.code == 4) {
    qWarning("[***ERROR***] Create %s", qPrintable(r.error.description));
    AccountNotCreatedAlert();
    return false;
  }
  if (!r) {
    qWarning("[***ERROR***] Create %s", qPrintable(r.error.description));
    endOnMain([weak, r] {
      const auto self = weak.lock();
      if (!self || !self->s_.windows) return;
      self->s_.windows->showAlert({L("Cannot create the account"), L("Please try again") + QStringLiteral("\n") + L(r.error.description),
                                   {}, {}, {L("OK")}, {}},
                                  {});
    });
    return false;
  }
  if (r.passwordError) {
    endOnMain([weak, r] {
      const auto self = weak.lock();
      if (!self || !self->s_.windows) return;
      self->s_.windows->showAlert(
          {L("The password could not be stored in the keyring"),
           L("The account can be kept: its password will be asked for when it connects.") + QStringLiteral("\n") +
               r.passwordError.description,
           {}, {}, {L("Keep Account"), L("Go Back")}, {}},
          [weak, r](int index) {
            const auto self = weak.lock();
            if (!self) return;
            if (index == 0) {
              self->s_.start(r.account);
              self->finishAdd();
              return;
            }
            // The registry's row and the account's store go on the set-up's queue, never here.
            const auto registry = self->s_.registry ? self->s_.registry() : nullptr;
            if (!registry) return;
            self->s_.queue->async([registry, account = r.account] {
              if (!registry->RemoveModel(account)) reportError(registry->lastError(), QStringLiteral("taking back the account not kept"));
            });
          });
    });
    return true;
  }
  s_.start(r.account);
  endOnMain([weak] {
    if (const auto self = weak.lock()) self->finishAdd();
  });
  return true;
}

void AddAccountController::oauthAlert() {
  if (!s_.windows) return;
  SetupWindows::Alert alert = TestAlert::gmailAlert();
  if (s_.oauthAvailable && s_.oauthAvailable()) {
    alert.hint = L("Please login with Google");
    alert.link = TestAlert::googleSignInAddress();
    std::weak_ptr<AddAccountController> weak = weak_from_this();
    alert.linkAction = [weak] {
      const auto self = weak.lock();
      if (!self) return;
      self->HideLoginPanelx();
      MainQueue::shared()->async([weak] {
        if (const auto self = weak.lock()) self->startOAuth2();
      });
    };
  }
  s_.windows->showAlert(alert, {});
}

void AddAccountController::startOAuth2() {
  AccountModelPtr account = acc();
  if (!account) {
    account = AccountModel::AccountWithCreateUserWithProvider(provider());
    discovery_.setAcc(account);
  }
  // The sign-in is for the address typed and checked; another one is refused by the sign-in.
  account->UpdateProvider(provider());
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  s_.oauthSignIn(account, [weak](Error error) {
    if (const auto self = weak.lock()) self->finishedWithAuth(error);
  });
}

bool AddAccountController::stillFirstLaunch() const {
  if (firstLaunch_) return true;
  const auto registry = s_.registry ? s_.registry() : nullptr;
  return !registry || registry->RealAccountsWithDisabled().isEmpty();
}

void AddAccountController::finishedWithAuth(const Error& error) {
  if (error && error.code == kOAuthCancelled) {
    if (stillFirstLaunch()) {
      firstLaunch_ = true;
      CancelLogin();
    }
    return;
  }
  if (error) {
    if (!s_.windows) return;
    std::weak_ptr<AddAccountController> weak = weak_from_this();
    s_.windows->showAlert({error.description, L("Google Authentication Failed"), {}, {}, {L("Cancel")}, {}}, [weak](int) {
      MainQueue::shared()->async([weak] {
        if (const auto self = weak.lock()) self->ShowAddAccountFirstlaunch(self->stillFirstLaunch());
      });
    });
    return;
  }
  const ProviderPtr p = provider();
  const AccountModelPtr account = acc();
  if (!p || !account) return;
  // The typed address stays the account's; it takes the sign-in's token.
  p->setOAuthAccessToken(account->provider()->oAuthAccessToken());
  p->setOAuthExpirationDate(account->provider()->oAuthExpirationDate());
  p->setUseOAuth(true);
  adding_ = true;
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  s_.queue->async([weak] {
    if (const auto self = weak.lock()) self->registerOnQueue();
  });
}

void AddAccountController::AccountNotCreatedAlert() {
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  endOnMain([weak] {
    const auto self = weak.lock();
    if (self && self->s_.windows) self->s_.windows->showAlert({L("Account"), L("Account not valid"), {}, {}, {L("Ok")}, {}}, {});
  });
}

// Main thread, after registration: a generic account's window first goes back to the basic page,
// then the loading window takes its place.
void AddAccountController::finishAdd() {
  const ProviderPtr p = provider();
  if (p && isGenericKey(p->keyProvider())) CollapseWithBlock({});
  if (s_.windows) s_.windows->flip();
}

void AddAccountController::accountAddedEndedx() {
  const AccountModelPtr account = acc();
  if (!account) return;
  std::weak_ptr<AddAccountController> weak = weak_from_this();
  const bool first = firstLaunch_;
  s_.queue->async([weak, account, first] {
    auto self = weak.lock();
    if (!self) return;
    const auto windows = self->s_.windows;
    const QString line = QStringLiteral("%1 %2").arg(L("Adding"), account->mail());
    QuillDispatch::DispatchOnMainThread([windows, line] {
      if (!windows) return;
      windows->setCoverTitle(line);
      windows->startCoverSpinner();
    });
    const auto shortWait = self->s_.shortWait, longWait = self->s_.longWait;
    const auto usage = self->s_.usageEvent;
    self.reset();
    std::this_thread::sleep_for(shortWait);
    // No newsletter service in this build: nothing is sent.
    usage(QStringLiteral("Skipped_MailChimp"));
    // The picture search finds nothing until the picture services exist; the random picture
    // CreateAccount chose stays.
    const QImage picture = account->profileIcon();
    QuillDispatch::DispatchOnMainThread([windows, picture] {
      if (windows && !picture.isNull()) windows->setCoverImage(picture.scaled(42, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
    std::this_thread::sleep_for(longWait);
    if (first) usage(QStringLiteral("Added_Account_First"));
    self = weak.lock();
    if (!self) return;
    self->isPresenting_ = false;
    QuillDispatch::DispatchOnMainThread([windows] {
      if (!windows) return;
      windows->stopCoverSpinner();
      windows->hideLoadingWindow();
      windows->showMainWindow();
    });
  });
}

}  // namespace skylark
