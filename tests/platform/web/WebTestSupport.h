// Helpers of the suites that load real message pages: the program's process set-up before the
// application object, waiting on a state, and one message page on the mail profile.
#pragma once

#include "platform/web/MailWebProfile.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/MessagePageBridge.h"
#include "platform/web/HtmlPrepass.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebDom.h"
#include "platform/web/MessageUrl.h"
#include "platform/web/WebPageFactory.h"
#include "platform/web/TestWebProfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QTest>
#include <QJsonObject>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>
#include <memory>

namespace skylark::testing {

// Runs before main: our schemes registered and the engine's flags set, as the program does.
// The engine's dictionaries are the tests' own small one, where no other folder was given.
inline const bool kWebProcessPrepared = (
#ifdef SKYLARK_TEST_DICTIONARIES_DIR
    qEnvironmentVariableIsEmpty("QTWEBENGINE_DICTIONARIES_PATH")
        ? qputenv("QTWEBENGINE_DICTIONARIES_PATH", SKYLARK_TEST_DICTIONARIES_DIR) : false,
#endif
    MailWebProfile::prepareProcess(), true);

// Runs the event loop until `done` holds, woken by every event. Never QTest::qWaitFor: its
// sleeps between event passes stall the engine, whose every step comes back through the main
// thread.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  QTimer limit;  // wakes the loop when nothing else does
  limit.start(std::min(timeoutMs, 50));
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Lets the event loop run for `ms`: for checks that something did not happen.
inline void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Whether anything but a white page is on screen in `widget`: input reaches a page only once it
// has drawn.
inline bool waitDrawn(QWidget* widget, int timeoutMs = 10000) {
  return waitFor(
      [&] {
        const QImage image = widget->grab().toImage();
        for (int y = 0; y < image.height(); y += 4)
          for (int x = 0; x < image.width(); x += 4)
            if (image.pixelColor(x, y).lightness() < 200) return true;
        return false;
      },
      timeoutMs);
}

// The longest a held body waits for its page's first frame, for one test.
struct HoldLimit {
  explicit HoldLimit(int ms) { testWebProfile()->schemeHandler()->setHoldLimitMs(ms); }
  ~HoldLimit() { testWebProfile()->schemeHandler()->setHoldLimitMs(MessageSchemeHandler::kHoldLimitMs); }
  HoldLimit(const HoldLimit&) = delete;
  HoldLimit& operator=(const HoldLimit&) = delete;
};

// Our own script in the isolated world of `page`, for what a suite reads or sets in it.
inline QVariant isolatedWorld(QWebEnginePage* page, const QString& code) {
  QVariant answer;
  bool done = false;
  page->runJavaScript(code, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
    answer = v;
    done = true;
  });
  waitFor([&] { return done; });
  return answer;
}

// One message page: the HTML registered under a fresh token, the page made by the factory, shown
// in a view of 800 × 600 so it lays out and draws.
struct TestPage {
  std::unique_ptr<QWebEngineView> view;
  PolicyPage* page = nullptr;
  QString token;
  bool loaded = false;
  bool ready = false;
  double height = 0;
  bool remoteSeen = false;
  QList<QUrl> links;
  QList<QUrl> userNavigations;

  TestPage(const QString& html, bool remoteAllowed, qint64 account = 1, qint64 row = 10, MessagePageContent content = {},
           bool prepass = true) {
    static quint64 generation = 100;
    token = MessagePagePolicy::randomToken();
    content.account = account;
    content.row = row;
    content.revision = 1;
    PrepassOptions options;
    options.remoteAllowed = remoteAllowed;
    options.account = account;
    options.row = row;
    options.pageToken = token;
    content.html = (prepass ? prepareMessageHtml(html, options) : html).toUtf8();
    MessagePagePolicy policy;
    policy.generation = ++generation;
    policy.remoteAllowed = remoteAllowed;
    policy.nonce = MessagePagePolicy::randomToken();
    policy.ownUrl = testWebProfile()->schemeHandler()->registerPage(token, std::move(content));
    view = std::make_unique<QWebEngineView>();
    view->resize(800, 600);
    page = WebPageFactory::makePage(WebPageFactory::Kind::Message, *testWebProfile(), policy, view.get());
    QObject::connect(page, &QWebEnginePage::loadFinished, view.get(), [this](bool) { loaded = true; });
    QObject::connect(page->bridge(), &MessagePageBridge::pageReady, view.get(), [this](double h, bool remote) {
      ready = true;
      height = h;
      remoteSeen = remote;
    });
    QObject::connect(page->bridge(), &MessagePageBridge::heightChanged, view.get(), [this](double h) { height = h; });
    QObject::connect(page->bridge(), &MessagePageBridge::linkClicked, view.get(),
                     [this](const QUrl& url, bool, bool) { links << url; });
    QObject::connect(page, &PolicyPage::userNavigation, view.get(), [this](const QUrl& url) { userNavigations << url; });
    view->setPage(page);
    view->show();
  }
  ~TestPage() { testWebProfile()->schemeHandler()->unregisterPage(token); }

  bool load(int timeoutMs = 15000) {
    page->loadOwn();
    return waitFor([this] { return loaded && ready; }, timeoutMs);
  }

  QVariant call(const QString& function, const QJsonValue& argument = {}) {
    QVariant answer;
    bool done = false;
    WebDom(page).call(function, argument, [&](const QVariant& v) {
      answer = v;
      done = true;
    });
    waitFor([&] { return done; });
    return answer;
  }

  // JavaScript in the page's own world (it answers nothing while the page's scripts are off).
  QVariant mainWorld(const QString& code) {
    QVariant answer;
    bool done = false;
    page->runJavaScript(code, QWebEngineScript::MainWorld, [&](const QVariant& v) {
      answer = v;
      done = true;
    });
    waitFor([&] { return done; }, 5000);
    return answer;
  }
};

}  // namespace skylark::testing
