// The user's scripts: the listing's checks as a table, and calls of real child processes (an
// echo, every parameter kind, a number past 32 bits kept whole, an unknown kind that runs nothing,
// a time-out that ends the script's whole group, an answer that is not JSON).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/PlainTextOpener.h"
#include "platform/process/ProcessRunner.h"
#include "scripting/AppleScriptsController.h"
#include "scripting/ScriptFolder.h"
#include "scripting/TCallScript.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

// The calls answer through the event loop, so it turns while the test waits on a state.
bool pumpUntil(const std::function<bool()>& c) {
  // The comma expression first handles events for up to 5 ms, then gives the value of c(), so the
  // condition is looked at after each turn of the loop.
  return testing::waitFor([&] { return QCoreApplication::processEvents(QEventLoop::AllEvents, 5), c(); });
}

// The scripts lie in a subfolder of the temporary folder. Markers, outside files and settings go
// in the parent, where they do not show up in the listing.
class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.filePath(QStringLiteral("AppleScripts"));
    // mkpath leaves the mode to the umask. The chmod after it fixes the mode at 0700, since a
    // folder that others may write would make every script in it refused.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
  }
  // The mode is set by chmod after writing, so the umask has no say in it. The file is closed
  // before that because Linux refuses to execute a file that is still open for writing.
  QString write(const QString& name, const QByteArray& text, mode_t mode = 0700) {
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
  }
  // Turns the asynchronous call into one that returns its answer. If none comes, the caller gets a
  // failed answer reading "no answer", so its checks fail with a message instead of reading an
  // empty optional.
  ScriptAnswer run(const QString& path, const QList<ScriptParameter>& parameters = {}, int limitMs = 20000) {
    std::optional<ScriptAnswer> answer;
    TCallScript::call(path, QStringLiteral("processmessage"), parameters, [&](ScriptAnswer a) { answer = std::move(a); },
                      limitMs);
    EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    return answer.value_or(ScriptAnswer{false, {}, QStringLiteral("no answer")});
  }

  QTemporaryDir dir;
  QString folder;
};

// The letters a to f at the start of the names fix the sorted order, because the listing is
// compared with the table index by index.
TEST_F(Scripts, TheListingShowsEachEntryWithWhetherItMayRun) {
  write(QStringLiteral("a-runs.sh"), "#!/bin/sh\n");
  write(QStringLiteral("b-not-executable.sh"), "#!/bin/sh\n", 0600);
  // Mode 0770 lets the owner execute the file, so the group's write permission alone must be what
  // refuses it.
  write(QStringLiteral("c-group-writable.sh"), "#!/bin/sh\n", 0770);
  // The target may run, so the reason has to come from the entry being a link and not from what it
  // points to.
  ASSERT_EQ(::symlink(QFile::encodeName(QDir(folder).filePath(QStringLiteral("a-runs.sh"))).constData(),
                      QFile::encodeName(QDir(folder).filePath(QStringLiteral("d-link.sh"))).constData()), 0);
  QDir(folder).mkdir(QStringLiteral("e-folder"));
  // Giving a file to another user needs root. Without it the listing has five entries, and the
  // last row of the table is not reached because the loop follows the entries.
  const bool canChown = ::geteuid() == 0;
  if (canChown) {
    const QString other = write(QStringLiteral("f-other-owner.sh"), "#!/bin/sh\n");
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
  }
  // An empty reason stands for an entry that may run.
  const struct {
    const char* name;
    const char* reason;
  } expected[] = {{"a-runs.sh", ""},
                  {"b-not-executable.sh", "Not executable"},
                  {"c-group-writable.sh", "Writable by other users"},
                  {"d-link.sh", "A symbolic link"},
                  {"e-folder", "A folder"},
                  {"f-other-owner.sh", "Not owned by you"}};
  const QList<ScriptEntry> entries = ScriptFolder::list(folder);
  // Fatal on a mismatch, since the loop below uses the entries' indexes on the table.
  ASSERT_EQ(entries.size(), canChown ? 6 : 5);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, QLatin1String(expected[i].name));
    EXPECT_EQ(entries[i].reason, QLatin1String(expected[i].reason)) << expected[i].name;
  }
  // A folder others may write makes nothing in it runnable.
  ::chmod(QFile::encodeName(folder).constData(), 0777);
  // The first entry is a-runs.sh, which had no reason against it a moment ago; only the folder's
  // mode has changed since.
  EXPECT_FALSE(ScriptFolder::list(folder).first().runnable());
  ::chmod(QFile::encodeName(folder).constData(), 0700);
}

