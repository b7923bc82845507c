// The composers' converters: the installed ones serve the modes and the sheets, none is made on
// first use, and the HTML converter's page goes with its owner (the root ends them at quit,
// before the mail profile goes with the application).
#include "composer/view/ComposerConverters.h"

#include <QPointer>

#include <memory>
#include <optional>

#include "composer/MarkdownConverter.h"
#include "composer/view/HtmlToMarkdown.h"
#include "composer/view/MarkdownMode.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebTestSupport.h"
#include "support/InstallKeyForTesting.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

using testing::testWebProfile;
using testing::waitFor;

TEST(ComposerConverters, TheInstalledOnesServeAndTheHtmlConvertersPageGoesWithThem) {
  EXPECT_FALSE(HtmlToMarkdown::shared()) << "nothing is made on first use";
  EXPECT_FALSE(MarkdownMode::sharedConverter());
  auto converters = std::make_shared<ComposerConverters>(testWebProfile());
  ComposerConverters::install(testing::installKeyForTesting(), converters);
  ASSERT_EQ(HtmlToMarkdown::shared(), &converters->toMarkdown());
  ASSERT_EQ(MarkdownMode::sharedConverter(), &converters->toHtml());

  auto markdown = std::make_shared<std::optional<MarkdownFromHtml>>();
  HtmlToMarkdown::shared()->convert(QStringLiteral("<p><b>bold</b></p>"), [markdown](MarkdownFromHtml m) { *markdown = std::move(m); });
  auto html = std::make_shared<std::optional<MarkdownAnswer>>();
  MarkdownMode::sharedConverter()->convert(QStringLiteral("*it*"), [html](MarkdownAnswer a) { *html = std::move(a); });
  ASSERT_TRUE(waitFor([&] { return markdown->has_value() && html->has_value(); }, 20000));
  EXPECT_TRUE((*markdown)->markdown.contains(QStringLiteral("**bold**"))) << (*markdown)->error.toStdString();
  EXPECT_TRUE((*html)->html.contains(QStringLiteral("<em>it</em>"))) << (*html)->error.toStdString();

  const QPointer<HtmlToMarkdown> toMarkdown = HtmlToMarkdown::shared();
  const QPointer<PolicyPage> page = toMarkdown->page();
  ASSERT_TRUE(page);
  ComposerConverters::install(testing::installKeyForTesting(), nullptr);
  converters.reset();
  EXPECT_FALSE(toMarkdown);
  EXPECT_TRUE(waitFor([&] { return page.isNull(); })) << "the conversion page outlived its converter";
  EXPECT_FALSE(HtmlToMarkdown::shared());
  EXPECT_FALSE(MarkdownMode::sharedConverter());
}

}  // namespace
}  // namespace skylark
