// The image check runs on the folder the editor registered and the name's one path segment, never
// on a path the page could build.
#include "platform/web/EditorSchemeHandler.h"

#include "platform/foundation/SafePath.h"
#include "platform/web/HeldBodyReply.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>

namespace skylark {

EditorSchemeHandler::EditorSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl EditorSchemeHandler::registerDocument(const QString& token, EditorDocument document) {
  return registerDocument(token, std::move(document), reserveHost());
}

// Counts up before use, so the first host is e1 and no number comes twice from one handler.
QString EditorSchemeHandler::reserveHost() { return QStringLiteral("e%1").arg(++hosts_); }

QUrl EditorSchemeHandler::registerDocument(const QString& token, EditorDocument document, const QString& host) {
  QUrl url;
  url.setScheme(QLatin1String(kEditScheme));
  url.setHost(host);
  url.setPath(QStringLiteral("/doc"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("t"), token);
  url.setQuery(query);
  // The host is kept beside the document because a request must match both token and host.
  // Registering a token again replaces its entry.
  documents_.insert(token, Entry{host, std::move(document)});
  return url;
}

void EditorSchemeHandler::unregisterDocument(const QString& token) {
  documents_.remove(token);
  holding_.remove(token);  // the reply still ends by its limit, or with its job
}

void EditorSchemeHandler::release(const QString& token) {
  // take() forgets the reply, so a second call finds nothing. The pointer is null once the reply
  // is gone, and released() is true when the time limit came first; neither counts as a release by
  // the page.
  const QPointer<HeldBodyReply> reply = holding_.take(token);
  if (!reply || reply->released()) return;
  ++releasedByPage_;
  reply->release();
}

QUrl EditorSchemeHandler::imageUrl(const QUrl& documentUrl, const QString& storedName, int version) {
  QUrl url;
  url.setScheme(QLatin1String(kEditScheme));
  url.setHost(documentUrl.host());
  url.setPath(QStringLiteral("/img/") + storedName);
  // Requests are resolved by host and path alone; the version only makes the URL differ from the
  // one before.
  url.setQuery(QStringLiteral("v=%1").arg(version));
  return url;
}

void EditorSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // Counts and fails in one step; being void, it can be returned directly from this void method.
  const auto refuse = [&](QWebEngineUrlRequestJob::Error error) {
    ++refused_;
    job->fail(error);
  };
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.scheme() != QLatin1String(kEditScheme))
    return refuse(QWebEngineUrlRequestJob::RequestDenied);
  const QString path = url.path();
  if (path == QLatin1String("/doc")) {
    const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("t"));
    const auto it = documents_.constFind(token);
    // A missing token, an unknown one and one used under another host all get the same answer.
    if (token.isEmpty() || it == documents_.constEnd() || it->host != url.host())
      return refuse(QWebEngineUrlRequestJob::UrlNotFound);
    const EditorDocument& doc = it->document;
    // Of 3000 bytes, a firstPart of 1000 holds back the rest; -1 or 5000 gives 3000, which means
    // the whole document at once.
    const qsizetype first = doc.firstPart < 0 ? doc.html.size() : std::min(doc.firstPart, doc.html.size());
    ++served_;
    if (first < doc.html.size()) {
      auto* reply = new HeldBodyReply(doc.html, first, job);
      // A page that never draws (or whose notice is lost) gets the rest all the same.
      QTimer::singleShot(holdLimitMs_, reply, &HeldBodyReply::release);
      holding_.insert(token, reply);
      ++held_;
      job->reply(QByteArrayLiteral("text/html;charset=utf-8"), reply);
      return;
    }
    // Owned by the job: the buffer must stay alive while the job reads from it, and goes with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(doc.html);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    return;
  }
  // The rest is cut from the encoded path, so escapes in the address reach the answerer as they
  // were written. sizeof counts the closing zero, hence the -1: six bytes for "/sig/", five
  // characters to skip.
  if (path.startsWith(QLatin1String(kServedSignaturePath)))
    return serveSignatureImage(job, url.host(), url.path(QUrl::FullyEncoded).mid(qsizetype(sizeof kServedSignaturePath) - 1));
  if (path.startsWith(QLatin1String("/img/"))) {
    // Only the editor's own images: its host, one name without separators, under its folder.
    const QString name = path.mid(5);
    // An image URL carries no token, so the owner is found by searching the documents for its
    // host.
    const Entry* owner = nullptr;
    for (const Entry& e : std::as_const(documents_))
      if (e.host == url.host()) owner = &e;
    if (!owner || owner->document.imageDir.isEmpty() || name.isEmpty() || name.contains(u'/') || name.contains(u'\\') ||
        name == QLatin1String(".") || name == QLatin1String(".."))
      return refuse(QWebEngineUrlRequestJob::UrlNotFound);
    const QString dir = owner->document.imageDir;
    const QString file = QDir(dir).filePath(name);
    const QFileInfo info(file);
    // The path is compared first as written, then with links resolved on both sides, so an image
    // folder that is itself reached through a link still works. A link as the file is refused even
    // if it points inside the folder. isFile() comes before canonicalFilePath(), which is empty
    // for a file that does not exist.
    if (!PathLiesUnder(file, dir) || info.isSymLink() || !info.isFile() ||
        !PathLiesUnder(info.canonicalFilePath(), QFileInfo(dir).canonicalFilePath()))
      return refuse(QWebEngineUrlRequestJob::UrlNotFound);
    auto* device = new QFile(file, job);
    if (!device->open(QIODevice::ReadOnly)) return refuse(QWebEngineUrlRequestJob::RequestFailed);
    ++served_;
    const QMimeDatabase types;
    // The type is taken from the file's content, not from its extension.
    job->reply(types.mimeTypeForFile(info, QMimeDatabase::MatchContent).name().toLatin1(), device);
    return;
  }
  refuse(QWebEngineUrlRequestJob::UrlNotFound);
}

void EditorSchemeHandler::serveSignatureImage(QWebEngineUrlRequestJob* job, const QString& host, const QString& rest) {
  // Only under an editor's host whose document has an answerer; the address itself is the
  // answerer's to check (the signatures it lists, their folder).
  std::function<void(const QString&, EditorDocument::ImageAnswer)> ask;
  // Copied out of the entry, so the call below does not depend on the entry staying in the hash
  // while the answerer runs.
  for (const Entry& e : std::as_const(documents_))
    if (e.host == host && e.document.signatureImage) ask = e.document.signatureImage;
  if (!ask || rest.isEmpty()) {
    ++refused_;
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The answer may come after the page or this handler is gone, so the callback holds guarded
  // pointers to both.
  const QPointer<QWebEngineUrlRequestJob> pending(job);
  const QPointer<EditorSchemeHandler> self(this);
  ask(QLatin1String(kSignatureImagePrefix) + rest, [pending, self](const QByteArray& type, const QByteArray& bytes) {
    if (!pending) return;  // the page went meanwhile
    if (bytes.isEmpty() || type.isEmpty()) {
      if (self) ++self->refused_;
      pending->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // Without the handler only the counting is skipped; the job still gets its reply.
    if (self) ++self->served_;
    auto* buffer = new QBuffer(pending);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    pending->reply(type, buffer);
  });
}

}  // namespace skylark
