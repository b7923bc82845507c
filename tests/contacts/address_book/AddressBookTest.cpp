// The address book over a real address store, offscreen: the filter's prefix rule, sorting with
// ties broken by the earlier column, the Info menu by provider, Copy, Delete answered No and Yes,
// and the window's empty state, search on Return and cancel.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "contacts/address_book/AddressBookController.h"
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/store/AddressStore.h"
#include "contacts/store/AddressText.h"
#include "model/AddressModel.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;

namespace {

using Controller = AddressBookController;

AddressPtr person(const QString& mail, const QString& name = {}) { return AddressModel::initWithMailName(mail, name); }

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
  QStringList out;
  for (const qsizetype i : rows) out << s.text(i, AddressSnapshot::TextMail).toString();
  return out;
}

TEST(AddressBookFilter, KeepsRowsWithAFieldBeginningWithTheTextInTheirOrder) {
  AddressPtr ranked = stored("smith@work.org");
  ranked->setRank(3);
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
  for (const auto& c : cases) EXPECT_EQ(mailsAt(*s, Controller::filter(*s, QString::fromUtf8(c.text))), c.expected) << c.text;
}

TEST(AddressBookSort, TheClickedColumnComesFirstAndEarlierOnesBreakTies) {
  AddressPtr a = person("b@x.org", "Same Name"), b = person("a@x.org", "Same Name"), c = person("c@x.org", "Other Name");
  a->setRank(2);
  b->setRank(2);
  c->setRank(7);
  const AddressSnapshotPtr s = AddressSnapshot::build(1, {a, b, c}, {});
  QList<qsizetype> rows = Controller::filter(*s, {});
  using D = Controller::SortDescriptor;
  Controller::sortRows(*s, rows, {D{Controller::SortKey::Name, true}, D{Controller::SortKey::Mail, true}});
  EXPECT_EQ(mailsAt(*s, rows), (QStringList{"c@x.org", "a@x.org", "b@x.org"}));
  Controller::sortRows(*s, rows, {D{Controller::SortKey::Rank, false}, D{Controller::SortKey::Mail, false}});
  EXPECT_EQ(mailsAt(*s, rows), (QStringList{"c@x.org", "b@x.org", "a@x.org"}));
}

TEST(AddressBookMenu, OffersDeleteOnlyForTheProgramsOwnAddresses) {
  for (qint64 provider : {0, 1, 2, 3}) {
    AddressPtr a = person("p@x.org");
    a->setProvider(provider);
    QStringList titles;
    for (const auto& item : Controller::infoMenu(a)) titles << item.title;
    const QStringList expected = provider == 0 ? QStringList{"Copy", "New Message", "Delete"} : QStringList{"Copy", "New Message"};
    EXPECT_EQ(titles, expected) << provider;
  }
  EXPECT_TRUE(Controller::infoMenu(nullptr).isEmpty());
}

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
    p.confirmDelete = [this](const QString& mail, std::function<void(bool)> answer) {
      asked << mail;
      answer(answerYes);
    };
    p.picture = [this](const QString& mail) { return store->GetIconForMail(mail); };
    // A picture per source that has one: red for the program, blue for the contacts.
    p.sourcePicture = [](qint64 provider) {
      if (provider > 1) return QImage();
      QImage image(32, 32, QImage::Format_ARGB32);
      image.fill(provider == 0 ? Qt::red : Qt::blue);
      return image;
    };
    book = Controller::create(std::move(p));
  }
  void settle() {
    store->flush();
    book->rebuild();
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy(); }, std::chrono::seconds(20)));
  }
};

TEST_F(BookFixture, CopyLeavesTheMailAndDeleteAsksThenDropsTheRowAtOnce) {
  AddressPtr ranked = person("Top@X.org", "Top Person");
  store->importAddressesNow({ranked, person("low@x.org")}, {}, 0, 0);
  store->importAddressesNow({person("contact@x.org")}, QStringLiteral("Contacts"), 1, 0);
  settle();
  ASSERT_EQ(book->rows().size(), 3);
  const AddressPtr top = store->snapshot()->at("top@x.org");
  book->perform(Controller::Command::Copy, top);
  EXPECT_EQ(copied, QStringList{"top@x.org"});
  book->perform(Controller::Command::NewMessage, top);
  ASSERT_EQ(written.size(), 1);

  answerYes = false;
  book->perform(Controller::Command::Delete, top);
  EXPECT_EQ(asked, QStringList{"top@x.org"});
  EXPECT_EQ(book->rows().size(), 3);
  // A contact's row offers no Delete, and asking for it anyway asks nothing.
  book->perform(Controller::Command::Delete, store->snapshot()->at("contact@x.org"));
  EXPECT_EQ(asked.size(), 1);

  answerYes = true;
  qsizetype removedRow = -1;
  book->setRowRemoved([&](qsizetype row) { removedRow = row; });
  const qsizetype before = mailsOf(book->rows()).indexOf("top@x.org");
  book->perform(Controller::Command::Delete, top);
  EXPECT_EQ(removedRow, before);
  EXPECT_EQ(book->rows().size(), 2);
  store->flush();
  EXPECT_FALSE(store->snapshot()->at("top@x.org"));
}

