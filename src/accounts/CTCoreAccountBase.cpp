// The connection base: factories, the connection's own queue and the bookkeeping the pool reads.
#include "accounts/CTCoreAccountBase.h"

#include "accounts/AccountModel.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/CTCoreAccountPop.h"
#include "accounts/CTCoreAccountSmtp.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {
// Guards gExchangeMaker, because a std::function must not be copied in one thread while another
// assigns it.
std::mutex gExchangeMakerMutex;
CTCoreAccountBase::ExchangeMaker gExchangeMaker;
}  // namespace

CTCoreAccountBase::CTCoreAccountBase(qint64 type) : type_(type) {}

CTCoreAccountBase::~CTCoreAccountBase() = default;

// Construction and set-up are two steps because initWithAcc calls the virtual InitSession and
// InitStorage. From a constructor those calls would stop at the base versions and T would get no
// session.
template <class T>
ConnectionPtr CTCoreAccountBase::make(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider,
                                      qint64 idx, qint64 time, const QString& name) {
  auto c = std::make_shared<T>();
  c->initWithAcc(account, provider, idx, time, name);
  return c;
}

ConnectionPtr CTCoreAccountBase::AccountWithAccount(const std::shared_ptr<AccountModel>& account, qint64 idx,
                                                    qint64 time, const QString& name) {
  if (!account) return nullptr;
  const ProviderPtr provider = account->provider();
  // The account's own kind is asked first; the Exchange test goes by the provider and is reached
  // only when none of the three kinds matched.
  if (account->isImapAccount()) return make<CTCoreAccountImap>(account, provider, idx, time, name);
  if (account->isPopAccount()) return make<CTCoreAccountPop>(account, provider, idx, time, name);
  if (account->isLocal()) return make<CTCoreAccountBase>(account, provider, idx, time, name);
  if (provider && provider->isExchange()) {
    // The maker is copied under the lock and called after it is released, so a maker that calls
    // hasExchangeMaker does not deadlock on this non-recursive mutex.
    ExchangeMaker maker;
    {
      std::lock_guard l(gExchangeMakerMutex);
      maker = gExchangeMaker;
    }
    if (maker) return maker(account, provider, idx, time, name);
  }
  return nullptr;
}

void CTCoreAccountBase::setExchangeMaker(const InstallKey&, ExchangeMaker maker) {
  std::lock_guard l(gExchangeMakerMutex);
  gExchangeMaker = std::move(maker);
}

bool CTCoreAccountBase::hasExchangeMaker() {
  std::lock_guard l(gExchangeMakerMutex);
  return bool(gExchangeMaker);
}

ConnectionPtr CTCoreAccountBase::SmtpAccountWithAccount(const std::shared_ptr<AccountModel>& account,
                                                        const ProviderPtr& provider, qint64 idx, qint64 time,
                                                        const QString& name) {
  return make<CTCoreAccountSmtp>(account, provider, idx, time, name);
}

void CTCoreAccountBase::initWithAcc(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider,
                                    qint64 idx, qint64 time, const QString& name) {
  // Only 0 selects the default: 0 becomes 30, while 60 stays 60.
  timeout_ = time == 0 ? 30 : time;
  acc_ = account;
  accountMail_ = account ? account->mail() : (provider ? provider->mail() : QString());
  idx_ = idx;
  namex_ = name;
  // The order matters from here on: the provider is stored before InitSession so an override can
  // read it, and InitStorage comes last because it applies the settings to the session InitSession
  // made.
  queueConn_ = SerialQueue::create();
  setProvider(provider);
  InitSession();
  InitStorage(provider);
}

void CTCoreAccountBase::ReInitStorage(const ProviderPtr& provider) {
  // The old connection is closed first, so the new settings are not applied to a session still
  // open under the old ones.
  disconnect();
  InitStorage(provider);
}

void CTCoreAccountBase::OpSynchWithBlock(const Work& block) {
  // The object must already be owned by a shared_ptr, or shared_from_this throws. The block can be
  // captured by reference because sync returns only after it has run.
  auto self = shared_from_this();
  queueConn_->sync([self, &block] { self->OpNoQueueWithBlock(block); });
}

void CTCoreAccountBase::OpAsyncWithBlock(Work block) {
  // The captured self keeps the connection alive until the queued block has run, even if the
  // caller drops its pointer; the block is moved in because the caller does not wait.
  auto self = shared_from_this();
  queueConn_->async([self, block = std::move(block)] { self->OpNoQueueWithBlock(block); });
}

void CTCoreAccountBase::OpSynch(bool wait, Work block) {
  if (wait) OpSynchWithBlock(block);
  else OpAsyncWithBlock(std::move(block));
}

void CTCoreAccountBase::OpNoQueueWithBlock(const Work& block) {
  setLastError({});
  if (block) block(shared_from_this());
}

Error CTCoreAccountBase::lastError() const {
  std::lock_guard l(mutex_);
  return lastError_;
}

void CTCoreAccountBase::setLastError(const Error& error) {
  std::lock_guard l(mutex_);
  lastError_ = error;
}

ProviderPtr CTCoreAccountBase::provider() const {
  std::lock_guard l(mutex_);
  return provider_;
}

void CTCoreAccountBase::setProvider(const ProviderPtr& provider) {
  std::lock_guard l(mutex_);
  provider_ = provider;
}

// A plain base made with the default constructor carries kConnectionImap, so a local account's
// connection reads "IMAP" here; "BASE" appears only for a code outside the four.
QString CTCoreAccountBase::typeString(qint64 type) {
  switch (type) {
    case kConnectionImap: return QStringLiteral("IMAP");
    case kConnectionPop: return QStringLiteral("POP");
    case kConnectionExchange: return QStringLiteral("EXCHANGE");
    case kConnectionSmtp: return QStringLiteral("SMTP");
    default: return QStringLiteral("BASE");
  }
}

QString CTCoreAccountBase::typeString() const { return typeString(type_); }

QString CTCoreAccountBase::description() const {
  const ProviderPtr p = provider();
  // The multi-argument arg fills all places in one pass, so a name that itself contains "%4" is
  // left as it is.
  return QStringLiteral("%1 > Name:%2)[%3] %4 ").arg(typeString(), QString::number(idx_), namex_, p ? p->mail() : QString());
}

bool CTCoreAccountBase::isEqualToOther(const CTCoreAccountBase& other) const {
  if (this == &other) return true;
  if (idx_ != other.idx_ || type_ != other.type_) return false;
  const auto a = acc(), b = other.acc();
  // Live accounts are compared by their own rule. Once either is gone, the address saved at set-up
  // decides, ignoring letter case.
  if (a && b) return a->isEqualToAccount(*b);
  return accountMail_.compare(other.accountMail_, Qt::CaseInsensitive) == 0;
}

}  // namespace skylark
