// One server connection of an account: its settings, index, name, idle time-out, its own serial
// queue, the last error recorded on it and the pool's bookkeeping. The protocol connections
// derive from it; a local account's connections are plain bases that hold no session.
// Lives on its own queue (queueConn) or, inside a pooled operation, on the operation's thread
// while the pool lends it exclusively; InterruptIdle and cancel are the calls made from elsewhere.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/ProviderModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/InstallKey.h"

namespace skylark {

class AccountModel;
class SerialQueue;
class SLOperation;
class CTCoreAccountBase;
using ConnectionPtr = std::shared_ptr<CTCoreAccountBase>;

// Protocol codes of a connection.
enum ConnectionType : qint64 { kConnectionImap = 0, kConnectionPop = 1, kConnectionExchange = 2, kConnectionSmtp = 3 };

class CTCoreAccountBase : public std::enable_shared_from_this<CTCoreAccountBase> {
 public:
  using Work = std::function<void(const ConnectionPtr&)>;

  // The class by the account's kind: IMAP, POP, local (a plain base), Exchange through the
  // installed maker; none for any other kind.
  static ConnectionPtr AccountWithAccount(const std::shared_ptr<AccountModel>& account, qint64 idx, qint64 time,
                                          const QString& name);
  static ConnectionPtr SmtpAccountWithAccount(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider,
                                              qint64 idx, qint64 time, const QString& name);
  // Exchange connections are the Exchange back end's: the root installs its maker (none: an
  // Exchange account gets no connection).
  using ExchangeMaker = std::function<ConnectionPtr(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider,
                                                    qint64 idx, qint64 time, const QString& name)>;
  static void setExchangeMaker(const InstallKey& key, ExchangeMaker maker);
  static bool hasExchangeMaker();
  virtual ~CTCoreAccountBase();
  CTCoreAccountBase(const CTCoreAccountBase&) = delete;
  CTCoreAccountBase& operator=(const CTCoreAccountBase&) = delete;

  // ---- Overridable operations (the base does nothing) ----
  virtual void InitSession() {}
  virtual void InitStorage(const ProviderPtr& provider) { setProvider(provider); }
  virtual void ReInitStorage(const ProviderPtr& provider);
  virtual bool isDisconnected() const { return false; }
  virtual Error checkAccount() { return {}; }
  virtual void disconnect() {}
  virtual QString currentSelectedFolder() const { return {}; }

  // ---- Running work ----
  void OpSynchWithBlock(const Work& block);  // on queueConn, waiting; never from a block of this queue
  void OpAsyncWithBlock(Work block);
  void OpSynch(bool wait, Work block);
  // At once on the calling thread; lastError then holds only what this block recorded.
  virtual void OpNoQueueWithBlock(const Work& block);

  // ---- Fields ----
  bool isWorking() const { return isWorking_.load(); }
  void setIsWorking(bool v) { isWorking_.store(v); }
  bool isIdle() const { return isIdle_.load(); }
  void setIsIdle(bool v) { isIdle_.store(v); }
  bool resetProvider() const { return resetProvider_.load(); }
  void setResetProvider(bool v) { resetProvider_.store(v); }
  qint64 type() const { return type_; }
  qint64 sleep() const { return sleep_.load(); }
  void setSleep(qint64 v) { sleep_.store(v); }
  qint64 timeout() const { return timeout_; }
  Error lastError() const;
  void setLastError(const Error& error);
  qint64 idx() const { return idx_; }
  ProviderPtr provider() const;
  QString namex() const { return namex_; }
  const std::shared_ptr<SerialQueue>& queueConn() const { return queueConn_; }
  std::shared_ptr<SLOperation> operation() const { return op_.lock(); }
  void setOperation(const std::shared_ptr<SLOperation>& op) { op_ = op; }
  std::shared_ptr<AccountModel> acc() const { return acc_.lock(); }

  // Whether the work since the last clear sent a command that changes the server (APPEND,
  // COPY, STORE, MOVE, EXPUNGE); the pool never repeats such a run blindly.
  bool changedServer() const { return changedServer_.load(); }
  void markChangedServer() { changedServer_.store(true); }
  void clearChangedServer() { changedServer_.store(false); }

  QString typeString() const;
  static QString typeString(qint64 type);
  bool isIsmap() const { return type_ == kConnectionImap; }
  bool isIsPop() const { return type_ == kConnectionPop; }
  bool isIsExchange() const { return type_ == kConnectionExchange; }
  QString description() const;
  // Same index, type and account (by address): the pool keeps one connection per index.
  bool isEqualToOther(const CTCoreAccountBase& other) const;

 explicit CTCoreAccountBase(qint64 type = kConnectionImap);

 protected:
  // Stores account, index, name and time-out (30 when 0), then InitSession and InitStorage.
  void initWithAcc(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider, qint64 idx, qint64 time,
                   const QString& name);
  void setProvider(const ProviderPtr& provider);

 private:
  template <class T>
  static ConnectionPtr make(const std::shared_ptr<AccountModel>& account, const ProviderPtr& provider, qint64 idx,
                            qint64 time, const QString& name);

  const qint64 type_;
  std::atomic<bool> isWorking_{false}, isIdle_{false}, resetProvider_{false}, changedServer_{false};
  std::atomic<qint64> sleep_{0};
  qint64 timeout_ = 30;
  qint64 idx_ = 0;
  QString namex_;
  mutable std::mutex mutex_;  // lastError_ and provider_ are replaced whole from several threads
  Error lastError_;
  ProviderPtr provider_;
  std::shared_ptr<SerialQueue> queueConn_;
  std::weak_ptr<SLOperation> op_;
  std::weak_ptr<AccountModel> acc_;
  QString accountMail_;  // for equality once the account is gone
};

}  // namespace skylark
