// Sending one command to the program.
#include "shared/extension_data/ExtensionClient.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/foundation/DataFolder.h"

namespace skylark {

namespace {

// Carries one command from a companion process to the running program over a per-user local socket
// and turns the one-line answer into an Error. sendStarting() is the full path: it finds the
// channel, starts the program if nobody listens, reads the secret from the exchange folder and
// hands both to send(). Both send methods go through request(), which opens a new connection for
// each command, so nothing is kept between calls. The error code tells the stages apart: 1 secret,
// 4 connection, 5 writing, 6 refusal, 7 no full answer.
const QString kDomain = QStringLiteral("ExtensionChannel");

// One request and its one-line answer, without its line end.
Error request(const QString& serverName, const QByteArray& bytes, int timeoutMs, QByteArray* answer) {
  // One deadline covers connecting, writing and reading: if connecting takes 400 of 3000 ms, the
  // later steps share 2600. The waits below get at least 1 ms, because a negative wait would mean
  // no time limit.
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
    return Error(kDomain, 4, QStringLiteral("Skylark could not be reached: %1").arg(socket.errorString()));
  socket.write(bytes);
  if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
    return Error(kDomain, 5, socket.errorString());
  QByteArray got;
  // An answer can arrive in pieces, so reading goes on until a line end, 64 KiB, the deadline or a
  // failed wait. The readAll() after the loop picks up bytes that came in just before the peer
  // closed the connection.
  while (!got.contains('\n') && got.size() < 64 * 1024 && !deadline.hasExpired() &&
         socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
    got += socket.readAll();
  got += socket.readAll();
  if (!got.contains('\n')) return Error(kDomain, 7, QStringLiteral("Skylark did not answer in time."));
  *answer = got.left(got.indexOf('\n'));
  return {};
}

}  // namespace

QString ExtensionClient::serverName() {
  const QString name = QStringLiteral("skylark-companions-%1").arg(::getuid());
  // A program on a data folder of its own (SKYLARK_HOME) has companions of its own too.
  if (qEnvironmentVariableIsEmpty("SKYLARK_HOME")) return name;
  // Twelve hex digits, 6 bytes of the digest, keep the socket name short whatever the length of
  // the folder's path.
  const QByteArray digest = QCryptographicHash::hash(DataFolder::root().toUtf8(), QCryptographicHash::Sha256);
  return name + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(12));
}

QString ExtensionClient::readSecret(const QString& folder, Error* error) {
  const QString path = QDir(folder).filePath(QStringLiteral("secret"));
  const auto fail = [error](const QString& text) {
    if (error) *error = Error(kDomain, 1, text);
    return QString();
  };
  // lstat() looks at the entry itself, so a symbolic link fails the regular-file test. The mask
  // 077 refuses any right for group or others: 0600 passes, 0640 does not.
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return fail(QStringLiteral("Skylark has not run yet."));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return fail(QStringLiteral("%1 is not a private file of this user").arg(path));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot read %1").arg(path));
  // Reading up to 128 bytes leaves room for white space around the 64 characters, which trimmed()
  // removes before the length is checked.
  const QString secret = QString::fromLatin1(file.read(128)).trimmed();
  if (secret.size() != 64) return fail(QStringLiteral("%1 holds no secret").arg(path));
  return secret;
}

Error ExtensionClient::send(const QString& serverName, const QString& secret, const QString& url, int timeoutMs,
                            QString* id) {
  QByteArray answer;
  if (const Error failed = request(serverName, "v2\n" + secret.toLatin1() + '\n' + url.toUtf8() + '\n', timeoutMs, &answer);
      !failed.ok())
    return failed;
  if (answer == "ok" || answer.startsWith("ok ")) {
    // Skips "ok" and the space: "ok 42" gives "42", and a bare "ok" gives an empty id.
    if (id) *id = QString::fromUtf8(answer.mid(3));
    return {};
  }
  const QString reason = QString::fromUtf8(answer.startsWith("refused ") ? answer.mid(8) : QByteArray());
  return Error(kDomain, 6, reason.isEmpty() ? QStringLiteral("Skylark refused the command.") : reason);
}

Error ExtensionClient::sendVersion1(const QString& serverName, const QString& secret, const QString& url, int timeoutMs) {
  QByteArray answer;
  if (const Error failed = request(serverName, secret.toLatin1() + '\n' + url.toUtf8() + '\n', timeoutMs, &answer); !failed.ok())
    return failed;
  if (answer == "ok") return {};
  return Error(kDomain, 6, QStringLiteral("Skylark refused the command."));
}

bool ExtensionClient::reachable(const QString& serverName, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  const bool connected = socket.waitForConnected(timeoutMs);
  socket.abort();
  return connected;
}

QString ExtensionClient::programPath() {
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("skylark"));
  return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("skylark");
}

// Detached, so the program goes on running after the companion that started it has ended.
void ExtensionClient::startProgram() { QProcess::startDetached(programPath(), {QStringLiteral("--background")}); }

Error ExtensionClient::sendStarting(const QString& exchangeFolder, const QString& url, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  const QString server = serverName();
  if (!reachable(server)) {
    startProgram();
    while (!deadline.hasExpired() && !reachable(server)) QThread::msleep(250);
    if (!reachable(server)) return Error(kDomain, 4, QStringLiteral("Skylark could not be reached."));
  }
  Error error;
  // The secret is read only once the channel answers, since on a first run the file does not exist
  // until the program has started.
  const QString secret = readSecret(exchangeFolder, &error);
  if (secret.isEmpty()) return error;
  return send(server, secret, url, int(std::max<qint64>(1000, deadline.remainingTime())));
}

}  // namespace skylark
