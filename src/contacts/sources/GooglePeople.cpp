// Google contacts through the People API.
#include "contacts/sources/GooglePeople.h"

#include "contacts/pictures/PictureDecoder.h"
#include "contacts/sources/JsonStream.h"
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

// Fetches an account's contact groups, then its people page by page, and hands each page to a
// ContactsPageSink as store records. get() makes each request with its token, retries and
// deadline; pages of people are parsed as their bytes arrive by PeoplePageReader. readPages()
// chooses between a full read and a read of the changes since the last sync token, and turns to a
// full read when the token or the kept file cannot be used. Token and kept file belong together,
// so a new token is stored only once the file is written. mutex_ guards the token, results and
// photo maps.
const QString kGroupPrefix = QStringLiteral("contactGroups/");

Error peopleError(int code, const QString& text) { return Error(kGooglePeopleErrorDomain, code, text); }

// A value that is not a string comes out empty, so a field of the wrong kind looks like an absent
// one.
QString bounded(const QJsonValue& v) { return v.toString().left(GooglePeopleSource::kMaxText); }

// The kept file: one line a person, ["people/c…",["mail",…],"photo address"], then the last line
// {"version":2,"account":…,"syncToken":…}. A file without that last line (one cut short), of
// another account or version, or beyond the bounds is not taken: a full read follows.
constexpr int kKeptVersion = 2;
constexpr qint64 kMaxKeptLine = 64 * 1024;

// Compact JSON escapes line breaks inside strings, so the '\n' added here is the only one and the
// file can be read by lines. The photo address is left out when empty; readers then find nothing
// at index 2.
QByteArray personLine(const GooglePerson& p) {
  QJsonArray line{p.resourceName, QJsonArray::fromStringList(p.mails)};
  if (!p.photoUrl.isEmpty()) line.append(p.photoUrl);
  return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// An object where the people are arrays: the first character, '{' or '[', is what eachKeptLine()
// tells them apart by.
QByteArray trailerLine(const QString& account, const QString& sync) {
  return QJsonDocument(QJsonObject{{QStringLiteral("version"), kKeptVersion}, {QStringLiteral("account"), account}, {QStringLiteral("syncToken"), sync}})
             .toJson(QJsonDocument::Compact) +
         '\n';
}

// The resource name a person line starts with: read off the line where no escape is in it.
QString resourceOfLine(const QByteArray& line) {
  if (line.startsWith("[\"")) {
    const qsizetype close = line.indexOf('"', 2);
    if (close > 2) {
      const QByteArrayView name(line.constData() + 2, close - 2);
      if (!name.contains('\\')) return QString::fromUtf8(name);
    }
  }
  const QJsonArray a = QJsonDocument::fromJson(line).array();
  return a.isEmpty() ? QString() : a.at(0).toString().left(GooglePeopleSource::kMaxText);
}

QStringList mailsOfLine(const QByteArray& line) {
  QStringList out;
  for (const QJsonValue& v : QJsonDocument::fromJson(line).array().at(1).toArray()) {
    if (out.size() >= GooglePeopleSource::kMaxMails) break;
    out << bounded(v);
  }
  return out;
}

// Each person line of a kept file, a line at a time, and its last line; false when the file is
// missing, too big, has a line too long or no last line.
bool eachKeptLine(const QString& path, const std::function<void(const QByteArray&)>& person, QJsonObject* trailer = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > GooglePeopleSource::kMaxKeptBytes) return false;
  bool ended = false;
  while (!file.atEnd()) {
    // One byte more than the longest line allowed is read, so a line that is too long comes back
    // without its '\n' and is refused just below, as is a last line cut short. Anything after the
    // trailer is refused too.
    const QByteArray line = file.readLine(kMaxKeptLine + 1);
    if (line.isEmpty() || !line.endsWith('\n') || ended) return false;
    if (line.startsWith('{')) {
      ended = true;
      if (trailer) *trailer = QJsonDocument::fromJson(line).object();
      continue;
    }
    // People are handed on before the trailer has been seen, so a caller must throw away what it
    // collected, or wrote, when the result is false.
    if (person) person(line);
  }
  return ended && file.error() == QFileDevice::NoError;
}

// A connections page as its JSON comes: each person's fields taken straight from the text (the
// name marked primary, else the first; the mails; the memberships; the first photo that is not
// Google's default; a value of the wrong kind counts as none), and the person handed on as soon
// as its object closes; the page's tokens kept, everything else passed over. Nothing of the text
// is held. A page of another shape, or beyond the bounds, is refused.
class PeoplePageReader final : public JsonHandler {
 public:
  static constexpr qint64 kMaxPersonValues = 20000;

  explicit PeoplePageReader(std::function<void(GooglePerson&&)> take) : take_(std::move(take)) {}
  QString nextPageToken, nextSyncToken;

  Error beginObject() override { return begin(true); }
  Error beginArray() override { return begin(false); }

  Error endObject() override { return end(); }
  Error endArray() override { return end(); }

  Error key(QString name) override {
    if (open_.empty()) return Error::none();
    open_.back().key = std::move(name);
    // Keys count against the person's bound as values and containers do, so a person made of
    // countless small parts is stopped as well.
    return inPerson() ? counted() : Error::none();
  }

