// The directory client against the loopback slapd (1,000 people, StartTLS and ldaps, the test CA,
// anonymous reads refused): prefix searches by first name, last name and address with the order
// and the record rules, the filter's escaping, refused links and binds, a stopped server, and a
// slow answer cancelled by a newer text behind a proxy that holds the server's bytes back.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>

#include "platform/directory/LdapConnection.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecretStore.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

// A loopback port nothing listens on: bound once by the system's choice, then closed.
int closedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

using testing::TestServers;
using namespace std::chrono_literals;

enum class Link { StartTls, Ldaps };

LdapSettings settingsFor(Link link, int port = 0) {
  const TestServers& s = TestServers::get();
  LdapSettings settings;
  const bool tls = link == Link::Ldaps;
  settings.server = QStringLiteral("%1://127.0.0.1:%2/%3")
                        .arg(tls ? QStringLiteral("ldaps") : QStringLiteral("ldap"))
                        .arg(port ? port : (tls ? s.ldaps : s.ldap))
                        .arg(s.ldapBase);
  settings.user = s.ldapBindDn;
  settings.password = s.ldapBindPassword;
  settings.caFile = s.caFile;
  return settings;
}

#define REQUIRE_DIRECTORY()                                                                          \
  do {                                                                                               \
    SKYLARK_REQUIRE_SERVERS();                                                                       \
    if (TestServers::get().ldap == 0) SKYLARK_MISSING_PEER("the test directory is not described"); \
  } while (0)

QStringList mailsOf(const QList<DirectoryPerson>& people) {
  QStringList out;
  for (const DirectoryPerson& p : people) out << p.mail;
  return out;
}

TEST(LdapFilter, EveryCharacterWithAMeaningInAFilterIsEscaped) {
  EXPECT_EQ(LdapConnection::filterFor(QStringLiteral("jo")),
            "(&(|(objectClass=person)(objectClass=inetOrgPerson))(|(givenName=jo*)(sn=jo*)(mail=jo*)))");
  const QByteArray escaped = LdapConnection::filterFor(QStringLiteral("a*b(c)\\d")).toLower();
  EXPECT_TRUE(escaped.contains("(givenname=a\\2ab\\28c\\29\\5cd*)")) << escaped.constData();
  const QByteArray injected = LdapConnection::filterFor(QStringLiteral("*)(uid=*"));
  EXPECT_FALSE(injected.contains("(uid=")) << injected.constData();
  EXPECT_TRUE(LdapConnection::filterFor(QString::fromUtf8("x\0y", 3)).contains("x\\00y"));
}

// One row per search: the text, the addresses expected (in order, when `exact`), or only a count.
struct SearchRow {
  const char* text;
  QStringList mails;
  bool exact = true;
};

TEST(LdapDirectorySearch, PrefixesOfNamesAndAddressesFindTheRecordsTheRulesKeep) {
  REQUIRE_DIRECTORY();
  for (Link link : {Link::StartTls, Link::Ldaps}) {
    LdapConnection c(settingsFor(link), {});
    ASSERT_TRUE(c.open().ok()) << c.open().description.toStdString();
    const std::vector<SearchRow> rows = {
        // Two addresses: the first only. No address: never offered.
        {"Quirin", {QStringLiteral("quirin.first@dir.example")}},
        {"quIRIN", {QStringLiteral("quirin.first@dir.example")}},
        // The same address in two entries in other letter case: once.
        {"xenia", {QStringLiteral("xenia.zwilling@dir.example")}},
        {"ZWILL", {}, false},
        // Escaped: the characters are the name's, not the filter's.
        {"a*b(c)\\d", {QStringLiteral("sonder1@dir.example")}},
        {"ab", {QStringLiteral("sonder2@dir.example")}},
        {"*", {}},
        {"*)(uid=*", {}},
        {"\\", {}},
        {"nurnachname@", {QStringLiteral("nurnachname@dir.example")}},
    };
    for (const SearchRow& row : rows) {
      const LdapConnection::Found found = c.search(QString::fromUtf8(row.text), {});
      EXPECT_TRUE(found.error.ok()) << row.text << ": " << found.error.description.toStdString();
      if (row.exact) {
        EXPECT_EQ(mailsOf(found.people), row.mails) << row.text;
      }
    }
    EXPECT_EQ(c.search(QStringLiteral("ZWILL"), {}).people.size(), 1);
    // A record with a last name only: its name begins with a blank.
    const auto last = c.search(QStringLiteral("Nurnach"), {}).people;
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().name, QStringLiteral(" Nurnachname"));
    EXPECT_EQ(c.search(QStringLiteral("Quirin"), {}).people.value(0).name, QStringLiteral("Quirin Doppel"));
    // A NUL is part of the text, not its end.
    EXPECT_TRUE(c.search(QString::fromUtf8("Quirin\0x", 8), {}).people.isEmpty());
  }
}

