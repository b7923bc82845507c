/*
 * Settles the proxy for a URL by asking one source after another and stopping at the first that
 * has something to say. A ProxyChoice with an empty source means nothing was said and the search
 * goes on, while a Direct choice with a source named ends it. Answers not known yet come through
 * callbacks, which hold shared state instead of the resolver, so they may outlive it. Separately,
 * proxy sign-ins are held process-wide in a mutex-guarded list and in a keychain cache whose
 * queued work runs in order on one worker.
 */
#include "platform/net/ProxyResolver.h"

#include "platform/foundation/ThreadFaults.h"

#include "platform/foundation/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <map>
#include <vector>

namespace skylark::http {

QString ProxyChoice::curlProxy() const {
  if (kind == Kind::Direct) return {};
  return QStringLiteral("%1://%2:%3").arg(kind == Kind::Socks5 ? QStringLiteral("socks5h") : QStringLiteral("http"), host).arg(port);
}

namespace {

// Guards the pointer below. Resolvers copy the shared_ptr, so a source that is replaced lives on
// for as long as one of them still holds it.
std::mutex installedLock;
std::shared_ptr<DesktopProxySource>& installed() {
  static std::shared_ptr<DesktopProxySource> desktop;
  return desktop;
}

// The source must not be empty here, as it is what tells "settled: go direct" from "nothing said,
// ask the next source".
ProxyChoice directFrom(const QString& source) {
  ProxyChoice direct;
  direct.source = source;
  return direct;
}

}  // namespace

// Shared by the resolver, its reader thread and the callbacks. `m` guards every field; `read`
// turns true once, `kde` means something only after that, and `waiting` is added to only before
// it.
struct ProxyResolver::KdeFile {
  std::mutex m;
  bool read = false;
  Kde kde;
  std::vector<std::function<void(const Kde&)>> waiting;
};

namespace {
std::mutex sessionLock;
std::vector<ProxySessionStore::Entry>& sessions() {
  static std::vector<ProxySessionStore::Entry> entries;
  return entries;
}
}  // namespace

// Erasing before appending keeps one entry per proxy and makes a renewed sign-in the youngest, so
// the front is the one stored longest ago. Hosts are compared as given, case included.
void ProxySessionStore::store(const Entry& entry) {
  std::lock_guard lock(sessionLock);
  auto& all = sessions();
  std::erase_if(all, [&](const Entry& e) { return e.host == entry.host && e.port == entry.port; });
  all.push_back(entry);
  if (all.size() > 64) all.erase(all.begin());  // a bound; the oldest goes
}

std::optional<ProxySessionStore::Entry> ProxySessionStore::find(const QString& host, int port) {
  std::lock_guard lock(sessionLock);
  for (const Entry& e : sessions())
    if (e.host == host && e.port == port) return e;
  return std::nullopt;
}

void ProxySessionStore::remove(const QString& host, int port) {
  std::lock_guard lock(sessionLock);
  std::erase_if(sessions(), [&](const Entry& e) { return e.host == host && e.port == port; });
}

void ProxySessionStore::clear() {
  std::lock_guard lock(sessionLock);
  sessions().clear();
}

namespace {
// The keychain's item: service "proxy_pswd", account "host:port", secret "user\npassword".
constexpr const char* kProxySecretService = "proxy_pswd";

// `m` guards make, store and kept. An account missing from `kept` has not been settled yet; one
// present without an entry is known to have no sign-in, and that is answered without asking the
// store.
struct Keychain {
  std::mutex m;
  std::function<std::shared_ptr<SecretStore>()> make;
  std::shared_ptr<SecretStore> store;  // made on first use
  std::map<QString, std::optional<ProxySessionStore::Entry>> kept;  // per account, once read
  QThreadPool saves;  // one worker: reads, saves and removals in the order they were asked
  Keychain() { saves.setMaxThreadCount(1); }
};
Keychain& keychain() {
  static Keychain k;
  return k;
}
// The store, made on first use (on the worker). The store is then asked with the lock let go, so
// that a caller looking for a kept entry never waits for the store.
std::shared_ptr<SecretStore> keychainStore(Keychain& k) {
  std::function<std::shared_ptr<SecretStore>()> make;
  {
    std::lock_guard lock(k.m);
    // With no maker installed this returns null, which callers take as having no keychain.
    if (k.store || !k.make) return k.store;
    make = k.make;
  }
  std::shared_ptr<SecretStore> made = make();  // only the worker makes it: no other can race it
  std::lock_guard lock(k.m);
  if (!k.store) k.store = std::move(made);
  return k.store;
}
}  // namespace

// Host Proxy.Test with port 8080 becomes "proxy.test:8080", so spellings that differ only in case
// share one keychain item.
QString ProxyKeychain::account(const QString& host, int port) { return host.toLower() + QLatin1Char(':') + QString::number(port); }

void ProxyKeychain::install(std::function<std::shared_ptr<SecretStore>()> makeStore) {
  Keychain& k = keychain();
  // The wait comes before the lock because queued jobs take the same mutex; waiting with it held
  // would deadlock. What was kept in memory described the old store, so it is dropped along with
  // it.
  k.saves.waitForDone();
  std::lock_guard lock(k.m);
  k.make = std::move(makeStore);
  k.store.reset();
  k.kept.clear();
}

std::optional<ProxyKeychain::Entry> ProxyKeychain::find(const QString& host, int port) {
  Keychain& k = keychain();
  const QString name = account(host, port);
  {
    std::lock_guard lock(k.m);
    if (const auto it = k.kept.find(name); it != k.kept.end()) return it->second;
  }
  const std::shared_ptr<SecretStore> store = keychainStore(k);
  if (!store) return std::nullopt;
  const SecretLookup found = store->get(QString::fromLatin1(kProxySecretService), name);
  std::optional<Entry> entry;
  if (found.found()) {
    // The first newline divides the secret: "ann\npw" has it at 3, giving user "ann" and password
    // "pw", and later newlines stay in the password. With no newline, or one at the very start,
    // there is no usable user and the answer is none.
    const qsizetype nl = found.secret->indexOf(QLatin1Char('\n'));
    if (nl > 0) entry = Entry{host, port, found.secret->left(nl), found.secret->mid(nl + 1)};
  }
  // A store that could not be read is asked again next time; an answer is kept (unless a save
  // or removal asked meanwhile already says what is kept).
  std::lock_guard lock(k.m);
  if (!found.error) k.kept.try_emplace(name, entry);
  return entry;
}

// With no keychain installed this answers at once with none. Otherwise `later` runs on the one
// worker, so a slow callback holds up the reads and saves queued behind it.
bool ProxyKeychain::findNow(const QString& host, int port, std::optional<Entry>* now, std::function<void(std::optional<Entry>)> later) {
  Keychain& k = keychain();
  {
    std::lock_guard lock(k.m);
    if (!k.make) {
      now->reset();
      return true;
    }
    if (const auto it = k.kept.find(account(host, port)); it != k.kept.end()) {
      *now = it->second;
      return true;
    }
  }
  // The job goes through find, which looks in memory again: of two requests queued for the same
  // proxy, the second normally gets the first one's answer without another read.
  k.saves.start([host, port, later = std::move(later)] { later(find(host, port)); });
  return false;
}

void ProxyKeychain::save(const Entry& entry) {
  // A user containing a newline would be read back cut short, "a\nb" as user "a" with the rest in
  // the password, and an empty user would be read back as no sign-in.
  if (entry.user.isEmpty() || entry.user.contains(QLatin1Char('\n'))) return;
  Keychain& k = keychain();
  const QString name = account(entry.host, entry.port);
  std::lock_guard lock(k.m);
  if (!k.make) return;
  if (const auto it = k.kept.find(name);
      it != k.kept.end() && it->second && it->second->user == entry.user && it->second->password == entry.password)
    return;
  // Memory changes first, so the next request sees the sign-in before the store has written it.
  // The job is queued under the same lock, which keeps the order of store writes equal to the
  // order of changes in memory.
  k.kept[name] = entry;
  const QString secret = entry.user + QLatin1Char('\n') + entry.password;
  k.saves.start([name, secret] {
    Keychain& k = keychain();
    const std::shared_ptr<SecretStore> store = keychainStore(k);
    // Not saved: read again next time, so that memory says what the keychain holds.
    if (store && store->set(QString::fromLatin1(kProxySecretService), name, secret)) {
      std::lock_guard lock(k.m);
      k.kept.erase(name);
    }
  });
}

// Compares the whole sign-in, not just the proxy: if ann/new is kept and ann/old is refused, the
// kept one stays. An account not yet read into memory is left alone too.
void ProxyKeychain::remove(const Entry& entry) {
  Keychain& k = keychain();
  const QString name = account(entry.host, entry.port);
  std::lock_guard lock(k.m);
  const auto it = k.kept.find(name);
  if (!k.make || it == k.kept.end() || !it->second || it->second->user != entry.user || it->second->password != entry.password)
    return;
  // Set to "known to have none" instead of erased, because until the job has run the store still
  // holds the item and a fresh read would bring the refused sign-in back.
  it->second.reset();
  k.saves.start([name] {
    Keychain& k = keychain();
    const std::shared_ptr<SecretStore> store = keychainStore(k);
    // As in save, this branch is the failed case: forgetting the account makes the next lookup ask
    // the store.
    if (store && store->remove(QString::fromLatin1(kProxySecretService), name)) {
      std::lock_guard lock(k.m);
      k.kept.erase(name);
    }
  });
}

void ProxyKeychain::waitForSaves() { keychain().saves.waitForDone(); }

void ProxyResolver::installDesktop(std::shared_ptr<DesktopProxySource> desktop) {
  std::lock_guard lock(installedLock);
  installed() = std::move(desktop);
}

ProxyResolver::ProxyResolver() : ProxyResolver(Sources{}) {}

ProxyResolver::ProxyResolver(Sources sources) : s_(std::move(sources)) {
  if (!s_.env) s_.env = [](const char* name) { return qEnvironmentVariable(name); };
  if (s_.kioslaverc.isEmpty()) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    s_.kioslaverc = config + QStringLiteral("/kioslaverc");
  }
  if (!s_.desktop) {
    std::lock_guard lock(installedLock);
    // Copied once at construction; a desktop source installed later does not reach resolvers that
    // already exist.
    s_.desktop = installed();
  }
  kdeFile_ = std::make_shared<KdeFile>();
  // The thread gets copies of the path and the shared pointer, not `this`. Reading here keeps disk
  // access off the caller's thread.
  kdeReader_ = std::thread([file = kdeFile_, path = s_.kioslaverc] {
    Kde k = readKde(path);
    std::vector<std::function<void(const Kde&)>> waiting;
    {
      // Publishing the settings and taking the waiting list under one lock means a caller either
      // sees `read` as true or is on the list taken here, so no callback is lost or run twice.
      std::lock_guard lock(file->m);
      file->kde = k;
      file->read = true;
      waiting.swap(file->waiting);
    }
    // Called with the lock released, so a callback that runs long does not block callers asking
    // for the settings.
    for (auto& then : waiting) then(k);
  });
}

