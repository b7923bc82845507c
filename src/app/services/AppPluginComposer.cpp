// The composer's plug-in menu and switches over the plug-in manager's calls.
#include "app/services/AppPluginComposer.h"

#include <QCborArray>
#include <QTimer>

#include "platform/foundation/ErrorReport.h"
#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

QString keyOf(QString messageId) {
  messageId = messageId.trimmed();
  if (messageId.startsWith(u'<') && messageId.endsWith(u'>')) messageId = messageId.mid(1, messageId.size() - 2);
  return messageId.toLower();
}

}  // namespace

ComposerController::Ports::Plugins PluginComposerHooks::portsFor(const std::shared_ptr<PluginComposerHooks>& hooks) {
  ComposerController::Ports::Plugins p;
  const std::weak_ptr<PluginComposerHooks> weak = hooks;
  p.menuTitles = [weak] {
    const auto h = weak.lock();
    return h ? h->menuTitles() : QStringList{};
  };
  p.choose = [weak](int index, const State& state) {
    if (const auto h = weak.lock()) h->choose(index, state);
  };
  p.toggles = [weak](const State& state, std::function<void(QList<PluginToggle>)> done) {
    if (const auto h = weak.lock()) h->toggles(state, std::move(done));
  };
  p.sending = [weak](const State& state) {
    if (const auto h = weak.lock()) h->sending(state);
  };
  return p;
}

// The order here, rows as the manager lists them and then items as declared, is what choose()
// counts through. A filter changed in one must change in the other, or an index would run a
// different item from the one shown.
QStringList PluginComposerHooks::menuTitles() const {
  QStringList titles;
  const auto manager = manager_.lock();
  if (!manager) return titles;
  for (const PluginRow& row : *manager->rows())
    if (row.enabled() && row.info.hooks.contains(kMenuHook))
      for (const PluginMenuDeclaration& d : row.info.composerMenuItems) titles << d.title;
  return titles;
}

void PluginComposerHooks::choose(int index, const State& state) const {
  const auto manager = manager_.lock();
  if (!manager) return;
  // The same walk as the titles: the index names one plug-in's item.
  for (const PluginRow& row : *manager->rows()) {
    if (!row.enabled() || !row.info.hooks.contains(kMenuHook)) continue;
    // The index lies past this plug-in's items, so it is made relative to the next one's: with 2
    // items here and 3 in the next, index 3 becomes 1, the next plug-in's second item.
    if (index >= row.info.composerMenuItems.size()) {
      index -= int(row.info.composerMenuItems.size());
      continue;
    }
    QCborMap args;
    args.insert(QStringLiteral("action"), row.info.composerMenuItems[index].action);
    args.insert(QStringLiteral("composer"), snapshotOf(state, row.info.id));
    manager->call(row.info.id, kMenuHook, args, {}, [](PluginAnswer answer) {
      if (!answer.error.isEmpty()) reportError(Error(kSkylarkErrorDomain, 1, answer.error), QStringLiteral("plug-in composer menu item"));
    });
    return;
  }
}

