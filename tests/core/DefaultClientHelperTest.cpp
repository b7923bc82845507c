// The default mail client through xdg-mime, against a scripted xdg-mime.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "PreferenceTestSupport.h"

using namespace skylark;
using namespace skylark::testing;

// Members are built in the order they are declared, and the helper needs that order: it takes the
// runner from xdg and keeps a pointer to defaults, whose file lies in dir. All of them must come
// before it.
class DefaultClientHelperTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  UserDefaults defaults{dir.path() + QStringLiteral("/defaults.ini")};
  FakeXdgMime xdg;
  DefaultClientHelper helper{xdg.runner(), &defaults};
  // Points the edits of mimeapps.list at the temporary folder; without this, giving up the default
  // could touch the real user's file.
  void SetUp() override { helper.setConfigFolder(dir.path()); }
};

TEST_F(DefaultClientHelperTest, OnlyOurExactDesktopFileCounts) {
  // The comparison respects case, and an empty handler is not ours. In the last row the right name
  // is set but xdg-mime cannot be run, so the answer is still no.
  const struct {
    const char* handler;
    bool installed;
    bool isDefault;
  } cases[] = {
      {"skylark.desktop", true, true},   {"Skylark.desktop", true, false}, {"thunderbird.desktop", true, false},
      {"", true, false},                 {"skylark.desktop", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    xdg.handler = QString::fromLatin1(c.handler);
    xdg.installed = c.installed;
    EXPECT_EQ(helper.IsDefault(), c.isDefault);
  }
  // The fake keeps every command line it was given; the first one shows the exact query sent.
  EXPECT_EQ(xdg.commands.first(), "xdg-mime query default x-scheme-handler/mailto");
}

TEST_F(DefaultClientHelperTest, TakingOverRecordsTheHandlerAndGivingUpRestoresIt) {
  // Someone else's handler is in place first, so BecomeDefault has something to record.
  xdg.handler = QStringLiteral("org.gnome.Evolution.desktop");
  ASSERT_TRUE(helper.BecomeDefault().ok());
  EXPECT_EQ(xdg.handler, DefaultClientHelper::kDesktopFile);
  // Taking over twice keeps the first record, not ourselves.
  ASSERT_TRUE(helper.BecomeDefault().ok());
  // Had the second call recorded the current handler, this would be our own desktop file and
  // giving up would change nothing.
  EXPECT_EQ(helper.RecordedHandler(), "org.gnome.Evolution.desktop");
  // The record survives the helper (a later run gives up what an earlier one took).
  DefaultClientHelper later(xdg.runner(), &defaults);
  // The new helper shares only the runner and the defaults with the first, so the handler can only
  // come from the stored record.
  ASSERT_TRUE(later.GiveUpDefault().ok());
  EXPECT_EQ(xdg.handler, "org.gnome.Evolution.desktop");
  EXPECT_EQ(xdg.commands.last(), "xdg-mime default org.gnome.Evolution.desktop x-scheme-handler/mailto");
}

// With no handler to give back (none recorded, or a record no desktop file could be), our entries
// leave the user's mimeapps.list and the desktop's own choice applies; xdg-mime is never handed
// the hostile record.
TEST_F(DefaultClientHelperTest, NothingRecordedOrAHostileRecordTakesOnlyOurEntriesOut) {
  // Lies in the folder passed to setConfigFolder, which is where the helper looks for it.
  const QString list = dir.filePath(QStringLiteral("mimeapps.list"));
  // Three cases in the default section: a key with only our entry loses its whole line, a key
  // shared with another program loses just our entry, and a foreign key stays. The association in
  // the first section must stay too.
  const QByteArray before =
      "[Added Associations]\nx-scheme-handler/mailto=skylark.desktop;\n"
      "[Default Applications]\nx-scheme-handler/mailto=skylark.desktop;\nmessage/rfc822=skylark.desktop;other.desktop;\n"
      "text/html=firefox.desktop\n";
  const QByteArray after =
      "[Added Associations]\nx-scheme-handler/mailto=skylark.desktop;\n"
      "[Default Applications]\nmessage/rfc822=other.desktop;\ntext/html=firefox.desktop\n";
  // ASSERT_TRUE works only in a function returning void, which this lambda is. The file is flushed
  // and closed when f goes out of scope.
  auto write = [&] {
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  };
  auto read = [&] {
    QFile f(list);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  xdg.handler = DefaultClientHelper::kDesktopFile;
  write();
  EXPECT_TRUE(helper.GiveUpDefault().ok());
  EXPECT_EQ(read(), after);
  // Each record breaks one rule for a desktop file name: it looks like an option, climbs out of
  // the folder, holds a space, lacks the .desktop ending, or carries shell characters.
  for (const char* hostile : {"--help.desktop", "../x.desktop", "a b.desktop", "evil", "x.desktop;rm -rf ~"}) {
    SCOPED_TRACE(hostile);
    // Stores the record directly under the key, since BecomeDefault would only save what xdg-mime
    // reports.
    ASSERT_TRUE(defaults.setValue(DefaultClientHelper::kPreviousHandlerKey, QString::fromLatin1(hostile)).ok());
    // The previous call already removed our entries, so the list is restored for each record;
    // otherwise the check would pass with nothing left to do.
    write();
    // Drops commands from earlier calls, so the empty list below speaks for this call alone.
    xdg.commands.clear();
    EXPECT_TRUE(helper.GiveUpDefault().ok());
    EXPECT_TRUE(xdg.commands.isEmpty());
    EXPECT_EQ(read(), after);
  }
}

// Taking over reports the failure, while CurrentHandler gives an empty name, the same as when no
// handler is set.
TEST_F(DefaultClientHelperTest, AMissingXdgMimeIsAnError) {
  xdg.installed = false;
  EXPECT_FALSE(helper.BecomeDefault().ok());
  EXPECT_EQ(helper.CurrentHandler(), "");
}

TEST(RunCommandTest, PassesArgumentsWithoutAShell) {
  // A shell would end the command at the semicolon and expand $HOME. Both come back as written,
  // joined by echo's single space.
  const CommandResult r = RunCommand(QStringLiteral("/bin/echo"), {QStringLiteral("a;b"), QStringLiteral("$HOME")});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a;b $HOME\n");
  // A program that cannot be launched is told by started, not by an exit code.
  EXPECT_FALSE(RunCommand(QStringLiteral("/nonexistent/xdg-mime"), {}).started);
}

// The real xdg-mime in a temporary XDG home: ticked, we are the handler; unticked, the handler
// recorded before is again; with none recorded, our entry leaves mimeapps.list and the desktop's
// own choice (here: none) applies.
class RealXdgMimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves saved_ empty and the environment unchanged, so TearDown has nothing to
    // restore.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) GTEST_SKIP() << "xdg-mime is not installed";
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. TearDown relies on this difference to unset or restore.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"}) saved_[name] = qgetenv(name);
    QDir(dir.path()).mkpath(QStringLiteral("data/applications"));
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    // Both names used by the tests get a desktop file, so xdg-mime deals with entries that exist.
    for (const char* app : {"skylark", "other"}) {
      QFile f(dir.filePath(QStringLiteral("data/applications/%1.desktop").arg(QLatin1String(app))));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + app + "\nExec=/bin/true %u\n");
    }
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    // The system-wide folders are replaced as well, so no installed mail program can show up as
    // the handler.
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "");
    // Must be the same folder as XDG_CONFIG_HOME above, so that the helper edits the list xdg-mime
    // writes.
    helper.setConfigFolder(dir.filePath(QStringLiteral("config")));
  }
  void TearDown() override {
    for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
      if (it->second.isNull()) qunsetenv(it->first.c_str());
      else qputenv(it->first.c_str(), it->second);
    }
  }
  // Asks the real tool directly, past the helper, as an independent check. The child process
  // inherits the variables set in SetUp, and trimming removes the newline it prints.
  QString xdg(const QStringList& args) const { return QString::fromUtf8(RunCommand(QStringLiteral("xdg-mime"), args).output).trimmed(); }

  QTemporaryDir dir;
  UserDefaults defaults{dir.path() + QStringLiteral("/defaults.ini")};
  DefaultClientHelper helper{RunCommand, &defaults};
  std::map<std::string, QByteArray> saved_;
};