// Waits for the file to be read and for the callbacks then waiting to finish; a std::thread
// destroyed while joinable would end the program. The destructor must therefore not run inside one
// of those callbacks, since a thread cannot join itself.
ProxyResolver::~ProxyResolver() {
  if (kdeReader_.joinable()) kdeReader_.join();
}

ProxyChoice ProxyResolver::parse(const QString& text, const QString& source) {
  ProxyChoice c;
  c.source = source;
  QString t = text.trimmed();
  if (t.isEmpty() || t.compare(QLatin1String("direct"), Qt::CaseInsensitive) == 0) {
    c.source = t.isEmpty() ? QStringLiteral("direct") : source;
    return c;
  }
  // Without a scheme, "proxy.test:3128" would be read by QUrl as scheme "proxy.test" and path
  // "3128".
  if (!t.contains(QLatin1String("://"))) t.prepend(QStringLiteral("http://"));
  // kioslaverc writes "http://host 8080".
  if (const qsizetype blank = t.lastIndexOf(QLatin1Char(' ')); blank > 0) t = t.left(blank) + QLatin1Char(':') + t.mid(blank + 1);
  const QUrl u(t);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || u.host().isEmpty()) return ProxyChoice{};
  // The prefix test takes "socks5h" as well as "socks5".
  if (scheme.startsWith(QLatin1String("socks5"))) c.kind = ProxyChoice::Kind::Socks5;
  else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) c.kind = ProxyChoice::Kind::Http;
  else return ProxyChoice{};  // SOCKS4 and the rest: no name resolution at the proxy, not used
  c.host = u.host();
  c.port = u.port(c.kind == ProxyChoice::Kind::Socks5 ? 1080 : 8080);
  // Decoded because the URL form escapes reserved characters: "p%40ss" becomes "p@ss".
  c.user = u.userName(QUrl::FullyDecoded);
  c.password = u.password(QUrl::FullyDecoded);
  return c;
}

