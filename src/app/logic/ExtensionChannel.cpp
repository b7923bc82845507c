// The companion programs' local socket.
#include "app/logic/ExtensionChannel.h"

#include <QPointer>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>

#include "shared/extension_data/ExtensionClient.h"

#include <algorithm>
#include <atomic>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skylark {

namespace {

// Serves one command URL per connection on a local socket. listen accepts connections and drops
// those of other users; readFrom gathers the request, checks its secret and passes the URL to the
// handler. A first-version request is answered before the handler runs, a second-version one by
// whichever comes first, the handler's reply or the deadline. The secret comes from a private file
// that loadOrCreateSecret makes or checks, and listen refuses to start without one. Sockets are
// touched only on this object's thread, so replies from other threads are queued to it.
const QString kDomain = QStringLiteral("ExtensionChannel");

// Differences are gathered over the full length instead of stopping at the first, so the time
// taken does not tell how many leading bytes matched. An empty secret matches nothing, not even
// another empty one.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size() || a.isEmpty()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The kernel supplies these credentials, not the peer's own words. The wider signed result keeps
// -1 apart from every 32-bit user id, so a failed look-up never equals getuid().
qint64 PeerUid(qintptr socketDescriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return qint64(credentials.uid);
}

QString ExtensionChannel::defaultServerName() { return ExtensionClient::serverName(); }

QString ExtensionChannel::loadOrCreateSecret(const QString& folder, Error* error) {
  const auto fail = [error](const QString& text) {
    if (error) *error = Error(kDomain, 1, text);
    return QString();
  };
  if (!QDir().mkpath(folder)) return fail(QStringLiteral("Cannot create %1").arg(folder));
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  const QString path = QDir(folder).filePath(QStringLiteral("secret"));
  QFile file(path);
  if (!file.exists()) {
    QByteArray bytes(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words; in hexadecimal they become the 64 characters that
    // the write and the later read both insist on.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    // Made with its final mode: there is no moment at which others could read it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return fail(QStringLiteral("Cannot create %1").arg(path));
    if (file.write(bytes.toHex()) != 64 || !file.flush()) return fail(QStringLiteral("Cannot write %1").arg(path));
    file.close();
  }
  struct stat info {};
  // A file that was already there gets the same check as a new one. lstat does not follow a
  // symbolic link, so a link fails S_ISREG. Mode 0600 passes; 0640 leaves 040 under the mask and
  // is refused.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return fail(QStringLiteral("%1 is not a private file of this user").arg(path));
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1").arg(path));
  // Reads past 64 bytes so that an overlong file fails the size check, while a trailing line break
  // is trimmed away.
  const QString secret = QString::fromLatin1(file.read(128)).trimmed();
  if (secret.size() != 64) return fail(QStringLiteral("%1 holds no secret").arg(path));
  return secret;
}

ExtensionChannel::ExtensionChannel(QString serverName, QString secret, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), secret_(secret.toLatin1()) {}

// Defined here, where QLocalServer is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ExtensionChannel::~ExtensionChannel() = default;

Error ExtensionChannel::listen() {
  if (secret_.isEmpty()) return Error(kDomain, 2, QStringLiteral("No secret"));
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left behind by a run that ended abruptly would make listen fail with the address
  // in use.
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) return Error(kDomain, 3, server_->errorString());
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Another user's process is turned away before it can say anything.
      if (PeerUid(socket->socketDescriptor()) != qint64(::getuid())) {
        socket->abort();
        continue;
      }
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
      // Bytes that came before readyRead was connected raise no new signal, so they are read at
      // once.
      if (socket->bytesAvailable() > 0) readFrom(socket);
    }
  });
  return {};
}

void ExtensionChannel::readFrom(QLocalSocket* socket) {
  if (socket->bytesAvailable() > kMaxRequest) {
    socket->abort();
    return;
  }
  // Peeking leaves the bytes in the socket, so a request arriving in pieces is parsed afresh from
  // its start each time.
  QByteArray buffered = socket->peek(kMaxRequest);
  const bool second = buffered.startsWith(kVersion2 + '\n');
  // For "v2\nS\nU\n" skip is 3, first is 4 and end is 6: the secret is the one character at 3 and
  // the URL the one at 5. Without the version line skip is 0 and the secret starts the request.
  const qsizetype skip = second ? kVersion2.size() + 1 : 0;
  const qsizetype first = buffered.indexOf('\n', skip);
  const qsizetype end = first < 0 ? -1 : buffered.indexOf('\n', first + 1);
  if (end < 0) {
    // The limit is reached without both line ends, so waiting longer could not complete the
    // request.
    if (buffered.size() >= kMaxRequest) socket->abort();
    return;  // not all there yet
  }
  socket->read(end + 1);
  // One command per connection: whatever the peer sends after it starts no second one.
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  const QByteArray given = buffered.mid(skip, first - skip);
  const QString url = QString::fromUtf8(buffered.mid(first + 1, end - first - 1));
  const auto finish = [](QLocalSocket* s, const QByteArray& line) {
    s->write(line);
    s->flush();
    s->disconnectFromServer();
  };
  if (!sameSecret(given, secret_)) {
    finish(socket, second ? QByteArrayLiteral("refused The companion does not know this installation's secret.\n")
                          : QByteArrayLiteral("refused\n"));
    return;
  }
  if (!second) {
    finish(socket, "ok\n");
    if (handler_) handler_(url, [](bool, const QString&) {});
    return;
  }
  // The answer is written on this object's thread, once: by the handler's reply or the deadline.
  QPointer<QLocalSocket> target(socket);
  // Shared by the deadline and all copies of the reply; the exchange lets exactly one of them
  // through, whatever thread it is on.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const auto answer = [self = QPointer<ExtensionChannel>(this), target, answered, finish](const QByteArray& line) {
    if (answered->exchange(true) || !self) return;
    QMetaObject::invokeMethod(self.data(), [target, line, finish] {
      if (target && target->state() == QLocalSocket::ConnectedState) finish(target, line);
    }, Qt::QueuedConnection);
  };
  // Armed before the handler is called, so a handler that never replies still leaves the companion
  // with an answer.
  QTimer::singleShot(deadlineMs_, this, [answer] {
    answer(QByteArrayLiteral("refused Skylark did not answer in time.\n"));
  });
  if (!handler_) return answer(QByteArrayLiteral("refused Skylark takes no commands now.\n"));
  // A receiver gone by the time a late reply comes must not be reached: the reply holds it weakly.
  handler_(url, [answer, self = QPointer<ExtensionChannel>(this)](bool ok, const QString& text) {
    if (!self) return;
    QString line = text;
    // The answer is a single line, so line breaks inside the text become blanks. An id of 42 gives
    // "ok 42\n", an empty one just "ok\n".
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    answer((ok ? QByteArrayLiteral("ok") : QByteArrayLiteral("refused")) +
           (line.isEmpty() ? QByteArray() : ' ' + line.toUtf8()) + '\n');
  });
}

Error ExtensionChannel::send(const QString& serverName, const QString& secret, const QString& url, int timeoutMs,
                             QString* id) {
  return ExtensionClient::send(serverName, secret, url, timeoutMs, id);
}

Error ExtensionChannel::sendVersion1(const QString& serverName, const QString& secret, const QString& url,
                                     int timeoutMs) {
  return ExtensionClient::sendVersion1(serverName, secret, url, timeoutMs);
}

}  // namespace skylark