  Error value(QJsonValue v) override {
    // A value with nothing open is the whole document, and a bare value is no page.
    if (open_.empty()) return notAPage();
    Open& at = open_.back();
    switch (at.what) {
      case What::Page:
        // A null list of connections is taken as an absent one. Any other plain value under that
        // key is an error, because reading it as "no people" would hide a broken answer.
        if (at.key == QLatin1String("connections")) return v.isNull() ? Error::none() : wrongType(at.key);
        if (at.key == QLatin1String("nextPageToken") || at.key == QLatin1String("nextSyncToken")) {
          if (v.isNull()) return Error::none();
          if (!v.isString()) return wrongType(at.key);
          (at.key == QLatin1String("nextPageToken") ? nextPageToken : nextSyncToken) = bounded(v);
        }
        return Error::none();
      case What::People:
        return bad(QStringLiteral("Google's contacts page lists something that is not a person."));
      case What::Person:
        if (at.key == QLatin1String("resourceName")) person_.resourceName = bounded(v);
        break;
      case What::PersonMetadata:
        if (at.key == QLatin1String("deleted")) person_.deleted = v.toBool();
        break;
      case What::List:
        // The place in the list still advances, so in [null, {…}] the object is item 1 and does
        // not count as the first name.
        ++at.index;  // a value that is no object: taken as an empty one
        break;
      case What::Item:
        item(at.field, at.key, v);
        break;
      case What::ItemPart:
        if (at.field == Field::Names && at.part == Part::Metadata && at.key == QLatin1String("primary")) item_.flag = v.toBool();
        else if (at.field == Field::Memberships && at.part == Part::Membership && at.key == QLatin1String("contactGroupResourceName")) item_.a = bounded(v);
        break;
      case What::Skipped:
        break;
    }
    return inPerson() ? counted() : Error::none();
  }

 private:
  // What an open container means to the reader. For the primary mark of a name the stack is Page,
  // People, Person, List, Item, ItemPart. Skipped is the default for a container that is not
  // recognised, and whatever opens inside a Skipped one is Skipped too, so a known key deep in
  // foreign data has no effect.
  enum class What : unsigned char { Page, Skipped, People, Person, PersonMetadata, List, Item, ItemPart };
  enum class Field : unsigned char { None, Names, Mails, Memberships, Photos };
  enum class Part : unsigned char { None, Metadata, Membership };
  struct Open {
    What what = What::Skipped;
    Field field = Field::None;
    Part part = Part::None;
    int index = 0;  // of a list: the items so far
    QString key;    // of an object: the key last read
  };
  // The item of a person's list being read: a name's display, given and family names and whether
  // it is the primary one; a mail's value; a membership's group; a photo's address and whether it
  // is the default picture.
  struct Item {
    QString a, b, c;
    bool flag = false;
  };

  static Error bad(const QString& text) { return peopleError(kPeopleBadReply, text); }
  static Error notAPage() { return bad(QStringLiteral("Google's answer is not a contacts page.")); }
  static Error wrongType(const QString& key) { return bad(QStringLiteral("Google's contacts page has a \"%1\" of the wrong kind.").arg(key.left(64))); }
  static bool isPageKey(const QString& key) {
    return key == QLatin1String("connections") || key == QLatin1String("nextPageToken") || key == QLatin1String("nextSyncToken");
  }
  static Field fieldOf(const QString& key) {
    if (key == QLatin1String("names")) return Field::Names;
    if (key == QLatin1String("emailAddresses")) return Field::Mails;
    if (key == QLatin1String("memberships")) return Field::Memberships;
    if (key == QLatin1String("photos")) return Field::Photos;
    return Field::None;
  }

  // Tested by depth alone: the page, its connections array and the person make three. Containers
  // under other keys of the page count too once they are that deep.
  bool inPerson() const { return open_.size() >= 3; }
  // Each key, value and container inside a person costs one. {"names":[{"displayName":"Ann"}]}
  // costs five: the key, the array, the object, its key and its value.
  Error counted() {
    if (++personValues_ > kMaxPersonValues) return bad(QStringLiteral("Google's contacts page lists a person beyond the bounds."));
    return Error::none();
  }