void PluginComposerHooks::toggles(const State& state, std::function<void(QList<PluginToggle>)> done, int limitMs) const {
  const auto manager = manager_.lock();
  const QStringList ids = manager ? manager->enabledFor(kViewHook) : QStringList{};
  // With no plug-in to ask, or the manager gone, the answer comes at once; past this line manager
  // is therefore not null.
  if (ids.isEmpty()) return done({});
  struct Run {
    QStringList ids;
    QHash<QString, QList<PluginToggle>> answers;
    qsizetype waiting = 0;
    bool finished = false;
    std::function<void(QList<PluginToggle>)> done;
    void finish() {
      if (finished) return;
      finished = true;
      // In the plug-ins' order, whoever answered first.
      QList<PluginToggle> all;
      for (const QString& id : std::as_const(ids)) all << answers.value(id);
      done(std::move(all));
    }
  };
  auto run = std::make_shared<Run>();
  run->ids = ids;
  // Set to the full count before the first call, so an answer arriving while the loop still runs
  // cannot bring it to zero early.
  run->waiting = ids.size();
  run->done = std::move(done);
  // Whichever comes first, this timer or the last answer, delivers the switches; the finished flag
  // makes the other do nothing. Plug-ins still silent at the limit contribute none.
  QTimer::singleShot(limitMs, manager.get(), [run] { run->finish(); });
  for (const QString& id : ids) {
    QString name = id;
    for (const PluginRow& row : *manager->rows())
      if (row.info.id == id) name = row.info.name;
    manager->call(id, kViewHook, {{QStringLiteral("composer"), snapshotOf(state, id)}}, {}, [run, id, name](PluginAnswer answer) {
      if (run->finished) return;
      // A failed or declined call stores nothing but still counts down below, so it does not hold
      // the others back until the limit.
      if (answer.error.isEmpty() && !answer.declined) run->answers.insert(id, togglesFrom(id, name, answer.value));
      if (--run->waiting == 0) run->finish();
    });
  }
}

void PluginComposerHooks::sending(const State& state) {
  const QString key = keyOf(state.messageId);
  if (key.isEmpty()) return;
  // A message sent again under the same key gets its new switches but keeps its old place in the
  // queue, so sentOrder_ holds a key once and dropping the oldest removes one entry from both
  // containers.
  if (!sent_.contains(key)) sentOrder_.push_back(key);
  sent_.insert(key, state.toggles);
  while (qsizetype(sentOrder_.size()) > kMaxSentMessages) {
    sent_.remove(sentOrder_.front());
    sentOrder_.pop_front();
  }
}

QCborMap PluginComposerHooks::composerOfSent(const QString& messageId, const QString& plugin) const {
  const auto it = sent_.constFind(keyOf(messageId));
  if (it == sent_.cend()) return {};
  State state;
  state.toggles = *it;
  QCborMap composer = snapshotOf(state, plugin);
  const QCborMap toggles = composer.value(QStringLiteral("toggles")).toMap();
  // The type, mode and subject were not kept at sending, so the fields snapshotOf filled from the
  // blank state are dropped.
  return toggles.isEmpty() ? QCborMap{} : QCborMap{{QStringLiteral("toggles"), toggles}};
}

QCborMap PluginComposerHooks::snapshotOf(const State& state, const QString& plugin) {
  QCborMap toggles;
  for (const PluginToggle& t : state.toggles)
    if (t.plugin == plugin) toggles.insert(t.id, t.on);
  QCborMap m;
  m.insert(QStringLiteral("type"), state.type);
  m.insert(QStringLiteral("mode"), state.mode);
  m.insert(QStringLiteral("subject"), state.subject);
  m.insert(QStringLiteral("toggles"), toggles);
  return m;
}

QList<PluginToggle> PluginComposerHooks::togglesFrom(const QString& plugin, const QString& name, const QCborValue& answer) {
  QList<PluginToggle> toggles;
  for (const QCborValue& v : answer.toArray()) {
    if (toggles.size() >= kMaxToggles) break;
    const QCborMap m = v.toMap();
    PluginToggle t;
    t.plugin = plugin;
    t.pluginName = name;
    t.id = m.value(QStringLiteral("id")).toString().left(100);
    t.title = m.value(QStringLiteral("title")).toString().simplified().left(kMaxTitle);
    t.on = m.value(QStringLiteral("on")).toBool(false);
    // Ids are compared after the cut to 100 characters, and the first of two equal ones wins; the
    // id is the key in the snapshot's map, where a second would overwrite it.
    bool taken = false;
    for (const PluginToggle& o : std::as_const(toggles)) taken = taken || o.id == t.id;
    if (!t.id.isEmpty() && !t.title.isEmpty() && !taken) toggles << t;
  }
  return toggles;
}

}  // namespace skylark
