#include "services/cloud/CloudAppLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>

#include "platform/foundation/SerialQueue.h"
#include "services/cloud/HttpUploadJob.h"
#include "services/cloud/LinkAnswers.h"
#include "platform/net/HttpForm.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CloudAppLink", text); }
const QString kDomain = QStringLiteral("CloudApp");

QString key(const char* name) { return QLatin1String(CloudAppLink::kGroup) + QLatin1Char('/') + QLatin1String(name); }

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

http::HttpRequestSpec asked(const QUrl& url, const QString& user, const QString& password, const QString& caFile) {
  http::HttpRequestSpec spec;
  spec.url = url;
  spec.headers.append({QByteArray("Accept"), QByteArray("application/json")});
  spec.user = user;
  spec.password = password;
  spec.authMethods = http::kAuthDigest;
  spec.caFile = caFile;
  spec.bodyCap = CloudAppLink::kMostAnswer;
  return spec;
}

// One upload: the new item, then the form to its address, on a queue of its own.
class CloudAppJob final : public HttpUploadJob {
 public:
  CloudAppJob(std::shared_ptr<const CloudAppLink> link, QString user, QUrl api, QString path, CloudClient::Report report)
      : HttpUploadJob(QStringLiteral("cloudapp upload"), link->ports().engine, link->ports().answers, std::move(report)),
        link_(std::move(link)), user_(std::move(user)), api_(std::move(api)), path_(std::move(path)) {}
  void start() {
    begin([this] { askItem(); });
  }

 private:
  const CloudAppLink::Ports& ports() const { return link_->ports(); }
  void askItem() {
    const SecretLookup secret = ports().secrets ? ports().secrets->get(QLatin1String(CloudAppLink::kSecretService), user_) : SecretLookup{};
    if (!secret.secret) return fail(tr("The CloudApp password is not in the keychain: sign in again in the Services pane."));
    password_ = *secret.secret;
    run(asked(urlBelow(api_, QStringLiteral("items/new")), user_, password_, ports().caFile.file()), [this](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("CloudApp could not be reached: %1").arg(r.error.description));
      if (r.status == 401 || r.status == 403) return fail(tr("CloudApp refused the user name or password of %1.").arg(user_));
      if (r.status != 200) return fail(tr("CloudApp answered %1: %2").arg(r.status).arg(answerExcerpt(r.body)));
      const QJsonObject item = QJsonDocument::fromJson(r.body).object();
      const QUrl target(item.value(QStringLiteral("url")).toString());
      if (!target.isValid() || target.host().isEmpty()) return fail(tr("CloudApp named no address to upload the file to."));
      // The file goes where the password would: never over plain http.
      if (target.scheme() != QLatin1String("https")) return fail(tr("CloudApp named an address that is not https: the file was not sent."));
      send(target, item.value(QStringLiteral("params")).toObject());
    });
  }
  void send(const QUrl& target, const QJsonObject& params) {
    http::HttpForm form;
    for (auto it = params.begin(); it != params.end(); ++it) {
      const QJsonValue v = it.value();
      form.addPostValue(it.key(), v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    }
    if (Error e = form.addFile(path_, {}, {}, QStringLiteral("file")); !e.ok()) return fail(e.description);
    const http::HttpFormBody body = form.build(ports().tmpFolder.isEmpty() ? QDir::tempPath() : ports().tmpFolder);
    if (!body.error.ok()) return fail(body.error.description);
    // The credentials only for the API's own origin; a redirect elsewhere drops them (the engine).
    const bool api = sameOrigin(target, api_);
    http::HttpRequestSpec spec = asked(target, api ? user_ : QString(), api ? password_ : QString(), ports().caFile.file());
    if (!api) spec.authMethods = http::kAuthNone;
    spec.method = "POST";
    spec.headers.append({QByteArray("Content-Type"), body.contentType});
    if (!body.bodyFile.isEmpty()) {
      spec.bodyFile = body.bodyFile;
      spec.removeBodyFile = true;
    } else {
      spec.body = body.body;
    }
    spec.followRedirects = true;
    spec.neverResend = true;
    const qint64 total = QFileInfo(path_).size();
    spec.onProgress = [self = shared_from_this(), total, length = body.length](const http::HttpProgress& p) {
      // The form's bytes, counted against the file's: the fields before it are small.
      CloudReport r;
      r.total = total;
      r.sent = length > 0 ? qint64(double(p.sent) / double(length) * double(total)) : 0;
      self->tell(r);
    };
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("The file could not be sent to CloudApp: %1").arg(r.error.description));
      if (r.status < 200 || r.status >= 300) return fail(tr("CloudApp answered %1: %2").arg(r.status).arg(answerExcerpt(r.body)));
      const QJsonObject item = QJsonDocument::fromJson(r.body).object();
      const QUrl link(item.value(QStringLiteral("remote_url")).toString());
      if (link.scheme() != QLatin1String("https") || link.host().isEmpty()) return fail(tr("CloudApp gave no https link for the file."));
      finish(link);
    });
  }

  std::shared_ptr<const CloudAppLink> link_;
  QString user_, password_;
  QUrl api_;
  QString path_;
};

}  // namespace

