// Google contacts against a loopback stand-in of the People API (tests/servers/people_server.py,
// TLS from the test CA, reached by name): 2,500 people in three pages with their groups, an
// incremental read by sync token, an expired token that starts a full read, a refused token
// refreshed once, a 429 waited out as asked, a token without the contacts scope, a server that never
// answers ending the read at its deadline; and the mapping of the API's people to the store's rows.
#include "contacts/sources/GooglePeople.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "contacts/store/AddressSnapshot.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "platform/foundation/MainQueue.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

using testing::TestServers;

struct PeopleStandIn {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();

  bool start(int people = 2500, const QString& photoHost = {}) {
    const QDir certs = QFileInfo(TestServers::get().caFile).dir();
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_TESTS_DIR "/servers/people_server.py"), QStringLiteral("--cert"), certs.filePath(QStringLiteral("exchange.crt")),
                   QStringLiteral("--key"), certs.filePath(QStringLiteral("exchange.key")), QStringLiteral("--log"), dir.filePath(QStringLiteral("log")),
                   QStringLiteral("--people"), QString::number(people), QStringLiteral("--photo-host"), photoHost});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    if (port <= 0) return false;
    qputenv("SKYLARK_TEST_CONNECT_TO", QStringLiteral("people.corp.test:%1:127.0.0.1:%1,photos.other.test:%1:127.0.0.1:%1").arg(port).toUtf8());
    return true;
  }
  QUrl api() const { return QUrl(QStringLiteral("https://people.corp.test:%1").arg(port)); }
  void control(const QJsonObject& change) {
    http::HttpRequestSpec spec;
    spec.url = api();
    spec.url.setPath(QStringLiteral("/_control"));
    spec.method = "POST";
    spec.body = QJsonDocument(change).toJson(QJsonDocument::Compact);
    spec.caFile = TestServers::get().caFile;
    spec.deadline = std::chrono::seconds(20);
    const http::HttpResult r = engine->start(std::move(spec))->wait(std::chrono::seconds(25));
    ASSERT_TRUE(r.error.ok()) << r.error.description.toStdString();
    ASSERT_EQ(r.status, 200);
  }
  QStringList log() const {
    QFile f(dir.filePath(QStringLiteral("log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QStringList requests(const QString& path) const {
    QStringList out;
    for (const QString& line : log())
      if (line.startsWith(QStringLiteral("GET ") + path)) out << line;
    return out;
  }
  ~PeopleStandIn() {
    process.kill();
    process.waitForFinished(5000);
    qunsetenv("SKYLARK_TEST_CONNECT_TO");
  }
};

class GooglePeople : public ::testing::Test {
 protected:
  void SetUp() override { SKYLARK_REQUIRE_SERVERS(); }

  // `adjust` changes the options before the source is made.
  std::shared_ptr<GooglePeopleSource> source(std::function<std::optional<QString>(bool)> token = {},
                                             const std::function<void(GooglePeopleSource::Options&)>& adjust = {}) {
    return std::make_shared<GooglePeopleSource>(options(std::move(token), adjust));
  }
  GooglePeopleSource::Options options(std::function<std::optional<QString>(bool)> token = {},
                                      const std::function<void(GooglePeopleSource::Options&)>& adjust = {}) {
    GooglePeopleSource::Options o;
    o.account = QStringLiteral("owner@gmail.com");
    o.api = server.api();
    o.caFile = TestServers::get().caFile;
    o.engine = engine;
    o.deadline = std::chrono::seconds(60);
    o.token = token ? std::move(token) : [this](bool force) -> std::optional<QString> {
      ++tokensAsked;
      if (force) ++forced;
      return QStringLiteral("good-token");
    };
    o.pause = [this](std::chrono::milliseconds ms) {
      std::lock_guard lock(mutex);
      pauses << ms;
    };
    if (adjust) adjust(o);
    return o;
  }

  static QSet<QString> mails(const ContactsBatch& b) {
    QSet<QString> out;
    for (const AddressPtr& a : b.addresses) out.insert(a->mail().value_or(QString()));
    return out;
  }
  static std::shared_ptr<GroupModel> group(const ContactsBatch& b, const QString& idx) {
    for (const auto& g : b.groups)
      if (g->idx() == idx) return g;
    return nullptr;
  }

  // A real address store importing `source` as the program does: each page written as it comes,
  // a read of the changes applied to what the store holds.
  struct Imported {
    QTemporaryDir dir;
    std::shared_ptr<ContactsSource> source;
    std::shared_ptr<AddressStore> store;
    explicit Imported(std::shared_ptr<ContactsSource> first) : source(std::move(first)) {
      AddressStore::Options o;
      o.folder = dir.filePath(QStringLiteral("Addresses"));
      o.sources = [this] { return QList<std::shared_ptr<ContactsSource>>{source}; };
      store = AddressStore::open(std::move(o));
      store->flush();
    }
    void sync() {
      std::atomic<bool> done{false};
      store->SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
      ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
      store->flush();
    }
    QSet<QString> mails() const {
      QSet<QString> out;
      const AddressSnapshotPtr s = store->snapshot();
      for (qsizetype i = 0; i < s->size(); ++i)
        if (s->provider(i) == 2) out.insert(s->text(i, AddressSnapshot::TextMail).toString());
      return out;
    }
    GroupPtr group(const QString& idx) const {
      for (const GroupPtr& g : store->snapshot()->groups())
        if (g->idx() == idx) return g;
      return nullptr;
    }
    QSet<QString> members(const QString& idx) const {
      QSet<QString> out;
      if (const GroupPtr g = group(idx); g && g->addresses())
        for (const AddressPtr& a : *g->addresses()) out.insert(a->mail().value_or(QString()));
      return out;
    }
  };

  PeopleStandIn server;
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();
  std::atomic<int> tokensAsked{0}, forced{0};
  std::mutex mutex;
  QList<std::chrono::milliseconds> pauses;
};

TEST_F(GooglePeople, FullReadTakesEveryPageWithGroupsAndNoPassword) {
  ASSERT_TRUE(server.start(2500));
  const auto s = source();
  const std::optional<ContactsBatch> batch = s->read();
  ASSERT_TRUE(batch) << s->lastError().description.toStdString();
  EXPECT_FALSE(s->lastReadIncremental());
  // 2,500 people, 192 of them without a mail, every 4th with a second one.
  int withMail = 0, second = 0;
  for (int i = 0; i < 2500; ++i) {
    if (i % 13 != 0) ++withMail;
    if (i % 13 != 0 && i % 4 == 0) ++second;
  }
  EXPECT_EQ(batch->addresses.size(), withMail + second);
  const QSet<QString> all = mails(*batch);
  EXPECT_TRUE(all.contains(QStringLiteral("person1@people.example")));
  EXPECT_TRUE(all.contains(QStringLiteral("alt4@people.example")));
  EXPECT_TRUE(all.contains(QStringLiteral("person2499@people.example")));
  EXPECT_FALSE(all.contains(QStringLiteral("person13@people.example")));
  for (const AddressPtr& a : batch->addresses) {
    EXPECT_EQ(a->provider(), 2);
    EXPECT_EQ(a->accountMail(), QStringLiteral("owner@gmail.com"));
  }
  // Three pages of people and one of groups, each with the bearer token and nothing else.
  EXPECT_EQ(server.requests(QStringLiteral("/v1/people/me/connections")).size(), 3);
  EXPECT_EQ(server.requests(QStringLiteral("/v1/contactGroups")).size(), 1);
  for (const QString& line : server.log()) {
    EXPECT_TRUE(line.endsWith(QStringLiteral("auth=Bearer good-token"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("Basic"), Qt::CaseInsensitive)) << line.toStdString();
  }
  // Twelve groups: five system ones by their ids, seven of the user by name; the group a
  // membership names that no longer exists makes none.
  EXPECT_EQ(batch->groups.size(), 12);
  const auto mine = group(*batch, QStringLiteral("contactGroups/myContacts"));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name(), QStringLiteral("myContacts"));
  EXPECT_EQ(mine->type(), QStringLiteral("myContacts"));
  EXPECT_EQ(mine->providerGroup(), 2);
  EXPECT_EQ(mine->addresses()->size(), batch->addresses.size());
  const auto team = group(*batch, QStringLiteral("contactGroups/team3"));
  ASSERT_TRUE(team);
  EXPECT_EQ(team->name(), QStringLiteral("Team 3"));
  EXPECT_TRUE(team->type().value_or(QString()).isEmpty());
  EXPECT_FALSE(team->addresses()->isEmpty());
  for (const AddressPtr& a : *team->addresses()) {
    const int n = a->mail()->section(QLatin1Char('@'), 0, 0).remove(QStringLiteral("person")).remove(QStringLiteral("alt")).toInt();
    EXPECT_EQ(n % 5, 0);
    EXPECT_EQ(n % 7, 3);
  }
  EXPECT_FALSE(group(*batch, QStringLiteral("contactGroups/gone")));
}

TEST_F(GooglePeople, LaterReadsAskOnlyTheChangesAndAnExpiredTokenReadsAllAgain) {
  ASSERT_TRUE(server.start(1200));
  const auto s = source();
  Imported imported(s);
  imported.sync();
  EXPECT_FALSE(s->lastReadIncremental());
  EXPECT_TRUE(imported.mails().contains(QStringLiteral("person1@people.example")));
  EXPECT_TRUE(imported.members(QStringLiteral("contactGroups/myContacts")).contains(QStringLiteral("person2@people.example")));
  imported.store->importAddressesNow({AddressModel::initWithMailName(QStringLiteral("learnt@use.example"), QStringLiteral("Learnt"))},
                                     QString(), 0, 1);
  server.control({{QStringLiteral("add"), 3}});
  server.control({{QStringLiteral("delete"), QJsonArray{1, 2}}});
  server.control({{QStringLiteral("rename"), QJsonArray{3}}});
  const int before = server.requests(QStringLiteral("/v1/people/me/connections")).size();
  imported.sync();
  ASSERT_TRUE(s->lastError().ok()) << s->lastError().description.toStdString();
  EXPECT_TRUE(s->lastReadIncremental());
  const QStringList asked = server.requests(QStringLiteral("/v1/people/me/connections")).mid(before);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked.first().contains(QStringLiteral("syncToken=sync-1")));
  // The store holds everyone but the removed, the new ones and the renamed as renamed; the removed
  // left their groups and the new ones joined theirs; the program's own address stays.
  QSet<QString> all = imported.mails();
  EXPECT_TRUE(all.contains(QStringLiteral("person1201@people.example")));
  EXPECT_FALSE(all.contains(QStringLiteral("person1@people.example")));
  EXPECT_FALSE(all.contains(QStringLiteral("person2@people.example")));
  EXPECT_TRUE(all.contains(QStringLiteral("person1199@people.example")));
  EXPECT_TRUE(imported.store->snapshot()->at(QStringLiteral("learnt@use.example")));
  const AddressPtr renamed = imported.store->snapshot()->at(QStringLiteral("person3@people.example"));
  ASSERT_TRUE(renamed);
  EXPECT_TRUE((renamed->firstName().value_or(QString()) + renamed->lastName().value_or(QString())).contains(QStringLiteral("Renamed")));
  const QSet<QString> mine = imported.members(QStringLiteral("contactGroups/myContacts"));
  EXPECT_EQ(mine, all);
  EXPECT_FALSE(mine.contains(QStringLiteral("person2@people.example")));
  EXPECT_TRUE(mine.contains(QStringLiteral("person1202@people.example")));

  // Google drops the token: the next read starts over and still lists everyone.
  server.control({{QStringLiteral("expire"), true}});
  server.control({{QStringLiteral("add"), 1}});
  imported.sync();
  ASSERT_TRUE(s->lastError().ok()) << s->lastError().description.toStdString();
  EXPECT_FALSE(s->lastReadIncremental());
  all = imported.mails();
  EXPECT_TRUE(all.contains(QStringLiteral("person1203@people.example")));
  EXPECT_TRUE(all.contains(QStringLiteral("person1199@people.example")));
  EXPECT_FALSE(all.contains(QStringLiteral("person1@people.example")));
  EXPECT_EQ(imported.members(QStringLiteral("contactGroups/myContacts")), all);
}

// What a read got is kept on disk: after a restart (a new source over the same file) the first
// read asks only the changes since, and still lists everyone.
TEST_F(GooglePeople, ARestartReadsOnlyTheChanges) {
  ASSERT_TRUE(server.start(1200));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("people.json"));
  const auto keptIn = [&](GooglePeopleSource::Options& o) { o.keptFile = file; };
  Imported imported(source({}, keptIn));
  imported.sync();
  EXPECT_FALSE(std::static_pointer_cast<GooglePeopleSource>(imported.source)->lastReadIncremental());
  EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
  server.control({{QStringLiteral("add"), 2}});
  server.control({{QStringLiteral("delete"), QJsonArray{5}}});
  const int before = server.requests(QStringLiteral("/v1/people/me/connections")).size();
  const auto restarted = source({}, keptIn);
  imported.source = restarted;
  imported.sync();
  ASSERT_TRUE(restarted->lastError().ok()) << restarted->lastError().description.toStdString();
  EXPECT_TRUE(restarted->lastReadIncremental());
  const QStringList asked = server.requests(QStringLiteral("/v1/people/me/connections")).mid(before);
  ASSERT_EQ(asked.size(), 1) << asked.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(asked.first().contains(QStringLiteral("syncToken=")));
  const QSet<QString> all = imported.mails();
  EXPECT_TRUE(all.contains(QStringLiteral("person1@people.example")));
  EXPECT_TRUE(all.contains(QStringLiteral("person1199@people.example")));
  EXPECT_TRUE(all.contains(QStringLiteral("person1201@people.example")));
  EXPECT_FALSE(all.contains(QStringLiteral("person5@people.example")));
  EXPECT_NE(imported.group(QStringLiteral("contactGroups/myContacts")), nullptr);
  EXPECT_FALSE(imported.members(QStringLiteral("contactGroups/myContacts")).contains(QStringLiteral("person5@people.example")));

  // A kept file cut short is not taken: the next source reads everyone again.
  {
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
    ASSERT_TRUE(kept.resize(kept.size() / 2));
  }
  const auto cut = source({}, keptIn);
  imported.source = cut;
  imported.sync();
  ASSERT_TRUE(cut->lastError().ok()) << cut->lastError().description.toStdString();
  EXPECT_FALSE(cut->lastReadIncremental());
  EXPECT_EQ(imported.mails(), all);

  // Another account's file is not taken: its first read is a full one.
  const auto other = source({}, [&](GooglePeopleSource::Options& o) {
    o.keptFile = file;
    o.account = QStringLiteral("someone.else@gmail.com");
  });
  ASSERT_TRUE(other->read());
  EXPECT_FALSE(other->lastReadIncremental());
  // The account went: so does its file.
  other->discardKept();
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(GooglePeople, ARefusedTokenIsRefreshedOnceAndA429IsWaitedOut) {
  ASSERT_TRUE(server.start(10));
  // The server takes only the fresh token: the first one handed out is refused.
  server.control({{QStringLiteral("tokens"), QJsonArray{QStringLiteral("fresh-token")}}});
  int calls = 0;
  const auto s = source([&](bool force) -> std::optional<QString> {
    ++calls;
    if (force) ++forced;
    return force ? QStringLiteral("fresh-token") : QStringLiteral("stale-token");
  });
  server.control({{QStringLiteral("throttle"), 7}});
  ASSERT_TRUE(s->read()) << s->lastError().description.toStdString();
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(calls, 2);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(pauses.size(), 1);
    EXPECT_EQ(pauses.first(), std::chrono::seconds(7));
  }
  // A token that stays refused ends the read after one refresh, and keeps nothing.
  server.control({{QStringLiteral("tokens"), QJsonArray{QStringLiteral("other")}}});
  const auto refused = source([](bool force) -> std::optional<QString> { return force ? QStringLiteral("still-bad") : QStringLiteral("bad"); });
  const int before = server.log().size();
  EXPECT_FALSE(refused->read());
  EXPECT_EQ(refused->lastError().code, kPeopleNoToken);
  EXPECT_EQ(server.log().size() - before, 2);
}

