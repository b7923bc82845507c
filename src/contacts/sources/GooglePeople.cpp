// Google contacts through the People API.
#include "contacts/sources/GooglePeople.h"

#include "contacts/pictures/PictureDecoder.h"
#include "contacts/sources/VCardFolder.h"
#include "model/AddressModel.h"
#include "platform/foundation/SerialQueue.h"
#include "model/GroupModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace skylark {

namespace {

using SteadyClock = std::chrono::steady_clock;

const QString kGroupPrefix = QStringLiteral("contactGroups/");

Error peopleError(int code, const QString& text) { return Error(kGooglePeopleErrorDomain, code, text); }

QString bounded(const QJsonValue& v) { return v.toString().left(GooglePeopleSource::kMaxText); }

// The value marked primary in a list of names, else the first.
QJsonObject primaryOf(const QJsonArray& list) {
  for (const QJsonValue& v : list) {
    if (v.toObject().value(QStringLiteral("metadata")).toObject().value(QStringLiteral("primary")).toBool()) return v.toObject();
  }
  return list.isEmpty() ? QJsonObject() : list.first().toObject();
}

GooglePerson personOf(const QJsonObject& o) {
  GooglePerson p;
  p.resourceName = bounded(o.value(QStringLiteral("resourceName")));
  p.deleted = o.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("deleted")).toBool();
  const QJsonObject name = primaryOf(o.value(QStringLiteral("names")).toArray());
  p.displayName = bounded(name.value(QStringLiteral("displayName")));
  p.givenName = bounded(name.value(QStringLiteral("givenName")));
  p.familyName = bounded(name.value(QStringLiteral("familyName")));
  for (const QJsonValue& v : o.value(QStringLiteral("emailAddresses")).toArray()) {
    const QString mail = bounded(v.toObject().value(QStringLiteral("value"))).trimmed();
    if (!mail.isEmpty() && mail.contains(QLatin1Char('@')) && p.mails.size() < GooglePeopleSource::kMaxMails && !p.mails.contains(mail, Qt::CaseInsensitive))
      p.mails << mail;
  }
  for (const QJsonValue& v : o.value(QStringLiteral("memberships")).toArray()) {
    const QString group = bounded(v.toObject().value(QStringLiteral("contactGroupMembership")).toObject().value(QStringLiteral("contactGroupResourceName")));
    if (group.startsWith(kGroupPrefix) && p.groups.size() < GooglePeopleSource::kMaxMemberships && !p.groups.contains(group)) p.groups << group;
  }
  for (const QJsonValue& v : o.value(QStringLiteral("photos")).toArray()) {
    const QJsonObject photo = v.toObject();
    if (photo.value(QStringLiteral("default")).toBool()) continue;
    const QString url = photo.value(QStringLiteral("url")).toString();
    if (url.size() <= 2048 && QUrl(url).scheme() == QStringLiteral("https")) {
      p.photoUrl = url;
      break;
    }
  }
  return p;
}

bool objectOf(const QByteArray& body, QJsonObject* out) {
  QJsonParseError e;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
  if (e.error != QJsonParseError::NoError || !doc.isObject()) return false;
  *out = doc.object();
  return true;
}

}  // namespace

Error ParsePeoplePage(const QByteArray& body, GooglePeoplePage* out) {
  *out = {};
  QJsonObject o;
  if (!objectOf(body, &o)) return peopleError(kPeopleBadReply, QStringLiteral("Google's answer is not a contacts page."));
  const QJsonArray list = o.value(QStringLiteral("connections")).toArray();
  if (list.size() > GooglePeopleSource::kMaxPerPage) return peopleError(kPeopleBadReply, QStringLiteral("Google's contacts page lists more people than asked."));
  for (const QJsonValue& v : list) {
    GooglePerson p = personOf(v.toObject());
    if (!p.resourceName.isEmpty()) out->people << std::move(p);
  }
  out->nextPageToken = bounded(o.value(QStringLiteral("nextPageToken")));
  out->nextSyncToken = bounded(o.value(QStringLiteral("nextSyncToken")));
  return Error::none();
}