  // What the container opening here is, from the one around it and the key it stands under.
  Error begin(bool object) {
    if (open_.empty()) {
      if (!object) return notAPage();
      open_.emplace_back().what = What::Page;
      return Error::none();
    }
    // A reference into open_, so it must not be used after the push_back below, which may move the
    // elements.
    const Open& at = open_.back();
    Open next;
    switch (at.what) {
      case What::Page:
        // A known page key holding the wrong container is an error, while an unknown key falls
        // through with `next` still Skipped.
        if (!object && at.key == QLatin1String("connections")) next.what = What::People;
        else if (isPageKey(at.key)) return wrongType(at.key);
        break;
      case What::People:
        if (!object) return bad(QStringLiteral("Google's contacts page lists something that is not a person."));
        if (++listed_ > GooglePeopleSource::kMaxPerPage) return bad(QStringLiteral("Google's contacts page lists more people than asked."));
        // All that belongs to one person is reset as the next one opens; a flag left over from the
        // person before would make this one's name or photo be ignored.
        person_ = {};
        personValues_ = 0;
        primaryName_ = false;
        photoTaken_ = false;
        next.what = What::Person;
        break;
      case What::Person:
        // A field counts only with the container it should have. "names" given as an object stays
        // Skipped, and the person is read on without names.
        if (object && at.key == QLatin1String("metadata")) next.what = What::PersonMetadata;
        else if (!object && (next.field = fieldOf(at.key)) != Field::None) next.what = What::List;
        break;
      case What::List:
        if (object) {
          next.what = What::Item;
          next.field = at.field;
          item_ = {};
        }
        break;
      case What::Item:
        if (object && at.field == Field::Names && at.key == QLatin1String("metadata")) next.part = Part::Metadata;
        else if (object && at.field == Field::Memberships && at.key == QLatin1String("contactGroupMembership")) next.part = Part::Membership;
        if (next.part != Part::None) {
          next.what = What::ItemPart;
          next.field = at.field;
        }
        break;
      default:
        break;
    }
    // Asked before the push, so the person's own object is not counted, but the containers inside
    // it are.
    const bool counts = inPerson();
    open_.push_back(std::move(next));
    return counts ? counted() : Error::none();
  }

  Error end() {
    const Open done = std::move(open_.back());
    open_.pop_back();
    // An Item is judged with its list's index before that index advances, so the first one is seen
    // as 0. A Skipped container directly inside a list, such as a nested array, moves the index on
    // as well.
    if (done.what == What::Item) {
      itemDone(done.field, open_.back().index);
      ++open_.back().index;
    } else if (done.what == What::List || done.what == What::Skipped) {
      if (!open_.empty() && open_.back().what == What::List) ++open_.back().index;
    } else if (done.what == What::Person) {
      // A person without a resource name is dropped, as the kept file could not match it to later
      // changes or to its removal.
      if (!person_.resourceName.isEmpty()) take_(std::move(person_));
      person_ = {};
    }
    return Error::none();
  }

  void item(Field field, const QString& key, const QJsonValue& v) {
    switch (field) {
      case Field::Names:
        if (key == QLatin1String("displayName")) item_.a = bounded(v);
        else if (key == QLatin1String("givenName")) item_.b = bounded(v);
        else if (key == QLatin1String("familyName")) item_.c = bounded(v);
        break;
      case Field::Mails:
        if (key == QLatin1String("value")) item_.a = bounded(v);
        break;
      case Field::Photos:
        // Taken uncut, unlike the other texts: a shortened address would be another address.
        // itemDone() refuses one that is too long.
        if (key == QLatin1String("url")) item_.a = v.toString();
        else if (key == QLatin1String("default")) item_.flag = v.toBool();
        break;
      default:
        break;
    }
  }

  // An item of a person's list closed, taken by the person's rules.
  void itemDone(Field field, int index) {
    switch (field) {
      case Field::Names:
        // The first name marked primary, else the first of the list.
        if (primaryName_ || (index > 0 && !item_.flag)) break;
        // With [{"displayName":"A"}, {"displayName":"B", primary}] A is taken first as item 0,
        // then B replaces all three name fields, and primaryName_ stops later ones. Without a
        // mark, A stays.
        primaryName_ = item_.flag;
        person_.displayName = item_.a;
        person_.givenName = item_.b;
        person_.familyName = item_.c;
        break;
      case Field::Mails: {
        // Mails that differ only in case are kept once, in the spelling that came first. Text
        // without an '@' is not taken as a mail.
        const QString mail = item_.a.trimmed();
        if (!mail.isEmpty() && mail.contains(QLatin1Char('@')) && person_.mails.size() < GooglePeopleSource::kMaxMails &&
            !person_.mails.contains(mail, Qt::CaseInsensitive))
          person_.mails << mail;
        break;
      }
      case Field::Memberships:
        if (item_.a.startsWith(kGroupPrefix) && person_.groups.size() < GooglePeopleSource::kMaxMemberships && !person_.groups.contains(item_.a))
          person_.groups << item_.a;
        break;
      case Field::Photos:
        // A default picture or an address refused below does not set photoTaken_, so a later photo
        // in the list can still be used.
        if (photoTaken_ || item_.flag) break;
        if (item_.a.size() <= 2048 && QUrl(item_.a).scheme() == QStringLiteral("https")) {
          person_.photoUrl = item_.a;
          photoTaken_ = true;
        }
        break;
      default:
        break;
    }
  }

  std::function<void(GooglePerson&&)> take_;
  // Its last element gives the context for each callback; an empty stack means the document has
  // not begun or is already closed.
  std::vector<Open> open_;  // the objects and arrays open, the page's outermost first
  int listed_ = 0;
  GooglePerson person_;
  qint64 personValues_ = 0;
  bool primaryName_ = false;
  bool photoTaken_ = false;
  Item item_;
};

