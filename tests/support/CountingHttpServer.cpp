// One request a connection, answered whole and closed; a Set-Cookie on every answer, so a test
// can tell whether any cookie ever comes back.
#include "support/CountingHttpServer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QTcpSocket>

namespace skylark::testing {

// Port 0 lets the system pick a free port, so port() and url() mean something only once listen()
// has succeeded, which listening() reports.
CountingHttpServer::CountingHttpServer() {
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    // One newConnection signal may stand for several waiting connections, so the queue is drained
    // each time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  server_.listen(QHostAddress::LocalHost, 0);
}

QString CountingHttpServer::url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

QStringList CountingHttpServer::paths() const {
  QStringList out;
  for (const Request& r : requests_) out << QString::fromLatin1(r.path);
  return out;
}

// A width or height of 0 makes a null image, which saves nothing, so the result is then empty.
QByteArray CountingHttpServer::png(int w, int h, const QString& rgb) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(QStringLiteral("#") + rgb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Runs on every readyRead: a head split over several reads gathers in the socket's "head" property
// until its blank line arrives, and only then is the request parsed, recorded and answered.
void CountingHttpServer::serve(QTcpSocket* socket) {
  QByteArray head = socket->property("head").toByteArray() + socket->readAll();
  if (!head.contains("\r\n\r\n")) {
    socket->setProperty("head", head);
    return;
  }
  socket->setProperty("head", QByteArray());
  const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
  Request r;
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  r.method = first.value(0);
  r.path = first.value(1);
  for (const QByteArray& raw : lines.mid(1)) {
    const QByteArray line = raw.trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
    if (name == "cookie") r.cookie = value;
    else if (name == "referer") r.referer = value;
    else if (name == "user-agent") r.userAgent = value;
  }
  // Recorded before the signal, so a slot on requested() already finds this request in requests().
  requests_ << r;
  emit requested(r.path);

  QByteArray type = "text/html", body = "<p>remote page</p>";
  const QString path = QString::fromLatin1(r.path);
  // Tested before the plain ".png" rule, which would answer these paths too. Only lowercase hex
  // matches: "/img/20x10/FF0000.png" gets the 1 × 1 image instead.
  static const QRegularExpression sized(QStringLiteral("^/img/(\\d+)x(\\d+)/([0-9a-f]{6})\\.png"));
  if (const auto m = sized.match(path); m.hasMatch()) {
    type = "image/png";
    // Each side is capped, so "/img/9000x20/00ff00.png" yields 4000 × 20.
    body = png(std::min(m.captured(1).toInt(), 4000), std::min(m.captured(2).toInt(), 4000), m.captured(3));
  } else if (path.endsWith(QLatin1String(".png")) || path.contains(QLatin1String("pixel"))) {
    type = "image/png";
    body = png(1, 1, QStringLiteral("ff0000"));
  } else if (path.endsWith(QLatin1String(".css"))) {
    type = "text/css";
    body = "body { background: #ffeeee; }";
  } else if (path.endsWith(QLatin1String(".woff")) || path.endsWith(QLatin1String(".ttf"))) {
    type = "font/woff";
    body = QByteArray(64, '\0');
  }
  QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nSet-Cookie: track=1; Path=/\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n" + body;
  socket->write(reply);
  // Closes only after the pending reply is written; the disconnected signal then deletes the
  // socket.
  socket->disconnectFromHost();
}

}  // namespace skylark::testing