bool ProxyResolver::exempt(const QString& host, const QString& noProxy) {
  const QString h = host.toLower();
  for (QString entry : noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    entry = entry.trimmed().toLower();
    if (entry == QLatin1String("*")) return true;
    // Cuts a port, so "a.test:8080" counts as "a.test". Requiring exactly one colon and no bracket
    // leaves IPv6 addresses such as "::1" whole.
    if (const qsizetype colon = entry.lastIndexOf(QLatin1Char(':')); colon > 0 && !entry.contains(QLatin1Char(']')) &&
                                                                       entry.count(QLatin1Char(':')) == 1)
      entry.truncate(colon);
    // Only the star goes: "*.b.test" becomes ".b.test" and is handled by the next test, which also
    // accepts b.test itself.
    if (entry.startsWith(QLatin1String("*."))) entry = entry.mid(1);
    if (entry.startsWith(QLatin1Char('.'))) {
      if (h.endsWith(entry) || h == entry.mid(1)) return true;
    } else if (h == entry || h.endsWith(QLatin1Char('.') + entry)) {
      return true;
    }
  }
  return false;
}

// An exempt host gives Direct with source "environment", which ends the search. With no proxy
// variable set the source stays empty and the desktop is asked, whatever no_proxy says.
ProxyChoice ProxyResolver::fromEnvironment(const QUrl& url) const {
  // The lower-case name wins, and a variable set to nothing counts as unset.
  auto var = [&](const char* lower, const char* upper) {
    const QString v = s_.env(lower);
    return v.isEmpty() ? s_.env(upper) : v;
  };
  const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  // HTTP_PROXY in capitals is left alone: a CGI environment sets it from a request header.
  QString proxy = https ? var("https_proxy", "HTTPS_PROXY") : s_.env("http_proxy");
  if (proxy.isEmpty()) proxy = var("all_proxy", "ALL_PROXY");
  if (proxy.isEmpty()) return ProxyChoice{};
  if (exempt(url.host(), var("no_proxy", "NO_PROXY"))) {
    ProxyChoice direct;
    direct.source = QStringLiteral("environment");
    return direct;
  }
  return parse(proxy, QStringLiteral("environment"));
}

