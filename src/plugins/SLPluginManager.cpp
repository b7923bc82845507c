// The manager: rows from discovery and approvals, the user's switch, and calls through the hosts.
#include "plugins/SLPluginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/PropertyList.h"
#include "plugins/PluginApprovals.h"
#include "plugins/PluginDiscovery.h"
#include "plugins/framework/PluginHooks.h"

namespace skylark {

namespace {

// Joins three sources into one list of rows: the plug-ins folder, the approvals file and the live
// host connections. File work runs on pool threads with a copied Config, and its results are
// queued back to the main thread. A refresh, a successful switch and a host's state change all end
// in publish, which replaces the rows, updates the hook sets other threads read, refills the
// standby and tells the listeners. Calls to plug-ins pass through send, which checks the published
// row before connectionFor finds or creates the host connection.
QString tr(const char* text) { return QCoreApplication::translate("Plugins", text); }

// Off the main thread: the rows as the folder and the approvals make them.
std::vector<PluginRow> readRows(const SLPluginManager::Config& config) {
  std::vector<PluginRow> rows;
  if (!config.on) return rows;
  PluginApprovals::Map approvals;
  const Error loaded = PluginApprovals::load(config.approvalsFile, &approvals);
  if (!loaded.ok()) qWarning("plug-ins: %s; every plug-in starts disabled", qPrintable(loaded.description));
  for (PluginInfo& info : PluginDiscovery::discover(config.pluginsFolder)) {
    // A row starts as Disabled with no reason, and a plug-in without an approval keeps that.
    PluginRow row;
    row.info = std::move(info);
    if (!row.info.refusal.isEmpty()) {
      row.status = PluginStatus::Invalid;
      row.reason = row.info.refusal;
    } else if (const auto it = approvals.constFind(row.info.id); it != approvals.cend()) {
      Error error;
      const QByteArray digest = PluginApprovals::digestOf(row.info.path, &error);
      // An approval holds for one path and one content: the same id at another path, or changed
      // bytes, does not inherit it. The empty test comes first so that a failed digest cannot
      // equal an empty stored one.
      if (!digest.isEmpty() && digest == it->sha256 && it->path == row.info.path) {
        row.status = it->enabled ? PluginStatus::Enabled : PluginStatus::Disabled;
      } else if (it->enabled) {
        // A reason is given only where the user loses something: a changed plug-in that was
        // already switched off stays plainly disabled.
        row.reason = digest.isEmpty() ? error.description : tr("Changed since you enabled it");
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

QString PluginConsent::questionText(const PluginRow& row) {
  // Both values go into one arg call, which fills the places in a single pass; with chained calls,
  // a "%2" inside the plug-in's name would be replaced by the author.
  QString text = tr("Enable the plug-in \"%1\" by %2?").arg(row.info.name, row.info.author.isEmpty() ? tr("an unknown author") : row.info.author);
  text += u'\n' + tr("File: %1").arg(row.info.path);
  if (!row.info.hooks.isEmpty()) text += u'\n' + tr("Hooks: %1").arg(row.info.hooks.join(QStringLiteral(", ")));
  const QString given = row.givenLine();
  if (!given.isEmpty()) text += u'\n' + given;
  text += u'\n' + tr("It runs with your rights and can read the mail it is given.");
  if (row.info.sandboxed)
    text += u'\n' + (row.info.network ? tr("It runs in a sandbox: it writes only to its own folder, and it may use the network.")
                                      : tr("It runs in a sandbox: it writes only to its own folder, and it has no network."));
  return text;
}

SLPluginManager::SLPluginManager(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), rows_(std::make_shared<const std::vector<PluginRow>>()) {
  // standby_ stays null when plug-ins or hosts started ahead are off, so its users test it first.
  if (config_.on && config_.hostAhead) standby_ = new HostStandby(config_.hostProgram, this);
}

SLPluginManager::~SLPluginManager() {
  *alive_ = false;
  // The connections are made without a parent, so the hash is their owner.
  for (HostConnection* host : std::as_const(hosts_)) delete host;
  delete standby_;
}

void SLPluginManager::keepStandby() {
  if (!standby_ || standby_->present()) return;
  // One enabled plug-in without a host process is reason enough. hostPid gives 0 when there is no
  // connection at all, so plug-ins not yet called count too.
  for (const PluginRow& row : *rows_)
    if (row.enabled() && hostPid(row.info.id) == 0) {
      standby_->prepare();
      return;
    }
}

void SLPluginManager::addListener(QObject* owner, std::function<void()> changed) {
  listeners_.emplace_back(QPointer<QObject>(owner), std::move(changed));
}

void SLPluginManager::notify() {
  // Iterating over a copy lets a callback add a listener without upsetting the loop; the new one
  // first runs at the next notify. The owner is tested just before its call, since an earlier
  // callback may have destroyed it.
  auto listeners = listeners_;
  for (auto& [owner, changed] : listeners)
    if (owner && changed) changed();
  std::erase_if(listeners_, [](const auto& l) { return l.first.isNull(); });
}

void SLPluginManager::refresh(std::function<void()> done) {
  // The latest refresh wins. If refresh 2 starts before the result of refresh 1 arrives, result 1
  // carries generation 1 against a current 2 and is dropped, its `done` not run.
  const qint64 generation = ++generation_;
  QPointer<SLPluginManager> self(this);
  const Config config = config_;
  QThreadPool::globalInstance()->start([self, config, generation, done = std::move(done)]() mutable {
    std::vector<PluginRow> rows = readRows(config);
    // Queued to the application object, because the manager may be gone when the worker finishes;
    // `self` is tested on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, rows = std::move(rows), done = std::move(done)]() mutable {
          if (!self || generation != self->generation_) return;
          self->publish(std::move(rows));
          if (done) done();
        },
        Qt::QueuedConnection);
  });
}

void SLPluginManager::publish(std::vector<PluginRow> rows) {
  for (PluginRow& row : rows) {
    // Rows read from disk know nothing of crashes, so the state of a live connection is laid over
    // them at each publish. The invalid reason is applied last and therefore replaces the
    // "Stopped" text.
    if (HostConnection* host = hosts_.value(row.info.id)) {
      row.crashes = host->crashes();
      row.stopped = host->stopped();
      if (row.stopped) row.reason = tr("Stopped after %1 crashes").arg(HostConnection::kCrashesToStop);
      if (!host->invalidReason().isEmpty()) {
        row.status = PluginStatus::Invalid;
        row.reason = host->invalidReason();
      }
    }
  }
  // A new vector replaces the old one and published rows are not edited, so a list holding the
  // earlier pointer keeps a consistent snapshot.
  rows_ = std::make_shared<const std::vector<PluginRow>>(std::move(rows));
  {
    // The sets are built before the lock is taken, so readers on other threads wait only for two
    // moves. They are in place before the listeners run.
    QSet<QString> hooks;
    QSet<QString> pluginHooks;
    for (const PluginRow& row : *rows_)
      if (row.enabled())
        for (const QString& hook : row.info.hooks) {
          hooks.insert(hook);
          pluginHooks.insert(row.info.id + QLatin1Char(' ') + hook);
        }
    std::lock_guard l(hooksMutex_);
    enabledHooks_ = std::move(hooks);
    enabledPluginHooks_ = std::move(pluginHooks);
  }
  keepStandby();
  notify();
}

// The pointer leads into the current snapshot: use it at once, as the next publish may free that
// vector.
const PluginRow* SLPluginManager::rowOf(const QString& id) const {
  for (const PluginRow& row : *rows_)
    if (row.info.id == id && row.info.refusal.isEmpty()) return &row;
  return nullptr;
}

void SLPluginManager::setEnabled(const QString& id, bool on, std::function<void(Error)> done) {
  const PluginRow* row = rowOf(id);
  if (!row || row->status == PluginStatus::Invalid) {
    // Here `done` runs before setEnabled returns; on the path below it comes later, from the event
    // loop.
    if (done) done(Error(kSkylarkErrorDomain, 1, tr("This plug-in cannot be switched on or off.")));
    return;
  }
  // Copied now, because the row may be gone when the worker runs.
  const QString path = row->info.path;
  const Config config = config_;
  QPointer<SLPluginManager> self(this);
  QThreadPool::globalInstance()->start([self, config, id, path, on, done = std::move(done)]() mutable {
    PluginApprovals::Map approvals;
    // The whole map is loaded, one entry replaced and the map saved, which keeps the other
    // plug-ins' approvals. A failed load or digest skips the save; writing then would leave a file
    // with this entry alone.
    Error error = PluginApprovals::load(config.approvalsFile, &approvals);
    PluginApproval approval;
    approval.path = path;
    approval.enabled = on;
    if (error.ok()) approval.sha256 = PluginApprovals::digestOf(path, &error);
    if (error.ok()) {
      approvals.insert(id, approval);
      error = PluginApprovals::save(config.approvalsFile, approvals);
    }
    // Its data folder is made, private, once the user lets it run.
    const QString data = QDir(config.dataFolder).filePath(id);
    if (error.ok() && on) {
      if (QDir().mkpath(data))
        QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The status file is written for plug-ins that read their own state; the program never reads
    // it back (anything that writes the data folder could enable the plug-in otherwise).
    if (error.ok() && QFileInfo(data).isDir()) {
      const Error written = PropertyList::writeFile(QDir(data).filePath(id + QStringLiteral(".plist")),
                                                    QVariantMap{{QStringLiteral("status"), on ? 1 : 0}});
      if (!written.ok()) reportError(written, QStringLiteral("plug-in status file"));
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, id, on, error, done = std::move(done)]() mutable {
          if (!self) return;
          if (error.ok()) {
            // Starts from the rows as they are now, since others may have been published while the
            // worker ran.
            auto rows = *self->rows_;
            for (PluginRow& r : rows)
              if (r.info.id == id && r.info.refusal.isEmpty()) {
                r.status = on ? PluginStatus::Enabled : PluginStatus::Disabled;
                r.reason.clear();
                r.stopped = false;
                r.crashes = 0;
              }
            // Switching off ends its host; switching on again starts afresh, crashes forgotten.
            if (HostConnection* host = self->hosts_.take(id)) {
              host->close();
              host->deleteLater();
            }
            self->publish(std::move(rows));
          }
          if (done) done(error);
        },
        Qt::QueuedConnection);
  });
}

HostConnection* SLPluginManager::connectionFor(const PluginRow& row) {
  // One connection per plug-in id: later calls reuse the one made at the first.
  if (HostConnection* host = hosts_.value(row.info.id)) return host;
  QPointer<SLPluginManager> self(this);
  auto takeStandby = [self]() -> SpawnedHost {
    if (!self || !self->standby_) return {};
    SpawnedHost taken = self->standby_->take();
    // The next plug-in's start gets one too, made once this start is under way.
    if (taken)
      QMetaObject::invokeMethod(
          self.data(), [self] { if (self) self->keepStandby(); }, Qt::QueuedConnection);
    return taken;
  };
  // A sandbox binds the data folder, made when the user enabled the plug-in.
  const QString data = QDir(config_.dataFolder).filePath(row.info.id);
  auto* host = new HostConnection({config_.hostProgram, row.info.path, data, row.info.name, std::move(takeStandby),
                                   row.info.sandboxed, row.info.network});
  // The callbacks capture the id by value; `row` belongs to a snapshot the next publish may drop.
  const QString id = row.info.id;
  host->onStateChanged = [this, id] { connectionChanged(id); };
  // The handler is looked up when a request arrives, so one set after this connection was made
  // still serves it.
  host->onRequest = [this, id](const QString& service, const QCborMap& args, const QCborMap& callArgs) {
    if (serviceHandler_) serviceHandler_(id, service, args, callArgs);
  };
  // Without a handler the question still gets an empty reply, so it does not stay open.
  host->onAsk = [this, id](const QString& service, const QCborMap& args, const QCborMap& callArgs, HostConnection::Reply reply) {
    if (askHandler_) askHandler_(id, service, args, callArgs, std::move(reply));
    else reply({}, {});
  };
  hosts_.insert(id, host);
  return host;
}

void SLPluginManager::connectionChanged(const QString& id) {
  // The rows go through unchanged; publish itself picks up the connection's new crash count,
  // stopped state or invalid reason.
  auto rows = *rows_;
  publish(std::move(rows));
  (void)id;
}

void SLPluginManager::send(const QString& id, const QString& kind, const QString& hook, const QCborMap& args,
                           const QByteArray& payload, int limitMs, HostConnection::Done done) {
  const PluginRow* row = rowOf(id);
  // enabled() is false for a stopped plug-in as well, and the message then gives the stop reason
  // instead of "disabled". An unknown id is named by the id itself.
  if (!row || !row->enabled()) {
    const QString name = row ? row->info.name : id;
    if (done) done(PluginAnswer::failure(row && row->stopped ? row->reason : tr("The plug-in %1 is disabled.").arg(name)));
    return;
  }
  // An undeclared hook gets a default answer, not a failure, and starts no host. The settings
  // kinds carry no hook and skip this test.
  if (kind == QLatin1String("call") && !row->info.hooks.contains(hook)) {
    if (done) done(PluginAnswer{});
    return;
  }
  connectionFor(*row)->call(kind, hook, args, payload, limitMs, std::move(done));
}

void SLPluginManager::call(const QString& id, const QString& hook, const QCborMap& args, const QByteArray& payload,
                           HostConnection::Done done) {
  send(id, QStringLiteral("call"), hook, args, payload, PluginHooks::timeLimitMs(hook), std::move(done));
}

void SLPluginManager::readSettings(const QString& id, HostConnection::Done done) {
  // Settings have no hook to take a time limit from, so a fixed 2000 ms is passed.
  send(id, QStringLiteral("settings"), {}, {}, {}, 2000, std::move(done));
}

void SLPluginManager::writeSetting(const QString& id, const QString& key, const QCborValue& value, HostConnection::Done done) {
  QCborMap args;
  args.insert(QStringLiteral("key"), key);
  args.insert(QStringLiteral("value"), value);
  send(id, QStringLiteral("setSetting"), {}, args, {}, 2000, std::move(done));
}

int SLPluginManager::countForHook(const QString& hook) const {
  int n = 0;
  for (const PluginRow& row : *rows_)
    if (row.enabled() && row.info.hooks.contains(hook)) ++n;
  return n;
}

QStringList SLPluginManager::enabledFor(const QString& hook) const {
  QStringList ids;
  // Follows the order of the published rows, which is the order in which calls chain.
  for (const PluginRow& row : *rows_)
    if (row.enabled() && row.info.hooks.contains(hook)) ids << row.info.id;
  return ids;
}

bool SLPluginManager::hookEnabledAnyThread(const QString& hook) const {
  // Other threads must ask here and not through countForHook: rows_ is replaced on the main thread
  // without this lock.
  std::lock_guard l(hooksMutex_);
  return enabledHooks_.contains(hook);
}

bool SLPluginManager::pluginHookEnabledAnyThread(const QString& id, const QString& hook) const {
  std::lock_guard l(hooksMutex_);
  // The key must be put together exactly as in publish: id, one space, hook.
  return enabledPluginHooks_.contains(id + QLatin1Char(' ') + hook);
}

qint64 SLPluginManager::hostPid(const QString& id) const {
  const HostConnection* host = hosts_.value(id);
  return host ? host->hostPid() : 0;
}

}  // namespace skylark
