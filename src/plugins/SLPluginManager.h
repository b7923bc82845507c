// The plug-in manager: the plug-ins found in the Plugins folder with the user's consent for each,
// and the calls to enabled ones, each in its own host process. Main thread; discovery, digests and
// the approvals file are read and written on a worker, and every answer comes back through a
// callback, so the main thread never waits on a plug-in.
#pragma once

#include <QCborMap>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <mutex>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Error.h"
#include "plugins/HostConnection.h"
#include "plugins/HostStandby.h"
#include "plugins/PluginInfo.h"

namespace skylark {

// Asks the user before a plug-in is switched on; the window implements it.
class PluginConsent {
 public:
  virtual ~PluginConsent() = default;
  // The question names the plug-in, its author, its file, its hooks and what it is given.
  virtual void ask(const PluginRow& row, std::function<void(bool)> answer) = 0;
  static QString questionText(const PluginRow& row);
};

class SLPluginManager final : public QObject {
 public:
  struct Config {
    QString pluginsFolder;
    QString approvalsFile;  // General/Plugins.json
    QString dataFolder;     // PluginsData
    QString hostProgram;    // skylark-plugin-host
    // Plug-ins switched off, or the program started in safe mode: nothing is read, nothing runs.
    bool on = true;
    // A host started ahead for the next first call (off: each host starts at its first call).
    bool hostAhead = true;
  };
  using Rows = std::shared_ptr<const std::vector<PluginRow>>;

  explicit SLPluginManager(Config config, QObject* parent = nullptr);
  ~SLPluginManager() override;

  const Config& config() const { return config_; }
  // Reads the folder again (off the main thread); `done` runs on the main thread once the new
  // rows are published. A refresh superseded by a later one publishes nothing.
  void refresh(std::function<void()> done = {});
  // The rows as last published, sorted by file; a list takes its own copy of the pointer.
  Rows rows() const { return rows_; }
  // Runs `changed` on the main thread whenever the rows change, while `owner` lives.
  void addListener(QObject* owner, std::function<void()> changed);

  // Stores the user's choice (with the file's digest when switching on). On failure the row keeps
  // its state and `done` gets "Could not save: …"; the list shows the state the disk keeps.
  void setEnabled(const QString& id, bool on, std::function<void(Error)> done);

  // Calls a declared hook of an enabled plug-in; a disabled, stopped or unknown one declines at
  // once without any code running.
  void call(const QString& id, const QString& hook, const QCborMap& args, const QByteArray& payload,
            HostConnection::Done done);
  // The settings form's values, and the write of one.
  void readSettings(const QString& id, HostConnection::Done done);
  void writeSetting(const QString& id, const QString& key, const QCborValue& value, HostConnection::Done done);

  // How many enabled, running plug-ins declare the hook (disabled ones never count).
  int countForHook(const QString& hook) const;
  bool hasPluginsForHook(const QString& hook) const { return countForHook(hook) > 0; }
  // The enabled, running plug-ins declaring the hook, in the order their calls chain (the list's,
  // by file); a unique hook is held by the first.
  QStringList enabledFor(const QString& hook) const;
  // The same question from any thread, so a caller builds no record for nobody.
  bool hookEnabledAnyThread(const QString& hook) const;
  // Whether that plug-in is enabled, running and declares the hook, from any thread.
  bool pluginHookEnabledAnyThread(const QString& id, const QString& hook) const;

  // Carries out what plug-ins ask for during their calls, on the main thread: the plug-in's id,
  // the service, its arguments and the arguments of the call that asked.
  using ServiceHandler = std::function<void(const QString& id, const QString& service, const QCborMap& args, const QCborMap& callArgs)>;
  void setServiceHandler(ServiceHandler handler) { serviceHandler_ = std::move(handler); }
  // Answers what plug-ins ask during their calls, on the main thread; without one every question
  // is declined.
  using AskHandler = std::function<void(const QString& id, const QString& service, const QCborMap& args,
                                        const QCborMap& callArgs, HostConnection::Reply reply)>;
  void setAskHandler(AskHandler handler) { askHandler_ = std::move(handler); }

  // The host's process id for a plug-in (0 when none runs), for tests and the activity window.
  qint64 hostPid(const QString& id) const;
  // Whether a host started ahead waits, its libraries loaded, for an enabled plug-in's first call.
  bool standbyWarm() const { return standby_ && standby_->warm(); }
  qint64 standbyPid() const { return standby_ ? standby_->pid() : 0; }

 private:
  const PluginRow* rowOf(const QString& id) const;
  HostConnection* connectionFor(const PluginRow& row);
  void publish(std::vector<PluginRow> rows);
  void send(const QString& id, const QString& kind, const QString& hook, const QCborMap& args,
            const QByteArray& payload, int limitMs, HostConnection::Done done);
  void connectionChanged(const QString& id);
  void notify();
  // One host ahead while an enabled plug-in has none running; none with nothing enabled.
  void keepStandby();

  Config config_;
  ServiceHandler serviceHandler_;
  AskHandler askHandler_;
  Rows rows_;
  qint64 generation_ = 0;
  QHash<QString, HostConnection*> hosts_;
  HostStandby* standby_ = nullptr;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  mutable std::mutex hooksMutex_;
  QSet<QString> enabledHooks_;  // the hooks of enabled, running plug-ins, as last published
  QSet<QString> enabledPluginHooks_;  // "id hook" of the same
};

}  // namespace skylark
