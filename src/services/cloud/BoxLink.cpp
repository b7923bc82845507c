/*
 * Puts a file into a folder of the user's Box and ends with an https link to it. The client that
 * BoxLink hands out starts one BoxJob per file, and the job sends three requests in turn: make or
 * find the folder, post the file, ask for the shared link. Each answer's handler starts the next
 * step and passes on the id it read. A 401 repeats the current step with a renewed token, once per
 * job; a step that is refused ends the job through fail().
 */
#include "services/cloud/BoxLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

#include "platform/net/HttpForm.h"
#include "services/cloud/AccountUploadJob.h"
#include "services/cloud/LinkAnswers.h"

namespace skylark::cloud {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("BoxLink", text); }

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Box's ids are digits; anything else is not put into an address.
bool plainId(const QString& id) { return !id.isEmpty() && id.size() <= 40 && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isDigit(); }); }

// An id may come as a string or as a number. Any other value gives an empty string, which plainId
// then turns down, so callers need no check for a missing field.
QString idOf(const QJsonValue& v) { return v.isString() ? v.toString() : v.isDouble() ? QString::number(qint64(v.toDouble())) : QString(); }

class BoxJob final : public AccountUploadJob {
 public:
  // The base takes a copy of link before link_ is initialized, so the move comes last and leaves
  // neither pointer empty.
  BoxJob(std::shared_ptr<const BoxLink> link, QString path, CloudClient::Report report)
      : AccountUploadJob(QStringLiteral("box upload"), link, std::move(path), std::move(report)), link_(std::move(link)) {}

 private:
  // Box answers every refused token with 401: one renewal is tried.
  bool renewing(const http::HttpResult& r, std::function<void()> again) { return AccountUploadJob::renewing(r, true, std::move(again)); }
  // True means the job has already failed and the caller must just return. Ask renewing() first:
  // it takes the first 401, so a 401 that gets here came after the one renewal was spent.
  bool refused(const http::HttpResult& r, const char* what) {
    if (!r.error.ok()) return fail(tr("Box could not be reached %1: %2").arg(QLatin1String(what), r.error.description)), true;
    if (r.status == 401) return fail(tr("Box no longer takes this program's sign-in: link Box again in the Services pane.")), true;
    return false;
  }
  static bool good(int status) { return status == 200 || status == 201 || status == 202; }

  // The folder the files go into, made at the top of the user's Box or found there.
  void upload() override {
    if (!QFileInfo(path()).isFile()) return fail(tr("%1 cannot be read.").arg(QFileInfo(path()).fileName()));
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->api(), QStringLiteral("2.0/folders")), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")});
    spec.body = json({{QStringLiteral("name"), BoxLink::kFolder}, {QStringLiteral("parent"), QJsonObject{{QStringLiteral("id"), 0}}}});
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (renewing(r, [this] { upload(); })) return;
      if (refused(r, "for its folder")) return;
      const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
      QString folder;
      if (good(r.status)) folder = idOf(answer.value(QStringLiteral("id")));
      else if (answer.value(QStringLiteral("code")).toString() == QLatin1String("item_name_in_use"))
        folder = idOf(answer.value(QStringLiteral("context_info")).toObject().value(QStringLiteral("conflicts")).toArray().first().toObject().value(QStringLiteral("id")));
      else return fail(tr("Box did not make the folder %1: %2 %3").arg(BoxLink::kFolder).arg(r.status).arg(link_->summary(r.body)));
      if (!plainId(folder)) return fail(tr("Box did not say which folder %1 is.").arg(BoxLink::kFolder));
      send(folder);
    });
  }
  // A retry after a renewed token runs all of this again, so the form is built anew and the file
  // gets a new random name.
  void send(const QString& folder) {
    const QFileInfo info(path());
    http::HttpForm form;
    // The attributes go in ahead of the file because Box expects to read the name and parent
    // folder before the content.
    form.addPostValue(QStringLiteral("attributes"), QString::fromUtf8(json({{QStringLiteral("name"), BoxLink::storedName(info.fileName())},
                                                                          {QStringLiteral("parent"), QJsonObject{{QStringLiteral("id"), folder}}}})));
    if (Error e = form.addFile(path(), info.fileName(), {}, QStringLiteral("file")); !e.ok()) return fail(e.description);
    const QString tmp = link_->ports().tmpFolder.isEmpty() ? QDir::tempPath() : link_->ports().tmpFolder;
    const http::HttpFormBody body = form.build(tmp);
    if (!body.error.ok()) return fail(body.error.description);
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->content(), QStringLiteral("api/2.0/files/content")), token());
    spec.headers.append({QByteArray("Content-Type"), body.contentType});
    // The form comes back either as a file on disk or as bytes in memory. In the first case the
    // request is also told to remove that file.
    if (!body.bodyFile.isEmpty()) {
      spec.bodyFile = body.bodyFile;
      spec.removeBodyFile = true;
    } else {
      spec.body = body.body;
    }
    const qint64 total = info.size();
    spec.onProgress = [self = shared_from_this(), total, length = body.length](const http::HttpProgress& p) {
      // The form's bytes, counted against the file's: the fields before it are small.
      CloudReport r;
      r.total = total;
      // With a file of 1000 bytes in a form of 1250, 625 bytes sent are reported as 500. The cap
      // keeps the figure from passing the file's size, and an empty form reports 0 instead of
      // dividing by zero.
      r.sent = length > 0 ? std::min(total, qint64(double(p.sent) / double(length) * double(total))) : 0;
      self->tell(r);
    };
    run(std::move(spec), [this, folder](const http::HttpResult& r) {
      if (renewing(r, [this, folder] { send(folder); })) return;
      if (refused(r, "with the file")) return;
      if (!good(r.status)) return fail(tr("Box answered %1: %2").arg(r.status).arg(link_->summary(r.body)));
      const QJsonArray entries = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("entries")).toArray();
      // One file was posted, so exactly one entry is expected; any other number leaves the id
      // empty and fails below.
      const QString id = entries.size() == 1 ? idOf(entries.first().toObject().value(QStringLiteral("id"))) : QString();
      if (!plainId(id)) return fail(tr("Box did not say which file it made."));
      share(id);
    });
  }
  // The id goes into the address as it is, which is why it must have passed plainId before this is
  // called.
  void share(const QString& id) {
    QUrl at = urlBelow(link_->api(), QStringLiteral("2.0/files/%1").arg(id));
    at.setQuery(QStringLiteral("fields=shared_link"));
    http::HttpRequestSpec spec = link_->request(at, token(), "PUT");
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")});
    // Open access lets whoever has the link fetch the file without a Box account.
    spec.body = json({{QStringLiteral("shared_link"), QJsonObject{{QStringLiteral("access"), QStringLiteral("open")},
                                                                   {QStringLiteral("permissions"), QJsonObject{{QStringLiteral("can_download"), true}}}}}});
    run(std::move(spec), [this, id](const http::HttpResult& r) {
      if (renewing(r, [this, id] { share(id); })) return;
      if (refused(r, "for the link")) return;
      if (!good(r.status)) return fail(tr("Box gave no link: %1 %2").arg(r.status).arg(link_->summary(r.body)));
      const QJsonObject shared = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("shared_link")).toObject();
      QUrl link(shared.value(QStringLiteral("download_url")).toString());
      // The direct download address is preferred; the link to Box's own page is the fallback when
      // there is none.
      if (link.isEmpty()) link = QUrl(shared.value(QStringLiteral("url")).toString());
      if (link.scheme() != QLatin1String("https") || link.host().isEmpty()) return fail(tr("Box gave no https link for the file."));
      finish(link);
    });
  }

  std::shared_ptr<const BoxLink> link_;
};

}  // namespace

