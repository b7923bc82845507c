// The composer's file store on real folders: free names, folders zipped, inline places kept only
// when safe, removals, edited images in their own format, and each store's signal its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "composer/AttachmentController.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/SerialQueue.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

// Makes the parent folders first, so a test can name a nested path directly. A short write counts
// as failure, and the file is closed before the caller goes on.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One composer's file store with its signals recorded. Sources and stored files live in separate
// temporary folders, so a stored path can't be mistaken for its source. The folders are declared
// before the store and so outlast this reference to it. The signal handlers hold `this`, so a
// Store has to stay where it was made.
struct Store {
  QTemporaryDir sources, composer;
  std::shared_ptr<AttachmentController> store =
      std::make_shared<AttachmentController>(SerialQueue::create(QStringLiteral("test files")), QString());
  QList<AttachmentController*> signalled;
  QStringList failures;
  Store() {
    store->setAttachfolder(composer.path());
    // The row that attaches a file called "outgoing.eml" depends on this: the folder holds no such
    // file, yet the name counts as taken and the copy becomes "outgoing_1.eml".
    store->setReservedNames({QStringLiteral("outgoing.eml")});
    // Keeps the pointer the signal carries, not the store it was connected to, so tests can check
    // which store the signal names.
    QObject::connect(store.get(), &AttachmentController::changed, [this](AttachmentController* s) { signalled << s; });
    QObject::connect(store.get(), &AttachmentController::failed,
                     [this](AttachmentController*, const QString& m, const QString& d) { failures << m + QStringLiteral(": ") + d; });
  }
  QString source(const QString& relative, const QByteArray& bytes = "bytes") {
    const QString path = sources.filePath(relative);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
  }
  // Waits on the store's own queue: every job asked for before has answered on the main thread.
  void settle() {
    bool done = false;
    // The wait turns the event loop, which lets answers queued for the main thread arrive. A plain
    // blocking wait here would hold them up.
    store->whenSettled([&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, int(testing::kWaitBound.count())));
  }
  // Paths are taken relative to the composer's folder, so a file stored outside it would show a
  // leading "../" and fail the comparison.
  QStringList storedNames() const {
    QStringList names;
    for (const AttachmentPtr& r : store->content()) names << QDir(composer.path()).relativeFilePath(r->path().value_or(QString()));
    return names;
  }
  QStringList fileNames() const {
    QStringList names;
    for (const AttachmentPtr& r : store->content()) names << r->fileName();
    return names;
  }
};

// The edge cases of the store, one row each: what is given, what the folder and records hold.
struct Case {
  // Printed with each failure, since the test's parameter is only a row number.
  const char* what;
  // Only asks for the work. The test body settles the store afterwards, so a row needs no waiting
  // of its own.
  std::function<void(Store&)> act;
  QStringList stored;      // paths of the records below the composer's folder, in order
  // May differ from the stored name: a second "report.pdf" is stored as "report_1.pdf" but still
  // called "report.pdf". An empty entry means that the record was given no name.
  QStringList fileNames;   // the records' names
  int externals;           // records the strip shows
};

class AttachmentStoreTable : public ::testing::TestWithParam<int> {};

