// The program's side of one plug-in's host process: starts skylark-plugin-host at the first call,
// sends the calls one at a time, ends a call that runs over its limit, and counts crashes. Lives
// on the main thread and never waits there: every call answers through its callback.
#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include "plugins/HostSpawn.h"
#include "plugins/framework/HostFrame.h"
#include "plugins/framework/SLPlugin.h"

class QLocalSocket;
class QProcess;
class QTimer;

namespace skylark {

class HostConnection final : public QObject {
 public:
  struct Config {
    QString hostProgram;
    QString pluginPath;
    QString dataFolder;
    QString name;  // as the user knows the plug-in, for error texts
    // A host started ahead with no plug-in in it, taken at a start when there is one.
    std::function<SpawnedHost()> takeStandby;
    // Under bubblewrap (never in a standby, which runs outside the sandbox), with the network or not.
    bool sandboxed = false;
    bool network = false;
  };
  using Done = std::function<void(PluginAnswer)>;
  // The third crash in one run stops the plug-in until the user enables it again.
  static constexpr int kCrashesToStop = 3;

  explicit HostConnection(Config config, QObject* parent = nullptr);
  ~HostConnection() override;

  // Queues one call; `kind` is "call" for a hook (named by `hook`), or "settings", "setSetting",
  // "enable", "disable". `done` runs on the main thread, once: a crash, a time-out or a stopped
  // plug-in answer declined with the error filled.
  void call(const QString& kind, const QString& hook, const QCborMap& args, const QByteArray& payload, int limitMs,
            Done done);
  // Closes the socket (the host ends by itself) and ends the host a second later if it did not.
  void close();

  int crashes() const { return crashes_; }
  bool stopped() const { return stopped_; }
  // Why the host refused to start the plug-in (its Load answered no, the file holds no plug-in).
  const QString& invalidReason() const { return invalid_; }
  qint64 hostPid() const;
  // Runs on the main thread when the crash count, the stop or the invalid reason changed.
  std::function<void()> onStateChanged;
  // A service the running call asked for, with that call's own arguments (what the plug-in was
  // handed); at most kMaxRequests a call, later ones dropped.
  static constexpr int kMaxRequests = 16;
  std::function<void(const QString& service, const QCborMap& args, const QCborMap& callArgs)> onRequest;
  // A question the running call waits on, counted with the requests. `reply` sends the answer to
  // the call that asked, if it still runs; the messages in `handed` count as handed to that call
  // from then on (at most kMaxHanded), so its later requests may name them.
  static constexpr qsizetype kMaxHanded = 1000;
  using Reply = std::function<void(PluginAnswer answer, const QCborArray& handed)>;
  std::function<void(const QString& service, const QCborMap& args, const QCborMap& callArgs, Reply reply)> onAsk;

  // The waits before each restart (1 s, 5 s, 30 s by default); tests shorten them.
  static void setBackOffForTesting(std::vector<int> ms);

 private:
  struct Pending {
    qint64 id;
    QCborMap header;
    QByteArray payload;
    int limitMs;
    Done done;
    int requests = 0;
  };
  void start();
  void adopt(SpawnedHost host);
  void pump();
  void readFrames();
  void reply(qint64 call, qint64 asked, PluginAnswer answer, const QCborArray& handed);
  void hostEnded(const QString& why);
  void finish(Pending& pending, PluginAnswer answer);
  void failAll(const QString& text);
  void dropHost();

  Config config_;
  QLocalSocket* socket_ = nullptr;
  QProcess* process_ = nullptr;
  QTimer* limit_ = nullptr;
  QTimer* restart_ = nullptr;
  HostFrameReader reader_;
  std::deque<Pending> queue_;
  std::unique_ptr<Pending> inFlight_;
  bool ready_ = false;
  bool stopped_ = false;
  int crashes_ = 0;
  qint64 nextId_ = 1;
  QDeadlineTimer notBefore_;
  QString invalid_;
  qint64 stderrBudget_ = 0;
  QDeadlineTimer stderrWindow_;
};

}  // namespace skylark
