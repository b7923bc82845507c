#include "services/cloud/GoogleDriveLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

#include "services/cloud/AccountUploadJob.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("GoogleDriveLink", text); }

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QUrl withQuery(QUrl url, const QList<std::pair<QString, QString>>& items) {
  QUrlQuery q;
  for (const auto& [k, v] : items) q.addQueryItem(k, v);
  url.setQuery(q);
  return url;
}

class DriveJob final : public AccountUploadJob {
 public:
  DriveJob(std::shared_ptr<const GoogleDriveLink> link, QString path, CloudClient::Report report)
      : AccountUploadJob(QStringLiteral("drive upload"), link, std::move(path), std::move(report)), link_(std::move(link)) {}

 private:
  // Google answers every refused token with 401: one renewal is tried.
  bool renewing(const http::HttpResult& r, std::function<void()> again) { return AccountUploadJob::renewing(r, true, std::move(again)); }
  bool refused(const http::HttpResult& r, const char* what) {
    if (!r.error.ok()) return fail(tr("Google Drive could not be reached %1: %2").arg(QLatin1String(what), r.error.description)), true;
    if (r.status == 401) return fail(tr("Google Drive no longer takes this program's sign-in: link Google Drive again in the Services pane.")), true;
    return false;
  }

  // The resumable upload's first request names the file; its answer gives where the bytes go.
  void upload() override {
    const QFileInfo info(path());
    if (!info.isFile()) return fail(tr("%1 cannot be read.").arg(info.fileName()));
    total_ = info.size();
    const QString type = GoogleDriveLink::mimeTypeOf(info.fileName());
    const QUrl at = withQuery(urlBelow(link_->content(), QStringLiteral("upload/drive/v3/files")),
                              {{QStringLiteral("uploadType"), QStringLiteral("resumable")}, {QStringLiteral("fields"), QStringLiteral("id,name,webViewLink")}});
    http::HttpRequestSpec spec = link_->request(at, token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")});
    spec.headers.append({QByteArray("X-Upload-Content-Type"), type.toLatin1()});
    spec.headers.append({QByteArray("X-Upload-Content-Length"), QByteArray::number(total_)});
    spec.body = json({{QStringLiteral("name"), info.fileName()}, {QStringLiteral("mimeType"), type}});
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (renewing(r, [this] { upload(); })) return;
      if (refused(r, "for the upload")) return;
      if (r.status != 200) return fail(tr("Google Drive answered %1: %2").arg(r.status).arg(link_->summary(r.body)));
      const QUrl session = link_->content().resolved(QUrl(QString::fromLatin1(r.header("Location"))));
      // The token goes to the service's own host only.
      if (session.scheme() != QLatin1String("https") || session.host() != link_->content().host() || session.port() != link_->content().port())
        return fail(tr("Google Drive gave an upload address elsewhere than its own."));
      send(session);
    });
  }
  void send(const QUrl& session) {
    http::HttpRequestSpec spec = link_->request(session, token(), "PUT");
    spec.headers.append({QByteArray("Content-Type"), GoogleDriveLink::mimeTypeOf(QFileInfo(path()).fileName()).toLatin1()});
    spec.bodyFile = path();
    spec.onProgress = [self = shared_from_this(), total = total_](const http::HttpProgress& p) {
      CloudReport r;
      r.total = total;
      r.sent = std::min(p.sent, total);
      self->tell(r);
    };
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (refused(r, "with the file")) return;
      if (r.status != 200 && r.status != 201) return fail(tr("Google Drive answered %1: %2").arg(r.status).arg(link_->summary(r.body)));
      const QJsonObject file = QJsonDocument::fromJson(r.body).object();
      const QString id = file.value(QStringLiteral("id")).toString();
      const QUrl link(file.value(QStringLiteral("webViewLink")).toString());
      if (id.isEmpty() || id.contains(QLatin1Char('/'))) return fail(tr("Google Drive did not say which file it made."));
      if (link.scheme() != QLatin1String("https") || link.host().isEmpty()) return fail(tr("Google Drive gave no https link for the file."));
      share(id, link);
    });
  }
  // Readable by whoever has the link, and found by no search.
  void share(const QString& id, const QUrl& link) {
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->api(), QStringLiteral("drive/v3/files/%1/permissions").arg(id)), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")});
    spec.body = json({{QStringLiteral("type"), QStringLiteral("anyone")}, {QStringLiteral("role"), QStringLiteral("reader")},
                      {QStringLiteral("allowFileDiscovery"), false}});
    run(std::move(spec), [this, id, link](const http::HttpResult& r) {
      if (renewing(r, [this, id, link] { share(id, link); })) return;
      if (refused(r, "for the link")) return;
      if (r.status != 200) return fail(tr("Google Drive did not share the file: %1 %2").arg(r.status).arg(link_->summary(r.body)));
      finish(link);
    });
  }

  std::shared_ptr<const GoogleDriveLink> link_;
  qint64 total_ = 0;
};

}  // namespace

std::shared_ptr<GoogleDriveLink> GoogleDriveLink::create(Ports ports) { return std::shared_ptr<GoogleDriveLink>(new GoogleDriveLink(std::move(ports))); }

GoogleDriveLink::GoogleDriveLink(Ports ports)
    : BrowserLinkedAccount({QStringLiteral("Google Drive"), QLatin1String(kGroup), QLatin1String(kSecretService), kDefaultApi, kDefaultApi},
                           std::move(ports)) {}

QString GoogleDriveLink::mimeTypeOf(const QString& fileName) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

QString GoogleDriveLink::summary(const QByteArray& body) const {
  const QString s = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
  return s.isEmpty() ? answerExcerpt(body) : s.left(200);
}

http::HttpRequestSpec GoogleDriveLink::accountRequest(const QString& token) const {
  return request(withQuery(urlBelow(api(), QStringLiteral("drive/v3/about")), {{QStringLiteral("fields"), QStringLiteral("user")}}), token, "GET");
}

QString GoogleDriveLink::accountName(const QByteArray& body) const {
  const QJsonObject user = QJsonDocument::fromJson(body).object().value(QStringLiteral("user")).toObject();
  const QString address = user.value(QStringLiteral("emailAddress")).toString().left(254);
  return address.isEmpty() ? user.value(QStringLiteral("displayName")).toString().left(200) : address;
}

std::shared_ptr<CloudClient> GoogleDriveLink::client() const {
  if (!linked()) return nullptr;
  return std::make_shared<AccountShare<DriveJob, GoogleDriveLink>>(std::static_pointer_cast<const GoogleDriveLink>(shared_from_this()));
}

}  // namespace skylark::cloud
