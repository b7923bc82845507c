// The main window's first form: the split and a reading pane that shows a local page.
#include "app/MainWindow.h"

#include <QListView>
#include <QSplitter>
#include <QTreeView>
#include <QWebEngineView>

static void initResources() { Q_INIT_RESOURCE(app); }

namespace skylark {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  initResources();
  setWindowTitle(QStringLiteral("Skylark"));
  resize(1100, 700);

  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName(QStringLiteral("TolmSplit"));
  split_->setChildrenCollapsible(false);

  auto* sidebar = new QTreeView(split_);
  sidebar->setObjectName(QStringLiteral("sidebar"));
  sidebar->setHeaderHidden(true);
  auto* list = new QListView(split_);
  list->setObjectName(QStringLiteral("messageList"));
  reading_ = new QWebEngineView(split_);
  reading_->setObjectName(QStringLiteral("readingPane"));

  split_->addWidget(sidebar);
  split_->addWidget(list);
  split_->addWidget(reading_);
  split_->setSizes({220, 360, 520});
  setCentralWidget(split_);

  connect(reading_, &QWebEngineView::loadFinished, this, &MainWindow::readingPaneLoaded);
  reading_->setUrl(QUrl(QStringLiteral("qrc:/skylark/welcome.html")));
}

}  // namespace skylark
