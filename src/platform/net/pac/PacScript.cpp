/*
 * Runs a PAC script in a QJSEngine and turns its answer into proxy choices. load builds a fresh
 * engine and puts in the two native functions, the helpers and then the script; find calls
 * FindProxyForURL, and parseAnswer splits the text it gave. Both load and find go through run,
 * which sets a Watchdog thread beside the script to interrupt it when it takes too long or the
 * process grows too much. A stopped run clears loaded_, and the next find rebuilds the engine from
 * the text in script_. The engine belongs to the thread that made it, so load and find have to be
 * called on the same one.
 */
#include "platform/net/pac/PacScript.h"

#include "platform/net/HttpErrors.h"

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace skylark::http {

namespace {

// The native object reaches the script only inside these two functions: nothing else of it (a
// QObject's own slots) can be called.
const char kDoors[] = R"JS(
var __resolveName, __localAddress;
(function (n) {
  __resolveName = function (h) { return n.resolve(h); };
  __localAddress = function () { return n.myAddress(); };
})
)JS";

// The standard helper functions of PAC scripts, in the script's own language. Names are looked
// up through the native object only.
const char kHelpers[] = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host).toLowerCase(); domain = String(domain).toLowerCase();
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host).toLowerCase(); hostdom = String(hostdom).toLowerCase();
  if (host === hostdom) return true;
  return host.indexOf('.') < 0 && hostdom.split('.')[0] === host;
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(str, shexp) {
  var s = String(shexp), re = '';
  for (var i = 0; i < s.length; i++) {
    var c = s.charAt(i);
    if (c === '*') re += '.*';
    else if (c === '?') re += '.';
    else if ('\\^$.|+()[]{}/'.indexOf(c) >= 0) re += '\\' + c;
    else re += c;
  }
  return new RegExp('^' + re + '$').test(String(str));
}
function __isAddress(text) { return /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(String(text)); }
function dnsResolve(host) {
  if (__isAddress(host)) return String(host);
  var a = __resolveName(String(host));
  return a === '' ? null : a;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function myIpAddress() { return __localAddress(); }
function convert_addr(ip) {
  var p = String(ip).split('.');
  if (p.length !== 4) return NaN;
  return ((p[0] & 0xff) << 24 | (p[1] & 0xff) << 16 | (p[2] & 0xff) << 8 | (p[3] & 0xff)) >>> 0;
}
function isInNet(host, pattern, mask) {
  var ip = dnsResolve(host);
  if (ip === null || !__isAddress(pattern) || !__isAddress(mask)) return false;
  var m = convert_addr(mask);
  return ((convert_addr(ip) & m) >>> 0) === ((convert_addr(pattern) & m) >>> 0);
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __args(a) {
  var list = Array.prototype.slice.call(a), gmt = false;
  if (list.length > 0 && String(list[list.length - 1]).toUpperCase() === 'GMT') { gmt = true; list.pop(); }
  return { list: list, gmt: gmt };
}
function __between(v, lo, hi) { return lo <= hi ? (v >= lo && v <= hi) : (v >= lo || v <= hi); }
function weekdayRange() {
  var a = __args(arguments), now = new Date();
  var today = a.gmt ? now.getUTCDay() : now.getDay();
  var d1 = __days.indexOf(String(a.list[0]).toUpperCase());
  var d2 = a.list.length > 1 ? __days.indexOf(String(a.list[1]).toUpperCase()) : d1;
  if (d1 < 0 || d2 < 0) return false;
  return __between(today, d1, d2);
}
function timeRange() {
  var a = __args(arguments), l = a.list.map(Number), now = new Date();
  var h = a.gmt ? now.getUTCHours() : now.getHours();
  var m = a.gmt ? now.getUTCMinutes() : now.getMinutes();
  var s = a.gmt ? now.getUTCSeconds() : now.getSeconds();
  var t = h * 3600 + m * 60 + s;
  if (l.length === 1) return h === l[0];
  if (l.length === 2) return __between(h, l[0], l[1]);
  if (l.length === 4) return __between(h * 60 + m, l[0] * 60 + l[1], l[2] * 60 + l[3] - 1);
  if (l.length === 6) return __between(t, l[0] * 3600 + l[1] * 60 + l[2], l[3] * 3600 + l[4] * 60 + l[5]);
  return false;
}
function dateRange() {
  var a = __args(arguments), now = new Date();
  var day = a.gmt ? now.getUTCDate() : now.getDate();
  var month = a.gmt ? now.getUTCMonth() : now.getMonth();
  var year = a.gmt ? now.getUTCFullYear() : now.getFullYear();
  // Each argument is a day (1-31), a month name or a year (four digits).
  function kind(v) {
    var up = String(v).toUpperCase();
    if (__months.indexOf(up) >= 0) return { k: 'm', v: __months.indexOf(up) };
    var n = Number(v);
    return n > 31 ? { k: 'y', v: n } : { k: 'd', v: n };
  }
  var l = a.list.map(kind);
  if (l.length === 1) {
    var x = l[0];
    return x.k === 'd' ? day === x.v : x.k === 'm' ? month === x.v : year === x.v;
  }
  if (l.length % 2 !== 0 || l.length === 0) return false;
  var half = l.length / 2;
  // A comparable number from the kinds given: year, then month, then day.
  function key(parts) {
    var out = 0;
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      out += p.k === 'y' ? p.v * 10000 : p.k === 'm' ? p.v * 100 : p.v;
    }
    return out;
  }
  var first = l.slice(0, half), second = l.slice(half);
  var current = first.map(function (p) { return { k: p.k, v: p.k === 'y' ? year : p.k === 'm' ? month : day }; });
  var lo = key(first), hi = key(second), cur = key(current);
  return __between(cur, lo, hi);
}
)JS";

