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
    if (!engine) {
      engine = new FindEngine(page, page);
      // The page is held where its view is: the conversation brings a match on screen.
      std::weak_ptr<BodyLayoutController> weak = controller.weak_from_this();
      QObject::connect(engine, &FindEngine::matchShown, engine, [weak, page](double top, double bottom) {
        if (auto c = weak.lock()) c->revealInBody(page, top, bottom);
      });
    }
    engines << engine;
  }
  return engines;
}

}  // namespace skylark
