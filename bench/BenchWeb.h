// What the web benchmarks share: the program's web process set-up, the memory of the whole
// process tree (the engine's renderers are children), waiting on the event loop, a paced
// loopback image server, and a message view with fixed content.
#pragma once

#include "platform/web/MailWebProfile.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebPageFactory.h"
#include "ui/reader/LoadImagesStore.h"
#include "ui/reader/MessageWebView.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <unistd.h>
#include <memory>

namespace skylark::bench {

// The run's own mail web profile, as the program's root makes one: made at its first use (after
// the application object) and kept for the run.
inline const std::shared_ptr<MailWebProfile>& benchWebProfile() {
  static const std::shared_ptr<MailWebProfile> web = MailWebProfile::create();
  return web;
}

// Before the application: offscreen, no GPU, and no sandbox as root, as the web tests run.
inline void prepareWebEnvironment() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--disable-gpu"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --disable-gpu");
}

// Resident memory of this process and all its descendants, in MB.
inline double rssTreeMb() {
  QHash<qint64, qint64> parent;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    parent.insert(pid, fields.value(1).toLongLong());
  }
  const qint64 self = QCoreApplication::applicationPid();
  double kb = 0;
  for (auto it = parent.begin(); it != parent.end(); ++it) {
    qint64 p = it.key();
    int hops = 0;
    while (p != self && p > 1 && hops++ < 64) p = parent.value(p, 0);
    if (p != self) continue;
    QFile status(QStringLiteral("/proc/%1/status").arg(it.key()));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& l : status.readAll().split('\n'))
      if (l.startsWith("VmRSS:")) kb += l.mid(6).trimmed().split(' ').value(0).toDouble();
  }
  return kb / 1024.0;
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  // Woken by every event, so an answer is seen the moment it arrives; the timer bounds the wait.
  QTimer limit;
  limit.start(timeoutMs);
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

inline void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Waits until a paint of `top` (or of a widget inside it, the engine's own among them) shows what
// `shows` looks for. Each paint is looked at once, right after it, so the wait costs the engine
// nothing between its frames, as nothing watches a load measured to its end.
inline bool waitPainted(QWidget* top, const std::function<bool(const QImage&)>& shows, int timeoutMs = 30000) {
  struct Watch : QObject {
    QWidget* top = nullptr;
    bool pending = false, looking = false, seen = false;
    std::function<bool(const QImage&)> shows;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() != QEvent::Paint || looking || pending || seen || !o->isWidgetType()) return false;
      if (o != top && !top->isAncestorOf(static_cast<QWidget*>(o))) return false;
      pending = true;
      QMetaObject::invokeMethod(this, [this] {
        pending = false;
        looking = true;  // the grab paints again: not a new frame
        seen = this->shows(top->grab().toImage());
        looking = false;
      }, Qt::QueuedConnection);
      return false;
    }
  } watch;
  watch.top = top;
  watch.shows = shows;
  QCoreApplication::instance()->installEventFilter(&watch);
  const bool ok = waitFor([&] { return watch.seen; }, timeoutMs);
  QCoreApplication::instance()->removeEventFilter(&watch);
  return ok;
}

// Answers every request with a PNG whose height is the number in its path ("/img/37.png"); with
// a pace, the n-th answer leaves n × pace ms after the first request.
class ImageServer : public QObject {
 public:
  explicit ImageServer(int paceMs = 0) : pace_(paceMs) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int served = 0;
  int asked = 0;
  qint64 firstMs = -1, lastMs = -1;
  QElapsedTimer clock;

 private:
  void answer(QTcpSocket* s) {
    const QByteArray head = s->readAll();
    ++asked;
    const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
    const int h = std::max(1, path.mid(path.lastIndexOf('/') + 1).split('.').value(0).toInt());
    const QByteArray body = png(h);
    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
    if (!clock.isValid()) clock.start();
    // The n-th answer leaves n × pace after the first request, however the requests queue.
    const int delay = std::max<qint64>(0, qint64(pace_) * queued_++ - clock.elapsed());
    QTimer::singleShot(delay, s, [this, s, reply] {
      s->write(reply);
      s->disconnectFromHost();
      ++served;
      if (firstMs < 0) firstMs = clock.elapsed();
      lastMs = clock.elapsed();
    });
  }
  static QByteArray png(int h) {
    QImage image(40, std::min(h, 2000), QImage::Format_RGB32);
    image.fill(QColor(0x45, 0x7b, 0x9d));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
  QTcpServer server_;
  int pace_;
  int queued_ = 0;
};

// A message view over fixed HTML by row, every neighbour a quiet stand-in.
struct ViewRig : MessageContentPort, MessageViewHost {
  QHash<qint64, QString> html;
  LoadImagesStore permissions{QString()};
  NoRenderPlugins plugins;
  ReaderSettings settings;
  std::unique_ptr<MessageWebView> view;

  std::optional<MessageDisplayContent> displayContent(const ShownMessage& m, const QString&) override {
    MessageDisplayContent c;
    c.html = html.value(m.row);
    return c;
  }
  QString plainText(const ShownMessage&) override { return {}; }

  void make(int width, int height) {
    MessageWebView::Ports ports{this, &plugins, &permissions, this, [this] { return settings; }};
    ports.web = benchWebProfile();
    view = std::make_unique<MessageWebView>(QRectF(0, 0, width, height), ports);
    view->setMaximumViewHeight(height);
    view->show();
  }
  static ShownMessage message(qint64 row) {
    ShownMessage m;
    m.account = 1;
    m.row = row;
    m.revision = 1;
    m.senderAddress = QStringLiteral("news@example.com");
    return m;
  }
  // Shows a message and waits for the end of its load; the elapsed milliseconds.
  double show(qint64 row) {
    bool done = false;
    auto c = QObject::connect(view.get(), &MessageWebView::loadFinished, [&] { done = true; });
    QElapsedTimer t;
    t.start();
    view->LoadContentDirectly(message(row), 0);
    waitFor([&] { return done; });
    const double ms = t.nsecsElapsed() / 1e6;
    QObject::disconnect(c);
    return ms;
  }
};

// One message page on the mail profile, outside any message view.
struct Page {
  std::unique_ptr<QWebEngineView> view;
  PolicyPage* page = nullptr;
  QString token;
};

// A fresh page on the mail profile, in a view of its own or in `view` (kept by the caller).
inline Page makePage(const QByteArray& html, qint64 row, int height, QWebEngineView* view = nullptr) {
  Page p;
  p.token = MessagePagePolicy::randomToken();
  MessagePageContent c;
  c.account = 1;
  c.row = row;
  c.revision = 1;
  c.html = html;
  MessagePagePolicy policy;
  policy.generation = quint64(row);
  policy.nonce = MessagePagePolicy::randomToken();
  policy.ownUrl = benchWebProfile()->schemeHandler()->registerPage(p.token, std::move(c));
  if (!view) {
    p.view = std::make_unique<QWebEngineView>();
    view = p.view.get();
  }
  view->resize(800, height);
  p.page = WebPageFactory::makePage(WebPageFactory::Kind::Message, *benchWebProfile(), policy, view);
  view->setPage(p.page);  // the view deletes the page it showed before, its child
  view->show();
  return p;
}

inline double loadMs(Page& p) {
  bool done = false;
  QObject::connect(p.page, &QWebEnginePage::loadFinished, [&](bool) { done = true; });
  QElapsedTimer t;
  t.start();
  p.page->loadOwn();
  waitFor([&] { return done; });
  return t.nsecsElapsed() / 1e6;
}

}  // namespace skylark::bench
