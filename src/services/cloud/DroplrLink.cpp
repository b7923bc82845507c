#include "services/cloud/DroplrLink.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include <atomic>

#include "platform/foundation/SerialQueue.h"
#include "services/cloud/HttpUploadJob.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DroplrLink", text); }
const QString kDomain = QStringLiteral("Droplr");

QString key(const char* name) { return QLatin1String(DroplrLink::kGroup) + QLatin1Char('/') + QLatin1String(name); }

// A request to the API, signed for the account.
http::HttpRequestSpec signedRequest(const DroplrLink::Keys& keys, const QString& email, const QString& digest, const QByteArray& method,
                                    const QString& path, const QByteArray& contentType, const QString& caFile) {
  http::HttpRequestSpec spec;
  spec.url = urlBelow(keys.endpoint, path);
  spec.method = method;
  const QByteArray date = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
  spec.headers.append({QByteArray("Date"), date});
  spec.headers.append({QByteArray("Accept"), QByteArray("application/json")});
  if (!contentType.isEmpty()) spec.headers.append({QByteArray("Content-Type"), contentType});
  spec.headers.append({QByteArray("Authorization"),
                       DroplrLink::authorization(keys, email, digest, method, spec.url.path(QUrl::FullyEncoded).toUtf8(), contentType, date)});
  spec.userAgent = "Skylark/1.0.0";
  spec.caFile = caFile;
  spec.bodyCap = DroplrLink::kMostAnswer;
  return spec;
}

class DroplrShare final : public CloudClient {
 public:
  DroplrShare(std::shared_ptr<const DroplrLink> link, DroplrLink::Keys keys, QString user)
      : link_(std::move(link)), keys_(std::move(keys)), user_(std::move(user)) {}
  QString serviceName() const override { return QStringLiteral("Droplr"); }
  std::shared_ptr<CloudUpload> upload(const QString& path, Report report) override;

 private:
  std::shared_ptr<const DroplrLink> link_;
  DroplrLink::Keys keys_;
  QString user_;
};

class DroplrJob final : public HttpUploadJob {
 public:
  DroplrJob(std::shared_ptr<const DroplrLink> link, DroplrLink::Keys keys, QString user, QString path, CloudClient::Report report)
      : HttpUploadJob(QStringLiteral("droplr upload"), link->ports().engine, link->ports().answers, std::move(report)),
        link_(std::move(link)), keys_(std::move(keys)), user_(std::move(user)), path_(std::move(path)) {}
  void start() {
    begin([this] { send(); });
  }

 private:
  void send() {
    const auto& ports = link_->ports();
    const SecretLookup secret = ports.secrets ? ports.secrets->get(QLatin1String(DroplrLink::kSecretService), user_) : SecretLookup{};
    if (!secret.secret) return fail(tr("The Droplr password is not in the keychain: sign in again in the Services pane."));
    if (!QFileInfo(path_).isFile()) return fail(tr("%1 cannot be read.").arg(QFileInfo(path_).fileName()));
    http::HttpRequestSpec spec =
        signedRequest(keys_, user_, *secret.secret, "POST", QStringLiteral("files.json"), "application/octet-stream", ports.caFile.file());
    spec.headers.append({QByteArray("x-droplr-filename"), QUrl::toPercentEncoding(QFileInfo(path_).fileName())});
    spec.bodyFile = path_;
    spec.neverResend = true;
    spec.onProgress = [self = shared_from_this()](const http::HttpProgress& p) {
      CloudReport r;
      r.sent = p.sent;
      r.total = p.sendTotal;
      self->tell(r);
    };
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("The file could not be sent to Droplr: %1").arg(r.error.description));
      if (r.status == 401 || r.status == 403) return fail(tr("Droplr refused the account %1: sign in again.").arg(user_));
      if (r.status < 200 || r.status >= 300) return fail(tr("Droplr answered %1: %2").arg(r.status).arg(answerExcerpt(r.body)));
      const QJsonObject drop = QJsonDocument::fromJson(r.body).object();
      const QUrl link(drop.value(QStringLiteral("shortlink")).toString());
      if (link.scheme() != QLatin1String("https") || link.host().isEmpty()) return fail(tr("Droplr gave no https link for the file."));
      finish(link);
    });
  }

  std::shared_ptr<const DroplrLink> link_;
  DroplrLink::Keys keys_;
  QString user_, path_;
};

std::shared_ptr<CloudUpload> DroplrShare::upload(const QString& path, Report report) {
  auto job = std::make_shared<DroplrJob>(link_, keys_, user_, path, std::move(report));
  job->start();
  return job;
}

}  // namespace

bool DroplrLink::Keys::usable() const {
  return !publicKey.isEmpty() && !privateKey.isEmpty() && endpoint.scheme() == QLatin1String("https") && !endpoint.host().isEmpty();
}