class CloudAppShare final : public CloudClient {
 public:
  CloudAppShare(std::shared_ptr<const CloudAppLink> link, QString user, QUrl api)
      : link_(std::move(link)), user_(std::move(user)), api_(std::move(api)) {}
  QString serviceName() const override { return QStringLiteral("CloudApp"); }
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override {
    auto job = std::make_shared<CloudAppJob>(link_, user_, api_, path, std::move(report));
    job->start();
    return job;
  }

 private:
  std::shared_ptr<const CloudAppLink> link_;
  QString user_;
  QUrl api_;
};

std::shared_ptr<CloudAppLink> CloudAppLink::create(Ports ports) { return std::shared_ptr<CloudAppLink>(new CloudAppLink(std::move(ports))); }

CloudAppLink::CloudAppLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("cloudapp-link"))) {}

QString CloudAppLink::apiRefusal(const QUrl& api) {
  if (!api.isValid() || api.host().isEmpty()) return tr("CloudApp's address is not a web address.");
  if (api.scheme() != QLatin1String("https")) return tr("CloudApp is reached over https only: the password would cross the network readable.");
  return {};
}

void CloudAppLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    const auto& d = self->ports_.defaults;
    const QString user = d ? d->stringValue(key("user")) : QString();
    const QUrl api(d ? d->stringValue(key("api"), kDefaultApi) : kDefaultApi);
    {
      std::lock_guard lock(self->mutex_);
      self->user_ = user;
      self->api_ = api;
      self->linked_ = !user.isEmpty() && apiRefusal(api).isEmpty();
    }
    if (done && self->ports_.answers) self->ports_.answers->async(done);
  });
}

bool CloudAppLink::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

QString CloudAppLink::user() const {
  std::lock_guard lock(mutex_);
  return linked_ ? user_ : QString();
}

QUrl CloudAppLink::api() const {
  std::lock_guard lock(mutex_);
  return api_.isEmpty() ? QUrl(kDefaultApi) : api_;
}

void CloudAppLink::answer(std::function<void(Error)> done, Error error) {
  answerOn(ports_.answers, ports_.linkChanged, std::move(done), std::move(error));
}

void CloudAppLink::signIn(QString user, QString password, std::function<void(Error)> done) {
  const QUrl at = api();
  if (const QString why = apiRefusal(at); !why.isEmpty()) return answer(std::move(done), Error(kDomain, 1, why));
  if (user.isEmpty() || password.isEmpty()) return answer(std::move(done), Error(kDomain, 2, tr("A user name and a password are needed.")));
  if (!ports_.engine) return answer(std::move(done), Error(kDomain, 3, tr("The program cannot reach web servers.")));
  http::HttpRequestSpec spec = asked(urlBelow(at, QStringLiteral("account")), user, password, ports_.caFile.file());
  spec.callbackQueue = queue_;
  spec.onFinished = [self = shared_from_this(), user, password, done = std::move(done)](const http::HttpResult& r) mutable {
    if (!r.error.ok()) return self->answer(std::move(done), Error(kDomain, 4, tr("CloudApp could not be reached: %1").arg(r.error.description)));
    if (r.status == 401 || r.status == 403)
      return self->answer(std::move(done), Error(kDomain, 5, tr("CloudApp refused the user name or password of %1.").arg(user)));
    if (r.status != 200) return self->answer(std::move(done), Error(kDomain, kStatusError, tr("Cloudapp response %1").arg(answerExcerpt(r.body))));
    self->stored(user, password, std::move(done));
  };
  ports_.engine->start(std::move(spec));
}

void CloudAppLink::stored(const QString& user, const QString& password, std::function<void(Error)> done) {
  if (!ports_.secrets || !ports_.defaults) return answer(std::move(done), Error(kDomain, 7, tr("The settings cannot be kept.")));
  if (Error e = ports_.secrets->set(QLatin1String(kSecretService), user, password); !e.ok())
    return answer(std::move(done), Error(kDomain, 8, tr("Cannot save password for Cloudapp %1").arg(e.description)));
  if (Error e = ports_.defaults->setValue(key("user"), user); !e.ok())
    return answer(std::move(done), Error(kDomain, 9, tr("Cannot save user for Cloudapp %1").arg(e.description)));
  {
    std::lock_guard lock(mutex_);
    user_ = user;
    linked_ = true;
  }
  answer(std::move(done), Error::none());
}

void CloudAppLink::signOut(std::function<void(Error)> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    const QString user = self->user();
    Error failed;
    if (self->ports_.secrets && !user.isEmpty())
      if (Error e = self->ports_.secrets->remove(QLatin1String(kSecretService), user); !e.ok()) failed = e;
    if (self->ports_.defaults)
      if (Error e = self->ports_.defaults->remove(key("user")); !e.ok() && failed.ok()) failed = e;
    {
      std::lock_guard lock(self->mutex_);
      self->user_.clear();
      self->linked_ = false;
    }
    self->answer(std::move(done), std::move(failed));
  });
}

std::shared_ptr<CloudClient> CloudAppLink::client() const {
  std::lock_guard lock(mutex_);
  if (!linked_) return nullptr;
  return std::make_shared<CloudAppShare>(shared_from_this(), user_, api_.isEmpty() ? QUrl(kDefaultApi) : api_);
}

}  // namespace skylark::cloud
