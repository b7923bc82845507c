// The folder tree: parents by path or Exchange id, ancestors, ordering and numbering; and the
// sidebar images built from it.
#include <gtest/gtest.h>

#include "FolderFakes.h"

namespace skylark::testing {
namespace {

// Checks what a folder works out from the other folders of its account: its parent and ancestors,
// the order and stored positions of its children, and the image drawn for it. The tree cases put
// the folders in the account before calling CheckGroups with the whole list, because that call
// links a child to its parent. The order cases attach children through a shared fixture and read
// account->folderRowsStored before and after, which tells a save from a mere re-sort. Lists are
// compared as names, so a wrong order fails as well as a wrong member.
QStringList names(const QList<FolderPtr>& folders) {
  QStringList out;
  for (const auto& f : folders) out << f->name();
  return out;
}

TEST(FolderTree, PathsMakeParents) {
  auto account = makeAccount();
  auto a = account->add(1, QStringLiteral("A"));
  auto ab = account->add(2, QStringLiteral("A/B"));
  auto abc = account->add(3, QStringLiteral("A/B/C"));
  auto orphan = account->add(4, QStringLiteral("X/Y"));
  // The second pass repeats the grouping over folders that already have their parents; the single
  // child expected under A and under A/B shows that it adds no duplicate.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& f : account->folders) f->CheckGroups(account->folders);
  }
  EXPECT_EQ(names(a->subFoldersx()->array()), QStringList{"A/B"});
  EXPECT_EQ(names(ab->subFoldersx()->array()), QStringList{"A/B/C"});
  // Ancestors come nearest first: A/B, then A.
  EXPECT_EQ(names(abc->Fathers()), (QStringList{"A/B", "A"}));
  EXPECT_EQ(orphan->parentFolder(), nullptr);
}

TEST(FolderTree, DotDelimiter) {
  auto account = makeAccount();
  account->delimiter = QStringLiteral(".");
  auto a = account->add(1, QStringLiteral("A"));
  auto ab = account->add(2, QStringLiteral("A.B"));
  // Only the child is grouped here. It finds its parent in the list by itself, so A needs no call
  // of its own.
  ab->CheckGroups(account->folders);
  EXPECT_EQ(ab->parentFolder(), a);
}

TEST(FolderTree, ExchangeParentsById) {
  auto account = makeAccount(1, 200);
  auto make = [&](const QString& id, const QString& parent, const QString& shown) {
    // The shown name fills both leading fields, so the parent can only be found through the ids.
    // The folders go into the list by hand, and grouping waits until all five are in it.
    FolderModel::ExchangeFolder ex{shown, shown, parent, id};
    auto f = FolderModel::initExFolder(&ex, account);
    account->folders << f;
    return f;
  };
  auto a = make("a", "", "A");
  auto b = make("b", "a", "B");
  auto c = make("c", "b", "C");
  // Two broken links: a parent id that no folder has, which must give an empty path, and a folder
  // that is its own parent, whose ancestor walk must end with nothing instead of going round.
  auto lost = make("l", "nowhere", "L");
  auto self = make("s", "s", "S");
  for (const auto& f : account->folders) f->CheckGroups(account->folders);
  // The path holds the ancestors only, c to b to a giving "A/B", and the indent of 2 is their
  // number.
  EXPECT_EQ(c->GetParentPathExchange(), QStringLiteral("A/B"));
  EXPECT_EQ(c->indent(), 2);
  EXPECT_EQ(c->cleanedName(), QStringLiteral("C"));
  EXPECT_TRUE(lost->GetParentPathExchange().isEmpty());
  EXPECT_TRUE(self->Fathers().isEmpty());
  EXPECT_EQ(a->subFoldersx()->count(), 1u);
}

class FolderOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = account->add(1, QStringLiteral("P"));
  }
  FolderPtr child(qint64 id, const QString& name, qint64 position) {
    auto f = account->add(id, name);
    f->setDisplayName(name);
    f->setPosition(position);
    parent->InsertSubFolder(f);
    return f;
  }
  // Declared before the account and the parent folder, so the services are set up first and torn
  // down last.
  ScopedFolderServices services;
  std::shared_ptr<FolderTestAccount> account = makeAccount();
  FolderPtr parent;
};

