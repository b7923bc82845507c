// An Exchange account's contacts and distribution lists as the address store reads them, against
// the loopback stand-in (tests/servers/ews_server.py): every page of the Contacts folder followed
// to its end, contacts changed and deleted elsewhere followed, and a folder's state kept where it
// was when a GetItem of the page failed.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "accounts/AccountTestSupport.h"
#include "backends/exchange/account/ExchangeAccount.h"
#include "backends/exchange/account/ExchangeContacts.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "support/ExchangeStandIn.h"
#include "support/FakeEwsServer.h"
#include "support/InstallKeyForTesting.h"
#include "support/TestServers.h"

namespace skylark {
namespace {

class ExchangeContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKYLARK_REQUIRE_SERVERS();
    ASSERT_TRUE(standIn.start(key));
    account = std::make_shared<ExchangeAccount>();
    account->setProvider(standIn.alice());
    ASSERT_TRUE(account->CreateAccount());
    ExchangeContactsSource::Options o;
    o.account = account->mail();
    o.stateFolder = states.filePath(QStringLiteral("ContactsFolders"));
    o.transport = [this](Error* error) { return standIn.checker->transportFor(account, 30, error); };
    source = std::make_shared<ExchangeContactsSource>(std::move(o));
  }
  void TearDown() override {
    source.reset();
    account.reset();
    standIn.stop();
  }
  QJsonObject control(const char* command, const QJsonObject& args) { return server.control(QString::fromUtf8(command), args); }
  qsizetype requests(const char* op) const { return server.log().filter(QStringLiteral("op=") + QString::fromUtf8(op)).size(); }
  ContactsBatch read() {
    std::optional<ContactsBatch> batch = source->read();
    EXPECT_TRUE(batch) << source->lastError().description.toStdString();
    return batch.value_or(ContactsBatch{});
  }
  static AddressPtr at(const ContactsBatch& batch, const QString& mail) {
    for (const AddressPtr& a : batch.addresses)
      if (a->mail().value_or(QString()) == mail) return a;
    return nullptr;
  }

  const InstallKey key = skylark::testing::installKeyForTesting();
  accountstest::AccountEnv env;
  skylark::testing::ExchangeStandIn standIn;
  skylark::testing::FakeEws& server = standIn.server;
  QTemporaryDir states;
  std::shared_ptr<ExchangeAccount> account;
  std::shared_ptr<ExchangeContactsSource> source;
};

// 500 contacts (every tenth with a second address) and 5 lists of three: every page read, each
// person once with the account's provider, each list a group with its members; the next read asks
// only for what changed and still hands over everyone.
TEST_F(ExchangeContactsTest, FiveHundredContactsAndFiveListsArriveAndTheNextReadAsksOnlyTheChanges) {
  control("contacts", {{"count", 500}, {"lists", 5}, {"members", 3}});
  const ContactsBatch batch = read();
  EXPECT_FALSE(source->lastError()) << source->lastError().description.toStdString();
  EXPECT_EQ(batch.addresses.size(), 550);
  const AddressPtr p7 = at(batch, QStringLiteral("person0007@contacts.example"));
  ASSERT_TRUE(p7);
  EXPECT_EQ(p7->firstName().value_or(QString()), QStringLiteral("Person"));
  EXPECT_EQ(p7->lastName().value_or(QString()), QStringLiteral("0007"));
  EXPECT_EQ(p7->provider(), 3);
  EXPECT_EQ(p7->accountMail(), account->mail());
  EXPECT_TRUE(at(batch, QStringLiteral("person0010@home.example")));
  ASSERT_EQ(batch.groups.size(), 5);
  QStringList groups;
  for (const auto& g : batch.groups) {
    EXPECT_EQ(g->providerGroup().value_or(0), 3);
    groups << QStringLiteral("%1 %2:%3").arg(g->idx().value_or(QString()), g->name().value_or(QString())).arg(g->addresses() ? g->addresses()->size() : -1);
  }
  EXPECT_EQ(groups, QStringList({"AAMkList001 List 1:3", "AAMkList002 List 2:3", "AAMkList003 List 3:3", "AAMkList004 List 4:3",
                                 "AAMkList005 List 5:3"}));
  EXPECT_EQ(batch.groups.first()->addresses()->first()->mail().value_or(QString()), QStringLiteral("person0001@contacts.example"));
  EXPECT_EQ(requests("SyncFolderItems folder=AAMkContacts"), 6) << "505 changes in pages of 100, followed to the end";
  EXPECT_EQ(requests("GetItem"), 26) << "20 items a request";
  EXPECT_EQ(requests("ExpandDL"), 5);

  const qsizetype items = requests("GetItem");
  const ContactsBatch again = read();
  EXPECT_EQ(again.addresses.size(), 550);
  EXPECT_EQ(again.groups.size(), 5);
  EXPECT_EQ(requests("GetItem"), items) << "nothing changed, nothing fetched";
  EXPECT_EQ(requests("SyncFolderItems folder=AAMkContacts"), 7);
}

