// The connection base: factories, time-outs, equality, the queue operations, the error table.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

#include "AccountTestSupport.h"
#include "accounts/CTCoreAccountBase.h"
#include "accounts/CTCoreAccountImap.h"
#include "accounts/CTCoreAccountPop.h"
#include "accounts/ConnectionErrors.h"
#include "accounts/ConnectionSecurity.h"
#include "platform/mail/MailError.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// Only the provider key is changed on an otherwise ordinary IMAP provider, so a difference in the
// factory's result comes from that key. Another `mail` gives another account.
AccountModelPtr ofKind(qint64 key, const QString& mail = QStringLiteral("base@example.org")) {
  auto p = accountstest::imapProvider(mail);
  p->setKeyProvider(key);
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

TEST(ConnectionBase, FactoryPicksTheClassByKind) {
  AccountEnv env;
  auto imap = CTCoreAccountBase::AccountWithAccount(ofKind(kProviderGenericImap), 0, 0, QStringLiteral("Operation_0"));
  // The cast gives null for any other class, so this checks the concrete type and not just that
  // something was made.
  ASSERT_TRUE(std::dynamic_pointer_cast<CTCoreAccountImap>(imap));
  EXPECT_EQ(imap->timeout(), 30);  // 0 becomes 30
  EXPECT_EQ(imap->typeString(), QStringLiteral("IMAP"));
  // A time-out other than 0 is kept as given.
  auto pop = CTCoreAccountBase::AccountWithAccount(ofKind(kProviderPop), 0, 45, {});
  ASSERT_TRUE(std::dynamic_pointer_cast<CTCoreAccountPop>(pop));
  EXPECT_EQ(pop->timeout(), 45);
  EXPECT_TRUE(pop->isIsPop());
  // A local account also gets a connection object. It calls itself IMAP, passes its check with no
  // server running and counts as connected, so callers can treat it like the others.
  auto local = CTCoreAccountBase::AccountWithAccount(ofKind(kProviderLocal), 0, 0, {});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->typeString(), QStringLiteral("IMAP"));
  EXPECT_TRUE(local->isIsmap());
  EXPECT_TRUE(local->checkAccount().ok());
  EXPECT_FALSE(local->isDisconnected());
  // The factory answers null for an Exchange account, so a caller has to test the result before
  // using it.
  EXPECT_FALSE(CTCoreAccountBase::AccountWithAccount(ofKind(kProviderExchange), 0, 0, {}));
}

TEST(ConnectionBase, EqualByIndexTypeAndAccount) {
  AccountEnv env;
  auto account = ofKind(kProviderLocal);
  // Each pair below changes one thing. `a` and `b` differ in operation name alone and are equal;
  // `c` has the name of `a` but another index; `other` has the same index and type but another
  // account.
  auto a = CTCoreAccountBase::AccountWithAccount(account, 1, 0, QStringLiteral("one"));
  auto b = CTCoreAccountBase::AccountWithAccount(account, 1, 0, QStringLiteral("two"));
  auto c = CTCoreAccountBase::AccountWithAccount(account, 2, 0, QStringLiteral("one"));
  auto other = CTCoreAccountBase::AccountWithAccount(ofKind(kProviderLocal, QStringLiteral("x@example.org")), 1, 0, {});
  EXPECT_TRUE(a->isEqualToOther(*b));
  EXPECT_FALSE(a->isEqualToOther(*c));
  EXPECT_FALSE(a->isEqualToOther(*other));
  EXPECT_TRUE(a->description().contains(QStringLiteral("base@example.org")));
}

TEST(ConnectionBase, QueueOperationsAndLastError) {
  AccountEnv env;
  auto c = CTCoreAccountBase::AccountWithAccount(ofKind(kProviderLocal), 0, 0, {});
  // The block gets the connection as its argument and records the error there, where it can still
  // be read after the call.
  c->OpSynchWithBlock([](const ConnectionPtr& self) { self->setLastError(makeMailError(MailErrorParse)); });
  EXPECT_EQ(c->lastError().code, MailErrorParse);
  // An empty block is enough to clear the parse error left by the call before, so an old failure
  // is not taken for a new one.
  c->OpNoQueueWithBlock([](const ConnectionPtr&) {});
  EXPECT_TRUE(c->lastError().ok());  // only what this block recorded
  // The block runs on another thread while the test reads and writes these flags, hence the
  // atomics.
  std::atomic<bool> go{false}, ran{false};
  // The block spins until `go` is set, which happens after this call returns. If `false` made the
  // call wait, the test would hang here.
  c->OpSynch(false, [&](const ConnectionPtr&) {
    while (!go) QThread::msleep(1);
    ran = true;
  });
  // `go` is still false at this point, so the block cannot have finished, whatever the timing.
  EXPECT_FALSE(ran);  // returned without waiting
  go = true;
  // This waits for the earlier block too, which must end before `go` and `ran` leave scope because
  // it holds references to them.
  c->OpSynch(true, [](const ConnectionPtr&) {});
  EXPECT_TRUE(ran);  // a waiting block runs after the ones before it
}

