// The loopback stand-in for Google's OAuth endpoints (tests/servers/oauth_server.py), started by
// the test on a free port, and a browser that follows the consent page's redirect.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "accounts/OAuthSignIn.h"
#include "accounts/OAuthTokens.h"
#include "platform/foundation/MainQueue.h"

namespace skylark::accountstest {

inline bool pumpUntil(const std::function<bool()>& condition, int ms = 10000) {
  return MainQueue::shared()->pumpUntil(condition, std::chrono::milliseconds(ms));
}

// Blocking HTTP on the test's own manager (no proxy).
inline QByteArray httpCall(const QUrl& url, const QByteArray& postBody = {}, bool post = false) {
  QNetworkAccessManager nam;
  nam.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = post ? nam.post(request, postBody) : nam.get(request);
  bool done = false;
  QObject::connect(reply, &QNetworkReply::finished, [&] { done = true; });
  pumpUntil([&] { return done; });
  const QByteArray body = reply->readAll();
  reply->deleteLater();
  return body;
}

class FakeOAuthServer {
 public:
  FakeOAuthServer() {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(python, {QStringLiteral(SKYLARK_TESTS_DIR "/servers/oauth_server.py"), QStringLiteral("--port"), QStringLiteral("0")});
    // Bounds for a loaded machine, where starting Python alone can take seconds.
    if (!process_.waitForStarted(30000) || !process_.waitForReadyRead(60000)) return;
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
  }
  ~FakeOAuthServer() {
    process_.kill();
    process_.waitForFinished(3000);
  }
  bool running() const { return port_ > 0; }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  OAuthConfig config() const {
    OAuthConfig c;
    c.authorizationEndpoint = url(QStringLiteral("/authorize"));
    c.tokenEndpoint = url(QStringLiteral("/token"));
    c.profileEndpoint = url(QStringLiteral("/profile"));
    c.clientId = QStringLiteral("test-client.apps.example");
    c.clientSecret = QStringLiteral("test-secret");
    c.requestTimeoutMs = 1500;
    return c;
  }
  void control(const QJsonObject& body) { httpCall(QUrl(url(QStringLiteral("/control"))), QJsonDocument(body).toJson(), true); }
  void setMode(const QString& mode) { control({{QStringLiteral("mode"), mode}}); }
  // A refresh token the server knows, as a finished sign-in would leave it.
  void addRefreshToken(const QString& token, const QString& user) {
    control({{QStringLiteral("refresh_token"), token}, {QStringLiteral("user"), user}});
  }
  QJsonObject stats() { return QJsonDocument::fromJson(httpCall(QUrl(url(QStringLiteral("/stats"))))).object(); }
  int count(const char* kind) { return stats().value(QLatin1String(kind)).toInt(); }

 private:
  QProcess process_;
  int port_ = 0;
};

// Plays the user's browser: asks the consent page, takes its redirect (changed when the test
// wants), and sends it to the loopback listener, once or `redirects` times.
class FakeBrowser : public UrlOpener {
 public:
  FakeBrowser() { nam_.setProxy(QNetworkProxy::NoProxy); }
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    if (!follow) return true;
    QTimer::singleShot(0, &nam_, [this, url] { consent(url); });
    return true;
  }
  std::function<QUrl(const QUrl&)> alterRedirect;
  bool follow = true;
  int redirects = 1;
  QList<QUrl> opened;
  QList<int> answers;  // the listener's HTTP status per redirect; -1 for no connection
  QUrl lastRedirect;

 private:
  void consent(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = nam_.get(request);
    QObject::connect(reply, &QNetworkReply::finished, &nam_, [this, reply] {
      reply->deleteLater();
      QUrl target = reply->header(QNetworkRequest::LocationHeader).toUrl();
      if (alterRedirect) target = alterRedirect(target);
      lastRedirect = target;
      redirect(target, redirects);
    });
  }
  void redirect(const QUrl& target, int left) {
    if (left <= 0) return;
    QNetworkReply* reply = nam_.get(QNetworkRequest(target));
    QObject::connect(reply, &QNetworkReply::finished, &nam_, [this, reply, target, left] {
      reply->deleteLater();
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      answers.append(status.isValid() ? status.toInt() : -1);
      redirect(target, left - 1);
    });
  }
  QNetworkAccessManager nam_;
};

}  // namespace skylark::accountstest
