// Navigation refusals: meta refresh (a redirect), forms, frames, script-made loads and link
// clicks never load anything inside a message page.
#include "platform/web/PolicyPage.h"

#include "platform/web/MessagePageBridge.h"
#include "platform/web/PolicyInterceptor.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <cstdio>

namespace skylark {

PolicyPage::PolicyPage(QWebEngineProfile* profile, MessagePagePolicy policy, QObject* parent)
    : QWebEnginePage(profile, parent), policy_(std::move(policy)) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
    setFeaturePermission(origin, feature, PermissionDeniedByUser);
  });
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    // Not opened in any page: a real click goes to the application, anything else nowhere.
    if (request.isUserInitiated()) emit userNavigation(request.requestedUrl());
  });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this, [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

void PolicyPage::loadOwn() { load(policy_.ownUrl); }

bool PolicyPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isMainFrame && url == policy_.ownUrl &&
      (type == NavigationTypeTyped || type == NavigationTypeOther || type == NavigationTypeReload))
    return true;
  ++refusedNavigations_;
  emit navigationRefused(url, type);
  if (isMainFrame && type == NavigationTypeLinkClicked) emit userNavigation(url);
  return false;
}

QStringList PolicyPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

void PolicyPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line, const QString& source) {
  // Only our own page script can log (mail's scripts never run); shown when asked for.
  static const bool show = qEnvironmentVariableIsSet("SKYLARK_WEB_CONSOLE");
  if (show) fprintf(stderr, "[web] %s:%d %s\n", qPrintable(source), line, qPrintable(message));
}

}  // namespace skylark
