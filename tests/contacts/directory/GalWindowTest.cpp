// The global address list window offscreen: its empty state drawn on the recording canvas, rows
// with and without "Add", selected and not, the search field's pause, Return and cancel, and a
// name from the server drawn as the text it is.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "contacts/directory/GalWindow.h"
#include "contacts/store/AddressStore.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/RecordingCanvas.h"
#include "ui/appearance/BlockBtn.h"

using namespace skylark;
using namespace std::chrono_literals;

namespace {

// With saturation 0 the hue has no effect on the colour, so brightness alone sets the grey. The
// result is in the text form in which the canvas log names colours.
QString grey(double brightness) { return KColor::describe(QColor::fromHsvF(7.0 / 12.0, 0, brightness, 1.0)); }

// Answers every search at once (on the next turn of the main queue) with its fixed entries.
class InstantDirectory final : public ews::ExchangeDirectory {
 public:
  QList<ews::EXResolution> entries;
  QStringList asked;
  QString accountMail() const override { return QStringLiteral("me@corp.example.com"); }
  std::uint64_t resolve(const QString& text, Resolved done) override {
    asked << text;
    // The entries are copied when the question is asked, so changing them later does not alter an
    // answer under way. The delay of one turn lets a test see the spinner before the rows.
    MainQueue::shared()->async([found = entries, done = std::move(done)] { done(Error::none(), found); });
    return std::uint64_t(asked.size());
  }
  // Does nothing, so an answer already queued is still delivered after a cancel.
  void cancel(std::uint64_t) override {}
  void expand(const QString&, Expanded done) override {
    MainQueue::shared()->async([done = std::move(done)] { done(Error::none(), {}); });
  }
};

// Fills the mailbox only, so the name drawn in a row has to come from there and not from a
// contact.
ews::EXResolution entry(const QString& name, const QString& mail) {
  ews::EXResolution r;
  r.mailbox = EXMailbox{name, mail, QStringLiteral("Mailbox")};
  return r;
}

// The store already holds Known before any window opens, which gives the tests one entry without
// an "Add" button. The controller belongs to the fixture and so outlives each window.
struct WindowFixture : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<AddressStore> store;
  std::shared_ptr<InstantDirectory> directory = std::make_shared<InstantDirectory>();
  std::shared_ptr<GalController> gal;
  void SetUp() override {
    AddressStore::Options o;
    o.folder = dir.path();
    store = AddressStore::open(std::move(o));
    store->importAddressesNow({AddressModel::initWithMailName(QStringLiteral("known@corp.example.com"), QStringLiteral("Known"))},
                              QStringLiteral("me@corp.example.com"), 0, 0);
    store->flush();
    GalController::Ports p;
    p.directories = [this] { return QList<std::shared_ptr<ews::ExchangeDirectory>>{directory}; };
    p.store = store;
    gal = GalController::create(std::move(p));
  }
  bool pumpUntil(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, 20s); }
};

TEST_F(WindowFixture, TheEmptyStateDrawsItsTextAndEmblemOverTheLightGradient) {
  QImage emblem(64, 64, QImage::Format_ARGB32);
  emblem.fill(Qt::blue);
  GalWindow window(gal, emblem);
  window.resize(640, 460);
  window.show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Global Address List"));
  EXPECT_EQ(window.searchField()->placeholderText(), QStringLiteral("Search Address"));
  EXPECT_FALSE(window.view()->hasRows());
  RecordingCanvas canvas;
  // Draws straight into the recording canvas, so the checks read drawing commands as text and need
  // no pixels or screen.
  window.view()->drawRect(canvas, window.view()->bounds());
  const QString log = canvas.log();
  // White at the start and brightness 0.85 at the end, at an angle of 90.
  EXPECT_TRUE(log.contains(QStringLiteral("grad=[") + grey(1.0) + QStringLiteral("@0,") + grey(0.85) + QStringLiteral("@1] angle=90"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("text \"No Global Address Contacts Found\""))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("trunc=last")));
  EXPECT_TRUE(log.contains(QStringLiteral("image"))) << log.toStdString();
  // Without an emblem nothing but the gradient and the text.
  GalView bare(QRectF(0, 0, 300, 200), QImage());
  RecordingCanvas plain;
  bare.drawRect(plain, bare.bounds());
  // One line for the gradient and one for the text; a third would mean that something is drawn for
  // the null image.
  EXPECT_EQ(plain.lines().size(), 2) << plain.log().toStdString();
}

