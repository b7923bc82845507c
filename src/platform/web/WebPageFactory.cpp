// The script text is ours alone: the page's generation and nonce go in as one JSON literal.
#include "platform/web/WebPageFactory.h"

#include "platform/web/MailWebProfile.h"
#include "platform/web/MessagePageBridge.h"
#include "platform/web/MessageUrl.h"
#include "platform/web/PolicyInterceptor.h"
#include "platform/web/PolicyPage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

// Resources of a static library are registered by hand, outside any namespace.
static void initWebResources() { Q_INIT_RESOURCE(web); }

namespace skylark {

namespace {

QString resourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("the resource %s is missing", qPrintable(path));
  return QString::fromUtf8(file.readAll());
}

// The web channel's client and our page script inside one function taking the page's state.
const QString& pageScriptBody() {
  static const QString source = QStringLiteral("(function (skylarkPage) {\n") +
                                resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/core.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/find.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/detectors.js")) + QStringLiteral("\n})(");
  return source;
}

}  // namespace

QString WebPageFactory::styleSheet(bool inlineQuotes) {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  static const QString plain = resourceText(QStringLiteral(":/web/style.css"));
  static const QString flat = resourceText(QStringLiteral(":/web/styleflat.css"));
  return inlineQuotes ? flat : plain;
}

QString WebPageFactory::printStyleSheet() {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  static const QString print = resourceText(QStringLiteral(":/web/stylePrint.css"));
  return print;
}

QWebEngineScript WebPageFactory::pageScript(const MessagePagePolicy& policy) {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  // The document's token: the engine can run a page's scripts in the next document of the same
  // renderer after that page is gone, and a copy of this script for another page must step aside.
  const auto own = parseMessageUrl(policy.ownUrl);
  QJsonObject state{{QStringLiteral("gen"), double(policy.generation)},
                    {QStringLiteral("nonce"), policy.nonce},
                    {QStringLiteral("doc"), own ? own->token : QString()}};
  QWebEngineScript script;
  script.setName(QStringLiteral("skylark-page"));
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(pageScriptBody() + QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)) +
                       QStringLiteral(");"));
  return script;
}

PolicyPage* WebPageFactory::makePage(Kind, const MessagePagePolicy& policy, QObject* parent) {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  auto* page = new PolicyPage(MailWebProfile::shared(), policy, parent);
  QWebEngineSettings* s = page->settings();
  // The profile's defaults already say so; said again so no page ever depends on that alone.
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, policy.remoteAllowed);
  page->interceptor_ = new PolicyInterceptor(policy.remoteAllowed, page);
  page->setUrlRequestInterceptor(page->interceptor_);

  page->bridge_ = new MessagePageBridge(policy.generation, policy.nonce, page);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("bridge"), page->bridge_);
  page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

  page->scripts().insert(pageScript(policy));
  return page;
}

}  // namespace skylark
