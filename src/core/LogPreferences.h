// What the logger and its usage report read and write of the user's preferences. The preference
// store implements it; until then the in-memory defaults below stand in.
#pragma once

#include <QString>
#include <atomic>

namespace skylark {

class LogPreferences {
 public:
  virtual ~LogPreferences() = default;

  // The user's consent to sending usage data.
  virtual bool useLogData() const { return useLogData_.load(); }
  // Changes the value in memory only; the stored preferences are not saved by this.
  virtual void setUseLogDataInMemory(bool value) { useLogData_.store(value); }

  // The values the start-up usage report describes.
  virtual qint64 bar() const { return 0; }
  virtual qint64 composerLayout() const { return 0; }
  virtual qint64 dockIconStatus() const { return 0; }
  virtual bool accountBar() const { return false; }
  virtual bool folderView() const { return false; }
  virtual bool bodyView() const { return false; }
  // The display name of the selected list theme; empty when none is selected.
  virtual QString selectedThemeName() const { return QString(); }

 private:
  std::atomic<bool> useLogData_{false};
};

}  // namespace skylark
