// A page made by WebPageFactory: it accepts no navigation but its own load, opens no window,
// grants no permission and picks no file. Clicks reach the application through our page script;
// a user's click that still arrives as a navigation is handed out the same way.
#pragma once

#include "platform/web/MessagePagePolicy.h"

#include <QWebEnginePage>

namespace skylark {

class MessagePageBridge;
class PolicyInterceptor;

class PolicyPage : public QWebEnginePage {
  Q_OBJECT
 public:
  PolicyPage(QWebEngineProfile* profile, MessagePagePolicy policy, QObject* parent = nullptr);

  const MessagePagePolicy& policy() const { return policy_; }
  PolicyInterceptor* interceptor() const { return interceptor_; }
  MessagePageBridge* bridge() const { return bridge_; }
  int refusedNavigations() const { return refusedNavigations_; }
  // Loads the page's own URL; the only load it takes.
  void loadOwn();

 signals:
  // A navigation the user caused (a click the page script did not see, a new-window click).
  void userNavigation(const QUrl& url);
  void navigationRefused(const QUrl& url, QWebEnginePage::NavigationType type);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source) override;

 private:
  friend class WebPageFactory;
  MessagePagePolicy policy_;
  PolicyInterceptor* interceptor_ = nullptr;
  MessagePageBridge* bridge_ = nullptr;
  int refusedNavigations_ = 0;
};

}  // namespace skylark