Error ParseGroupsPage(const QByteArray& body, GoogleGroupsPage* out) {
  *out = {};
  QJsonObject o;
  if (!objectOf(body, &o)) return peopleError(kPeopleBadReply, QStringLiteral("Google's answer is not a list of groups."));
  const QJsonArray list = o.value(QStringLiteral("contactGroups")).toArray();
  if (list.size() > GooglePeopleSource::kMaxPerPage) return peopleError(kPeopleBadReply, QStringLiteral("Google lists more groups than asked."));
  for (const QJsonValue& v : list) {
    const QJsonObject g = v.toObject();
    GoogleGroup group;
    group.resourceName = bounded(g.value(QStringLiteral("resourceName")));
    if (!group.resourceName.startsWith(kGroupPrefix)) continue;
    group.name = bounded(g.value(QStringLiteral("name")));
    group.formattedName = bounded(g.value(QStringLiteral("formattedName")));
    group.system = g.value(QStringLiteral("groupType")).toString() == QStringLiteral("SYSTEM_CONTACT_GROUP");
    out->groups << std::move(group);
  }
  out->nextPageToken = bounded(o.value(QStringLiteral("nextPageToken")));
  return Error::none();
}

QString PeopleErrorReason(const QByteArray& body) {
  QJsonObject o;
  if (!objectOf(body.left(64 * 1024), &o)) return {};
  const QJsonObject error = o.value(QStringLiteral("error")).toObject();
  for (const QJsonValue& d : error.value(QStringLiteral("details")).toArray()) {
    const QString reason = bounded(d.toObject().value(QStringLiteral("reason")));
    if (!reason.isEmpty()) return reason;
  }
  return bounded(error.value(QStringLiteral("status")));
}

ContactsBatch contactsOfPeople(const QList<GooglePerson>& people, const QList<GoogleGroup>& groups, const QString& account) {
  ContactsBatch batch;
  QHash<QString, AddressPtr> byMail;
  QHash<QString, QList<AddressPtr>> members;
  for (const GooglePerson& p : people) {
    if (p.deleted) continue;
    QList<AddressPtr> records;
    for (const QString& mail : p.mails) {
      const QString key = mail.toLower();
      if (byMail.contains(key)) continue;  // the first person of a mail wins
      AddressPtr a = p.displayName.isEmpty() && (!p.givenName.isEmpty() || !p.familyName.isEmpty())
                         ? AddressModel::initWithMail(mail, p.givenName, p.familyName, QString(), QString(), std::nullopt)
                         : AddressModel::initWithMailName(mail, p.displayName);
      if (!a) continue;
      a->setProvider(2);
      a->setAccountMail(account);
      byMail.insert(key, a);
      batch.addresses << a;
      records << a;
    }
    for (const QString& g : p.groups) members[g] << records;
  }
  for (const GoogleGroup& g : groups) {
    const QString id = g.resourceName.mid(kGroupPrefix.size());
    auto group = GroupModel::init();
    group->setIdx(g.resourceName);
    if (g.system) {
      group->setName(id);
      group->setType(id);
    } else {
      group->setName(!g.formattedName.isEmpty() ? g.formattedName : !g.name.isEmpty() ? g.name : id);
    }
    group->setProviderGroup(2);
    group->setAddresses(std::make_shared<QList<AddressPtr>>(members.value(g.resourceName)));
    batch.groups << group;
  }
  return batch;
}

GooglePeopleSource::GooglePeopleSource(Options options) : options_(std::move(options)) {
  if (!options_.engine) options_.engine = http::HttpEngine::create();
}

Error GooglePeopleSource::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool GooglePeopleSource::lastReadIncremental() const {
  std::lock_guard lock(mutex_);
  return lastIncremental_;
}

int GooglePeopleSource::requestsMade() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