// The bounds of a page's JSON: at most the answer cap; no one string longer than a photo's
// address or a token needs by far.
JsonStream::Limits pageLimits(qint64 cap) {
  JsonStream::Limits l;
  l.maxDepth = 32;
  l.maxString = 64 * 1024;
  l.maxBytes = cap;
  l.maxValues = qint64(GooglePeopleSource::kMaxPerPage) * PeoplePageReader::kMaxPersonValues;
  return l;
}

// `out` is written only when the body is a whole, valid JSON object; a valid array or bare value
// fails as well.
bool objectOf(const QByteArray& body, QJsonObject* out) {
  QJsonParseError e;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
  if (e.error != QJsonParseError::NoError || !doc.isObject()) return false;
  *out = doc.object();
  return true;
}

}  // namespace

Error ParsePeoplePage(const QByteArray& body, GooglePeoplePage* out) { return ParsePeoplePage(QByteArray(body), out); }

Error ParsePeoplePage(QByteArray&& body, GooglePeoplePage* out) {
  const QByteArray text = std::move(body);
  // The cap is the body's own size, so it never refuses a body already held in memory. An empty
  // body gets a cap of 1.
  GooglePeoplePageStream stream(out, qMax<qint64>(text.size(), 1));
  if (const Error e = stream.feed(text)) return e;
  return stream.finish();
}

// `stream` is built with a reference to `reader`, so `reader` must stay declared before it:
// members are initialised in the order of their declaration. The lambda keeps the raw `out`, which
// must outlive the state.
struct GooglePeoplePageStream::State {
  State(GooglePeoplePage* out, qint64 cap) : reader([out](GooglePerson&& p) { out->people << std::move(p); }), stream(reader, pageLimits(cap)) {}
  PeoplePageReader reader;
  JsonStream stream;
};

GooglePeoplePageStream::GooglePeoplePageStream(GooglePeoplePage* out, qint64 cap) : out_(out) {
  *out_ = {};
  state_ = std::make_unique<State>(out, cap);
}

GooglePeoplePageStream::~GooglePeoplePageStream() = default;

// People are added to the caller's page while the pieces come in. After an error the page may hold
// some of them, so it must not be used.
Error GooglePeoplePageStream::feed(QByteArrayView piece) { return badReply(state_->stream.feed(piece)); }

Error GooglePeoplePageStream::finish() {
  // The tokens are copied only after the JSON proved complete, so a page cut short never offers a
  // token to go on from.
  if (const Error e = badReply(state_->stream.finish())) return e;
  out_->nextPageToken = state_->reader.nextPageToken;
  out_->nextSyncToken = state_->reader.nextSyncToken;
  return Error::none();
}

