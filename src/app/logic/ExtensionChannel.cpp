// The companion programs' local socket.
#include "app/logic/ExtensionChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>

#include "platform/foundation/DataFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skylark {

namespace {

const QString kDomain = QStringLiteral("ExtensionChannel");

bool sameSecret(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size() || a.isEmpty()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

qint64 PeerUid(qintptr socketDescriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return qint64(credentials.uid);
}

QString ExtensionChannel::defaultServerName() {
  const QString name = QStringLiteral("skylark-companions-%1").arg(::getuid());
  // A program on a data folder of its own (SKYLARK_HOME) has companions of its own too.
  if (qEnvironmentVariableIsEmpty("SKYLARK_HOME")) return name;
  const QByteArray digest = QCryptographicHash::hash(DataFolder::root().toUtf8(), QCryptographicHash::Sha256);
  return name + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(12));
}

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
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    // Made with its final mode: there is no moment at which others could read it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return fail(QStringLiteral("Cannot create %1").arg(path));
    if (file.write(bytes.toHex()) != 64 || !file.flush()) return fail(QStringLiteral("Cannot write %1").arg(path));
    file.close();
  }
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return fail(QStringLiteral("%1 is not a private file of this user").arg(path));
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1").arg(path));
  const QString secret = QString::fromLatin1(file.read(128)).trimmed();
  if (secret.size() != 64) return fail(QStringLiteral("%1 holds no secret").arg(path));
  return secret;
}

ExtensionChannel::ExtensionChannel(QString serverName, QString secret, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), secret_(secret.toLatin1()) {}

ExtensionChannel::~ExtensionChannel() = default;

Error ExtensionChannel::listen() {
  if (secret_.isEmpty()) return Error(kDomain, 2, QStringLiteral("No secret"));
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) return Error(kDomain, 3, server_->errorString());
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Another user's process is turned away before it can say anything.
      if (PeerUid(socket->socketDescriptor()) != qint64(::getuid())) {
        socket->abort();
        continue;
      }
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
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
  const QByteArray buffered = socket->peek(kMaxRequest);
  const qsizetype first = buffered.indexOf('\n');
  const qsizetype second = first < 0 ? -1 : buffered.indexOf('\n', first + 1);
  if (second < 0) return;  // not all there yet
  socket->read(second + 1);
  const QByteArray given = buffered.left(first);
  const QString url = QString::fromUtf8(buffered.mid(first + 1, second - first - 1));
  if (!sameSecret(given, secret_)) {
    socket->write("refused\n");
  } else {
    socket->write("ok\n");
    if (handler_) handler_(url);
  }
  socket->flush();
  socket->disconnectFromServer();
}

Error ExtensionChannel::send(const QString& serverName, const QString& secret, const QString& url, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(timeoutMs)) return Error(kDomain, 4, socket.errorString());
  socket.write(secret.toLatin1() + '\n' + url.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return Error(kDomain, 5, socket.errorString());
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs)) answer += socket.readAll();
  answer += socket.readAll();
  if (answer.startsWith("ok\n")) return {};
  return Error(kDomain, 6, QStringLiteral("The program refused the command"));
}

}  // namespace skylark
