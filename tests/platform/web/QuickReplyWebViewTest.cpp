// The quick reply's editable page: our own document through our scheme, JavaScript off in the
// page, the text given shown as text, typing reaching it, and the text read back.
#include "platform/web/QuickReplyWebView.h"

#include <QPointer>
#include <QCoreApplication>
#include <QTest>
#include <QWebEngineSettings>

#include "WebTestSupport.h"
#include "platform/web/MessageUrl.h"
#include "platform/web/PolicyPage.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace skylark {
namespace {

using testing::testWebProfile;
using testing::waitFor;

// The page's text as read back, or nothing when no answer came in time.
std::optional<QString> readText(QuickReplyWebView& view, int ms = 10000) {
  // Shared: an answer later than the wait still has somewhere to go.
  auto text = std::make_shared<std::optional<QString>>();
  view.text([text](const QString& t) { *text = t; });
  waitFor([&] { return text->has_value(); }, ms);
  return *text;
}

TEST(QuickReplyWebView, AnEditablePageOfOurOwnWhoseTextIsTypedAndReadBack) {
  QuickReplyWebView view(testWebProfile());
  view.resize(600, 200);
  view.show();
  view.loadText(QStringLiteral("Fine <b>by</b> me\nA."));
  ASSERT_TRUE(waitFor([&] { return view.pageLoaded(); }));
  ASSERT_TRUE(view.policyPage());
  EXPECT_FALSE(view.page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
  EXPECT_EQ(view.url().scheme(), QLatin1String(kMessageScheme));

  EXPECT_EQ(readText(view), QStringLiteral("Fine <b>by</b> me\nA.")) << "markup in the text stays text";

  // Typing goes into the page, after the text.
  view.setFocus();
  ASSERT_TRUE(view.focusProxy());
  QTest::keyClicks(view.focusProxy(), QStringLiteral(" Thanks"));
  QString text;
  ASSERT_TRUE(waitFor([&] {
    text = readText(view, 2000).value_or(QString());
    return text.endsWith(QStringLiteral("A. Thanks"));
  })) << text.toStdString();
}

// The view's default page is never made: the first load's page is the first the view has, and
// each later load lets go of the one before (a default page made and deleted by setPage was read
// afterwards, which the address sanitizer reports).
TEST(QuickReplyWebView, EachLoadReplacesOnlyAPageOfItsOwn) {
  QuickReplyWebView view(testWebProfile());
  view.resize(600, 200);
  view.show();
  view.loadText(QStringLiteral("first"));
  ASSERT_TRUE(waitFor([&] { return view.pageLoaded(); }));
  const QPointer<PolicyPage> first = view.policyPage();
  ASSERT_TRUE(first);
  EXPECT_EQ(view.page(), first.data());
  view.loadText(QStringLiteral("second"));
  ASSERT_TRUE(waitFor([&] { return view.pageLoaded(); }));
  ASSERT_TRUE(waitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return first.isNull();
  })) << "the first page is let go";
  EXPECT_EQ(view.page(), view.policyPage());
  EXPECT_EQ(view.findChildren<QWebEnginePage*>().size(), 1);
  EXPECT_EQ(readText(view), QStringLiteral("second"));
}

}  // namespace
}  // namespace skylark