TEST(LdapDirectorySearch, FirstNameMatchesComeFirstThenLastNamesAndNeverMoreThanAHundred) {
  REQUIRE_DIRECTORY();
  LdapConnection c(settingsFor(Link::StartTls), {});
  ASSERT_TRUE(c.open().ok());
  // "Jo" starts first names (Jonas, Joanna, John, Jolene) and last names (Jordan, Jost).
  const auto people = c.search(QStringLiteral("Jo"), {}).people;
  EXPECT_EQ(people.size(), 100);
  bool lastNames = false;
  for (const DirectoryPerson& p : people) {
    const bool first = p.name.startsWith(QLatin1String("Jo"), Qt::CaseInsensitive);
    if (!first) lastNames = true;
    EXPECT_FALSE(lastNames && first) << "a first-name match after a last-name one: " << p.name.toStdString();
  }
  // A last name alone.
  const auto jordan = c.search(QStringLiteral("jordan"), {}).people;
  ASSERT_FALSE(jordan.isEmpty());
  for (const DirectoryPerson& p : jordan) EXPECT_TRUE(p.name.endsWith(QLatin1String(" Jordan"))) << p.name.toStdString();
  // An address prefix: the people whose mail starts with it.
  const auto byMail = c.search(QStringLiteral("zoe.zoller"), {}).people;
  ASSERT_FALSE(byMail.isEmpty());
  for (const DirectoryPerson& p : byMail) EXPECT_TRUE(p.mail.startsWith(QLatin1String("zoe.zoller"))) << p.mail.toStdString();
}

