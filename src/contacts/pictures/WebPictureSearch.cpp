// The pictures of strangers looked up on the web.
#include "contacts/pictures/WebPictureSearch.h"

#include <QCryptographicHash>

#include "contacts/pictures/PictureDecoder.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {

std::shared_ptr<WebPictureSearch> WebPictureSearch::create(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found) {
  return std::shared_ptr<WebPictureSearch>(new WebPictureSearch(std::move(fetch), std::move(options), std::move(found)));
}

WebPictureSearch::WebPictureSearch(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found)
    : fetch_(std::move(fetch)), options_(std::move(options)), found_(std::move(found)) {}

QUrl WebPictureSearch::gravatarUrl(const QString& host, const QString& mail) {
  const QByteArray hash = QCryptographicHash::hash(mail.trimmed().toLower().toUtf8(), QCryptographicHash::Md5).toHex();
  return QUrl(QStringLiteral("https://%1/avatar/%2?s=256&d=404").arg(host, QString::fromLatin1(hash)));
}

// An address never searched reads as Unknown; value() adds no entry for it.
WebPictureSearch::State WebPictureSearch::stateOf(const QString& mail) const {
  return entries_.value(mail.trimmed().toLower()).state;
}

bool WebPictureSearch::search(const QString& address) {
  const QString mail = address.trimmed().toLower();
  // Tested before entries_[mail], which would insert an entry. Look-ups not yet started count too,
  // as their null tokens hold places.
  if (mail.isEmpty() || !mail.contains(QLatin1Char('@')) || tokens_.size() >= kMaxRunning) return false;
  Entry& entry = entries_[mail];
  switch (entry.state) {
    case State::None:
      if (options_.notFound) options_.notFound(mail);
      return false;
    case State::Running:
    case State::Found:
      return false;
    case State::Failed:
      // A failure at 10:00 on Monday is refused until 10:00 on Tuesday, then falls to the same
      // path as Unknown.
      if (now() < entry.retryAt) return false;
      break;
    case State::Unknown:
      break;
  }
  entry.state = State::Running;
  ++requests_;
  // The place is taken now; the request is made after the paint that asked (a row's drawing never
  // waits on the making of a request).
  tokens_.insert(mail, nullptr);
  MainQueue::shared()->async([weak = weak_from_this(), mail, generation = generation_] {
    if (const auto self = weak.lock()) self->start(mail, generation);
  });
  return true;
}

void WebPictureSearch::start(const QString& mail, quint64 generation) {
  if (generation != generation_ || !tokens_.contains(mail)) return;  // cancelled meanwhile
  std::weak_ptr<WebPictureSearch> weak = weak_from_this();
  // The callback holds the search weakly, so a fetch still running does not keep it alive.
  tokens_.insert(mail, fetch_->get(gravatarUrl(options_.gravatarHost, mail), MainQueue::shared(),
                                   [weak, mail, generation](const WebPictureFetch::Answer& answer) {
                                     if (const auto self = weak.lock()) self->answered(mail, generation, answer);
                                   }));
}

void WebPictureSearch::answered(const QString& mail, quint64 generation, const WebPictureFetch::Answer& answer) {
  // Without this, a late answer from before cancelAll() would remove the token of a newer look-up
  // of the same address.
  if (generation != generation_) return;  // cancelled: the entry was reset already
  tokens_.remove(mail);
  Entry& entry = entries_[mail];
  // A 200 carrying an HTML page fails the sniff and ends as Failed, to be retried, not as Found.
  const bool picture = answer.error.ok() && answer.status == 200 && PictureDecoder::isReadable(PictureDecoder::sniff(answer.body));
  if (answer.error.ok() && answer.status == 404) {
    entry.state = State::None;
    if (options_.notFound) options_.notFound(mail);
  } else if (picture) {
    entry.state = State::Found;
    if (found_) found_(mail, answer.body);
  } else {
    entry.state = State::Failed;
    entry.retryAt = now().addSecs(kRetrySeconds);
  }
}

void WebPictureSearch::cancelAll() {
  // Raised first, so queued start() calls and answers under way carry an old number and drop out.
  ++generation_;
  for (auto it = tokens_.begin(); it != tokens_.end(); ++it) {
    // Null while start() has not run yet: there is no request to cancel.
    if (it.value()) it.value()->cancel();
    entries_.remove(it.key());
  }
  tokens_.clear();
  if (options_.cancelled) options_.cancelled();
}

}  // namespace skylark
