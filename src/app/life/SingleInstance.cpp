// The lock, the listening socket of the first instance and the hand-over from a later launch.
#include "app/life/SingleInstance.h"

#include "platform/foundation/DataFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QtEndian>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace skylark {

namespace {

// A frame is a 32-bit length and a serialised string list; the reply is one byte. The length is
// bounded, since any process of the user can connect.
constexpr quint32 kMaxFrame = 1 << 20;
constexpr char kAck = '\x06';

Error instanceError(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

}  // namespace

QString SingleInstance::defaultLockPath() { return DataFolder::root() + QStringLiteral("/.instance.lock"); }

QString SingleInstance::defaultServerName() {
  const QString name = QStringLiteral("skylark-%1").arg(::getuid());
  // A program run on a data folder of its own (SKYLARK_HOME) is a separate instance: it must not
  // hand its launches to the one on the user's everyday folder.
  if (qEnvironmentVariableIsEmpty("SKYLARK_HOME")) return name;
  const QByteArray digest = QCryptographicHash::hash(DataFolder::root().toUtf8(), QCryptographicHash::Sha256);
  return name + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(12));
}

SingleInstance::SingleInstance(QString lockPath, QString serverName)
    : serverName_(std::move(serverName)), lock_(lockPath) {
  // A lock is stale only when its holder is gone; a long-running instance keeps it however old.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (primary_) lock_.unlock();
}

void SingleInstance::setArgumentsHandler(std::function<void(const QStringList&)> handler) {
  handler_ = std::move(handler);
}

SingleInstance::Outcome SingleInstance::start(const QStringList& arguments, int timeoutMs) {
  error_ = {};
  if (lock_.tryLock(0)) {
    primary_ = true;
    listen();  // without the socket this is still the one instance; the error says why
    return Outcome::Primary;
  }
  const bool held = lock_.error() == QLockFile::LockFailedError;
  if (forward(arguments, timeoutMs)) return Outcome::Forwarded;
  if (held) return Outcome::ForwardFailed;
  // Nobody may hold the lock at all: saying another instance runs would be wrong.
  error_ = instanceError(1, QStringLiteral("Cannot create the lock file %1").arg(lock_.fileName()));
  return Outcome::Unavailable;
}

SingleInstance::Outcome SingleInstance::startOrAlert(const QStringList& arguments, InstanceAlert& alert,
                                                     int timeoutMs) {
  const Outcome outcome = start(arguments, timeoutMs);
  if (outcome == Outcome::ForwardFailed)
    alert.show(QStringLiteral("Skylark"),
               QCoreApplication::translate("SingleInstance", "Another Instance of Skylark already running."),
               {QStringLiteral("Ok")});
  return outcome;
}

bool SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
  // Only this user may hand arguments to the running instance.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket of that name is left over from an instance that died.
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) {
    error_ = instanceError(2, QStringLiteral("Cannot listen on %1: %2").arg(serverName_, server_->errorString()));
    server_.reset();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readFrom(socket); });
      readFrom(socket);
    }
  });
  return true;
}

void SingleInstance::readFrom(QLocalSocket* socket) {
  if (socket->bytesAvailable() < qint64(sizeof(quint32))) return;
  quint32 length = 0;
  socket->peek(reinterpret_cast<char*>(&length), sizeof length);
  length = qFromBigEndian(length);
  if (length > kMaxFrame) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < qint64(sizeof length + length)) return;
  socket->skip(sizeof length);
  const QByteArray frame = socket->read(length);
  QDataStream in(frame);
  in.setVersion(QDataStream::Qt_6_0);
  QStringList arguments;
  in >> arguments;
  if (in.status() != QDataStream::Ok || !in.atEnd()) {
    socket->abort();
    return;
  }
  // The arguments are taken before the sender learns so: an acknowledged launch is never lost.
  if (handler_) handler_(arguments);
  socket->write(&kAck, 1);
  socket->flush();
  socket->disconnectFromServer();
}

bool SingleInstance::forward(const QStringList& arguments, int timeoutMs) {
  QByteArray frame;
  {
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << arguments;
  }
  if (frame.size() > qsizetype(kMaxFrame)) {
    error_ = instanceError(3, QStringLiteral("The arguments are too long to hand over"));
    return false;
  }
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  // The holder may have taken the lock and not be listening yet: try again until the deadline.
  while (true) {
    socket.connectToServer(serverName_);
    if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) break;
    if (deadline.hasExpired()) {
      error_ = instanceError(4, QStringLiteral("The running instance does not answer: %1").arg(socket.errorString()));
      return false;
    }
    QThread::msleep(10);
  }
  const quint32 length = qToBigEndian(quint32(frame.size()));
  socket.write(reinterpret_cast<const char*>(&length), sizeof length);
  socket.write(frame);
  while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
    socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
  while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
    socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
  char reply = 0;
  if (socket.read(&reply, 1) == 1 && reply == kAck) return true;
  error_ = instanceError(5, QStringLiteral("The running instance did not take the arguments"));
  return false;
}

}  // namespace skylark