TEST_F(RealXdgMimeTest, UntickingGivesBackTheHandlerBefore) {
  xdg({QStringLiteral("default"), QStringLiteral("other.desktop"), DefaultClientHelper::kMailtoType});
  ASSERT_EQ(helper.CurrentHandler(), "other.desktop");
  ASSERT_TRUE(helper.BecomeDefault().ok());
  EXPECT_TRUE(helper.IsDefault());
  // Taking over covers the message type as well as mailto.
  EXPECT_EQ(xdg({QStringLiteral("query"), QStringLiteral("default"), DefaultClientHelper::kMessageType}), "skylark.desktop");
  ASSERT_TRUE(helper.GiveUpDefault().ok());
  EXPECT_EQ(helper.CurrentHandler(), "other.desktop");
}

TEST_F(RealXdgMimeTest, WithNoHandlerBeforeOursIsTakenOutAndTheDesktopsChoiceApplies) {
  // The test means something only if no handler exists at the start, so it stops here otherwise.
  ASSERT_EQ(helper.CurrentHandler(), "");
  ASSERT_TRUE(helper.BecomeDefault().ok());
  EXPECT_TRUE(helper.IsDefault());
  ASSERT_TRUE(helper.GiveUpDefault().ok());
  EXPECT_FALSE(helper.IsDefault());
  QFile list(dir.filePath(QStringLiteral("config/mimeapps.list")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  // Searches the whole file, so our name may not remain in any section or for any type.
  EXPECT_FALSE(list.readAll().contains("skylark.desktop"));
}
