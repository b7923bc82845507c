// Record stores of every kind: the memory step and its backing, round trips through a reopened
// store, loading rules, the user-defaults key list, the shape of the SQLite table, and a failing
// backing that leaves the store as it was.
#include "core/SLOrmController.h"
#include "core/SLOrmControllerDb.h"
#include "core/SLOrmControllerPlist.h"
#include "core/SLOrmControllerUserDefault.h"
#include "CoreTestSupport.h"
#include "OrmTestRecords.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <functional>

namespace skylark {
namespace {

using testing::fullRecord;
using testing::SLOrmLoose;
using testing::SLOrmTest;
using testing::SLOrmTestChild;

// One way to open each store kind over the fixture's temporary folder; reopening reads what the
// previous store left.
struct StoreKind {
  // Also the text that typeDesc() must return for this kind.
  const char* name;
  qint64 kind;
  // True when a second store opened over the same folder and defaults finds the records again. The
  // memory store starts empty each time, so the reopening checks skip it.
  bool backed;
  std::function<std::shared_ptr<SLOrmController>(const QString& dir, UserDefaults& defaults)> open;
};

const StoreKind kStoreKinds[] = {
    {"ORM_RAM", SLOrmController::ORM_RAM, false, [](const QString&, UserDefaults&) { return SLOrmController::ormControllerRam(); }},
    {"ORM_PLIST", SLOrmController::ORM_PLIST, true,
     [](const QString& dir, UserDefaults&) -> std::shared_ptr<SLOrmController> {
       // Creating a folder that already exists succeeds, so this also works when the store is
       // reopened.
       QDir().mkpath(dir + "/records");
       return SLOrmController::ormControllerPlist(dir + "/records");
     }},
    {"ORM_DB", SLOrmController::ORM_DB, true,
     [](const QString& dir, UserDefaults&) -> std::shared_ptr<SLOrmController> {
       // The record passed in is a template: its key names the table and its fields give the
       // columns. It is not stored as a row, as the counts of models below show.
       return SLOrmController::ormControllerDb(dir + "/store.sqlite", fullRecord("Records"));
     }},
    {"ORM_USERDEFAULT", SLOrmController::ORM_USERDEFAULT, true,
     [](const QString&, UserDefaults& defaults) -> std::shared_ptr<SLOrmController> {
       // The name is the key of the stored key list and the prefix of each record's own entry, as
       // in Store and Store_k.
       return SLOrmController::ormControllerUserDefault("Store", defaults);
     }},
};

class SLOrmControllerTest : public testing::CapturedLogTest {
 protected:
  void SetUp() override {
    CapturedLogTest::SetUp();
    testing::registerTestRecords();
  }
  QTemporaryDir dir;
  // Members are initialized in declaration order, and this one needs dir's path, so it has to stay
  // below dir.
  UserDefaults defaults{dir.path() + "/defaults/UserDefaults.ini"};
};

TEST_F(SLOrmControllerTest, AddUpdateRemoveInEveryStoreKind) {
  for (const StoreKind& kind : kStoreKinds) {
    SCOPED_TRACE(kind.name);
    // All kinds share one folder and one defaults object but write to different places in them,
    // and each round ends with an empty store.
    auto store = kind.open(dir.path(), defaults);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->type(), kind.kind);
    EXPECT_EQ(store->typeDesc(), kind.name);

    auto first = fullRecord("k");
    EXPECT_FALSE(store->addObject(nullptr));
    EXPECT_FALSE(store->addObject(std::make_shared<SLOrmTest>())) << "a record without a key";
    EXPECT_TRUE(store->addObject(first));
    auto sameKey = fullRecord("k");
    sameKey->str = "second";
    EXPECT_FALSE(store->addObject(sameKey)) << "a taken key";
    // The pointers are compared: the store hands back the object it was given, so a later change
    // to that object is visible through the store. The refused record with the same key must not
    // have replaced it.
    EXPECT_EQ(store->objectforKey("k"), first);
    EXPECT_TRUE(store->updateObject(sameKey));
    EXPECT_EQ(store->objectforKey("k"), sameKey);
    EXPECT_EQ(store->objectforKey(""), nullptr);
    EXPECT_EQ(store->objectforKey("none"), nullptr);

    auto child = SLOrm::ormWithKey<SLOrmTestChild>("child");
    child->name = "only by update";
    EXPECT_TRUE(store->updateObject(child)) << "an update inserts a new key";
    // Two are left, "k" and "child"; the null, keyless and duplicate adds left nothing behind.
    EXPECT_EQ(store->objects().size(), 2);
    EXPECT_EQ(store->description(), QString("SL2OrmController %1 models 2").arg(kind.name));

    // A key that was never stored: nothing to remove from the files or the table.
    const bool unknownRemoved = store->removeObject(SLOrm::ormWithKey<SLOrmTest>("never"));
    // The memory and user-defaults stores answer true even for a key they never held, so true from
    // removeObject does not prove that a record was there.
    const bool expectRemoved = kind.kind == SLOrmController::ORM_RAM || kind.kind == SLOrmController::ORM_USERDEFAULT;
    EXPECT_EQ(unknownRemoved, expectRemoved);
    EXPECT_FALSE(store->removeObject(nullptr));

    if (kind.backed) {
      // The first store is still open here, so changes must have been written as they were made
      // and not when the store is destroyed.
      auto reopened = kind.open(dir.path(), defaults);
      ASSERT_TRUE(reopened);
      EXPECT_EQ(reopened->models().size(), 2);
      const auto back = reopened->objectforKey("k");
      ASSERT_TRUE(back);
      EXPECT_EQ(back->properties().value("str"), "second");
      EXPECT_EQ(back->properties(), sameKey->properties());
      // The cast works only if loading rebuilt the record as its own class and not as a plain base
      // record.
      const auto backChild = std::dynamic_pointer_cast<SLOrmTestChild>(reopened->objectforKey("child"));
      ASSERT_TRUE(backChild) << "the record stored by update alone is read back with its class";
      EXPECT_EQ(backChild->name, "only by update");
      for (const QString& key : {QString("k"), QString("child")}) {
        EXPECT_EQ(reopened->objectforKey(key)->properties().value("uno"), store->objectforKey(key)->properties().value("uno"));
        EXPECT_EQ(reopened->objectforKey(key)->properties().value("date"), store->objectforKey(key)->properties().value("date"));
        EXPECT_EQ(reopened->objectforKey(key)->properties().value("blob"), store->objectforKey(key)->properties().value("blob"));
        EXPECT_EQ(reopened->objectforKey(key)->properties().value("dict"), store->objectforKey(key)->properties().value("dict"));
      }
    }

    EXPECT_TRUE(store->removeObject(sameKey));
    EXPECT_TRUE(store->removeObject(child));
    EXPECT_TRUE(store->models().isEmpty());
    if (kind.backed) {
      // Opening once more shows that the removals reached the backing and not just the memory.
      auto reopened = kind.open(dir.path(), defaults);
      ASSERT_TRUE(reopened);
      EXPECT_TRUE(reopened->models().isEmpty());
    }
  }
  EXPECT_EQ(SLOrmController::typeDescFor(0), "ERROR NO TYPE");
  EXPECT_EQ(SLOrmController::typeDescFor(5), "ERROR NO TYPE");
}

TEST_F(SLOrmControllerTest, AFailingBackingLeavesTheStoreAsItWas) {
  // Each backed kind with a way to make its next write fail.
  const struct {
    const char* name;
    std::function<std::shared_ptr<SLOrmController>()> open;
    // Runs after the first record has been stored. It is empty where the failure comes from the
    // record itself or where writing was impossible from the start.
    std::function<void()> breakBacking;
  } cases[] = {
      {"ORM_PLIST",
       [&] {
         QDir().mkpath(dir.path() + "/p");
         return std::shared_ptr<SLOrmController>(SLOrmController::ormControllerPlist(dir.path() + "/p"));
       },
       [&] { QDir(dir.path() + "/p").removeRecursively(); }},
      {"ORM_DB",
       [&] { return std::shared_ptr<SLOrmController>(SLOrmController::ormControllerDb(dir.path() + "/d.sqlite", fullRecord("T"))); },
       [] {}},
      {"ORM_USERDEFAULT",
       [&] {
         // Static, because the store goes on writing through this object after the lambda has
         // returned; a local would be gone by then.
         static std::unique_ptr<UserDefaults> blocked;
         // An ordinary file takes the place where a folder is needed, so no file can be created
         // below that path.
         QFile(dir.path() + "/blocker").open(QIODevice::WriteOnly);
         blocked = std::make_unique<UserDefaults>(dir.path() + "/blocker/UserDefaults.ini");
         return std::shared_ptr<SLOrmController>(SLOrmController::ormControllerUserDefault("S", *blocked));
       },
       [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = c.open();
    ASSERT_TRUE(store);
    // The user defaults fail from the very first write, so there is no stored record to update
    // later and that part is skipped.
    const bool writable = std::string(c.name) != "ORM_USERDEFAULT";
    auto kept = fullRecord("kept");
    EXPECT_EQ(store->addObject(kept), writable);
    c.breakBacking();

    // Nothing a property list can hold, so neither a file, a row nor the defaults can take it
    // (and the user defaults here cannot be written at all).
    auto loose = SLOrm::ormWithKey<SLOrmLoose>("loose");
    loose->any = QVariant::fromValue(QPoint(1, 2));
    // The plist folder has been deleted by now, so even a normal record fails there. The other
    // kinds get a QPoint, which their formats cannot hold.
    auto unwritable = std::string(c.name) == "ORM_PLIST" ? fullRecord("new") : std::shared_ptr<SLOrm>(loose);
    // A copy of the map, so a record wrongly kept by the failed add would show up as a difference.
    const auto before = store->models();
    EXPECT_FALSE(store->addObject(unwritable));
    EXPECT_EQ(store->models(), before) << "a failed add keeps nothing in memory";

    if (writable) {
      // The same key as the stored record, so the update has something to replace and then to
      // restore.
      auto replacement = std::string(c.name) == "ORM_PLIST" ? fullRecord("kept") : std::shared_ptr<SLOrm>(SLOrm::ormWithKey<SLOrmLoose>("kept"));
      // For the plist case the cast gives null and the record stays as it is.
      if (auto l = std::dynamic_pointer_cast<SLOrmLoose>(replacement)) l->any = QVariant::fromValue(QPoint(3, 4));
      EXPECT_FALSE(store->updateObject(replacement));
      // This compares pointers, so the original object must be back, not an equal one.
      EXPECT_EQ(store->objectforKey("kept"), kept) << "a failed update puts the previous record back";
    }
  }
}

TEST_F(SLOrmControllerTest, AFailedRemovalKeepsTheRecord) {
  QDir().mkpath(dir.path() + "/p");
  auto store = SLOrmController::ormControllerPlist(dir.path() + "/p");
  auto record = fullRecord("r");
  ASSERT_TRUE(store->addObject(record));
  // A file the store cannot remove: its name made a folder with content.
  const QString file = dir.path() + "/p/" + record->pathx() + ".plist";
  ASSERT_TRUE(QFile::remove(file));
  // The content matters: QFile::remove does not delete folders, and a plain rmdir refuses one that
  // is not empty.
  ASSERT_TRUE(QDir().mkpath(file + "/content"));
  EXPECT_FALSE(store->removeObject(record));
  // Memory follows the disk: as long as the file could not be removed, the record stays available.
  EXPECT_EQ(store->objectforKey("r"), record);
  // A record whose file is already gone goes all the same.
  ASSERT_TRUE(QDir(file).removeRecursively());
  // A missing file is no failure for a record the store holds, whereas the same store answers
  // false for a key it never stored.
  EXPECT_TRUE(store->removeObject(record));
  EXPECT_EQ(store->objectforKey("r"), nullptr);
}

TEST_F(SLOrmControllerTest, PlistStoreLoadsOnlyVisiblePlistFilesAndTheFirstOfAKey) {
  const QString folder = dir.path() + "/load";
  QDir().mkpath(folder);
  // Files are written directly, without a store, so file name and key can differ. Each carries the
  // pathx "stale" to show that loading takes the path from the real file name. The lambda returns
  // nothing because ASSERT_TRUE needs a void function.
  const auto writeRecord = [&](const QString& file, const QString& key, const QString& str) {
    ASSERT_TRUE(PropertyList::writeFile(folder + "/" + file,
                                        QVariantMap{{"typex", "SLOrmTest"}, {"keyx", key}, {"str", str}, {"pathx", "stale"}})
                    .ok());
  };
  writeRecord("a.plist", "a", "a");
  writeRecord(".b.plist", "b", "b");
  writeRecord("c.txt", "c", "c");
  writeRecord("d1.plist", "d", "first");
  // Both d files hold the key "d". They are read in name order, so d1 wins and d2 is ignored.
  writeRecord("d2.plist", "d", "second");
  // An empty file is not a property list; it is skipped and the other files still load.
  QFile(folder + "/broken.plist").open(QIODevice::WriteOnly);
  auto store = SLOrmController::ormControllerPlist(folder);
  QStringList keys = store->models().keys();
  // Sorted so that the check does not depend on the order the map gives its keys in.
  keys.sort();
  EXPECT_EQ(keys, QStringList({"a", "d"}));
  EXPECT_EQ(std::dynamic_pointer_cast<SLOrmTest>(store->objectforKey("d"))->str, "first");
  // A record names the file it came from, so an update rewrites that file.
  auto a = std::dynamic_pointer_cast<SLOrmTest>(store->objectforKey("a"));
  EXPECT_EQ(a->pathx(), "a");
  a->str = "changed";
  ASSERT_TRUE(store->updateObject(a));
  // Read from the file itself, since the store would answer from memory.
  EXPECT_EQ(PropertyList::readFile(folder + "/a.plist").toMap().value("str"), "changed");
  // A fresh object for a stored key takes over its file instead of leaving a second one behind.
  auto fresh = SLOrm::ormWithKey<SLOrmTest>("a");
  fresh->str = "fresh";
  ASSERT_TRUE(store->updateObject(fresh));
  EXPECT_EQ(fresh->pathx(), "a");
  // With a second file for "a" left behind, a new store could load the older text, as the first
  // file of a key wins.
  EXPECT_EQ(SLOrmController::ormControllerPlist(folder)->objectforKey("a")->properties().value("str"), "fresh");
  // A folder that does not exist gives an empty store, not a null one.
  EXPECT_TRUE(SLOrmController::ormControllerPlist(dir.path() + "/missing")->models().isEmpty());
}

TEST_F(SLOrmControllerTest, UserDefaultsKeyListStaysCurrent) {
  // A key list naming a key without an entry: the others load, and the next change drops it.
  ASSERT_TRUE(defaults.setValue("S", QStringList({"a", "gone", "b,with comma"})).ok());
  // Each entry is named by the store name, an underscore and the record key. "gone" gets none on
  // purpose.
  for (const QString& key : {QString("a"), QString("b,with comma")})
    ASSERT_TRUE(defaults.setValue("S_" + key, QVariantMap{{"typex", "SLOrmTest"}, {"keyx", key}}).ok());
  auto store = SLOrmController::ormControllerUserDefault("S", defaults);
  QStringList keys = store->models().keys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"a", "b,with comma"}));
  ASSERT_TRUE(store->addObject(SLOrm::ormWithKey<SLOrmTest>("c")));
  // The change rewrites the list from the records held: "gone" disappears, the new key goes to the
  // end and the others keep their order. The key with a comma stays one item.
  EXPECT_EQ(defaults.stringListValue("S"), QStringList({"a", "b,with comma", "c"}));
  // Removal goes by key; the object passed here is not the one the store loaded.
  ASSERT_TRUE(store->removeObject(SLOrm::ormWithKey<SLOrmTest>("a")));
  EXPECT_EQ(defaults.stringListValue("S"), QStringList({"b,with comma", "c"}));
  // The record's entry has to go along with its place in the list, or it would stay behind
  // unreachable.
  EXPECT_FALSE(defaults.contains("S_a"));
  ASSERT_TRUE(store->updateObject(SLOrm::ormWithKey<SLOrmTest>("d")));
  EXPECT_EQ(defaults.stringListValue("S"), QStringList({"b,with comma", "c", "d"}));

