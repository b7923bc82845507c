// The DOM helpers of message pages as asynchronous calls into our page script (isolated world).
// Arguments go over as one JSON literal to a named function, never spliced into code; node
// handles are ids the page script keeps for one load. Calls that change the page refuse a page
// whose own scripts could run. Main thread; `blocking` is for callers off it.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <functional>

class QWebEnginePage;

namespace skylark {

class WebDom {
 public:
  using Callback = std::function<void(const QVariant& answer)>;

  explicit WebDom(QWebEnginePage* page) : page_(page) {}

  void call(const QString& function, const QJsonValue& argument, Callback done) const;

  void html(Callback done) const { call(QStringLiteral("html"), {}, std::move(done)); }
  void text(Callback done) const { call(QStringLiteral("text"), {}, std::move(done)); }
  void selectedMarkup(Callback done) const { call(QStringLiteral("selectionMarkup"), {}, std::move(done)); }
  void selectedString(Callback done) const { call(QStringLiteral("selectionText"), {}, std::move(done)); }
  void innerHtmlById(const QString& id, Callback done) const;
  void removeHtmlById(const QString& id, Callback done) const;
  void changeHtmlById(const QString& id, const QString& html, const QString& cls, Callback done) const;
  void insertHtml(const QString& html, const QString& cls, const QString& id, Callback done) const;
  // Null strings leave that attribute unset.
  void insertHtmlAtCursor(const QString& html, const QString& cls, const QString& id, Callback done) const;
  void descendants(const QJsonValue& node, Callback done) const { call(QStringLiteral("descendants"), node, std::move(done)); }
  void ancestors(const QJsonValue& node, Callback done) const { call(QStringLiteral("ancestors"), node, std::move(done)); }

  // From a thread other than the main thread only: runs the call there and waits at most
  // `timeoutMs`; on the main thread, or on time-out, answers an invalid value at once.
  static QVariant blocking(QWebEnginePage* page, const QString& function, const QJsonValue& argument, int timeoutMs = 5000);

  // Whether the page's own scripts could run: insertion into such a page is refused.
  static bool mainWorldRunsScripts(const QWebEnginePage* page);

 private:
  void change(const QString& function, const QJsonValue& argument, Callback done) const;
  QWebEnginePage* page_;
};

}  // namespace skylark