TEST(ConnectionSecurity, SessionCodesFromTheSettings) {
  EXPECT_EQ(ConnectionTypeForTls(0), kConnectionTypeClear);
  EXPECT_EQ(ConnectionTypeForTls(1), kConnectionTypeStartTLS);
  EXPECT_EQ(ConnectionTypeForTls(2), kConnectionTypeTLS);
  // A value outside the known settings falls back to clear text.
  EXPECT_EQ(ConnectionTypeForTls(3), kConnectionTypeClear);
  // OAuth raises the clear setting to TLS, so a token does not travel unencrypted; STARTTLS
  // already encrypts and stays.
  EXPECT_EQ(OAuthConnectionType(0), kConnectionTypeTLS);
  EXPECT_EQ(OAuthConnectionType(1), kConnectionTypeStartTLS);  // the choice is kept
  EXPECT_EQ(AuthTypeForName(QStringLiteral("PLAIN")), MailAuthTypePlain);
  // Names are matched with their case. Whatever is not recognised becomes Auto, as "NONE" does
  // below.
  EXPECT_EQ(AuthTypeForName(QStringLiteral("plain")), MailAuthTypeAuto);
  EXPECT_EQ(AuthTypeForName(QStringLiteral("KERBEROS_V4")), MailAuthTypeKerberosV4);
  EXPECT_EQ(AuthTypeForName(QStringLiteral("NONE")), MailAuthTypeAuto);
  for (const char* host : {"localhost", "127.0.0.1", "127.0.0.2", "::1"}) EXPECT_TRUE(IsLoopbackHost(QString::fromLatin1(host))) << host;
  // The empty host is not loopback, so a missing server name does not earn the clear-text
  // exception.
  for (const char* host : {"mail.example.org", "10.0.0.1", "192.0.2.1", ""}) EXPECT_FALSE(IsLoopbackHost(QString::fromLatin1(host))) << host;
}

TEST(ConnectionErrors, WhatARerunCanMend) {
  // `changedServer` turns the same connection error from Retry into Final, since a rerun could
  // apply a change twice. Authentication failures ask for a password, while certificate, parse and
  // quota errors end at once because repeating them gives the same result.
  const struct {
    Error error;
    bool changedServer;
    RetryVerdict verdict;
  } cases[] = {
      {makeMailError(MailErrorConnection), false, RetryVerdict::Retry},
      {makeMailError(MailErrorTimeout), false, RetryVerdict::Retry},
      {makeMailError(MailErrorFetch), false, RetryVerdict::Retry},
      {makeMailError(MailErrorServiceNotAvailable), false, RetryVerdict::Retry},
      {makeMailError(MailErrorConnection), true, RetryVerdict::Final},
      {makeMailError(MailErrorAppend), true, RetryVerdict::Final},
      {makeMailError(MailErrorAuthentication), false, RetryVerdict::NeedsPassword},
      {makeMailError(MailErrorCertificate), false, RetryVerdict::Final},
      {makeMailError(MailErrorParse), false, RetryVerdict::Final},
      {makeMailError(MailErrorStorageLimit), false, RetryVerdict::Final},
      {makeMailError(MailErrorStartTLSNotAvailable), false, RetryVerdict::Final},
      {makeMailError(MailErrorAuthMechanismNotSupported), false, RetryVerdict::Final},
      {makeMailError(MailErrorInvalidFolderName), false, RetryVerdict::Final},
      {makeConnectionError(ConnectionErrorClearText), false, RetryVerdict::Final},
      {makeConnectionError(ConnectionErrorNeedsPassword), false, RetryVerdict::NeedsPassword},
  };
  for (const auto& k : cases) {
    // The description is printed because the rows have no names of their own.
    EXPECT_EQ(ClassifyFailure(k.error, k.changedServer), k.verdict) << qPrintable(k.error.description);
  }
}

}  // namespace
}  // namespace skylark
