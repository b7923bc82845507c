// The custom sounds' one list over the Sounds folder: what a listing takes (regular files of one
// level, never through a link, at most 500, in name order), what Add admits and how it writes
// (a sound's content, a hidden name first, no replacing, nothing half-written left listed even
// when the program is killed mid-copy), Remove, and the change notice once per change.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "core/LogSink.h"
#include "platform/foundation/NotificationCenter.h"
#include "rules/model/CustomSoundsController.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

const char* const kKillFolderVariable = "SKYLARK_SOUNDS_KILL_FOLDER";
const char* const kKillSourceVariable = "SKYLARK_SOUNDS_KILL_SOURCE";

template <class Condition>
bool pumpUntil(Condition&& condition) {
  return testing::waitFor([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

// A file that begins as `head` says and is `size` bytes long.
void writeSound(const QString& path, const QByteArray& head, qint64 size = 64) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(head), head.size());
  ASSERT_TRUE(f.resize(std::max<qint64>(size, head.size())));
}

const QByteArray kWav = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
const QByteArray kAiff = QByteArray("FORM\x00\x00\x00\x24" "AIFF", 12);
const QByteArray kMp3 = QByteArray("ID3\x04\x00\x00", 6);
const QByteArray kM4a = QByteArray("\x00\x00\x00\x20" "ftypM4A ", 12);

QStringList names(const QList<CustomSoundPtr>& sounds) {
  QStringList out;
  for (const CustomSoundPtr& s : sounds) out << QFileInfo(s->path()).fileName();
  return out;
}

// Counts the change notices posted while it lives.
struct NoticeCount {
  std::atomic<int> count{0};
  NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
      kCustomSoundsTableChanged, nullptr, [this](const Notification&) { ++count; });
};

// Once this returns, every notice posted before it has been delivered: posts keep their order.
void flushNotices() {
  std::atomic<bool> marker{false};
  auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("sounds-test-marker"), nullptr,
                                                               [&](const Notification&) { marker = true; });
  NotificationCenter::defaultCenter().postAsync(Notification(QStringLiteral("sounds-test-marker")));
  EXPECT_TRUE(pumpUntil([&] { return marker.load(); }));
}

// The list once loaded, the load's own notice (if any) delivered.
QList<CustomSoundPtr> loaded(const std::shared_ptr<CustomSoundsController>& sounds) {
  bool done = false;
  sounds->Load([&] { done = true; });
  EXPECT_TRUE(pumpUntil([&] { return done; }));
  flushNotices();
  return sounds->GetData();
}

Error addAndWait(CustomSoundsController& sounds, const QString& source) {
  std::optional<Error> answer;
  sounds.AddCustomSound(source, [&](Error e) { answer = std::move(e); });
  EXPECT_TRUE(pumpUntil([&] { return answer.has_value(); }));
  return answer.value_or(Error(kSkylarkErrorDomain, 99, QStringLiteral("no answer")));
}

TEST(CustomSoundsLoad, ListsRegularFilesOfOneLevelInNameOrderAndNothingElse) {
  QTemporaryDir dir;
  const QDir d(dir.path());
  writeSound(d.filePath(QStringLiteral("chime.caf")), "x");  // any extension the folder holds
  writeSound(d.filePath(QStringLiteral("Bell.wav")), kWav);
  writeSound(d.filePath(QStringLiteral("alarm.mp3")), kMp3);
  writeSound(d.filePath(QStringLiteral(".hidden.wav")), kWav);
  ASSERT_TRUE(d.mkpath(QStringLiteral("extra")));
  writeSound(d.filePath(QStringLiteral("extra/a.wav")), kWav);
  ASSERT_TRUE(QFile::link(d.filePath(QStringLiteral("Bell.wav")), d.filePath(QStringLiteral("link.wav"))));
  ASSERT_TRUE(QFile::link(QStringLiteral("/"), d.filePath(QStringLiteral("root"))));
  ASSERT_EQ(::symlink("loop", QFile::encodeName(d.filePath(QStringLiteral("loop"))).constData()), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(d.filePath(QStringLiteral("pipe.wav"))).constData(), 0600), 0);
  const auto sounds = CustomSoundsController::create(dir.path());
  EXPECT_EQ(names(loaded(sounds)), (QStringList{QStringLiteral("alarm.mp3"), QStringLiteral("Bell.wav"), QStringLiteral("chime.caf")}));
  EXPECT_TRUE(sounds->loaded());
}

TEST(CustomSoundsLoad, AFolderOfMoreThanFiveHundredFilesListsTheFirstFiveHundredByName) {
  QTemporaryDir dir;
  for (int i = 0; i < 501; ++i) writeSound(QDir(dir.path()).filePath(QStringLiteral("s%1.wav").arg(i, 3, 10, QLatin1Char('0'))), kWav);
  const QList<CustomSoundPtr> list = loaded(CustomSoundsController::create(dir.path()));
  ASSERT_EQ(list.size(), CustomSoundsController::kMostSounds);
  EXPECT_EQ(QFileInfo(list.first()->path()).fileName(), QStringLiteral("s000.wav"));
  EXPECT_EQ(QFileInfo(list.last()->path()).fileName(), QStringLiteral("s499.wav"));
}