// Shared by every PacNative in the process. It rises just before a look-up's thread starts and
// falls when that thread ends, so abandoned look-ups go on counting against the limit in resolve.
std::atomic<int> lookupsOut{0};  // look-ups still running after their caller gave up

}  // namespace

// What the script may ask of the machine: a bounded name look-up and the address of this host.
class PacNative : public QObject {
  Q_OBJECT
 public:
  explicit PacNative(std::chrono::milliseconds limit) : limit_(limit) {}

  // The first IPv4 address of the name, or "" when there is none within the limit.
  Q_INVOKABLE QString resolve(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return {};
    // The look-up runs on a thread of its own so that a slow resolver cannot hold the script past
    // its limit; only a few may be left running at once.
    if (lookupsOut.load() >= 8) return {};
    struct Shared {
      std::mutex m;
      std::condition_variable cv;
      bool done = false;
      QString address;
    };
    // Owned jointly, because the thread can outlive this call and even this object when
    // getaddrinfo blocks past the limit. For the same reason the thread captures no `this` and
    // takes its own copy of the name.
    auto shared = std::make_shared<Shared>();
    lookupsOut++;
    std::thread([shared, name = host.toUtf8()] {
      addrinfo hints{};
      // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      QString address;
      if (::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0 && found) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
        address = QString::fromLatin1(text);
        ::freeaddrinfo(found);
      }
      {
        std::lock_guard lock(shared->m);
        shared->done = true;
        shared->address = address;
      }
      shared->cv.notify_all();
      lookupsOut--;
    }).detach();
    std::unique_lock lock(shared->m);
    // The predicate catches an answer that came before the wait began, as well as wake-ups without
    // one. On a timeout the late result goes into Shared and is freed with it.
    if (!shared->cv.wait_for(lock, limit_, [&] { return shared->done; })) return {};
    return shared->address;
  }

  // This machine's first IPv4 address that is not loopback; else 127.0.0.1.
  Q_INVOKABLE QString myAddress() {
    ifaddrs* all = nullptr;
    QString address = QStringLiteral("127.0.0.1");
    if (::getifaddrs(&all) != 0) return address;
    for (ifaddrs* i = all; i; i = i->ifa_next) {
      // An interface can be listed without an address, so the pointer is tested before the family.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
      if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      address = QString::fromLatin1(text);
      break;
    }
    ::freeifaddrs(all);
    return address;
  }

 private:
  std::chrono::milliseconds limit_;
};

