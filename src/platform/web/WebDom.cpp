// The page answers through runJavaScript's callback, which the engine runs on the main thread.
#include "platform/web/WebDom.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include <memory>

namespace skylark {

namespace {

// Gives, for "innerHtml" and an id of "a", the call skylarkCall.apply(null,
// ["innerHtml",{"id":"a"}]). A page without skylarkCall yields undefined instead of throwing.
QString callSource(const QString& function, const QJsonValue& argument) {
  // [name, argument] as one JSON text: both are data to the page, whatever they hold.
  const QJsonArray pair{function, argument};
  return QStringLiteral("window.skylarkCall && skylarkCall.apply(null, %1)")
      .arg(QString::fromUtf8(QJsonDocument(pair).toJson(QJsonDocument::Compact)));
}

// A null QString put straight into a QJsonValue becomes an empty string, so null has to be mapped
// to JSON null for the page to tell "unset" from "empty".
QJsonValue nullable(const QString& s) { return s.isNull() ? QJsonValue() : QJsonValue(s); }

}  // namespace

void WebDom::call(const QString& function, const QJsonValue& argument, Callback done) const {
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  // With no page the callback runs before this returns, with an invalid value; otherwise it runs
  // later, from the event loop. Callers must cope with both.
  if (!page_) {
    if (done) done(QVariant());
    return;
  }
  // The lambda owns the callback and holds no reference to this WebDom, so a temporary WebDom may
  // make the call.
  page_->runJavaScript(callSource(function, argument), QWebEngineScript::ApplicationWorld,
                       [done = std::move(done)](const QVariant& answer) {
                         if (done) done(answer);
                       });
}

bool WebDom::mainWorldRunsScripts(const QWebEnginePage* page) {
  return page && page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
}

void WebDom::change(const QString& function, const QJsonValue& argument, Callback done) const {
  // The error map comes back synchronously and nothing is sent to the page. A null page passes
  // this test and gets its invalid answer from call().
  if (mainWorldRunsScripts(page_)) {
    // Markup put into a page whose scripts run would run its handlers there.
    if (done) done(QVariantMap{{QStringLiteral("error"), QStringLiteral("the page runs its own scripts")}});
    return;
  }
  call(function, argument, std::move(done));
}

void WebDom::innerHtmlById(const QString& id, Callback done) const {
  call(QStringLiteral("innerHtml"), QJsonObject{{QStringLiteral("id"), id}}, std::move(done));
}

void WebDom::removeHtmlById(const QString& id, Callback done) const {
  change(QStringLiteral("removeById"), QJsonObject{{QStringLiteral("id"), id}}, std::move(done));
}

void WebDom::changeHtmlById(const QString& id, const QString& html, const QString& cls, Callback done) const {
  // The id goes over twice, as "id" and as "idx", the key under which the insert calls pass
  // theirs.
  change(QStringLiteral("changeById"),
         QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("idx"), id}, {QStringLiteral("html"), html},
                     {QStringLiteral("cls"), cls}},
         std::move(done));
}

void WebDom::insertHtml(const QString& html, const QString& cls, const QString& id, Callback done) const {
  change(QStringLiteral("insertHtml"),
         QJsonObject{{QStringLiteral("html"), nullable(html)}, {QStringLiteral("cls"), nullable(cls)}, {QStringLiteral("idx"), nullable(id)}},
         std::move(done));
}

void WebDom::insertHtmlAtCursor(const QString& html, const QString& cls, const QString& id, Callback done) const {
  change(QStringLiteral("insertHtmlAtCursor"),
         QJsonObject{{QStringLiteral("html"), nullable(html)}, {QStringLiteral("cls"), nullable(cls)}, {QStringLiteral("idx"), nullable(id)}},
         std::move(done));
}

QVariant WebDom::blocking(QWebEnginePage* page, const QString& function, const QJsonValue& argument, int timeoutMs) {
  QCoreApplication* app = QCoreApplication::instance();
  // The answer is delivered on the main thread, so waiting there would block the very event loop
  // that has to bring it.
  if (!app || !page || QThread::currentThread() == app->thread()) return QVariant();  // would deadlock
  struct Shared {
    QSemaphore done;
    QVariant answer;
  };
  // Shared ownership lets an answer that comes after the time-out still write into live memory,
  // though nobody reads it any more.
  auto shared = std::make_shared<Shared>();
  QPointer<QWebEnginePage> guarded(page);
  QMetaObject::invokeMethod(app, [guarded, function, argument, shared] {
    // The page may be deleted between posting and running; releasing at once spares the waiting
    // thread the full time-out.
    if (!guarded) {
      shared->done.release();
      return;
    }
    WebDom(guarded).call(function, argument, [shared](const QVariant& answer) {
      shared->answer = answer;
      // Released after the answer is stored, so the waiting thread reads a finished value.
      shared->done.release();
    });
  });
  if (!shared->done.tryAcquire(1, timeoutMs)) return QVariant();
  return shared->answer;
}

}  // namespace skylark
