#include "services/cloud/DropboxLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <utility>

#include "platform/foundation/SerialQueue.h"
#include "services/cloud/HttpUploadJob.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DropboxLink", text); }
const QString kDomain = QStringLiteral("Dropbox");

QString key(const char* name) { return QLatin1String(DropboxLink::kGroup) + QLatin1Char('/') + QLatin1String(name); }

bool safe(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

http::HttpRequestSpec asked(const QUrl& url, const QString& token, const QString& caFile) {
  http::HttpRequestSpec spec;
  spec.url = url;
  spec.method = "POST";
  spec.headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
  spec.caFile = caFile;
  spec.bodyCap = DropboxLink::kMostAnswer;
  spec.neverResend = true;
  return spec;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The error_summary of a Dropbox error answer, cut short.
QString summary(const QByteArray& body) {
  const QString s = QJsonDocument::fromJson(body).object().value(QStringLiteral("error_summary")).toString();
  return s.isEmpty() ? answerExcerpt(body) : s.left(200);
}

class DropboxJob final : public HttpUploadJob {
 public:
  DropboxJob(std::shared_ptr<const DropboxLink> link, QString path, CloudClient::Report report)
      : HttpUploadJob(QStringLiteral("dropbox upload"), link->ports().engine, link->ports().answers, std::move(report)),
        link_(std::move(link)), path_(std::move(path)), key_(DropboxLink::uploadKey(path_)) {}
  void start() {
    if (!link_->claim(key_, shared_from_this())) {
      refused_ = true;
      return fail(tr("%1 is being uploaded to Dropbox already.").arg(QFileInfo(path_).fileName()));
    }
    begin([this] { send(); });
  }

 protected:
  void ended() override {
    if (!refused_) link_->release(key_, this);
  }

 private:
  const DropboxLink::Ports& ports() const { return link_->ports(); }
  void send() {
    link_->accessToken({}, [self = shared_from_this(), this](Error e, const QString& token) {
      if (!e.ok()) return fail(e.description);
      token_ = token;
      upload();
    });
  }
  // A 401 naming an expired token: asked again once with a renewed one.
  bool renewing(const http::HttpResult& r, std::function<void()> again) {
    if (r.status != 401 || renewed_ || !summary(r.body).startsWith(QLatin1String("expired_access_token"))) return false;
    renewed_ = true;
    link_->accessToken(token_, [self = shared_from_this(), this, again = std::move(again)](Error e, const QString& token) {
      if (!e.ok()) return fail(e.description);
      token_ = token;
      again();
    });
    return true;
  }
  void upload() {
    const QFileInfo info(path_);
    if (!info.isFile()) return fail(tr("%1 cannot be read.").arg(info.fileName()));
    const qint64 total = info.size();
    if (total > DropboxLink::kLargestUpload) return fail(tr("%1 is larger than the 150 MB Dropbox takes in one upload.").arg(info.fileName()));
    http::HttpRequestSpec spec = asked(urlBelow(link_->content(), QStringLiteral("2/files/upload")), token_, ports().caFile.file());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    spec.headers.append({QByteArray("Dropbox-API-Arg"), DropboxLink::uploadArgument(QStringLiteral("/") + info.fileName())});
    spec.bodyFile = path_;
    spec.onProgress = [self = shared_from_this(), total](const http::HttpProgress& p) {
      CloudReport r;
      r.total = total;
      r.sent = std::min(p.sent, total);
      self->tell(r);
    };
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("The file could not be sent to Dropbox: %1").arg(r.error.description));
      if (renewing(r, [this] { upload(); })) return;
      if (r.status == 401) return fail(tr("Dropbox no longer takes this program's sign-in: link Dropbox again in the Services pane."));
      if (r.status != 200) return fail(tr("Dropbox answered %1: %2").arg(r.status).arg(summary(r.body)));
      const QString stored = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("path_display")).toString();
      if (stored.isEmpty()) return fail(tr("Dropbox did not say where it put the file."));
      share(stored);
    });
  }
  void share(const QString& stored) {
    http::HttpRequestSpec spec = asked(urlBelow(link_->api(), QStringLiteral("2/sharing/create_shared_link_with_settings")), token_, ports().caFile.file());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    spec.body = json({{QStringLiteral("path"), stored}});
    run(std::move(spec), [this, stored](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("Dropbox could not be reached for the link: %1").arg(r.error.description));
      if (renewing(r, [this, stored] { share(stored); })) return;
      const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
      QString url;
      if (r.status == 200) {
        url = answer.value(QStringLiteral("url")).toString();
      } else if (r.status == 409 && summary(r.body).startsWith(QLatin1String("shared_link_already_exists"))) {
        // The file has a link already: that one is the link.
        url = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("shared_link_already_exists")).toObject()
                  .value(QStringLiteral("metadata")).toObject().value(QStringLiteral("url")).toString();
      } else {
        return fail(tr("Dropbox gave no link: %1 %2").arg(r.status).arg(summary(r.body)));
      }
      const QUrl link(url);
      if (!safe(link)) return fail(tr("Dropbox gave no https link for the file."));
      finish(link);
    });
  }

  std::shared_ptr<const DropboxLink> link_;
  QString path_, token_;
  const QString key_;
  bool refused_ = false;  // another upload of the file runs: this one never took its path
  bool renewed_ = false;  // one renewal per upload
};