GooglePeopleSource::Answer GooglePeopleSource::get(const QUrl& url, SteadyClock::time_point end) {
  Answer answer;
  bool refreshed = false;
  bool askFresh = false;
  int retries = 0;
  // The token goes to the API's own host only, over https (http to a loopback stand-in alone).
  const bool ownHost = url.host() == options_.api.host() && url.port() == options_.api.port() && url.scheme() == options_.api.scheme();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
    if (left <= std::chrono::milliseconds(0)) {
      answer.error = peopleError(kPeopleNetworkError, QStringLiteral("Google's contacts did not answer in time."));
      return answer;
    }
    QString token;
    {
      std::lock_guard lock(mutex_);
      token = token_;
    }
    if (token.isEmpty() || askFresh) {
      const std::optional<QString> fresh = options_.token ? options_.token(askFresh) : std::nullopt;
      askFresh = false;
      if (!fresh || fresh->isEmpty()) {
        answer.error = peopleError(kPeopleNoToken, QStringLiteral("The account has no sign-in for its Google contacts."));
        return answer;
      }
      token = *fresh;
      std::lock_guard lock(mutex_);
      token_ = token;
    }
    http::HttpRequestSpec spec;
    spec.url = url;
    spec.caFile = options_.caFile;
    spec.deadline = left;
    spec.stallLimit = std::min<std::chrono::milliseconds>(left, std::chrono::seconds(30));
    spec.bodyCap = options_.pageCap;
    spec.allowCompressedResponse = true;
    spec.headers.append({QByteArray("Accept"), QByteArray("application/json")});
    if (ownHost) spec.headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
    {
      std::lock_guard lock(mutex_);
      ++requests_;
    }
    const http::HttpResult r = options_.engine->start(std::move(spec))->wait(left + std::chrono::seconds(1));
    if (!r.error.ok()) {
      answer.error = peopleError(kPeopleNetworkError, QStringLiteral("Google's contacts could not be read: %1").arg(r.error.description));
      return answer;
    }
    answer.status = r.status;
    answer.body = r.body;
    if (r.status == 401 && !refreshed) {
      refreshed = true;  // once: the token may have expired since it was handed out
      askFresh = true;
      continue;
    }
    if ((r.status == 429 || r.status == 503) && retries < options_.maxRetries) {
      ++retries;
      bool isNumber = false;
      const qint64 asked = r.header("Retry-After").trimmed().toLongLong(&isNumber);
      std::chrono::milliseconds wait = isNumber && asked >= 0 ? std::chrono::milliseconds(asked * 1000) : std::chrono::milliseconds(1000 << retries);
      wait = std::min(wait, options_.longestPause);
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      if (wait >= remaining) {
        answer.error = peopleError(kPeopleServerError, QStringLiteral("Google's contacts are busy; they are read again later."));
        return answer;
      }
      if (options_.pause) options_.pause(wait);
      else std::this_thread::sleep_for(wait);
      continue;
    }
    if (r.status == 200) return answer;
    const QString reason = PeopleErrorReason(r.body);
    if (r.status == 410 || reason == QStringLiteral("EXPIRED_SYNC_TOKEN"))
      answer.error = peopleError(kPeopleSyncExpired, QStringLiteral("The contacts' sync token has expired."));
    else if (r.status == 403)
      answer.error = peopleError(kPeopleDenied, QStringLiteral("The account has not allowed access to its Google contacts."));
    else if (r.status == 401)
      answer.error = peopleError(kPeopleNoToken, QStringLiteral("Google refused the account's sign-in for its contacts."));
    else
      answer.error = peopleError(kPeopleServerError, QStringLiteral("Google's contacts answered %1.").arg(r.status));
    return answer;
  }
}

