// Discovery over a folder table: each layout gives its rows and reasons, and no plug-in code runs.
#include "plugins/PluginDiscovery.h"
#include "plugins/PluginMetadata.h"

#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

#include <gtest/gtest.h>

#include "PluginTestSupport.h"
#include "support/RequirePeer.h"

#include <unistd.h>

namespace skylark {
namespace {

using testing::PluginFolder;

// A copy of the sample whose metadata bytes are changed in place (same length, so the CBOR
// stays well-formed): another interface id, or another "api".
void patchCopy(const QString& path, const QByteArray& from, const QByteArray& to) {
  // Rewrites the whole file from memory after swapping `from` for `to`. The ASSERT macros return
  // from this helper alone, so a failed patch is recorded while its caller goes on.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  // A pattern that is not there would leave the copy a valid sample, and the case would then test
  // nothing of what its name says.
  ASSERT_TRUE(bytes.contains(from)) << from.toStdString();
  ASSERT_EQ(from.size(), to.size());
  bytes.replace(from, to);
  // readAll left the position at the end: without going back to 0 the patched bytes would be
  // appended after the old ones.
  f.seek(0);
  f.write(bytes);
}

// "file name | reason" per row, the reason empty for a candidate.
QStringList rowsOf(const QList<PluginInfo>& found, const QString& folder) {
  QStringList out;
  for (const PluginInfo& p : found) out << QDir(folder).relativeFilePath(p.path) + QStringLiteral(" | ") + p.refusal;
  return out;
}

// One case of the table: `make` fills an empty Plugins folder, `rows` are the lines rowsOf must
// give for it. A "%1" in a row stands for the full path of a.so, which is known only once the
// temporary folder exists.
struct Layout {
  const char* name;
  std::function<void(PluginFolder&)> make;
  QStringList rows;
};

TEST(PluginDiscovery, EachLayoutGivesItsRowsAndReasonsWithoutRunningPluginCode) {
  // 27 bytes long. The foreign id below ends in "1x", which brings it to the same 27, as patchCopy
  // demands equal lengths.
  const QByteArray iid = "it.quill.skylark.SLPlugin/1";
  const std::vector<Layout> table{
      {"valid", [](PluginFolder& f) { f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample.so")); },
       {QStringLiteral("sample.so | ")}},
      {"duplicate id: the first by path wins",
       [](PluginFolder& f) {
         f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("a.so"));
         // Both copies carry the sample's id. a.so sorts before b/b.so and stays a candidate; the
         // later one keeps its row, with the path of the winner in its reason.
         f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("b/b.so"));
       },
       {QStringLiteral("a.so | "), QStringLiteral("b/b.so | Another plug-in has the same identifier: %1")}},
      {"nested: only depth 1 and 2, only <name>/<name>.so",
       [](PluginFolder& f) {
         f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("outer/outer.so"));
         // inner.so lies three levels down and helper.so does not bear its folder's name, so
         // neither gets a row, not even a refused one. They are copies of the other plug-in, whose
         // id differs from the sample's, so a duplicate cannot explain their absence.
         f.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("outer/inner/inner.so"));
         f.install(SKYLARK_TEST_PLUGIN_FAULTY, QStringLiteral("outer/helper.so"));
       },
       {QStringLiteral("outer/outer.so | ")}},
      {"symlink",
       [](PluginFolder& f) {
         // The path is taken from Plugins, so ".." puts the real file beside that folder, outside
         // what is searched. The target is an ordinary valid copy: the link alone earns the
         // refusal.
         const QString real = f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("../elsewhere/real.so"));
         QFile::link(real, QDir(f.plugins).filePath(QStringLiteral("link.so")));
       },
       {QStringLiteral("link.so | A symbolic link")}},
      {"group-writable file",
       [](PluginFolder& f) {
         const QString p = f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("loose.so"));
         QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::WriteGroup);
       },
       {QStringLiteral("loose.so | Writable by other users")}},
      {"world-writable plug-in folder",
       [](PluginFolder& f) {
         const QString p = f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("open/open.so"));
         const QString folder = QFileInfo(p).absolutePath();
         QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOther);
       },
       {QStringLiteral("open/open.so | Its folder: Writable by other users")}},
      {"foreign interface id",
       [&](PluginFolder& f) {
         patchCopy(f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("foreign.so")), iid, "org.example.OtherApp.Ext/1x");
       },
       {QStringLiteral("foreign.so | Not a Skylark plug-in: it is made for org.example.OtherApp.Ext/1x")}},
      {"another framework version",
       [&](PluginFolder& f) {
         patchCopy(f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("v2.so")), iid, "it.quill.skylark.SLPlugin/2");
       },
       {QStringLiteral("v2.so | Built for another version of Skylark")}},
      {"api 9",
       [](PluginFolder& f) {
         // The literals are split because a hex escape takes every hex digit that follows:
         // "\x63api" would swallow the "a". The given length 5 counts one byte, the three letters
         // and the value byte.
         patchCopy(f.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("api9.so")), QByteArray("\x63" "api" "\x01", 5),
                   QByteArray("\x63" "api" "\x09", 5));
       },
       {QStringLiteral("api9.so | Built for another version of Skylark")}},
      {"junk",
       [](PluginFolder& f) {
         QFile junk(QDir(f.plugins).filePath(QStringLiteral("junk.so")));
         ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
         junk.write(QByteArray(4096, 'x'));
         junk.close();
         // Set by hand, as a new file's mode follows the umask: a group-writable one could be
         // refused for its permissions before its contents were looked at.
         junk.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
       },
       {QStringLiteral("junk.so | Not a Skylark plug-in")}},
  };
  for (const Layout& layout : table) {
    SCOPED_TRACE(layout.name);
    PluginFolder folder;
    layout.make(folder);
    const QList<PluginInfo> found = PluginDiscovery::discover(folder.plugins);
    QStringList expected = layout.rows;
    for (QString& row : expected)
      if (row.contains(QLatin1String("%1"))) row = row.arg(QDir(folder.plugins).filePath(QStringLiteral("a.so")));
    EXPECT_EQ(rowsOf(found, folder.plugins), expected);
    // Reading metadata ran nothing of any plug-in: no marker anywhere in the folder tree.
    QDirIterator it(folder.root, {QStringLiteral("*.ran")}, QDir::Files, QDirIterator::Subdirectories);
    // The search starts at the root, so it covers the symlink case's real file outside Plugins as
    // well. next() is evaluated only when the check fails, that is when there is an entry to name.
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
  }
}

