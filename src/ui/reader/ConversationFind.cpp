#include "ui/reader/ConversationFind.h"

#include "platform/web/FindEngine.h"
#include "platform/web/PolicyPage.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/MessageWebView.h"

namespace skylark {

QList<FindEngine*> conversationFindTargets(BodyLayoutController& controller) {
  const ConversationCore& core = controller.core();
  for (qint64 r = 0; r < core.DataCount(); ++r) {
    if (!core.isShowingFull(r)) {
      controller.ShowFullMessagesOneWay();
      break;
    }
  }
  QList<FindEngine*> engines;
  for (qint64 r = 0; r < core.DataCount(); ++r) {
    MessageWebView* view = controller.liveViewFor(core.keyOfRow(r));
    // A page still loading would drop the engine's first call.
    PolicyPage* page = view && view->loadedHtml() ? view->page() : nullptr;
    if (!page) continue;
    auto* engine = page->findChild<FindEngine*>(QString(), Qt::FindDirectChildrenOnly);
    if (!engine) engine = new FindEngine(page, page);
    engines << engine;
  }
  return engines;
}

}  // namespace skylark