  // A second object over the same path reads the file again, which shows that the changes were
  // saved and not just held by the first one.
  UserDefaults reread(defaults.path());
  auto reopened = SLOrmController::ormControllerUserDefault("S", reread);
  keys = reopened->models().keys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"b,with comma", "c", "d"}));
}

TEST_F(SLOrmControllerTest, DatabaseTableShapeAndHostileNames) {
  // A base record whose only values are a number, a string and a date.
  class Shape : public SLOrm {
   public:
    static const ClassInfo& staticClassInfo() {
      // The class name matters here: a template record without a key names the table after its
      // class.
      static const ClassInfo info(QStringLiteral("DbShapeRecord"), &SLOrm::staticClassInfo(),
                                  {fields::field("count", &Shape::count), fields::field("title", &Shape::title),
                                   fields::field("when", &Shape::when)},
                                  [] { return std::make_shared<Shape>(); });
      return info;
    }
    const ClassInfo& classInfo() const override { return staticClassInfo(); }
    qint64 count = 0;
    QString title = "t";
    QDateTime when = QDateTime::currentDateTimeUtc();
  };
  const QString path = dir.path() + "/shape.sqlite";
  {
    auto store = SLOrmControllerDb::open(path, std::make_shared<Shape>());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->name(), "DbShapeRecord");
    // The row number comes first, then the class's own fields, then the inherited keyx and typex.
    // There is no column for pathx.
    EXPECT_EQ(store->columnNames(), QStringList({"idx", "count", "title", "when", "keyx", "typex"}));
  }
  // The block above has closed its store, so this open meets an existing table and must take it
  // over without adding or repeating columns.
  auto again = SLOrmControllerDb::open(path, std::make_shared<Shape>());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->columnNames(), QStringList({"idx", "count", "title", "when", "keyx", "typex"}));

  // Table names come from record keys and values from anywhere: quoted and bound, never spliced.
  const QString hostile = "t\"; DROP TABLE \"DbShapeRecord\"; --";
  auto base = SLOrm::ormWithKey<SLOrmTest>(hostile);
  // Pasted between quotes unchanged, the quote in this key would end the table name early and the
  // rest would run as SQL that drops the table made above.
  auto store = SLOrmControllerDb::open(path, base);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->name(), hostile);
  // The same idea for values: this key would close a string literal if it were pasted into the
  // statement.
  auto record = fullRecord("'); DELETE FROM x; --");
  ASSERT_TRUE(store->addObject(record));
  auto reopened = SLOrmControllerDb::open(path, base);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(reopened->objectforKey(record->keyx()));
  EXPECT_EQ(reopened->objectforKey(record->keyx())->properties().value("str"), record->str);
  EXPECT_EQ(SLOrmControllerDb::open(path, std::make_shared<Shape>())->columnNames().size(), 6) << "the other table is still there";
  // A key with a null character in it cannot serve as a table name, so opening gives no store.
  EXPECT_FALSE(SLOrmControllerDb::open(path, SLOrm::ormWithKey<SLOrmTest>(QString("a") + QChar(0) + "b")));
  // Without a template there is neither a table name nor a set of columns.
  EXPECT_FALSE(SLOrmControllerDb::open(path, nullptr));
  // Opening creates a missing database file but not the folders above it.
  EXPECT_FALSE(SLOrmControllerDb::open(dir.path() + "/no/such/folder/x.sqlite", base));
  // A quote inside the name is doubled and the whole is wrapped in quotes, so a"b becomes "a""b".
  EXPECT_EQ(SLOrmControllerDb::quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace skylark