TEST_F(GooglePeople, WithoutTheScopeOrTokenOrSwitchNothingIsImported) {
  ASSERT_TRUE(server.start(10));
  server.control({{QStringLiteral("forbid"), true}});
  const auto s = source();
  EXPECT_FALSE(s->read());
  EXPECT_EQ(s->lastError().code, kPeopleDenied);
  const auto none = source([](bool) -> std::optional<QString> { return std::nullopt; });
  const int before = server.log().size();
  EXPECT_FALSE(none->read());
  EXPECT_EQ(none->lastError().code, kPeopleNoToken);
  EXPECT_EQ(server.log().size(), before);  // no request without a token
}

TEST_F(GooglePeople, AServerThatNeverAnswersEndsTheReadAtItsDeadline) {
  ASSERT_TRUE(server.start(10));
  server.control({{QStringLiteral("hang"), true}});
  const auto s = source({}, [](GooglePeopleSource::Options& o) { o.deadline = std::chrono::seconds(2); });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(s->read());
  EXPECT_EQ(s->lastError().code, kPeopleNetworkError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A page whose text breaks off ends the read as a bad reply, after the pages before it were
// handed; nothing is kept of it, so the next read takes every page again.
TEST_F(GooglePeople, APageCutShortEndsTheReadAndTheNextReadTakesEveryPage) {
  ASSERT_TRUE(server.start(2500));
  server.control({{QStringLiteral("cut"), 2}});
  const auto s = source();
  Imported imported(s);
  imported.sync();
  EXPECT_EQ(s->lastError().code, kPeopleBadReply);
  EXPECT_TRUE(s->lastError().description.contains(QStringLiteral("breaks off"))) << s->lastError().description.toStdString();
  EXPECT_EQ(server.requests(QStringLiteral("/v1/people/me/connections")).size(), 2);
  EXPECT_TRUE(imported.mails().contains(QStringLiteral("person1@people.example")));  // the first page
  EXPECT_FALSE(imported.mails().contains(QStringLiteral("person2499@people.example")));
  imported.sync();
  EXPECT_TRUE(s->lastError().ok()) << s->lastError().description.toStdString();
  EXPECT_FALSE(s->lastReadIncremental());
  EXPECT_EQ(server.requests(QStringLiteral("/v1/people/me/connections")).size(), 5);
  EXPECT_TRUE(imported.mails().contains(QStringLiteral("person2499@people.example")));
  EXPECT_EQ(imported.members(QStringLiteral("contactGroups/myContacts")), imported.mails());
}

// Real photos are fetched from their own origin without the token and kept; Google's default
// pictures are not asked; a later read asks none again.
TEST_F(GooglePeople, PhotosComeFromTheirOriginWithoutTheToken) {
  ASSERT_TRUE(server.start(40, QStringLiteral("photos.other.test")));
  WebPictureFetch::Options photo;
  photo.caFile = TestServers::get().caFile;
  photo.loopbackNames = {QStringLiteral("photos.other.test")};
  const auto s = source({}, [&](GooglePeopleSource::Options& o) { o.photos = std::make_shared<WebPictureFetch>(engine, photo); });
  std::optional<ContactsBatch> batch = s->read();
  ASSERT_TRUE(batch) << s->lastError().description.toStdString();
  // People 10, 20 and 30 have real photos (0 has no mail): three, with both mails of 20.
  EXPECT_EQ(batch->photos.size(), 4);
  ASSERT_TRUE(batch->photos.contains(QStringLiteral("person10@people.example")));
  EXPECT_EQ(batch->photos.value(QStringLiteral("person10@people.example")).width(), 32);
  EXPECT_TRUE(batch->photos.contains(QStringLiteral("alt20@people.example")));
  const QStringList photos = server.requests(QStringLiteral("/photo/"));
  EXPECT_EQ(photos.size(), 3);  // 10, 20, 30: never the default picture, nor one of a person without a mail
  for (const QString& line : photos) EXPECT_TRUE(line.endsWith(QStringLiteral("auth=-"))) << line.toStdString();
  // The next read asks only the changes (none): the photos had come from memory, none is asked.
  batch = s->read();
  ASSERT_TRUE(batch);
  EXPECT_TRUE(s->lastReadIncremental());
  EXPECT_EQ(batch->photos.size(), 4);
  EXPECT_EQ(server.requests(QStringLiteral("/photo/")).size(), 3);
  EXPECT_EQ(s->photoFor(QStringLiteral("alt20@people.example")).width(), 32);

  // The avatar menu's candidates: what a read brought, from memory, under the account's address,
  // for the accounts asked only.
  GooglePeopleSources registry;
  const auto held = registry.sourceFor(QStringLiteral("owner@gmail.com"), [&] {
    return options({}, [&](GooglePeopleSource::Options& o) { o.photos = std::make_shared<WebPictureFetch>(engine, photo); });
  });
  EXPECT_TRUE(registry.photosFor(QStringLiteral("person10@people.example")).isEmpty());  // nothing read yet
  ASSERT_TRUE(held->read());
  EXPECT_EQ(server.requests(QStringLiteral("/photo/")).size(), 6);
  const auto candidates = registry.photosFor(QStringLiteral("Person10@People.example"));
  ASSERT_EQ(candidates.size(), 1);
  EXPECT_EQ(candidates[0].first, QStringLiteral("owner@gmail.com"));
  EXPECT_EQ(candidates[0].second.width(), 32);
  EXPECT_TRUE(registry.photosFor(QStringLiteral("person11@people.example")).isEmpty());
  EXPECT_TRUE(registry.photosFor(QStringLiteral("person10@people.example"), [](const QString&) { return false; }).isEmpty());
  EXPECT_EQ(server.requests(QStringLiteral("/photo/")).size(), 6);  // the candidates asked nothing

  // After a start (a new source over the kept file, a new store) the first read asks only the
  // changes, and the store has the photos again, asked from the addresses kept.
  QTemporaryDir keptDir;
  const auto kept = [&](GooglePeopleSource::Options& o) {
    o.photos = std::make_shared<WebPictureFetch>(engine, photo);
    o.keptFile = keptDir.filePath(QStringLiteral("people"));
  };
  {
    Imported first(source({}, kept));
    first.sync();
    EXPECT_EQ(first.store->GetIconForMail(QStringLiteral("person10@people.example")).width(), 32);
  }
  const auto restarted = source({}, kept);
  Imported again(restarted);
  again.sync();
  EXPECT_TRUE(restarted->lastReadIncremental());
  EXPECT_EQ(again.store->GetIconForMail(QStringLiteral("person10@people.example")).width(), 32);
  EXPECT_EQ(again.store->GetIconForMail(QStringLiteral("alt20@people.example")).width(), 32);
  EXPECT_NE(again.store->GetIconForMail(QStringLiteral("person11@people.example")).width(), 32);
}

// The mapping of the API's people and groups to the store's rows.
TEST(GooglePeopleMapping, PeopleAndGroupsBecomeRecords) {
  struct Case {
    const char* name;
    QByteArray person;
    QStringList mails;
    QString first, last;
  };
  const QList<Case> cases = {
      {"two mails, one record each", R"({"resourceName":"people/c1","names":[{"displayName":"Ann Lee","givenName":"Ann","familyName":"Lee"}],
         "emailAddresses":[{"value":"ann@x.example"},{"value":"lee@y.example"}]})",
       {QStringLiteral("ann@x.example"), QStringLiteral("lee@y.example")}, QStringLiteral("Ann"), QStringLiteral("Lee")},
      {"no mail, no record", R"({"resourceName":"people/c2","names":[{"displayName":"Bo"}]})", {}, {}, {}},
      {"a mail without a name", R"({"resourceName":"people/c3","emailAddresses":[{"value":"c@z.example"}]})", {QStringLiteral("c@z.example")}, {}, {}},
      {"a value that is no mail", R"({"resourceName":"people/c4","emailAddresses":[{"value":"not a mail"}]})", {}, {}, {}},
      {"the primary name wins", R"({"resourceName":"people/c5","names":[{"displayName":"Old Name"},{"displayName":"Dee Vo","metadata":{"primary":true}}],
         "emailAddresses":[{"value":"d@z.example"}]})",
       {QStringLiteral("d@z.example")}, QStringLiteral("Dee"), QStringLiteral("Vo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GooglePeoplePage page;
    ASSERT_TRUE(ParsePeoplePage("{\"connections\":[" + c.person + "]}", &page).ok());
    ASSERT_EQ(page.people.size(), 1);
    const ContactsBatch b = contactsOfPeople(page.people, {}, QStringLiteral("me@gmail.com"));
    QStringList got;
    for (const AddressPtr& a : b.addresses) got << *a->mail();
    EXPECT_EQ(got, c.mails);
    if (!b.addresses.isEmpty()) {
      EXPECT_EQ(b.addresses.first()->firstName().value_or(QString()), c.first);
      EXPECT_EQ(b.addresses.first()->lastName().value_or(QString()), c.last);
    }
  }
  // Membership hrefs make members; a system group is named by its id, a user group by its name.
  GooglePeoplePage page;
  ASSERT_TRUE(ParsePeoplePage(R"({"connections":[{"resourceName":"people/c1","emailAddresses":[{"value":"a@x.example"}],
      "memberships":[{"contactGroupMembership":{"contactGroupResourceName":"contactGroups/starred"}},
                     {"contactGroupMembership":{"contactGroupResourceName":"contactGroups/1a2b"}},
                     {"domainMembership":{"inViewerDomain":true}}]}],"nextPageToken":"n","nextSyncToken":"s"})",
                              &page)
                  .ok());
  EXPECT_EQ(page.nextPageToken, QStringLiteral("n"));
  EXPECT_EQ(page.nextSyncToken, QStringLiteral("s"));
  GoogleGroupsPage groups;
  ASSERT_TRUE(ParseGroupsPage(R"({"contactGroups":[{"resourceName":"contactGroups/starred","groupType":"SYSTEM_CONTACT_GROUP","name":"starred","formattedName":"Starred"},
      {"resourceName":"contactGroups/1a2b","groupType":"USER_CONTACT_GROUP","name":"Climbing","formattedName":"Climbing club"},
      {"resourceName":"contactGroups/3c4d","groupType":"USER_CONTACT_GROUP"},
      {"resourceName":"elsewhere/5"}]})",
                              &groups)
                  .ok());
  ASSERT_EQ(groups.groups.size(), 3);
  const ContactsBatch b = contactsOfPeople(page.people, groups.groups, QStringLiteral("me@gmail.com"));
  ASSERT_EQ(b.groups.size(), 3);
  EXPECT_EQ(b.groups[0]->name(), QStringLiteral("starred"));
  EXPECT_EQ(b.groups[0]->type(), QStringLiteral("starred"));
  EXPECT_EQ(b.groups[0]->addresses()->size(), 1);
  EXPECT_EQ(b.groups[1]->name(), QStringLiteral("Climbing club"));
  EXPECT_EQ(b.groups[1]->addresses()->size(), 1);
  EXPECT_EQ(b.groups[2]->name(), QStringLiteral("3c4d"));
  EXPECT_TRUE(b.groups[2]->addresses()->isEmpty());
  // Bounds: not JSON, and a page far larger than asked.
  EXPECT_EQ(ParsePeoplePage("<html>", &page).code, kPeopleBadReply);
  QByteArray huge = "{\"connections\":[";
  for (int i = 0; i <= GooglePeopleSource::kMaxPerPage; ++i) huge += (i ? ",{}" : "{}");
  EXPECT_EQ(ParsePeoplePage(huge + "]}", &page).code, kPeopleBadReply);
  EXPECT_EQ(PeopleErrorReason(R"({"error":{"code":410,"status":"FAILED_PRECONDITION","details":[{"reason":"EXPIRED_SYNC_TOKEN"}]}})"),
            QStringLiteral("EXPIRED_SYNC_TOKEN"));
}

