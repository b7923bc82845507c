// The link sheet: which addresses it takes and how it completes them, the escaped anchor an
// editor makes from one, Done disabled while the field is empty, Return and Escape, and a golden
// of the sheet.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/ui/KButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/Panel.h"
#include "support/UiHarness.h"
#include "ui/appearance/AlertWWWView.h"

namespace skylark {
namespace {

TEST(LinkAddress, CompletesAndTakesOnlyWebMailAndFtpAddresses) {
  struct Case {
    const char* typed;
    const char* handed;  // "" = refused
  } cases[] = {
      {"www.example.org", "http://www.example.org"},
      {"  ftp://files.example.org/a.zip \n", "ftp://files.example.org/a.zip"},
      {"https://a.example/p?q=1&r=2", "https://a.example/p?q=1&r=2"},
      {"HTTP://Example.org/", "HTTP://Example.org/"},
      // Only "://" counts as a scheme, so a mail link without "//" is taken as a host name.
      {"mailto:ann@example.org", "http://mailto:ann@example.org"},
      {"mailto://ann@example.org", "mailto://ann@example.org"},
      {"javascript://%0Aalert(1)", ""},
      {"JavaScript://x/%0Aalert(document.cookie)", ""},
      {"file:///etc/passwd", ""},
      {"data://text/html,<script>", ""},
      {"x\" onmouseover=\"alert(1)", ""},
      {"http://x\" onmouseover=\"alert(1)", ""},
      {"", ""},
      {"   \t", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quill::completedLinkAddress(QString::fromUtf8(c.typed)), QString::fromUtf8(c.handed)) << c.typed;
}

TEST(LinkAddress, TheAnchorEscapesAttributeAndText) {
  EXPECT_EQ(quill::linkAnchorHtml(QStringLiteral("http://a.example/?a=1&b=\"2\"<"), {}),
            QStringLiteral("<a href=\"http://a.example/?a=1&amp;b=&quot;2&quot;&lt;\">"
                           "http://a.example/?a=1&amp;b=&quot;2&quot;&lt;</a>"));
  EXPECT_EQ(quill::linkAnchorHtml(QStringLiteral("http://a.example/'x"), QStringLiteral("<b>the selection</b>")),
            QStringLiteral("<a href=\"http://a.example/&#39;x\"><b>the selection</b></a>"))
      << "the selection is the editor's own markup and stays as it is";
}

struct Sheet {
  KWindow editor{QRectF(100, 100, 700, 400)};
  QStringList handed;
  QPointer<Panel> panel;
  AlertWWWView* view = nullptr;

  explicit Sheet(const QString& href = {}) {
    editor.show();
    panel = AlertWWWView::showLinkSheet(&editor, [this](const QString& a) { handed << a; }, href);
    view = dynamic_cast<AlertWWWView*>(panel->contentView());
  }
  void key(int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Return ? QStringLiteral("\r") : QString());
    QCoreApplication::sendEvent(view->linkField()->lineEdit(), &press);
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  bool ended() const { return !panel || !panel->isVisible(); }
};

TEST(LinkSheet, LayoutAndDoneDisabledWhileTheFieldIsEmpty) {
  Sheet s;
  ASSERT_TRUE(s.view);
  EXPECT_EQ(s.panel->frame().size(), QSizeF(500, 100));
  EXPECT_EQ(s.view->linkField()->frame(), QRectF(60, 20, 420, 20));
  EXPECT_EQ(s.view->cancelButton()->frame(), QRectF(340, 50, 70, 30));
  EXPECT_EQ(s.view->doneButton()->frame(), QRectF(420, 50, 70, 30));
  EXPECT_TRUE(s.view->errorLabel()->isHidden());
  EXPECT_EQ(s.view->errorLabel()->stringValue(), QStringLiteral("Link not valid"));
  EXPECT_TRUE(s.view->linkField()->isEditable());

  EXPECT_FALSE(s.view->doneButton()->isEnabled());
  s.key(Qt::Key_Return);
  s.settle();
  EXPECT_TRUE(s.handed.isEmpty()) << "an empty field never gives \"http://\"";
  EXPECT_FALSE(s.ended());
  s.view->linkField()->typeText(QStringLiteral("   "));
  EXPECT_FALSE(s.view->doneButton()->isEnabled()) << "white space alone is empty";
  s.view->linkField()->typeText(QStringLiteral("example.org"));
  EXPECT_TRUE(s.view->doneButton()->isEnabled());
}

TEST(LinkSheet, ReturnCompletesTheAddressAndEndsTheSheet) {
  Sheet s;
  s.view->linkField()->typeText(QStringLiteral("example.org/page"));
  s.key(Qt::Key_Return);
  EXPECT_TRUE(s.handed.isEmpty()) << "the delegate hears on the next turn, after the action returned";
  s.settle();
  EXPECT_EQ(s.handed, QStringList{QStringLiteral("http://example.org/page")});
  EXPECT_TRUE(s.ended());
}

TEST(LinkSheet, AGivenLinkIsShownAndHandedBackTrimmed) {
  Sheet s(QStringLiteral(" https://a.example/x "));
  EXPECT_EQ(s.view->linkField()->stringValue(), QStringLiteral(" https://a.example/x "));
  s.view->doneButton()->performClick();
  s.settle();
  EXPECT_EQ(s.handed, QStringList{QStringLiteral("https://a.example/x")});
}

TEST(LinkSheet, EscapeEndsWithNothingSent) {
  Sheet s(QStringLiteral("https://a.example/"));
  s.key(Qt::Key_Escape);
  s.settle();
  EXPECT_TRUE(s.handed.isEmpty());
  EXPECT_TRUE(s.ended());
}

TEST(LinkSheet, AScriptAddressIsRefusedAndTheSheetSaysSo) {
  Sheet s;
  s.view->linkField()->typeText(QStringLiteral("javascript://%0Aalert(1)"));
  s.view->doneButton()->performClick();
  s.settle();
  EXPECT_TRUE(s.handed.isEmpty());
  EXPECT_FALSE(s.ended());
  EXPECT_FALSE(s.view->errorLabel()->isHidden());
  s.view->linkField()->lineEdit()->clear();
  s.view->linkField()->typeText(QStringLiteral("https://a.example/"));
  s.view->doneButton()->performClick();
  s.settle();
  EXPECT_EQ(s.handed, QStringList{QStringLiteral("https://a.example/")});
}

TEST(LinkSheet, Golden) {
  auto* view = new AlertWWWView(QRectF(0, 0, 500, 100), {}, QStringLiteral("https://www.example.org/news"));
  KWindow window(QRectF(0, 0, 500, 100));
  window.setContentView(view);
  window.show();
  QCoreApplication::processEvents();
  testing::expectGolden(view->grab().toImage(), QStringLiteral("tests/data/golden/ui/link_sheet.png"));
}

}  // namespace
}  // namespace skylark
