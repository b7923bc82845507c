#include "services/cloud/BrowserLinkedAccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <utility>

#include "platform/foundation/SerialQueue.h"
#include "services/cloud/HttpUploadJob.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

namespace {

bool safe(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

}  // namespace

BrowserLinkedAccount::BrowserLinkedAccount(Service service, Ports ports)
    : service_(std::move(service)), ports_(std::move(ports)), queue_(SerialQueue::create(service_.group.toLower() + QStringLiteral("-link"))) {}

QString BrowserLinkedAccount::tr(const char* text) const { return QCoreApplication::translate("BrowserLinkedAccount", text); }

QString BrowserLinkedAccount::key(const char* name) const { return service_.group + QLatin1Char('/') + QLatin1String(name); }

QString BrowserLinkedAccount::summary(const QByteArray& body) const { return answerExcerpt(body); }

http::HttpRequestSpec BrowserLinkedAccount::request(const QUrl& url, const QString& token, const QByteArray& method) const {
  http::HttpRequestSpec spec;
  spec.url = url;
  spec.method = method;
  spec.headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
  spec.caFile = ports_.caFile.file();
  spec.bodyCap = kMostAnswer;
  spec.neverResend = true;
  return spec;
}

void BrowserLinkedAccount::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    const auto& d = self->ports_.defaults;
    const QString account = d ? d->stringValue(self->key("account")) : QString();
    const QUrl api(d ? d->stringValue(self->key("api"), self->service_.defaultApi) : self->service_.defaultApi);
    const QUrl content(d ? d->stringValue(self->key("content"), self->service_.defaultContent) : self->service_.defaultContent);
    {
      std::lock_guard lock(self->mutex_);
      self->account_ = account;
      self->api_ = api;
      self->content_ = content;
      self->linked_ = !account.isEmpty() && safe(api) && safe(content);
    }
    if (done && self->ports_.answers) self->ports_.answers->async(done);
  });
}

bool BrowserLinkedAccount::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

QString BrowserLinkedAccount::account() const {
  std::lock_guard lock(mutex_);
  return linked_ ? account_ : QString();
}

QUrl BrowserLinkedAccount::api() const {
  std::lock_guard lock(mutex_);
  return api_.isEmpty() ? QUrl(service_.defaultApi) : api_;
}

QUrl BrowserLinkedAccount::content() const {
  std::lock_guard lock(mutex_);
  return content_.isEmpty() ? QUrl(service_.defaultContent) : content_;
}

void BrowserLinkedAccount::answer(std::function<void(Error)> done, Error error) {
  answerOn(ports_.answers, ports_.linkChanged, std::move(done), std::move(error));
}

void BrowserLinkedAccount::link(BrowserTokens tokens, std::function<void(Error)> done) {
  const QString& name = service_.name;
  if (!safe(api()) || !safe(content())) return answer(std::move(done), Error(name, 1, tr("%1 is reached over https only.").arg(name)));
  if (tokens.access.isEmpty()) return answer(std::move(done), Error(name, 2, tr("The sign-in gave no token.")));
  if (!ports_.engine) return answer(std::move(done), Error(name, 3, tr("The program cannot reach web servers.")));
  http::HttpRequestSpec spec = accountRequest(tokens.access);
  spec.callbackQueue = queue_;
  spec.onFinished = [self = shared_from_this(), tokens, done = std::move(done)](const http::HttpResult& r) mutable {
    const QString& name = self->service_.name;
    if (!r.error.ok()) return self->answer(std::move(done), Error(name, 4, self->tr("%1 could not be reached: %2").arg(name, r.error.description)));
    if (r.status == 401) return self->answer(std::move(done), Error(name, 5, self->tr("%1 did not take the sign-in.").arg(name)));
    if (r.status != 200)
      return self->answer(std::move(done), Error(name, 6, self->tr("%1 answered %2: %3").arg(name).arg(r.status).arg(self->summary(r.body))));
    const QString account = self->accountName(r.body);
    if (account.isEmpty()) return self->answer(std::move(done), Error(name, 6, self->tr("%1 did not name the account.").arg(name)));
    if (!self->ports_.secrets || !self->ports_.defaults) return self->answer(std::move(done), Error(name, 7, self->tr("The settings cannot be kept.")));
    if (Error e = self->keep(tokens); !e.ok()) return self->answer(std::move(done), std::move(e));
    if (Error e = self->ports_.defaults->setValue(self->key("account"), account); !e.ok())
      return self->answer(std::move(done), Error(name, 9, self->tr("The %1 account cannot be kept: %2").arg(name, e.description)));
    {
      std::lock_guard lock(self->mutex_);
      self->account_ = account;
      self->linked_ = true;
    }
    self->answer(std::move(done), Error::none());
  };
  ports_.engine->start(std::move(spec));
}

QString BrowserLinkedAccount::uploadKey(const QString& localPath) { return QDir::cleanPath(QFileInfo(localPath).absoluteFilePath()); }

bool BrowserLinkedAccount::claim(const QString& key, const std::shared_ptr<HttpUploadJob>& job) const {
  std::lock_guard lock(uploadsMutex_);
  const auto running = uploads_.value(key).lock();
  if (running && !running->cancelled()) return false;
  uploads_.insert(key, job);
  return true;
}

void BrowserLinkedAccount::release(const QString& key, const HttpUploadJob* job) const {
  std::lock_guard lock(uploadsMutex_);
  const auto it = uploads_.constFind(key);
  if (it == uploads_.constEnd()) return;
  const auto running = it->lock();
  if (!running || running.get() == job) uploads_.erase(it);
}