// Links that must not carry a bind or a search, each refused with the reason's code.
TEST(LdapDirectorySearch, UntrustedLinksWrongPasswordsAndAnonymousReadsAreRefused) {
  REQUIRE_DIRECTORY();
  const TestServers& s = TestServers::get();
  struct Row {
    const char* what;
    LdapSettings settings;
    int code;
  };
  LdapSettings wrongHost = settingsFor(Link::Ldaps);
  wrongHost.server.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));  // the certificate names 127.0.0.1
  LdapSettings wrongHostStartTls = settingsFor(Link::StartTls);
  wrongHostStartTls.server.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));
  LdapSettings untrusted = settingsFor(Link::Ldaps);
  untrusted.caFile = s.selfSignedCert;  // another CA: the server's chain leads nowhere trusted
  LdapSettings wrongPassword = settingsFor(Link::StartTls);
  wrongPassword.password = QStringLiteral("not-") + wrongPassword.password;
  LdapSettings notLdap = settingsFor(Link::StartTls, s.smtp);  // answers, but never LDAP
  LdapSettings otherScheme = settingsFor(Link::StartTls);
  otherScheme.server = QStringLiteral("http://127.0.0.1:%1/").arg(s.ldap);
  const std::vector<Row> rows = {
      {"host-name mismatch (ldaps)", wrongHost, LdapConnection::Tls},
      {"host-name mismatch (StartTLS)", wrongHostStartTls, LdapConnection::Tls},
      {"untrusted certificate", untrusted, LdapConnection::Tls},
      {"wrong password", wrongPassword, LdapConnection::Bind},
      {"not a directory server", notLdap, LdapConnection::TimedOut},
      {"not an LDAP address", otherScheme, LdapConnection::Settings},
  };
  // Only the server that never speaks LDAP is waited for to its limit: a short one there. The
  // others answer, however slowly a loaded machine lets them, within the usual limits.
  LdapConnection::Limits short_;
  short_.connectTimeout = 1000ms;
  for (const Row& row : rows) {
    LdapConnection c(row.settings, row.code == LdapConnection::TimedOut ? short_ : LdapConnection::Limits{});
    const Error opened = c.open();
    EXPECT_EQ(opened.code, row.code) << row.what << ": " << opened.description.toStdString();
    EXPECT_FALSE(c.isOpen()) << row.what;
    EXPECT_FALSE(opened.description.contains(row.settings.password)) << row.what;
  }
  // Anonymous: the link is made, the server refuses to show its people.
  LdapSettings anonymous = settingsFor(Link::StartTls);
  anonymous.user.clear();
  anonymous.password.clear();
  LdapConnection c(anonymous, {});
  const LdapConnection::Found found = c.search(QStringLiteral("Quirin"), {});
  EXPECT_FALSE(found.error.ok());
  EXPECT_TRUE(found.people.isEmpty());
}

TEST(LdapSettingsTest, TheStoredItemsAreReadTheNamesTrimmedAndThePasswordAsTyped) {
  struct Store final : SecretStore {
    std::map<QString, QString> items;
    SecretLookup get(const QString& service, const QString& account) override {
      if (service != QLatin1String("Skylark") || !items.count(account)) return {};
      return {items[account], {}};
    }
    Error set(const QString&, const QString& account, const QString& secret) override {
      items[account] = secret;
      return {};
    }
    Error remove(const QString&, const QString& account) override {
      items.erase(account);
      return {};
    }
    QString backendName() const override { return QStringLiteral("test"); }
  } store;
  EXPECT_FALSE(LdapSettings::load(store).settings.linked());
  store.items = {{QStringLiteral("od_server"), QStringLiteral(" ldaps://dir.example ")},
                 {QStringLiteral("od_user"), QStringLiteral(" cn=me ")},
                 {QStringLiteral("od_pswd"), QStringLiteral(" pass ")}};
  const LdapSettings::Loaded loaded = LdapSettings::load(store);
  EXPECT_TRUE(loaded.error.ok());
  EXPECT_EQ(loaded.settings.server, QStringLiteral("ldaps://dir.example"));
  EXPECT_EQ(loaded.settings.user, QStringLiteral("cn=me"));
  EXPECT_EQ(loaded.settings.password, QStringLiteral(" pass "));
  EXPECT_TRUE(loaded.settings.linked());
  // A user without a password is no way to sign in.
  store.items.erase(QStringLiteral("od_pswd"));
  EXPECT_FALSE(LdapSettings::load(store).settings.linked());
}

