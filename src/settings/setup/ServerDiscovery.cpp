// Provider detection and probing. A try sets its values on the provider, copies them into the
// account object's settings, names host and port on the progress line and runs its check; the
// first success ends a side. Cancel ends probing before the next try.
#include "settings/setup/ServerDiscovery.h"

#include "accounts/AccountModel.h"
#include "accounts/ConnectionSecurity.h"
#include "accounts/ProviderController.h"
#include "core/Localized.h"
#include "core/QuillDispatch.h"
#include "settings/setup/SetupForm.h"

namespace skylark {

namespace {

bool isGenericKey(qint64 key) { return key == kProviderGenericImap || key == kProviderPop || key == kProviderExchange; }

// A Google key that did not come from the address's own domain came from its MX hosts.
bool namedGoogleDomain(const QString& mail) {
  const QString domain = mail.section(QLatin1Char('@'), 1).trimmed().toLower();
  return domain == QLatin1String("gmail.com") || domain == QLatin1String("googlemail.com");
}

// The built-in entry's ports, security and log-in names (and hosts, for a named provider); the
// user's address, names and passwords stay.
void takeServerSettings(ProviderModel& p, const ProviderModel& built, bool hosts) {
  if (hosts) {
    p.setRServer(built.rServer());
    p.setSServer(built.sServer());
  }
  p.setRPort(built.rPort());
  p.setRTls(built.rTls());
  p.setRAuthType(built.rAuthType());
  p.setSPort(built.sPort());
  p.setSTls(built.sTls());
  p.setSAuth(built.sAuth());
  p.setSAuthType(built.sAuthType());
}

}  // namespace

ServerDiscovery::ServerDiscovery(SetupForm* form, std::shared_ptr<SetupChecks> checks, Hooks hooks)
    : form_(form), checks_(std::move(checks)), hooks_(std::move(hooks)), cancel_(std::make_shared<CancelToken>()) {
  if (!hooks_.providerType) hooks_.providerType = [](const ProviderModel& p) { return p.GetProviderType(); };
  // A block the main thread did not take in time is logged by the dispatch itself.
  if (!hooks_.onMain) hooks_.onMain = [](const std::function<void()>& b) { (void)QuillDispatch::DispatchOnMainThreadWait(b); };
}

ProviderPtr ServerDiscovery::provider() const {
  std::lock_guard l(mutex_);
  return provider_;
}

void ServerDiscovery::setProvider(ProviderPtr provider) {
  std::lock_guard l(mutex_);
  provider_ = std::move(provider);
}

std::shared_ptr<AccountModel> ServerDiscovery::acc() const {
  std::lock_guard l(mutex_);
  return acc_;
}

void ServerDiscovery::setAcc(std::shared_ptr<AccountModel> account) {
  std::lock_guard l(mutex_);
  acc_ = std::move(account);
}

void ServerDiscovery::setCancelToken(std::shared_ptr<CancelToken> token) {
  std::lock_guard l(mutex_);
  cancel_ = std::move(token);
}

std::shared_ptr<CancelToken> ServerDiscovery::cancelToken() const {
  std::lock_guard l(mutex_);
  return cancel_;
}

void ServerDiscovery::onMain(const std::function<void()>& block) { hooks_.onMain(block); }

void ServerDiscovery::progress(const QString& text) {
  if (form_) form_->AssignProgressField(text);
}

bool ServerDiscovery::PopulateProvider(bool forward, std::function<void()> block) {
  const ProviderPtr p = provider();
  if (!p) return false;
  onMain([this] {
    if (form_) form_->SynchFieldsToProvider();
  });
  qint64 key = kProviderGenericImap;
  bool foundByMx = false;
  if (!genericImapMode && !forward) {
    key = hooks_.providerType(*p);
    foundByMx = key == kProviderGmail && !namedGoogleDomain(p->mail());
  }
  if (forceGmail) {
    key = kProviderGmail;
    foundByMx = false;
  }
  // No probe of Google's servers with the user's password: an unknown domain goes to the
  // server-fields page, a Google-hosted one (by MX) too, with Google's hosts filled in.
  const ProviderPtr built = ProviderController::shared().GetProviderModelForKey(key);
  if (built) {
    p->setKeyProvider(built->keyProvider());
    p->setName(built->name());
    p->setDomain(built->domain());
    if (isGenericKey(key)) {
      qint64 service = 0;
      if (form_) onMain([&] { service = form_->selectedPopImapExchange(); });
      if (service == 0) p->setName(QStringLiteral("GENERIC IMAP"));
      if (service == 1) {
        p->setKeyProvider(kProviderPop);
        p->setName(QStringLiteral("GENERIC POP"));
      }
      if (service == 2) {
        p->setKeyProvider(kProviderExchange);
        p->setName(QStringLiteral("EXCHANGE"));
      }
      // On the server-fields page the values the user typed stay.
      if (!genericImapMode) takeServerSettings(*p, *built, false);
    } else {
      takeServerSettings(*p, *built, true);
    }
    p->setImg(built->img());
    p->setIcon(built->icon());
  }
  if ((isGenericKey(key) && !genericImapMode) || forward || foundByMx) {
    if (foundByMx) {
      // The user sees Google's hosts before anything is sent; the next Add probes them.
      p->setKeyProvider(kProviderGenericImap);
      p->setName(QStringLiteral("GENERIC IMAP"));
      p->setRUser(p->mail());
      p->setSUser(p->mail());
    }
    // Sent there because nothing is known of the domain: the page says so.
    const QString unknown = isGenericKey(key) && !forward && !foundByMx && !forceGmail
                                ? p->mail().section(QLatin1Char('@'), 1).trimmed().toLower()
                                : QString();
    onMain([this, unknown] {
      if (!form_) return;
      form_->SynchProviderToFields();
      form_->FirstGenericImap(unknown);
    });
    genericImapMode = true;
    if (hooks_.enlarge) hooks_.enlarge(std::move(block));
    return false;
  }
  setAcc(AccountModel::AccountWithCreateUserWithProvider(p));
  return true;
}

bool ServerDiscovery::check(ProbeCheck which, ProbeResult& result) {
  const auto token = cancelToken();
  if (token && token->isCancelled()) {
    result.cancelled = true;
    return false;
  }
  Error e;
  ExchangeCheckAnswer answer;
  const bool ok = which == ProbeCheck::exchange ? checks_->runExchange(acc(), &e, token, &answer)
                                                : checks_->run(which, acc(), &e, token);
  if (token && token->isCancelled()) result.cancelled = true;
  if (ok && which == ProbeCheck::exchange) result.exchange = answer;
  if (!ok) {
    result.hasErr = true;
    result.err = e;
  }
  return ok;
}

std::optional<QString> ServerDiscovery::autodiscover(const std::shared_ptr<AccountModel>& account, ProbeResult& result,
                                                    bool* stopped) {
  const auto token = cancelToken();
  const std::shared_ptr<AutodiscoverSearch> search = checks_->autodiscover(account);
  AutodiscoverOutcome out = runAutodiscoverStep(search, [search] { return search->run(); }, token);
  while (out.needsConfirmation() && !(token && token->isCancelled())) {
    const ProviderPtr p = provider();
    const QString mail = p ? p->mail() : QString();
    const QString domain = mail.mid(mail.lastIndexOf(QLatin1Char('@')) + 1);
    bool yes = false;
    if (form_) onMain([&] { yes = form_->confirmAutodiscoverHost(domain, out.host); });
    if (!yes) {
      // Not a failure of the server: no second try, and the endpoint row stays as it was.
      *stopped = true;
      result.hasErr = true;
      result.err = Error(QStringLiteral("SkylarkSetup"), 4, L(QStringLiteral("The password was not sent to %1")).arg(out.host));
      return std::nullopt;
    }
    const QString host = out.host;
    out = runAutodiscoverStep(search, [search, host] { return search->continueWith(host); }, token);
  }
  if (token && token->isCancelled()) {
    *stopped = true;
    result.cancelled = true;
    return std::nullopt;
  }
  if (out.found()) return out.ewsUrl;
  result.hasErr = true;
  result.err = out.error;
  return std::nullopt;
}

bool ServerDiscovery::clearTextAllowed(bool incoming) {
  const ProviderPtr p = provider();
  const QString host = incoming ? p->rServer() : p->sServer();
  const qint64 port = incoming ? p->rPort() : p->sPort();
  if (ClearTextPasswordAllowed(host, p->mail())) return true;
  bool yes = false;
  if (hooks_.confirmClearText) onMain([&] { yes = hooks_.confirmClearText(host, port); });
  return yes;
}

bool ServerDiscovery::tryOne(const ProbeTry& row, bool incoming, ProbeResult& result) {
  const ProviderPtr p = provider();
  const auto account = acc();
  if (!p || !account) return false;
  const qint64 port = ports_(row.port);
  if (incoming) {
    p->setRPort(port);
    p->setRTls(row.security);
    p->setRAuthType(row.authType);
  } else {
    p->setSPort(port);
    p->setSTls(row.security);
    p->setSAuthType(row.authType);
  }
  account->UpdateProvider(p);
  const QString host = incoming ? p->rServer() : p->sServer();
  progress(QStringLiteral("%1 (%2:%3)").arg(L(ProbeTables::progressText(row.progress, port)), host).arg(port));
  if (!check(row.check, result)) return false;
  // The double try may have kept a shorter user name in the account's settings.
  if (const ProviderPtr used = account->provider()) {
    if (incoming) p->setRUser(used->rUser());
    else p->setSUser(used->sUser());
  }
  return true;
}

bool ServerDiscovery::tryRows(const std::vector<ProbeTry>& rows, bool incoming, ProbeResult& result) {
  for (const ProbeTry& row : rows) {
    if (tryOne(row, incoming, result)) return true;
    if (result.cancelled) return false;
  }
  return false;
}

ProbeResult ServerDiscovery::TestImapPopExchangeSmtp() {
  ProbeResult result;
  const ProviderPtr p = provider();
  const auto account = acc();
  if (!p || !account) {
    result.res = 1;
    return result;
  }
  const qint64 key = p->keyProvider();
  auto fail = [&](int res) {
    result.res = res;
    if (result.cancelled && !result.hasErr) {
      result.hasErr = true;
      result.err = cancelledError();
    }
    return result;
  };
  // One side whose port the user typed: that port with the chosen security; with the first item
  // left as the sheet showed it, the encrypted forms on that port.
  auto typedSide = [&](bool incoming, const QString& word, ProbeCheck which) {
    const qint64 port = incoming ? p->rPort() : p->sPort();
    const qint64 tls = incoming ? p->rTls() : p->sTls();
    const QString auth = incoming ? p->rAuthType() : p->sAuthType();
    bool chosen = false;
    if (form_) onMain([&] { chosen = form_->securityChosen(incoming); });
    if (tls == 0 && !chosen) return tryRows(ProbeTables::typedPort(port, auth, word, which), incoming, result);
    if (tls == 0 && !clearTextAllowed(incoming)) {
      result.hasErr = true;
      result.err = Error(QStringLiteral("SkylarkSetup"), 3, L(QStringLiteral("The password was not sent without encryption")));
      return false;
    }
    return tryOne({port, tls, auth, QStringLiteral("Testing %1 on port %lu").arg(word), which}, incoming, result);
  };

  // ---- Incoming ----
  if (key == kProviderGenericImap) {
    const bool ok = p->rPort() != 0 ? typedSide(true, QStringLiteral("Imap"), ProbeCheck::imapDoubleTry)
                                     : tryRows(ProbeTables::imap(), true, result);
    if (!ok) return fail(1);
  } else if (key == kProviderPop) {
    const bool ok = p->rPort() != 0 ? typedSide(true, QStringLiteral("Pop"), ProbeCheck::popDoubleTry)
                                     : tryRows(ProbeTables::pop(), true, result);
    if (!ok) return fail(1);
  } else if (key == kProviderExchange) {
    if (p->endPoint().trimmed().isEmpty()) {
      progress(L(QStringLiteral("Autodiscover")));
      bool stopped = false;  // the user kept the password from another host, or cancelled
      std::optional<QString> url = autodiscover(account, result, &stopped);
      if (!url && !stopped) {
        const QString user = p->rUser();
        if (const qsizetype at = user.indexOf(QLatin1Char('@')); at >= 0) {
          p->setRUser(user.left(at));
          if (const ProviderPtr a = account->provider()) a->setRUser(user.left(at));
          url = autodiscover(account, result, &stopped);
          if (!url && !stopped) {
            if (form_) form_->ShowEndPointUrl(true);
            result.res = 1;
          }
        }
      }
      if (stopped) return fail(1);
      if (url) {
        result.hasErr = false;
        result.err = Error::none();
        p->setEndPoint(*url);
        if (const ProviderPtr a = account->provider()) a->setEndPoint(*url);
      }
    }
    if (!p->endPoint().isEmpty() && form_) form_->AssignEndPoint(p->endPoint());
    if (result.res != 1) {
      progress(L(QStringLiteral("Testing")));
      if (!check(ProbeCheck::exchange, result)) {
        if (form_) form_->ShowEndPointUrl(true);
        return fail(1);
      }
      return ProbeResult{0, false, {}, false, result.exchange};
    }
    return fail(1);
  } else {
    ProbeCheck which = ProbeCheck::imap;
    if (p->isPop()) which = ProbeCheck::pop;
    if (p->isImap() || p->isPop()) {
      progress(QStringLiteral("%1 (%2:%3)")
                   .arg(L(ProbeTables::progressText(QStringLiteral("Testing %1 on port %lu").arg(p->isPop() ? "Pop" : "Imap"),
                                                    p->rPort())),
                        p->rServer())
                   .arg(p->rPort()));
      if (!check(which, result)) return fail(1);
    }
  }
  if (result.cancelled) return fail(1);

  // ---- Outgoing ----
  if ((key == kProviderGenericImap || key == kProviderPop) && p->sPort() == 0) {
    if (!tryRows(ProbeTables::smtp(), false, result)) return fail(2);
  } else if (key == kProviderGenericImap || key == kProviderPop) {
    const QString user = p->sUser();
    if (!typedSide(false, QStringLiteral("Smtp"), ProbeCheck::smtpDoubleTry)) return fail(2);
    p->setSUser(user);  // a typed outgoing side keeps its name as typed
  } else {
    account->UpdateProvider(p);
    progress(QStringLiteral("%1 (%2:%3)")
                 .arg(L(ProbeTables::progressText(QStringLiteral("Testing Smtp on port %lu"), p->sPort())), p->sServer())
                 .arg(p->sPort()));
    if (!check(ProbeCheck::smtpDoubleTry, result)) return fail(2);
  }
  result.res = 0;
  return result;
}

}  // namespace skylark
