/*
 * Uploads one file to Dropbox and turns it into a shared link, with the account's side of that
 * work alongside. client() hands out a share built on DropboxJob, whose upload() picks a single
 * request or an upload session by the file's size. Both ways meet in stored(), which reads where
 * Dropbox put the file, and share() then asks for the link and finishes the job. The session's
 * calls run one after another and share offset_, which moves only when a chunk was taken. An
 * expired token repeats the step that met it; DropboxLink supplies the limits, argument headers
 * and error summaries.
 */
#include "services/cloud/DropboxLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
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
  // The base is built before link_, so it gets a copy of the pointer and the member may then take
  // the original by move.
  DropboxJob(std::shared_ptr<const DropboxLink> link, QString path, CloudClient::Report report)
      : AccountUploadJob(QStringLiteral("dropbox upload"), link, std::move(path), std::move(report)), link_(std::move(link)) {}

 private:
  // Dropbox marks an expired token by the start of its error summary. When this returns true the
  // caller must leave the answer alone, as `again` is there to repeat the request.
  bool renewing(const http::HttpResult& r, std::function<void()> again) {
    return AccountUploadJob::renewing(r, link_->summary(r.body).startsWith(QLatin1String("expired_access_token")), std::move(again));
  }
  void upload() override {
    const QFileInfo info(path());
    if (!info.isFile()) return fail(tr("%1 cannot be read.").arg(info.fileName()));
    total_ = info.size();
    // A file of exactly the limit still goes in one request: with the default, 157286400 bytes do,
    // and one byte more starts a session.
    if (total_ > link_->singleUploadLimit()) return startSession(info);
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->content(), QStringLiteral("2/files/upload")), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    spec.headers.append({QByteArray("Dropbox-API-Arg"), DropboxLink::uploadArgument(QStringLiteral("/") + info.fileName())});
    spec.bodyFile = path();
    spec.onProgress = progress(0);
    run(std::move(spec), [this](const http::HttpResult& r) {
      if (!accepted(r, [this] { upload(); })) return;
      stored(r);
    });
  }

  // Progress of a request carrying the file's bytes from `offset` on.
  std::function<void(const http::HttpProgress&)> progress(qint64 offset) {
    // The callback owns a share of the job, which keeps it alive while the request can report. In
    // the second 8 MiB chunk, 1 MiB sent is told as 9 MiB of the file.
    return [self = std::static_pointer_cast<DropboxJob>(shared_from_this()), offset](const http::HttpProgress& p) { self->sent(offset + p.sent); };
  }
  void sent(qint64 bytes) {
    CloudReport r;
    r.total = total_;
    r.sent = std::min(bytes, total_);
    tell(r);
  }
  // False once the answer ended the upload (or a renewal asks it `again`).
  bool accepted(const http::HttpResult& r, std::function<void()> again) {
    if (!r.error.ok()) {
      fail(tr("The file could not be sent to Dropbox: %1").arg(r.error.description));
      return false;
    }
    // The renewal comes before the 401 test, or an expired token would end the upload with the
    // advice to link again.
    if (renewing(r, std::move(again))) return false;
    if (r.status == 401) {
      fail(tr("Dropbox no longer takes this program's sign-in: link Dropbox again in the Services pane."));
      return false;
    }
    // Other statuses, such as 409 or 500, pass too: the caller still has to test r.status.
    return true;
  }
  void stored(const http::HttpResult& r) {
    if (r.status != 200) return fail(tr("Dropbox answered %1: %2").arg(r.status).arg(link_->summary(r.body)));
    // The path is taken from the answer, since autorename may have stored the file under another
    // name than the local one.
    const QString at = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("path_display")).toString();
    if (at.isEmpty()) return fail(tr("Dropbox did not say where it put the file."));
    share(at);
  }

  // A file larger than one request takes: the session's first call carries the first chunk,
  // each append the next, and the finish the last one with the file's name. Only the chunk being
  // sent is in memory; the file's bytes are read on the job's queue.
  void startSession(const QFileInfo& info) {
    name_ = QStringLiteral("/") + info.fileName();
    chunk_ = link_->uploadChunk();
    file_ = std::make_unique<QFile>(path());
    if (!file_->open(QIODevice::ReadOnly)) return fail(tr("%1 cannot be read.").arg(info.fileName()));
    sendChunk(QStringLiteral("start"), QByteArrayLiteral("{\"close\":false}"), [this](const http::HttpResult& r) {
      if (r.status != 200) return fail(tr("Dropbox would not start the upload of %1: %2 %3").arg(fileName()).arg(r.status).arg(link_->summary(r.body)));
      const QString id = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("session_id")).toString();
      if (id.isEmpty() || id.size() > 256) return fail(tr("Dropbox did not name the upload session of %1.").arg(fileName()));
      session_ = id;
      nextChunk();
    });
  }
  void nextChunk() {
    // A remainder of exactly one chunk is left to the finish call, so that call still carries
    // data. With 8 MiB chunks a 160 MiB file takes the start, 18 appends and the finish.
    if (total_ - offset_ > chunk_) {
      return sendChunk(QStringLiteral("append_v2"), DropboxLink::appendArgument(session_, offset_), [this](const http::HttpResult& r) {
        if (r.status != 200)
          return fail(tr("Dropbox stopped taking %1 after %2 of its %3 bytes: %4 %5")
                          .arg(fileName()).arg(offset_).arg(total_).arg(r.status).arg(link_->summary(r.body)));
        nextChunk();
      });
    }
    sendChunk(QStringLiteral("finish"), DropboxLink::finishArgument(session_, offset_, name_), [this](const http::HttpResult& r) { stored(r); });
  }
  // Sends the chunk at offset_ to upload_session/<call>; once the service took it, offset_ moves
  // past it and `then` has the answer. A renewed token sends the same chunk again.
  void sendChunk(const QString& call, const QByteArray& argument, std::function<void(const http::HttpResult&)> then) {
    if (cancelled()) return;
    const qint64 length = std::min(chunk_, total_ - offset_);
    QByteArray bytes;
    // The seek matters when a chunk is sent again after a renewal, as the first try has moved the
    // read position. A file cut short gives too few bytes and ends the upload; one that grew is
    // sent up to the length noted at the start.
    if (file_->seek(offset_)) bytes = file_->read(length);
    if (bytes.size() != length) return fail(tr("%1 changed or could not be read while it was uploaded.").arg(fileName()));
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->content(), QStringLiteral("2/files/upload_session/") + call), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/octet-stream")});
    spec.headers.append({QByteArray("Dropbox-API-Arg"), argument});
    spec.body = std::move(bytes);
    spec.onProgress = progress(offset_);
    run(std::move(spec), [this, call, argument, length, then = std::move(then)](const http::HttpResult& r) {
      // The repeat can use the same argument because offset_ has not moved yet: it changes only
      // below, on a 200.
      if (!accepted(r, [this, call, argument, then] { sendChunk(call, argument, then); })) return;
      if (r.status == 200) {
        // offset_ moves before `then` runs, because nextChunk() works out the next cursor and
        // length from it.
        offset_ += length;
        sent(offset_);
      }
      then(r);
    });
  }
  QString fileName() const { return name_.mid(1); }

  void share(const QString& stored) {
    http::HttpRequestSpec spec = link_->request(urlBelow(link_->api(), QStringLiteral("2/sharing/create_shared_link_with_settings")), token());
    spec.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    spec.body = json({{QStringLiteral("path"), stored}});
    run(std::move(spec), [this, stored](const http::HttpResult& r) {
      if (!r.error.ok()) return fail(tr("Dropbox could not be reached for the link: %1").arg(r.error.description));
      // Only the link is asked for again here; the file is already stored and is not sent twice.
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
  qint64 total_ = 0;
  // The upload session of a large file: its id, the bytes it holds, the chunk each call carries.
  std::unique_ptr<QFile> file_;
  QString name_, session_;
  // offset_ counts the bytes the service confirmed, so it serves both as the read position and as
  // the cursor.
  qint64 offset_ = 0, chunk_ = 0;
};

}  // namespace

std::shared_ptr<DropboxLink> DropboxLink::create(Ports ports) { return std::shared_ptr<DropboxLink>(new DropboxLink(std::move(ports))); }

DropboxLink::DropboxLink(Ports ports)
    : BrowserLinkedAccount({QStringLiteral("Dropbox"), QLatin1String(kGroup), QLatin1String(kSecretService), kDefaultApi, kDefaultContent},
                           std::move(ports)) {}

namespace {

// A JSON string of `text` in ASCII only, every other character escaped.
QByteArray asciiJson(const QString& text) {
  QString out;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if (u == '"' || u == '\\') out += QLatin1Char('\\') + c;
    else if (u < 0x20 || u > 0x7e) out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    else out += c;
  }
  return '"' + out.toLatin1() + '"';
}

QByteArray cursor(const QString& session, qint64 offset) {
  return QByteArrayLiteral("{\"session_id\":") + asciiJson(session) + QByteArrayLiteral(",\"offset\":") + QByteArray::number(offset) + '}';
}

}  // namespace

