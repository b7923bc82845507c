/*
 * Finds the proxy for a URL from GNOME's settings or a PAC script without making the caller wait
 * for a settings read, a download or a script. choose and pac answer Now when what is in memory
 * suffices; otherwise they answer Later and queue a job for the one worker thread, whose loop does
 * the slow work and then calls the stored callback. m_ guards the queue, the settings, the kept
 * answers and the waiters, and the loop lets go of it around slow work and callbacks. scripts_ is
 * used by the worker alone and needs no lock.
 */
#include "platform/net/pac/DesktopProxies.h"

#include "platform/net/HttpErrors.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>

#include <curl/curl.h>

namespace skylark::http {

namespace {

ProxyChoice direct(const QString& source) {
  ProxyChoice c;
  c.source = source;
  return c;
}

// State of one download, handed to both curl callbacks as their user pointer, so it has to live
// until curl_easy_perform returns.
struct Fetch {
  QByteArray bytes;
  qsizetype cap = 0;
  bool tooLarge = false;
  const std::atomic<bool>* stopping = nullptr;
};

size_t onBytes(char* data, size_t size, size_t count, void* self) {
  auto* f = static_cast<Fetch*>(self);
  const size_t n = size * count;
  // Checked before appending, so the buffer never passes cap: with a cap of 100 and 90 bytes held,
  // a piece of 10 is taken and one of 11 refused. Returning less than n makes curl end the
  // transfer with a write error, and tooLarge lets fetch tell the real reason.
  if (f->bytes.size() + qsizetype(n) > f->cap) {
    f->tooLarge = true;
    return 0;
  }
  f->bytes.append(data, qsizetype(n));
  return n;
}

int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl abort, so the destructor's join does not have to sit out the
  // fetch limit.
  return static_cast<Fetch*>(self)->stopping->load() ? 1 : 0;
}

Error fetchError(const QString& text) { return Error(kHttpErrorDomain, kConnectionFailure, text); }

}  // namespace

std::shared_ptr<DesktopProxies> DesktopProxies::create() { return create(Options{}); }

std::shared_ptr<DesktopProxies> DesktopProxies::create(Options options) {
  std::shared_ptr<DesktopProxies> d(new DesktopProxies(std::move(options)));
  // The thread starts once the object is built and holds a raw pointer: a shared_ptr in it would
  // keep the object from ever being destroyed. The pointer stays valid because the destructor
  // joins the thread before the members go.
  d->thread_ = std::thread([raw = d.get()] { raw->loop(); });
  // The settings are read at once, so that the first request seldom waits for them.
  if (d->options_.readGnome) d->post(Job{Job::Kind::Settings, {}, {}, {}});
  return d;
}

DesktopProxies::DesktopProxies(Options options) : options_(std::move(options)) {}

