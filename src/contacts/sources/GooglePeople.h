// A Gmail account's Google contacts, read through Google's People API: the account's connections
// (names, mails, group memberships, photos) and its contact groups, paged by 1,000, each page handed
// on as it arrives and dropped once handed. The first read takes every page and keeps the sync token
// Google hands back; later reads ask only the changes since, and an expired token starts a full read
// again. What a change needs of the earlier reads (each person's mails) is kept in a file, one line
// a person, read and written a line at a time, never held whole in memory. Every request runs on the caller's thread
// (the address store's writer queue) through the HTTP engine, with a deadline over the whole read,
// a cap on each answer and a bound on the pages; a page of people is read as its text arrives
// (on the engine's thread), never held as one text. The bearer token goes only to the API's host
// and no password is ever sent.
#pragma once

#include "contacts/pictures/WebPictureFetch.h"
#include "contacts/store/ContactsSource.h"
#include "platform/net/HttpEngine.h"

#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace skylark {

inline const QString kGooglePeopleErrorDomain = QStringLiteral("com.skylark.googlepeople");
enum GooglePeopleErrorCode : int {
  kPeopleBadReply = 1,       // not the JSON the API sends, or beyond its bounds
  kPeopleNoToken = 2,        // no access token for the account
  kPeopleDenied = 3,         // the token does not carry the contacts scope
  kPeopleSyncExpired = 4,    // the stored sync token is too old: a full read is needed
  kPeopleServerError = 5,    // another refusal or failure of the server
  kPeopleNetworkError = 6,   // no answer, or none within the deadline
  kPeopleTooMany = 7,        // more pages than a read may take
};

// One person as a connections page lists it.
struct GooglePerson {
  QString resourceName;  // "people/c…"
  QString displayName, givenName, familyName;
  QStringList mails;
  QStringList groups;  // "contactGroups/…" of its memberships
  QString photoUrl;    // the first photo that is not Google's default one
  bool deleted = false;  // an incremental page's removal
};

struct GooglePeoplePage {
  QList<GooglePerson> people;
  QString nextPageToken;
  QString nextSyncToken;
};

struct GoogleGroup {
  QString resourceName;  // "contactGroups/…"
  QString name, formattedName;
  bool system = false;
};

struct GoogleGroupsPage {
  QList<GoogleGroup> groups;
  QString nextPageToken;
};

// A connections page; at most kMaxPerPage people, each with at most kMaxMails mails and
// kMaxMemberships groups (the rest ignored); texts longer than kMaxText are cut, and a page with
// any string over 64 KiB, or nested deeper than 32, is refused.
Error ParsePeoplePage(const QByteArray& body, GooglePeoplePage* out);
Error ParsePeoplePage(QByteArray&& body, GooglePeoplePage* out);  // the body freed once parsed
// A connections page read as its text arrives, never held whole: each person is put in the page
// as soon as its JSON closes. The text is bounded by `cap` bytes, its nesting, its strings and the
// values of each person; a text that is not such a page, or goes past a bound, is refused
// (kPeopleBadReply) with the place it went wrong.
class GooglePeoplePageStream {
 public:
  GooglePeoplePageStream(GooglePeoplePage* out, qint64 cap);
  ~GooglePeoplePageStream();
  Error feed(QByteArrayView piece);
  Error finish();  // the text ended: the page's tokens are set once it was whole

 private:
  struct State;
  static Error badReply(const Error& e);
  GooglePeoplePage* out_;
  std::unique_ptr<State> state_;
};
Error ParseGroupsPage(const QByteArray& body, GoogleGroupsPage* out);
// The reason of an error answer ("EXPIRED_SYNC_TOKEN", "PERMISSION_DENIED", …), empty when none.
QString PeopleErrorReason(const QByteArray& body);

// The store's records of the people: one a mail with the person's display name (the first person
// of a mail wins), and one group a contact group with its members. A system group takes the id
// after "contactGroups/" as name and type; a user group its formatted name, else its name, else
// that id. Groups and people carry provider 2 and the account's address.
ContactsBatch contactsOfPeople(const QList<GooglePerson>& people, const QList<GoogleGroup>& groups, const QString& account);

class GooglePeopleSource final : public ContactsSource {
 public:
  static constexpr int kPageSize = 1000;
  static constexpr int kMaxPerPage = 2000;
  static constexpr int kMaxMails = 20;
  static constexpr int kMaxMemberships = 100;
  static constexpr int kMaxText = 512;

