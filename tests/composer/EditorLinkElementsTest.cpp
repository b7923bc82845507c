// A shared file's line in the real body editor, read back from its page: the progress line put
// at the caret, then changed into its link, a hostile file name kept as text, a link that is not
// https written as text only, and a line the user deleted left alone.
#include "composer/view/EditorWebView.h"

#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/web/WebTestSupport.h"

namespace skylark {
namespace {

using testing::testWebProfile;
using testing::waitFor;

class CountingOwner final : public EditorOwner {
 public:
  int edits = 0;
  void editorReady() override {}
  void bodyEdited() override { ++edits; }
  void sendFromEditor() override {}
};

QString js(EditorWebView& view, const QString& source) {
  auto got = std::make_shared<std::optional<QString>>();
  view.page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v.toString(); });
  waitFor([&] { return got->has_value(); }, 20000);
  return got->value_or(QStringLiteral("<no answer>"));
}

TEST(EditorLinkElements, TheLineIsBuiltFromTextAndBecomesItsHttpsLink) {
  CountingOwner owner;
  EditorWebView view(testWebProfile());
  view.setOwner(&owner);
  view.resize(700, 400);
  view.show();
  EditorContent content;
  content.bodyHtml = QStringLiteral("<p>The files:</p>");
  view.load(content);
  ASSERT_TRUE(waitFor([&] { return view.ready(); }, 20000));
  ASSERT_TRUE(waitFor([&] { return js(view, QStringLiteral("document.readyState")) == QStringLiteral("complete"); }));

  const QString hostile = QStringLiteral("\"><script>window.hit=1</script><img src=x onerror=window.hit=2>a&b<c>.txt");
  cloud::LinkElement e;
  e.id = QStringLiteral("f-1");
  e.icon = QStringLiteral("cloud");
  e.text = QStringLiteral("Uploading to WebDAV 37.91% - ") + hostile;
  view.insertElement(e);
  ASSERT_TRUE(waitFor([&] { return js(view, QStringLiteral("String(!!document.getElementById('f-1'))")) == QStringLiteral("true"); }));
  EXPECT_EQ(js(view, QStringLiteral("document.getElementById('f-1').className")), QStringLiteral("dropboxskylarkx"));
  EXPECT_EQ(js(view, QStringLiteral("document.getElementById('f-1').lastChild.textContent")), e.text);
  // The line's icon is the cloud sign itself, whatever the source's encoding.
  EXPECT_EQ(js(view, QStringLiteral("document.querySelector('#f-1 [data-icon=cloud]').textContent")), QString(QChar(0x2601)) + u' ');
  EXPECT_EQ(js(view, QStringLiteral("String(document.querySelectorAll('#skylark-user script, #skylark-user img').length)")),
            QStringLiteral("0"));
  EXPECT_EQ(js(view, QStringLiteral("String(window.hit)")), QStringLiteral("undefined"));

  // Done: the same element, now its link with the file's name as text.
  e.kind = cloud::LinkElement::Kind::Link;
  e.icon.clear();
  e.text = hostile;
  e.href = QUrl(QStringLiteral("https://127.0.0.1:8443/dav/Mail%20Attachments/a%26b.txt"));
  view.changeElement(e);
  ASSERT_TRUE(waitFor([&] { return js(view, QStringLiteral("String(!!document.querySelector('#f-1 a'))")) == QStringLiteral("true"); }));
  EXPECT_EQ(js(view, QStringLiteral("document.querySelector('#f-1 a').getAttribute('href')")), e.href.toString(QUrl::FullyEncoded));
  EXPECT_EQ(js(view, QStringLiteral("document.querySelector('#f-1 a').textContent")), hostile);
  EXPECT_EQ(js(view, QStringLiteral("document.getElementById('f-1').className")), QStringLiteral("dropboxskylarkxlink"));
  EXPECT_EQ(js(view, QStringLiteral("String(document.querySelectorAll('[id=\"f-1\"]').length)")), QStringLiteral("1"));

  // A link that is not https stays text.
  cloud::LinkElement other;
  other.id = QStringLiteral("f-2");
  other.kind = cloud::LinkElement::Kind::Link;
  other.text = QStringLiteral("plan.pdf");
  other.href = QUrl(QStringLiteral("javascript:alert(1)"));
  view.insertElement(other);
  ASSERT_TRUE(waitFor([&] { return js(view, QStringLiteral("String(!!document.getElementById('f-2'))")) == QStringLiteral("true"); }));
  EXPECT_EQ(js(view, QStringLiteral("String(document.querySelectorAll('#f-2 a').length)")), QStringLiteral("0"));
  EXPECT_EQ(js(view, QStringLiteral("document.getElementById('f-2').textContent")), QStringLiteral("plan.pdf"));

  // Removed; a change to an element the user deleted writes nothing.
  view.removeElement(QStringLiteral("f-2"));
  ASSERT_TRUE(waitFor([&] { return js(view, QStringLiteral("String(!!document.getElementById('f-2'))")) == QStringLiteral("false"); }));
  const int edits = owner.edits;
  view.changeElement(other);
  EXPECT_EQ(js(view, QStringLiteral("String(!!document.getElementById('f-2'))")), QStringLiteral("false"));
  EXPECT_EQ(owner.edits, edits);
  EXPECT_TRUE(js(view, QStringLiteral("document.getElementById('skylark-user').textContent")).contains(QStringLiteral("The files:")));
}

}  // namespace
}  // namespace skylark