// What is wrong with the JSON itself is told as a bad reply, its reason kept in the text.
Error GooglePeoplePageStream::badReply(const Error& e) {
  // Errors the reader raised already say what is wrong and pass unchanged; those of the JSON
  // stream get this source's domain, so callers have one domain to check.
  if (e.ok() || e.domain == kGooglePeopleErrorDomain) return e;
  return peopleError(kPeopleBadReply, QStringLiteral("Google's answer is not a contacts page: %1").arg(e.description));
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
    // Groups without the prefix are left out: contactsOfPeople() cuts the prefix's length off each
    // name to get the id, and memberships are filtered by the same prefix.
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
  // The first reason in the details wins over the general status. An error with status
  // "INVALID_ARGUMENT" and a detail whose reason is "EXPIRED_SYNC_TOKEN" gives the latter, which
  // get() needs to tell an expired token from other refusals.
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
      // Given and family names are used only when there is no display name.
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
    // "contactGroups/friends" gives the id "friends". A system group takes the id as both name and
    // type; another group uses it only as the last choice for a name.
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
    // Each group is put in the batch even when nobody on this page is in it, so a read of several
    // pages yields each group once per page; read() merges them.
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

namespace {

// A page read on the network thread as it arrives; taken by the reading thread once the answer
// is over (or given up), after which nothing more is read into it.
struct StreamedPage {
  // The stream keeps a pointer to `page`, so a StreamedPage must stay where it was made; get()
  // holds it by shared_ptr and moves out only the page inside it.
  StreamedPage(qint64 cap) : stream(&page, cap) {}
  std::mutex mutex;
  bool closed = false;
  Error error;
  GooglePeoplePage page;
  GooglePeoplePageStream stream;
};

}  // namespace

// Makes one request and repeats it as long as that may help: once with a fresh token after a 401,
// and up to maxRetries times after a 429 or 503. With `page` given, the people are parsed while
// they arrive and the result lands there; otherwise the body is returned in the answer.
GooglePeopleSource::Answer GooglePeopleSource::get(const QUrl& url, SteadyClock::time_point end, GooglePeoplePage* page) {
  Answer answer;
  bool refreshed = false;
  bool askFresh = false;
  int retries = 0;
  // The token goes to the API's own host only, over https (http to a loopback stand-in alone).
  const bool ownHost = url.host() == options_.api.host() && url.port() == options_.api.port() && url.scheme() == options_.api.scheme();
  for (;;) {
    // Worked out again on each turn, so retries and pauses all use up the same time and cannot
    // stretch the read past `end`.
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
      // Called without the lock, since fetching a token may take long and lastError() or
      // photoFor() would have to wait for it. The flag tells the provider that the token it gave
      // before was refused.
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
    // A page of people is read as it comes, never held as one text.
    std::shared_ptr<StreamedPage> streamed;
    if (page) {
      streamed = std::make_shared<StreamedPage>(options_.pageCap);
      // The callback shares ownership of the page because bytes may still arrive after the wait
      // below has given up; `closed` then turns them away. After a parse error nothing more is fed
      // either.
      spec.onAnswerBytes = [streamed](const char* data, qsizetype size) {
        std::lock_guard lock(streamed->mutex);
        if (streamed->closed || streamed->error) return false;
        streamed->error = streamed->stream.feed(QByteArrayView(data, size));
        return streamed->error.ok();
      };
    }
    // The wait is a second longer than the request's own deadline, so that the engine normally
    // ends the request and gives its reason first.
    const http::HttpResult r = options_.engine->start(std::move(spec))->wait(left + std::chrono::seconds(1));
    if (streamed) {
      std::lock_guard lock(streamed->mutex);
      streamed->closed = true;
      // Looked at before the transfer's own error, so that a page the parser refused is told as a
      // bad reply and not as a network failure.
      if (streamed->error) {
        answer.error = streamed->error;
        return answer;
      }
      if (r.error.ok() && r.status == 200) {
        answer.status = r.status;
        // The end of the bytes does not prove that the JSON is whole, so finish() must agree
        // before the page is handed over; `page` stays untouched on failure.
        answer.error = streamed->stream.finish();
        if (answer.error.ok()) *page = std::move(streamed->page);
        return answer;
      }
    }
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
    // retries is raised before the pause is worked out, so without a usable Retry-After the pauses
    // are 2 s, then 4 s, then 8 s. "Retry-After: 7" gives 7 s, while a date or a negative number
    // falls back to the doubling. longestPause caps both.
    if ((r.status == 429 || r.status == 503) && retries < options_.maxRetries) {
      ++retries;
      bool isNumber = false;
      const qint64 asked = r.header("Retry-After").trimmed().toLongLong(&isNumber);
      std::chrono::milliseconds wait = isNumber && asked >= 0 ? std::chrono::milliseconds(asked * 1000) : std::chrono::milliseconds(1000 << retries);
      wait = std::min(wait, options_.longestPause);
      const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
      // A pause that would use up the remaining time is not begun; the read fails at once instead
      // of sleeping up to the deadline.
      if (wait >= remaining) {
        answer.error = peopleError(kPeopleServerError, QStringLiteral("Google's contacts are busy; they are read again later."));
        return answer;
      }
      if (options_.pause) options_.pause(wait);
      else std::this_thread::sleep_for(wait);
      continue;
    }
    if (r.status == 200) return answer;
    // The expired token is told apart first, whatever status it came with, because readPages()
    // answers that one error with a full read. A 401 gets this far only after the fresh token was
    // refused too.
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

// The people of one read, a page at a time. A full read writes the kept lines afresh as its pages
// come; a read of the changes copies the kept lines past each page (twice: first to find the
// changed and removed people's earlier mails, then to leave those people out and see which of
// their mails someone else still has) and writes the changed people at the end.
Error GooglePeopleSource::readPeople(bool incremental, const QList<GoogleGroup>& groups, ContactsPageSink& sink, SteadyClock::time_point end) {
  const QString path = keptPath();
  if (path.isEmpty()) return peopleError(kPeopleBadReply, QStringLiteral("No place to keep the contacts read."));
  QString sync;
  if (incremental) {
    std::lock_guard lock(mutex_);
    sync = syncToken_;
  }
  // A full read's lines go straight to the kept file, taken only once every page came.
  QSaveFile whole(path);
  // The new lines go to a temporary file, so each return before commit() leaves the file of the
  // last good read in place.
  if (!incremental) {
    if (!whole.open(QIODevice::WriteOnly)) return peopleError(kPeopleBadReply, QStringLiteral("The contacts read cannot be kept."));
    whole.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  // A read of the changes: the lines as the pages so far leave them.
  const QString working = path + QStringLiteral(".changes"), next = path + QStringLiteral(".next");
  // Starts as the kept file and becomes `working` after the first page of changes. The kept file
  // itself is only read until all pages have come, so a read that fails midway leaves it as it
  // was.
  QString current = path;
  const auto dropWorking = [&] {
    QFile::remove(working);
    QFile::remove(next);
  };
  // One budget for the whole read: what the first page's photos use up is not there for the later
  // pages.
  int photoBudget = options_.maxPhotos;
  QString pageToken;
  QString nextSync;
  for (int page = 0;; ++page) {
    if (page >= options_.maxPages) {
      dropWorking();
      return peopleError(kPeopleTooMany, QStringLiteral("Google lists more contacts than are read."));
    }
    QUrl url = options_.api;
    url.setPath(QStringLiteral("/v1/people/me/connections"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("personFields"), QStringLiteral("names,emailAddresses,memberships,photos"));
    q.addQueryItem(QStringLiteral("pageSize"), QString::number(kPageSize));
    q.addQueryItem(QStringLiteral("requestSyncToken"), QStringLiteral("true"));
    if (!pageToken.isEmpty()) q.addQueryItem(QStringLiteral("pageToken"), pageToken);
    if (!sync.isEmpty()) q.addQueryItem(QStringLiteral("syncToken"), sync);
    url.setQuery(q);
    GooglePeoplePage parsed;
    if (const Error e = get(url, end, &parsed).error; !e.ok()) {
      dropWorking();
      return e;
    }
    // The old photos are cleared only once the first page of a full read has arrived, so a read
    // that fails to start leaves photoFor() with its pictures.
    if (page == 0 && !incremental) {
      std::lock_guard lock(mutex_);
      photoByMail_.clear();
    }
    ContactsPage out;
    if (!incremental) {
      for (const GooglePerson& p : std::as_const(parsed.people))
        if (!p.deleted && !p.mails.isEmpty()) whole.write(personLine(p));
      out.batch = contactsOfPeople(parsed.people, groups, options_.account);
      addPhotos(parsed.people, &out.batch, &photoBudget);
      parsed.people.clear();
    } else {
      QSet<QString> touched;
      QList<GooglePerson> changed;
      for (GooglePerson& p : parsed.people) {
        // Removed people count as touched too, so their lines are left out of the next file and
        // their mails can be found to be gone.
        touched.insert(p.resourceName);
        if (!p.deleted) changed << std::move(p);
      }
      parsed.people.clear();
      QSet<QString> earlier;  // lower-case mails the touched people had
      bool readable = eachKeptLine(current, [&](const QByteArray& line) {
        if (!touched.contains(resourceOfLine(line))) return;
        for (const QString& m : mailsOfLine(line)) earlier.insert(m.toLower());
      });
      QSet<QString> others;  // of those, the ones an untouched person still has
      QFile to(next);
      readable = readable && to.open(QIODevice::WriteOnly | QIODevice::Truncate);
      if (readable) to.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      QList<QByteArray> wanted;
      for (const QString& m : std::as_const(earlier)) wanted << m.toUtf8();
      readable = readable && eachKeptLine(current, [&](const QByteArray& line) {
        if (touched.contains(resourceOfLine(line))) return;
        to.write(line);
        if (wanted.isEmpty()) return;
        const QByteArray low = line.toLower();
        if (std::none_of(wanted.cbegin(), wanted.cend(), [&](const QByteArray& w) { return low.contains(w); })) return;
        for (const QString& m : mailsOfLine(line))
          if (earlier.contains(m.toLower())) others.insert(m.toLower());
      });
      // Changed people go to the end of the file with their new mails; their old lines were left
      // out above. One without mails is not kept, as in a full read.
      for (const GooglePerson& p : std::as_const(changed))
        if (!p.mails.isEmpty()) to.write(personLine(p));
      to.write(trailerLine(options_.account, QString()));  // so that the next page reads it whole
      readable = readable && to.flush() && to.error() == QFileDevice::NoError;
      to.close();
      // Told as an expired token on purpose: readPages() then reads everyone again, which also
      // builds a new kept file.
      if (!readable) {
        dropWorking();
        return peopleError(kPeopleSyncExpired, QStringLiteral("The contacts kept from the last read cannot be read."));
      }
      // QFile::rename does not replace an existing file, so the one from the page before has to go
      // first.
      QFile::remove(working);
      if (!QFile::rename(next, working)) {
        dropWorking();
        return peopleError(kPeopleSyncExpired, QStringLiteral("The contacts kept from the last read cannot be written."));
      }
      current = working;
      QSet<QString> now;
      for (const GooglePerson& p : std::as_const(changed))
        for (const QString& m : p.mails) now.insert(m.toLower());
      // Say a person had a and b and now has b and c. Then a is gone, and a, b and c are all
      // regrouped. If an untouched person also has a, it is in `others` and in neither list, as
      // that person's record still stands.
      for (const QString& m : std::as_const(earlier)) {
        if (others.contains(m)) continue;
        if (!now.contains(m)) out.gone << m;
        out.regrouped << m;
      }
      for (const QString& m : std::as_const(now))
        if (!others.contains(m) && !earlier.contains(m)) out.regrouped << m;
      {
        // Old pictures go before addPhotos() puts in the new ones; the other way round, the
        // pictures just fetched would be removed, and without this step a removed photo would
        // stay.
        std::lock_guard lock(mutex_);
        for (const QString& m : std::as_const(out.regrouped)) photoByMail_.remove(m);
      }
      out.batch = contactsOfPeople(changed, groups, options_.account);
      addPhotos(changed, &out.batch, &photoBudget);
      changed.clear();
    }
    // Pages reach the sink before the read as a whole has succeeded, so the sink may have taken
    // some when a later page fails.
    sink.take(std::move(out));
    // The last token that is not empty counts, whichever page it came on.
    if (!parsed.nextSyncToken.isEmpty()) nextSync = parsed.nextSyncToken;
    if (parsed.nextPageToken.isEmpty()) break;
    // Being sent back to the page just asked for would never end. A longer circle of tokens is
    // ended by maxPages.
    if (parsed.nextPageToken == pageToken) {
      dropWorking();
      return peopleError(kPeopleBadReply, QStringLiteral("Google's contacts pages do not advance."));
    }
    pageToken = parsed.nextPageToken;
  }
  const QByteArray trailer = trailerLine(options_.account, nextSync);
  bool kept = false;
  if (!incremental) {
    whole.write(trailer);
    kept = whole.commit();
  } else {
    QSaveFile final(path);
    if (final.open(QIODevice::WriteOnly)) {
      final.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      // eachKeptLine() does not hand on the trailer, so the working file's one, whose token is
      // empty, is left behind and the trailer with the new token is written instead. Without a
      // whole working file nothing is committed.
      if (eachKeptLine(current, [&](const QByteArray& line) { final.write(line); })) {
        final.write(trailer);
        kept = final.commit();
      }
    }
    // Only after the copy above, since `current` is the working file by now.
    dropWorking();
    // The photos of everyone, for a store that has not had them yet: from memory, or after a
    // start from the photo addresses kept (within the read's budget of new fetches).
    if (kept && !photosLoaded_) {
      QList<GooglePerson> pictured;
      eachKeptLine(path, [&](const QByteArray& line) {
        if (pictured.size() >= options_.maxPhotos) return;
        const QJsonArray a = QJsonDocument::fromJson(line).array();
        GooglePerson p;
        p.photoUrl = a.at(2).toString().left(4096);
        if (p.photoUrl.isEmpty()) return;
        p.mails = mailsOfLine(line);
        pictured << std::move(p);
      });
      // This batch is thrown away; the call is made for its other effect, filling photoByMail_,
      // from which the page below is made.
      ContactsBatch photos;
      addPhotos(pictured, &photos, &photoBudget);
    }
    ContactsPage held;
    {
      std::lock_guard lock(mutex_);
      held.batch.photos = photoByMail_;
    }
    if (!held.batch.photos.isEmpty()) sink.take(std::move(held));
  }
  // Once set, it stays set, so the photos of everyone are gathered from the kept file only in the
  // first read of changes that needs it.
  photosLoaded_ = kept || photosLoaded_;
  std::lock_guard lock(mutex_);
  // Without the lines kept the next read cannot know who went: it reads everyone again.
  syncToken_ = kept ? nextSync : QString();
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
    // A repeated token ends the list of groups with success, whereas the same thing in the list of
    // people is an error.
    if (parsed.nextPageToken.isEmpty() || parsed.nextPageToken == pageToken) return Error::none();
    pageToken = parsed.nextPageToken;
  }
}

void GooglePeopleSource::finish(const Error& e, bool incremental) {
  std::lock_guard lock(mutex_);
  lastError_ = e;
  lastIncremental_ = incremental;
}

// The sync token of the kept file, when it is this account's, of this version and whole.
void GooglePeopleSource::loadKept() {
  if (keptLoaded_ || options_.keptFile.isEmpty()) return;
  // Set before the file is read, so a file that cannot be used is tried once and not at each read;
  // syncToken_ then stays empty and a full read follows.
  keptLoaded_ = true;
  QJsonObject trailer;
  if (!eachKeptLine(options_.keptFile, {}, &trailer)) return;
  if (trailer.value(QStringLiteral("version")).toInt() != kKeptVersion ||
      trailer.value(QStringLiteral("account")).toString().compare(options_.account, Qt::CaseInsensitive) != 0)
    return;
  const QString sync = trailer.value(QStringLiteral("syncToken")).toString().left(4096);
  std::lock_guard lock(mutex_);
  syncToken_ = sync;
}

QString GooglePeopleSource::keptPath() {
  if (!options_.keptFile.isEmpty()) return options_.keptFile;
  // Without a configured file, a temporary directory is made at the first need and lives as long
  // as this source. Changes can then be read while the program runs, but not after a restart.
  if (!ownDir_) ownDir_ = std::make_unique<QTemporaryDir>();
  return ownDir_->isValid() ? ownDir_->filePath(QStringLiteral("people")) : QString();
}

void GooglePeopleSource::discardKept() {
  if (options_.keptFile.isEmpty()) return;
  QFile::remove(options_.keptFile);
  QFile::remove(options_.keptFile + QStringLiteral(".changes"));
  QFile::remove(options_.keptFile + QStringLiteral(".next"));
}

PagedRead GooglePeopleSource::readPages(ContactsPageSink& sink) {
  if (options_.enabled && !options_.enabled()) {
    finish(peopleError(kPeopleDenied, QStringLiteral("The account does not import its Google contacts.")), false);
    return PagedRead::Failed;
  }
  loadKept();
  // One point in time bounds the groups, the people and a second full read alike, so the fallback
  // gets only the time that is left.
  const SteadyClock::time_point end = SteadyClock::now() + options_.deadline;
  bool incremental = false;
  {
    std::lock_guard lock(mutex_);
    incremental = !syncToken_.isEmpty();
  }
  // A token without its file is of no use: the changes name removed people only by resource name,
  // and the lines are what leads from there to their mails.
  if (incremental && !QFile::exists(keptPath())) incremental = false;
  // The groups first: each page's people join them as the page is handed on.
  QList<GoogleGroup> groups;
  Error e = readGroups(end, &groups);
  if (e.ok()) {
    e = readPeople(incremental, groups, sink, end);
    // The flag is cleared before the second read, so the caller is told Whole and does not take
    // the full list for a set of changes. A failure of that second read is not retried.
    if (e.code == kPeopleSyncExpired && incremental) {
      incremental = false;
      e = readPeople(false, groups, sink, end);
    }
  }
  finish(e, incremental);
  if (!e.ok()) return PagedRead::Failed;
  return incremental ? PagedRead::Changes : PagedRead::Whole;
}

std::optional<ContactsBatch> GooglePeopleSource::read() {
  struct Gathered final : ContactsPageSink {
    ContactsBatch all;
    QHash<QString, std::shared_ptr<GroupModel>> groups;
    void take(ContactsPage page) override {
      all.addresses << page.batch.addresses;
      for (auto it = page.batch.photos.cbegin(); it != page.batch.photos.cend(); ++it) all.photos.insert(it.key(), it.value());
      for (const auto& g : std::as_const(page.batch.groups)) {
        const QString idx = g->idx().value_or(QString());
        // Each page brings its own copy of each group. The first copy is kept and the later ones
        // add their members to it, so a group with members on two pages appears once with all of
        // them.
        auto& held = groups[idx];
        if (!held) {
          held = g;
          all.groups << g;
          continue;
        }
        // The members are joined in a new list, since the existing one is shared through a pointer
        // and may be held elsewhere.
        auto members = std::make_shared<QList<AddressPtr>>(*held->addresses());
        if (const AddressList more = g->addresses()) *members << *more;
        held->setAddresses(members);
      }
    }
  } gathered;
  if (readPages(gathered) == PagedRead::Failed) return std::nullopt;
  return std::move(gathered.all);
}

void GooglePeopleSource::addPhotos(const QList<GooglePerson>& people, ContactsBatch* batch, int* budget) {
  if (!options_.photos) return;
  // Only new addresses cost budget: with 5 left, three new photos and one in the cache leave 2. An
  // address shared by several people is fetched once, and people without mails are passed over.
  QStringList wanted;
  {
    std::lock_guard lock(mutex_);
    for (const GooglePerson& p : people)
      if (!p.photoUrl.isEmpty() && !p.mails.isEmpty() && !photoCache_.contains(p.photoUrl) && !wanted.contains(p.photoUrl) && wanted.size() < *budget)
        wanted << p.photoUrl;
  }
  *budget -= int(wanted.size());
  if (!wanted.isEmpty()) {
    // The fetches run side by side on the engine; each answer lands on this one queue.
    struct Pending {
      std::mutex mutex;
      std::condition_variable done;
      int left = 0;
      QHash<QString, QImage> images;
    };
    // Shared with the callbacks, so an answer that comes after the deadline still has a place to
    // write to, though nobody looks at it any more.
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
        // A failed or undecodable picture is stored as a null image, so its address is known and
        // not fetched again while it stays in the cache. One that did not answer in time is not
        // stored and may be tried at a later read.
        pending->images.insert(url, image);
        --pending->left;
        pending->done.notify_all();
      });
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, options_.photoDeadline, [&] { return pending->left == 0; }))
      for (const auto& t : std::as_const(tokens)) t->cancel();
    // Copied under the lock because late answers may still be changing the original map.
    const QHash<QString, QImage> got = pending->images;
    lock.unlock();
    std::lock_guard own(mutex_);
    // Cleared before the new images go in, so those just fetched survive. With maxPhotos at 200,
    // this happens once more than 4000 entries are held.
    if (photoCache_.size() > 20 * options_.maxPhotos) photoCache_.clear();  // kept bounded; the next reads fetch again
    for (auto it = got.cbegin(); it != got.cend(); ++it) photoCache_.insert(it.key(), it.value());
  }
  std::lock_guard lock(mutex_);
  for (const GooglePerson& p : people) {
    const QImage image = photoCache_.value(p.photoUrl);
    // Covers people without a photo, photos beyond the budget and failed ones: none of them has an
    // image to give.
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
  // Made while the lock is held, so two callers asking for the same account at once get the same
  // source. Without `make`, an unknown account gives null.
  if (!slot && make) slot = std::make_shared<GooglePeopleSource>(make());
  return slot;
}

void GooglePeopleSources::forget(const QString& account) {
  std::shared_ptr<GooglePeopleSource> gone;
  {
    std::lock_guard lock(mutex_);
    gone = sources_.take(account.trimmed().toLower());
  }
  // The files are removed after the lock is released, so disk work does not hold up other
  // accounts. A reader that still holds the source keeps it alive.
  if (gone) gone->discardKept();
}

void GooglePeopleSources::keepOnly(const QStringList& accounts) {
  QSet<QString> kept;
  for (const QString& a : accounts) kept.insert(a.trimmed().toLower());
  QList<std::shared_ptr<GooglePeopleSource>> gone;
  {
    std::lock_guard lock(mutex_);
    // erase() returns the next position, so the iterator is advanced by hand only when an entry
    // stays.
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
    // The sources are copied so that `asks` and photoFor() run without this lock. Sorting by
    // account then gives the same order of pictures on each call.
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
