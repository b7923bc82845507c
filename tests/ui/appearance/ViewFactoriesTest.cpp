// The label and field presets, the image buttons, clearing subviews, disabling a pane, and the
// HTML export of text and links.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTextEdit>

#include "platform/ui/KButton.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KTextField.h"
#include "ui/appearance/ViewFactories.h"

namespace skylark {
namespace {

// Calls the view factories and reads back the properties of what they return. The factories give
// out plain pointers, so a view without a parent is held in a unique_ptr here, while one added to
// a pane belongs to the pane. The later tests change whole trees of subviews and then look at
// which views are left or enabled. The last test compares exported HTML as exact text.
TEST(ViewFactories, OnlyTheFieldPresetIsEditable) {
  for (int type = 0; type <= 7; ++type) {
    std::unique_ptr<KTextField> f(quill::textFieldWithType(QRectF(0, 0, 100, 20), type));
    EXPECT_EQ(f->isEditable(), type == 1 || type == 7) << type;
    // A line edit exists just for the editable presets, so code that uses lineEdit() must expect
    // null for the others.
    EXPECT_EQ(bool(f->lineEdit()), f->isEditable()) << type;
  }
  std::unique_ptr<KTextField> label(quill::textFieldWithType(QRectF(0, 0, 100, 20), 0));
  EXPECT_EQ(label->textCell().backgroundStyle(), KTextCell::BackgroundStyle::raised);
  EXPECT_EQ(label->textCell().font(), KFont::system(13));
  std::unique_ptr<KTextField> small(quill::textFieldWithType(QRectF(0, 0, 100, 20), 4));
  EXPECT_EQ(small->textCell().backgroundStyle(), KTextCell::BackgroundStyle::lowered);
  EXPECT_EQ(small->textCell().font().size(), 10);
  // Compared with a tolerance, since a colour stores its channels in limited steps and 0.4 may not
  // come back exactly.
  EXPECT_NEAR(small->textCell().textColor().valueF(), 0.4, 0.01);
  std::unique_ptr<KTextField> clear(quill::textFieldWithType(QRectF(0, 0, 100, 20), 6));
  // The background is switched on but fully transparent, which is not the same setting as drawing
  // none.
  EXPECT_TRUE(clear->textCell().drawsBackground());
  EXPECT_EQ(clear->textCell().backgroundColor().alpha(), 0);

  std::unique_ptr<QTextEdit> grey(quill::textViewWithType(QRectF(0, 0, 100, 40), 0));
  EXPECT_TRUE(grey->isReadOnly());
  EXPECT_NEAR(grey->palette().color(QPalette::Text).valueF(), 0.3, 0.01);
  EXPECT_TRUE(grey->font().bold());
}

TEST(ViewFactories, ImageButtonsSizeTheirOwnImagesAndSwapOnSelect) {
  const KImage shared = KImageRegistry::shared().imageNamed(QStringLiteral("x_pressed"));
  // Noted before the button is built, because the factory sizes the images it puts in the button.
  const QSizeF before = shared.size();
  std::unique_ptr<KButton> b(quill::buttonWithImage(shared, KImageRegistry::shared().imageNamed(QStringLiteral("refresh")),
                                                    QRectF(5, 6, 30, 20)));
  EXPECT_EQ(b->frame(), QRectF(5, 6, 30, 20));
  EXPECT_EQ(b->image().size(), QSizeF(30, 20));
  EXPECT_EQ(b->alternateImage().size(), QSizeF(30, 20));
  EXPECT_EQ(shared.size(), before) << "the caller's handle keeps its size";
  EXPECT_FALSE(b->isBordered());
  EXPECT_EQ(b->buttonType(), KButtonType::momentaryChange);
  const QString first = b->image().name();
  // The call swaps the two images each time and does not set a fixed look: a second call with the
  // same true brings the first image back.
  quill::setSelectedx(*b, true);
  EXPECT_NE(b->image().name(), first);
  quill::setSelectedx(*b, true);
  EXPECT_EQ(b->image().name(), first);

  KButton push;
  push.setTitle(QStringLiteral("x"));
  // Applying the style also clears the title, so a title has to be set afterwards.
  quill::AssignTEXTUREDROUNDED(push);
  EXPECT_TRUE(push.title().isEmpty());
  EXPECT_EQ(push.buttonType(), KButtonType::momentaryLight);
}

TEST(ViewFactories, CleanFastStopsAfterTenThousandAndOne) {
  KView pane(QRectF(0, 0, 100, 100));
  // More views than one CleanFast() call takes: of 20000 it removes 10001 from the front and
  // leaves 9999.
  for (int i = 0; i < 20000; ++i) pane.addSubview(new KView(QRectF(0, 0, 1, 1)));
  KView* last = pane.subviews().back();
  EXPECT_EQ(quill::CleanFast(pane), 10001);
  EXPECT_EQ(pane.subviews().size(), 9999);
  EXPECT_EQ(pane.subviews().back(), last) << "the first ones go";
  // Clean() has no such limit and removes the remaining 9999 in one call.
  quill::Clean(pane);
  EXPECT_TRUE(pane.subviews().isEmpty());
  auto* a = new KView;
  auto* b = new KView;
  pane.addSubview(new KView);
  // With a list, the old subviews are removed and the given ones added in the order of the list.
  quill::Clean(pane, {a, b});
  EXPECT_EQ(pane.subviews(), (QList<KView*>{a, b}));
}

TEST(ViewFactories, DisableSubviewsReachesNestedControlsOnly) {
  // The controls sit one level down, inside a plain view, so the pane's direct children alone
  // would not reach them.
  KView pane(QRectF(0, 0, 300, 100));
  auto* inner = new KView(QRectF(0, 0, 200, 50));
  pane.addSubview(inner);
  auto* button = new KButton(QRectF(0, 0, 50, 20));
  inner->addSubview(button);
  KTextField* field = quill::textFieldWithType(QRectF(60, 0, 100, 20), 1);
  inner->addSubview(field);
  quill::disableSubviews(pane, true);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(field->isEnabled());
  // Qt passes a disabled state down to child widgets, so disabling the plain view would have
  // hidden whether the controls themselves were reached.
  EXPECT_TRUE(inner->isEnabled()) << "a plain view is not a control";
  quill::disableSubviews(pane, false);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(field->isEnabled());
}

TEST(ViewFactories, HtmlExportEscapesEverything) {
  // The carriage return and line feed together make one break. The ampersand has to be escaped
  // before the other characters, or the one in &lt; would be escaped again.
  EXPECT_EQ(quill::htmlForAttributedString(QStringLiteral("a < b & \"c\"\r\nd's <script>")),
            QStringLiteral("a &lt; b &amp; &quot;c&quot;<br>d&#39;s &lt;script&gt;"));
  // A quote in the address becomes %22, so it cannot end the href attribute early, while the link
  // text gets the HTML escapes.
  EXPECT_EQ(quill::hyperlinkFromString(QStringLiteral("<b>news</b>"), QStringLiteral("https://a.example/?q=\"x\"")),
            QStringLiteral("<a href=\"https://a.example/?q=%22x%22\">&lt;b&gt;news&lt;/b&gt;</a>"));
  // Text that is no usable address gives no link, just the text.
  EXPECT_EQ(quill::hyperlinkFromString(QStringLiteral("plain"), QStringLiteral("not a url")), QStringLiteral("plain"));
  const QVariantMap d = quill::exportDictionary(KFont::boldSystem(12));
  EXPECT_EQ(d.value(QStringLiteral("size")).toFloat(), 12.0f);
  // The colon is part of this key, so a lookup without it finds nothing.
  EXPECT_FALSE(d.value(QStringLiteral("font:")).toString().isEmpty());
}

}  // namespace
}  // namespace skylark