QString DroplrLink::passwordDigest(const QString& password) {
  return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QByteArray DroplrLink::authorization(const Keys& keys, const QString& email, const QString& digest, const QByteArray& method,
                                     const QByteArray& path, const QByteArray& contentType, const QByteArray& date) {
  const QByteArray toSign = method + ' ' + path + " HTTP/1.1\n" + contentType + '\n' + date;
  const QByteArray mac = QMessageAuthenticationCode::hash(toSign, (keys.privateKey + QLatin1Char(':') + digest).toUtf8(), QCryptographicHash::Sha1);
  return "droplr " + (keys.publicKey + QLatin1Char(':') + email).toUtf8().toBase64() + ':' + mac.toBase64();
}

std::shared_ptr<DroplrLink> DroplrLink::create(Ports ports) { return std::shared_ptr<DroplrLink>(new DroplrLink(std::move(ports))); }

DroplrLink::DroplrLink(Ports ports) : ports_(std::move(ports)), queue_(SerialQueue::create(QStringLiteral("droplr-link"))) {}

void DroplrLink::load(std::function<void()> done) {
  queue_->async([self = shared_from_this(), done = std::move(done)] {
    Keys k;
    QString user;
    if (const auto& d = self->ports_.defaults) {
      k.publicKey = d->stringValue(key("publicKey"));
      k.privateKey = d->stringValue(key("privateKey"));
      k.endpoint = QUrl(d->stringValue(key("endpoint")));
      user = d->stringValue(key("user"));
    }
    {
      std::lock_guard lock(self->mutex_);
      self->keys_ = k;
      self->user_ = user;
      self->linked_ = k.usable() && !user.isEmpty();
    }
    if (done && self->ports_.answers) self->ports_.answers->async(done);
  });
}

bool DroplrLink::offered() const {
  std::lock_guard lock(mutex_);
  return keys_.usable();
}

bool DroplrLink::linked() const {
  std::lock_guard lock(mutex_);
  return linked_;
}

QString DroplrLink::user() const {
  std::lock_guard lock(mutex_);
  return linked_ ? user_ : QString();
}

DroplrLink::Keys DroplrLink::keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

void DroplrLink::answer(std::function<void(Error)> done, Error error) {
  answerOn(ports_.answers, ports_.linkChanged, std::move(done), std::move(error));
}

void DroplrLink::signIn(QString email, QString password, std::function<void(Error)> done) {
  const Keys k = keys();
  if (!k.usable())
    return answer(std::move(done), Error(kDomain, 1, tr("Droplr is not set up in this program: its keys and https address are missing.")));
  if (email.isEmpty()) return answer(std::move(done), Error(kDomain, 2, tr("The account's e-mail address is needed.")));
  if (!ports_.engine) return answer(std::move(done), Error(kDomain, 3, tr("The program cannot reach web servers.")));
  const QString digest = passwordDigest(password);
  http::HttpRequestSpec spec = signedRequest(k, email, digest, "GET", QStringLiteral("account.json"), {}, ports_.caFile.file());
  spec.callbackQueue = queue_;
  spec.onFinished = [self = shared_from_this(), email, digest, done = std::move(done)](const http::HttpResult& r) mutable {
    if (!r.error.ok()) return self->answer(std::move(done), Error(kDomain, 4, tr("Droplr could not be reached: %1").arg(r.error.description)));
    if (r.status == 401 || r.status == 403)
      return self->answer(std::move(done), Error(kDomain, 5, tr("Droplr refused the e-mail address or password of %1.").arg(email)));
    if (r.status != 200) return self->answer(std::move(done), Error(kDomain, 6, tr("Droplr answered %1: %2").arg(r.status).arg(answerExcerpt(r.body))));
    const auto& p = self->ports_;
    if (!p.secrets || !p.defaults) return self->answer(std::move(done), Error(kDomain, 7, tr("The settings cannot be kept.")));
    if (Error e = p.secrets->set(QLatin1String(kSecretService), email, digest); !e.ok())
      return self->answer(std::move(done), Error(kDomain, 8, tr("Cannot save password for Droplr %1").arg(e.description)));
    if (Error e = p.defaults->setValue(key("user"), email); !e.ok())
      return self->answer(std::move(done), Error(kDomain, 9, tr("Cannot save user for Droplr %1").arg(e.description)));
    {
      std::lock_guard lock(self->mutex_);
      self->user_ = email;
      self->linked_ = true;
    }
    self->answer(std::move(done), Error::none());
  };
  ports_.engine->start(std::move(spec));
}

void DroplrLink::signOut(std::function<void(Error)> done) {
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

std::shared_ptr<CloudClient> DroplrLink::client() const {
  std::lock_guard lock(mutex_);
  if (!linked_) return nullptr;
  return std::make_shared<DroplrShare>(shared_from_this(), keys_, user_);
}

}  // namespace skylark::cloud
