// A reading pane on a conversation controller with in-memory messages: the list's selection
// and the commands as recorders, display HTML made by the model's own display pass from the
// messages' bodies, and the real message web views offscreen.
#pragma once

#include "ConversationFixture.h"

#include <QTimer>

#include <utility>

#include "model/DisplayHtml.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "ui/reader/BodyCellView.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/BodyTableView.h"
#include "ui/reader/BodyView.h"
#include "ui/reader/ReaderTestSupport.h"

namespace skylark::testing {

class RecordingActions final : public ConversationActions {
 public:
  QStringList calls;
  void ReplyMessages(const QList<LightModelPtr>& m) override { log("reply", m); }
  void ReplyAllMessages(const QList<LightModelPtr>& m) override { log("replyAll", m); }
  void ForwardMessages(const QList<LightModelPtr>& m) override { log("forward", m); }
  void MarkAsReadMessagesOneWay(const QList<LightModelPtr>& m) override { log("read", m); }
  void MarkMessagesProxy(const QList<LightModelPtr>& m, int mark) override { log(QStringLiteral("mark%1").arg(mark), m); }
  void AddressesMenu(const LightModelPtr& m, QPoint) override { log("addresses", {m}); }
  void BodyMenu(const LightModelPtr& m, QPoint) override { log("menu", {m}); }
  void LabelMenu(const LightModelPtr& m, QPoint) override { log("labels", {m}); }
  void RemoveMessageFromLabel(const LightModelPtr& m, qint64 folder) override {
    log(QStringLiteral("unlabel%1").arg(folder), {m});
  }
  void OpenURL(const QUrl& url) override { calls << QStringLiteral("open ") + url.toString(); }

 private:
  void log(const QString& what, const QList<LightModelPtr>& m) {
    QStringList ids;
    for (const auto& x : m) ids << QString::number(x->rowid());
    calls << what + QLatin1Char(' ') + ids.join(QLatin1Char(','));
  }
};

class FixtureList final : public ConversationList {
 public:
  QList<LightModelPtr> selected;
  qint64 CountSelectedMessages() const override { return selected.size(); }
  QList<LightModelPtr> GetSelectedMessages() const override { return selected; }
  LightModelPtr SelectedMessage() const override { return selected.value(0); }
  bool isInUnreadMap(const LightModelPtr&) const override { return false; }
  QList<LightModelPtr> accepted;  // by the banner's Update
  void UpdateSelectedMessageThreadWithNewOne(const QList<LightModelPtr>& m) override { accepted += m; }
};

// Display content that is always ready (the fixture's HTML by row id).
class ReadyContent final : public ConversationContentPort {
 public:
  FixtureContent fixture;
  int ensured = 0;
  std::function<void()> ready;  // the last view's, for a test to say the content changed
  bool ensure(const ShownMessage&, const LightModelPtr&, std::function<void()> then) override {
    ++ensured;
    ready = std::move(then);
    return true;
  }
  std::optional<MessageDisplayContent> displayContent(const ShownMessage& m, const QString& nonce) override {
    return fixture.displayContent(m, nonce);
  }
  QString plainText(const ShownMessage& m) override { return fixture.plainText(m); }
};

// No renderer; the banners a test gives, answered on the next turn of the event loop, or held
// until the test lets them go.
class FixturePlugins final : public NoRenderPlugins {
 public:
  QList<MessageBanner> given;
  bool hold = false;
  int asked = 0;
  std::vector<std::function<void()>> held;

  bool showsBanners() const override { return !given.isEmpty(); }
  void banners(const ShownMessage&, std::function<void(QList<MessageBanner>)> done) override {
    ++asked;
    auto answer = [done = std::move(done), banners = given] { done(banners); };
    if (hold) held.push_back(std::move(answer));
    else QTimer::singleShot(0, std::move(answer));
  }
  void release() {
    for (auto& answer : std::exchange(held, {})) answer();
  }
};

struct PaneFixture {
  std::shared_ptr<TableFacts> facts = std::make_shared<TableFacts>();
  std::shared_ptr<FixtureList> list = std::make_shared<FixtureList>();
  std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
  ReadyContent content;
  LoadImagesStore permissions{QString()};
  FixturePlugins plugins;
  ReaderSettings reader;
  ConversationSettings settings;
  bool animations = false;  // the table animations setting
  std::shared_ptr<BodyLayoutController> controller;
  std::unique_ptr<BodyView> pane;

