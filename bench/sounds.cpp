// The custom sounds' costs: listing a Sounds folder of 500 files (against a QDir listing of the
// same folder in the same run), the main thread's part of adding a 40-MB file (a plain copy of it
// shown beside), building the Play Sound menu with 500 custom sounds (against the same menu with
// none; the list is read from memory, never from the disk), and a preview of an MP3 from the call
// to playing (against a bare QMediaPlayer started on the same file).
#include <QApplication>
#include <QAudioOutput>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "app/window/SoundEffectPlayer.h"
#include "platform/foundation/MainQueue.h"
#include "rules/model/ActionModel.h"
#include "rules/model/RuleCodes.h"
#include "rules/model/RuleMenuItem.h"
#include "rules/model/RulesModel.h"
#include "rules/model/CustomSoundsController.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kRounds = 15;

template <class Condition>
bool pumpUntil(Condition&& condition, int seconds = 30) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void writeFile(const QString& path, const QByteArray& head, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(head);
  f.resize(std::max<qint64>(size, head.size()));
}

const QByteArray kWav = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16);

// Two seconds of silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz): a valid MP3 without an
// encoder.
QByteArray silentMp3() {
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  frame[3] = char(0x64);
  QByteArray out;
  for (int i = 0; i < 77; ++i) out += frame;
  return out;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = QDir(dir.path()).filePath(QStringLiteral("Sounds"));
  QDir().mkpath(folder);
  for (int i = 0; i < 500; ++i) writeFile(QDir(folder).filePath(QStringLiteral("sound-%1.wav").arg(i, 3, 10, QLatin1Char('0'))), kWav, 64);

  // ---- Listing
  std::vector<double> load, qdir;
  for (int r = 0; r < kRounds; ++r) {
    QElapsedTimer t;
    t.start();
    QList<CustomSoundPtr> listed;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) listed << CustomSoundModel::initWithPath(QDir(folder).filePath(name));
    qdir.push_back(msSince(t));
    const auto sounds = CustomSoundsController::create(folder);
    bool done = false;
    t.restart();
    sounds->Load([&] { done = true; });
    pumpUntil([&] { return done; });
    load.push_back(msSince(t));
    if (sounds->GetData().size() != 500) std::printf("error: listed %lld sounds\n", qlonglong(sounds->GetData().size()));
  }
  std::printf("qdir_list_500_ms: %.3f\nsounds_load_500_ms: %.3f\n", median(qdir), median(load));

  // ---- Adding a 40-MB file: what the main thread spends (the call and its answer), and a plain copy.
  const QString big = QDir(dir.path()).filePath(QStringLiteral("big.wav"));
  writeFile(big, kWav + QByteArray(40 << 20, '\x01'), 40 << 20);
  std::vector<double> addMain, copy;
  for (int r = 0; r < 5; ++r) {
    const QString copyTarget = QDir(dir.path()).filePath(QStringLiteral("copy.wav"));
    QFile::remove(copyTarget);
    QElapsedTimer t;
    t.start();
    QFile::copy(big, copyTarget);
    copy.push_back(msSince(t));
    QFile::remove(QDir(folder).filePath(QStringLiteral("big.wav")));
    const auto sounds = CustomSoundsController::create(folder);
    double mainUs = 0;
    bool added = false;
    t.restart();
    sounds->AddCustomSound(big, [&](Error e) {
      QElapsedTimer answer;
      answer.start();
      if (!e.ok()) std::printf("error: %s\n", qPrintable(e.description));
      added = true;
      mainUs += double(answer.nsecsElapsed()) / 1e3;
    });
    mainUs += double(t.nsecsElapsed()) / 1e3;
    pumpUntil([&] { return added; }, 120);
    addMain.push_back(mainUs);
  }
  std::printf("copy_40mb_ms: %.2f\nsound_add_main_us: %.1f\n", median(copy), median(addMain));

  // ---- The Play Sound menu: 500 custom sounds from memory, against none.
  const auto sounds = CustomSoundsController::create(folder);
  bool loaded = false;
  sounds->Load([&] { loaded = true; });
  pumpUntil([&] { return loaded; });
  const RulePtr rule = RulesModel::initRule(false);
  const ActionPtr action = ActionModel::initWithRule(rule);
  action->setActionType(30);
  RuleMenuSources with, without;
  with.customSounds = [sounds] { return sounds->GetData(); };
  without.customSounds = [] { return QList<CustomSoundPtr>{}; };
  const auto menuUs = [&](const RuleMenuSources& sources) {
    std::vector<double> t;
    for (int r = 0; r < 200; ++r) {
      QElapsedTimer e;
      e.start();
      const RuleMenu menu = action->ActionFirstOptionMenuItems(sources);
      t.push_back(double(e.nsecsElapsed()) / 1e3);
      if (menu.isEmpty()) std::printf("error: empty menu\n");
    }
    return median(t);
  };
  std::printf("menu_build_none_us: %.1f\nmenu_build_main_us: %.1f\n", menuUs(without), menuUs(with));

  // ---- Preview of an MP3: the controller's play (its look-up on the worker, the player on the
  // main thread), against a bare media player on the same file.
  const QString mp3 = QDir(folder).filePath(QStringLiteral("preview.mp3"));
  {
    QFile f(mp3);
    if (f.open(QIODevice::WriteOnly)) f.write(silentMp3());
  }
  std::vector<double> bare, preview;
  // Without an audio output the player never plays: one bounded try says so.
  for (int r = 0; r < 5 && int(bare.size()) == r; ++r) {
    {
      // From the click: the player made, given its output and the file, and started.
      QElapsedTimer t;
      t.start();
      QMediaPlayer player;
      QAudioOutput output;
      player.setAudioOutput(&output);
      player.setSource(QUrl::fromLocalFile(mp3));
      player.play();
      if (pumpUntil([&] { return player.playbackState() == QMediaPlayer::PlayingState; }, 10)) bare.push_back(msSince(t));
      player.stop();
    }
    {
      auto player = std::make_shared<SoundEffectPlayer>();
      RuleSoundPorts ports{player, folder, {}};
      QElapsedTimer t;
      t.start();
      sounds->PlaySound(CustomSoundModel::initWithPath(mp3), ports);
      if (bare.size() == size_t(r + 1) && pumpUntil([&] {
            QMediaPlayer* p = player->mediaPlayerFor(mp3);
            return p && p->playbackState() == QMediaPlayer::PlayingState;
          }, 10))
        preview.push_back(msSince(t));
    }
  }
  if (bare.empty() || preview.empty()) std::printf("preview: not measured, no audio output plays here (%zu, %zu runs)\n", bare.size(), preview.size());
  else std::printf("bare_mediaplayer_start_ms: %.2f\npreview_start_ms: %.2f\n", median(bare), median(preview));
  return 0;
}
