// The root's plug-in manager and its window.
#include "app/AppPluginsWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/logic/Desktop.h"
#include "core/Const.h"
#include "platform/foundation/DataFolder.h"
#include "plugins/SLPluginManager.h"
#include "ui/plugins/PluginsWindow.h"

namespace skylark {

// Finds the plug-in host program, builds the plug-in manager around it and opens the plug-ins
// window over that manager. The first executable candidate wins, with symbolic links resolved: for
// an application in /usr/bin, /usr/bin/skylark-plugin-host comes before
// /usr/libexec/skylark/skylark-plugin-host. If neither is executable, a fallback path is returned
// unchecked. The on switch set in buildManager is the one makeWindow later reads.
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
  // Safe mode wins: plug-ins stay off even when the setting enables them.
  config.on = c.pluginEnabled() && !c.safeMode();
  auto manager = std::make_shared<SLPluginManager>(config);
  manager->refresh();
  return manager;
}

// Returns null when the manager is gone or switched off, and fills the error if the caller passed
// one.
KWindow* AppPluginsWindow::makeWindow(Error* error) const {
  const auto manager = manager_.lock();
  if (!manager || !manager->config().on) {
    if (error) *error = Error(kSkylarkErrorDomain, 4, QObject::tr("Plug-ins are switched off for this run."));
    return nullptr;
  }
  manager->refresh();
  PluginsView::Ports ports;
  // A raw pointer: the manager's owner must keep it alive while the window uses it.
  ports.manager = manager.get();
  // The desktop is asked for at each click, and without one the click does nothing.
  ports.open = [desktop = desktop_](const QUrl& url) {
    const auto d = desktop ? desktop() : nullptr;
    if (!d) return;
    if (url.isLocalFile()) (void)d->openFile(url.toLocalFile());
    else (void)d->openUrl(url, false);
  };
  return new PluginsWindow(std::move(ports));
}

}  // namespace skylark
