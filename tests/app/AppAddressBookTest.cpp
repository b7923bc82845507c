// The Addresses window as the program opens it, over a real address store, offscreen: each
// source's rows carry that source's picture in the source column.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "accounts/ProviderModel.h"
#include "app/services/AppAddressBook.h"
#include "contacts/address_book/AddressBookController.h"
#include "contacts/address_book/AddressesWindow.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;

namespace {

TEST(AppAddressBookTest, EachSourceDrawsItsOwnPictureInTheSourceColumnAndAnUnknownSourceNone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  AddressStore::Options o;
  o.folder = dir.path();
  const std::shared_ptr<AddressStore> store = AddressStore::open(std::move(o));
  ASSERT_TRUE(store);
  // The program's own, a contacts folder's, Google's, an Exchange account's, its directory's,
  // and a source the window knows no picture for.
  const qint64 providers[] = {0, 1, 2, 3, kProviderExchange, 9};
  for (qint64 provider : providers)
    store->importAddressesNow({AddressModel::initWithMailName(QStringLiteral("p%1@x.org").arg(provider), {})},
                              QStringLiteral("me@x.org"), provider, 0);
  store->flush();

  AppAddressBook book({store, {}, {}});
  Error error;
  KWindow* opened = book.makeWindow(&error);
  ASSERT_TRUE(opened) << error.description.toStdString();
  AddressesWindow* window = book.window();
  ASSERT_TRUE(window);
  window->show();
  const auto& controller = book.controller();
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !controller->busy() && window->model()->rowCount() == 6; },
                                             std::chrono::seconds(20)));

  QHash<qint64, QImage> drawn;
  for (int row = 0; row < 6; ++row) {
    const qint64 provider = store->snapshot()->provider(controller->recordOf(row));
    const QVariant source = window->model()->index(row, AddressesTableModel::Source).data(Qt::DecorationRole);
    if (provider == 9) {
      EXPECT_FALSE(source.isValid()) << "no picture for an unknown source";
      continue;
    }
    const QImage picture = source.value<QImage>();
    ASSERT_EQ(picture.size(), QSize(16, 16)) << provider;
    drawn.insert(provider, picture.convertToFormat(QImage::Format_ARGB32));
  }
  ASSERT_EQ(drawn.size(), 5);
  // Google's rows wear the Gmail envelope's red, Exchange's (its contacts and its directory) the
  // same blue tile; the contacts folder's book is neither.
  EXPECT_EQ(QColor(drawn[2].pixel(1, 8)).rgb(), QColor(0xea, 0x43, 0x35).rgb());
  EXPECT_EQ(QColor(drawn[3].pixel(2, 8)).rgb(), QColor(0x00, 0x78, 0xd4).rgb());
  EXPECT_EQ(drawn[3], drawn[kProviderExchange]);
  EXPECT_NE(drawn[1], drawn[2]);
  EXPECT_NE(drawn[1], drawn[3]);
  EXPECT_NE(drawn[2], drawn[3]);
  EXPECT_NE(drawn[0], drawn[2]);
  window->close();
}

}  // namespace
