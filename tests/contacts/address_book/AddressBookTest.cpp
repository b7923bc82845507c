// The address book over a real address store, offscreen: the filter's prefix rule, sorting with
// ties broken by the earlier column, the Info menu by provider, Copy, Delete answered No and Yes,
// and the window's empty state, search on Return and cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "contacts/address_book/AddressBookController.h"
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/store/AddressStore.h"
#include "contacts/store/AddressText.h"
#include "model/AddressModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KTableHeaderView.h"
#include "platform/ui/KTableView.h"

using namespace skylark;

namespace {

using Controller = AddressBookController;

// Checks the address book at three depths. Filter, sort and Info menu are called statically on
// hand-made snapshots or rows, with no store or queue. The controller then runs over a store in a
// temporary folder, with ports that record what it asks for, and last the real window is driven by
// keys, clicks and pixel grabs. Rebuilds and searches finish through the main queue, so those
// tests pump until the controller is idle before they read rows, while header clicks and Delete
// are checked straight after the call.
AddressPtr person(const QString& mail, const QString& name = {}) { return AddressModel::initWithMailName(mail, name); }

// An address without a mail still adds an empty string, so positions in the result match positions
// in `rows`.
QStringList mailsOf(const QList<AddressPtr>& rows) {
  QStringList out;
  for (const AddressPtr& a : rows) out << a->mail().value_or(QString());
  return out;
}

// A row as the store holds it, with the domain it stores.
AddressPtr stored(const QString& mail, const QString& name = {}) {
  AddressPtr a = person(mail, name);
  a->setDomain(AddressText::domainOfMail(mail));
  return a;
}

// The mails of the snapshot's records at `rows`, in that order.
QStringList mailsAt(const AddressSnapshot& s, const QList<qsizetype>& rows) {
  // The numbers are record indexes into the snapshot, which is what filter returns and sortRows
  // reorders, so they mean nothing against another snapshot.
  QStringList out;
  for (const qsizetype i : rows) out << s.text(i, AddressSnapshot::TextMail).toString();
  return out;
}

// The empty text keeps every record and so shows the base order; each later expectation is a
// subset of that list in the same order. A match must start a field: "lane" finds Ann Lane by her
// last name, "ane" finds nobody.
TEST(AddressBookFilter, KeepsRowsWithAFieldBeginningWithTheTextInTheirOrder) {
  AddressPtr ranked = stored("smith@work.org");
  ranked->setRank(3);
  // The records go in as mary, smith, john, ann, an order no expectation repeats, so a build that
  // left them unsorted would fail the first case.
  const AddressSnapshotPtr s = AddressSnapshot::build(
      1, {stored("mary.smith@home.org", "Mary Smith"), ranked, stored("john@smithery.com", "John Doe"), stored("ann@x.org", "Ann Lane")}, {});
  const struct {
    const char* text;
    QStringList expected;
  } cases[] = {
      {"", {"smith@work.org", "ann@x.org", "john@smithery.com", "mary.smith@home.org"}},
      {"smith", {"smith@work.org", "john@smithery.com", "mary.smith@home.org"}},  // mail, domain, last name
      {"SMITH", {"smith@work.org", "john@smithery.com", "mary.smith@home.org"}},
      {"mary s", {"mary.smith@home.org"}},  // the full name is one field
      {"lane", {"ann@x.org"}},
      {"ane", {}},                          // never inside a field
      {"work", {"smith@work.org"}},
  };
  // The searched text is streamed into the message because the cases share one line, and EXPECT
  // lets the remaining cases run after a failure.
  for (const auto& c : cases) EXPECT_EQ(mailsAt(*s, Controller::filter(*s, QString::fromUtf8(c.text))), c.expected) << c.text;
}

TEST(AddressBookSort, TheClickedColumnComesFirstAndEarlierOnesBreakTies) {
  AddressPtr a = person("b@x.org", "Same Name"), b = person("a@x.org", "Same Name"), c = person("c@x.org", "Other Name");
  a->setRank(2);
  b->setRank(2);
  c->setRank(7);
  const AddressSnapshotPtr s = AddressSnapshot::build(1, {a, b, c}, {});
  // Empty text selects all three records; sortRows then reorders this list in place, and the
  // second sort starts from the result of the first.
  QList<qsizetype> rows = Controller::filter(*s, {});
  using D = Controller::SortDescriptor;
  // Ascending by name puts Other Name (c) first; the two Same Name rows tie and ascending mail
  // gives a, then b.
  Controller::sortRows(*s, rows, {D{Controller::SortKey::Name, true}, D{Controller::SortKey::Mail, true}});
  EXPECT_EQ(mailsAt(*s, rows), (QStringList{"c@x.org", "a@x.org", "b@x.org"}));
  // Descending by rank puts 7 first; the rows of rank 2 tie and descending mail gives b, then a.
  // That reverses what the first sort left, so a stable sort that ignored the second descriptor
  // would fail here.
  Controller::sortRows(*s, rows, {D{Controller::SortKey::Rank, false}, D{Controller::SortKey::Mail, false}});
  EXPECT_EQ(mailsAt(*s, rows), (QStringList{"c@x.org", "b@x.org", "a@x.org"}));
}

TEST(AddressBookMenu, OffersDeleteOnlyForTheProgramsOwnAddresses) {
  // Provider 0 is the one that gets Delete; 1, 2 and 3 stop at the first two items.
  for (qint64 provider : {0, 1, 2, 3}) {
    AddressPtr a = person("p@x.org");
    a->setProvider(provider);
    QStringList titles;
    for (const auto& item : Controller::infoMenu(a)) titles << item.title;
    const QStringList expected = provider == 0 ? QStringList{"Copy", "New Message", "Delete"} : QStringList{"Copy", "New Message"};
    EXPECT_EQ(titles, expected) << provider;
  }
  // A null address yields an empty menu instead of one with items that have nothing to act on.
  EXPECT_TRUE(Controller::infoMenu(nullptr).isEmpty());
}

// Holds a store in a temporary folder and a controller whose ports write into the lists below.
// Members are destroyed in reverse order, so `dir` goes last and the folder is removed after the
// fixture has let go of the book and the store.
struct BookFixture : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<AddressStore> store;
  std::shared_ptr<Controller> book;
  QStringList copied;
  QList<AddressPtr> written;
  // The answer the delete question gets; the mail it asked about.
  bool answerYes = false;
  QStringList asked;

