// A conversation controller over in-memory messages with the ports a test chooses: the list
// selection empty, the commands recorded, content always ready, and optionally the quick reply's
// drafts and sender.
#pragma once

#include "PaneFixture.h"

namespace skylark::testing {

struct ControllerFixture {
  std::shared_ptr<TableFacts> facts = std::make_shared<TableFacts>();
  ReadyContent content;
  LoadImagesStore permissions{QString()};
  NoRenderPlugins plugins;
  ConversationSettings settings;
  QuickReplyDrafts* drafts = nullptr;
  QuickReplySending* sending = nullptr;
  QList<LightModelPtr> archived;
  // Shared by every controller made here, as the program shares it between the pane and windows.
  std::shared_ptr<RecentCellTexts> recentTexts = std::make_shared<RecentCellTexts>();

  std::shared_ptr<BodyLayoutController> controller(bool body) {
    BodyLayoutController::Ports ports;
    ports.facts = facts;
    ports.list = std::make_shared<NoConversationList>();
    ports.actions = std::make_shared<RecordingActions>();
    ports.web = testWebProfile();
    ports.content = &content;
    ports.plugins = &plugins;
    ports.permissions = &permissions;
    ports.settings = [this] { return settings; };
    ports.readerSettings = [] { return ReaderSettings{}; };
    ports.quickReplyDrafts = drafts;
    ports.quickReplySending = sending;
    ports.archiveConversation = [this](const LightModelPtr& m) { archived << m; };
    ports.sendAndArchive = [] { return true; };
    ports.capitalize = [] { return true; };
    ports.recentTexts = recentTexts;
    return BodyLayoutController::create(std::move(ports), body);
  }
  void plain(qint64 rowid, const QString& text) {
    content.fixture.html.insert(rowid, NSStringMail::Contentx(std::nullopt, text, {}, false, {}, {}));
  }
};

// Waits until the controller's conversation is shown and the bodies on screen have loaded.
inline bool settled(BodyLayoutController& c) {
  bool done = false;
  c.whenSettled([&] { done = true; });
  if (!waitFor([&] { return done; }, 20000)) return false;
  return waitFor([&] {
    for (qint64 r = 0; r < c.core().DataCount(); ++r) {
      if (!c.core().isShowingFull(r)) continue;
      MessageWebView* v = c.liveViewFor(c.core().keyOfRow(r));
      if (!v || !v->loadedHtml() || !c.core().heightOf(c.core().keyOfRow(r))) return false;
    }
    return c.core().DataCount() > 0;
  }, 20000);
}

inline QImage steadyShot(QWidget& w) {
  QImage image, previous;
  waitFor([&] {
    previous = image;
    waitFor([] { return false; }, 250);
    image = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return !previous.isNull() && image == previous;
  }, 8000);
  return image;
}

}  // namespace skylark::testing
