// The run of one pooled operation: connection, settings refresh, the block, judged re-runs, and
// the connection given back on every way out.
#include "accounts/SLOperation.h"

#include <QDebug>

#include "accounts/AccountModel.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/SLQueue.h"
#include "platform/mail/MailError.h"
#include "platform/foundation/CaughtError.h"
#include "platform/foundation/ThreadFaults.h"

namespace skylark {

std::shared_ptr<SLOperation> SLOperation::operation(qint64 type, Work block) {
  return std::make_shared<SLOperation>(type, std::move(block));
}

SLOperation::SLOperation(qint64 type, Work block) : type_(type), block_(std::move(block)) {}

QString SLOperation::typeString(qint64 type) {
  static const char* const kNames[] = {"FOLDER_LIST",    "CREATE_FOLDER", "FOLDER_UPDATE",  "FOLDER_DELETE",
                                       "CHECK_UPDATES",  "CHECK_ALL",     "CHECK_FOLDER",   "FETCH_FOLDER",
                                       "FETCH_MESSAGE",  "FETCH_RFC",     "FETCH_ATTACH",   "FETCH_BODY",
                                       "POST_SEND",      "CHECK_ACCOUNT", "MESSAGE_MARK",   "MESSAGE_MOVE",
                                       "MESSAGE_COPY",   "MESSAGE_DELETE", "MESSAGE_COMPLETE_DELETE",
                                       "FOLDER_IDLE",    "MESSAGE_DRAFT", "CONTACTS"};
  if (type < kOpFolderList || type > kOpContacts) return QStringLiteral("UNKNOWN_OPERATION");
  return QString::fromLatin1(kNames[type - kOpFolderList]);
}

QString SLOperation::description() const {
  const ConnectionPtr c = accx();
  return QStringLiteral("Operation %1 - %2").arg(typeString(), c ? c->description() : QString());
}

qint64 SLOperation::retryDelaySeconds(qint64 rerun) {
  static const qint64 kDelays[] = {2, 5, 5, 10, 10};
  return rerun >= 1 && rerun <= 5 ? kDelays[rerun - 1] : 2;
}

void SLOperation::cancel() { cancelled_.store(true); }

bool SLOperation::isFinished() const {
  std::lock_guard l(mutex_);
  return finished_;
}

void SLOperation::waitUntilFinished() {
  ThreadFaults::checkWait(QStringLiteral("the operation %1").arg(typeString()));
  std::unique_lock l(mutex_);
  finishedCv_.wait(l, [this] { return finished_; });
}

Error SLOperation::result() const {
  std::lock_guard l(mutex_);
  return result_;
}

void SLOperation::finish(const Error& error) {
  if (ended_.exchange(true)) return;  // every ending ends it once
  retry_.store(maxRetry_ + 1);
  if (error && failure_) failure_(error);
  if (completion_) completion_(error);
  {
    std::lock_guard l(mutex_);
    result_ = error;
    finished_ = true;
  }
  finishedCv_.notify_all();
}

void SLOperation::finishUnrun(const Error& error, bool quiet) {
  if (!quiet) qWarning("[***ERROR***] %s %s", qPrintable(typeString()), qPrintable(error.description));
  finish(error);
}

void SLOperation::main() {
  // A dedicated connection comes lent (working) with the operation; a pooled one is lent here.
  // Once there is one, every way out gives it back: a connection left working never idles out
  // and reports work that does not exist.
  ConnectionPtr connection = accx();
  const SLQueuePtr pool = queue();
  auto endUnrun = [&](const Error& error) {
    if (pool && connection) pool->FreeConnection(connection);
    finishUnrun(error);
  };
  if (!pool) {
    if (connection) connection->setIsWorking(false);
    return finishUnrun(makeConnectionError(ConnectionErrorStopped));
  }
  if (isCancelled() || pool->isStopped()) return endUnrun(makeConnectionError(ConnectionErrorStopped));
  if (pool->needsPassword()) return endUnrun(makeConnectionError(ConnectionErrorNeedsPassword));
  // The server stopped answering a moment ago: this work would wait on it again.
  if (const Error held = pool->heldByStall(*this)) {
    if (connection) pool->FreeConnection(connection);
    return finishUnrun(held, true);
  }
  if (!connection) {
    connection = pool->GetFreeConnection();
    setAccx(connection);
  }
  if (!connection) {
    qWarning("[***ERROR***] Operation cannot find connection");
    return finishUnrun(makeConnectionError(ConnectionErrorNoConnection));
  }
  Error outcome;
  // The work's own fault, a std::exception or any other thrown value: this operation's failure,
  // the connection still freed and the waiter answered.
  const Error thrown = ErrorFromThrow(QStringLiteral("Operation %1").arg(typeString()), [&] { outcome = run(*pool, connection); });
  if (thrown) {
    qWarning("[***ERROR***] %s (20003)", qPrintable(thrown.description));
    outcome = thrown;
  }
  pool->FreeConnection(connection);
  pool->Answered(*this, outcome);
  finish(outcome);
}

Error SLOperation::run(SLQueue& pool, const ConnectionPtr& connection) {
  connection->setOperation(shared_from_this());
  if (connection->resetProvider()) {
    const auto account = pool.acc();
    connection->ReInitStorage(account ? account->provider() : connection->provider());
  }
  connection->setResetProvider(false);
  retry_.store(0);
  connection->setLastError({});
  connection->clearChangedServer();
  if (block_) block_(connection);
  for (qint64 rerun = 1;; ++rerun) {
    const Error failed = connection->lastError();
    if (failed.ok()) return {};
    const RetryVerdict verdict = ClassifyFailure(failed, connection->changedServer());
    if (verdict == RetryVerdict::NeedsPassword) {
      pool.PasswordRefused(failed);
      return failed;
    }
    // A server that stopped answering would cost its wait again at every re-run, and every
    // other step of the account too: the pool holds the account's work and says so.
    if (mailServerStoppedAnswering(failed)) {
      pool.ServerStalled(failed);
      return failed;
    }
    if (verdict == RetryVerdict::Final || rerun > maxRetry_) return failed;
    retry_.store(rerun);
    connection->setLastError({});
    connection->disconnect();
    if (!pool.Pause(retryDelaySeconds(rerun), *this)) return makeConnectionError(ConnectionErrorStopped);
    connection->clearChangedServer();
    if (block_) block_(connection);
  }
}

}  // namespace skylark
