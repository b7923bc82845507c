// The part check runs on the path the attachment record names, never on anything from the page.
#include "platform/web/MessageSchemeHandler.h"

#include "platform/foundation/SafePath.h"
#include "platform/web/HeldBodyReply.h"
#include "platform/web/MessageUrl.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWebEngineUrlRequestJob>

namespace skylark {

MessageSchemeHandler::MessageSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl MessageSchemeHandler::registerPage(const QString& token, MessagePageContent content) {
  const QUrl url = messageBodyUrl(content.account, content.row, content.revision, token);
  pages_.insert(token, std::move(content));
  return url;
}

void MessageSchemeHandler::unregisterPage(const QString& token) {
  pages_.remove(token);
  holding_.remove(token);  // the reply still ends by its limit, or with its job
}

void MessageSchemeHandler::releaseBody(const QString& token) {
  const QPointer<HeldBodyReply> reply = holding_.take(token);
  if (!reply || reply->released()) return;
  ++releasedByPage_;
  reply->release();
}

const MessagePageContent* MessageSchemeHandler::page(const QString& token) const {
  const auto it = pages_.constFind(token);
  return it == pages_.constEnd() ? nullptr : &*it;
}

void MessageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const auto refuse = [&](QWebEngineUrlRequestJob::Error error) {
    ++refused_;
    job->fail(error);
  };
  if (job->requestMethod() != "GET") return refuse(QWebEngineUrlRequestJob::RequestDenied);
  const auto parsed = parseMessageUrl(job->requestUrl());
  if (!parsed) return refuse(QWebEngineUrlRequestJob::UrlNotFound);
  if (parsed->kind == MessageUrl::Kind::Body) {
    const MessagePageContent* content = page(parsed->token);
    if (!content || content->account != parsed->account || content->row != parsed->row ||
        content->revision != parsed->index)
      return refuse(QWebEngineUrlRequestJob::UrlNotFound);
    const qsizetype first =
        content->firstScreenFirst ? HeldBodyReply::firstPartLength(content->html, kFirstScreenBytes) : content->html.size();
    if (first < content->html.size()) {
      auto* reply = new HeldBodyReply(content->html, first, job);
      // A page that never draws (or whose notice is lost) gets the rest all the same.
      QTimer::singleShot(holdLimitMs_, reply, &HeldBodyReply::release);
      holding_.insert(parsed->token, reply);
      ++held_;
      ++served_;
      job->reply(QByteArrayLiteral("text/html;charset=utf-8"), reply);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(content->html);
    buffer->open(QIODevice::ReadOnly);
    ++served_;
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
    return;
  }
  // A part: only to the page it was issued to (the page's own HTML carries the token), and only
  // one of that page's message.
  const MessagePageContent* owner = page(parsed->token);
  if (!owner || owner->account != parsed->account || owner->row != parsed->row)
    return refuse(QWebEngineUrlRequestJob::UrlNotFound);
  const auto found = owner->parts.find(parsed->index);
  const MessagePagePart* part = found == owner->parts.end() ? nullptr : &found->second;
  if (!part) return refuse(QWebEngineUrlRequestJob::UrlNotFound);
  const QFileInfo info(part->path);
  // By text, and again with every link resolved: a linked folder inside attachDir leads nowhere.
  if (owner->attachDir.isEmpty() || !PathLiesUnder(part->path, owner->attachDir) || info.isSymLink() || !info.isFile() ||
      !PathLiesUnder(info.canonicalFilePath(), QFileInfo(owner->attachDir).canonicalFilePath()))
    return refuse(QWebEngineUrlRequestJob::RequestDenied);
  auto* file = new QFile(part->path, job);
  if (!file->open(QIODevice::ReadOnly)) return refuse(QWebEngineUrlRequestJob::RequestFailed);
  ++served_;
  job->reply(part->mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : part->mimeType, file);
}

}  // namespace skylark
