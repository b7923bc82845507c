// The conversation controller: a 200-message conversation's load (gather, filter, order) against
// its thread look-up; the main thread's apply of that load against a KTableView reload of 200
// simple rows; a body's height report to its noted height against the table's note alone.
// Anchors in the same run, on the same data. Times are thread CPU, best of the rounds.
#include "BenchConversation.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KIndexSet.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "platform/foundation/MainQueue.h"
#include "ui/reader/MessageWebView.h"

#include <cstdio>

using namespace skylark;
using namespace skylark::bench;

int main(int argc, char** argv) {
  BenchApp app(argc, argv);

  Pane pane;
  LightModelPtr newest;
  for (qint64 i = 1; i <= 230; ++i) newest = pane.facts->add(i, 10, i * 60);
  for (qint64 i = 1; i <= 30; i += 3) pane.facts->trash << i;  // filtered away in an ordinary folder
  ConversationRequest request;
  request.selection = {newest};
  request.selectedCount = 1;
  request.settings.folderCode = 1;

  const double thread = bestThreadSeconds(200, [&] { (void)pane.facts->threadFor(newest); }) * 1e3;
  const double load = bestThreadSeconds(200, [&] { (void)ConversationCore::LoadData(request, *pane.facts); }) * 1e3;
  std::printf("anchor_thread_for_ms: %.4f\n", thread);
  std::printf("load_ms: %.4f\n", load);
  std::printf("load_ratio: %.2f (limit 2)\n", load / thread);
  std::printf("rows: %lld\n", (long long)ConversationCore::LoadData(request, *pane.facts).size());

  // The apply on the main thread: the snapshot swapped in, the table reloaded and laid out, the
  // open row's live view lent (warm: the pool has one).
  pane.settings.folderCode = 1;
  pane.show(newest);
  std::vector<double> applies;
  for (int i = 0; i < 15; ++i) {
    pane.show(newest);
    applies.push_back(pane.controller->lastApplyMs());
  }
  KScrollView viewport(QRectF(0, 0, 900, 800));
  auto* table = new KTableView(QRectF(0, 0, 900, 800));
  auto rows = std::make_shared<SimpleRows>();
  rows->heights = QList<double>(200, 40);
  table->setDataSource(rows);
  table->setDelegate(rows);
  viewport.setDocumentView(table);
  viewport.show();
  QApplication::processEvents();
  const double reload = bestThreadSeconds(15, [&] {
                          table->reloadData();
                          (void)table->documentSize();
                        }) * 1e3;
  std::printf("anchor_table_reload_200_ms: %.4f\n", reload);
  std::printf("apply_main_ms: %.4f\n", best(applies));
  std::printf("apply_main_ratio: %.2f (limit 2)\n", best(applies) / reload);

  // A height report: stored under its message, the row's height noted (the open row's body
  // loaded in its view, made in the pass after the load).
  std::vector<double> events, notes;
  waitFor([&] {
    const MessageWebView* v = pane.controller->liveViewFor(pane.controller->core().keyOfRow(0));
    return v && v->loadedHtml();
  });
  MessageWebView* view = pane.controller->liveViewFor(pane.controller->core().keyOfRow(0));
  for (int i = 0; i < 50; ++i) {
    MessageHeightEvent e;
    e.rect = QRectF(42, 110, 816, 300 + i);
    e.row = 0;
    e.message = pane.controller->shownMessage(0);
    double start = threadCpuSeconds();
    pane.controller->webviewLoaded(view, e);
    events.push_back((threadCpuSeconds() - start) * 1e3);
    // The live views' pass the report scheduled runs before the anchor, which notes the height
    // now unchanged.
    MainQueue::shared()->pump();
    start = threadCpuSeconds();
    pane.controller->table()->noteHeightOfRowsWithIndexesChanged(KIndexSet{0});
    notes.push_back((threadCpuSeconds() - start) * 1e3);
  }
  std::printf("anchor_note_height_ms: %.4f\n", best(notes));
  std::printf("height_event_ms: %.4f\n", best(events));
  std::printf("height_event_ratio: %.2f (limit 2)\n", best(events) / best(notes));
  return 0;
}
