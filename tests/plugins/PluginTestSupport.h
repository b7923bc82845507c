// A Plugins folder of its own for one test, filled with copies of the test plug-ins, and a wait
// that keeps the event loop turning (the manager answers through it).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/WaitFor.h"

namespace skylark::testing {

inline bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kWaitBound) {
  return waitFor([&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
  }, bound);
}

class PluginFolder {
 public:
  PluginFolder() {
    root = dir.path();
    plugins = dir.filePath(QStringLiteral("Plugins"));
    QDir().mkpath(plugins);
    QFile::setPermissions(plugins, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    approvals = dir.filePath(QStringLiteral("General/Plugins.json"));
    data = dir.filePath(QStringLiteral("PluginsData"));
  }
  // Copies a test plug-in to `relative` under Plugins, readable and writable by the user alone.
  QString install(const char* built, const QString& relative) const {
    const QString to = QDir(plugins).filePath(relative);
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(QString::fromUtf8(built), to)) << built;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return to;
  }

  QTemporaryDir dir;
  QString root, plugins, approvals, data;
};

}  // namespace skylark::testing