TEST_F(Scripts, AnEchoGetsTheHandlerAndEveryParameterKindAndANumberPast32BitsStaysWhole) {
  // cat sends its input back, so the answer is the very JSON that the call wrote to the script.
  const QString echo = write(QStringLiteral("echo.sh"), "#!/bin/sh\ncat\n");
  // This is 1099511627783. Cut to 32 bits it would be 7, so a narrowing anywhere on the way there
  // or back shows.
  const qint64 big = (qint64(1) << 40) + 7;
  // The same number is placed inside a record, to cover nested values as well as a parameter of
  // its own.
  QJsonObject message{{QStringLiteral("subject"), QStringLiteral("Journey: read me")}, {QStringLiteral("idx"), big}};
  const QList<ScriptParameter> parameters = {
      {ScriptParameter::Kind::Text, QStringLiteral("h\u00e9llo \"quoted\"")},
      {ScriptParameter::Kind::Integer, big},
      {ScriptParameter::Kind::Real, 2.5},
      {ScriptParameter::Kind::Boolean, true},
      {ScriptParameter::Kind::Date, QStringLiteral("2026-12-29T11:00:00Z")},
      {ScriptParameter::Kind::Record, message},
      {ScriptParameter::Kind::List, QJsonArray{1, QStringLiteral("two")}},
  };
  const ScriptAnswer answer = run(echo, parameters);
  ASSERT_TRUE(answer.ok) << answer.error.toStdString();
  const QJsonObject got = answer.value.toObject();
  EXPECT_EQ(got.value(QStringLiteral("handler")).toString(), QStringLiteral("processmessage"));
  const QJsonArray list = got.value(QStringLiteral("parameters")).toArray();
  ASSERT_EQ(list.size(), parameters.size());
  // In the order of the parameters above, as both are walked with one index.
  const char* kinds[] = {"text", "integer", "real", "boolean", "date", "record", "list"};
  for (qsizetype i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].toObject().value(QStringLiteral("kind")).toString(), QLatin1String(kinds[i]));
    EXPECT_EQ(list[i].toObject().value(QStringLiteral("value")), parameters[i].value) << kinds[i];
  }
  // toInteger reads 64 bits; toInt would give its default of 0 for a number that does not fit an
  // int.
  EXPECT_EQ(list[1].toObject().value(QStringLiteral("value")).toInteger(), big);
  EXPECT_EQ(list[5].toObject().value(QStringLiteral("value")).toObject().value(QStringLiteral("idx")).toInteger(), big);
}

