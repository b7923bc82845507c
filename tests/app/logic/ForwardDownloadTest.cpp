// The download before a forward: the composer opens only with every file on disk, a file that
// did not come is named whatever the download answered, and the user's answer decides the rest.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include "app/logic/ForwardDownload.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/MainQueue.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

struct Forward {
  QTemporaryDir dir;
  LightModelPtr message = LightModel::initVoidExtended();
  QList<AttachmentPtr> parts;
  int opened = 0, stops = 0;
  bool answerAtOnce = false;
  bool hold = false;  // the download answers only when the test calls `held`
  std::function<void(const Error&)> held;  // the download answers inside its call (its answer is posted first)
  std::shared_ptr<ForwardDownload> download;

  // Each file named in `arrive` is written by the download; `started` false: none starts.
  Forward(const QStringList& names, const QStringList& arrive, bool started = true, Error answer = {}) {
    for (const QString& name : names) {
      auto a = AttachmentModel::init();
      a->setInternalx(0);
      a->setFileName(name);
      a->setPath(dir.filePath(name));
      parts << a;
    }
    message->extReal()->attachments.set(parts);
    ForwardDownload::Ports ports;
    ports.download = [this, arrive, started, answer](const LightModelPtr&, std::function<void(const Error&)> done) {
      if (!started) return false;
      if (hold) {
        held = done;
        return true;
      }
      for (const QString& name : arrive) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write("data") == 4);
      }
      // Answered from another thread, as the account's connection does.
      if (answerAtOnce) done(answer);
      else std::thread([done, answer] { done(answer); }).detach();
      return true;
    };
    ports.openComposer = [this](const LightModelPtr&) { ++opened; };
    ports.stopDownload = [this](const LightModelPtr&) { ++stops; };
    download = ForwardDownload::create(message, ports);
  }
  bool settle() {
    return MainQueue::shared()->pumpUntil([&] { return download->state() != ForwardDownload::State::Downloading; },
                                          testing::kWaitBound);
  }
};

TEST(ForwardDownload, TheOutcomeIsWhatLiesOnDiskNotWhatTheDownloadSaid) {
  using State = ForwardDownload::State;
  struct Case {
    const char* what;
    QStringList names, arrive;
    bool started;
    Error answer;
    State state;
    QStringList missing;
    int opened;
  };
  const Case cases[] = {
      {"every file came: the composer opens", {"contract.pdf", "plan.png"}, {"contract.pdf", "plan.png"}, true, {}, State::Forwarded, {}, 1},
      {"one did not come though the download said nothing", {"contract.pdf", "plan.png"}, {"contract.pdf"}, true, {}, State::Missing, {"plan.png"}, 0},
      {"the download failed and nothing came", {"contract.pdf"}, {}, true, Error(QStringLiteral("test"), 1, QStringLiteral("dropped")),
       State::Missing, {"contract.pdf"}, 0},
      {"no download could start", {"contract.pdf"}, {}, false, {}, State::Missing, {"contract.pdf"}, 0},
  };
  for (const Case& c : cases) {
    Forward f(c.names, c.arrive, c.started, c.answer);
    f.download->start();
    ASSERT_TRUE(f.settle()) << c.what;
    EXPECT_EQ(f.download->files(), c.names) << c.what;
    EXPECT_EQ(f.download->state(), c.state) << c.what;
    EXPECT_EQ(f.download->missing(), c.missing) << c.what;
    EXPECT_EQ(f.opened, c.opened) << c.what;
    if (!c.missing.isEmpty())
      EXPECT_TRUE(f.download->statusText().contains(c.missing.first())) << c.what << ": the missing file is named";
  }
}

TEST(ForwardDownload, TheUserForwardsWithoutTheMissingFilesOrCancels) {
  {
    Forward f({"contract.pdf"}, {});
    f.download->start();
    ASSERT_TRUE(f.settle());
    f.download->forwardWithout();
    EXPECT_EQ(f.opened, 1);
    f.download->forwardWithout();
    EXPECT_EQ(f.opened, 1) << "once";
  }
  {
    Forward f({"contract.pdf"}, {});
    f.download->start();
    ASSERT_TRUE(f.settle());
    f.download->cancel();
    f.download->forwardWithout();
    EXPECT_EQ(f.opened, 0);
    EXPECT_EQ(f.download->state(), ForwardDownload::State::Cancelled);
    EXPECT_EQ(f.stops, 0) << "a download that ended is not stopped";
  }
  {
    // A cancel while the download runs stops it; its late answer opens nothing.
    Forward f({"contract.pdf"}, {});
    f.hold = true;
    f.download->start();
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return bool(f.held); }, testing::kWaitBound));
    f.download->cancel();
    EXPECT_EQ(f.stops, 1);
    f.download->cancel();
    EXPECT_EQ(f.stops, 1) << "once";
    f.held(Error(QStringLiteral("test"), 6, QStringLiteral("stopped")));
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return !f.download->error().ok(); }, testing::kWaitBound));
    EXPECT_EQ(f.opened, 0);
    EXPECT_EQ(f.download->state(), ForwardDownload::State::Cancelled);
  }
  {
    // A cancel while the files come: they may still land, nothing opens.
    Forward f({"contract.pdf"}, {"contract.pdf"});
    f.answerAtOnce = true;
    f.download->start();
    f.download->cancel();
    bool marker = false;
    MainQueue::shared()->async([&] { marker = true; });
    ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return marker; }, testing::kWaitBound));
    EXPECT_EQ(f.opened, 0);
  }
}

}  // namespace
}  // namespace skylark