QByteArray DropboxLink::uploadArgument(const QString& dropboxPath) {
  // With mode add and autorename, a name already taken keeps its file and the new one gets another
  // name.
  return QByteArrayLiteral("{\"path\":") + asciiJson(dropboxPath) + QByteArrayLiteral(",\"mode\":\"add\",\"autorename\":true,\"mute\":false}");
}

QByteArray DropboxLink::appendArgument(const QString& session, qint64 offset) {
  return QByteArrayLiteral("{\"cursor\":") + cursor(session, offset) + QByteArrayLiteral(",\"close\":false}");
}

QByteArray DropboxLink::finishArgument(const QString& session, qint64 offset, const QString& dropboxPath) {
  // The offset is what the session held before this call; the last chunk travels in the request's
  // body.
  return QByteArrayLiteral("{\"cursor\":") + cursor(session, offset) + QByteArrayLiteral(",\"commit\":") + uploadArgument(dropboxPath) + '}';
}

qint64 DropboxLink::singleUploadLimit() const {
  const qint64 set = ports().defaults ? ports().defaults->value(QStringLiteral("Dropbox/singleUploadLimit"), kLargestUpload).toLongLong() : kLargestUpload;
  return std::clamp<qint64>(set, 1, kLargestUpload);
}

qint64 DropboxLink::uploadChunk() const {
  const qint64 limit = singleUploadLimit();
  const qint64 set = ports().defaults ? ports().defaults->value(QStringLiteral("Dropbox/uploadChunk"), kDefaultChunk).toLongLong() : kDefaultChunk;
  // std::clamp needs a lower bound not above the upper one, so the smallest chunk gives way to a
  // lower limit: with a limit of 10000 bytes the chunk is 10000 whatever is set, not 16384.
  return std::clamp<qint64>(set, std::min(kSmallestChunk, limit), limit);
}

QString DropboxLink::summary(const QByteArray& body) const {
  const QString s = QJsonDocument::fromJson(body).object().value(QStringLiteral("error_summary")).toString();
  // The summary is cut at its end only, as renewing() and share() recognise an error by how it
  // starts. A body without error_summary is given as an excerpt.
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
  // Null while no account is linked; CloudLinkFlow::shareFiles() then does nothing.
  if (!linked()) return nullptr;
  return std::make_shared<AccountShare<DropboxJob, DropboxLink>>(std::static_pointer_cast<const DropboxLink>(shared_from_this()));
}

}  // namespace skylark::cloud
