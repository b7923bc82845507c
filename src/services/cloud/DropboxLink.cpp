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
#include "services/cloud/AccountUploadJob.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DropboxLink", text); }

bool safe(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

class DropboxJob final : public AccountUploadJob {
 public:
  DropboxJob(std::shared_ptr<const DropboxLink> link, QString path, CloudClient::Report report)
      : AccountUploadJob(QStringLiteral("dropbox upload"), link, std::move(path), std::move(report)), link_(std::move(link)) {}

 private:
  bool renewing(const http::HttpResult& r, std::function<void()> again) {
    return AccountUploadJob::renewing(r, link_->summary(r.body).startsWith(QLatin1String("expired_access_token")), std::move(again));
  }
  void upload() override {
    const QFileInfo info(path());
    if (!info.isFile()) return fail(tr("%1 cannot be read.").arg(info.fileName()));
    const qint64 total = info.size();
    if (total > DropboxLink::kLargestUpload) return fail(tr("%1 is larger than the 150 MB Dropbox takes in one upload.").arg(info.fileName()));
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->content(), QStringLiteral("2/files/upload")), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    spec.headers.append({QByteArray("Dropbox-API-Arg"), DropboxLink::uploadArgument(QStringLiteral("/") + info.fileName())});
    spec.bodyFile = path();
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
      if (r.status != 200) return fail(tr("Dropbox answered %1: %2").arg(r.status).arg(link_->summary(r.body)));
      const QString stored = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("path_display")).toString();
      if (stored.isEmpty()) return fail(tr("Dropbox did not say where it put the file."));
      share(stored);
    });
  }
  void share(const QString& stored) {
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->api(), QStringLiteral("2/sharing/create_shared_link_with_settings")), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    spec.body = json({{QStringLiteral("path"), stored}});
    run(std::move(spec), [this, stored](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("Dropbox could not be reached for the link: %1").arg(r.error.description));
      if (renewing(r, [this, stored] { share(stored); })) return;
      const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
      QString url;
      if (r.status == 200) {
        url = answer.value(QStringLiteral("url")).toString();
      } else if (r.status == 409 && link_->summary(r.body).startsWith(QLatin1String("shared_link_already_exists"))) {
        // The file has a link already: that one is the link.
        url = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("shared_link_already_exists")).toObject()
                  .value(QStringLiteral("metadata")).toObject().value(QStringLiteral("url")).toString();
      } else {
        return fail(tr("Dropbox gave no link: %1 %2").arg(r.status).arg(link_->summary(r.body)));
      }
      const QUrl link(url);
      if (!safe(link)) return fail(tr("Dropbox gave no https link for the file."));
      finish(link);
    });
  }

  std::shared_ptr<const DropboxLink> link_;
};

}  // namespace

std::shared_ptr<DropboxLink> DropboxLink::create(Ports ports) { return std::shared_ptr<DropboxLink>(new DropboxLink(std::move(ports))); }

DropboxLink::DropboxLink(Ports ports)
    : BrowserLinkedAccount({QStringLiteral("Dropbox"), QLatin1String(kGroup), QLatin1String(kSecretService), kDefaultApi, kDefaultContent},
                           std::move(ports)) {}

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

QString DropboxLink::summary(const QByteArray& body) const {
  const QString s = QJsonDocument::fromJson(body).object().value(QStringLiteral("error_summary")).toString();
  return s.isEmpty() ? answerExcerpt(body) : s.left(200);
}

http::HttpRequestSpec DropboxLink::accountRequest(const QString& token) const {
  return request(urlBelow(api(), QStringLiteral("2/users/get_current_account")), token);
}

QString DropboxLink::accountName(const QByteArray& body) const {
  const QJsonObject me = QJsonDocument::fromJson(body).object();
  const QString name = me.value(QStringLiteral("name")).toObject().value(QStringLiteral("display_name")).toString().left(200);
  return name.isEmpty() ? me.value(QStringLiteral("email")).toString().left(254) : name;
}

std::shared_ptr<CloudClient> DropboxLink::client() const {
  if (!linked()) return nullptr;
  return std::make_shared<AccountShare<DropboxJob, DropboxLink>>(std::static_pointer_cast<const DropboxLink>(shared_from_this()));
}

}  // namespace skylark::cloud
