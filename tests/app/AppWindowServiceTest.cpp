// The window service's documents: a window deleted on close is gone from the list as soon as its
// close is accepted, not only once the event loop deleted it, so choosing it again at once opens
// a new window instead of raising the dying one; a window that refused its close stays listed.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>

#include "app/AppWindowService.h"
#include "app/logic/DocumentTypes.h"

namespace skylark {
namespace {

class Window : public KWindow {
 public:
  explicit Window(bool* refuse) : KWindow(QRectF(0, 0, 300, 200)), refuse_(refuse) { setAttribute(Qt::WA_DeleteOnClose); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (*refuse_) event->ignore();
    else KWindow::closeEvent(event);
  }

 private:
  bool* refuse_;
};

class Maker : public DocumentMaker {
 public:
  bool refuse = false;
  int made = 0;
  KWindow* makeDocument(const QString&, const DocumentPayload&, Error*) override {
    ++made;
    return new Window(&refuse);
  }
  void search(KWindow*) override {}
};

TEST(AppWindowService, AClosedWindowIsForgottenAtOnceAndOneThatRefusedStays) {
  AppWindowService windows;
  auto maker = std::make_shared<Maker>();
  windows.setDocumentMaker(maker);
  quint64 id = 0;
  ASSERT_TRUE(windows.openDocument(kDocumentTypeRules, {}, &id).ok());
  QPointer<KWindow> first = windows.documentWindow(id);
  ASSERT_TRUE(first && first->isVisible());

  maker->refuse = true;
  first->close();
  ASSERT_TRUE(first);
  QCoreApplication::processEvents();
  EXPECT_EQ(windows.documents().size(), 1) << "a refused close leaves the window open";
  EXPECT_EQ(windows.documentWindow(id), first.data());

  maker->refuse = false;
  first->close();
  ASSERT_TRUE(first) << "deleted only later, by the event loop";
  EXPECT_TRUE(windows.documents().isEmpty()) << "the closed window is no longer a document";
  EXPECT_EQ(windows.documentWindow(id), nullptr);
  quint64 again = 0;
  ASSERT_TRUE(windows.openDocument(kDocumentTypeRules, {}, &again).ok());
  EXPECT_EQ(maker->made, 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  ASSERT_TRUE(windows.documentWindow(again));
  EXPECT_TRUE(windows.documentWindow(again)->isVisible());
  windows.documentWindow(again)->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace skylark