TEST_F(Scripts, AnUnknownKindRunsNothingAndAFailureSaysWhy) {
  // The script creates this file when it runs, so its absence shows that no process got as far as
  // the script's first command.
  const QString marker = dir.filePath(QStringLiteral("ran"));
  const QString touches = write(QStringLiteral("touch.sh"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\necho 1\n");
  const ScriptAnswer unknown = run(touches, {{ScriptParameter::Kind::Unknown, 1}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_FALSE(unknown.error.isEmpty());
  EXPECT_FALSE(QFile::exists(marker)) << "a call with an unknown parameter kind runs nothing";
  // The same script without the bad parameter succeeds and leaves the marker, which shows that the
  // missing file above was due to the refusal and not to the script.
  EXPECT_TRUE(run(touches).ok);
  EXPECT_TRUE(QFile::exists(marker));

  // Each script fails at another stage: one exits normally with half an object, one exits with 3
  // and a line on standard error, one prints 2,000,000 bytes. Those zero bytes are not JSON
  // either, so the size has to be reported ahead of the format.
  const struct {
    const char* name;
    QByteArray text;
    const char* error;
  } cases[] = {{"broken.sh", "#!/bin/sh\necho '{\"half\":'\n", "The script broken.sh answered something that is not JSON."},
               {"fails.sh", "#!/bin/sh\necho nope >&2\nexit 3\n", "The script fails.sh ended with status 3: nope"},
               {"chatty.sh", "#!/bin/sh\nhead -c 2000000 /dev/zero\n", "The script chatty.sh printed more than 1 MB."}};
  for (const auto& c : cases) {
    const ScriptAnswer a = run(write(QString::fromLatin1(c.name), c.text));
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.error, QLatin1String(c.error));
  }
  // A direct call applies the listing's check too, and gives the same reason, "Not executable".
  const ScriptAnswer notExecutable = run(write(QStringLiteral("plain.sh"), "#!/bin/sh\necho 1\n", 0600));
  EXPECT_EQ(notExecutable.error, QStringLiteral("The script plain.sh cannot run: Not executable"));
}

TEST_F(Scripts, ATimeOutEndsTheScriptAndWhatItStarted) {
  const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
  // The shell starts a sleep in the background, notes its process id and waits for it. Ending the
  // shell alone would leave the sleep running, which is what the end of this test looks for.
  const QString hangs =
      write(QStringLiteral("hangs.sh"), "#!/bin/sh\nsleep 300 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
  QElapsedTimer took;
  took.start();
  const ScriptAnswer answer = run(hangs, {}, 500);
  EXPECT_GE(took.elapsed(), 500) << "the script was stopped before its time was up";
  EXPECT_FALSE(answer.ok);
  // The limit of 500 ms is told to the user in seconds, as 0.5.
  EXPECT_EQ(answer.error, QStringLiteral("The script hangs.sh did not finish within 0.5 seconds."));
  QFile f(pidFile);
  // The shell's redirection creates the file before echo fills it, so existing is not enough. A
  // new QFileInfo on each turn avoids a remembered size.
  ASSERT_TRUE(pumpUntil([&] { return f.exists() && QFileInfo(f).size() > 0; }));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const pid_t child = pid_t(f.readAll().trimmed().toLongLong());
  // Text that is no number would read as 0, and as there is no /proc/0, the check below would then
  // pass without having looked at a process.
  ASSERT_GT(child, 0);
  // Reaped by its parent shell's end; gone from the process table, or a zombie no longer running.
  EXPECT_TRUE(pumpUntil([&] {
    // The line reads like "1234 (sleep) S ...", so the state is field 2 when split at spaces. That
    // holds because the name sleep has no space in it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    return stat.readAll().split(' ').value(2) == "Z";
  })) << "the script's own child outlived the time-out";
}

// The controller's listing changes only through its worker: Add copies the file in private to the
// user (even from a file others may write), a second Add of the name is refused, Remove takes it
// out; the runnable list is what the menus get.
TEST_F(Scripts, AddCopiesAScriptInPrivateAndRemoveTakesItOut) {
  AppleScriptsController scripts(folder);
  int changes = 0;
  scripts.setChanged([&] { ++changes; });
  const QString outside = dir.filePath(QStringLiteral("file-it.sh"));
  {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ncat\n");
  }
  ::chmod(QFile::encodeName(outside).constData(), 0666);
  // A file that is listed but may not run, so that entries() and runnable() must give different
  // counts below.
  write(QStringLiteral("plain.txt"), "notes\n", 0600);
  // Takes a function that starts the work and hands it a completion callback, then pumps until
  // that is called. The fallback is an error, so a callback that never comes cannot pass for
  // success.
  auto wait = [&](auto start) {
    std::optional<Error> result;
    start([&](Error e) { result = e; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    return result.value_or(Error(kSkylarkErrorDomain, 99, QStringLiteral("no answer")));
  };
  EXPECT_TRUE(wait([&](auto done) { scripts.add(outside, done); }).ok());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(QDir(folder).filePath(QStringLiteral("file-it.sh"))).constData(), &st), 0);
  // The source had mode 0666, so the copy neither takes over its permissions nor lacks the execute
  // permission it needs to run.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Read without pumping again: the listing has to be up to date by the time the completion
  // callback is called.
  ASSERT_EQ(scripts.entries().size(), 2);
  ASSERT_EQ(scripts.runnable().size(), 1);
  EXPECT_EQ(scripts.runnable().first().name, QStringLiteral("file-it.sh"));
  const Error again = wait([&](auto done) { scripts.add(outside, done); });
  EXPECT_EQ(again.description, QStringLiteral("A script named \"file-it.sh\" is already there."));
  // From the scripts folder this path leads to the file outside, which exists, so joining the name
  // to the folder unchecked would delete it.
  EXPECT_EQ(wait([&](auto done) { scripts.remove(QStringLiteral("../file-it.sh"), done); }).description,
            QStringLiteral("There is no such script."));
  EXPECT_TRUE(QFile::exists(outside)) << "a name is never a path";
  EXPECT_TRUE(wait([&](auto done) { scripts.remove(QStringLiteral("file-it.sh"), done); }).ok());
  EXPECT_TRUE(scripts.runnable().isEmpty());
  // A lower bound, because the test leaves open whether the refused calls report a change too.
  EXPECT_GE(changes, 3);
}

// Edit hands the script to the desktop's plain-text application, found with the real xdg-mime and
// started with the real gio, never to the handler of the script's own type (which would run it).
// A desktop that names no plain-text application, or one not installed, is an error said.
TEST_F(Scripts, EditOpensTheScriptInThePlainTextApplicationAndNeverRunsIt) {
  ASSERT_FALSE(ProcessRunner::find(QStringLiteral("xdg-mime")).isEmpty()) << "xdg-utils is not installed";
  ASSERT_FALSE(ProcessRunner::find(QStringLiteral("gio")).isEmpty()) << "libglib2.0-bin is not installed";
  const QString data = dir.filePath(QStringLiteral("data")), config = dir.filePath(QStringLiteral("config"));
  QDir().mkpath(data + QStringLiteral("/applications"));
  QDir().mkpath(config);
  const QString opened = dir.filePath(QStringLiteral("opened")), marker = dir.filePath(QStringLiteral("ran"));
  // Like the fixture's write, but it takes a full path, as these files must lie outside the
  // scripts folder.
  const auto writeFile = [](const QString& path, const QByteArray& text, mode_t mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
  };
  // The text application records what it was given; the shell-script handler would run it.
  const QString recorder = dir.filePath(QStringLiteral("recorder.sh"));
  // printf adds no newline, so what is recorded can be compared with the script's path exactly.
  writeFile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.toUtf8() + "'\n", 0700);
  writeFile(data + QStringLiteral("/applications/skylark-test-text.desktop"),
            "[Desktop Entry]\nType=Application\nName=Text\nExec=" + recorder.toUtf8() + " %f\n", 0600);
  writeFile(data + QStringLiteral("/applications/skylark-test-runner.desktop"),
            "[Desktop Entry]\nType=Application\nName=Runner\nExec=/bin/sh %f\nMimeType=application/x-shellscript;\n", 0600);
  // Writes the whole file anew for each case. The script types keep the runner as their default
  // throughout, and text is added to the same group, so the cases differ only in what is set for
  // plain text.
  const auto defaults = [&](const QByteArray& text) {
    writeFile(config + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\napplication/x-shellscript=skylark-test-runner.desktop\n"
              "application/x-executable=skylark-test-runner.desktop\n" + text, 0600);
  };
  // The space in the name checks that the path arrives as one argument: the recorder notes just
  // its first.
  const QString script = write(QStringLiteral("file it.sh"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");

  // qgetenv gives an empty value both for an unset variable and for an empty one, so set is kept
  // apart to restore each as it was.
  struct Saved {
    const char* name;
    QByteArray value;
    bool set;
  };
  QList<Saved> saved;
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"})
    saved << Saved{name, qgetenv(name), qEnvironmentVariableIsSet(name)};
  qputenv("XDG_DATA_HOME", data.toUtf8());
  // Points to a folder that is not there. Left unset, it would fall back to the system's folders,
  // and applications installed on the machine could decide the result.
  qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toUtf8());
  qputenv("XDG_CONFIG_HOME", config.toUtf8());
  qputenv("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("none")).toUtf8());
  // With a desktop named here, that desktop's own mimeapps list could take precedence over the one
  // written above.
  qunsetenv("XDG_CURRENT_DESKTOP");

  defaults("text/plain=skylark-test-text.desktop\n");
  const Error error = PlainTextOpener::open(script);
  EXPECT_FALSE(error) << error.description.toStdString();
  // The application runs as a process of its own and may write after open has returned, so its
  // output is waited for.
  EXPECT_TRUE(pumpUntil([&] { return QFile::exists(opened) && QFileInfo(opened).size() > 0; }));
  QFile got(opened);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(got.readAll()), script);
  EXPECT_FALSE(QFile::exists(marker)) << "the script ran";

  const struct {
    QByteArray defaults;
    int code;
    const char* text;
  } failures[] = {{"", PlainTextOpener::kErrorNoDefault, "The desktop names no application for plain text."},
                  // xdg-mime names no application whose file is not there.
                  {"text/plain=skylark-missing.desktop\n", PlainTextOpener::kErrorNoDefault,
                   "The desktop names no application for plain text."}};
  for (const auto& f : failures) {
    defaults(f.defaults);
    const Error e = PlainTextOpener::open(script);
    EXPECT_EQ(e.code, f.code) << f.text;
    EXPECT_EQ(e.description, QLatin1String(f.text));
  }
  EXPECT_FALSE(QFile::exists(marker)) << "the script ran";
  // An answer that is no plain desktop file name finds nothing, wherever it points.
  for (const char* id : {"../applications/skylark-test-runner.desktop", "applications/skylark-test-text.desktop", "recorder.sh", ".desktop"})
    EXPECT_TRUE(PlainTextOpener::desktopFile(QString::fromLatin1(id), {data, dir.path()}).isEmpty()) << id;
  // The same folder with a proper name is found, so the refusals above are due to the names and
  // not to where the search looked.
  EXPECT_EQ(PlainTextOpener::desktopFile(QStringLiteral("skylark-test-text.desktop"), {data}),
            data + QStringLiteral("/applications/skylark-test-text.desktop"));

  // The environment belongs to the whole process, so tests run after this one would otherwise look
  // in the temporary folders.
  for (const Saved& s : saved)
    if (s.set) qputenv(s.name, s.value);
    else qunsetenv(s.name);
}

}  // namespace
}  // namespace skylark