// The table is built on the first call and then shared, so the row numbers handed out below and
// the rows the tests look up come from one list.
const QList<Case>& cases() {
  static const QList<Case> table{
      {"the same file twice takes a free name the second time, both keep the source's name",
       [](Store& s) {
         const QString report = s.source(QStringLiteral("report.pdf"));
         s.store->addExternalAttachments({report});
         s.store->addExternalAttachments({report});
       },
       {"report.pdf", "report_1.pdf"}, {"report.pdf", "report.pdf"}, 2},
      {"a folder goes zipped under its name with zip for its extension; the next one takes a free name",
       [](Store& s) {
         // Writing a file inside creates the folder. ".album" is replaced, not extended, so both
         // folders want "Photos.zip" and the second becomes "Photos_1.zip".
         s.source(QStringLiteral("Photos.album/a.jpg"));
         s.source(QStringLiteral("Photos/b.jpg"));
         s.store->addExternalAttachments({s.sources.filePath(QStringLiteral("Photos.album"))});
         s.store->addExternalAttachments({s.sources.filePath(QStringLiteral("Photos"))});
       },
       {"Photos.zip", "Photos_1.zip"}, {"Photos.zip", "Photos.zip"}, 2},
      {"a missing path is skipped, the others come",
       [](Store& s) {
         // "gone.txt" is only a path, never written. It stands between two real files to show that
         // the one after it is still handled.
         s.store->addExternalAttachments({s.source(QStringLiteral("a.txt")), s.sources.filePath(QStringLiteral("gone.txt")),
                                          s.source(QStringLiteral("b.txt"))});
       },
       {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, 2},
      {"a file never takes the name of the message's spool",
       [](Store& s) { s.store->addExternalAttachments({s.source(QStringLiteral("outgoing.eml"))}); },
       {"outgoing_1.eml"}, {"outgoing.eml"}, 1},
      {"inline data with no bytes, or with no name to take, adds nothing",
       [](Store& s) {
         // The first call has a name but no bytes, the second has bytes but no name; either lack
         // alone is enough to add nothing.
         s.store->addInternalAttachmentUrl(QStringLiteral("/pics/a.png"), QByteArray(), {});
         s.store->addInternalAttachmentUrl(QString(), QByteArray("png"), {});
       },
       {}, {}, 0},
      {"inline data named by a URL ending in .. stays in the folder as image",
       [](Store& s) { s.store->addInternalAttachmentUrl(QStringLiteral("/pics/.."), QByteArray("png"), {}); },
       {"image"}, {""}, 0},
      {"an inline part keeps its place below its message's folder",
       [](Store& s) {
         // The part lies below "msg", so what follows that folder, "images/logo.png", is its
         // wanted place, subfolder included.
         auto part = AttachmentModel::init();
         part->setPath(s.source(QStringLiteral("msg/images/logo.png")));
         part->setFileName(QStringLiteral("logo.png"));
         s.store->addInternalAttachmentModel(part, s.sources.filePath(QStringLiteral("msg")), {});
       },
       {"images/logo.png"}, {"logo.png"}, 0},
      {"an inline part outside its message's folder goes under its last name",
       [](Store& s) {
         auto part = AttachmentModel::init();
         part->setPath(s.source(QStringLiteral("other/logo.png")));
         s.store->addInternalAttachmentModel(part, s.sources.filePath(QStringLiteral("msg")), {});
       },
       {"logo.png"}, {""}, 0},
      {"a place with .. in it never leads out of the folder",
       [](Store& s) {
         s.source(QStringLiteral("evil.png"));
         // This file is there to create "msg": the system can resolve "msg/../evil.png" only if
         // "msg" exists.
         s.source(QStringLiteral("msg/kept.png"));
         auto part = AttachmentModel::init();
         // Below the message's folder by its text, outside it once cleaned.
         part->setPath(s.sources.filePath(QStringLiteral("msg/../evil.png")));
         // By its text the path starts with the message's folder, but it cleans to "evil.png"
         // beside it, so only the last name is used.
         s.store->addInternalAttachmentModel(part, s.sources.filePath(QStringLiteral("msg")), {});
       },
       {"evil.png"}, {""}, 0},
      {"inline and external records mix in the content; the strip shows the external ones only",
       [](Store& s) {
         s.store->addInternalAttachmentPath(s.source(QStringLiteral("inline.png")), {});
         s.store->addExternalAttachments({s.source(QStringLiteral("doc.pdf"))});
       },
       {"inline.png", "doc.pdf"}, {"", "doc.pdf"}, 1},
  };
  return table;
}

TEST_P(AttachmentStoreTable, StoresAsTheCaseSays) {
  const Case& c = cases()[GetParam()];
  Store s;
  c.act(s);
  // Records land through the store's queue, so nothing below may be read before this.
  s.settle();
  EXPECT_EQ(s.storedNames(), c.stored) << c.what;
  EXPECT_EQ(s.fileNames(), c.fileNames) << c.what;
  EXPECT_EQ(s.store->arrangedObjects().size(), c.externals) << c.what;
  EXPECT_TRUE(s.store->pending().isEmpty()) << c.what;
  EXPECT_FALSE(s.store->busy()) << c.what;
  for (const AttachmentPtr& r : s.store->content()) {
    const QString path = r->path().value_or(QString());
    EXPECT_TRUE(QFileInfo(path).isFile()) << c.what << ": " << path.toStdString();
    // The trailing slash matters: without it a sibling such as "/tmp/ab" would pass as lying
    // inside "/tmp/a".
    EXPECT_TRUE(QDir::cleanPath(path).startsWith(QDir::cleanPath(s.composer.path()) + u'/')) << c.what << ": inside the folder";
  }
  // Nothing but the records' files, and no half-written temporary, lies in the folder.
  QStringList all;
  // Hidden files have to be asked for, otherwise names starting with a dot would be left out and
  // the next check could not fail.
  for (const QFileInfo& f : QDir(s.composer.path()).entryInfoList(QDir::Files | QDir::Hidden)) all << f.fileName();
  for (const QString& name : all) EXPECT_FALSE(name.startsWith(u'.')) << c.what << ": " << name.toStdString();
  EXPECT_TRUE(s.failures.isEmpty()) << c.what << ": " << s.failures.join(u'\n').toStdString();
  for (AttachmentController* named : s.signalled) EXPECT_EQ(named, s.store.get()) << c.what;
}

// The end of the range is exclusive, so the parameters are exactly the table's row numbers, and a
// new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentStoreTable, ::testing::Range(0, int(cases().size())));

TEST(AttachmentController, FreePathsStayInsideTheFolderWhateverTheWantedName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path();
  // Climbing paths, an absolute one, a bare "..", climbs from the middle of a path, and no name at
  // all.
  for (const QString& wanted : {QStringLiteral("../../etc/passwd"), QStringLiteral("/etc/passwd"), QStringLiteral(".."),
                                QStringLiteral("a/../../b"), QStringLiteral("images/../../x.png"), QString()}) {
    const QString path = AttachmentController::freePath(folder, wanted);
    ASSERT_FALSE(path.isEmpty()) << wanted.toStdString();
    // Cleaning resolves the ".." parts first; a raw path like folder/../x would also start with
    // the folder's text.
    EXPECT_TRUE(QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/')) << wanted.toStdString() << " -> " << path.toStdString();
  }
  EXPECT_EQ(AttachmentController::inlineWanted(QStringLiteral("/m/images/logo.png"), QStringLiteral("/m")), QStringLiteral("images/logo.png"));
  // Cleans to "/x/logo.png", which is outside "/m", so the last name is all that remains. The two
  // lines after it cover the folder itself, which gives its own name, and a path without any name,
  // which gives "image".
  EXPECT_EQ(AttachmentController::inlineWanted(QStringLiteral("/m/../x/logo.png"), QStringLiteral("/m")), QStringLiteral("logo.png"));
  EXPECT_EQ(AttachmentController::inlineWanted(QStringLiteral("/m/"), QStringLiteral("/m")), QStringLiteral("m"));
  EXPECT_EQ(AttachmentController::inlineWanted(QStringLiteral("/"), QString()), QStringLiteral("image"));
}

// Removing takes the record and its file; a file already gone is no error, and each removal is
// signalled.
TEST(AttachmentController, RemovingDeletesTheStoredFileAndAFileAlreadyGoneIsNoError) {
  Store s;
  s.store->addExternalAttachments({s.source(QStringLiteral("a.pdf")), s.source(QStringLiteral("b.pdf"))});
  s.settle();
  ASSERT_EQ(s.store->content().size(), 2);
  const AttachmentPtr a = s.store->content()[0], b = s.store->content()[1];
  const QString aPath = *a->path(), bPath = *b->path();
  // Deleted behind the store's back, so its record now points to a file that is gone.
  ASSERT_TRUE(QFile::remove(bPath));
  // Adding the files has already signalled, so the removals are counted from here.
  const qsizetype before = s.signalled.size();
  s.store->removeObject(a);
  s.store->removeObject(b);
  s.settle();
  EXPECT_TRUE(s.store->content().isEmpty());
  EXPECT_FALSE(QFile::exists(aPath));
  EXPECT_EQ(s.signalled.size(), before + 2);
  EXPECT_TRUE(s.failures.isEmpty()) << s.failures.join(u'\n').toStdString();
}

// An edited image keeps its name and holds the format the name says, written whole.
TEST(AttachmentController, AnEditedInlineImageKeepsItsOwnFormat) {
  Store s;
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  // The expected format is Qt's own name for it, which is "jpeg" for a ".jpg" file, so it can't be
  // taken from the extension.
  for (const auto& [name, format] : {std::pair{QStringLiteral("photo.png"), QByteArray("png")}, {QStringLiteral("photo.jpg"), QByteArray("jpeg")}}) {
    QString stored;
    // "old" is not image data, so the format check below can pass only after the edited image has
    // really been written.
    s.store->addInternalAttachmentUrl(QStringLiteral("/x/") + name, QByteArray("old"), [&](QString path) { stored = path; });
    s.settle();
    ASSERT_FALSE(stored.isEmpty()) << name.toStdString();
    // Stays empty until the callback runs, which tells "no answer yet" apart from an answer that
    // carries an error.
    std::optional<Error> written;
    s.store->replaceInternalAttachment(stored, image, [&](Error e) { written = e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, int(testing::kWaitBound.count())));
    EXPECT_TRUE(written->ok()) << written->description.toStdString();
    EXPECT_EQ(QFileInfo(stored).fileName(), name);
    EXPECT_EQ(QImageReader(stored).format(), format) << name.toStdString();
  }
  // One record from each of the two adds; replacing an image's contents brings no third.
  EXPECT_EQ(s.store->content().size(), 2) << "no record changes";
}

// A change of one composer's files is heard by that composer only.
TEST(AttachmentController, EachStoresSignalNamesItAndReachesItsOwnListenersOnly) {
  Store one, two;
  one.store->addExternalAttachments({one.source(QStringLiteral("a.pdf"))});
  one.settle();
  // The second store is settled too, so a signal that strayed to it would have arrived before the
  // check.
  two.settle();
  // Shows that a signal was sent at all; without it the empty list of the other store would prove
  // nothing.
  EXPECT_FALSE(one.signalled.isEmpty());
  EXPECT_TRUE(two.signalled.isEmpty());
}

// A large copy shows as pending with its name while it is on its way, then as the record.
TEST(AttachmentController, ACopyOnItsWayIsPendingUntilItLands) {
  Store s;
  const QString big = s.source(QStringLiteral("big.bin"), QByteArray(3 * 1024 * 1024, 'x'));
  s.store->addExternalAttachments({big});
  // The event loop does not turn between the request and settle(), and jobs answer on the main
  // thread, so the entry can't vanish during these checks. The assertion also guards the indexing
  // that follows.
  ASSERT_EQ(s.store->pending().size(), 1) << "at once, before the copy";
  EXPECT_EQ(s.store->pending()[0].name, QStringLiteral("big.bin"));
  EXPECT_EQ(s.store->pending()[0].total, 3 * 1024 * 1024);
  EXPECT_TRUE(s.store->busy());
  s.settle();
  EXPECT_TRUE(s.store->pending().isEmpty());
  ASSERT_EQ(s.store->content().size(), 1);
  EXPECT_EQ(readFile(*s.store->content()[0]->path()), readFile(big));
  quint64 measured = 0;
  bool done = false;
  s.store->measure([&](quint64 size) {
    measured = size;
    done = true;
  });
  // Waits on the flag, not on the size, because 0 would be a possible size. The callback stores
  // the size before it sets the flag.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, int(testing::kWaitBound.count())));
  EXPECT_EQ(measured, quint64(3 * 1024 * 1024));
}

}  // namespace
}  // namespace skylark
