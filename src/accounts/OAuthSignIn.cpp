// The browser sign-in: loopback listener, state and PKCE, code exchange and the address check.
#include "accounts/OAuthSignIn.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

// Draws the bytes from the system's generator and spells them in base64url without padding, so the
// text can stand in a URL unescaped. The length is the byte count times 4/3, rounded up: 24 bytes
// give the 32 characters of a state, 32 bytes the 43 of a verifier.
QString randomText(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(raw.begin(), raw.end());
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Compares without stopping at the first difference, so the state is not learnt by timing.
bool sameSecret(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  // Different lengths do end the comparison early. That tells the length alone, which is the same
  // 32 characters for each state made here.
  if (x.size() != y.size()) return false;
  unsigned char diff = 0;
  // A differing bit stays set in diff, so diff is zero at the end when all bytes matched.
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

Error signInError(int code, const QString& text) { return Error(kOAuthErrorDomain, code, text); }

}  // namespace

bool UrlOpener::openUrl(const QUrl& url) {
  // True means that the process started, not that a page opened; if the browser fails later, the
  // sign-in waits for its timeout.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

namespace {
// The slot behind shared() and setShared(). Nothing locks the pointer, so both calls must stay on
// one thread.
std::shared_ptr<UrlOpener>& sharedOpener() {
  static std::shared_ptr<UrlOpener> opener;
  return opener;
}
}  // namespace

std::shared_ptr<UrlOpener> UrlOpener::shared() {
  if (!sharedOpener()) sharedOpener() = std::make_shared<UrlOpener>();
  return sharedOpener();
}

void UrlOpener::setShared(std::shared_ptr<UrlOpener> opener) { sharedOpener() = std::move(opener); }

QString OAuthSignIn::makeVerifier() { return randomText(32); }  // 43 characters of [A-Za-z0-9_-]

// The server repeats this hash on the verifier that comes with the code, so the text hashed here
// and the text sent then must be the same. The digest has 32 bytes, which makes 43 characters.
QString OAuthSignIn::challengeFor(const QString& verifier) {
  const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A missing opener or clock is replaced here, so neither needs a null test later. The replacement
// is a plain UrlOpener: one set with UrlOpener::setShared() is used only if the caller passes it.
// The client may be null until start() checks it.
OAuthSignIn::OAuthSignIn(std::shared_ptr<OAuthTokenClient> client, QString expectedAddress, std::shared_ptr<UrlOpener> opener,
                         std::shared_ptr<Clock> clock, Done done)
    : client_(std::move(client)),
      expected_(std::move(expectedAddress)),
      opener_(opener ? std::move(opener) : std::make_shared<UrlOpener>()),
      clock_(clock ? std::move(clock) : Clock::system()),
      done_(std::move(done)) {}

// Does not call `done`: a sign-in destroyed before its end reports nothing.
OAuthSignIn::~OAuthSignIn() {
  if (timeoutCall_) clock_->cancelCall(timeoutCall_);
}

// 0 before start() and again once the listener has closed, since a closed server has no port.
quint16 OAuthSignIn::port() const { return server_ ? server_->serverPort() : 0; }

void OAuthSignIn::start() {
  // With an expected address the profile endpoint is needed too, because it tells whose token came
  // back. Past this check client_ is not null, and the later steps use it without asking.
  const bool configured = client_ && (expected_.isEmpty() ? client_->config().availableWithoutProfile() : client_->config().available());
  if (!configured)
    return finish(signInError(kOAuthNotConfigured, QStringLiteral("%1 sign-in is not set up in this program.")
                                                       .arg(client_ ? client_->config().providerName : QStringLiteral("This"))));
  server_ = new QTcpServer(this);
  // Port 0 lets the system choose a free port, so the redirect address can be built only after
  // listen() has succeeded.
  if (!server_->listen(QHostAddress::LocalHost, 0))
    return finish(signInError(kOAuthCancelled, QStringLiteral("Cannot wait for the browser: %1").arg(server_->errorString())));
  connect(server_, &QTcpServer::newConnection, this, &OAuthSignIn::takeConnection);

  // The state travels through the browser and must come back unchanged. The verifier stays in the
  // program until the code exchange; the browser sees only its hash.
  state_ = randomText(24);
  verifier_ = makeVerifier();
  // Kept in a member because the token request must repeat exactly this text, and by then the
  // listener is closed and its port reads 0.
  redirectUri_ = QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(kCallbackPath);
  QUrl url(client_->config().authorizationEndpoint);
  // Added to whatever query the endpoint already has, each value encoded: an address with "+"
  // or "&" stays one login hint.
  QUrlQuery query(url);
  const auto add = [&query](const QString& key, const QString& value) {
    // "a+b" is added as "a%2Bb" and stays encoded in the query, so the plus is not read as a space
    // at the other end.
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
  };
  add(QStringLiteral("response_type"), QStringLiteral("code"));
  add(QStringLiteral("client_id"), client_->config().clientId);
  add(QStringLiteral("redirect_uri"), redirectUri_);
  // The configuration's scopes, and those the caller asks on top (granted ones kept).
  QStringList scopes;
  // An empty entry would put a stray space before the extra scopes when the list is joined.
  if (!client_->config().scopes.isEmpty()) scopes << client_->config().scopes;
  scopes += extraScopes_;
  if (!scopes.isEmpty()) add(QStringLiteral("scope"), scopes.join(QLatin1Char(' ')));
  if (!extraScopes_.isEmpty()) add(QStringLiteral("include_granted_scopes"), QStringLiteral("true"));
  add(QStringLiteral("state"), state_);
  add(QStringLiteral("code_challenge"), challengeFor(verifier_));
  add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  for (const auto& [name, value] : client_->config().extraParameters) add(name, value);
  if (!expected_.isEmpty()) add(QStringLiteral("login_hint"), expected_);
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  authorizationUrl_ = url;

  QPointer<OAuthSignIn> self(this);
  // Set before the browser opens, so finish() finds a call to cancel even when opening fails. The
  // clock's callback just queues the work for the main thread; the pointer is tested there, as the
  // object may be gone by then.
  timeoutCall_ = clock_->callAt(clock_->now() + kTimeout, [self] {
    MainQueue::shared()->async([self] {
      if (self) self->finish(signInError(kOAuthCancelled, QStringLiteral("The sign-in in the browser took too long.")));
    });
  });
  if (!opener_->openUrl(authorizationUrl_))
    finish(signInError(kOAuthCancelled, QStringLiteral("Cannot open the browser for the sign-in.")));
}

void OAuthSignIn::cancel() { finish(signInError(kOAuthCancelled, QStringLiteral("The sign-in was cancelled."))); }

void OAuthSignIn::takeConnection() {
  // One signal may stand for several waiting connections, so they are taken until none is left.
  while (QTcpSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came before the connect above raised their readyRead unheard; without this look,
    // a short request could wait for a signal that does not come again.
    if (socket->bytesAvailable() > 0) readRequest(socket);
  }
}

void OAuthSignIn::readRequest(QTcpSocket* socket) {
  // The header lines after the first may raise readyRead again; the mark keeps them from being
  // read as a second request.
  if (socket->property("answered").toBool()) return;
  if (!socket->canReadLine()) {
    // Without a line end it waits for more data, until over 8192 bytes have gathered.
    if (socket->bytesAvailable() > kLongestRequestHead) answer(socket, 400, QStringLiteral("Request too long."));
    return;
  }
  const QByteArray line = socket->readLine(kLongestRequestHead).trimmed();
  const QList<QByteArray> parts = line.split(' ');
  // "GET /oauth2callback?state=s&code=c HTTP/1.1" splits into three parts. A line cut by the
  // length limit inside its target has two and gets the 400.
  if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/"))
    return answer(socket, 400, QStringLiteral("Not a request this program understands."));
  const QUrl target = QUrl::fromEncoded(parts[1], QUrl::StrictMode);
  // Only the callback path counts as the redirect: a browser asking for a favicon or a stray
  // request from another program does not end the sign-in.
  if (!target.isValid() || target.path() != kCallbackPath) return answer(socket, 404, QStringLiteral("Not found."));
  handleRedirect(target, socket);
}

void OAuthSignIn::answer(QTcpSocket* socket, int status, const QString& text) {
  socket->setProperty("answered", true);
  const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Skylark</title></head><body><p>" +
                          text.toHtmlEscaped().toUtf8() + "</p></body></html>";
  const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
  // The length counts the bytes of the UTF-8 body, not its characters; the browser relies on it to
  // know where the page ends.
  socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: text/html; charset=utf-8\r\n" +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body);
  // Closes once the written bytes have gone out; the disconnected signal then deletes the socket.
  socket->disconnectFromHost();
}

void OAuthSignIn::handleRedirect(const QUrl& target, QTcpSocket* socket) {
  // A connection accepted before the listener closed can still send a callback request; these
  // flags turn it away.
  if (redirected_ || finished_) return answer(socket, 400, QStringLiteral("This sign-in has already ended."));
  // Exactly one redirect is taken, whatever it holds: the listener goes at once, so no later
  // request (a replay, a second tab, another program) can reach this sign-in.
  redirected_ = true;
  // Stops new connections only: the socket in hand stays open for the answer.
  server_->close();
  const QUrlQuery query(target);
  const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  // Checked first, so neither `error` nor `code` is looked at until the state matches.
  if (state.isEmpty() || !sameSecret(state, state_)) {
    answer(socket, 400, QStringLiteral("This sign-in was not started by Skylark. You can close this window."));
    return finish(signInError(kOAuthStateMismatch, QStringLiteral("The browser returned a sign-in that Skylark did not start.")));
  }
  if (query.hasQueryItem(QStringLiteral("error"))) {
    answer(socket, 200, QStringLiteral("The sign-in was not completed. You can close this window."));
    return finish(signInError(kOAuthDenied, QStringLiteral("%1 sign-in was declined: %2")
                                                .arg(client_->config().providerName,
                                                     query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).left(100))));
  }
  const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty()) {
    answer(socket, 400, QStringLiteral("The sign-in returned no code."));
    return finish(signInError(kOAuthBadReply, QStringLiteral("The browser returned no sign-in code.")));
  }
  answer(socket, 200, QStringLiteral("Signed in. You can close this window and return to Skylark."));

  QPointer<OAuthSignIn> self(this);
  // The answer comes later, when this object may be deleted, cancelled or timed out, so both are
  // tested before use. The timeout keeps running through the exchange and the address look-up.
  client_->exchangeCode(code, verifier_, redirectUri_, [self](Error e, OAuthTokenReply reply) {
    if (!self || self->finished_) return;
    if (e) return self->finish(e);
    // On this path a missing refresh token is accepted and the result's address stays empty.
    if (self->expected_.isEmpty())
      return self->finish({}, OAuthSignInResult{reply.refreshToken, reply.accessToken, reply.expiresIn, {}});
    if (reply.refreshToken.isEmpty())
      return self->finish(signInError(kOAuthBadReply, QStringLiteral("The sign-in server sent no refresh token.")));
    // The tokens are handed on only after the address has matched; on a failure `done` gets an
    // empty result.
    self->client_->fetchAddress(reply.accessToken, [self, reply](Error e2, QString address) {
      if (!self || self->finished_) return;
      if (e2) return self->finish(e2);
      if (address.compare(self->expected_, Qt::CaseInsensitive) != 0)
        return self->finish(signInError(kOAuthAddressMismatch, QStringLiteral("You signed in as %1, not as %2. The sign-in was refused.")
                                                                   .arg(address.left(254), self->expected_)));
      self->finish({}, OAuthSignInResult{reply.refreshToken, reply.accessToken, reply.expiresIn, address});
    });
  });
}

void OAuthSignIn::finish(Error error, OAuthSignInResult result) {
  if (finished_) return;
  // Set before `done` runs, so a cancel() from inside the callback returns at once.
  finished_ = true;
  if (server_) server_->close();
  if (timeoutCall_) {
    clock_->cancelCall(timeoutCall_);
    timeoutCall_ = 0;
  }
  // The callback runs from a local, so what it captured is let go when this returns, not when the
  // sign-in is deleted.
  if (Done done = std::move(done_)) done(std::move(error), std::move(result));
}

}  // namespace skylark