// The proxy of tests/servers that holds the server's bytes back as long as its delay file says.
struct DelayProxy {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString delayFile() const { return dir.filePath(QStringLiteral("delay")); }
  void setDelay(int ms) {
    QFile f(delayFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::number(ms));
  }
  bool start(int upstream, bool report = false) {
    QStringList arguments{QStringLiteral(SKYLARK_TESTS_DIR "/servers/delay_proxy.py"), QStringLiteral("--upstream"),
                          QStringLiteral("127.0.0.1:%1").arg(upstream), QStringLiteral("--delay-file"), delayFile()};
    if (report) arguments << QStringLiteral("--report");
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  // Whether the proxy said it holds an answer of the server's since the last call.
  bool holding() {
    process.waitForReadyRead(50);
    seen_ += process.readAllStandardOutput();
    const bool held = seen_.contains("HELD");
    if (held) seen_.clear();
    return held;
  }
  ~DelayProxy() {
    process.kill();
    process.waitForFinished(5000);
  }

 private:
  QByteArray seen_;
};

// The asynchronous directory: answers on the main queue, nothing at once when nothing is stored.
struct Answer {
  bool done = false;
  QList<DirectoryPerson> people;
  std::function<void(QList<DirectoryPerson>)> callback() {
    return [this](QList<DirectoryPerson> found) {
      done = true;
      people = std::move(found);
    };
  }
};

bool pumpUntil(const std::function<bool()>& condition) { return MainQueue::shared()->pumpUntil(condition, 20s); }

std::shared_ptr<LdapDirectory> directoryOver(LdapSettings settings, LdapConnection::Limits limits = {}) {
  auto d = LdapDirectory::create([settings] { return LdapSettings::Loaded{settings, {}}; }, limits);
  d->reload();
  bool loaded = false;
  d->afterQueued([&] { loaded = true; });
  EXPECT_TRUE(pumpUntil([&] { return loaded; }));
  return d;
}

TEST(LdapDirectoryPort, WithNothingStoredASearchAnswersNothingAtOnce) {
  int reads = 0;
  auto lazy = LdapDirectory::create([&reads] {
    ++reads;
    return LdapSettings::Loaded{};
  });
  // The first search reads the settings on the queue and answers from there.
  Answer first;
  lazy->search(QStringLiteral("jo"), first.callback());
  ASSERT_TRUE(pumpUntil([&] { return first.done; }));
  EXPECT_TRUE(first.people.isEmpty());
  Answer second;
  EXPECT_EQ(lazy->search(QStringLiteral("jo"), second.callback()), 0u);
  EXPECT_TRUE(second.done);
  EXPECT_EQ(reads, 1);

  auto d = directoryOver({});
  EXPECT_FALSE(d->linked());
  Answer a;
  EXPECT_EQ(d->search(QStringLiteral("jo"), a.callback()), 0u);
  EXPECT_TRUE(a.done);
  EXPECT_TRUE(a.people.isEmpty());
}

TEST(LdapDirectoryPort, AnswersOnTheMainQueueAndAStoppedServerAnswersNothingWithoutHanging) {
  REQUIRE_DIRECTORY();
  auto d = directoryOver(settingsFor(Link::StartTls));
  EXPECT_TRUE(d->linked());
  Answer a;
  d->search(QStringLiteral("Quirin"), a.callback());
  EXPECT_FALSE(a.done);
  ASSERT_TRUE(pumpUntil([&] { return a.done; }));
  EXPECT_EQ(mailsOf(a.people), QStringList{QStringLiteral("quirin.first@dir.example")});
  EXPECT_TRUE(d->lastError().ok());
  // A server that hangs up while libldap still writes (an abandoned search) gives EPIPE, not a
  // SIGPIPE that would end the program.
  struct sigaction pipe {};
  sigaction(SIGPIPE, nullptr, &pipe);
  EXPECT_EQ(pipe.sa_handler, SIG_IGN);

  // Nothing listens on a port the system just gave out and took back (the ports beside the
  // directory's belong to the other test servers): the search ends, empty, with an error.
  auto stopped = directoryOver(settingsFor(Link::StartTls, closedLoopbackPort()));
  Answer b;
  stopped->search(QStringLiteral("Quirin"), b.callback());
  ASSERT_TRUE(pumpUntil([&] { return b.done; }));
  EXPECT_TRUE(b.people.isEmpty());
  EXPECT_EQ(stopped->lastError().code, LdapConnection::Connect) << stopped->lastError().description.toStdString();
}

// A server that takes the connection and then holds every answer: at the hand-shake (StartTLS,
// ldaps) or in the middle of a search. Each search ends, empty, with the reason, within the limits.
TEST(LdapDirectoryPort, AServerThatStopsAnsweringEndsTheSearchEmptyAtItsLimit) {
  REQUIRE_DIRECTORY();
  LdapConnection::Limits short_;
  short_.connectTimeout = 1000ms;
  short_.timeLimit = 1000ms;
  struct Row {
    const char* what;
    Link link;
    bool warm;  // connected before the server stops answering
    int code;
  };
  for (const Row& row : {Row{"StartTLS held", Link::StartTls, false, LdapConnection::TimedOut}, Row{"TLS hand-shake held", Link::Ldaps, false, LdapConnection::TimedOut},
                         Row{"search held", Link::Ldaps, true, LdapConnection::TimedOut}}) {
    DelayProxy proxy;
    proxy.setDelay(row.warm ? 0 : 60000);
    ASSERT_TRUE(proxy.start(row.link == Link::Ldaps ? TestServers::get().ldaps : TestServers::get().ldap));
    auto d = directoryOver(settingsFor(row.link, proxy.port), short_);
    if (row.warm) {
      Answer warm;
      d->search(QStringLiteral("Quirin"), warm.callback());
      ASSERT_TRUE(pumpUntil([&] { return warm.done; })) << row.what;
      ASSERT_EQ(warm.people.size(), 1) << row.what;
      proxy.setDelay(60000);
    }
    Answer held;
    d->search(QStringLiteral("Jo"), held.callback());
    ASSERT_TRUE(pumpUntil([&] { return held.done; })) << row.what;
    EXPECT_TRUE(held.people.isEmpty()) << row.what;
    EXPECT_EQ(d->lastError().code, row.code) << row.what << ": " << d->lastError().description.toStdString();
  }
}

TEST(LdapDirectoryPort, ASlowAnswerCancelledByANewerTextNeverArrivesAndTheNewerOneDoes) {
  REQUIRE_DIRECTORY();
  DelayProxy proxy;
  proxy.setDelay(0);
  ASSERT_TRUE(proxy.start(TestServers::get().ldaps));
  auto d = directoryOver(settingsFor(Link::Ldaps, proxy.port));
  Answer warm;
  d->search(QStringLiteral("Quirin"), warm.callback());  // the link, TLS and the bind, undelayed
  ASSERT_TRUE(pumpUntil([&] { return warm.done; }));
  ASSERT_EQ(warm.people.size(), 1);

  proxy.setDelay(1500);
  Answer slow, newer;
  const std::uint64_t first = d->search(QStringLiteral("Jo"), slow.callback());
  // The newer text cancels the older search, as the completion does.
  d->cancel(first);
  d->search(QStringLiteral("Quirin"), newer.callback());
  proxy.setDelay(0);
  ASSERT_TRUE(pumpUntil([&] { return newer.done; }));
  // The server's bytes keep their order: the older answer passed the proxy before the newer.
  EXPECT_FALSE(slow.done);
  EXPECT_EQ(mailsOf(newer.people), QStringList{QStringLiteral("quirin.first@dir.example")});
  bool marker = false;
  d->afterQueued([&] { marker = true; });
  ASSERT_TRUE(pumpUntil([&] { return marker; }));
  EXPECT_FALSE(slow.done);
}

// ---- Signing in and out ----

// The secret store as the program's: items by service and account; it can be told to refuse writes.
struct MemoryStore final : SecretStore {
  std::map<QString, QString> items;
  bool refuseWrites = false;
  int refuseNth = 0;  // the one write (counted from 1) the store refuses; 0: none
  int writes = 0;
  SecretLookup get(const QString& service, const QString& account) override {
    if (service != QLatin1String("Skylark") || !items.count(account)) return {};
    return {items[account], {}};
  }
  Error set(const QString&, const QString& account, const QString& secret) override {
    if (refuseWrites || ++writes == refuseNth) return Error(QStringLiteral("test.store"), 1, QStringLiteral("The keyring is locked."));
    items[account] = secret;
    return {};
  }
  Error remove(const QString&, const QString& account) override {
    if (refuseWrites) return Error(QStringLiteral("test.store"), 1, QStringLiteral("The keyring is locked."));
    items.erase(account);
    return {};
  }
  QString backendName() const override { return QStringLiteral("test"); }
};

std::map<QString, QString> itemsOf(const LdapSettings& s) {
  return {{QStringLiteral("od_server"), s.server}, {QStringLiteral("od_user"), s.user}, {QStringLiteral("od_pswd"), s.password}};
}

// A directory over the store, as the program makes it; the store outlives it.
std::shared_ptr<LdapDirectory> directoryOverStore(const std::shared_ptr<MemoryStore>& store, LdapConnection::Limits limits = {}) {
  auto d = LdapDirectory::create(
      [store] {
        LdapSettings::Loaded loaded = LdapSettings::load(*store);
        loaded.settings.caFile = TestServers::get().caFile;
        return loaded;
      },
      limits);
  d->reload();
  bool loaded = false;
  d->afterQueued([&] { loaded = true; });
  EXPECT_TRUE(pumpUntil([&] { return loaded; }));
  return d;
}

struct SignedIn {
  bool done = false;
  Error error;
};

SignedIn signInAndWait(LdapDirectory& d, const std::shared_ptr<MemoryStore>& store, LdapSettings typed) {
  SignedIn out;
  typed.caFile = TestServers::get().caFile;
  d.signIn(typed, [store](const LdapSettings& checked) { return checked.save(*store); }, [&out](Error e) {
    out.done = true;
    out.error = e;
  });
  EXPECT_TRUE(pumpUntil([&] { return out.done; }));
  bool marker = false;
  d.afterQueued([&] { marker = true; });
  EXPECT_TRUE(pumpUntil([&] { return marker; }));
  return out;
}

TEST(LdapSettingsTest, SavingWritesTheThreeItemsAndARefusedWriteKeepsWhatWasStored) {
  MemoryStore store;
  LdapSettings typed;
  typed.server = QStringLiteral(" ldaps://dir.example/dc=x ");
  typed.user = QStringLiteral("\tcn=me\n");
  typed.password = QStringLiteral("  pass  ");
  ASSERT_TRUE(typed.save(store).ok());
  EXPECT_EQ(store.items, (std::map<QString, QString>{{QStringLiteral("od_server"), QStringLiteral("ldaps://dir.example/dc=x")},
                                                    {QStringLiteral("od_user"), QStringLiteral("cn=me")},
                                                    {QStringLiteral("od_pswd"), QStringLiteral("  pass  ")}}));
  const auto before = store.items;
  store.refuseWrites = true;
  LdapSettings other = typed;
  other.server = QStringLiteral("ldaps://elsewhere.example");
  EXPECT_FALSE(other.save(store).ok());
  EXPECT_EQ(store.items, before);
  EXPECT_FALSE(LdapSettings::remove(store).ok());
  EXPECT_EQ(store.items, before);
  store.refuseWrites = false;
  // A store that takes the first two items and refuses the third: the two get their values back.
  for (int refused : {2, 3}) {
    store.writes = 0;
    store.refuseNth = refused;
    EXPECT_FALSE(other.save(store).ok()) << refused;
    store.refuseNth = 0;
    EXPECT_EQ(store.items, before) << refused;
  }
  MemoryStore empty;
  empty.refuseNth = 3;
  EXPECT_FALSE(typed.save(empty).ok());
  EXPECT_TRUE(empty.items.empty()) << "items that were not there before are removed again";
  ASSERT_TRUE(LdapSettings::remove(store).ok());
  EXPECT_TRUE(store.items.empty());
  EXPECT_TRUE(LdapSettings::remove(store).ok()) << "removing what is not there";
}

TEST(LdapDirectorySignIn, ASignInThatBindsIsStoredTrimmedAndTheDirectoryThenSearchesWithIt) {
  REQUIRE_DIRECTORY();
  const auto store = std::make_shared<MemoryStore>();
  auto d = directoryOverStore(store);
  EXPECT_FALSE(d->linked());
  LdapSettings typed = settingsFor(Link::StartTls);
  typed.server = QStringLiteral("  ") + typed.server + QStringLiteral("\n");
  typed.user = QStringLiteral(" ") + typed.user + QStringLiteral("\t");
  const SignedIn result = signInAndWait(*d, store, typed);
  ASSERT_TRUE(result.error.ok()) << result.error.description.toStdString();
  EXPECT_EQ(store->items, itemsOf(settingsFor(Link::StartTls)));
  EXPECT_TRUE(d->linked());
  Answer zo;
  d->search(QStringLiteral("Zo"), zo.callback());
  ASSERT_TRUE(pumpUntil([&] { return zo.done; }));
  EXPECT_FALSE(zo.people.isEmpty());

  // A password with blanks at both ends binds only as typed, and is stored so.
  LdapSettings spaced = settingsFor(Link::Ldaps);
  spaced.user = QStringLiteral("cn=spaced,") + TestServers::get().ldapBase;
  spaced.password = QStringLiteral(" spaced secret ");
  const SignedIn blanks = signInAndWait(*d, store, spaced);
  ASSERT_TRUE(blanks.error.ok()) << blanks.error.description.toStdString();
  EXPECT_EQ(store->items[QStringLiteral("od_pswd")], QStringLiteral(" spaced secret "));
  LdapSettings trimmed = spaced;
  trimmed.password = trimmed.password.trimmed();
  EXPECT_EQ(signInAndWait(*d, store, trimmed).error.code, LdapConnection::Bind);

  // Signing out deletes the items; the next search answers at once, without a connection.
  bool out = false;
  Error outError;
  d->signOut([store] { return LdapSettings::remove(*store); }, [&](Error e) {
    out = true;
    outError = e;
  });
  ASSERT_TRUE(pumpUntil([&] { return out; }));
  EXPECT_TRUE(outError.ok());
  bool marker = false;
  d->afterQueued([&] { marker = true; });
  ASSERT_TRUE(pumpUntil([&] { return marker; }));
  EXPECT_TRUE(store->items.empty());
  EXPECT_FALSE(d->linked());
  Answer after;
  EXPECT_EQ(d->search(QStringLiteral("Zo"), after.callback()), 0u);
  EXPECT_TRUE(after.done);
  EXPECT_TRUE(after.people.isEmpty());
}

// A sign-in that does not bind, or cannot be stored, changes nothing: the directory linked before
// stays linked with what was stored, and the reason comes back.
TEST(LdapDirectorySignIn, AFailedSignInKeepsTheDirectoryThatWasStored) {
  REQUIRE_DIRECTORY();
  DelayProxy held;
  held.setDelay(60000);
  ASSERT_TRUE(held.start(TestServers::get().ldap));
  // A server whose process is stopped: the kernel still takes the connection, nothing answers.
  DelayProxy stopped;
  stopped.setDelay(0);
  ASSERT_TRUE(stopped.start(TestServers::get().ldaps));
  ASSERT_EQ(::kill(pid_t(stopped.process.processId()), SIGSTOP), 0);
  QProcess noTls;
  noTls.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SKYLARK_TESTS_DIR "/servers/ldap_no_starttls.py")});
  ASSERT_TRUE(noTls.waitForStarted(10000) && noTls.waitForReadyRead(10000));
  const int noTlsPort = noTls.readLine().trimmed().mid(5).toInt();
  ASSERT_GT(noTlsPort, 0);

  LdapSettings wrongPassword = settingsFor(Link::StartTls);
  wrongPassword.password = QStringLiteral("not-") + wrongPassword.password;
  LdapSettings unknownHost = settingsFor(Link::StartTls);
  unknownHost.server = QStringLiteral("ldap://no-such-host.invalid/") + TestServers::get().ldapBase;
  struct Row {
    const char* what;
    LdapSettings typed;
    int code;  // 0: the store's refusal
    bool refuseWrites = false;
    std::chrono::milliseconds connectLimit{5000};
  };
  const std::vector<Row> rows = {
      {"wrong password", wrongPassword, LdapConnection::Bind},
      {"unknown host", unknownHost, LdapConnection::Connect},
      {"server without StartTLS", settingsFor(Link::StartTls, noTlsPort), LdapConnection::Tls},
      {"port nothing listens on", settingsFor(Link::StartTls, closedLoopbackPort()), LdapConnection::Connect},
      {"stopped server", settingsFor(Link::Ldaps, stopped.port), LdapConnection::TimedOut},
      {"held server", settingsFor(Link::StartTls, held.port), LdapConnection::TimedOut, false, 1000ms},
      {"store refusing the write", settingsFor(Link::Ldaps), 0, true},
  };
  for (const Row& row : rows) {
    const auto store = std::make_shared<MemoryStore>();
    const LdapSettings earlier = settingsFor(Link::StartTls);
    store->items = itemsOf(earlier);
    LdapConnection::Limits limits;
    limits.connectTimeout = row.connectLimit;
    auto d = directoryOverStore(store, limits);
    ASSERT_TRUE(d->linked()) << row.what;
    store->refuseWrites = row.refuseWrites;
    const auto started = std::chrono::steady_clock::now();
    const SignedIn result = signInAndWait(*d, store, row.typed);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.error.ok()) << row.what;
    if (row.code) EXPECT_EQ(result.error.code, row.code) << row.what << ": " << result.error.description.toStdString();
    else EXPECT_EQ(result.error.domain, QStringLiteral("test.store")) << row.what;
    EXPECT_FALSE(result.error.description.isEmpty()) << row.what;
    EXPECT_FALSE(result.error.description.contains(row.typed.password)) << row.what;
    EXPECT_LT(took, 5500ms) << row.what;
    store->refuseWrites = false;
    EXPECT_EQ(store->items, itemsOf(earlier)) << row.what;
    EXPECT_TRUE(d->linked()) << row.what;
    Answer still;
    d->search(QStringLiteral("Quirin"), still.callback());
    ASSERT_TRUE(pumpUntil([&] { return still.done; })) << row.what;
    EXPECT_EQ(mailsOf(still.people), QStringList{QStringLiteral("quirin.first@dir.example")}) << row.what;
  }
  noTls.kill();
  noTls.waitForFinished(5000);
}