class DropboxShare final : public CloudClient {
 public:
  explicit DropboxShare(std::shared_ptr<const DropboxLink> link) : link_(std::move(link)) {}
  QString serviceName() const override { return QStringLiteral("Dropbox"); }
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override {
    auto job = std::make_shared<DropboxJob>(link_, path, std::move(report));
    job->start();
    return job;
  }

 private:
  std::shared_ptr<const DropboxLink> link_;
};

}  // namespace

std::shared_ptr<DropboxLink> DropboxLink::create(Ports ports) { return std::shared_ptr<DropboxLink>(new DropboxLink(std::move(ports))); }

DropboxLink::DropboxLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("dropbox-link"))) {}

QByteArray DropboxLink::uploadArgument(const QString& dropboxPath) {
  QString pathJson;
  for (const QChar c : dropboxPath) {
    const ushort u = c.unicode();
    if (u == '"' || u == '\\') pathJson += QLatin1Char('\\') + c;
    else if (u < 0x20 || u > 0x7e) pathJson += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    else pathJson += c;
  }
  return QByteArrayLiteral("{\"path\":\"") + pathJson.toLatin1() + QByteArrayLiteral("\",\"mode\":\"add\",\"autorename\":true,\"mute\":false}");
}

void DropboxLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    const auto& d = self->ports_.defaults;
    const QString account = d ? d->stringValue(key("account")) : QString();
    const QUrl api(d ? d->stringValue(key("api"), kDefaultApi) : kDefaultApi);
    const QUrl content(d ? d->stringValue(key("content"), kDefaultContent) : kDefaultContent);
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

bool DropboxLink::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

QString DropboxLink::account() const {
  std::lock_guard lock(mutex_);
  return linked_ ? account_ : QString();
}

QUrl DropboxLink::api() const {
  std::lock_guard lock(mutex_);
  return api_.isEmpty() ? QUrl(kDefaultApi) : api_;
}

QUrl DropboxLink::content() const {
  std::lock_guard lock(mutex_);
  return content_.isEmpty() ? QUrl(kDefaultContent) : content_;
}

void DropboxLink::answer(std::function<void(Error)> done, Error error) {
  answerOn(ports_.answers, ports_.linkChanged, std::move(done), std::move(error));
}