// The settings file is KDE's INI form: "[Proxy Settings]" and "key=value" lines, a key maybe
// marked "[$e]"; lists are comma-separated. At most 256 KiB of it is read.
ProxyResolver::Kde ProxyResolver::readKde(const QString& path) {
  // A file that cannot be opened leaves type 0, which fromKde treats as nothing said.
  Kde k;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return k;
  const QString text = QString::fromUtf8(file.read(256 * 1024));
  bool inGroup = false;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inGroup = line == QLatin1String("[Proxy Settings]");
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (!inGroup || eq <= 0 || line.startsWith(QLatin1Char('#'))) continue;
    QString key = line.left(eq).trimmed();
    // "httpProxy[$e]" has its mark at 9 and becomes "httpProxy". The mark is only dropped;
    // variables in the value are not expanded.
    if (const qsizetype mark = key.indexOf(QLatin1String("[$")); mark > 0) key = key.left(mark).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("ProxyType")) k.type = value.toInt();
    else if (key == QLatin1String("httpProxy")) k.http = value;
    else if (key == QLatin1String("httpsProxy")) k.https = value;
    else if (key == QLatin1String("Proxy Config Script")) k.script = value;
    else if (key == QLatin1String("socksProxy")) k.socks = QString(value).replace(QLatin1String("socks://"), QLatin1String("socks5://"));
    else if (key == QLatin1String("NoProxyFor")) k.noProxy = value;
  }
  return k;
}

// Either the settings are returned and `then` is dropped unused, or `then` is queued for the
// reader thread. Both are decided under the lock the reader publishes with, so the file cannot
// become read in between.
std::optional<ProxyResolver::Kde> ProxyResolver::kdeNow(std::function<void(const Kde&)> then) const {
  std::lock_guard lock(kdeFile_->m);
  if (kdeFile_->read) return kdeFile_->kde;
  kdeFile_->waiting.push_back(std::move(then));
  return std::nullopt;
}

