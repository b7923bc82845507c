// The reader windows of messages that left close a moment later; other windows and readers of
// other messages stay, and one the user closed meanwhile is not closed twice.
#include "app/logic/ReaderWindowClosing.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "LogicTestPorts.h"
#include "app/logic/DocumentTypes.h"
#include "model/LightModel.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

LightModelPtr message(qint64 rowid) {
  LightModelPtr m = LightModel::init();
  m->setRowid(rowid);
  return m;
}

TEST(ReaderWindowClosing, OnlyReadersOfTheMessagesThatLeftCloseAfterTheirPause) {
  auto windows = std::make_shared<logictest::Windows>();
  const auto gone = message(1), stays = message(2), goneToo = message(3);
  DocumentPayload p;
  for (const auto& m : {gone, stays, goneToo}) {
    p.message = m;
    EXPECT_TRUE(windows->openDocument(kDocumentTypeReader, p, nullptr).ok());
  }
  p.message = gone;
  EXPECT_TRUE(windows->openDocument(kDocumentTypeSource, p, nullptr).ok());  // a raw-source window is not a reader
  EXPECT_EQ(ReaderDocumentsShowing(*windows, {gone, goneToo}), (QList<quint64>{1, 3}));
  CloseReaderWindowsShowing(windows, {gone, goneToo});
  EXPECT_EQ(windows->open.size(), 4) << "nothing closes before the pause";
  windows->closeDocument(3);  // the user closed one meanwhile
  windows->log->clear();
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return windows->open.size() == 2;
  }));
  EXPECT_EQ(windows->log->lines(), QStringList{QStringLiteral("close 1")});
  EXPECT_EQ(windows->open[0].message, stays);
}

}  // namespace
}  // namespace skylark