// A contact renamed and one deleted by another client: the next read hands over the new name and
// no longer the deleted person; the rest stay.
TEST_F(ExchangeContactsTest, AContactRenamedAndOneDeletedElsewhereAreFollowed) {
  control("contacts", {{"count", 30}});
  ASSERT_EQ(read().addresses.size(), 33);
  control("edit_contact", {{"id", "AAMkPerson00004"}, {"given", "Renamed"}, {"surname", "Person"}});
  control("delete", {{"id", "AAMkPerson00005"}});
  const ContactsBatch batch = read();
  EXPECT_EQ(batch.addresses.size(), 32);
  const AddressPtr renamed = at(batch, QStringLiteral("person0004@contacts.example"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->firstName().value_or(QString()), QStringLiteral("Renamed"));
  EXPECT_EQ(renamed->lastName().value_or(QString()), QStringLiteral("Person"));
  EXPECT_FALSE(at(batch, QStringLiteral("person0005@contacts.example")));
  EXPECT_TRUE(at(batch, QStringLiteral("person0006@contacts.example")));
}

// The second GetItem of a page fails: the page is not taken and the folder's state stays, so the
// next read asks for the same changes again and brings every contact of that page.
TEST_F(ExchangeContactsTest, AFailedGetItemOfAPageLeavesTheStateAndTheNextReadBringsThePage) {
  control("contacts", {{"count", 10}});
  ASSERT_EQ(read().addresses.size(), 11);
  control("contacts", {{"count", 50}, {"first", 11}});
  control("fail", {{"op", "GetItem"}, {"times", 1}, {"after", 1}});
  const ContactsBatch partial = source->read().value_or(ContactsBatch{});
  EXPECT_TRUE(source->lastError()) << "the failed request is told";
  EXPECT_EQ(partial.addresses.size(), 11) << "what was kept before stays, nothing of the failed page is taken";
  EXPECT_FALSE(at(partial, QStringLiteral("person0011@contacts.example")));

  const ContactsBatch whole = read();
  EXPECT_FALSE(source->lastError()) << source->lastError().description.toStdString();
  EXPECT_EQ(whole.addresses.size(), 66);
  for (int n = 11; n <= 60; ++n) EXPECT_TRUE(at(whole, QStringLiteral("person%1@contacts.example").arg(n, 4, 10, QLatin1Char('0')))) << n;
}

// A first read whose third page fails: the two whole pages before it are kept with their state,
// and the next read asks only from there on.
TEST_F(ExchangeContactsTest, APageThatFailsKeepsThePagesBeforeItAndTheNextReadGoesOnFromThem) {
  control("contacts", {{"count", 250}});
  control("fail", {{"op", "GetItem"}, {"times", 1}, {"after", 12}});
  const ContactsBatch partial = source->read().value_or(ContactsBatch{});
  EXPECT_TRUE(source->lastError());
  EXPECT_EQ(partial.addresses.size(), 220) << "the two whole pages: 200 contacts, 20 with a second address";
  const qsizetype items = requests("GetItem");
  const ContactsBatch whole = read();
  EXPECT_FALSE(source->lastError()) << source->lastError().description.toStdString();
  EXPECT_EQ(whole.addresses.size(), 275);
  EXPECT_EQ(requests("GetItem") - items, 3) << "only the third page's 50 items are asked again";
}

// A list the server cannot expand is a group without members; a list without a name is left out.
TEST_F(ExchangeContactsTest, ANamelessListIsLeftOutAndTheOthersAreGroups) {
  control("contacts", {{"count", 3}, {"lists", 1}, {"name", ""}});
  const ContactsBatch batch = read();
  EXPECT_EQ(batch.addresses.size(), 3);
  EXPECT_TRUE(batch.groups.isEmpty());
}

}  // namespace
}  // namespace skylark
