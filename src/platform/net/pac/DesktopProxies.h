// The desktop's proxy settings and the PAC scripts they name, for the proxy resolver. GNOME's
// org.gnome.system.proxy (modes none, manual and auto; hosts, ports, sign-in, ignore-hosts) is
// read through GIO on a thread of this object's own, never on the caller's: the first request
// waits for that read, later ones use what was read (read again after a while in the background).
// A PAC script is fetched directly (http, https or a file; bounded in size and time), run on the
// same thread (PacScript), and its answer kept per script URL, scheme and host for a while;
// requests waiting for the same answer share one run. A script that cannot be fetched or run
// answers "direct". Nothing of this holds a place among the engine's transfers.
#pragma once

#include "platform/net/ProxyResolver.h"
#include "platform/net/pac/PacScript.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace skylark::http {

// What GNOME's settings say, as read.
struct GnomeProxySettings {
  bool present = false;  // the schema is installed
  QString mode;          // "none", "manual", "auto"
  QString autoconfigUrl;
  QStringList ignoreHosts;
  QString httpHost, httpsHost, socksHost;
  int httpPort = 0, httpsPort = 0, socksPort = 0;
  bool httpAuth = false;
  QString httpUser, httpPassword;
  // Reads them; `keyfile`: from that keyfile (GIO's keyfile backend) instead of the desktop's own
  // store. Blocks on the store: never on the main thread.
  static GnomeProxySettings read(const QString& keyfile = {});
};

class DesktopProxies : public DesktopProxySource {
 public:
  struct Options {
    bool readGnome = true;
    QString gnomeKeyfile;  // empty: the desktop's own settings store
    std::chrono::milliseconds settingsLife{10000};  // then read again, in the background
    std::chrono::milliseconds fetchLimit{10000};
    std::chrono::seconds answerLife{300};
    std::chrono::seconds failedLife{30};  // a script that could not be had is asked for again then
    PacScript::Limits limits;
  };
  static std::shared_ptr<DesktopProxies> create();
  static std::shared_ptr<DesktopProxies> create(Options options);
  ~DesktopProxies() override;  // stops the thread; whoever still waits gets direct

  Answer choose(const QUrl& url, Later later) override;
  Answer pac(const QUrl& pac, const QUrl& url, Later later) override;

  // Scripts fetched so far (each URL once while its copy is fresh).
  int fetches() const { return fetches_.load(); }
  // Whether the host is exempt by a GNOME ignore-hosts list (names, "*.x", ".x", IPv4 "a.b.c.d/n").
  static bool ignored(const QString& host, const QStringList& ignoreHosts);

 private:
  explicit DesktopProxies(Options options);
  struct Job {
    enum class Kind { Settings, Choose, Pac } kind;
    QUrl pac, url;
    Later later;
  };
  struct Cached {
    ProxyChoice choice;
    QDateTime until;
  };
  struct Script {
    std::unique_ptr<PacScript> script;  // none: it could not be had
    QDateTime until;
  };
  void loop();
  void post(Job job);
  Answer fromSettings(const GnomeProxySettings& g, const QUrl& url, Later later);
  Answer lookUp(const QUrl& pac, const QUrl& url, Later later);  // under m_
  ProxyChoice evaluate(const QUrl& pac, const QUrl& url);        // on the thread
  Error fetch(const QUrl& pac, QByteArray* bytes);               // on the thread
  static QString key(const QUrl& pac, const QUrl& url);

  Options options_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
  bool settingsRead_ = false, settingsAsked_ = false;
  GnomeProxySettings gnome_;
  QDateTime settingsAt_;
  std::map<QString, Cached> answers_;
  std::map<QString, std::vector<Later>> waiting_;
  std::map<QString, Script> scripts_;  // the thread's own
  std::atomic<int> fetches_{0};
  std::thread thread_;
};

}  // namespace skylark::http
