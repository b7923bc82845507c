// Custom sounds play only as regular files of the Sounds folder found by name: a stored path
// elsewhere, a pipe, a device or a huge file plays nothing and shows the sound as missing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "RuleTestSupport.h"
#include "platform/foundation/KeyedArchive.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RulesModel.h"

namespace skylark {
namespace {

// Checks which stored sounds play, against a real temporary folder and a player that only records
// what it is handed. Each test builds its own fixture, puts files into its folder, then passes the
// fixture's ports to the sound under test. Since the ports go in with each call and not at
// construction, one sound object can be asked again after the folder has changed. Results are read
// from the recorded paths as well as from what Play returns.
struct SoundsFolder {
  QTemporaryDir dir;
  std::shared_ptr<rulestest::RecordingPlayer> player = std::make_shared<rulestest::RecordingPlayer>();
  RuleSoundPorts ports;
  SoundsFolder() {
    QDir(dir.path()).mkpath(QStringLiteral("Sounds"));
    ports.player = player;
    // canonicalFilePath gives an empty string for a folder that does not exist, so mkpath has to
    // come first.
    ports.soundsFolder = QFileInfo(dir.filePath(QStringLiteral("Sounds"))).canonicalFilePath();
    ports.systemTone = [](const QString& name) { return name == QLatin1String("Glass") ? QStringLiteral(":/tones/Glass.wav") : QString(); };
  }
  QString file(const QString& name, qint64 size = 64) {
    const QString path = QDir(ports.soundsFolder).filePath(name);
    QFile f(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));  // sparse: the size without the bytes
    return path;
  }
};

TEST(CustomSound, OnlyARegularFileOfTheSoundsFolderPlays) {
  SoundsFolder s;
  const QString ding = s.file(QStringLiteral("ding.mp3"));
  s.file(QStringLiteral("huge.m4a"), CustomSoundModel::kMostBytes + 1);
  // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(s.ports.soundsFolder).filePath(QStringLiteral("pipe.wav"))).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QDir(s.ports.soundsFolder).filePath(QStringLiteral("zero.wav"))));
  struct Case {
    const char* name;
    QString stored;
    QString plays;  // empty: nothing
  };
  // Only the last part of a stored path counts: "/elsewhere/ding.mp3" becomes ding.mp3, which the
  // folder holds, while "/etc/passwd" becomes passwd, which it does not.
  const QList<Case> cases{
      {"a file of the folder", ding, ding},
      {"the same name stored with another folder", QStringLiteral("/elsewhere/ding.mp3"), ding},
      {"a system file", QStringLiteral("/etc/passwd"), {}},
      {"a device", QStringLiteral("/dev/zero"), {}},
      {"a pipe in the folder", QDir(s.ports.soundsFolder).filePath(QStringLiteral("pipe.wav")), {}},
      {"a link out of the folder", QDir(s.ports.soundsFolder).filePath(QStringLiteral("zero.wav")), {}},
      {"a file past the size cap", QDir(s.ports.soundsFolder).filePath(QStringLiteral("huge.m4a")), {}},
      {"a file that is not there", QStringLiteral("/x/gone.aiff"), {}},
  };
  for (const Case& c : cases) {
    // One player serves all the cases, so an earlier case's entry would otherwise show up in this
    // one's list.
    s.player->played.clear();
    const CustomSoundPtr sound = CustomSoundModel::initWithPath(c.stored);
    EXPECT_EQ(sound->Play(s.ports), !c.plays.isEmpty()) << c.name;
    EXPECT_EQ(s.player->plays(), c.plays.isEmpty() ? QStringList{} : QStringList{c.plays}) << c.name;
    EXPECT_EQ(sound->isMissing(s.ports), c.plays.isEmpty()) << c.name;
  }
}

TEST(CustomSound, AStoredRuleNamingASystemFilePlaysNothingUntilTheFileIsInTheFolder) {
  SoundsFolder s;
  RulePtr rule = RulesModel::initRule(false);
  const ActionPtr a = ActionModel::initWithRule(rule);
  a->setActionType(30);
  a->setOptionFirstValue(CustomSoundModel::initWithPath(QStringLiteral("/etc/passwd")));
  rule->actionControllerx()->AddAction(a);
  // The rule goes through its stored form and back, so the sound tested below is the rebuilt one,
  // not the object made above.
  const RulePtr stored = RulesModel::initWithDictionary({{QStringLiteral("idx"), 1}, {QStringLiteral("infox"), rule->Info()}});
  ASSERT_TRUE(stored);
  const CustomSoundPtr sound = stored->actionControllerx()->GetData().first()->sound();
  ASSERT_TRUE(sound);
  EXPECT_FALSE(sound->Play(s.ports));
  EXPECT_TRUE(s.player->plays().isEmpty());
  // Once a sound of that name is in the folder, the next play finds it.
  const QString own = s.file(QStringLiteral("passwd"));
  EXPECT_TRUE(sound->Play(s.ports));
  // The stored path still names /etc/passwd; what reaches the player is the folder's own file.
  EXPECT_EQ(s.player->plays(), QStringList{own});
}

TEST(CustomSound, SystemSoundsAreTheProgramsTones) {
  SoundsFolder s;
  const CustomSoundPtr glass = CustomSoundModel::initWithSystemSound(QStringLiteral("Glass"));
  EXPECT_EQ(glass->fileName(), QStringLiteral("Glass"));
  // There is no file behind a system sound: its name goes through the systemTone port, which here
  // knows only "Glass".
  EXPECT_TRUE(glass->path().isEmpty());
  EXPECT_TRUE(glass->Play(s.ports));
  EXPECT_EQ(s.player->plays(), QStringList{QStringLiteral(":/tones/Glass.wav")});
  EXPECT_TRUE(glass->isEqualToCustomSound(*CustomSoundModel::initWithSystemSound(QStringLiteral("Glass"))));
  // Both have the file name "Glass", so equality must also tell a system sound from a custom one.
  EXPECT_FALSE(glass->isEqualToCustomSound(*CustomSoundModel::initWithPath(QStringLiteral("/d/Glass.aiff"))));
  // Only the last extension is dropped: "a.b.wav" gives "a.b", not "a".
  EXPECT_EQ(CustomSoundModel::initWithPath(QStringLiteral("/d/a.b.wav"))->fileName(), QStringLiteral("a.b"));
  // The archive of a system sound holds its three keys; a record without "systemSound" is custom.
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(glass));
  const Unarchived back = KeyedArchive::unarchive(bytes, RulesModel::archiveClasses());
  ASSERT_TRUE(back.ok());
  const auto decoded = back.value.objectAs<CustomSoundModel>();
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->isEqualToCustomSound(*glass));
  EXPECT_TRUE(decoded->systemSound());
}

}  // namespace
}  // namespace skylark
