// What the conversation benchmarks share: the program's web set-up, in-memory conversations (the
// tests' table of facts), a reading pane on them with display content always ready, and the
// first painted frame of a widget.
#pragma once

#include "BenchPaint.h"
#include "BenchStats.h"
#include "BenchWeb.h"

#include "../tests/ui/reader/ConversationFixture.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/BodyView.h"
#include "ui/reader/LoadImagesStore.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace skylark::bench {

inline void prepareWebProcess() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--disable-gpu"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --disable-gpu");
  MailWebProfile::prepareProcess();
}

// Display HTML by row id, always ready.
class FixedContent final : public ConversationContentPort {
 public:
  QHash<qint64, QString> html;
  bool ensure(const ShownMessage&, const LightModelPtr&, std::function<void()>) override { return true; }
  std::optional<MessageDisplayContent> displayContent(const ShownMessage& m, const QString&) override {
    MessageDisplayContent c;
    c.html = html.value(m.row, QStringLiteral("<p>Message %1</p>").arg(m.row));
    return c;
  }
  QString plainText(const ShownMessage&) override { return {}; }
};

struct Pane {
  std::shared_ptr<testing::TableFacts> facts = std::make_shared<testing::TableFacts>();
  FixedContent content;
  LoadImagesStore permissions{QString()};
  NoRenderPlugins plugins;
  ConversationSettings settings;
  std::shared_ptr<BodyLayoutController> controller;
  std::unique_ptr<BodyView> view;

  explicit Pane(QSizeF size = QSizeF(900, 800)) {
    BodyLayoutController::Ports ports;
    ports.facts = facts;
    ports.web = benchWebProfile();
    ports.content = &content;
    ports.plugins = &plugins;
    ports.permissions = &permissions;
    ports.settings = [this] { return settings; };
    controller = BodyLayoutController::create(std::move(ports));
    view = std::make_unique<BodyView>(QRectF(QPointF(0, 0), size));
    view->setController(controller);
    view->show();
  }
  ~Pane() {
    view.reset();
    controller.reset();
  }
  // Loads the conversation of `message` and waits until it is shown.
  void show(const LightModelPtr& message) {
    bool settled = false;
    controller->RefreshBodyTable({message}, true);
    controller->whenSettled([&] { settled = true; });
    waitFor([&] { return settled; });
  }
};

// The anchor tables' rows: one text cell each, heights given.
class SimpleRows : public KTableViewDataSource, public KTableViewDelegate {
 public:
  QList<double> heights;
  qint64 numberOfRowsInTableView(KTableView&) override { return heights.size(); }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    KView* cell = table.makeViewWithIdentifier(QStringLiteral("c"));
    if (!cell) {
      cell = new KView;
      cell->setViewId(QStringLiteral("c"));
    }
    cell->setDrawingBlock([row](KView& v, KCanvas& c, const QRectF&) {
      c.drawText(KTextCell(QStringLiteral("Message %1").arg(row)), v.bounds());
    });
    return cell;
  }
  double heightOfRow(KTableView&, qint64 row) override { return heights.value(row, 40); }
};

// The program's web set-up, the application and the bundled faces (one per benchmark).
struct BenchApp {
  BenchApp(int& argc, char** argv) : app((prepareWebProcess(), argc), argv) { KFont::registerFaces(); }
  QApplication app;
};

// A body of about `kb` kilobytes of paragraphs.
inline QString bodyOfKb(int kb) {
  QString html;
  int i = 0;
  while (html.size() < kb * 1024)
    html += QStringLiteral("<p>Paragraph %1: the quick brown fox jumps over the lazy dog, again and again.</p>").arg(++i);
  return html;
}

}  // namespace skylark::bench
