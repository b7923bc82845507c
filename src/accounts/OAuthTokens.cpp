// Google OAuth 2 settings and token requests over QNetworkAccessManager.
#include "accounts/OAuthTokens.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "platform/foundation/UserDefaults.h"

namespace skylark {

namespace {

constexpr qint64 kLongestLifetime = 7 * 24 * 3600;
// A longer body is cut at 65536 bytes; JSON cut short does not parse, so such an answer ends as an
// error.
constexpr qint64 kLongestBody = 64 * 1024;  // a token answer is a few hundred bytes

Error oauthError(int code, const QString& text) { return Error(kOAuthErrorDomain, code, text); }

// The server's own error words, cut short: they are shown to the user and never hold a token.
QString serverWords(const QJsonObject& o) {
  // "invalid_grant" with the description "Token expired" reads "invalid_grant: Token expired";
  // without a description the first word stands alone.
  QString words = o.value(QStringLiteral("error")).toString();
  const QString detail = o.value(QStringLiteral("error_description")).toString();
  if (!detail.isEmpty()) words += QStringLiteral(": ") + detail;
  return words.left(200);
}

}  // namespace

// Fills five fields; the timeout, provider name, scopes and extra parameters keep the struct's
// defaults. Nothing is checked here: available() and availableWithoutProfile() judge the result.
OAuthConfig OAuthConfig::fromDefaults(UserDefaults& defaults) {
  OAuthConfig c;
  c.authorizationEndpoint = defaults.stringValue(kAuthorizationEndpointKey);
  c.tokenEndpoint = defaults.stringValue(kTokenEndpointKey);
  c.profileEndpoint = defaults.stringValue(kProfileEndpointKey);
  c.clientId = defaults.stringValue(kClientIdKey);
  c.clientSecret = defaults.stringValue(kClientSecretKey);
  return c;
}

bool OAuthConfig::isSafeEndpoint(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https")) return true;
  // The host must be written as a loopback IP address: QHostAddress does not resolve names, so
  // plain http to "localhost" is refused.
  return scheme == QStringLiteral("http") && QHostAddress(url.host()).isLoopback();
}

bool OAuthConfig::available() const { return availableWithoutProfile() && isSafeEndpoint(profileEndpoint); }

// A client id of blanks counts as missing. The client secret and the scopes are not required,
// since either may be empty.
bool OAuthConfig::availableWithoutProfile() const {
  return !clientId.trimmed().isEmpty() && isSafeEndpoint(authorizationEndpoint) && isSafeEndpoint(tokenEndpoint);
}

// Checks go from the body's form to the error object, the status and then the fields. `out` is
// written only after all of them pass, so a failure leaves it as it was.
Error ParseOAuthTokenReply(int httpStatus, const QByteArray& body, OAuthTokenReply* out) {
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
    // An HTML page with status 503 is reported as a server failure; the same page with 200 or 302
    // is a bad reply.
    if (httpStatus >= 400) return oauthError(kOAuthServerError, QStringLiteral("The sign-in server failed (HTTP %1).").arg(httpStatus));
    return oauthError(kOAuthBadReply, QStringLiteral("The sign-in server sent an answer that is not JSON."));
  }
  const QJsonObject o = doc.object();
  // Looked at before the status, because token endpoints send their error object with a 400:
  // judged by status first, invalid_grant would be lost among the server errors and nobody would
  // know to sign in again.
  if (o.contains(QStringLiteral("error"))) {
    const int code = o.value(QStringLiteral("error")).toString() == QStringLiteral("invalid_grant") ? kOAuthInvalidGrant : kOAuthServerError;
    return oauthError(code, QStringLiteral("The sign-in server refused: %1").arg(serverWords(o)));
  }
  if (httpStatus < 200 || httpStatus >= 300)
    return oauthError(kOAuthServerError, QStringLiteral("The sign-in server failed (HTTP %1).").arg(httpStatus));
  const QString access = o.value(QStringLiteral("access_token")).toString();
  if (access.isEmpty()) return oauthError(kOAuthBadReply, QStringLiteral("The sign-in server sent no access token."));
  // A missing or non-positive lifetime would make every check see an expired token and ask
  // again at once; such an answer is refused instead of being used.
  const QJsonValue expires = o.value(QStringLiteral("expires_in"));
  // The lifetime is taken as a number or as text, so 3600 and "3600" are the same. Text that is no
  // number gives 0 and is refused below.
  double seconds = 0;
  if (expires.isDouble()) seconds = expires.toDouble();
  else if (expires.isString()) seconds = expires.toString().toDouble();
  // Written as a negation so that NaN, for which each comparison is false, is refused as well. 0.5
  // is refused too, as it would become 0 when made whole.
  if (!(seconds >= 1)) return oauthError(kOAuthBadReply, QStringLiteral("The sign-in server sent no valid token lifetime."));
  out->accessToken = access;
  out->refreshToken = o.value(QStringLiteral("refresh_token")).toString();
  // Compared as a double before the conversion, since a value too large for qint64 has no defined
  // result. 3599.9 becomes 3599, and 1e30 becomes 604800.
  out->expiresIn = seconds > double(kLongestLifetime) ? kLongestLifetime : qint64(seconds);
  return {};
}

