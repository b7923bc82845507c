// The Alias and Composer tabs' main-thread costs, over a registry in a temporary folder: one
// alias stored (the list, its first signature, the write asked for) and one composer setting
// changed; and the row writes of 60 colour steps within a second, against a raw SQLite update of
// the same row (DELETE journal).
#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>


#include <cstdio>
#include <vector>

#include "BenchAccountRow.h"
#include "BenchStats.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColorWell.h"
#include "settings/accounts/AliasTab.h"
#include "settings/accounts/ComposerTab.h"
#include "settings/accounts/ConfigController.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;
using namespace skylark::bench;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RowAccount row;
  auto config = std::make_shared<ConfigController>();
  config->selectedConfigAcc().set(row.account);
  const AccountModelPtr account = row.account;
  const auto registry = row.registry;
  AccountSheetPorts ports;
  ports.worker = ConcurrentQueue::global(QueuePriority::Background);
  ports.registry = [registry] { return registry; };
  const auto saves = SignatureSaves::make(ports.worker, ports.registry);
  auto* aliases = new AliasTab(QRectF(0, 0, 540, 430), config, ports, saves);
  aliases->Refresh();
  std::vector<double> adds;
  for (int i = 0; i < 40; ++i) {
    auto alias = std::make_shared<AliasModel>();
    alias->mail = QStringLiteral("alias%1@example.org").arg(i);
    alias->name = QStringLiteral("Alias %1").arg(i);
    const double start = threadCpuSeconds();
    aliases->store(alias, true);
    adds.push_back((threadCpuSeconds() - start) * 1e6);
    MainQueue::shared()->pumpUntil([&] { return !saves->busy(); }, std::chrono::seconds(30));
  }
  std::printf("alias_save_main_us: %.1f\n", median(adds));
  delete aliases;

  auto* composer = new ComposerTab(QRectF(0, 0, 540, 430), config, ports);
  composer->Refresh();
  std::vector<double> changes;
  for (int i = 0; i < 40; ++i) {
    const double start = threadCpuSeconds();
    composer->rtl->performClick();
    changes.push_back((threadCpuSeconds() - start) * 1e6);
    MainQueue::shared()->pumpUntil([&] { return !composer->busy(); }, std::chrono::seconds(30));
  }
  std::printf("composer_change_main_us: %.1f\n", median(changes));
  const double anchor = rawRowUpdateMs(row.env.root() + QStringLiteral("/raw.db"), account->aliascontrollerx().Data() + account->SignaturesData());
  std::printf("raw_row_update_ms: %.3f\n", anchor);
  const int before = composer->writes();
  composer->colorWellDefaultFont->activate();
  QColorDialog* chooser = composer->window()->findChild<QColorDialog*>();
  QElapsedTimer drag;
  drag.start();
  for (int i = 0; i < 60 && chooser; ++i) {
    emit chooser->colorSelected(QColor(i * 4, 20, 40));
    MainQueue::shared()->pumpUntil([&] { return drag.elapsed() >= (i + 1) * 16; }, std::chrono::milliseconds(50));
  }
  if (chooser) chooser->close();
  MainQueue::shared()->pumpUntil([&] { return drag.elapsed() > 1000 + ComposerTab::kColourSettleMs * 2 && !composer->busy(); },
                                 std::chrono::seconds(30));
  std::printf("colour_drag_writes: %d\n", composer->writes() - before);
  std::printf("colour_drag_writes_limit: %.2f\n", 1 + 1000.0 / anchor);
  delete composer;
  return 0;
}
