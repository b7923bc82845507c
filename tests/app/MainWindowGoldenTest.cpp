// The whole main window as a Linux user sees it, drawn offscreen at 1280 × 800: the menu bar
// inside the window, the 38-point bar with its folder title and buttons, and the three panes.
#include "ui/main/MainTestSupport.h"

#include "app/menus/MainMenuBar.h"
#include "app/menus/MainMenuController.h"
#include "app/menus/MainMenuModel.h"
#include "menus/MenuFixtures.h"
#include "platform/ui/KMenu.h"
#include "support/UiHarness.h"
#include "ui/main/BarTestSupport.h"
#include "ui/main/BarView.h"
#include "ui/main/MainView.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

namespace skylark {
namespace {

// Fake ports supply the menu's and bar's data, so the picture depends on fixed input; the finished
// window is grabbed and compared with a stored image.
TEST(MainWindowGolden, MenuBarBarAndPanesAt1280By800) {
  testing::MainWindowFixture f;
  auto menuPorts = std::make_shared<testing::FakeMenuPorts>();
  auto controller = std::make_shared<MainMenuController>(menuPorts);
  MainMenuModel model{controller};
  // The validator holds a plain pointer; the controller is declared before the model, so it is
  // destroyed after it.
  model.setValidator([c = controller.get()](const KMenuItem& item) { return c->validateMenuItem(item); });

  KWindow window(QRectF(0, 0, 1280, 800));
  window.resize(1280, 800);
  menuPorts->main = &window;
  auto* bar = new MainMenuBar(model, *controller, &window);
  QFont font(QStringLiteral("Liberation Sans"));
  // A pixel size, unlike a point size, does not scale with the screen's DPI, which would shift the
  // text in the image.
  font.setPixelSize(13);
  bar->setFont(font);
  window.setMenuBar(bar);

  auto barPorts = std::make_shared<testing::FakeBarPorts>();
  BarFolderTitle title;
  title.name = QStringLiteral("Inbox");
  barPorts->title = title;
  // Read once the menu bar is installed, so that any height the bar takes is already off the
  // content size.
  const QSizeF size = window.contentView()->frame().size();
  auto* barView = new BarView(QRectF(0, 0, size.width(), BarView::kHeight), barPorts, f.prefs, *f.defaults);
  // The panes start where the bar ends and give up the same height, so the two views fill the
  // content without overlapping.
  auto* main = new MainView(QRectF(0, BarView::kHeight, size.width(), size.height() - BarView::kHeight), f.prefs,
                            *f.defaults);
  window.contentView()->addSubview(main);
  window.contentView()->addSubview(barView);
  barView->setWindow(&window);
  barView->setMainView(main);
  barView->RefreshBarView();
  // Delivers events still queued by the set-up before the window is grabbed.
  QCoreApplication::processEvents();

  // Stops on a wrong size here, before it could show up as an image mismatch.
  ASSERT_EQ(window.size(), QSize(1280, 800));
  const QImage image = window.grab().toImage();
  testing::expectGolden(image, QStringLiteral("tests/data/golden/ui/main_window.png"));
}

}  // namespace
}  // namespace skylark
