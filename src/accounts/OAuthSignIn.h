// One sign-in in the system browser, for the provider its token client's config names: a listener
// on 127.0.0.1 at a free port takes exactly one redirect, whose state must be the one this
// sign-in made; the code it carries is exchanged with its PKCE (S256) verifier. With an expected
// address (mail) the token is accepted only for that address; without one (link services) the
// token is the result and the caller asks the service whose it is.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

#include <cstdint>
#include <functional>
#include <memory>

#include "accounts/OAuthTokens.h"

class QTcpServer;
class QTcpSocket;

namespace skylark {

class Clock;

// Opens a web address in the user's browser. The default runs xdg-open with the address as its
// one argument (no shell).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool openUrl(const QUrl& url);

  // The browser the services' sign-ins open (the system's unless one was set); main thread only.
  // Set one to play the browser (a journey does); none puts the system's back.
  static std::shared_ptr<UrlOpener> shared();
  static void setShared(std::shared_ptr<UrlOpener> opener);
};

struct OAuthSignInResult {
  QString refreshToken;
  QString accessToken;
  qint64 expiresIn = 0;
  QString address;  // as the profile endpoint spells it; equal to the expected one, case ignored (empty: none expected)
};

// Lives on the main thread. `done` is called exactly once, on the main thread, possibly from
// inside one of the object's own slots: its owner deletes it later (deleteLater), not in `done`.
class OAuthSignIn : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(Error, OAuthSignInResult)>;

  OAuthSignIn(std::shared_ptr<OAuthTokenClient> client, QString expectedAddress, std::shared_ptr<UrlOpener> opener,
              std::shared_ptr<Clock> clock, Done done);
  ~OAuthSignIn() override;

  // Listens, then opens the browser. An error (no listener, no browser) ends the sign-in at once.
  void start();
  // Ends the sign-in with kOAuthCancelled unless it already ended.
  void cancel();
  // Scopes asked beside the mail scope (before start): the consent page then asks only those,
  // the ones granted before staying granted.
  void setExtraScopes(const QStringList& scopes) { extraScopes_ = scopes; }

  QUrl authorizationUrl() const { return authorizationUrl_; }
  QString redirectUri() const { return redirectUri_; }
  quint16 port() const;
  bool finished() const { return finished_; }

  // A sign-in left alone in the browser is given up after this long.
  static constexpr std::chrono::minutes kTimeout{10};
  static constexpr qsizetype kLongestRequestHead = 8 * 1024;
  static inline const QString kCallbackPath = QStringLiteral("/oauth2callback");

  // PKCE: a verifier of 43 characters from the unreserved set and its S256 challenge.
  static QString makeVerifier();
  static QString challengeFor(const QString& verifier);

 private:
  void takeConnection();
  void readRequest(QTcpSocket* socket);
  void answer(QTcpSocket* socket, int status, const QString& text);
  void handleRedirect(const QUrl& target, QTcpSocket* socket);
  void finish(Error error, OAuthSignInResult result = {});

  std::shared_ptr<OAuthTokenClient> client_;
  QString expected_;
  std::shared_ptr<UrlOpener> opener_;
  std::shared_ptr<Clock> clock_;
  Done done_;
  QTcpServer* server_ = nullptr;
  QString state_, verifier_, redirectUri_;
  QUrl authorizationUrl_;
  QStringList extraScopes_;
  std::uint64_t timeoutCall_ = 0;
  bool redirected_ = false;
  bool finished_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