  struct Options {
    QString account;  // the Gmail address
    QUrl api = QUrl(QStringLiteral("https://people.googleapis.com"));
    // The account's access token; `force` asks a fresh one after the server refused the last.
    // Blocks at most its own bound; none when the account has no token.
    std::function<std::optional<QString>(bool force)> token;
    // Whether the account asks its contacts (its switch, and the contacts scope granted).
    std::function<bool()> enabled;
    std::shared_ptr<http::HttpEngine> engine;
    QString caFile;
    std::chrono::milliseconds deadline{std::chrono::seconds(120)};  // the whole read
    qint64 pageCap = 16ll * 1024 * 1024;
    int maxPages = 200;
    int maxRetries = 3;  // of one request after 429 or 503
    std::chrono::milliseconds longestPause{std::chrono::seconds(30)};
    // Waits before a retry; the thread sleeps when none.
    std::function<void(std::chrono::milliseconds)> pause;
    // The people's photos (not Google's default ones), fetched without the token or any other
    // credential, https only and to public addresses only; none: no photos. At most maxPhotos
    // new ones a read, all within photoDeadline; a photo once had is kept by its address.
    std::shared_ptr<WebPictureFetch> photos;
    int maxPhotos = 300;
    std::chrono::milliseconds photoDeadline{std::chrono::seconds(30)};
    // Where the sync token and each person's mails as of the last good read are kept (owner-only),
    // so that the first read after a restart asks only the changes; read a line at a time, at most
    // kMaxKeptBytes. None: a file of this source's own, gone with it.
    QString keptFile;
  };
  static constexpr qint64 kMaxKeptBytes = 256ll * 1024 * 1024;

  explicit GooglePeopleSource(Options options);

  qint64 provider() const override { return 2; }
  QString account() const override { return options_.account; }
  // The pages of one read gathered: every person after a full read, the changes only (the removed
  // people not at all) after a read of the changes.
  std::optional<ContactsBatch> read() override;
  PagedRead readPages(ContactsPageSink& sink) override;

  // The account went: what was kept of it on disk goes too.
  void discardKept();
  // The photo the last read brought for the mail (lower-cased), from memory: null when none.
  QImage photoFor(const QString& mail) const;

  // The outcome of the last read and whether it was incremental (for tests and the log).
  Error lastError() const;
  bool lastReadIncremental() const;
  int requestsMade() const;

 private:
  struct Answer {
    Error error;
    int status = 0;
    QByteArray body;
  };
  // `page`: a 200 answer is read into it as a connections page as it arrives (no body kept).
  Answer get(const QUrl& url, std::chrono::steady_clock::time_point end, GooglePeoplePage* page = nullptr);
  Error readPeople(bool incremental, const QList<GoogleGroup>& groups, ContactsPageSink& sink, std::chrono::steady_clock::time_point end);
  Error readGroups(std::chrono::steady_clock::time_point end, QList<GoogleGroup>* out);
  void finish(const Error& e, bool incremental);
  void loadKept();  // once, before the first read: the sync token of the kept file
  QString keptPath();  // the kept file, or one of this source's own when none is given
  // The batch's photos by lower-case mail, the new ones fetched now (at most `budget` of them).
  void addPhotos(const QList<GooglePerson>& people, ContactsBatch* batch, int* budget);

  Options options_;
  mutable std::mutex mutex_;  // the state below, read from any thread
  QString syncToken_;
  std::unique_ptr<QTemporaryDir> ownDir_;  // where the people are kept when no file is given
  Error lastError_;
  bool lastIncremental_ = false;
  int requests_ = 0;
  bool keptLoaded_ = false;
  bool photosLoaded_ = false;  // the photos of everyone kept were asked since the start
  QString token_;
  QHash<QString, QImage> photoCache_;  // by photo address; a null image: not a picture
  QHash<QString, QImage> photoByMail_;  // of the people read, by lower-case mail
};

// The one source of each Gmail address, shared by every caller: a look-up that makes the source
// when there is none, in one locked step, so two first asks never make two.
class GooglePeopleSources {
 public:
  virtual ~GooglePeopleSources() = default;
  std::shared_ptr<GooglePeopleSource> sourceFor(const QString& account, const std::function<GooglePeopleSource::Options()>& make);
  // The account was removed: its source (and what it kept) goes.
  void forget(const QString& account);
  // Every source but those of these addresses goes (accounts removed or switched off).
  void keepOnly(const QStringList& accounts);
  QStringList accounts() const;
  // The photos the sources already hold for the mail, from memory (no network), each under its
  // account's address, in the addresses' order; only the accounts `asks` lets through (all: none).
  QList<std::pair<QString, QImage>> photosFor(const QString& mail, const std::function<bool(const QString& account)>& asks = {}) const;

 private:
  mutable std::mutex mutex_;
  QHash<QString, std::shared_ptr<GooglePeopleSource>> sources_;
};

}  // namespace skylark
