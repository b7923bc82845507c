// The render chain over the plug-in manager's calls.
#include "app/services/AppPluginRender.h"

#include <QTimer>

#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

const QString kUnique = QStringLiteral("slpUniqueMessageRender:");
const QString kStack = QStringLiteral("slpStackMessageRenderFromHtml:message:");

// One render under way: the HTML so far and the renderers still to ask.
struct RenderRun {
  std::weak_ptr<SLPluginManager> manager;
  QCborMap args;
  QStringList stack;
  QByteArray html;
  bool changed = false;
  bool finished = false;
  std::function<void(std::optional<QString>)> done;

  std::optional<QString> page() const { return changed ? std::optional<QString>(QString::fromUtf8(html)) : std::nullopt; }
  void finish(std::optional<QString> page) {
    if (finished) return;
    finished = true;
    if (done) done(std::move(page));
  }
};

bool usable(const PluginAnswer& answer) { return !answer.declined && answer.error.isEmpty() && !answer.payload.isEmpty(); }

void nextStack(const std::shared_ptr<RenderRun>& run) {
  if (run->finished) return;
  const auto manager = run->manager.lock();
  if (!manager || run->stack.isEmpty()) {
    run->finish(run->page());
    return;
  }
  const QString id = run->stack.takeFirst();
  manager->call(id, kStack, run->args, run->html, [run](PluginAnswer answer) {
    if (usable(answer)) {
      run->html = std::move(answer.payload);
      run->changed = true;
    }
    nextStack(run);
  });
}

}  // namespace

bool PluginMessageRender::rendersMessages() const {
  const auto manager = manager_.lock();
  return manager && (manager->hasPluginsForHook(kUnique) || manager->hasPluginsForHook(kStack));
}

QCborMap PluginMessageRender::snapshotOf(const ShownMessage& message) {
  QCborMap m;
  m.insert(QStringLiteral("account"), message.account);
  m.insert(QStringLiteral("idx"), message.row);
  m.insert(QStringLiteral("revision"), message.revision);
  m.insert(QStringLiteral("senderAddress"), message.senderAddress);
  return m;
}

void PluginMessageRender::render(const QString& display, const QString& prefix, const ShownMessage& message,
                                 std::function<void(std::optional<QString>)> done) {
  const auto manager = manager_.lock();
  if (!manager || !rendersMessages()) {
    if (done) done(std::nullopt);
    return;
  }
  auto run = std::make_shared<RenderRun>();
  run->manager = manager;
  run->args.insert(QStringLiteral("message"), snapshotOf(message));
  run->stack = manager->enabledFor(kStack);
  run->done = std::move(done);
  // The whole chain has the render limit, however many renderers it asks: at the limit the page is
  // what the renderers that answered made of it.
  QTimer::singleShot(limitMs_, manager.get(), [run] { run->finish(run->page()); });
  const QStringList unique = manager->enabledFor(kUnique);
  if (unique.isEmpty()) {
    run->html = (prefix + display).toUtf8();
    nextStack(run);
    return;
  }
  manager->call(unique.first(), kUnique, run->args, display.toUtf8(), [run, prefix, display](PluginAnswer answer) {
    const bool made = usable(answer);
    run->html = (prefix + (made ? QString::fromUtf8(answer.payload) : display)).toUtf8();
    run->changed = made;
    nextStack(run);
  });
}

}  // namespace skylark