DesktopProxies::~DesktopProxies() {
  stopping_ = true;
  {
    std::lock_guard lock(m_);
    // Changed under m_, so the loop cannot test the flag, miss the change and then sleep through
    // the notify. stopping_ is atomic instead, since a running transfer polls it without the lock.
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DesktopProxies::post(Job job) {
  {
    std::lock_guard lock(m_);
    // Marks a reading as queued or running, so that choose does not ask for a second one; the loop
    // clears it when the reading is in.
    if (job.kind == Job::Kind::Settings) settingsAsked_ = true;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
}

QString DesktopProxies::key(const QUrl& pac, const QUrl& url) {
  return pac.toString() + QLatin1Char('\n') + url.scheme().toLower() + QLatin1Char('\n') + url.host().toLower();
}

bool DesktopProxies::ignored(const QString& host, const QStringList& ignoreHosts) {
  QStringList names;
  in_addr address{};
  const bool isAddress = ::inet_pton(AF_INET, host.toLatin1().constData(), &address) == 1;
  for (const QString& entry : ignoreHosts) {
    if (!entry.contains(QLatin1Char('/'))) {
      names.append(entry);
      continue;
    }
    // An IPv4 network "a.b.c.d/n".
    in_addr net{};
    bool ok = false;
    const int bits = entry.section(QLatin1Char('/'), 1).toInt(&ok);
    // Networks are matched only against hosts written as IPv4 addresses; a name is not looked up
    // for them. An entry that does not parse is passed over and the others still count.
    if (!isAddress || !ok || bits < 0 || bits > 32 ||
        ::inet_pton(AF_INET, entry.section(QLatin1Char('/'), 0, 0).toLatin1().constData(), &net) != 1)
      continue;
    const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
    if ((ntohl(address.s_addr) & mask) == (ntohl(net.s_addr) & mask)) return true;
  }
  return ProxyResolver::exempt(host, names.join(QLatin1Char(',')));
}

// `later` is handed on only in the auto case; in the others the return value is the whole answer
// and `later` is not called.
DesktopProxySource::Answer DesktopProxies::fromSettings(const GnomeProxySettings& g, const QUrl& url, Later later) {
  const QString source = QStringLiteral("gnome");
  if (!g.present || g.mode == QLatin1String("none") || g.mode.isEmpty()) return Answer{};
  if (g.mode == QLatin1String("auto")) {
    // No script named (its discovery is not done): direct.
    if (g.autoconfigUrl.isEmpty()) return Answer{Answer::State::Now, direct(source)};
    return lookUp(QUrl(g.autoconfigUrl), url, std::move(later));
  }
  if (g.mode != QLatin1String("manual")) return Answer{};
  if (ignored(url.host(), g.ignoreHosts)) return Answer{Answer::State::Now, direct(source)};
  const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  ProxyChoice c;
  if (https && !g.httpsHost.isEmpty() && g.httpsPort > 0) {
    c = ProxyResolver::parse(QStringLiteral("http://%1:%2").arg(g.httpsHost).arg(g.httpsPort), source);
  } else if (!https && !g.httpHost.isEmpty() && g.httpPort > 0) {
    c = ProxyResolver::parse(QStringLiteral("http://%1:%2").arg(g.httpHost).arg(g.httpPort), source);
  } else if (!g.socksHost.isEmpty() && g.socksPort > 0) {
    c = ProxyResolver::parse(QStringLiteral("socks5://%1:%2").arg(g.socksHost).arg(g.socksPort), source);
  } else {
    return Answer{Answer::State::Now, direct(source)};
  }
  // GNOME keeps one sign-in, the HTTP proxy's; it goes to that proxy only.
  if (g.httpAuth && c.kind == ProxyChoice::Kind::Http && c.host == g.httpHost) {
    c.user = g.httpUser;
    c.password = g.httpPassword;
  }
  return Answer{Answer::State::Now, c};
}

DesktopProxySource::Answer DesktopProxies::choose(const QUrl& url, Later later) {
  if (!options_.readGnome) return Answer{};
  std::unique_lock lock(m_);
  if (!settingsRead_) {
    jobs_.push_back(Job{Job::Kind::Choose, {}, url, std::move(later)});
    // When no reading is under way, one goes in behind the job just queued. The loop then moves
    // that job to the back, so it is decided after the reading.
    if (!settingsAsked_) {
      settingsAsked_ = true;
      jobs_.push_back(Job{Job::Kind::Settings, {}, {}, {}});
    }
    lock.unlock();
    cv_.notify_all();
    return Answer{Answer::State::Later, {}};
  }
  // What was read serves; an old reading is renewed in the background.
  if (!settingsAsked_ && settingsAt_.msecsTo(QDateTime::currentDateTimeUtc()) > options_.settingsLife.count()) {
    settingsAsked_ = true;
    jobs_.push_back(Job{Job::Kind::Settings, {}, {}, {}});
    cv_.notify_all();
  }
  // The lock stays held through fromSettings, because lookUp changes waiting_ and jobs_.
  const GnomeProxySettings g = gnome_;
  return fromSettings(g, url, std::move(later));
}

DesktopProxySource::Answer DesktopProxies::pac(const QUrl& pacUrl, const QUrl& url, Later later) {
  std::lock_guard lock(m_);
  return lookUp(pacUrl, url, std::move(later));
}

// Under m_ (choose and pac take it; fromSettings is only called with it held).
DesktopProxySource::Answer DesktopProxies::lookUp(const QUrl& pacUrl, const QUrl& url, Later later) {
  const QString k = key(pacUrl, url);
  if (const auto it = answers_.find(k); it != answers_.end() && QDateTime::currentDateTimeUtc() < it->second.until)
    return Answer{Answer::State::Now, it->second.choice};
  auto& waiters = waiting_[k];
  waiters.push_back(std::move(later));
  // Only the first waiter queues a job, and the script runs with that caller's URL. The loop
  // stores the answer and takes the list in one locked stretch, so nobody can join a list that has
  // already been served.
  if (waiters.size() == 1) {
    jobs_.push_back(Job{Job::Kind::Pac, pacUrl, url, {}});
    cv_.notify_all();
  }
  return Answer{Answer::State::Later, {}};
}

Error DesktopProxies::fetch(const QUrl& pacUrl, QByteArray* bytes) {
  const qsizetype cap = options_.limits.maxBytes;
  if (pacUrl.isLocalFile()) {
    const QFileInfo info(pacUrl.toLocalFile());
    // A regular file only: a pipe or a device could hold the thread for ever.
    if (!info.isFile()) return fetchError(QStringLiteral("The proxy script %1 is not a file").arg(info.filePath()));
    if (info.size() > cap) return fetchError(QStringLiteral("The proxy script is larger than %1 bytes").arg(cap));
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) return fetchError(f.errorString());
    *bytes = f.read(cap + 1);
    // One byte more than cap was asked for, so a file that grew after its size was checked shows
    // up here.
    if (bytes->size() > cap) return fetchError(QStringLiteral("The proxy script is larger than %1 bytes").arg(cap));
    return Error::none();
  }
  const QString scheme = pacUrl.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return fetchError(QStringLiteral("A proxy script at a %1 address is not fetched").arg(scheme));
  CURL* e = curl_easy_init();
  if (!e) return fetchError(QStringLiteral("No handle for the proxy script"));
  Fetch f;
  f.cap = cap;
  f.stopping = &stopping_;
  const QByteArray address = pacUrl.toString(QUrl::FullyEncoded).toUtf8();
  curl_easy_setopt(e, CURLOPT_URL, address.constData());
  // The script is fetched directly: it says which proxy to use.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // The empty proxy string already makes curl ignore proxy variables in the environment; the star
  // exempts every host as well.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is held to the same two schemes, so a server cannot send the fetch on to a file:
  // address.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(options_.fetchLimit.count()));
  // Curl may otherwise use signals for its timeouts, which does not work reliably in a program
  // with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &f);
  // Curl calls the progress function only with this set to 0; without it a stop would go unnoticed
  // during a transfer.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &f);
  const CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(e);
  // Asked before the curl code, since an oversized script also ends in a write error and would get
  // a less useful text.
  if (f.tooLarge) return fetchError(QStringLiteral("The proxy script is larger than %1 bytes").arg(cap));
  if (code != CURLE_OK) return fetchError(QString::fromUtf8(curl_easy_strerror(code)));
  if (status != 200) return fetchError(QStringLiteral("The proxy script's server answered %1").arg(status));
  *bytes = std::move(f.bytes);
  return Error::none();
}

ProxyChoice DesktopProxies::evaluate(const QUrl& pacUrl, const QUrl& url) {
  const QString source = QStringLiteral("pac");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  auto it = scripts_.find(pacUrl.toString());
  if (it == scripts_.end() || now >= it->second.until) {
    Script s;
    QByteArray bytes;
    fetches_++;
    // An Error tests true when something failed, so this branch is the successful fetch, and a
    // script that then fails to load is dropped again.
    if (!fetch(pacUrl, &bytes)) {
      s.script = std::make_unique<PacScript>(options_.limits);
      if (s.script->load(bytes)) s.script.reset();
    }
    // Failures are kept too, as an empty entry: by default 30 seconds against 300 for a working
    // script, so an unreachable server is not asked again for each new host.
    s.until = now.addSecs(s.script ? options_.answerLife.count() : options_.failedLife.count());
    it = scripts_.insert_or_assign(pacUrl.toString(), std::move(s)).first;
  }
  if (!it->second.script) return direct(source);
  QString answer;
  // A failed run gives direct for this answer only; the script stays, and find loads it afresh if
  // the run had been stopped.
  if (it->second.script->find(url, &answer)) return direct(source);
  // The first entry that can be used, as the script ordered them.
  const QList<ProxyChoice> choices = PacScript::parseAnswer(answer, source);
  return choices.isEmpty() ? direct(source) : choices.first();
}

void DesktopProxies::loop() {
  std::unique_lock lock(m_);
  while (true) {
    cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (stop_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    if (job.kind == Job::Kind::Settings) {
      // With the lock off during the read, choose and pac go on answering from the values in
      // memory.
      lock.unlock();
      const GnomeProxySettings g = GnomeProxySettings::read(options_.gnomeKeyfile);
      lock.lock();
      gnome_ = g;
      settingsRead_ = true;
      settingsAsked_ = false;
      settingsAt_ = QDateTime::currentDateTimeUtc();
    } else if (job.kind == Job::Kind::Choose) {
      if (!settingsRead_) {
        jobs_.push_back(std::move(job));  // the reading is queued before it
        continue;
      }
      const GnomeProxySettings g = gnome_;
      // `later` is passed as a copy, because the call below still needs it when the answer comes
      // at once.
      Answer a = fromSettings(g, job.url, job.later);
      if (a.state == Answer::State::Later) continue;  // a script's answer calls it later
      // Callbacks run without m_, so one that calls choose or pac again does not deadlock.
      lock.unlock();
      job.later(a.state == Answer::State::Now ? a.choice : ProxyChoice{});
      lock.lock();
    } else {
      lock.unlock();
      const ProxyChoice c = evaluate(job.pac, job.url);
      lock.lock();
      const QString k = key(job.pac, job.url);
      answers_[k] = Cached{c, QDateTime::currentDateTimeUtc().addSecs(options_.answerLife.count())};
      if (answers_.size() > 4096) answers_.clear();  // a bound on hosts kept; they are asked again
      std::vector<Later> waiters = std::move(waiting_[k]);
      waiting_.erase(k);
      lock.unlock();
      for (auto& w : waiters) w(c);
      lock.lock();
    }
  }
  // Whoever still waits goes direct.
  std::vector<Later> left;
  // Only Choose jobs carry a callback; those of Pac jobs sit in waiting_, so the two loops
  // together reach each waiter once.
  for (auto& job : jobs_)
    if (job.later) left.push_back(std::move(job.later));
  for (auto& [k, waiters] : waiting_)
    for (auto& w : waiters) left.push_back(std::move(w));
  jobs_.clear();
  waiting_.clear();
  lock.unlock();
  // The destructor is still waiting in join here, so the object's members exist while these
  // callbacks run.
  for (auto& w : left) w(direct(QStringLiteral("direct")));
  // The scripts' engines end on the thread that made them.
  scripts_.clear();
}

}  // namespace skylark::http
