// One upload to a WebDAV or Nextcloud server, step by step on a queue of its own.
#include "services/cloud/WebDavShare.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>

#include "platform/foundation/SerialQueue.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CloudLinks", text); }

QByteArray formValue(const QString& v) { return QUrl::toPercentEncoding(v); }

// A server's words, short and on one line, for an error text.
QString serverWords(const QString& text) {
  QString s = text.simplified();
  return s.size() > 300 ? s.left(300) + QChar(0x2026) : s;
}

}  // namespace

class WebDavJob final : public CloudUpload, public std::enable_shared_from_this<WebDavJob> {
 public:
  WebDavJob(std::shared_ptr<WebDavShare> owner, QString path, CloudClient::Report report)
      : owner_(std::move(owner)), path_(std::move(path)), name_(QFileInfo(path_).fileName()), report_(std::move(report)),
        queue_(SerialQueue::create(QStringLiteral("webdav upload"))) {}

  void start() {
    queue_->async([self = shared_from_this()] { self->begin(); });
  }
  // Only the share link of a file the folder holds already under `stored`.
  void startShare(const QString& stored) {
    queue_->async([self = shared_from_this(), stored] {
      self->stored_ = stored;
      self->begin();
    });
  }
  void failNow(const QString& error) { fail(error); }

  void cancel() override {
    cancelled_ = true;
    std::shared_ptr<http::HttpCall> call;
    {
      std::lock_guard lock(mutex_);
      call = call_;
    }
    if (call) call->clearDelegatesAndCancel();
  }

 private:
  const WebDavSettings& settings() const { return owner_->settings_; }

  void begin() {
    const QFileInfo file(path_);
    if (stored_.isEmpty() && (!file.isFile() || !file.isReadable())) return fail(tr("%1 cannot be read.").arg(name_));
    if (!settings().complete()) return fail(tr("No WebDAV server is set up to share files through."));
    const SecretLookup found = owner_->secrets_ ? owner_->secrets_->get(QLatin1String(WebDavSettings::kSecretService),
                                                                          settings().secretAccount())
                                                : SecretLookup{};
    if (!found.error.ok()) return fail(tr("The password for %1 could not be read: %2").arg(settings().secretAccount(), found.error.description));
    if (!found.found()) return fail(tr("No password is kept for %1.").arg(settings().secretAccount()));
    password_ = *found.secret;
    if (!stored_.isEmpty()) return share(stored_);
    makeFolder(0);
  }

  http::HttpRequestSpec request(const QUrl& url, const QByteArray& method) const {
    http::HttpRequestSpec spec;
    spec.url = url;
    spec.method = method;
    spec.user = settings().user;
    spec.password = password_;
    // Nextcloud takes its app passwords by Basic sign-in, sent at once (over https only); a plain
    // WebDAV server may ask for Digest, which its first answer tells.
    spec.authMethods = settings().nextcloud ? http::kAuthBasic : http::kAuthBasic | http::kAuthDigest;
    spec.caFile = settings().caFile;
    spec.bodyCap = WebDavShare::kMostAnswer;
    spec.callbackQueue = queue_;
    return spec;
  }

  void send(http::HttpRequestSpec spec, std::function<void(const http::HttpResult&)> then) {
    if (cancelled_) return;
    spec.onFinished = [self = shared_from_this(), then = std::move(then)](const http::HttpResult& r) {
      if (!self->cancelled_) then(r);
    };
    const auto call = owner_->engine_->start(std::move(spec));
    std::lock_guard lock(mutex_);
    call_ = call;
  }

  // The error of a request that failed, or of an answer that is not a success.
  QString refusal(const http::HttpResult& r, const QString& what) const {
    if (!r.error.ok()) return tr("%1 could not reach %2: %3").arg(what, settings().server.host(), r.error.description);
    if (r.status == 401 || r.status == 403) return tr("%1 refused the user name or password of %2.").arg(settings().server.host(), settings().user);
    if (r.status == 507) return tr("%1 has no room for %2.").arg(settings().server.host(), name_);
    return tr("%1 answered %2 to %3.").arg(settings().server.host()).arg(r.status).arg(what);
  }

  // Each level of the folder, from the top: made when missing.
  void makeFolder(int level) {
    const QStringList parts = settings().folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (level >= parts.size()) return put(0);
    WebDavSettings upTo = settings();
    upTo.folder = parts.mid(0, level + 1).join(QLatin1Char('/'));
    send(request(upTo.folderUrl(), "MKCOL"), [this, level](const http::HttpResult& r) {
      // 405: the folder is there already.
      if (r.error.ok() && (r.status == 201 || r.status == 405 || (r.status >= 200 && r.status < 300))) return makeFolder(level + 1);
      fail(refusal(r, tr("Making the folder %1").arg(settings().folder)));
    });
  }