// The object has to live in a shared_ptr, because client() calls shared_from_this().
std::shared_ptr<BoxLink> BoxLink::create(Ports ports) { return std::shared_ptr<BoxLink>(new BoxLink(std::move(ports))); }

BoxLink::BoxLink(Ports ports)
    : BrowserLinkedAccount({QStringLiteral("Box"), QLatin1String(kGroup), QLatin1String(kSecretService), kDefaultApi, kDefaultUpload},
                           std::move(ports)) {}

// The random part keeps two uploads of the same file name from colliding in the one folder. It
// goes before the last extension: "notes.tar.gz" may become "notes.tar_aB3x.gz", and "README"
// becomes "README_aB3x".
QString BoxLink::storedName(const QString& fileName) {
  static const char kSigns[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString suffix = QStringLiteral("_");
  // The array's size includes the closing null character, so one is taken off; bounded() excludes
  // its upper end, which leaves indexes 0 to 61.
  for (int i = 0; i < 4; ++i) suffix += QLatin1Char(kSigns[QRandomGenerator::global()->bounded(int(sizeof kSigns - 1))]);
  const QFileInfo info(fileName);
  const QString ext = info.suffix();
  return ext.isEmpty() ? fileName + suffix : info.completeBaseName() + suffix + QLatin1Char('.') + ext;
}

// Box's own message is used when the body is JSON with one, cut to 200 characters; otherwise an
// excerpt of the raw answer stands in.
QString BoxLink::summary(const QByteArray& body) const {
  const QString s = QJsonDocument::fromJson(body).object().value(QStringLiteral("message")).toString();
  return s.isEmpty() ? answerExcerpt(body) : s.left(200);
}

http::HttpRequestSpec BoxLink::accountRequest(const QString& token) const {
  return request(urlBelow(api(), QStringLiteral("2.0/users/me")), token, "GET");
}

// The login is preferred and the display name is the fallback; with neither, the result is empty.
QString BoxLink::accountName(const QByteArray& body) const {
  const QJsonObject me = QJsonDocument::fromJson(body).object();
  const QString login = me.value(QStringLiteral("login")).toString().left(254);
  return login.isEmpty() ? me.value(QStringLiteral("name")).toString().left(200) : login;
}

std::shared_ptr<CloudClient> BoxLink::client() const {
  if (!linked()) return nullptr;
  // The client shares ownership of this link, so uploads can go on after the caller has let go of
  // it.
  return std::make_shared<AccountShare<BoxJob, BoxLink>>(std::static_pointer_cast<const BoxLink>(shared_from_this()));
}

}  // namespace skylark::cloud