TEST_F(WindowFixture, RowsDrawNameAndMailAsTextAndAddShowsOnlyForWhatTheStoreLacks) {
  // The second name carries markup on purpose: the log must show its tags letter for letter, which
  // proves that they are not read as formatting.
  directory->entries = {entry(QStringLiteral("Known"), QStringLiteral("known@corp.example.com")),
                        entry(QStringLiteral("Mallory <b>Bold</b>"), QStringLiteral("mallory@corp.example.com"))};
  GalWindow window(gal, QImage());
  window.resize(640, 460);
  window.show();
  QTest::keyClicks(window.searchField(), QStringLiteral("ma"));
  // Nothing is asked before the pause; Return asks at once.
  EXPECT_TRUE(directory->asked.isEmpty());
  QTest::keyClick(window.searchField(), Qt::Key_Return);
  // Exactly one question: Return must not be followed by a second one when the typing pause runs
  // out. The same list is compared again at the end of the test.
  EXPECT_EQ(directory->asked, QStringList{"ma"});
  // Still spinning, because the directory answers on a later turn of the queue; it has to stop
  // once the rows are in.
  EXPECT_TRUE(window.spinner()->spinning());
  ASSERT_TRUE(pumpUntil([&] { return window.table()->numberOfRows() == 2; }));
  EXPECT_FALSE(window.spinner()->spinning());
  EXPECT_TRUE(window.view()->hasRows());

  GalCellView* known = window.cell(0);
  GalCellView* mallory = window.cell(1);
  // Stops the test here if a row has no cell, since the lines below use both pointers.
  ASSERT_TRUE(known && mallory);
  EXPECT_FALSE(known->addButton()->isVisible());
  EXPECT_TRUE(mallory->addButton()->isVisible());
  EXPECT_TRUE(mallory->addButton()->isEnabled());
  // The button holds the program's "o_cancel" picture beside its title.
  EXPECT_FALSE(mallory->addButton()->image().isNull());
  EXPECT_EQ(mallory->addButton()->image().name(), QStringLiteral("o_cancel"));
  EXPECT_EQ(mallory->addButton()->title(), QStringLiteral("Add"));
  RecordingCanvas canvas;
  mallory->drawRect(canvas, mallory->bounds());
  const QString log = canvas.log();
  EXPECT_TRUE(log.contains(QStringLiteral("text \"Mallory <b>Bold</b>\""))) << log.toStdString();
  // The name starts at 10 and the mail at 210, each in a box 300 wide and 24 high on the same
  // line.
  EXPECT_TRUE(log.contains(QStringLiteral("rect=10,2,300,24 "))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("text \"mallory@corp.example.com\""))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("rect=210,2,300,24 "))) << log.toStdString();

  // Selected and unselected rows.
  window.table()->SelectRow(1);
  // Row 1 was selected above, so it has to be filled with the darker 0.85 and row 0 with 0.95.
  for (qint64 row : {0, 1}) {
    KTableRowView* rowView = window.table()->rowViewAtRow(row, true);
    ASSERT_TRUE(rowView);
    RecordingCanvas fill;
    rowView->drawSelectionInRect(fill, rowView->bounds());
    EXPECT_TRUE(fill.log().contains(grey(row == 1 ? 0.85 : 0.95))) << row << fill.log().toStdString();
  }

  // Add: the button is disabled at once and gone once the store holds the person.
  mallory->addButton()->performClick();
  // Looks the cell up again on every turn instead of using mallory, so the check still holds if
  // the table replaces the row's view when the store changes.
  ASSERT_TRUE(pumpUntil([&] { return window.cell(1) && !window.cell(1)->addButton()->isVisible(); }));
  EXPECT_TRUE(store->snapshot()->at(QStringLiteral("mallory@corp.example.com")));

  // The clear button's cancel empties the rows and asks nothing.
  window.searchField()->clear();
  // Checked without pumping: the rows must be gone by the time clear returns.
  EXPECT_EQ(window.table()->numberOfRows(), 0);
  EXPECT_FALSE(window.view()->hasRows());
  EXPECT_EQ(directory->asked, QStringList{"ma"});
}

TEST_F(WindowFixture, TypingSearchesAfterThePauseAndAReopenedWindowShowsTheLastRows) {
  directory->entries = {entry(QStringLiteral("Dana"), QStringLiteral("dana@corp.example.com"))};
  {
    // The inner block destroys this window before the second one opens, so what the second shows
    // cannot come from the first.
    GalWindow window(gal, QImage());
    window.show();
    QTest::keyClicks(window.searchField(), QStringLiteral("dan"));
    // Return is not pressed, so the pause alone starts the search. Question and answer fall on
    // different turns, so both are waited for.
    ASSERT_TRUE(pumpUntil([&] { return directory->asked == QStringList{"dan"} && window.table()->numberOfRows() == 1; }));
  }
  GalWindow again(gal, QImage());
  again.show();
  EXPECT_TRUE(again.searchField()->text().isEmpty());
  // The rows live in the controller, so a new window shows them although its field is blank.
  // Opening must not run a search for that blank text, which would empty them.
  EXPECT_EQ(again.table()->numberOfRows(), 1);
}

}  // namespace