// Two composers search at once: the second's answer comes while the first's is held by the server.
TEST(LdapDirectoryPort, OneComposersHeldSearchDoesNotHoldAnothers) {
  REQUIRE_DIRECTORY();
  DelayProxy proxy;
  proxy.setDelay(0);
  ASSERT_TRUE(proxy.start(TestServers::get().ldaps, true));
  auto d = directoryOver(settingsFor(Link::Ldaps, proxy.port));
  // Both connections up: two searches at once.
  Answer warmA, warmB;
  d->search(QStringLiteral("Quirin"), warmA.callback());
  d->search(QStringLiteral("Quirin"), warmB.callback());
  ASSERT_TRUE(pumpUntil([&] { return warmA.done && warmB.done; }));
  ASSERT_EQ(warmA.people.size(), 1);
  ASSERT_EQ(warmB.people.size(), 1);

  proxy.setDelay(60000);
  Answer held;
  d->search(QStringLiteral("Jo"), held.callback());
  ASSERT_TRUE(pumpUntil([&] { return proxy.holding(); })) << "the proxy never held the first answer";
  proxy.setDelay(0);
  Answer other;
  d->search(QStringLiteral("Quirin"), other.callback());
  ASSERT_TRUE(pumpUntil([&] { return other.done; }));
  EXPECT_FALSE(held.done) << "the second search waited for the first";
  EXPECT_EQ(mailsOf(other.people), QStringList{QStringLiteral("quirin.first@dir.example")});
}

}  // namespace
}  // namespace skylark
