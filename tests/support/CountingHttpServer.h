// A loopback HTTP server that records every request (method, path, Cookie, Referer, User-Agent)
// and serves what mail would fetch: PNG images of a given size, a style sheet, a font, a page.
// Tests that must see no request read its count; tests of allowed content read what came.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace skylark::testing {

class CountingHttpServer : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray cookie;
    QByteArray referer;
    QByteArray userAgent;
  };

  CountingHttpServer();
  bool listening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  // "http://127.0.0.1:<port><path>"
  QString url(const QString& path) const;

  const QList<Request>& requests() const { return requests_; }
  int count() const { return int(requests_.size()); }
  QStringList paths() const;
  void clear() { requests_.clear(); }

  // A solid PNG of w × h in the given colour ("/img/<w>x<h>/<rrggbb>.png" serves one too).
  static QByteArray png(int w, int h, const QString& rgb);

 signals:
  void requested(const QByteArray& path);

 private:
  void serve(QTcpSocket* socket);
  QTcpServer server_;
  QList<Request> requests_;
};

}  // namespace skylark::testing