// A file of another owner needs the right to give files away (root, or a user namespace);
// without it the case cannot be made here, which fails under CI.
TEST(PluginDiscovery, AFileOfAnotherOwnerIsRefused) {
  PluginFolder folder;
  const QString p = folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("foreign-owner.so"));
  // install has already set owner-only permissions, so after chown the owner is all that sets this
  // file apart from a valid one.
  if (::chown(QFile::encodeName(p).constData(), 65534, 65534) != 0) SKYLARK_MISSING_PEER("cannot give a file to another user here");
  const QList<PluginInfo> found = PluginDiscovery::discover(folder.plugins);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.first().refusal, QStringLiteral("Not owned by you"));
}

TEST(PluginDiscovery, AValidPluginsMetadataIsReadWhole) {
  PluginFolder folder;
  folder.install(SKYLARK_TEST_PLUGIN_SAMPLE, QStringLiteral("sample/sample.so"));
  const QList<PluginInfo> found = PluginDiscovery::discover(folder.plugins);
  ASSERT_EQ(found.size(), 1);
  const PluginInfo& p = found.first();
  EXPECT_EQ(p.id, QStringLiteral("org.example.skylark.sample"));
  EXPECT_EQ(p.name, QStringLiteral("Sample Footer"));
  EXPECT_EQ(p.author, QStringLiteral("The Skylark test suite"));
  EXPECT_EQ(p.hooks, (QStringList{QStringLiteral("slpStackMessageRenderFromHtml:message:"), QStringLiteral("slpPileMessageView:"),
                                  QStringLiteral("slpStackSendRfc:composer:"), QStringLiteral("slpStackComposerRenderHtmlFromHtml:composerInfo:"),
                                  QStringLiteral("slpMenuActionItem:"), QStringLiteral("slpRuleActionItem:"),
                                  QStringLiteral("slpMenuComposerItem:"), QStringLiteral("slpPileComposerView:")}));
  EXPECT_EQ(p.menuItems, (QList<PluginMenuDeclaration>{{QStringLiteral("remember"), QStringLiteral("Remember with Sample Footer")},
                                                       {QStringLiteral("trash"), QStringLiteral("Trash with Sample Footer")},
                                                       {QStringLiteral("reply"), QStringLiteral("Reply with Sample Footer")}}));
  EXPECT_EQ(p.composerMenuItems, (QList<PluginMenuDeclaration>{{QStringLiteral("note"), QStringLiteral("Note with Sample Footer")}}));
  EXPECT_EQ(p.settings.size(), 4);
  EXPECT_EQ(p.api, 1);
}

