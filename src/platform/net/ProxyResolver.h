// Which proxy a request goes through, asked by the engine before each transfer. Sources, in
// order: a proxy set on the request; the environment (https_proxy, http_proxy, all_proxy,
// no_proxy); the desktop's settings (GNOME's, through the desktop source; else KDE's kioslaverc,
// by hand or by a PAC script); else direct. HTTP and HTTPS proxies tunnel https with CONNECT; a
// SOCKS5 proxy resolves names on its side.
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace skylark {
class SecretStore;
}

namespace skylark::http {

struct ProxyChoice {
  enum class Kind { Direct, Http, Socks5 };
  Kind kind = Kind::Direct;
  QString host;
  int port = 0;
  QString user, password;
  QString source;  // "request", "environment", "kde", "direct"
  // The form libcurl takes ("http://host:port", "socks5h://host:port"); empty for direct.
  QString curlProxy() const;
};

// What the desktop's settings and PAC scripts choose. Its answers may need a script fetched and
// run: they come later then, on the source's own thread, and nothing waits for them.
class DesktopProxySource {
 public:
  struct Answer {
    enum class State { None, Now, Later };
    State state = State::None;  // None: the settings say nothing (no schema, mode "none")
    ProxyChoice choice;         // with Now
  };
  using Later = std::function<void(ProxyChoice)>;
  virtual ~DesktopProxySource() = default;
  // The desktop's own settings for the URL; with Later, `later` is called once (with a choice
  // whose source is empty when the settings turned out to say nothing).
  virtual Answer choose(const QUrl& url, Later later) = 0;
  // What the script at `pac` answers for the URL (the first usable entry; direct when the script
  // cannot be had or run); with Later, `later` is called once.
  virtual Answer pac(const QUrl& pac, const QUrl& url, Later later) = 0;
};

// The proxy session store: sign-ins a proxy accepted, kept for the life of the process by the
// proxy's host and port, so that a later request to that proxy without a sign-in of its own
// presents the one that worked. A refused sign-in is taken out. Never written to disk.
class ProxySessionStore {
 public:
  struct Entry {
    QString host;
    int port = 0;
    QString user, password;
  };
  static void store(const Entry& entry);  // replaces the entry for the same host and port
  static std::optional<Entry> find(const QString& host, int port);
  static void remove(const QString& host, int port);
  static void clear();  // for tests
};

// Proxy sign-ins kept in the desktop's keychain (the program's secret store), by the proxy's host
// and port, so that they outlive the process: a sign-in the proxy accepted is saved, one it
// refused is taken out, and a request to that proxy without a sign-in of its own presents the
// saved one. Read, saved and removed on a worker of its own, never the caller's thread; each
// proxy's entry is read once and then kept in memory. The password never reaches a log line or an
// error text.
class ProxyKeychain {
 public:
  using Entry = ProxySessionStore::Entry;
  // The store is made on first use, off the caller's thread; none: nothing is kept. Uninstalling
  // waits for the saves still under way.
  static void install(std::function<std::shared_ptr<SecretStore>()> makeStore);
  // The proxy's kept sign-in when it is known without asking the store (`*now`, maybe none): true.
  // Otherwise false, and the store is asked on the worker, which calls `later` with the answer.
  static bool findNow(const QString& host, int port, std::optional<Entry>* now, std::function<void(std::optional<Entry>)> later);
  static std::optional<Entry> find(const QString& host, int port);  // asks the store once per proxy: blocks
  static void save(const Entry& entry);                              // no-op when it is kept already
  static void remove(const Entry& entry);  // only when the kept entry is this one
  static void waitForSaves();              // for tests
  static QString account(const QString& host, int port);  // the item's account name
};

class ProxyResolver {
 public:
  struct Sources {
    std::function<QString(const char* name)> env;  // default: the process's environment
    QString kioslaverc;                              // default: $XDG_CONFIG_HOME/kioslaverc
    // default: the one the program installed (installDesktop), if any
    std::shared_ptr<DesktopProxySource> desktop;
  };
  ProxyResolver();
  explicit ProxyResolver(Sources sources);
  ~ProxyResolver();
  ProxyResolver(const ProxyResolver&) = delete;
  ProxyResolver& operator=(const ProxyResolver&) = delete;

  // `requestProxy`: "direct", or a proxy URL ("http://h:p", "socks5://u:pw@h:p"); empty: not set.
  // The choice when it is known now; otherwise none, and `later` gets it once, on another thread.
  std::optional<ProxyChoice> resolveNow(const QUrl& url, const QString& requestProxy, DesktopProxySource::Later later) const;
  // As resolveNow, waiting up to `bound` for a later answer (direct when it does not come). Never
  // on the main thread: a script may be fetched first.
  ProxyChoice resolve(const QUrl& url, const QString& requestProxy = {},
                      std::chrono::milliseconds bound = std::chrono::seconds(15)) const;

  // The desktop source every resolver made afterwards without one of its own asks (the
  // composition root installs it once); none: only the environment and KDE's file by hand.
  static void installDesktop(std::shared_ptr<DesktopProxySource> desktop);

  // A proxy URL (with or without a scheme) as a choice; Direct when it cannot be read.
  static ProxyChoice parse(const QString& text, const QString& source);
  // Whether a no_proxy list ("a.test,.b.test,10.0.0.1,*") exempts the host.
  static bool exempt(const QString& host, const QString& noProxy);

 private:
  ProxyChoice fromEnvironment(const QUrl& url) const;
  struct Kde {
    int type = 0;
    QString http, https, socks, noProxy, script;
  };
  static DesktopProxySource::Answer fromKde(const Kde& k, DesktopProxySource* desktop, const QUrl& url,
                                            DesktopProxySource::Later later);
  // KDE's file, read once on a thread of the resolver's own, never the caller's: what it says
  // once it is read; before that none, and `then` runs on that thread when it is.
  struct KdeFile;
  std::optional<Kde> kdeNow(std::function<void(const Kde&)> then) const;
  static Kde readKde(const QString& path);
  Sources s_;
  std::shared_ptr<KdeFile> kdeFile_;
  std::thread kdeReader_;
};

}  // namespace skylark::http