Error ParseOAuthProfileReply(int httpStatus, const QByteArray& body, QString* address) {
  // Told apart from other failures because it concerns the token itself: the caller gets the same
  // code as for a refused grant.
  if (httpStatus == 401 || httpStatus == 403)
    return oauthError(kOAuthInvalidGrant, QStringLiteral("The sign-in server did not accept the new token."));
  if (httpStatus < 200 || httpStatus >= 300)
    return oauthError(kOAuthServerError, QStringLiteral("The sign-in server failed (HTTP %1).").arg(httpStatus));
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // A body that is not a JSON object and one without the field both give an empty text, so one
  // test below covers them.
  const QString mail = doc.isObject() ? doc.object().value(QStringLiteral("emailAddress")).toString() : QString();
  if (mail.isEmpty()) return oauthError(kOAuthBadReply, QStringLiteral("The sign-in server did not say who signed in."));
  *address = mail;
  return {};
}

// The network manager works on the thread it is made on, so the client must be made and used on
// one thread that runs an event loop.
OAuthTokenClient::OAuthTokenClient(OAuthConfig config)
    : config_(std::move(config)), network_(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only declares QNetworkAccessManager, and the unique_ptr needs
// the full type to delete it.
OAuthTokenClient::~OAuthTokenClient() = default;

Error OAuthTokenClient::transportError(QNetworkReply* reply) {
  // Qt reports a 400 as an error as well. Its status attribute is valid, though, so it counts as
  // no transport error and the parser gets to read the server's reason.
  const auto e = reply->error();
  // An answer with an HTTP status is the server's word, read from the body; anything else is
  // the way there failing.
  if (e == QNetworkReply::NoError || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return {};
  return oauthError(kOAuthNetworkError, QStringLiteral("The sign-in server cannot be reached: %1").arg(reply->errorString()));
}

// Shared by exchangeCode() and refresh(), which differ only in their fields. It returns at once;
// `done` runs when the reply has finished.
void OAuthTokenClient::postForm(const QList<std::pair<QString, QString>>& fields, TokenDone done) {
  // Every value percent-encoded by hand: in a form body a bare "+" would read as a space.
  QByteArray form;
  for (const auto& [key, value] : fields) {
    if (!form.isEmpty()) form += '&';
    form += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  }
  QNetworkRequest request{QUrl(config_.tokenEndpoint)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  // In milliseconds. A transfer that stalls for this long is aborted, and the finished handler
  // then runs as for other failures.
  request.setTransferTimeout(config_.requestTimeoutMs);
  // Redirects are not followed, so the code, refresh token and client secret in the form go to the
  // configured endpoint alone. A 3xx comes back as the answer and fails in the parser.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network_->post(request, form);
  // The reply is also the context object, so the connection and the captured `done` go away with
  // it.
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
    // Asked for first so that each return below is covered; the deletion itself waits for the
    // event loop, so the reply can still be read here.
    reply->deleteLater();
    OAuthTokenReply out;
    if (Error e = transportError(reply)) return done(e, out);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->read(kLongestBody);
    Error e = ParseOAuthTokenReply(status, body, &out);
    // With an error the callback gets an empty reply, so there are no half-read tokens to use by
    // mistake.
    done(e, e ? OAuthTokenReply{} : out);
  });
}

// `verifier` must be the one whose challenge went into the authorization address, and
// `redirectUri` the same text as there, or the server refuses the code.
void OAuthTokenClient::exchangeCode(const QString& code, const QString& verifier, const QString& redirectUri, TokenDone done) {
  QList<std::pair<QString, QString>> fields = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                               {QStringLiteral("code"), code},
                                               {QStringLiteral("code_verifier"), verifier},
                                               {QStringLiteral("redirect_uri"), redirectUri},
                                               {QStringLiteral("client_id"), config_.clientId}};
  if (!config_.clientSecret.isEmpty()) fields.append({QStringLiteral("client_secret"), config_.clientSecret});
  postForm(fields, std::move(done));
}

// An answer without a new refresh token is no error: the callback's refreshToken is then empty,
// and the caller must keep the one it sent.
void OAuthTokenClient::refresh(const QString& refreshToken, TokenDone done) {
  QList<std::pair<QString, QString>> fields = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                               {QStringLiteral("refresh_token"), refreshToken},
                                               {QStringLiteral("client_id"), config_.clientId}};
  // Left out entirely when empty, rather than sent as a blank value.
  if (!config_.clientSecret.isEmpty()) fields.append({QStringLiteral("client_secret"), config_.clientSecret});
  postForm(fields, std::move(done));
}

void OAuthTokenClient::fetchAddress(const QString& accessToken, std::function<void(Error, QString)> done) {
  QNetworkRequest request{QUrl(config_.profileEndpoint)};
  // The token goes in a header, not in the address, so it does not appear in an error text that
  // quotes the URL.
  request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
  request.setTransferTimeout(config_.requestTimeoutMs);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
    reply->deleteLater();
    if (Error e = transportError(reply)) return done(e, QString());
    QString address;
    // `address` is set only on success, so the callback gets an empty text beside an error.
    Error e = ParseOAuthProfileReply(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->read(kLongestBody), &address);
    done(e, address);
  });
}

}  // namespace skylark