namespace {

// The second number in Linux's statm is resident memory in pages: 5000 pages of 4096 bytes give
// 20480000. A result of 0 means it could not be read, and a watchdog that starts with 0 leaves
// memory out and goes by time alone.
qint64 residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? qint64(resident) * ::sysconf(_SC_PAGESIZE) : 0;
}

// Interrupts the engine when a run passes its time or makes the process grow past its bound.
class Watchdog {
 public:
  Watchdog(QJSEngine* engine, std::chrono::milliseconds limit, qint64 growth) {
    // Read before the thread starts, so growth is counted from the state before the script runs.
    // The figure covers the whole process, so what other threads allocate meanwhile counts too.
    const qint64 start = residentBytes();
    thread_ = std::thread([this, engine, limit, growth, start] {
      const auto end = std::chrono::steady_clock::now() + limit;
      std::unique_lock lock(m_);
      while (!done_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end || (start > 0 && residentBytes() - start > growth)) {
          // Set under m_ together with the interrupt, so that run can tell a stopped script from
          // one that failed by itself. setInterrupted is one of the few engine calls allowed from
          // another thread.
          fired_ = true;
          engine->setInterrupted(true);
          return;
        }
        // Memory is sampled about every 10 ms, and the last sleep is cut to the deadline: a limit
        // of 25 ms gives checks near 0, 10, 20 and 25. The destructor's notify ends the sleep
        // early, so a short script is not held up.
        cv_.wait_until(lock, std::min(end, now + std::chrono::milliseconds(10)));
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    // After the join the thread can no longer touch the engine, which the owner may then replace
    // or destroy.
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(m_);
    return fired_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false, fired_ = false;
  std::thread thread_;
};

Error pacError(const QString& text) { return Error(kHttpErrorDomain, kInternalBuild, text); }

}  // namespace

PacScript::PacScript() : PacScript(Limits{}) {}

PacScript::PacScript(Limits limits) : limits_(limits) {}

// Defaulted here, where PacNative is a complete type, as deleting the object behind native_
// requires.
PacScript::~PacScript() = default;

// Needs engine_ to exist. The body's own error is passed on unless the watchdog fired, in which
// case the stop is reported instead.
Error PacScript::run(const std::function<Error()>& body) {
  engine_->setInterrupted(false);
  Error result;
  bool stopped = false;
  {
    Watchdog dog(engine_.get(), limits_.runLimit, limits_.memoryGrowth);
    result = body();
    stopped = dog.fired();
  }
  // The watchdog can still fire between the question above and its join. The inner block has ended
  // its thread by now, so this clears even a late interrupt, which would otherwise break the next
  // run.
  engine_->setInterrupted(false);
  if (stopped) {
    // What a stopped run left behind is not trusted: the script loads again next time.
    loaded_ = false;
    return pacError(QStringLiteral("The proxy script was stopped: it ran too long or grew too large"));
  }
  return result;
}

Error PacScript::load(const QByteArray& bytes) {
  if (bytes.size() > limits_.maxBytes) return pacError(QStringLiteral("The proxy script is larger than %1 bytes").arg(limits_.maxBytes));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // Text that is not valid UTF-8 is taken as Latin-1, where every byte is a character, so this
  // second decoding cannot fail.
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  // A fresh engine each load: nothing of an earlier script or run stays.
  native_ = std::make_unique<PacNative>(limits_.lookupLimit);
  engine_ = std::make_unique<QJSEngine>();
  // newQObject would otherwise give an object without a parent to the engine, whose garbage
  // collector could delete it while native_ still owns it.
  QJSEngine::setObjectOwnership(native_.get(), QJSEngine::CppOwnership);
  loaded_ = false;
  Error e = run([&] {
    QJSValue doors = engine_->evaluate(QString::fromLatin1(kDoors));
    if (!doors.isCallable()) return pacError(QStringLiteral("The proxy helpers failed: %1").arg(doors.toString()));
    doors.call({engine_->newQObject(native_.get())});
    // The order matters: the helpers call the two functions set up above, and the script comes
    // last so that its own definitions replace helpers of the same name.
    const QJSValue helpers = engine_->evaluate(QString::fromLatin1(kHelpers));
    if (helpers.isError()) return pacError(QStringLiteral("The proxy helpers failed: %1").arg(helpers.toString()));
    // This runs the script's top-level code, which can loop or allocate like any other, so loading
    // is watched as well.
    const QJSValue v = engine_->evaluate(text, QStringLiteral("proxy.pac"));
    if (v.isError()) return pacError(QStringLiteral("The proxy script failed: %1").arg(v.toString()));
    if (!engine_->globalObject().property(QStringLiteral("FindProxyForURL")).isCallable())
      return pacError(QStringLiteral("The proxy script has no FindProxyForURL"));
    return Error::none();
  });
  if (!e) loaded_ = true;
  // Kept after a failure too, since find needs the text to try again when the load was stopped.
  script_ = text;
  return e;
}

// `answer` counts only when no error comes back: the watchdog may fire just after it was filled,
// and the run is then reported as stopped.
Error PacScript::find(const QUrl& url, QString* answer) {
  if (!engine_) return pacError(QStringLiteral("No proxy script"));
  if (!loaded_) {
    // Stopped before: load the same text again in a fresh engine.
    const QString again = script_;
    if (Error e = load(again.toUtf8())) return e;
  }
  QUrl shown = url;
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    shown.setPath(QStringLiteral("/"));
    shown.setQuery(QString());
    shown.setFragment(QString());
  }
  // Done for every scheme, so a user name or password in the URL does not reach the script.
  shown.setUserInfo(QString());
  const QString urlText = shown.toString(QUrl::FullyEncoded);
  const QString host = url.host();
  return run([&] {
    QJSValue fn = engine_->globalObject().property(QStringLiteral("FindProxyForURL"));
    const QJSValue v = fn.call({QJSValue(urlText), QJSValue(host)});
    if (v.isError()) return pacError(QStringLiteral("FindProxyForURL failed: %1").arg(v.toString()));
    // A script that returns null, or ends without a return, lands here; an empty string passes and
    // yields no choices in parseAnswer.
    if (!v.isString()) return pacError(QStringLiteral("FindProxyForURL gave no text"));
    *answer = v.toString().left(4096);
    return Error::none();
  });
}

QList<ProxyChoice> PacScript::parseAnswer(const QString& answer, const QString& source) {
  QList<ProxyChoice> out;
  for (const QString& raw : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // simplified turns tabs and runs of blanks into single blanks, so the first word is the kind
    // and the second the address; further words are ignored.
    const QStringList words = raw.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) continue;
    const QString kind = words[0].toUpper();
    if (kind == QLatin1String("DIRECT")) {
      ProxyChoice direct;
      direct.source = source;
      out.append(direct);
      continue;
    }
    if (words.size() < 2) continue;
    const QString& address = words[1];
    if (!address.contains(QLatin1Char(':'))) continue;  // a proxy entry names its port
    QString url;
    // Other kinds, HTTPS and SOCKS4 among them, are skipped, and the entries after them still
    // count.
    if (kind == QLatin1String("PROXY") || kind == QLatin1String("HTTP")) url = QStringLiteral("http://") + address;
    else if (kind == QLatin1String("SOCKS") || kind == QLatin1String("SOCKS5")) url = QStringLiteral("socks5://") + address;
    else continue;
    const ProxyChoice c = ProxyResolver::parse(url, source);
    // When parse gives Direct for a named proxy the entry is dropped, so a direct choice in the
    // list comes only from the word DIRECT.
    if (c.kind != ProxyChoice::Kind::Direct) out.append(c);
  }
  return out;
}

}  // namespace skylark::http

#include "PacScript.moc"