  explicit PaneFixture(QSizeF size = QSizeF(900, 700)) {
    BodyLayoutController::Ports ports;
    ports.facts = facts;
    ports.list = list;
    ports.actions = actions;
    ports.web = testWebProfile();
    ports.content = &content;
    ports.plugins = &plugins;
    ports.permissions = &permissions;
    ports.settings = [this] { return settings; };
    ports.readerSettings = [this] { return reader; };
    ports.tableAnimations = [this] { return animations; };
    controller = BodyLayoutController::create(std::move(ports));
    pane = std::make_unique<BodyView>(QRectF(QPointF(0, 0), size));
    pane->setController(controller);
    pane->show();
    // The window becomes active before anything is shown in it: activated later, it would give
    // the conversation's table the keyboard, and with it the selected look of its first row.
    pane->activateWindow();
    waitFor([&] { return pane->isActiveWindow(); }, 2000);
  }
  ~PaneFixture() {
    pane.reset();
    controller.reset();
  }

  // A plain-text body through the display pass, as the program shows it.
  void plain(qint64 rowid, const QString& text) {
    content.fixture.html.insert(rowid, NSStringMail::Contentx(std::nullopt, text, {}, false, {}, {}));
  }
  void html(qint64 rowid, const QString& html, const QString& text = {}) {
    content.fixture.html.insert(rowid, NSStringMail::Contentx(html, text, {}, false, {}, {}));
  }

  // Selects the message in the list and waits until its conversation is shown and every live
  // view has loaded and reported its height.
  bool select(const LightModelPtr& message) {
    list->selected = {message};
    controller->RefreshTableSelectedMessages();
    return settle();
  }
  bool settle(int timeoutMs = 20000) {
    bool settled = false;
    controller->whenSettled([&] { settled = true; });
    if (!waitFor([&] { return settled; }, timeoutMs)) return false;
    waitFor([] { return false; }, 20);  // the table's layout and the live views' pass after it
    return waitFor([&] { return bodiesShown() && !controller->relayoutPending() && !controller->restPassPending(); }, timeoutMs);
  }
  bool bodiesShown() const {
    for (qint64 r = 0; r < controller->core().DataCount(); ++r) {
      if (!controller->core().isShowingFull(r)) continue;
      const MessageKey key = controller->core().keyOfRow(r);
      MessageWebView* view = controller->liveViewFor(key);
      // The body on screen (a page off screen is not laid out by the engine until it comes in).
      const QRectF row = table()->rectOfRow(r);
      const double bodyTop = row.y() + controller->bodyFrameInCell(r).y();
      const bool visible = bodyTop < visibleRect().bottom() && row.bottom() > visibleRect().top();
      if (visible && (!view || !view->loadedHtml() || !controller->core().heightOf(key))) return false;
    }
    return true;
  }
  // What each row shows, for failure messages.
  std::string describe() const {
    QStringList out;
    const QRectF v = visibleRect();
    out << QStringLiteral("visible %1 %2 %3 %4").arg(v.x()).arg(v.y()).arg(v.width()).arg(v.height());
    for (qint64 r = 0; r < controller->core().DataCount(); ++r) {
      const MessageKey key = controller->core().keyOfRow(r);
      MessageWebView* v = controller->liveViewFor(key);
      out << QStringLiteral("row %1 (%2): y %3 h %4 full %5 live %6 loaded %7 remote %8 bar %9")
                 .arg(r).arg(key.rowid).arg(table()->rectOfRow(r).y()).arg(table()->rectOfRow(r).height())
                 .arg(controller->core().isShowingFull(r)).arg(v != nullptr).arg(v && v->loadedHtml())
                 .arg(v && v->hasRemoteImages()).arg(controller->showsLoadImagesBar(key));
    }
    return out.join(QLatin1Char('\n')).toStdString();
  }
  QRectF visibleRect() const { return pane->scrollLeft2()->contentView()->documentVisibleRect(); }
  KTableView* table() const { return controller->table(); }
  BodyCellView* cell(qint64 row) const { return dynamic_cast<BodyCellView*>(table()->viewAtColumn(0, row, false)); }
};

}  // namespace skylark::testing