// State None sends the caller on to its last resort. A script setting without a desktop source to
// run it, or without a script, settles on direct instead.
DesktopProxySource::Answer ProxyResolver::fromKde(const Kde& k, DesktopProxySource* desktop, const QUrl& url,
                                                  DesktopProxySource::Later later) {
  using Answer = DesktopProxySource::Answer;
  // 2: a PAC script at a URL, run by the desktop source. (3, the script's discovery, is not done;
  // 4, the environment, came first already.)
  if (k.type == 2) {
    if (!desktop || k.script.isEmpty()) return Answer{Answer::State::Now, directFrom(QStringLiteral("kde"))};
    return desktop->pac(QUrl(k.script), url, std::move(later));
  }
  // 1: proxies named by hand.
  if (k.type != 1) return Answer{};
  if (exempt(url.host(), k.noProxy)) return Answer{Answer::State::Now, directFrom(QStringLiteral("kde"))};
  const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  QString proxy = https ? k.https : k.http;
  // The SOCKS proxy serves only when none is named for the URL's own scheme.
  if (proxy.isEmpty()) proxy = k.socks;
  if (proxy.isEmpty()) return Answer{};
  return Answer{Answer::State::Now, parse(proxy, QStringLiteral("kde"))};
}

std::optional<ProxyChoice> ProxyResolver::resolveNow(const QUrl& url, const QString& requestProxy,
                                                     DesktopProxySource::Later later) const {
  using Answer = DesktopProxySource::Answer;
  if (!requestProxy.isEmpty()) return parse(requestProxy, QStringLiteral("request"));
  // Direct with a source is the no_proxy case and is final; only Direct without one falls through.
  if (ProxyChoice c = fromEnvironment(url); c.kind != ProxyChoice::Kind::Direct || !c.source.isEmpty()) return c;
  // KDE's settings, once the file is read: a choice now, or later through `later`.
  auto kdeThen = [desktop = s_.desktop, url, later](const Kde& k) {
    const Answer a = fromKde(k, desktop.get(), url, later);
    if (a.state == Answer::State::Now) later(a.choice);
    else if (a.state == Answer::State::None) later(directFrom(QStringLiteral("direct")));
  };
  if (s_.desktop) {
    // When the desktop's settings are still being read and then say nothing, KDE's come next.
    auto thenKde = [kdeThen, file = kdeFile_, later](ProxyChoice c) {
      if (!c.source.isEmpty()) return later(std::move(c));
      std::optional<Kde> k;
      {
        // Looking at `read` and queuing share the lock, while kdeThen runs after it is released,
        // because it may call into the desktop source or the caller's code.
        std::lock_guard lock(file->m);
        if (file->read) k = file->kde;
        else file->waiting.push_back(kdeThen);
      }
      if (k) kdeThen(*k);
    };
    if (Answer a = s_.desktop->choose(url, thenKde); a.state != Answer::State::None) {
      if (a.state == Answer::State::Later) return std::nullopt;
      return a.choice;
    }
  }
  const std::optional<Kde> k = kdeNow(kdeThen);
  if (!k) return std::nullopt;
  // `later` can be moved now: the settings were returned, so the queued path was not taken, and
  // kdeThen has its own copy.
  if (Answer a = fromKde(*k, s_.desktop.get(), url, std::move(later)); a.state != Answer::State::None) {
    if (a.state == Answer::State::Later) return std::nullopt;
    return a.choice;
  }
  return directFrom(QStringLiteral("direct"));
}

ProxyChoice ProxyResolver::resolve(const QUrl& url, const QString& requestProxy, std::chrono::milliseconds bound) const {
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<ProxyChoice> choice;
  };
  // Shared with the callback because an answer may come after the bound has passed and this call
  // has returned; it then writes to a slot that still exists.
  auto slot = std::make_shared<Slot>();
  if (auto now = resolveNow(url, requestProxy, [slot](ProxyChoice c) {
        {
          std::lock_guard lock(slot->m);
          slot->choice = std::move(c);
        }
        slot->cv.notify_all();
      }))
    return *now;
  ThreadFaults::checkWait(QStringLiteral("a proxy script"));
  std::unique_lock lock(slot->m);
  // The predicate is checked before sleeping, so an answer that came between resolveNow returning
  // and this wait is not missed.
  if (!slot->cv.wait_for(lock, bound, [&] { return slot->choice.has_value(); })) return directFrom(QStringLiteral("direct"));
  return *slot->choice;
}

}  // namespace skylark::http
