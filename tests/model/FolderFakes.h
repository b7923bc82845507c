// Test stand-ins for the folder side: an account whose mapping, prefix, delimiter and colour theme a
// test sets, and application services with the registry, outbox counts and preferences.
#pragma once

#include "support/InstallKeyForTesting.h"
#include <QList>

#include <mutex>

#include "model/LightModelExtension.h"  // ModelFakes reads detail fields

#include "ModelFakes.h"

namespace skylark::testing {

// The public fields are the test's controls: the overrides return them as they stand at the time
// of the call, so a test may change one halfway. Other overrides only tally what the folder
// reports back.
class FolderTestAccount : public FakeAccount {
 public:
  using FakeAccount::FakeAccount;

  // Use this instead of addFolder when a test needs isFolderPresentUniqueId, which searches only
  // the list filled here.
  FolderPtr add(qint64 folderRowid, const QString& folderName, qint64 code = 0) {
    FolderPtr f = addFolder(folderRowid, folderName, code);
    folders << f;
    return f;
  }

  bool autoMapping() const override { return mapping; }
  QString imapRootVar() const override { return prefix; }
  QString pathDelimiter() const override { return delimiter; }
  qint64 colorTheme() const override { return theme; }
  QColor colorCustomForCustomTheme() const override { return customColor; }
  QImage profileIcon() const override { return icon; }
  // Nothing is stored; success is reported and the call is counted across all folders of the
  // account, so tests compare against a value read beforehand.
  bool UpdateFolderDb(const FolderPtr&) override {
    ++folderRowsStored;
    return true;
  }
  // Sums the changes, so the field holds the net effect of all calls and not the last one.
  void UpdateOnlineCount(qint64 d) override { onlineDiff += d; }
  void UpdateLocalCount(qint64 d) override { localDiff += d; }
  FolderPtr isFolderPresentUniqueId(const QString& id) override {
    for (const FolderPtr& f : folders) {
      if (f->uniqueIdx() == id) return f;
    }
    return nullptr;
  }

  bool mapping = true;
  QString prefix;
  QString delimiter = QStringLiteral("/");
  // CustomThemeKeepsOrTakesTheColour depends on this default: under it AssignColorx stores the
  // folder row, under theme 3 it does not.
  qint64 theme = 9;
  QColor customColor;
  QImage icon;
  QList<FolderPtr> folders;
  std::atomic<int> folderRowsStored{0};
  qint64 onlineDiff = 0, localDiff = 0;
};

// One object plays both the application and the folder services, so settings such as selected,
// threads and localDrafts sit together on services.app.
class FolderTestApp : public FakeApplication {
 public:
  std::shared_ptr<FolderAccount> all;
  QList<std::shared_ptr<FolderAccount>> unified;
  FolderServices::LocalDrafts localDrafts;
  qint64 localSent = 0;
  bool countAll = false, inboxCount = false, arrange = true, singleInSearch = false;
  std::atomic<int> docks{0};
  std::mutex mutex;
  QList<LightModelPtr> removedFromList;  // under mutex
  std::atomic<int> removedCount{0};

  std::shared_ptr<FolderAccount> GetSpecialAllAccount() override { return all; }
  QList<std::shared_ptr<FolderAccount>> RealAccountsWithLocalPartyUnified() override { return unified; }
  // The account is ignored here and in LocalSentCount: every account gets the same outbox numbers.
  LocalDrafts LocalDraftsOf(const std::shared_ptr<FolderAccount>&) override { return localDrafts; }
  qint64 LocalSentCount(const std::shared_ptr<FolderAccount>&) override { return localSent; }
  void RemoveLayoutMessages(const QList<LightModelPtr>& records) override {
    std::lock_guard guard(mutex);
    removedFromList = records;
    // Set after the list is filled, and atomic, so a test can wait on it without the lock while
    // the call arrives from a background queue. Each call replaces the previous records.
    removedCount = int(records.size());
  }
  void Dock() override { ++docks; }
  bool PrefUseCountAll() override { return countAll; }
  bool PrefUseInboxCount() override { return inboxCount; }
  bool PrefUseArrangeFolder() override { return arrange; }
  bool PrefUseSingleMessageInSearch() override { return singleInSearch; }
  QColor iconColor() override { return Qt::blue; }
  // A filled square for each name; "…_empty" pictures are a ring (clear centre).
  QImage imageNamed(const QString& name) override {
    if (name.isEmpty()) return {};
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    if (name.endsWith(QLatin1String("_empty"))) {
      // Clears the 8 by 8 pixels from 4 to 11 both ways, leaving a frame 4 pixels wide.
      for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) image.setPixelColor(x, y, Qt::transparent);
      }
    }
    // Records names in the order asked, repeats included; an empty name has returned before this
    // point and is not listed.
    requested << name;
    return image;
  }
  QStringList requested;
};

// Installs the folder fakes for one test and removes them afterwards.
struct ScopedFolderServices {
  std::shared_ptr<FolderTestApp> app = std::make_shared<FolderTestApp>();
  ScopedFolderServices() {
    ModelServices s;
    s.application = app;
    // The same app goes into both registries, so code reaching it by either route sees one set of
    // values.
    ModelServices::install(skylark::testing::installKeyForTesting(), s);
    FolderServices::setShared(skylark::testing::installKeyForTesting(), app);
  }
  ~ScopedFolderServices() {
    // Both registries are emptied so that the next test does not inherit this app; the member
    // still holds it while this runs.
    ModelServices::install(skylark::testing::installKeyForTesting(), {});
    FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
  }
};

inline std::shared_ptr<FolderTestAccount> makeAccount(qint64 rowid = 1, qint64 provider = 10) {
  // The address is built from the row id, so accounts with different ids differ in both.
  return std::make_shared<FolderTestAccount>(rowid, QStringLiteral("me%1@example.com").arg(rowid), provider);
}

// A message of the account with a row id and a thread, in the folder with the flags.
inline LightModelPtr messageIn(const std::shared_ptr<FolderTestAccount>& account, qint64 rowid, const FolderPtr& folder,
                               qint64 flags, qint64 thread = 0) {
  LightModelPtr m = LightModel::initWithAccount(account);
  // Row id and thread are set before the record is indexed and filed, so nobody finds it half
  // filled.
  m->setRowid(rowid);
  m->setThreadid(thread);
  account->index << m;
  // The uid is the row id plus 1000, so row 1 sits under 1001 and a mix-up of the two shows up in
  // a test. With a null folder the message is only in the account's index.
  if (folder) m->AddFolderReal(folder, rowid + 1000, flags);
  return m;
}

}  // namespace skylark::testing
