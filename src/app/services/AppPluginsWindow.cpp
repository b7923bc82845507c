// The root's plug-in manager and its window.
#include "app/services/AppPluginsWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include "app/logic/Desktop.h"
#include "core/Const.h"
#include "platform/foundation/DataFolder.h"
#include "plugins/SLPluginManager.h"
#include "ui/plugins/PluginsWindow.h"

namespace skylark {

// Sets up the plug-in manager over the data folder and makes the views shown over it, in a window
// or as a preferences pane. buildManager finds the host program and reads the plug-ins once; later
// the manager is held weakly, and viewPorts takes it anew for each view, refusing when it is gone
// or switched off. The host is the first executable candidate, else a fixed path that is not
// checked here.
QString AppPluginsWindow::hostProgram() {
  const QDir here(QCoreApplication::applicationDirPath());
  for (const QString& candidate : {here.filePath(QStringLiteral("skylark-plugin-host")),
                                   here.filePath(QStringLiteral("../libexec/skylark/skylark-plugin-host"))})
    if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
#ifdef SKYLARK_BUILD_PLUGIN_HOST
  return QStringLiteral(SKYLARK_BUILD_PLUGIN_HOST);
#else
  return here.filePath(QStringLiteral("skylark-plugin-host"));
#endif
}

std::shared_ptr<SLPluginManager> AppPluginsWindow::buildManager() {
  const Const& c = Const::sharedConst();
  SLPluginManager::Config config;
  config.pluginsFolder = DataFolder::path(DataFolder::Subfolder::Plugins);
  config.dataFolder = DataFolder::path(DataFolder::Subfolder::PluginsData);
  config.approvalsFile = QDir(DataFolder::path(DataFolder::Subfolder::General)).filePath(QStringLiteral("Plugins.json"));
  config.hostProgram = hostProgram();
  // Safe mode overrides the user's setting. viewPorts and paneMaker both go by this value.
  config.on = c.pluginEnabled() && !c.safeMode();
  auto manager = std::make_shared<SLPluginManager>(config);
  manager->refresh();
  return manager;
}

std::optional<PluginsView::Ports> AppPluginsWindow::viewPorts(const std::weak_ptr<SLPluginManager>& weak,
                                                             const std::function<std::shared_ptr<Desktop>()>& desktop) {
  const auto manager = weak.lock();
  if (!manager || !manager->config().on) return std::nullopt;
  manager->refresh();
  PluginsView::Ports ports;
  ports.manager = manager.get();
  // The desktop is looked up at each click, so a view can outlast it; the click then does nothing.
  ports.open = [desktop](const QUrl& url) {
    const auto d = desktop ? desktop() : nullptr;
    if (!d) return;
    if (url.isLocalFile()) (void)d->openFile(url.toLocalFile());
    else (void)d->openUrl(url, false);
  };
  return ports;
}

KWindow* AppPluginsWindow::makeWindow(Error* error) const {
  auto ports = viewPorts(manager_, desktop_);
  if (!ports) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, QObject::tr("Plug-ins are switched off for this run."));
    return nullptr;
  }
  return new PluginsWindow(std::move(*ports));
}

// Tested twice: now, so that the caller gets no maker at all when plug-ins are off, and again at
// each call, since the manager may have gone in between.
std::function<QWidget*()> AppPluginsWindow::paneMaker() const {
  const auto manager = manager_.lock();
  if (!manager || !manager->config().on) return nullptr;
  return [weak = manager_, desktop = desktop_]() -> QWidget* {
    auto ports = viewPorts(weak, desktop);
    if (!ports) return nullptr;
    auto* holder = new QWidget;
    // Consent is asked over the holder, so the holder must exist before the ports are completed
    // and moved into the view.
    ports->consent = std::make_shared<BoxConsent>(holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PluginsView(std::move(*ports), holder));
    return holder;
  };
}

}  // namespace skylark
