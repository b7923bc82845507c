// The Google OAuth 2 settings of the program and the token requests to Google's token and profile
// endpoints: the code exchange of a sign-in, the refresh of an access token and the look-up of
// the address a token belongs to. Tokens never reach a log line or an error text.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/Error.h"

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace skylark {

class UserDefaults;

// Errors of the sign-in and of the token requests.
inline const QString kOAuthErrorDomain = QStringLiteral("com.skylark.oauth");
enum OAuthErrorCode : int {
  kOAuthInvalidGrant = 1,     // the refresh token or the code is no longer good: sign in again
  kOAuthServerError = 2,      // the endpoint refused the request or failed
  kOAuthBadReply = 3,         // the answer is not the JSON a token endpoint sends
  kOAuthNetworkError = 4,     // no answer (no network, refused connection, time-out)
  kOAuthStateMismatch = 5,    // a redirect that this sign-in did not ask for
  kOAuthAddressMismatch = 6,  // the user signed in as someone else than the account
  kOAuthCancelled = 7,        // the sign-in was given up or ran out of time
  kOAuthNotConfigured = 8,    // the program has no client id or endpoints
  kOAuthDenied = 9,           // the user declined on the consent page
  kOAuthNoRefreshToken = 10,  // no saved sign-in for the account
  kOAuthSecretStore = 11,     // the refresh token could not be read or written
};

// Endpoints and client of one provider's registration (Google's for mail by default). All empty
// by default: without a client id and the endpoints the sign-in is not offered at all (no
// built-in secrets).
struct OAuthConfig {
  QString authorizationEndpoint;
  QString tokenEndpoint;
  QString profileEndpoint;  // answers {"emailAddress": …} for a token with the mail scope
  QString clientId;
  QString clientSecret;     // may stay empty for clients that have none
  int requestTimeoutMs = 30000;
  QString providerName = QStringLiteral("Google");  // as the sign-in's messages name it
  QString scopes = kMailScope;                       // space-separated; empty: the provider's own
  // Further authorization parameters, e.g. the one asking for a refresh token.
  QList<std::pair<QString, QString>> extraParameters = {{QStringLiteral("access_type"), QStringLiteral("offline")}};

  // The one scope asked for: full IMAP and SMTP access, nothing else.
  static inline const QString kMailScope = QStringLiteral("https://mail.google.com/");
  // Read-only access to the account's Google contacts, asked on its own when the user allows it.
  static inline const QString kContactsScope = QStringLiteral("https://www.googleapis.com/auth/contacts.readonly");

  // The user-defaults keys the settings are read from.
  static inline const QString kAuthorizationEndpointKey = QStringLiteral("googleOAuthAuthorizationEndpoint");
  static inline const QString kTokenEndpointKey = QStringLiteral("googleOAuthTokenEndpoint");
  static inline const QString kProfileEndpointKey = QStringLiteral("googleOAuthProfileEndpoint");
  static inline const QString kClientIdKey = QStringLiteral("googleOAuthClientId");
  static inline const QString kClientSecretKey = QStringLiteral("googleOAuthClientSecret");
  static OAuthConfig fromDefaults(UserDefaults& defaults);

  // A client id and three endpoints, each https (http only to a loopback host: a token or the
  // client secret never crosses the network in the clear).
  bool available() const;
  // A client id, the authorization and token endpoints (a sign-in with no address to check).
  bool availableWithoutProfile() const;
  static bool isSafeEndpoint(const QString& url);
};

// What a token endpoint answered.
struct OAuthTokenReply {
  QString accessToken;
  QString refreshToken;  // only when the endpoint sent one (code exchange, rotation)
  qint64 expiresIn = 0;  // seconds, above 0
};

// Reads a token endpoint's answer. An OAuth error object gives its error (invalid_grant as
// kOAuthInvalidGrant); an answer without an access token, without a positive whole expires_in,
// or that is not a JSON object is kOAuthBadReply. Overlong lifetimes are cut to a week.
Error ParseOAuthTokenReply(int httpStatus, const QByteArray& body, OAuthTokenReply* out);
// The address of a profile answer; kOAuthBadReply when there is none.
Error ParseOAuthProfileReply(int httpStatus, const QByteArray& body, QString* address);

// The token requests, through one QNetworkAccessManager on the thread that made the client (the
// main thread). Each callback is called once, on that thread.
class OAuthTokenClient {
 public:
  explicit OAuthTokenClient(OAuthConfig config);
  ~OAuthTokenClient();
  OAuthTokenClient(const OAuthTokenClient&) = delete;
  OAuthTokenClient& operator=(const OAuthTokenClient&) = delete;

  using TokenDone = std::function<void(Error, OAuthTokenReply)>;
  void exchangeCode(const QString& code, const QString& verifier, const QString& redirectUri, TokenDone done);
  void refresh(const QString& refreshToken, TokenDone done);
  void fetchAddress(const QString& accessToken, std::function<void(Error, QString)> done);

  const OAuthConfig& config() const { return config_; }

 private:
  void postForm(const QList<std::pair<QString, QString>>& fields, TokenDone done);
  // The network fault of a reply, or none when the server answered (whatever its status).
  static Error transportError(QNetworkReply* reply);

  OAuthConfig config_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace skylark
