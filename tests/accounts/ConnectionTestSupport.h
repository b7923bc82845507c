// Helpers of the connection tests: accounts whose settings point at the loopback Dovecot and SMTP
// servers for one test user, and small messages.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "platform/mail/TlsVerifier.h"
#include "support/TestServers.h"

namespace skylark::accountstest {

using skylark::testing::TestServers;

enum class Instance { Main, Trim };

// An IMAP (or POP) account of test user `index` on the loopback servers, clear text on the plain
// ports (loopback, so allowed), with its passwords in the record's cache.
inline AccountModelPtr serverAccount(int index, bool pop = false, Instance instance = Instance::Main,
                                     const QString& password = {}) {
  const TestServers& s = TestServers::get();
  TlsVerifier::setAdditionalCaFile(s.caFile);
  const QString user = TestServers::userAt(index);
  auto p = ProviderModel::init();
  p->setKeyProvider(pop ? kProviderPop : kProviderGenericImap);
  p->setMail(user + QStringLiteral("@example.org"));
  p->setRUser(user);
  p->setSUser(user);
  p->setRServer(s.host);
  p->setSServer(s.host);
  const bool trim = instance == Instance::Trim;
  p->setRPort(pop ? (trim ? s.pop3Trim : s.pop3) : (trim ? s.imapTrim : s.imap));
  p->setSPort(s.smtp);
  p->setRTls(0);
  p->setSTls(0);
  p->setSAuth(false);
  p->setCertificate(true);
  p->setRPswd(password.isNull() ? TestServers::passwordFor(user) : password);
  p->setSPswd(TestServers::passwordFor(user));
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

inline QByteArray testMessage(const QString& subject, const QByteArray& extraHeaders = {}) {
  return "From: Sender <sender@example.org>\r\nTo: Someone <someone@example.org>\r\n"
         "Date: Mon, 3 Jun 2024 10:00:00 +0200\r\nSubject: " +
         subject.toUtf8() + "\r\nMessage-ID: <" + subject.toUtf8().toHex() + "@example.org>\r\n" + extraHeaders +
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n";
}

// The bytes and envelope the loopback SMTP server recorded for this first recipient.
inline bool spooled(const QString& firstRecipient, QByteArray* data, QJsonObject* meta = nullptr) {
  const QDir spool(TestServers::get().smtpSpool);
  const QString prefix = firstRecipient.toLower() + QStringLiteral("--");
  for (int attempt = 0; attempt < 200; ++attempt) {  // 20 s: the spool is written once the server has taken the message
    for (const QString& name : spool.entryList({prefix + QStringLiteral("*.json")}, QDir::Files)) {
      QFile file(spool.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QJsonObject m = QJsonDocument::fromJson(file.readAll()).object();
      QFile eml(spool.filePath(m.value(QStringLiteral("eml")).toString()));
      if (!eml.open(QIODevice::ReadOnly)) continue;
      *data = eml.readAll();
      if (meta) *meta = m;
      return true;
    }
    QThread::msleep(100);
  }
  return false;
}

inline QString recipient(const QString& prefix = QStringLiteral("rcpt")) {
  return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral("@example.org");
}

}  // namespace skylark::accountstest