  void SetUp() override {
    AddressStore::Options o;
    o.folder = dir.path();
    store = AddressStore::open(std::move(o));
    Controller::Ports p;
    p.store = store;
    p.copy = [this](const QString& text) { copied << text; };
    p.newMessage = [this](const AddressPtr& a) { written << a; };
    // The answer is given inside the call, before confirmDelete returns, so a test can check the
    // outcome as soon as perform comes back. `answerYes` is read when the question is asked, which
    // lets one test answer No and then Yes.
    p.confirmDelete = [this](const QString& mail, std::function<void(bool)> answer) {
      asked << mail;
      answer(answerYes);
    };
    p.picture = [this](const QString& mail) { return store->GetIconForMail(mail); };
    // A picture per source that has one: red for the program, blue for the contacts.
    p.sourcePicture = [](qint64 provider) {
      // A null image stands for a provider without a picture; the Source column is expected to
      // turn it into no decoration at all.
      if (provider > 1) return QImage();
      QImage image(32, 32, QImage::Format_ARGB32);
      image.fill(provider == 0 ? Qt::red : Qt::blue);
      return image;
    };
    book = Controller::create(std::move(p));
  }
  // Brings the rows up to date with the store; call it after an import and before reading rows. A
  // timeout in here fails the test but returns from this helper alone, so the caller's next lines
  // still run.
  void settle() {
    // The flush precedes the rebuild so that the rows are built from what the test has just
    // imported.
    store->flush();
    book->rebuild();
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy(); }, std::chrono::seconds(20)));
  }
};