// A connections page is read as its text comes: the same people however the text is cut, and a
// page that is not one, or beyond the bounds, refused as a bad reply.
TEST(GooglePeopleMapping, APageReadInPiecesAndAMalformedOrHostilePageRefused) {
  const QByteArray good = R"({"connections":[{"resourceName":"people/c1","names":[{"displayName":"Ann Lee"}],"emailAddresses":[{"value":"ann@x.example"}],
      "memberships":[{"contactGroupMembership":{"contactGroupResourceName":"contactGroups/starred"}}]},
      {"resourceName":"people/c2","emailAddresses":[{"value":"bo@x.example"}],"metadata":{"deleted":true,"sources":[{"type":"CONTACT"}]}},
      {"resourceName":"people/c3","names":[{"displayName":7}],"emailAddresses":[{"value":"c@x.example"},{"value":["x"]}],"photos":[{"url":3}]},
      {"names":["x",{"displayName":"Second","metadata":{"primary":false}}],"resourceName":"people/c4","emailAddresses":[{"value":" d@x.example "},{"value":"D@X.example"},5],
       "memberships":[{"contactGroupMembership":{"contactGroupResourceName":"other/x"}},5,{"contactGroupMembership":{"contactGroupResourceName":"contactGroups/a"}},
                      {"contactGroupMembership":{"contactGroupResourceName":"contactGroups/a"}}],
       "photos":[{"url":"https://a.example/d.png","default":true},{"url":"http://b.example/p.png"},{"metadata":{"url":"https://m.example/"},"url":"https://c.example/p.png"},
                 {"url":"https://d.example/p.png"}]}],
      "totalPeople":3,"other":{"deep":[[{"a":null}]]},"nextPageToken":"p2","nextSyncToken":"s2"})";
  for (const qsizetype piece : {qsizetype(1), qsizetype(5), qsizetype(64), good.size()}) {
    SCOPED_TRACE(piece);
    GooglePeoplePage page;
    GooglePeoplePageStream stream(&page, 1 << 20);
    for (qsizetype at = 0; at < good.size(); at += piece) ASSERT_TRUE(stream.feed(good.mid(at, piece)).ok());
    ASSERT_TRUE(stream.finish().ok());
    ASSERT_EQ(page.people.size(), 4);
    EXPECT_EQ(page.people[0].displayName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(page.people[0].groups, QStringList{QStringLiteral("contactGroups/starred")});
    EXPECT_TRUE(page.people[1].deleted);
    EXPECT_TRUE(page.people[2].displayName.isEmpty());  // a name of the wrong kind is no name
    EXPECT_EQ(page.people[2].mails, QStringList{QStringLiteral("c@x.example")});
    EXPECT_TRUE(page.people[2].photoUrl.isEmpty());
    // The first name is no object, so there is none; the mails trimmed and told apart without case;
    // memberships of groups only, once; the first photo that is https and not the default.
    EXPECT_TRUE(page.people[3].displayName.isEmpty());
    EXPECT_EQ(page.people[3].mails, QStringList{QStringLiteral("d@x.example")});
    EXPECT_EQ(page.people[3].groups, QStringList{QStringLiteral("contactGroups/a")});
    EXPECT_EQ(page.people[3].photoUrl, QStringLiteral("https://c.example/p.png"));
    EXPECT_EQ(page.nextPageToken, QStringLiteral("p2"));
    EXPECT_EQ(page.nextSyncToken, QStringLiteral("s2"));
  }
  GooglePeoplePage empty;
  ASSERT_TRUE(ParsePeoplePage(QByteArray(R"({"connections":null,"totalPeople":0})"), &empty).ok());
  EXPECT_TRUE(empty.people.isEmpty());

  QByteArray deep = R"({"connections":[{"resourceName":"people/c1","x":)";
  for (int i = 0; i < 100; ++i) deep += '[';
  QByteArray many = R"({"connections":[{"resourceName":"people/c1","x":[0)";
  for (int i = 0; i < 20001; ++i) many += ",0";
  many += "]}]}";
  struct Case {
    const char* name;
    QByteArray text;
  };
  const QList<Case> cases = {
      {"cut short", good.left(good.size() / 2)},
      {"cut inside a string", good.left(good.indexOf("Ann") + 2)},
      {"nothing", ""},
      {"not JSON", "<html><body>Service unavailable</body></html>"},
      {"an array, not a page", "[]"},
      {"a string, not a page", "\"connections\""},
      {"people as a string", R"({"connections":"people/c1"})"},
      {"people as an object", R"({"connections":{"resourceName":"people/c1"}})"},
      {"a person that is a number", R"({"connections":[1]})"},
      {"a person that is a list", R"({"connections":[["people/c1"]]})"},
      {"a page token that is a number", R"({"connections":[],"nextPageToken":2})"},
      {"a sync token that is an object", R"({"connections":[],"nextSyncToken":{"a":1}})"},
      {"nested too deep", deep},
      {"a string of 70,000 bytes", R"({"connections":[{"resourceName":"people/c1","names":[{"displayName":")" + QByteArray(70000, 'a') + R"("}]}]})"},
      {"a person with too many values", many},
      {"two values", R"({"connections":[]}{"connections":[]})"},
      {"a raw control byte in a name", "{\"connections\":[{\"resourceName\":\"people/c\x01\"}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GooglePeoplePage page;
    const Error e = ParsePeoplePage(QByteArray(c.text), &page);
    EXPECT_EQ(e.domain, kGooglePeopleErrorDomain);
    EXPECT_EQ(e.code, kPeopleBadReply) << e.description.toStdString();
    EXPECT_TRUE(e.description.startsWith(QStringLiteral("Google's"))) << e.description.toStdString();
    EXPECT_TRUE(page.nextPageToken.isEmpty());
  }
  // A text larger than the cap is refused as it passes it.
  GooglePeoplePage page;
  GooglePeoplePageStream capped(&page, 64);
  EXPECT_TRUE(capped.feed(good.left(60)).ok());
  EXPECT_EQ(capped.feed(good.mid(60, 10)).code, kPeopleBadReply);
}

// Eight threads asking at once for one address get one source; another address gets its own.
TEST(GooglePeopleSourcesTest, OneSourceAnAddressMadeInOneStep) {
  GooglePeopleSources sources;
  std::atomic<int> made{0};
  const auto make = [&] {
    ++made;
    GooglePeopleSource::Options o;
    o.account = QStringLiteral("owner@gmail.com");
    return o;
  };
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<GooglePeopleSource>> got(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { got[i] = sources.sourceFor(i % 2 ? QStringLiteral("Owner@gmail.com") : QStringLiteral("owner@gmail.com"), make); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (const auto& s : got) EXPECT_EQ(s, got.front());
  EXPECT_NE(sources.sourceFor(QStringLiteral("other@gmail.com"), make), got.front());
  EXPECT_EQ(sources.accounts(), (QStringList{QStringLiteral("other@gmail.com"), QStringLiteral("owner@gmail.com")}));
  sources.forget(QStringLiteral("OWNER@gmail.com"));
  EXPECT_EQ(sources.accounts(), QStringList{QStringLiteral("other@gmail.com")});
  sources.sourceFor(QStringLiteral("third@gmail.com"), make);
  sources.keepOnly({QStringLiteral("Third@gmail.com")});
  EXPECT_EQ(sources.accounts(), QStringList{QStringLiteral("third@gmail.com")});
}

}  // namespace
}  // namespace skylark
