// Where the data folder is found, and preparing it: every subfolder made, a new root private,
// Tmp emptied without following links out of it.
#include "platform/foundation/DataFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace skylark {
namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray* value) : name_(name), had_(qEnvironmentVariableIsSet(name)),
                                                        old_(qgetenv(name)) {
    if (value) qputenv(name, *value);
    else qunsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST(DataFolder, RootFromTheEnvironment) {
  const QString home = QDir::homePath();
  struct Case {
    const char* skylarkHome;  // nullptr: unset
    const char* xdgDataHome;
    QString root;
  };
  const std::vector<Case> cases = {
      {"/srv/skylark", "/xdg", "/srv/skylark"},
      {"/srv/skylark/", nullptr, "/srv/skylark"},
      {"", "/xdg", "/xdg/Skylark"},  // empty counts as unset
      {nullptr, "/xdg", "/xdg/Skylark"},
      {nullptr, "relative/xdg", home + "/.local/share/Skylark"},  // a relative XDG path is ignored
      {nullptr, nullptr, home + "/.local/share/Skylark"},
  };
  for (const Case& c : cases) {
    const QByteArray a = c.skylarkHome, b = c.xdgDataHome;
    ScopedEnv s("SKYLARK_HOME", c.skylarkHome ? &a : nullptr);
    ScopedEnv x("XDG_DATA_HOME", c.xdgDataHome ? &b : nullptr);
    EXPECT_EQ(DataFolder::root(), c.root);
    EXPECT_EQ(DataFolder::path(DataFolder::Subfolder::General), c.root + "/General");
  }
}

TEST(DataFolder, PrepareMakesTheStartSubfoldersAndEmptiesTmp) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QByteArray root = (temp.path() + "/home").toUtf8();
  ScopedEnv s("SKYLARK_HOME", &root);
  ASSERT_TRUE(DataFolder::prepare().ok());
  for (auto sub : DataFolder::allSubfolders())
    EXPECT_EQ(QFileInfo(DataFolder::path(sub)).isDir(), DataFolder::madeAtStart(sub)) << DataFolder::subfolderName(sub).toStdString();
  EXPECT_FALSE(DataFolder::madeAtStart(DataFolder::Subfolder::AppleScripts));
  EXPECT_FALSE(DataFolder::madeAtStart(DataFolder::Subfolder::ExchangeLogs));
  EXPECT_EQ(QFileInfo(DataFolder::root()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_EQ(DataFolder::allSubfolders().size(), 12);

  // Tmp holds a file, a folder and a link to a folder outside: the outside survives.
  const QString tmp = DataFolder::path(DataFolder::Subfolder::Tmp);
  const QString outside = temp.path() + "/outside";
  QDir().mkpath(outside);
  QFile keep(outside + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  QDir().mkpath(tmp + "/sub/deeper");
  QFile f(tmp + "/.hidden");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ASSERT_TRUE(QFile::link(outside, tmp + "/link"));
  ASSERT_TRUE(DataFolder::prepare().ok());
  EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST(DataFolder, PrepareReportsAFolderItCannotMake) {
  QTemporaryDir temp;
  QFile blocker(temp.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QByteArray root = (temp.path() + "/file/home").toUtf8();
  ScopedEnv s("SKYLARK_HOME", &root);
  const Error error = DataFolder::prepare();
  EXPECT_FALSE(error.ok());
  EXPECT_TRUE(error.description.contains(temp.path()));
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// Under a loose umask too, the folders plug-ins come from and write to are the user's alone.
TEST(DataFolder, ThePluginFoldersAreMadePrivate) {
  QTemporaryDir dir;
  const QByteArray root = dir.filePath(QStringLiteral("data")).toUtf8();
  ScopedEnv s("SKYLARK_HOME", &root);
  const mode_t old = ::umask(002);
  const Error made = DataFolder::prepare();
  ::umask(old);
  ASSERT_TRUE(made.ok()) << made.description.toStdString();
  for (const auto sub : {DataFolder::Subfolder::Plugins, DataFolder::Subfolder::PluginsData}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(DataFolder::path(sub)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << DataFolder::subfolderName(sub).toStdString();
  }
}

}  // namespace
}  // namespace skylark
