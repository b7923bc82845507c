// Log recorder, IMAP append and spool reading for the session tests.
#include "SessionTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include "support/TestServers.h"

namespace skylark::testing {

// Lets session tests judge a mail session from outside it. The recorder appends protocol-log
// records under a mutex and hands out copies, so a session may log on another thread while the
// test reads. appendToInbox seeds a mailbox over a socket of its own, and findSpooled polls the
// SMTP spool for a stored message. The returned logger captures this, so the recorder must outlive
// whatever still holds the logger.
ConnectionLogger LogRecorder::logger() {
  return [this](void*, int type, const QByteArray& data) {
    std::lock_guard lock(mutex_);
    records_.append({type, data});
  };
}

QList<LogRecorder::Record> LogRecorder::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

QList<LogRecorder::Record> LogRecorder::leaks(const QByteArray& user, const QByteArray& secret) const {
  // The last two forms are the SASL PLAIN response without and with an authorization identity: for
  // user "bob" and secret "pw", NUL bob NUL pw and bob NUL bob NUL pw, before encoding.
  const QList<QByteArray> forms = {secret, secret.toBase64(), QByteArray('\0' + user + '\0' + secret).toBase64(),
                                   QByteArray(user + '\0' + user + '\0' + secret).toBase64()};
  QList<Record> found;
  for (const Record& r : records()) {
    if (r.type == ConnectionLogTypeSentPrivate) continue;
    for (const QByteArray& f : forms) {
      // An empty array is contained in any data, so without the first test an empty secret would
      // report every record.
      if (!f.isEmpty() && r.data.contains(f)) {
        found.append(r);
        break;
      }
    }
  }
  return found;
}

bool LogRecorder::hasPrivateRecord() const {
  for (const Record& r : records())
    if (r.type == ConnectionLogTypeSentPrivate) return true;
  return false;
}

namespace {

// Skips untagged lines until the tagged one, whose OK decides the result. The 10 seconds bound
// each wait for data, not the whole call.
bool readTagged(QTcpSocket& socket, const QByteArray& tag, QByteArray* last = nullptr) {
  for (;;) {
    while (!socket.canReadLine()) {
      if (!socket.waitForReadyRead(10000)) return false;
    }
    const QByteArray line = socket.readLine();
    if (last) *last = line;
    if (line.startsWith(tag + ' ')) return line.startsWith(tag + " OK");
    if (line.startsWith('+') && tag == "+") return true;
  }
}

}  // namespace

bool appendToInbox(const QString& user, const QByteArray& message) {
  const TestServers& s = TestServers::get();
  QTcpSocket socket;
  socket.connectToHost(s.host, static_cast<quint16>(s.imap));
  if (!socket.waitForConnected(5000) || !socket.waitForReadyRead(5000)) return false;
  socket.readLine();  // greeting
  socket.write("a LOGIN \"" + user.toUtf8() + "\" \"" + TestServers::passwordFor(user).toUtf8() + "\"\r\n");
  if (!readTagged(socket, "a")) return false;
  // The literal's length counts the message's bytes alone; the CRLF sent after them ends the
  // command.
  socket.write("b APPEND INBOX {" + QByteArray::number(message.size()) + "}\r\n");
  for (;;) {  // the continuation
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(10000)) return false;
    const QByteArray line = socket.readLine();
    if (line.startsWith('+')) break;
    if (line.startsWith("b ")) return false;
  }
  socket.write(message + "\r\n");
  const bool ok = readTagged(socket, "b");
  socket.write("c LOGOUT\r\n");
  socket.waitForBytesWritten(1000);
  return ok;
}

bool findSpooled(const QString& firstRecipient, SpooledMessage* found) {
  const QDir spool(TestServers::get().smtpSpool);
  const QString prefix = firstRecipient.toLower() + QStringLiteral("--");
  for (int attempt = 0; attempt < 200; ++attempt) {  // 20 s: the spool is written once the server has taken the message
    for (const QString& name : spool.entryList({prefix + QStringLiteral("*.json")}, QDir::Files)) {
      QFile meta(spool.filePath(name));
      if (!meta.open(QIODevice::ReadOnly)) continue;
      // Metadata may already be filled in when the call still returns false, because the body file
      // is opened after it.
      found->meta = QJsonDocument::fromJson(meta.readAll()).object();
      QFile eml(spool.filePath(found->meta.value(QStringLiteral("eml")).toString()));
      if (!eml.open(QIODevice::ReadOnly)) continue;
      found->data = eml.readAll();
      return true;
    }
    QThread::msleep(100);
  }
  return false;
}

QString uniqueRecipient(const QString& prefix) {
  return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral("@example.org");
}

}  // namespace skylark::testing