TEST_F(BookFixture, TheWindowShowsTheEmptyStateSearchesOnReturnAndCancels) {
  AddressesWindow window(book);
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
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy() && book->rows().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(window.model()->index(0, AddressesTableModel::Mail).data().toString(), QStringLiteral("boss@work.org"));

  QTest::keyClicks(window.searchField(), QStringLiteral("zzz"));
  QTest::keyClick(window.searchField(), Qt::Key_Return);
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy() && book->rows().isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(window.emptyState()->isVisible());  // a search that matches nothing says the same

  window.searchField()->clear();  // the field's cancel button
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !book->busy() && book->rows().size() == 2; }, std::chrono::seconds(20)));

  // A header click sorts, a second one reverses; the indicator follows.
  window.table()->horizontalHeader()->sectionClicked(AddressesTableModel::Mail);
  EXPECT_EQ(mailsOf(book->rows()), (QStringList{"boss@work.org", "pal@friends.org"}));
  window.table()->horizontalHeader()->sectionClicked(AddressesTableModel::Mail);
  EXPECT_EQ(mailsOf(book->rows()), (QStringList{"pal@friends.org", "boss@work.org"}));
  EXPECT_EQ(window.table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  QMenu* menu = window.showInfoMenu(0);
  ASSERT_TRUE(menu);
  QStringList titles;
  for (QAction* a : menu->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"Copy", "New Message", "Delete"}));
  menu->actions().first()->trigger();
  EXPECT_EQ(copied, QStringList{"pal@friends.org"});
  menu->close();
}

TEST_F(BookFixture, ColumnsKeepTheirWidthLimits) {
  AddressesWindow window(book);
  QHeaderView* header = window.table()->horizontalHeader();
  EXPECT_EQ(header->sectionSize(AddressesTableModel::Name), 180);
  header->resizeSection(AddressesTableModel::Name, 900);
  EXPECT_EQ(header->sectionSize(AddressesTableModel::Name), 250);
  header->resizeSection(AddressesTableModel::Mail, 5);
  EXPECT_EQ(header->sectionSize(AddressesTableModel::Mail), 20);
  EXPECT_EQ(header->sectionSize(AddressesTableModel::Info), 73);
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
    const qint64 provider = store->snapshot()->provider(book->recordOf(row));
    const QImage avatar = window.model()->index(row, AddressesTableModel::Avatar).data(Qt::DecorationRole).value<QImage>();
    ASSERT_EQ(avatar.size(), QSize(16, 16)) << provider;
    // A circle: the corners are clear, the middle holds the default picture's grey.
    EXPECT_EQ(qAlpha(avatar.pixel(0, 0)), 0) << provider;
    const QColor middle(avatar.pixel(8, 1)), grey(fallback.pixel(33, 2));
    EXPECT_LE(std::abs(middle.red() - grey.red()) + std::abs(middle.green() - grey.green()) + std::abs(middle.blue() - grey.blue()), 6) << provider;
    const QVariant source = window.model()->index(row, AddressesTableModel::Source).data(Qt::DecorationRole);
    if (provider > 1) {
      EXPECT_FALSE(source.isValid()) << provider;
      continue;
    }
    const QImage picture = source.value<QImage>();
    ASSERT_EQ(picture.size(), QSize(16, 16)) << provider;
    EXPECT_EQ(QColor(picture.pixel(8, 8)).rgb(), provider == 0 ? QColor(Qt::red).rgb() : QColor(Qt::blue).rgb()) << provider;
    EXPECT_FALSE(window.model()->index(row, AddressesTableModel::Source).data().isValid()) << "a picture, no text";
  }
}

}  // namespace