  void put(int attempt) {
    const QString name = WebDavShare::triedName(name_, attempt);
    http::HttpRequestSpec spec = request(settings().fileUrl(name), "PUT");
    spec.bodyFile = path_;
    spec.neverResend = true;
    // Never over a file of the same name that is there already.
    spec.headers.append({QByteArray("If-None-Match"), QByteArray("*")});
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    spec.onProgress = [self = shared_from_this()](const http::HttpProgress& p) {
      if (p.sendTotal > 0) self->post({CloudReport::Kind::Progress, p.sent, p.sendTotal, {}, std::nullopt, {}});
    };
    send(std::move(spec), [this, attempt, name](const http::HttpResult& r) {
      if (r.error.ok() && r.status == 412) {
        if (attempt + 1 < WebDavShare::kMostNameTries) return put(attempt + 1);
        return fail(tr("%1 already holds files named %2 and %3 more like it.").arg(settings().server.host(), name_).arg(attempt));
      }
      if (!r.error.ok() || r.status < 200 || r.status >= 300) return fail(refusal(r, tr("Uploading %1").arg(name_)));
      if (!settings().nextcloud) return finish(settings().fileUrl(name), std::nullopt);
      share(name);
    });
  }

  void share(const QString& name) {
    const QDate expiry = QDate::currentDate().addDays(std::max(1, settings().expiryDays));
    http::HttpRequestSpec spec = request(settings().shareApiUrl(), "POST");
    spec.headers.append({QByteArray("OCS-APIRequest"), QByteArray("true")});
    spec.headers.append({QByteArray("Accept"), QByteArray("application/json")});
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
    spec.body = "path=" + formValue(settings().sharePath(name)) + "&shareType=3&expireDate=" +
                formValue(expiry.toString(Qt::ISODate));
    spec.neverResend = true;
    send(std::move(spec), [this, name](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(refusal(r, tr("Sharing %1").arg(name_)));
      QJsonParseError parse;
      const QJsonObject ocs = QJsonDocument::fromJson(r.body, &parse).object().value(QStringLiteral("ocs")).toObject();
      if (parse.error != QJsonParseError::NoError || ocs.isEmpty()) {
        // No share API there: the file's own address, which does not expire.
        if (r.status == 404 || r.status == 405 || r.status == 501) return finish(settings().fileUrl(name), std::nullopt);
        return fail(refusal(r, tr("Sharing %1").arg(name_)));
      }
      const QJsonObject meta = ocs.value(QStringLiteral("meta")).toObject();
      const int code = meta.value(QStringLiteral("statuscode")).toInt();
      if (code != 200 && code != 100) {
        if (r.status == 401 || code == 997) {
          http::HttpResult denied;
          denied.status = 401;
          return fail(refusal(denied, {}));
        }
        return fail(tr("%1 did not share %2: %3").arg(settings().server.host(), name_,
                                                      serverWords(meta.value(QStringLiteral("message")).toString())));
      }
      const QJsonObject data = ocs.value(QStringLiteral("data")).toObject();
      const QUrl link(data.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
      const QString until = data.value(QStringLiteral("expiration")).toString();
      std::optional<QDate> date;
      if (!until.isEmpty()) {
        const QDate d = QDate::fromString(until.left(10), Qt::ISODate);
        if (d.isValid()) date = d;
      }
      finish(link, date);
    });
  }

  void post(CloudReport report) {
    if (cancelled_ || !owner_->reports_) return;
    owner_->reports_->async([self = shared_from_this(), report = std::move(report)] {
      if (!self->cancelled_ && !self->ended_) {
        if (report.kind != CloudReport::Kind::Progress) self->ended_ = true;
        self->report_(report);
      }
    });
  }
  void fail(const QString& error) { post({CloudReport::Kind::Failed, 0, 0, {}, std::nullopt, error}); }
  void finish(const QUrl& link, std::optional<QDate> expiry) { post({CloudReport::Kind::Finished, 0, 0, link, expiry, {}}); }

  const std::shared_ptr<WebDavShare> owner_;
  const QString path_, name_;
  const CloudClient::Report report_;
  const std::shared_ptr<SerialQueue> queue_;
  QString password_;
  QString stored_;  // set: only the share of this name, no upload
  std::atomic<bool> cancelled_{false};
  bool ended_ = false;  // on the reports' queue only
  std::mutex mutex_;
  std::shared_ptr<http::HttpCall> call_;
};

std::shared_ptr<WebDavShare> WebDavShare::create(WebDavSettings settings, std::shared_ptr<SecretStore> secrets,
                                                 std::shared_ptr<http::HttpEngine> engine, std::shared_ptr<DispatchQueue> reports) {
  return std::shared_ptr<WebDavShare>(new WebDavShare(std::move(settings), std::move(secrets), std::move(engine), std::move(reports)));
}

QString WebDavShare::serviceName() const { return settings_.nextcloud ? QStringLiteral("Nextcloud") : QStringLiteral("WebDAV"); }

std::shared_ptr<CloudUpload> WebDavShare::upload(const QString& path, Report report) {
  auto job = std::make_shared<WebDavJob>(shared_from_this(), path, std::move(report));
  job->start();
  return job;
}

std::shared_ptr<CloudUpload> WebDavShare::shareStored(const QString& name, Report report) {
  auto job = std::make_shared<WebDavJob>(shared_from_this(), name, std::move(report));
  if (!settings_.nextcloud) {
    job->failNow(tr("%1 is not a Nextcloud server: it gives no share links.").arg(settings_.server.host()));
    return job;
  }
  job->startShare(name);
  return job;
}

QString WebDavShare::triedName(const QString& name, int n) {
  if (n <= 0) return name;
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  if (dot <= 0) return QStringLiteral("%1_%2").arg(name).arg(n);
  return QStringLiteral("%1_%2%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

}  // namespace skylark::cloud
