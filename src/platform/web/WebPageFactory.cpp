// The script text is ours alone: the page's generation and nonce go in as one JSON literal.
#include "platform/web/WebPageFactory.h"

#include "platform/web/MailWebProfile.h"
#include "platform/web/MessageSchemeHandler.h"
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

#include <utility>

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
                                resourceText(QStringLiteral(":/web/bridge.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/core.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/find.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/detectors.js")) + QStringLiteral("\n})(");
  return source;
}

// The editor's page script in the same wrapping: the bridge's boot and its own functions, none of
// the message page's.
const QString& editorScriptBody() {
  static const QString source = QStringLiteral("(function (skylarkPage) {\n") +
                                resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/bridge.js")) + u'\n' +
                                resourceText(QStringLiteral(":/web/editor.js")) + QStringLiteral("\n})(");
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

// The policy's settings and its interceptor, which each load of a page gets afresh.
void WebPageFactory::installPolicy(PolicyPage* page, const MessagePagePolicy& policy) {
  QWebEngineSettings* s = page->settings();
  // The profile's defaults already say so; said again so no page ever depends on that alone.
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, policy.remoteAllowed);
  auto* interceptor = new PolicyInterceptor(policy.remoteAllowed, page);
  page->setUrlRequestInterceptor(interceptor);
  page->interceptor_ = interceptor;
}

PolicyPage* WebPageFactory::makePage(Kind kind, const MailWebProfile& web, const MessagePagePolicy& policy, QObject* parent) {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  auto* page = new PolicyPage(web.profile(), policy, parent);
  installPolicy(page, policy);

  // One bridge and one script for the page's life: a page taking another load keeps both (the
  // bridge starts that load's generation, which the script takes from it when it connects).
  page->bridge_ = new MessagePageBridge(policy.generation, policy.nonce, policy.ownUrl.toString(QUrl::FullyEncoded), page);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("bridge"), page->bridge_);
  page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
  // The load's first frame is drawn: the rest of its body, if held, now.
  QObject::connect(page->bridge_, &MessagePageBridge::firstFrameDrawn, page, [page, handler = QPointer(web.schemeHandler())] {
    if (const auto url = parseMessageUrl(page->policy().ownUrl); url && url->kind == MessageUrl::Kind::Body && handler)
      handler->releaseBody(url->token);
  });

  page->scripts().insert(kind == Kind::Editor ? editorScript(policy) : pageScript(policy));
  return page;
}

namespace {

QWebEngineScript wrappedScript(const char* name, const QString& body, const MessagePagePolicy& policy) {
  QJsonObject state{{QStringLiteral("gen"), double(policy.generation)}, {QStringLiteral("nonce"), policy.nonce}};
  QWebEngineScript script;
  script.setName(QLatin1String(name));
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(body + QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)) + QStringLiteral(");"));
  return script;
}

}  // namespace

QWebEngineScript WebPageFactory::editorScript(const MessagePagePolicy& policy) {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  return wrappedScript("skylark-editor", editorScriptBody(), policy);
}

QWebEngineScript WebPageFactory::pageScript(const MessagePagePolicy& policy) {
  static const bool resources = (initWebResources(), true);
  Q_UNUSED(resources);
  // The first load's state; a copy of this script that the engine runs in a document of another
  // page (it can, in the next document of the same renderer, after its page is gone) takes that
  // page's state from its bridge, or is heard by nobody.
  return wrappedScript("skylark-page", pageScriptBody(), policy);
}

void WebPageFactory::reusePage(PolicyPage* page, const MessagePagePolicy& policy) {
  page->policy_ = policy;
  // The last load's interceptor leaves the page at once: a late request of its document is
  // judged by nothing of the next one.
  if (PolicyInterceptor* old = std::exchange(page->interceptor_, nullptr)) {
    old->disconnect();
    old->deleteLater();
  }
  installPolicy(page, policy);
  page->bridge_->begin(policy.generation, policy.nonce, policy.ownUrl.toString(QUrl::FullyEncoded));
}

}  // namespace skylark