// The note read by hand gives what Qt's loader reads for the same file, and a cut or scrambled
// copy gives nothing rather than a read past its end.
TEST(PluginMetadata, TheNoteGivesWhatQtsLoaderReadsAndABrokenFileNothing) {
  PluginFolder folder;
  for (const char* built : {SKYLARK_TEST_PLUGIN_SAMPLE, SKYLARK_TEST_PLUGIN_FAULTY}) {
    const QJsonObject qt = QPluginLoader(QString::fromUtf8(built)).metaData();
    const PluginMetadata mine = PluginMetadata::read(QString::fromUtf8(built));
    // Without this, two readers that both found nothing would agree on empty values and pass.
    ASSERT_FALSE(mine.iid.isEmpty()) << built;
    EXPECT_EQ(mine.iid, qt.value(QStringLiteral("IID")).toString()) << built;
    EXPECT_EQ(mine.className, qt.value(QStringLiteral("className")).toString()) << built;
    EXPECT_EQ(mine.data.toJsonObject(), qt.value(QStringLiteral("MetaData")).toObject()) << built;
  }
  QFile built(QString::fromUtf8(SKYLARK_TEST_PLUGIN_SAMPLE));
  ASSERT_TRUE(built.open(QIODevice::ReadOnly));
  const QByteArray whole = built.readAll();
  const qsizetype note = whole.indexOf("qt-project!");
  // indexOf gives -1 when the name is missing, and the offsets taken from it below would then fall
  // before the array.
  ASSERT_GT(note, 0);
  QByteArray scrambledSize = whole;
  scrambledSize[note - 8] = char(0xff);  // the note's description size, past its segment
  scrambledSize[note - 7] = char(0xff);
  QByteArray badCbor = whole;
  // The name is 11 characters and a NUL, 12 bytes, and 4 more precede the CBOR: hence 16. 0xff is
  // CBOR's break code, which cannot begin an item.
  badCbor[note + 16] = char(0xff);  // the CBOR's first byte
  // The first cut, at 40 bytes from the start of the name, keeps the name and 24 bytes of CBOR:
  // the note is found but its data ends early.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"cut inside the note", whole.left(note + 40)},
               {"cut inside the program headers", whole.left(100)},
               {"a note size past its segment", scrambledSize},
               {"broken CBOR", badCbor},
               {"empty", QByteArray()}};
  for (const auto& c : cases) {
    const QString path = QDir(folder.plugins).filePath(QString::fromLatin1(c.name) + QStringLiteral(".so"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.bytes);
    // Closing flushes QFile's buffer; the read below opens the path anew and could otherwise see a
    // shorter file.
    f.close();
    const PluginMetadata read = PluginMetadata::read(path);
    EXPECT_TRUE(read.iid.isEmpty() && read.data.isEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace skylark