TEST_F(BookFixture, CopyLeavesTheMailAndDeleteAsksThenDropsTheRowAtOnce) {
  AddressPtr ranked = person("Top@X.org", "Top Person");
  store->importAddressesNow({ranked, person("low@x.org")}, {}, 0, 0);
  // Provider 1, so this row is one that Delete must refuse.
  store->importAddressesNow({person("contact@x.org")}, QStringLiteral("Contacts"), 1, 0);
  settle();
  ASSERT_EQ(book->rows().size(), 3);
  const AddressPtr top = store->snapshot()->at("top@x.org");
  book->perform(Controller::Command::Copy, top);
  EXPECT_EQ(copied, QStringList{"top@x.org"});
  book->perform(Controller::Command::NewMessage, top);
  ASSERT_EQ(written.size(), 1);

  // With No the question is asked once and the three rows stay.
  answerYes = false;
  book->perform(Controller::Command::Delete, top);
  EXPECT_EQ(asked, QStringList{"top@x.org"});
  EXPECT_EQ(book->rows().size(), 3);
  // A contact's row offers no Delete, and asking for it anyway asks nothing.
  book->perform(Controller::Command::Delete, store->snapshot()->at("contact@x.org"));
  // The count is still 1, so perform checks the provider itself and does not rely on the menu
  // having hidden the command.
  EXPECT_EQ(asked.size(), 1);

  answerYes = true;
  // Starts at -1, which is no row's position, so a callback that never ran cannot match `before`.
  qsizetype removedRow = -1;
  book->setRowRemoved([&](qsizetype row) { removedRow = row; });
  // The position is taken before the delete, since afterwards the row can no longer be found; the
  // callback must report this old index.
  const qsizetype before = mailsOf(book->rows()).indexOf("top@x.org");
  book->perform(Controller::Command::Delete, top);
  EXPECT_EQ(removedRow, before);
  // There is no settle in between: the row is gone when perform returns, without waiting for a
  // rebuild.
  EXPECT_EQ(book->rows().size(), 2);
  // The store's side is checked after a flush, unlike the rows, which change at once.
  store->flush();
  EXPECT_FALSE(store->snapshot()->at("top@x.org"));
}

TEST_F(BookFixture, TheWindowShowsTheEmptyStateSearchesOnReturnAndCancels) {
  AddressesWindow window(book);
  // Shown before any check, because a Qt widget reports isVisible() as false while its window is
  // hidden.
  window.show();
  settle();
  EXPECT_TRUE(window.emptyState()->isVisible());
  EXPECT_EQ(window.emptyState()->text(), QStringLiteral("No Addresses Imported"));

  AddressPtr friendly = person("pal@friends.org", "Pal Friend");
  store->importAddressesNow({friendly, person("boss@work.org", "Big Boss")}, QStringLiteral("me@x.org"), 0, 0);
  store->importAddressesNow({person("pal@friends.org")}, QStringLiteral("me@x.org"), 0, 1);
  settle();
  EXPECT_FALSE(window.emptyState()->isVisible());
  ASSERT_EQ(window.model()->rowCount(), 2);
  // The ranked one comes first and its mail is bold.
  const QModelIndex mail = window.model()->index(0, AddressesTableModel::Mail);
  EXPECT_EQ(mail.data().toString(), QStringLiteral("pal@friends.org"));
  EXPECT_TRUE(mail.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(window.model()->index(0, AddressesTableModel::Count).data().toString(), QStringLiteral("1"));
  EXPECT_FALSE(window.model()->index(1, AddressesTableModel::Mail).data(Qt::FontRole).value<QFont>().bold());

  QTest::keyClicks(window.searchField(), QStringLiteral("big"));
  QTest::keyClick(window.searchField(), Qt::Key_Return);
  // Both conditions are needed: idle alone could already be true before the search has begun, and
  // the row count alone could be seen while work is still running.
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy() && book->rows().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(window.model()->index(0, AddressesTableModel::Mail).data().toString(), QStringLiteral("boss@work.org"));

  // keyClicks adds to whatever the field holds. Whether that makes "bigzzz" or "zzz", no field of
  // the two rows begins with it.
  QTest::keyClicks(window.searchField(), QStringLiteral("zzz"));
  QTest::keyClick(window.searchField(), Qt::Key_Return);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy() && book->rows().isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(window.emptyState()->isVisible());  // a search that matches nothing says the same

  // No Return follows; emptying the field is enough to bring both rows back.
  window.searchField()->clear();  // the field's cancel button
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy() && book->rows().size() == 2; }, std::chrono::seconds(20)));

  // A header click sorts, a second one reverses; the indicator follows.
  window.header()->clickColumn(AddressesTableModel::Mail);
  // Read without pumping, so the click has to sort before it returns. The order was pal, boss
  // until now, which makes the change visible.
  EXPECT_EQ(mailsOf(book->rows()), (QStringList{"boss@work.org", "pal@friends.org"}));
  EXPECT_EQ(window.header()->sortIndicatorColumn(), int(AddressesTableModel::Mail));
  EXPECT_TRUE(window.header()->sortIndicatorAscending());
  window.header()->clickColumn(AddressesTableModel::Mail);
  EXPECT_EQ(mailsOf(book->rows()), (QStringList{"pal@friends.org", "boss@work.org"}));
  EXPECT_FALSE(window.header()->sortIndicatorAscending());
  EXPECT_EQ(window.table()->numberOfRows(), 2);
  // A column that does not sort leaves the order and the indicator where they were.
  window.header()->clickColumn(AddressesTableModel::Avatar);
  EXPECT_EQ(mailsOf(book->rows()), (QStringList{"pal@friends.org", "boss@work.org"}));
  EXPECT_EQ(window.header()->sortIndicatorColumn(), int(AddressesTableModel::Mail));

  QMenu* menu = window.showInfoMenu(0);
  ASSERT_TRUE(menu);
  QStringList titles;
  for (QAction* a : menu->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"Copy", "New Message", "Delete"}));
  menu->actions().first()->trigger();
  EXPECT_EQ(copied, QStringList{"pal@friends.org"});
  menu->close();
}