void DropboxLink::link(DropboxTokens tokens, std::function<void(Error)> done) {
  const QString accessToken = tokens.access;
  const QUrl at = api();
  if (!safe(at) || !safe(content())) return answer(std::move(done), Error(kDomain, 1, tr("Dropbox is reached over https only.")));
  if (accessToken.isEmpty()) return answer(std::move(done), Error(kDomain, 2, tr("The sign-in gave no token.")));
  if (!ports_.engine) return answer(std::move(done), Error(kDomain, 3, tr("The program cannot reach web servers.")));
  http::HttpRequestSpec spec = asked(urlBelow(at, QStringLiteral("2/users/get_current_account")), accessToken, ports_.caFile.file());
  spec.callbackQueue = queue_;
  spec.onFinished = [self = shared_from_this(), tokens, done = std::move(done)](const http::HttpResult& r) mutable {
    if (!r.error.ok()) return self->answer(std::move(done), Error(kDomain, 4, tr("Dropbox could not be reached: %1").arg(r.error.description)));
    if (r.status == 401) return self->answer(std::move(done), Error(kDomain, 5, tr("Dropbox did not take the sign-in.")));
    if (r.status != 200) return self->answer(std::move(done), Error(kDomain, 6, tr("Dropbox answered %1: %2").arg(r.status).arg(summary(r.body))));
    const QJsonObject me = QJsonDocument::fromJson(r.body).object();
    QString name = me.value(QStringLiteral("name")).toObject().value(QStringLiteral("display_name")).toString().left(200);
    if (name.isEmpty()) name = me.value(QStringLiteral("email")).toString().left(254);
    if (name.isEmpty()) return self->answer(std::move(done), Error(kDomain, 6, tr("Dropbox did not name the account.")));
    if (!self->ports_.secrets || !self->ports_.defaults) return self->answer(std::move(done), Error(kDomain, 7, tr("The settings cannot be kept.")));
    if (Error e = self->keep(tokens); !e.ok()) return self->answer(std::move(done), std::move(e));
    if (Error e = self->ports_.defaults->setValue(key("account"), name); !e.ok())
      return self->answer(std::move(done), Error(kDomain, 9, tr("The Dropbox account cannot be kept: %1").arg(e.description)));
    {
      std::lock_guard lock(self->mutex_);
      self->account_ = name;
      self->linked_ = true;
    }
    self->answer(std::move(done), Error::none());
  };
  ports_.engine->start(std::move(spec));
}

QString DropboxLink::uploadKey(const QString& localPath) { return QDir::cleanPath(QFileInfo(localPath).absoluteFilePath()); }

bool DropboxLink::claim(const QString& key, const std::shared_ptr<HttpUploadJob>& job) const {
  std::lock_guard lock(uploadsMutex_);
  const auto running = uploads_.value(key).lock();
  if (running && !running->cancelled()) return false;
  uploads_.insert(key, job);
  return true;
}

void DropboxLink::release(const QString& key, const HttpUploadJob* job) const {
  std::lock_guard lock(uploadsMutex_);
  const auto it = uploads_.constFind(key);
  if (it == uploads_.constEnd()) return;
  const auto running = it->lock();
  if (!running || running.get() == job) uploads_.erase(it);
}

bool DropboxLink::cancelUpload(const QString& localPath) const {
  std::shared_ptr<HttpUploadJob> running;
  {
    std::lock_guard lock(uploadsMutex_);
    running = uploads_.take(uploadKey(localPath)).lock();
  }
  if (!running || running->cancelled()) return false;
  running->cancel();
  return true;
}

QStringList DropboxLink::uploading() const {
  std::lock_guard lock(uploadsMutex_);
  QStringList paths;
  for (auto it = uploads_.cbegin(); it != uploads_.cend(); ++it)
    if (const auto job = it->lock(); job && !job->cancelled()) paths << it.key();
  paths.sort();
  return paths;
}

void DropboxLink::signOut(std::function<void(Error)> done) {
  QHash<QString, std::weak_ptr<HttpUploadJob>> running;
  {
    std::lock_guard lock(uploadsMutex_);
    running = std::exchange(uploads_, {});
  }
  for (auto it = running.cbegin(); it != running.cend(); ++it)
    if (const auto job = it->lock())
      job->abandon(tr("Dropbox was unlinked, so %1 was not uploaded.").arg(QFileInfo(it.key()).fileName()));
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    Error failed;
    if (self->ports_.secrets)
      for (const char* name : {"token", "refresh"})
        if (Error e = self->ports_.secrets->remove(QLatin1String(kSecretService), QLatin1String(name)); !e.ok() && failed.ok()) failed = e;
    if (self->ports_.defaults)
      for (const char* name : {"account", "expires"})
        if (Error e = self->ports_.defaults->remove(key(name)); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->account_.clear();
      self->linked_ = false;
    }
    self->answer(std::move(done), std::move(failed));
  });
}