bool BrowserLinkedAccount::cancelUpload(const QString& localPath) const {
  std::shared_ptr<HttpUploadJob> running;
  {
    std::lock_guard lock(uploadsMutex_);
    running = uploads_.take(uploadKey(localPath)).lock();
  }
  if (!running || running->cancelled()) return false;
  running->cancel();
  return true;
}

QStringList BrowserLinkedAccount::uploading() const {
  std::lock_guard lock(uploadsMutex_);
  QStringList paths;
  for (auto it = uploads_.cbegin(); it != uploads_.cend(); ++it)
    if (const auto job = it->lock(); job && !job->cancelled()) paths << it.key();
  paths.sort();
  return paths;
}

void BrowserLinkedAccount::signOut(std::function<void(Error)> done) {
  QHash<QString, std::weak_ptr<HttpUploadJob>> running;
  {
    std::lock_guard lock(uploadsMutex_);
    running = std::exchange(uploads_, {});
  }
  for (auto it = running.cbegin(); it != running.cend(); ++it)
    if (const auto job = it->lock())
      job->abandon(tr("%1 was unlinked, so %2 was not uploaded.").arg(service_.name, QFileInfo(it.key()).fileName()));
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    Error failed;
    if (self->ports_.secrets)
      for (const char* name : {"token", "refresh"})
        if (Error e = self->ports_.secrets->remove(self->service_.secretService, QLatin1String(name)); !e.ok() && failed.ok()) failed = e;
    if (self->ports_.defaults)
      for (const char* name : {"account", "expires"})
        if (Error e = self->ports_.defaults->remove(self->key(name)); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->account_.clear();
      self->linked_ = false;
    }
    self->answer(std::move(done), std::move(failed));
  });
}

// Tokens go to the keychain only; when the access token ends goes to the defaults (0: not said).
Error BrowserLinkedAccount::keep(const BrowserTokens& tokens) const {
  const QString& name = service_.name;
  if (!ports_.secrets || !ports_.defaults) return Error(name, 7, tr("The settings cannot be kept."));
  if (Error e = ports_.secrets->set(service_.secretService, QStringLiteral("token"), tokens.access); !e.ok())
    return Error(name, 8, tr("The %1 sign-in cannot be kept: %2").arg(name, e.description));
  if (!tokens.refresh.isEmpty())
    if (Error e = ports_.secrets->set(service_.secretService, QStringLiteral("refresh"), tokens.refresh); !e.ok())
      return Error(name, 8, tr("The %1 sign-in cannot be kept: %2").arg(name, e.description));
  const qint64 ends = tokens.expiresIn > 0 ? QDateTime::currentMSecsSinceEpoch() + tokens.expiresIn * 1000 : 0;
  if (Error e = ports_.defaults->setValue(key("expires"), ends); !e.ok())
    return Error(name, 9, tr("The %1 sign-in cannot be kept: %2").arg(name, e.description));
  return Error::none();
}

void BrowserLinkedAccount::accessToken(const QString& refused, std::function<void(Error, QString)> done) const {
  queue_->async([self = shared_from_this(), refused, done = std::move(done)] {
    const auto& p = self->ports_;
    const QString& name = self->service_.name;
    const SecretLookup access = p.secrets ? p.secrets->get(self->service_.secretService, QStringLiteral("token")) : SecretLookup{};
    if (!access.secret || access.secret->isEmpty())
      return done(Error(name, 10, self->tr("The %1 sign-in is not in the keychain: link %1 again in the Services pane.").arg(name)), QString());
    const qint64 ends = p.defaults ? p.defaults->value(self->key("expires")).toLongLong() : 0;
    const bool ending = ends > 0 && QDateTime::currentMSecsSinceEpoch() >= ends - kRenewAheadMs;
    if (!ending && (refused.isEmpty() || refused != *access.secret)) return done(Error::none(), *access.secret);
    const SecretLookup refresh = p.secrets->get(self->service_.secretService, QStringLiteral("refresh"));
    if (!refresh.secret || refresh.secret->isEmpty() || !p.refresh) {
      // Nothing to renew it with: a token that only looks old is still tried.
      if (refused.isEmpty()) return done(Error::none(), *access.secret);
      return done(Error(name, 11, self->tr("%1 no longer takes this program's sign-in: link %1 again in the Services pane.").arg(name)), QString());
    }
    self->waiting_.append(done);
    if (self->renewing_) return;
    self->renewing_ = true;
    ++self->renewals_;
    p.refresh(*refresh.secret, [self](Error e, BrowserTokens tokens) {
      self->queue_->async([self, e = std::move(e), tokens = std::move(tokens)] { self->renewed(e, tokens); });
    });
  });
}

// On the account's queue: the renewal's answer goes to every caller that waited for it.
void BrowserLinkedAccount::renewed(Error error, const BrowserTokens& tokens) const {
  const QString& name = service_.name;
  if (error.ok() && tokens.access.isEmpty()) error = Error(name, 12, tr("%1's sign-in gave no new token.").arg(name));
  if (error.ok()) error = keep(tokens);
  if (!error.ok())
    error = Error(name, error.code, tr("The %1 sign-in could not be renewed: %2 Link %1 again in the Services pane.").arg(name, error.description));
  renewing_ = false;
  const QList<std::function<void(Error, QString)>> waiting = std::exchange(waiting_, {});
  for (const auto& done : waiting) done(error, error.ok() ? tokens.access : QString());
}

int BrowserLinkedAccount::renewals() const {
  int n = 0;
  queue_->sync([&] { n = renewals_; });
  return n;
}

}  // namespace skylark::cloud
