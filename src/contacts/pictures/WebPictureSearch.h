// The pictures of strangers looked up on the web, when the user asked for it: Gravatar's picture
// of an address (https://<host>/avatar/<md5 of the address>?s=256&d=404). Each address is asked
// at most once at a time; a 404 and a picture are final for the run, any other answer (an error,
// a server's failure, bytes that are no picture) is asked again a day later at the earliest.
// Every request goes through WebPictureFetch. Found pictures go to `found`; main thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

#include "contacts/pictures/WebPictureFetch.h"

namespace skylark {

class WebPictureSearch : public std::enable_shared_from_this<WebPictureSearch> {
 public:
  static constexpr int kMaxRunning = 4;  // look-ups at once; more wait for a later paint
  static constexpr qint64 kRetrySeconds = 24 * 60 * 60;

  struct Options {
    QString gravatarHost = QStringLiteral("gravatar.com");
    std::function<QDateTime()> now;  // none: the wall clock
    // Gravatar has no picture of the address (asked again at each search of it while that
    // stands): the next source may be asked. And cancelAll was called.
    std::function<void(const QString& mail)> notFound;
    std::function<void()> cancelled;
  };
  enum class State { Unknown, Running, Found, None, Failed };
  using Found = std::function<void(const QString& mail, const QByteArray& bytes)>;

  static std::shared_ptr<WebPictureSearch> create(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found);

  // Looks the address up unless it is running, answered for good, failed less than a day ago, or
  // kMaxRunning look-ups run already. True when a request is to go out (it is made on the main
  // queue's next turn, after the paint that asked).
  bool search(const QString& mail);
  // Every running look-up cancelled (their answers are dropped); later searches start again.
  void cancelAll();
  State stateOf(const QString& mail) const;
  int running() const { return int(tokens_.size()); }
  qint64 requests() const { return requests_; }

  static QUrl gravatarUrl(const QString& host, const QString& mail);

 private:
  WebPictureSearch(std::shared_ptr<WebPictureFetch> fetch, Options options, Found found);
  QDateTime now() const { return options_.now ? options_.now() : QDateTime::currentDateTimeUtc(); }
  void answered(const QString& mail, quint64 generation, const WebPictureFetch::Answer& answer);
  // The request of a search asked for (nothing when it was cancelled since).
  void start(const QString& mail, quint64 generation);

  struct Entry {
    State state = State::Unknown;
    QDateTime retryAt;
  };
  std::shared_ptr<WebPictureFetch> fetch_;
  Options options_;
  Found found_;
  QHash<QString, Entry> entries_;
  QHash<QString, std::shared_ptr<WebPictureFetch::Token>> tokens_;
  quint64 generation_ = 0;
  qint64 requests_ = 0;
};

}  // namespace skylark
