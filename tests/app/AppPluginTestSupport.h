// A plug-in manager over a folder of its own holding the test suite's sample, its list read and,
// when asked, the sample enabled.
#pragma once

#include <memory>

#include "../plugins/PluginTestSupport.h"
#include "plugins/SLPluginManager.h"

namespace skylark::testing {

inline const QString kSamplePlugin = QStringLiteral("org.example.skylark.sample");

inline void enablePlugin(SLPluginManager& manager, const QString& id) {
  std::optional<Error> done;
  manager.setEnabled(id, true, [&](Error e) { done = e; });
  EXPECT_TRUE(pumpUntil([&] { return done.has_value(); }));
  EXPECT_TRUE(done && done->ok());
}

inline std::shared_ptr<SLPluginManager> sampleManager(PluginFolder& folder, bool enabled = false) {
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
  auto manager = std::make_shared<SLPluginManager>(SLPluginManager::Config{
      folder.plugins, folder.approvals, folder.data, QStringLiteral(SKYLARK_TEST_PLUGIN_HOST), true});
  bool refreshed = false;
  manager->refresh([&] { refreshed = true; });
  EXPECT_TRUE(pumpUntil([&] { return refreshed; }));
  if (enabled) enablePlugin(*manager, kSamplePlugin);
  return manager;
}

}  // namespace skylark::testing
