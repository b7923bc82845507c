// A data folder, user defaults and preferences of their own for one test of the main window.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <gtest/gtest.h>

#include "core/PreferenceModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KWindow.h"
#include "ui/main/MainView.h"

namespace skylark::testing {

struct MainWindowFixture {
  QTemporaryDir home;
  QByteArray oldHome = qgetenv("SKYLARK_HOME");
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<PreferenceModel> prefs = std::make_shared<PreferenceModel>();

  MainWindowFixture() {
    qputenv("SKYLARK_HOME", home.path().toUtf8());
    EXPECT_TRUE((DataFolder::prepare()).ok());
    defaults = std::make_unique<UserDefaults>(home.path() + QStringLiteral("/UserDefaults.ini"));
    prefs->setValue(PrefKey::useFolderView, true);
    prefs->setValue(PrefKey::useBodyView, true);
    prefs->setValue(PrefKey::useFullWidth, false);
    prefs->setValue(PrefKey::showAccountBar, true);
    prefs->setValue(PrefKey::useVibrancy, false);
    prefs->setValue(PrefKey::themeTag, qint64(6));
  }
  ~MainWindowFixture() {
    if (oldHome.isEmpty())
      qunsetenv("SKYLARK_HOME");
    else
      qputenv("SKYLARK_HOME", oldHome);
  }

  // A window with the root view over its whole content, as the controller builds it.
  std::unique_ptr<KWindow> window(QSizeF size = QSizeF(780, 560)) {
    auto w = std::make_unique<KWindow>(QRectF(QPointF(0, 0), size));
    return w;
  }
  MainView* addMainView(KWindow& w) {
    auto* v = new MainView(QRectF(QPointF(0, 0), w.contentView()->frame().size()), prefs, *defaults);
    w.contentView()->addSubview(v);
    return v;
  }
};

}  // namespace skylark::testing
