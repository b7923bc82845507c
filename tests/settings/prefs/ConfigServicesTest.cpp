// The Services pane: the eight services in their order over their clients (stand-ins answer
// "Disabled"), the first row selected, a new box at every selection, every row drawn again on
// any link notice, the Open Directory row following the directory's stored settings, and the
// cells as drawn, selected and not.
#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>

#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/RecordingCanvas.h"
#include "settings/prefs/ConfigServicesController.h"
#include "settings/prefs/ConfigServicesView.h"
#include "support/TestServers.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "platform/foundation/MainQueue.h"

namespace skylark {
namespace {

// Runs the application's events before each look at the condition, since work queued for this
// thread would not get its turn in a plain wait. The result is waitFor's, and callers assert it so
// that a condition never met fails the test there.
template <class Condition>
bool pumpUntil(Condition&& condition) {
  return testing::waitFor([&] {
    QApplication::processEvents();
    return condition();
  });
}

// A notice posted now has reached the main queue's observers once this returns.
void flushNotices() {
  // This works by order: the marker is posted after the caller's notices and goes through the same
  // queue, so once its observer has run the earlier ones have had their turn. The token is held
  // until the wait is over.
  bool marker = false;
  auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("services-test-marker"), MainQueue::shared(),
                                                               [&](const Notification&) { marker = true; });
  NotificationCenter::defaultCenter().postAsync(Notification(QStringLiteral("services-test-marker")));
  EXPECT_TRUE(pumpUntil([&] { return marker; }));
}

struct Pane {
  std::shared_ptr<std::atomic<bool>> dropboxLinked = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ConfigServicesController> controller;
  std::unique_ptr<ConfigServicesView> view;
  explicit Pane(std::shared_ptr<ServiceClient> directory = nullptr) {
    ConfigServicesController::Ports ports;
    // The lambda holds its own share of the flag, so the flag lives as long as the client, and it
    // is read afresh at each question.
    ports.clients.insert(ConfigServiceModel::kDropbox, std::make_shared<ServiceState>([linked = dropboxLinked] { return linked->load(); }));
    if (directory) ports.clients.insert(ConfigServiceModel::kOpenDirectory, directory);
    controller = ConfigServicesController::create(std::move(ports));
    view = std::make_unique<ConfigServicesView>(QRectF(0, 0, 600, 480), controller);
    view->show();
    flushNotices();
  }
  // A row without a view is skipped, so the list can be shorter than the data. An index equals a
  // row number only once all ten are there, which is why the redraw test waits for that count
  // first.
  QList<ConfigServicesCellView*> cells() const {
    QList<ConfigServicesCellView*> out;
    for (qint64 row = 0; row < controller->data().size(); ++row)
      if (auto* rowView = view->table()->rowViewAtRow(row, false))
        for (QObject* child : rowView->children())
          if (auto* cell = dynamic_cast<ConfigServicesCellView*>(child)) out << cell;
    return out;
  }
  // Empty when there is no box or when it is of another kind, as a cast of null or of a different
  // type gives null.
  QString boxText() const {
    auto* box = dynamic_cast<ServiceUnavailableBox*>(view->rightView()->replaceView());
    return box ? box->text() : QString();
  }
  // The box follows the selection through a notice and not within the call, so the notices are
  // flushed before the test reads it.
  void select(qint64 row) {
    view->table()->selectRowIndexes(KIndexSet{row}, false);
    flushNotices();
  }
};

TEST(ConfigServices, ListsTheTenServicesInOrderWithTheFirstSelectedAndItsBoxShown) {
  Pane p;
  QStringList names;
  for (const ConfigServicePtr& s : p.controller->data()) names << s->serviceName();
  EXPECT_EQ(names, (QStringList{"Google Drive", "Dropbox", "Box", "Droplr", "CloudApp", "Evernote", "Ftp", "Open Directory", "WebDAV", "CardDAV"}));
  EXPECT_EQ(p.view->table()->numberOfRows(), 10);
  EXPECT_EQ(p.view->table()->selectedRowIndexes(), KIndexSet{0});
  ASSERT_TRUE(p.controller->SelectedConfigService());
  EXPECT_EQ(p.controller->SelectedConfigService()->serviceName(), "Google Drive");
  EXPECT_EQ(p.boxText(), "Google Drive is not available in this edition.");
  // The services this edition does not carry, each a named stand-in (Dropbox has a client here).
  EXPECT_EQ(p.controller->standIns(),
            (QStringList{"Google Drive (not in this edition)", "Box (not in this edition)", "Droplr (not in this edition)",
                         "CloudApp (not in this edition)", "Evernote (not in this edition)", "Ftp (not in this edition)",
                         "Open Directory (not in this edition)", "WebDAV (not in this edition)", "CardDAV (not in this edition)"}));
}

TEST(ConfigServices, EachSelectionMakesANewBoxAndTheOldOneGoes) {
  Pane p;
  KView* first = p.view->rightView()->replaceView();
  p.select(6);
  EXPECT_EQ(p.boxText(), "Ftp is not available in this edition.");
  KView* ftp = p.view->rightView()->replaceView();
  EXPECT_NE(ftp, first);
  p.select(2);
  EXPECT_EQ(p.boxText(), "Box is not available in this edition.");
  EXPECT_NE(p.view->rightView()->replaceView(), ftp);
  // Counts the children and not just the visible box: a replaced box that was only hidden would
  // make this 2.
  int boxes = 0;
  for (QObject* child : p.view->rightView()->children()) boxes += dynamic_cast<ServiceUnavailableBox*>(child) != nullptr;
  EXPECT_EQ(boxes, 1) << "the old box goes";
}

// A selection's notice can arrive twice (the list's first row, then the user's, both read as the
// row selected now): the box on screen stays, with whatever the user has typed into it.
TEST(ConfigServices, ASelectionNoticedAgainKeepsTheBoxOnScreen) {
  Pane p;
  p.select(6);
  KView* ftp = p.view->rightView()->replaceView();
  // Posts the notice with row 6 still selected, as a repeated one would arrive. The later move to
  // row 2 shows that keeping the box does not also block a real change.
  NotificationCenter::defaultCenter().postAsync(Notification(kConfigServicesSelected));
  flushNotices();
  EXPECT_EQ(p.view->rightView()->replaceView(), ftp) << "the box was made again for the same row";
  p.select(2);
  EXPECT_EQ(p.boxText(), "Box is not available in this edition.");
}

TEST(ConfigServices, ALinkNoticeOfAnyServiceRedrawsEveryRowWhichReadsItsClientAnew) {
  Pane p;
  ASSERT_TRUE(pumpUntil([&] { return p.cells().size() == 10; }));
  const QList<ConfigServicesCellView*> cells = p.cells();
  QList<int> before;
  for (ConfigServicesCellView* c : cells) {
    // Draws at once instead of through the event loop, so the count is taken after a first drawing
    // and a later rise means a new one.
    c->repaint();
    before << c->drawings();
  }
  EXPECT_FALSE(cells[1]->cf()->enabled());
  *p.dropboxLinked = true;
  // The flag is set before the notice because the rows ask their clients when they draw; the other
  // way round a row could draw the old state.
  NotificationCenter::defaultCenter().postAsync(Notification(kDropboxLinked));
  // Each cell must pass its own earlier count, so redrawing the Dropbox row alone is not enough.
  ASSERT_TRUE(pumpUntil([&] {
    for (int i = 0; i < cells.size(); ++i)
      if (cells[i]->drawings() <= before[i]) return false;
    return true;
  }));
  EXPECT_TRUE(cells[1]->cf()->enabled());
}

TEST(ConfigServices, TheOpenDirectoryRowFollowsTheStoredDirectoryAndItsRemoval) {
  SKYLARK_REQUIRE_SERVERS();
  const testing::TestServers& servers = testing::TestServers::get();
  auto stored = std::make_shared<std::atomic<bool>>(true);
  // The loader reads the flag at every load. With it false the result is left as made, with no
  // server, which is how a removed directory looks.
  const auto directory = LdapDirectory::create([stored, &servers] {
    LdapSettings::Loaded loaded;
    if (stored->load()) {
      loaded.settings.server = QStringLiteral("ldap://%1:%2/%3").arg(servers.host).arg(servers.ldap).arg(servers.ldapBase);
      loaded.settings.user = servers.ldapBindDn;
      loaded.settings.password = servers.ldapBindPassword;
      loaded.settings.caFile = servers.caFile;
    }
    return loaded;
  });
  // Holds the directory weakly so that the client does not keep it alive; once it is gone the row
  // simply reads as not linked.
  const auto linked = [weak = std::weak_ptr<LdapDirectory>(directory)] {
    const auto d = weak.lock();
    return d && d->linked();
  };
  Pane p(std::make_shared<ServiceState>(linked));
  ConfigServicePtr row;
  for (const ConfigServicePtr& r : p.controller->data())
    if (r->cfType() == ConfigServiceModel::kOpenDirectory) row = r;
  ASSERT_TRUE(row) << "no Open Directory row";
  EXPECT_FALSE(row->enabled()) << "not known before the settings were read";
  bool read = false;
  // The order matters: afterQueued is called after reload, so its callback tells that this load is
  // done.
  directory->reload();
  directory->afterQueued([&] { read = true; });
  ASSERT_TRUE(pumpUntil([&] { return read; }));
  EXPECT_TRUE(row->enabled());
  *stored = false;
  // Without this reset the wait below would end at once on the first load's true, and the row
  // would be read too early.
  read = false;
  directory->reload();
  directory->afterQueued([&] { read = true; });
  ASSERT_TRUE(pumpUntil([&] { return read; }));
  EXPECT_FALSE(row->enabled());
}

TEST(ConfigServices, ACellIsDrawnWithItsMarkNameAndStateSelectedOrNot) {
  const auto controller = ConfigServicesController::create({});
  for (bool selected : {false, true}) {
    KTableRowView row(QRectF(0, 0, 150, ConfigServicesController::kRowHeight));
    auto* cell = new ConfigServicesCellView(QRectF(0, 0, 150, ConfigServicesController::kRowHeight));
    row.addSubview(cell);
    // The selection is set on the row, not the cell, and still changes what the cell draws; hence
    // the cell is placed in a row before it is drawn.
    row.setSelected(selected);
    cell->Populate(controller->data()[3]);
    RecordingCanvas canvas;
    // Drawing straight into a recording canvas compares the drawing commands with a stored log,
    // one for each state.
    cell->drawRect(canvas, cell->bounds());
    testing::expectRecording(canvas.log(), selected ? QStringLiteral("tests/data/ui/config_services_cell_selected.log")
                                                    : QStringLiteral("tests/data/ui/config_services_cell.log"));
  }
}

}  // namespace
}  // namespace skylark