TEST(CustomSoundsLoad, AMissingFolderIsAnEmptyListAndOnlyAChangedListIsAnnounced) {
  QTemporaryDir dir;
  NoticeCount notices;
  const auto sounds = CustomSoundsController::create(QDir(dir.path()).filePath(QStringLiteral("absent")));
  EXPECT_TRUE(loaded(sounds).isEmpty());
  writeSound(QDir(dir.path()).filePath(QStringLiteral("x.wav")), kWav);
  const auto present = CustomSoundsController::create(dir.path());
  EXPECT_EQ(loaded(present).size(), 1);
  EXPECT_EQ(loaded(present).size(), 1);  // the same list again: no notice
  // An empty folder leaves the list as it was; the second list's first load changed it, its
  // second found it unchanged.
  EXPECT_EQ(notices.count, 1);
}

struct AddCase {
  const char* name;
  const char* file;
  QByteArray head;
  qint64 size;  // -1: a named pipe
  const char* says;  // empty: added
};

class CustomSoundsAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(CustomSoundsAdd, AdmitsOnlyARegularSoundFileOfAdmittedSizeUnderANewName) {
  const AddCase& c = GetParam();
  QTemporaryDir from, to;
  const QString source = from.filePath(QString::fromUtf8(c.file));
  if (c.size < 0) ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
  else writeSound(source, c.head, c.size);
  writeSound(to.filePath(QStringLiteral("Taken.wav")), kWav, 200);
  const auto sounds = CustomSoundsController::create(to.path());
  loaded(sounds);
  NoticeCount notices;
  const Error error = addAndWait(*sounds, source);
  const bool added = QByteArray(c.says).isEmpty();
  EXPECT_EQ(error.ok(), added) << error.description.toStdString();
  EXPECT_TRUE(error.description.contains(QString::fromUtf8(c.says))) << error.description.toStdString();
  const QString target = to.filePath(QString::fromUtf8(c.file));
  QStringList expected{QStringLiteral("Taken.wav")};
  if (added) {
    expected << QString::fromUtf8(c.file);
    EXPECT_EQ(QFileInfo(target).size(), c.size);
  } else if (QString::fromUtf8(c.file) != QStringLiteral("Taken.wav")) {
    EXPECT_FALSE(QFileInfo::exists(target));
  } else {
    EXPECT_EQ(QFileInfo(target).size(), 200) << "the file the folder held stays as it was";
  }
  EXPECT_EQ(names(sounds->GetData()), expected);
  flushNotices();
  EXPECT_EQ(notices.count, added ? 1 : 0) << "one notice per change";
  // Nothing half-written is left beside the sounds.
  EXPECT_EQ(QDir(to.path()).entryList(QDir::Files | QDir::Hidden).size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomSoundsAdd,
    ::testing::Values(AddCase{"Wav", "bell.mp3", kMp3, 4096, ""}, AddCase{"UpperCaseAiff", "Gong.AIFF", kAiff, 64, ""},
                      AddCase{"WaveFile", "Ding.wav", kWav, 64, ""}, AddCase{"Mp4Audio", "Tone.m4a", kM4a, 64, ""},
                      AddCase{"TextNamedMp3", "notes.mp3", QByteArray("Dear all,\n"), 64, "not a sound"},
                      AddCase{"Pipe", "pipe.mp3", {}, -1, "could not be read"},
                      AddCase{"SixtyMegabytes", "huge.wav", kWav, 60LL * 1024 * 1024, "larger than"},
                      AddCase{"NameTaken", "Taken.wav", kWav, 64, "already holds"},
                      AddCase{"HiddenName", ".secret.wav", kWav, 64, "cannot start with a dot"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CustomSoundsAddTwice, TwoAdditionsOfOneNameAtOnceAddItOnceAndLeaveNoHalfFile) {
  QTemporaryDir from1, from2, to;
  writeSound(from1.filePath(QStringLiteral("bell.wav")), kWav, 8 << 20);
  writeSound(from2.filePath(QStringLiteral("bell.wav")), kWav, 6 << 20);
  // Two lists over one folder, each with its own worker: the copies run side by side.
  const auto first = CustomSoundsController::create(to.path());
  const auto second = CustomSoundsController::create(to.path());
  std::optional<Error> a, b;
  first->AddCustomSound(from1.filePath(QStringLiteral("bell.wav")), [&](Error e) { a = std::move(e); });
  second->AddCustomSound(from2.filePath(QStringLiteral("bell.wav")), [&](Error e) { b = std::move(e); });
  ASSERT_TRUE(pumpUntil([&] { return a && b; }));
  EXPECT_NE(a->ok(), b->ok()) << a->description.toStdString() << " / " << b->description.toStdString();
  const Error& refused = a->ok() ? *b : *a;
  EXPECT_TRUE(refused.description.contains(QStringLiteral("already holds"))) << refused.description.toStdString();
  EXPECT_EQ(QDir(to.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("bell.wav")});
  EXPECT_EQ(QFileInfo(to.filePath(QStringLiteral("bell.wav"))).size(), a->ok() ? 8 << 20 : 6 << 20);
}

// Run only as the child of the test below: adds the file and is killed once part of it is written.
TEST(CustomSoundsKill, DISABLED_ChildIsKilledMidCopy) {
  const QString folder = qEnvironmentVariable(kKillFolderVariable), source = qEnvironmentVariable(kKillSourceVariable);
  ASSERT_FALSE(folder.isEmpty());
  const auto sounds = CustomSoundsController::create(folder, [](qint64 written) {
    if (written >= (1 << 20)) ::kill(::getpid(), SIGKILL);
  });
  (void)addAndWait(*sounds, source);  // never answers: the kill comes first
  FAIL() << "the copy ended without the kill";
}

TEST(CustomSoundsKill, AProgramKilledMidCopyLeavesNoListedSound) {
  QTemporaryDir from, to;
  const QString source = from.filePath(QStringLiteral("long.wav"));
  writeSound(source, kWav, 40LL << 20);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kKillFolderVariable), to.path());
  env.insert(QString::fromLatin1(kKillSourceVariable), source);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=CustomSoundsKill.DISABLED_ChildIsKilledMidCopy")});
  ASSERT_TRUE(child.waitForFinished(60000));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
  // The copy under way was there, under its hidden name, when the child died.
  ASSERT_EQ(QDir(to.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  const auto sounds = CustomSoundsController::create(to.path());
  EXPECT_TRUE(loaded(sounds).isEmpty());
  EXPECT_TRUE(QDir(to.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the next listing tidies the cut-off copy";
  // And the same file can be added afterwards.
  EXPECT_TRUE(addAndWait(*sounds, source).ok());
  EXPECT_EQ(names(sounds->GetData()), QStringList{QStringLiteral("long.wav")});
}

TEST(CustomSoundsRemove, RemovesTheEntryAndTheFileAndAFileAlreadyGoneIsLoggedAndTheEntryGoes) {
  QTemporaryDir to, elsewhere;
  writeSound(to.filePath(QStringLiteral("Bell.wav")), kWav);
  writeSound(to.filePath(QStringLiteral("Gone.wav")), kWav);
  writeSound(elsewhere.filePath(QStringLiteral("Bell.wav")), kWav);
  const auto sounds = CustomSoundsController::create(to.path());
  const QList<CustomSoundPtr> list = loaded(sounds);
  ASSERT_EQ(list.size(), 2);
  NoticeCount notices;
  bool first = false;
  sounds->RemoveCustomSound(list[0], [&] { first = true; });
  EXPECT_EQ(names(sounds->GetData()), QStringList{QStringLiteral("Gone.wav")}) << "the entry goes at once";
  ASSERT_TRUE(pumpUntil([&] { return first; }));
  EXPECT_FALSE(QFileInfo::exists(to.filePath(QStringLiteral("Bell.wav"))));
  EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("Bell.wav")))) << "only the folder's file of that name";
  // Deleted by other means meanwhile: the row goes all the same, and the log says why.
  ASSERT_TRUE(QFile::remove(to.filePath(QStringLiteral("Gone.wav"))));
  auto log = std::make_shared<MemoryLogSink>();
  QStringList logged;
  {
    ScopedLogSink capture(log);
    bool second = false;
    sounds->RemoveCustomSound(list[1], [&] { second = true; });
    ASSERT_TRUE(pumpUntil([&] { return second; }));
    logged = log->lines().filter(QStringLiteral("sound"));
  }
  EXPECT_TRUE(sounds->GetData().isEmpty());
  ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
  EXPECT_TRUE(logged.first().contains(QStringLiteral("Cannot remove sound"))) << logged.first().toStdString();
  flushNotices();
  EXPECT_EQ(notices.count, 2);
}

TEST(CustomSoundsRemove, AListingUnderWayWhenASoundIsRemovedDoesNotBringItBack) {
  QTemporaryDir to;
  writeSound(to.filePath(QStringLiteral("Bell.wav")), kWav);
  const auto sounds = CustomSoundsController::create(to.path());
  const QList<CustomSoundPtr> list = loaded(sounds);
  ASSERT_EQ(list.size(), 1);
  // The listing is queued first, so it reads the folder while the file is still there.
  bool listed = false, removed = false;
  sounds->Load([&] { listed = true; });
  sounds->RemoveCustomSound(list[0], [&] { removed = true; });
  ASSERT_TRUE(pumpUntil([&] { return listed && removed; }));
  EXPECT_TRUE(sounds->GetData().isEmpty()) << names(sounds->GetData()).join(u',').toStdString();
}

}  // namespace
}  // namespace skylark