// setColumnWidth returns the width it really applied: 900 is held to Name's maximum of 250, 5 is
// raised to Mail's minimum of 20, and 10 gives Info's 73.
TEST_F(BookFixture, ColumnsKeepTheirWidthLimits) {
  AddressesWindow window(book);
  KTableHeaderView* header = window.header();
  ASSERT_EQ(header->columnCount(), int(AddressesTableModel::ColumnCount));
  EXPECT_EQ(header->columnWidth(AddressesTableModel::Name), 180);
  EXPECT_EQ(header->setColumnWidth(AddressesTableModel::Name, 900), 250);
  EXPECT_EQ(header->setColumnWidth(AddressesTableModel::Mail, 5), 20);
  EXPECT_EQ(header->setColumnWidth(AddressesTableModel::Info, 10), 73);
  // Mail starts after Avatar's 30 and Name's 250, so clamped widths also set the places of the
  // columns to the right.
  EXPECT_EQ(header->rectOfColumn(AddressesTableModel::Mail).x(), 30 + 250);

  // Dragging a column's right edge resizes it within its limits; a fixed column's edge does not.
  window.show();
  settle();
  // Sends press, move and release straight to the header, each handled before sendEvent returns.
  // The move names no button of its own but carries Left as held down, as Qt does for a real drag.
  auto drag = [&](double fromX, double toX) {
    const QPointF from(fromX, 10), to(toX, 10);
    QMouseEvent press(QEvent::MouseButtonPress, from, header->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(header, &press);
    QMouseEvent move(QEvent::MouseMove, to, header->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(header, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, header->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(header, &release);
  };
  const double nameEnd = header->rectOfColumn(AddressesTableModel::Name).right();
  // Name is 250 wide from the calls above, so 100 to the left gives 150.
  drag(nameEnd, nameEnd - 100);
  EXPECT_EQ(header->columnWidth(AddressesTableModel::Name), 150);
  // Name now spans 30 to 180. Dropping its edge at x 5 would make the width -25, and the minimum
  // of 20 holds.
  drag(header->rectOfColumn(AddressesTableModel::Name).right(), 5);
  EXPECT_EQ(header->columnWidth(AddressesTableModel::Name), 20);
  const double avatarEnd = header->rectOfColumn(AddressesTableModel::Avatar).right();
  // Avatar is fixed, so a pull from 30 to 70 leaves it 30 wide.
  drag(avatarEnd, avatarEnd + 40);
  EXPECT_EQ(header->columnWidth(AddressesTableModel::Avatar), 30);
}

// What the kit's table and its header draw: the titles over their columns, the sort indicator,
// the pictures and the Info button in the rows, and a press on that button pops up its menu.
TEST_F(BookFixture, TheTableDrawsItsHeaderAndRowsInTheirColumns) {
  store->importAddressesNow({person("pal@friends.org", "Pal Friend"), person("boss@work.org", "Big Boss")}, QStringLiteral("me@x.org"), 0, 0);
  AddressesWindow window(book);
  window.resize(880, 520);
  window.show();
  settle();
  ASSERT_EQ(window.table()->numberOfRows(), 2);
  KTableHeaderView* header = window.header();
  QStringList titles;
  for (const KTableColumn& c : header->columns()) titles << c.title;
  EXPECT_EQ(titles, (QStringList{"", "Name", "Mail", "", "Account", "", ""}));

  // Ink: pixels clearly darker than the header's or the rows' light background.
  auto inkIn = [](const QImage& image, const QRectF& area) {
    int ink = 0;
    // Clipped to the image, since a column may reach past the grabbed area and pixel() needs valid
    // coordinates.
    const QRect r = area.toRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qGray(image.pixel(x, y)) < 150) ++ink;
    return ink;
  };
  // On a high-density screen grab() returns more pixels than the widget has points; scaling back
  // to the widget's size lets column and row rectangles index the image directly.
  auto shotOf = [](QWidget* w) { return w->grab().toImage().scaled(w->size()); };
  header->clickColumn(AddressesTableModel::Name);
  settle();
  QImage top = shotOf(header);
  EXPECT_GT(inkIn(top, header->rectOfColumn(AddressesTableModel::Name)), 0) << "the Name title";
  EXPECT_GT(inkIn(top, header->rectOfColumn(AddressesTableModel::Account)), 0) << "the Account title";
  EXPECT_EQ(inkIn(top, header->rectOfColumn(AddressesTableModel::Avatar).adjusted(0, 0, -2, 0)), 0) << "no title";
  // A strip 10 wide that ends 4 short of the column's right edge: for Name at 180 wide from x 30,
  // x 196 to 206. Titles must not reach into it, or the checks for no indicator would count their
  // ink.
  const auto indicatorOf = [&](int column) {
    const QRectF c = header->rectOfColumn(column);
    return QRectF(c.right() - 14, 0, 10, c.height());
  };
  EXPECT_GT(inkIn(top, indicatorOf(AddressesTableModel::Name)), 0) << "the indicator on the sorted column";
  EXPECT_EQ(inkIn(top, indicatorOf(AddressesTableModel::Mail)), 0);
  header->clickColumn(AddressesTableModel::Mail);
  settle();
  top = shotOf(header);
  EXPECT_EQ(inkIn(top, indicatorOf(AddressesTableModel::Name)), 0);
  EXPECT_GT(inkIn(top, indicatorOf(AddressesTableModel::Mail)), 0) << "the indicator follows the click";

  // The rows: a picture in the avatar column, the mail in its column, the Info button's title.
  EXPECT_EQ(mailsOf(book->rows()), (QStringList{"boss@work.org", "pal@friends.org"}));
  KTableView* table = window.table();
  const QImage rows = shotOf(table);
  const QRectF first = table->rectOfRow(0);
  const QRectF avatar = header->rectOfColumn(AddressesTableModel::Avatar);
  // Sampled at the avatar's mid-width, 3 below the row's top, where a white background would have
  // a lightness of 255.
  const QColor middle(rows.pixel(int(avatar.center().x()), int(first.top() + 3)));
  EXPECT_LT(middle.lightness(), 245) << "the default picture, not the white background";
  EXPECT_GT(inkIn(rows, header->rectOfColumn(AddressesTableModel::Mail).intersected(first)), 0) << "the mail";
  EXPECT_GT(inkIn(rows, header->rectOfColumn(AddressesTableModel::Info).intersected(first)), 0) << "the Info button";
  EXPECT_EQ(inkIn(rows, header->rectOfColumn(AddressesTableModel::Count).intersected(first)), 0) << "no count: never written to";

  // Each column has its own cell in each row, at the column's place; the header is drawn where
  // the layout put it, under the toolbar strip.
  auto expectCellsAtTheirColumns = [&] {
    // A cell's frame is relative to its row, so y is 0 in both rows and the height 20. The ASSERT
    // on a missing cell leaves this lambda, not the test.
    for (qint64 r = 0; r < table->numberOfRows(); ++r)
      for (int c = 0; c < AddressesTableModel::ColumnCount; ++c) {
        const KView* cell = table->viewAtColumn(c, r, false);
        ASSERT_TRUE(cell) << c;
        const QRectF column = table->rectOfColumn(c);
        EXPECT_EQ(cell->frame(), QRectF(column.x(), 0, column.width(), 20)) << "column " << c << " row " << r;
        EXPECT_EQ(column.x(), header->rectOfColumn(c).x());
        EXPECT_EQ(cell->viewId(), table->tableColumns()[std::size_t(c)].identifier);
      }
  };
  expectCellsAtTheirColumns();
  EXPECT_GT(header->geometry().top(), 0);
  EXPECT_EQ(header->frame().topLeft(), QPointF(header->geometry().topLeft()));

  // Dragging Name's right edge 60 points left moves the Mail cells, and the mail is drawn there.
  const double mailX = table->viewAtColumn(AddressesTableModel::Mail, 0, false)->frame().x();
  const double nameEnd = header->rectOfColumn(AddressesTableModel::Name).right();
  // The move reports no changed button but Left still held; the release reports Left with none
  // held.
  for (const auto& [type, x, buttons] : {std::tuple{QEvent::MouseButtonPress, nameEnd, Qt::LeftButton},
                                         std::tuple{QEvent::MouseMove, nameEnd - 60, Qt::LeftButton},
                                         std::tuple{QEvent::MouseButtonRelease, nameEnd - 60, Qt::NoButton}}) {
    const QPointF at(x, 10);
    QMouseEvent event(type, at, header->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, {});
    QApplication::sendEvent(header, &event);
  }
  settle();
  // Name lost 60 of its width, so Mail's cells start 60 further left.
  EXPECT_EQ(table->viewAtColumn(AddressesTableModel::Mail, 0, false)->frame().x(), mailX - 60);
  expectCellsAtTheirColumns();
  // Grabbed again because `rows` still shows the old layout. Cutting 200 off the right of the area
  // means the ink must be near Mail's new left edge.
  const QImage resized = shotOf(table);
  EXPECT_GT(inkIn(resized, table->rectOfColumn(AddressesTableModel::Mail).intersected(first).adjusted(0, 0, -200, 0)), 0)
      << "the mail drawn from its column's new left edge";

  // x comes from the header and y from the table; they can be combined because the columns start
  // at the same x in both, as checked above.
  const QPoint info = QPointF(header->rectOfColumn(AddressesTableModel::Info).center().x(), table->rectOfRow(1).center().y()).toPoint();
  QWidget* under = table->childAt(info);
  ASSERT_TRUE(under);
  EXPECT_EQ(under, table->viewAtColumn(AddressesTableModel::Info, 1, false)) << "the Info button is its column's own cell";
  // The click goes to the cell widget found under the point, in that widget's own coordinates. It
  // must open the menu and select the row as well.
  QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(table, info));
  ASSERT_TRUE(window.infoMenu());
  EXPECT_EQ(window.infoMenu()->actions().size(), 3);
  EXPECT_TRUE(table->isRowSelected(1));
  window.infoMenu()->close();
}

TEST_F(BookFixture, TheAvatarColumnDrawsTheDefaultPictureAndTheSourceColumnThePictureOfItsProvider) {
  for (qint64 provider : {0, 1, 2, 3})
    store->importAddressesNow({person(QStringLiteral("p%1@x.org").arg(provider))}, QStringLiteral("me@x.org"), provider, 0);
  AddressesWindow window(book);
  window.show();
  settle();
  ASSERT_EQ(window.model()->rowCount(), 4);
  const QImage fallback = AddressStore::defaultPicture();
  ASSERT_FALSE(fallback.isNull());
  for (int row = 0; row < 4; ++row) {
    // The provider is read through recordOf, which leads from a row to its snapshot record, so the
    // checks do not depend on how the four rows are sorted.
    const qint64 provider = store->snapshot()->provider(book->recordOf(row));
    const QImage avatar = window.model()->index(row, AddressesTableModel::Avatar).data(Qt::DecorationRole).value<QImage>();
    ASSERT_EQ(avatar.size(), QSize(16, 16)) << provider;
    // A circle: the corners are clear, the middle holds the default picture's grey.
    EXPECT_EQ(qAlpha(avatar.pixel(0, 0)), 0) << provider;
    const QColor middle(avatar.pixel(8, 1)), grey(fallback.pixel(33, 2));
    // The three channel differences may add up to 6, because shrinking the picture blends
    // neighbouring pixels.
    EXPECT_LE(std::abs(middle.red() - grey.red()) + std::abs(middle.green() - grey.green()) + std::abs(middle.blue() - grey.blue()), 6) << provider;
    const QVariant source = window.model()->index(row, AddressesTableModel::Source).data(Qt::DecorationRole);
    if (provider > 1) {
      EXPECT_FALSE(source.isValid()) << provider;
      continue;
    }
    const QImage picture = source.value<QImage>();
    ASSERT_EQ(picture.size(), QSize(16, 16)) << provider;
    // An exact match is fair here: the 32 by 32 source is one flat colour, so halving it leaves
    // the centre unchanged.
    EXPECT_EQ(QColor(picture.pixel(8, 8)).rgb(), provider == 0 ? QColor(Qt::red).rgb() : QColor(Qt::blue).rgb()) << provider;
    EXPECT_FALSE(window.model()->index(row, AddressesTableModel::Source).data().isValid()) << "a picture, no text";
  }
}

}  // namespace