TEST_F(FolderOrder, AlphabeticalSavesNothing) {
  child(2, "beta", -1);
  child(3, "Alpha", -1);
  child(4, "gamma", -1);
  // Read after the children are made, so only saves made by the reordering count.
  const int stored = account->folderRowsStored;
  parent->ReorganizeSubFolders();
  EXPECT_EQ(names(parent->subFoldersx()->array()), (QStringList{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(account->folderRowsStored, stored);
}

TEST_F(FolderOrder, OwnOrderNumbersAndSavesChangedChildren) {
  services.app->arrange = false;
  child(2, "b", 0);
  child(3, "a", 1);
  child(4, "new", -1);
  const int stored = account->folderRowsStored;
  parent->ReorganizeSubFolders();
  // The unplaced child (-1) sorts ahead of 0 and 1. Numbering then starts at zero: new goes from
  // -1 to 0, b from 0 to 1, a from 1 to 2, hence three saved rows.
  EXPECT_EQ(names(parent->subFoldersx()->array()), (QStringList{"new", "b", "a"}));
  EXPECT_EQ(account->folderRowsStored, stored + 3);  // every position moved by one
  parent->ResetIndexPosition();
  EXPECT_EQ(account->folderRowsStored, stored + 6);  // saved whether or not changed
}

TEST_F(FolderOrder, NoPositionsOrdersByDisplayName) {
  services.app->arrange = false;
  child(2, "beta", -1);
  child(3, "Alpha", -1);
  parent->ReorganizeSubFolders();
  EXPECT_EQ(names(parent->subFoldersx()->array()), (QStringList{"Alpha", "beta"}));
  // With no child placed, the name order is turned into positions counted from 0.
  EXPECT_EQ(parent->subFoldersx()->array().first()->position(), 0);
}

TEST(FolderImages, VariantsByKindAndMessages) {
  ScopedFolderServices services;
  auto account = makeAccount();
  auto work = account->add(2, QStringLiteral("Work"));
  work->setColorCustom(Qt::red);
  const QImage empty = work->outlineImage(false);
  EXPECT_EQ(empty.deviceIndependentSize(), QSizeF(14, 14));
  // The size above is in device-independent units, while this probe uses the image's own pixel
  // width and height, so it hits the centre at any scale.
  EXPECT_EQ(empty.pixelColor(empty.width() / 2, empty.height() / 2).alpha(), 0);  // the ring
  messageIn(account, 1, work, 0);
  const QImage full = work->outlineImage(false);
  EXPECT_EQ(full.pixelColor(full.width() / 2, full.height() / 2), QColor(Qt::red));
  const QImage selected = work->outlineImage(true);
  EXPECT_EQ(selected.pixelColor(selected.width() / 2, selected.height() / 2), QColor(Qt::white));

  // The count of requested images shows whether an image was drawn again: it stands still while
  // the built one is kept and grows once setImagesCached(false) has dropped it.
  const int asked = services.app->requested.size();
  work->outlineImage(false);
  EXPECT_EQ(services.app->requested.size(), asked);  // built once
  work->setImagesCached(false);
  work->outlineImage(false);
  EXPECT_GT(services.app->requested.size(), asked);

  auto inbox = account->add(3, QStringLiteral("INBOX"), kFolderInbox);
  const QImage inboxEmpty = inbox->outlineImage(false);
  // No message was put into this INBOX, yet its centre is filled, unlike the clear ring of the
  // empty Work folder.
  EXPECT_EQ(inboxEmpty.pixelColor(inboxEmpty.width() / 2, inboxEmpty.height() / 2), QColor(Qt::blue));
}

}  // namespace
}  // namespace skylark::testing