Error GooglePeopleSource::readPeople(bool incremental, SteadyClock::time_point end) {
  QString sync;
  QHash<QString, GooglePerson> people;
  QList<QString> order;
  if (incremental) {
    std::lock_guard lock(mutex_);
    sync = syncToken_;
    people = people_;
    order = order_;
  }
  QString pageToken;
  QString nextSync;
  for (int page = 0;; ++page) {
    if (page >= options_.maxPages) return peopleError(kPeopleTooMany, QStringLiteral("Google lists more contacts than are read."));
    QUrl url = options_.api;
    url.setPath(QStringLiteral("/v1/people/me/connections"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("personFields"), QStringLiteral("names,emailAddresses,memberships,photos"));
    q.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
    q.addQueryItem(QStringLiteral("requestSyncToken"), QStringLiteral("true"));
    if (!pageToken.isEmpty()) q.addQueryItem(QStringLiteral("pageToken"), pageToken);
    if (!sync.isEmpty()) q.addQueryItem(QStringLiteral("syncToken"), sync);
    url.setQuery(q);
    const Answer a = get(url, end);
    if (!a.error.ok()) return a.error;
    GooglePeoplePage parsed;
    if (const Error e = ParsePeoplePage(a.body, &parsed); !e.ok()) return e;
    for (GooglePerson& p : parsed.people) {
      if (p.deleted) {
        if (people.remove(p.resourceName)) order.removeOne(p.resourceName);
        continue;
      }
      if (!people.contains(p.resourceName)) order << p.resourceName;
      people.insert(p.resourceName, std::move(p));
    }
    if (!parsed.nextSyncToken.isEmpty()) nextSync = parsed.nextSyncToken;
    if (parsed.nextPageToken.isEmpty()) break;
    if (parsed.nextPageToken == pageToken) return peopleError(kPeopleBadReply, QStringLiteral("Google's contacts pages do not advance."));
    pageToken = parsed.nextPageToken;
  }
  std::lock_guard lock(mutex_);
  people_ = std::move(people);
  order_ = std::move(order);
  syncToken_ = nextSync;
  return Error::none();
}

Error GooglePeopleSource::readGroups(SteadyClock::time_point end, QList<GoogleGroup>* out) {
  QString pageToken;
  for (int page = 0;; ++page) {
    if (page >= options_.maxPages) return peopleError(kPeopleTooMany, QStringLiteral("Google lists more groups than are read."));
    QUrl url = options_.api;
    url.setPath(QStringLiteral("/v1/contactGroups"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
    if (!pageToken.isEmpty()) q.addQueryItem(QStringLiteral("pageToken"), pageToken);
    url.setQuery(q);
    const Answer a = get(url, end);
    if (!a.error.ok()) return a.error;
    GoogleGroupsPage parsed;
    if (const Error e = ParseGroupsPage(a.body, &parsed); !e.ok()) return e;
    *out << parsed.groups;
    if (parsed.nextPageToken.isEmpty() || parsed.nextPageToken == pageToken) return Error::none();
    pageToken = parsed.nextPageToken;
  }
}

void GooglePeopleSource::finish(const Error& e, bool incremental) {
  std::lock_guard lock(mutex_);
  lastError_ = e;
  lastIncremental_ = incremental;
}

// The kept file: {"version": 1, "account", "syncToken", "people": [{"r", "d", "g", "f", "m", "gr",
// "p"}]}. A file of another account, another version or beyond the bounds is ignored (a full
// read then follows).
void GooglePeopleSource::loadKept() {
  if (keptLoaded_ || options_.keptFile.isEmpty()) return;
  keptLoaded_ = true;
  QFile file(options_.keptFile);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxKeptBytes) return;
  const QJsonObject o = QJsonDocument::fromJson(file.read(kMaxKeptBytes)).object();
  if (o.value(QStringLiteral("version")).toInt() != 1 ||
      o.value(QStringLiteral("account")).toString().compare(options_.account, Qt::CaseInsensitive) != 0)
    return;
  const QString sync = o.value(QStringLiteral("syncToken")).toString();
  const QJsonArray list = o.value(QStringLiteral("people")).toArray();
  if (sync.isEmpty() || list.size() > qsizetype(options_.maxPages) * kMaxPerPage) return;
  auto texts = [](const QJsonValue& v, int most) {
    QStringList out;
    for (const QJsonValue& t : v.toArray()) {
      if (out.size() >= most) break;
      out << bounded(t);
    }
    return out;
  };
  QHash<QString, GooglePerson> people;
  QList<QString> order;
  people.reserve(list.size());
  for (const QJsonValue& v : list) {
    const QJsonObject p = v.toObject();
    GooglePerson person;
    person.resourceName = bounded(p.value(QStringLiteral("r")));
    if (person.resourceName.isEmpty() || people.contains(person.resourceName)) continue;
    person.displayName = bounded(p.value(QStringLiteral("d")));
    person.givenName = bounded(p.value(QStringLiteral("g")));
    person.familyName = bounded(p.value(QStringLiteral("f")));
    person.mails = texts(p.value(QStringLiteral("m")), kMaxMails);
    person.groups = texts(p.value(QStringLiteral("gr")), kMaxMemberships);
    person.photoUrl = p.value(QStringLiteral("p")).toString().left(4096);
    order << person.resourceName;
    people.insert(person.resourceName, std::move(person));
  }
  std::lock_guard lock(mutex_);
  syncToken_ = sync;
  people_ = std::move(people);
  order_ = std::move(order);
}

void GooglePeopleSource::saveKept() {
  if (options_.keptFile.isEmpty()) return;
  QJsonArray list;
  QString sync;
  {
    std::lock_guard lock(mutex_);
    sync = syncToken_;
    for (const QString& name : std::as_const(order_)) {
      const GooglePerson& p = people_[name];
      list.append(QJsonObject{{QStringLiteral("r"), p.resourceName},
                              {QStringLiteral("d"), p.displayName},
                              {QStringLiteral("g"), p.givenName},
                              {QStringLiteral("f"), p.familyName},
                              {QStringLiteral("m"), QJsonArray::fromStringList(p.mails)},
                              {QStringLiteral("gr"), QJsonArray::fromStringList(p.groups)},
                              {QStringLiteral("p"), p.photoUrl}});
    }
  }
  if (sync.isEmpty()) return discardKept();
  const QJsonObject o{{QStringLiteral("version"), 1},
                      {QStringLiteral("account"), options_.account},
                      {QStringLiteral("syncToken"), sync},
                      {QStringLiteral("people"), list}};
  QSaveFile file(options_.keptFile);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
  file.commit();
}

void GooglePeopleSource::discardKept() {
  if (!options_.keptFile.isEmpty()) QFile::remove(options_.keptFile);
}

std::optional<ContactsBatch> GooglePeopleSource::read() {
  if (options_.enabled && !options_.enabled()) {
    finish(peopleError(kPeopleDenied, QStringLiteral("The account does not import its Google contacts.")), false);
    return std::nullopt;
  }
  loadKept();
  const SteadyClock::time_point end = SteadyClock::now() + options_.deadline;
  bool incremental = false;
  {
    std::lock_guard lock(mutex_);
    incremental = !syncToken_.isEmpty();
  }
  Error e = readPeople(incremental, end);
  if (e.code == kPeopleSyncExpired && incremental) {
    incremental = false;
    e = readPeople(false, end);
  }
  QList<GoogleGroup> groups;
  if (e.ok()) e = readGroups(end, &groups);
  finish(e, incremental);
  if (!e.ok()) return std::nullopt;
  saveKept();
  QList<GooglePerson> people;
  {
    std::lock_guard lock(mutex_);
    people.reserve(order_.size());
    for (const QString& name : std::as_const(order_)) people << people_.value(name);
  }
  ContactsBatch batch = contactsOfPeople(people, groups, options_.account);
  addPhotos(people, &batch);
  return batch;
}

void GooglePeopleSource::addPhotos(const QList<GooglePerson>& people, ContactsBatch* batch) {
  if (!options_.photos) return;
  QStringList wanted;
  {
    std::lock_guard lock(mutex_);
    for (const GooglePerson& p : people)
      if (!p.photoUrl.isEmpty() && !p.mails.isEmpty() && !photoCache_.contains(p.photoUrl) && !wanted.contains(p.photoUrl) && wanted.size() < options_.maxPhotos)
        wanted << p.photoUrl;
  }
  if (!wanted.isEmpty()) {
    // The fetches run side by side on the engine; each answer lands on this one queue.
    struct Pending {
      std::mutex mutex;
      std::condition_variable done;
      int left = 0;
      QHash<QString, QImage> images;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = int(wanted.size());
    const auto queue = SerialQueue::create(QStringLiteral("google photos"));
    QList<std::shared_ptr<WebPictureFetch::Token>> tokens;
    for (const QString& url : std::as_const(wanted)) {
      tokens << options_.photos->get(QUrl(url), queue, [pending, url](const WebPictureFetch::Answer& a) {
        QImage image;
        if (a.error.ok() && a.status / 100 == 2) {
          PictureLimits limits;
          limits.maxBytes = VCardFolder::kMaxPhotoBytes;
          if (a.body.size() > VCardFolder::kMaxPhotoBytes || !PictureDecoder::decode(a.body, &image, limits).ok()) image = QImage();
          else if (image.width() > VCardFolder::kPhotoSide || image.height() > VCardFolder::kPhotoSide)
            image = image.scaled(VCardFolder::kPhotoSide, VCardFolder::kPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        std::lock_guard lock(pending->mutex);
        pending->images.insert(url, image);
        --pending->left;
        pending->done.notify_all();
      });
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, options_.photoDeadline, [&] { return pending->left == 0; }))
      for (const auto& t : std::as_const(tokens)) t->cancel();
    const QHash<QString, QImage> got = pending->images;
    lock.unlock();
    std::lock_guard own(mutex_);
    if (photoCache_.size() > 20 * options_.maxPhotos) photoCache_.clear();  // kept bounded; the next reads fetch again
    for (auto it = got.cbegin(); it != got.cend(); ++it) photoCache_.insert(it.key(), it.value());
  }
  std::lock_guard lock(mutex_);
  photoByMail_.clear();
  for (const GooglePerson& p : people) {
    const QImage image = photoCache_.value(p.photoUrl);
    if (image.isNull()) continue;
    for (const QString& mail : p.mails) {
      batch->photos.insert(mail.toLower(), image);
      photoByMail_.insert(mail.toLower(), image);
    }
  }
}

QImage GooglePeopleSource::photoFor(const QString& mail) const {
  std::lock_guard lock(mutex_);
  return photoByMail_.value(mail.trimmed().toLower());
}

std::shared_ptr<GooglePeopleSource> GooglePeopleSources::sourceFor(const QString& account, const std::function<GooglePeopleSource::Options()>& make) {
  const QString key = account.trimmed().toLower();
  std::lock_guard lock(mutex_);
  auto& slot = sources_[key];
  if (!slot && make) slot = std::make_shared<GooglePeopleSource>(make());
  return slot;
}

void GooglePeopleSources::forget(const QString& account) {
  std::shared_ptr<GooglePeopleSource> gone;
  {
    std::lock_guard lock(mutex_);
    gone = sources_.take(account.trimmed().toLower());
  }
  if (gone) gone->discardKept();
}

void GooglePeopleSources::keepOnly(const QStringList& accounts) {
  QSet<QString> kept;
  for (const QString& a : accounts) kept.insert(a.trimmed().toLower());
  QList<std::shared_ptr<GooglePeopleSource>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sources_.begin(); it != sources_.end();) {
      if (kept.contains(it.key())) {
        ++it;
        continue;
      }
      gone << it.value();
      it = sources_.erase(it);
    }
  }
  for (const auto& source : gone) source->discardKept();
}

QList<std::pair<QString, QImage>> GooglePeopleSources::photosFor(const QString& mail, const std::function<bool(const QString&)>& asks) const {
  QList<std::pair<QString, std::shared_ptr<GooglePeopleSource>>> sources;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sources_.cbegin(); it != sources_.cend(); ++it) sources << std::pair{it.value()->account(), it.value()};
  }
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<std::pair<QString, QImage>> out;
  for (const auto& [account, source] : sources) {
    if (asks && !asks(account)) continue;
    if (const QImage image = source->photoFor(mail); !image.isNull()) out << std::pair{account, image};
  }
  return out;
}

QStringList GooglePeopleSources::accounts() const {
  std::lock_guard lock(mutex_);
  QStringList out = sources_.keys();
  out.sort();
  return out;
}

}  // namespace skylark