// Tokens go to the keychain only; when the access token ends goes to the defaults (0: not said).
Error DropboxLink::keep(const DropboxTokens& tokens) const {
  if (!ports_.secrets || !ports_.defaults) return Error(kDomain, 7, tr("The settings cannot be kept."));
  if (Error e = ports_.secrets->set(QLatin1String(kSecretService), QStringLiteral("token"), tokens.access); !e.ok())
    return Error(kDomain, 8, tr("The Dropbox sign-in cannot be kept: %1").arg(e.description));
  if (!tokens.refresh.isEmpty())
    if (Error e = ports_.secrets->set(QLatin1String(kSecretService), QStringLiteral("refresh"), tokens.refresh); !e.ok())
      return Error(kDomain, 8, tr("The Dropbox sign-in cannot be kept: %1").arg(e.description));
  const qint64 ends = tokens.expiresIn > 0 ? QDateTime::currentMSecsSinceEpoch() + tokens.expiresIn * 1000 : 0;
  if (Error e = ports_.defaults->setValue(key("expires"), ends); !e.ok())
    return Error(kDomain, 9, tr("The Dropbox sign-in cannot be kept: %1").arg(e.description));
  return Error::none();
}

void DropboxLink::accessToken(const QString& refused, std::function<void(Error, QString)> done) const {
  queue_->async([self = shared_from_this(), refused, done = std::move(done)] {
    const auto& p = self->ports_;
    const SecretLookup access = p.secrets ? p.secrets->get(QLatin1String(kSecretService), QStringLiteral("token")) : SecretLookup{};
    if (!access.secret || access.secret->isEmpty())
      return done(Error(kDomain, 10, tr("The Dropbox sign-in is not in the keychain: link Dropbox again in the Services pane.")), QString());
    const qint64 ends = p.defaults ? p.defaults->value(key("expires")).toLongLong() : 0;
    const bool ending = ends > 0 && QDateTime::currentMSecsSinceEpoch() >= ends - kRenewAheadMs;
    if (!ending && (refused.isEmpty() || refused != *access.secret)) return done(Error::none(), *access.secret);
    const SecretLookup refresh = p.secrets->get(QLatin1String(kSecretService), QStringLiteral("refresh"));
    if (!refresh.secret || refresh.secret->isEmpty() || !p.refresh) {
      // Nothing to renew it with: a token that only looks old is still tried.
      if (refused.isEmpty()) return done(Error::none(), *access.secret);
      return done(Error(kDomain, 11, tr("Dropbox no longer takes this program's sign-in: link Dropbox again in the Services pane.")), QString());
    }
    self->waiting_.append(done);
    if (self->renewing_) return;
    self->renewing_ = true;
    ++self->renewals_;
    p.refresh(*refresh.secret, [self](Error e, DropboxTokens tokens) {
      self->queue_->async([self, e = std::move(e), tokens = std::move(tokens)] { self->renewed(e, tokens); });
    });
  });
}

// On the link's queue: the renewal's answer goes to every caller that waited for it.
void DropboxLink::renewed(Error error, const DropboxTokens& tokens) const {
  if (error.ok() && tokens.access.isEmpty()) error = Error(kDomain, 12, tr("Dropbox's sign-in gave no new token."));
  if (error.ok()) error = keep(tokens);
  if (!error.ok())
    error = Error(kDomain, error.code, tr("The Dropbox sign-in could not be renewed: %1 Link Dropbox again in the Services pane.").arg(error.description));
  renewing_ = false;
  const QList<std::function<void(Error, QString)>> waiting = std::exchange(waiting_, {});
  for (const auto& done : waiting) done(error, error.ok() ? tokens.access : QString());
}

int DropboxLink::renewals() const {
  int n = 0;
  queue_->sync([&] { n = renewals_; });
  return n;
}

std::shared_ptr<CloudClient> DropboxLink::client() const {
  std::lock_guard lock(mutex_);
  if (!linked_) return nullptr;
  return std::make_shared<DropboxShare>(shared_from_this());
}

}  // namespace skylark::cloud
