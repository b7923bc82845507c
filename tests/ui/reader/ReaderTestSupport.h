// A fixture host and content for message views: the conversation cell and controller as
// recorders, messages as HTML by row, sender permissions in memory.
#pragma once

#include "platform/web/WebTestSupport.h"
#include "ui/reader/LoadImagesStore.h"
#include "ui/reader/MessageWebView.h"

#include <QHash>

namespace skylark::testing {

// Content comes from the maps alone, so a test fills in the row before the view asks. The count
// and the last nonce let it check how often and with what the view asked.
class FixtureContent : public MessageContentPort {
 public:
  QHash<qint64, QString> html;  // by row
  QHash<qint64, MessageDisplayContent> full;
  QString lastNonce;
  int asked = 0;
  std::optional<MessageDisplayContent> displayContent(const ShownMessage& m, const QString& nonce) override {
    ++asked;
    lastNonce = nonce;
    // A full entry wins over a plain HTML one for the same row.
    if (full.contains(m.row)) return full.value(m.row);
    // A row in neither map answers that there is no content, which differs from an empty page.
    if (!html.contains(m.row)) return std::nullopt;
    MessageDisplayContent c;
    c.html = html.value(m.row);
    return c;
  }
  // The tag is literal text, so a view that treated it as markup would show it.
  QString plainText(const ShownMessage& m) override { return QStringLiteral("plain text of %1 <b>").arg(m.row); }
};

class FixtureHost : public MessageViewHost {
 public:
  int loading = 0;
  QList<MessageHeightEvent> loaded;
  int bodyLoaded = 0;
  bool spamSelected = false;
  QList<qint64> selected;
  QList<qint64> expanded;
  QList<QUrl> opened;
  QList<QUrl> hovered;
  void webviewLoading(MessageWebView*) override { ++loading; }
  void webviewLoaded(MessageWebView*, const MessageHeightEvent& e) override { loaded << e; }
  void bodyWebviewLoaded(MessageWebView*) override { ++bodyLoaded; }
  bool spamFolderSelected() const override { return spamSelected; }
  void selectRow(qint64 row) override { selected << row; }
  bool expand(qint64 row, const ShownMessage&) override {
    expanded << row;
    // Accepts each request to expand.
    return true;
  }
  void openUrl(const QUrl& url) override { opened << url; }
  void hoveredUrl(const QUrl& url) override { hovered << url; }
};

// Views made here keep pointers to these members, so they must be destroyed before the fixture.
struct ReaderFixture {
  FixtureContent content;
  FixtureHost host;
  LoadImagesStore permissions{QString()};
  NoRenderPlugins plugins;
  ReaderSettings settings;

  std::unique_ptr<MessageWebView> makeView(int width = 800, int height = 600) {
    MessageWebView::Ports ports;
    ports.web = testWebProfile();
    ports.content = &content;
    ports.plugins = &plugins;
    ports.permissions = &permissions;
    ports.host = &host;
    // Read anew at each call, so a test may change the settings after making the view.
    ports.settings = [this] { return settings; };
    auto view = std::make_unique<MessageWebView>(QRectF(0, 0, width, height), ports);
    view->setMaximumViewHeight(height);
    view->show();
    return view;
  }

  static ShownMessage message(qint64 row, const QString& sender = QStringLiteral("news@example.com")) {
    ShownMessage m;
    m.account = 1;
    m.row = row;
    m.revision = 1;
    m.senderAddress = sender;
    return m;
  }

  static bool show(MessageWebView& view, const ShownMessage& m, qint64 row = 0) {
    bool done = false;
    // Connected before loading, so a finish signalled during the call is not missed.
    auto c = QObject::connect(&view, &MessageWebView::loadFinished, [&] { done = true; });
    view.LoadContentDirectly(m, row);
    const bool ok = waitFor([&] { return done; });
    // The lambda refers to a local variable, so it must not stay connected once this function
    // returns.
    QObject::disconnect(c);
    return ok;
  }
};

}  // namespace skylark::testing
