// The completion list under the composer's fields as the user drives it: typed text opens it,
// Down and Return make the chosen row a token, Escape closes it and keeps the typed text, a click
// takes a row; and its rows as drawn (selected, ranked, a group) and its height.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "composer/CompletionController.h"
#include "composer/view/DocFieldsView.h"
#include "composer/view/SuggestionWindow.h"
#include "model/AddressModel.h"
#include "platform/ui/KTokenField.h"
#include "support/QuietHeaderHost.h"

namespace skylark {
namespace {

// Types into the To field of a DocFieldsView and follows the completion list from lookup to token.
// The host's controller answers from a fixed local lookup, the header shows the rows in a
// SuggestionWindow, and keys or a click turn a row into a token in the field. The later tests use
// a SuggestionWindow without a header to check its height, its scrolling and its painted pixels.
struct CompletingHost final : testing::QuietHeaderHost {
  CompletionController controller{[] {
    CompletionController::Ports p;
    p.local = [](const QString& text) {
      AddressCompletion out;
      // Both people are returned while the text, in any case, is a beginning of "joanna". "jo" and
      // "joa" give two rows; "jox" gives none.
      if (!QStringLiteral("joanna").startsWith(text.toLower())) return out;
      out.addresses << AddressModel::initWithMailName(QStringLiteral("joanna@example.org"), QStringLiteral("Joanna Smith"));
      out.addresses << AddressModel::initWithMailName(QStringLiteral("jo.kim@example.org"), QStringLiteral("Jo Kim"));
      return out;
    };
    // The other ports stay unset, so the rows come from the local lookup alone.
    return p;
  }()};
  CompletionController* completer() override { return &controller; }
};

struct Fields {
  // Declared before the header, which is given its address, so it is destroyed after the header.
  CompletingHost host;
  DocFieldsView header;
  Fields() {
    header.setHost(&host);
    header.setEditable(true);
    header.resize(600, 400);
    header.show();
  }
  KTokenField* to() { return header.to(); }
  bool listShown() { return header.suggestionWindow() && header.suggestionWindow()->isVisible(); }
};

QStringList mails(const KTokenField* f) {
  QStringList out;
  // A token without a valid address gives an empty string here, so it still takes a place in the
  // list.
  for (const KToken& t : f->tokens()) out << t.mail;
  return out;
}

TEST(SuggestionWindow, TypedTextOpensTheListAndOnlyAChosenRowBecomesAToken) {
  Fields f;
  QTest::keyClicks(f.to()->lineEdit(), QStringLiteral("jo"));
  ASSERT_TRUE(f.listShown());
  EXPECT_EQ(f.header.suggestionWindow()->rows().size(), 2);
  EXPECT_EQ(f.header.suggestionWindow()->selected(), -1) << "nothing is chosen for the user";
  // The keys have to keep going to the line edit while the list is open, so the window must
  // neither take the focus nor activate itself.
  EXPECT_FALSE(f.header.suggestionWindow()->hasFocus());
  EXPECT_TRUE(f.header.suggestionWindow()->testAttribute(Qt::WA_ShowWithoutActivating));

  QTest::keyClick(f.to()->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(f.listShown());
  EXPECT_EQ(f.to()->typedText(), QStringLiteral("jo")) << "Escape keeps what was typed";
  EXPECT_TRUE(f.to()->tokens().isEmpty());

  // Makes the text "joa", which still matches, so typing on opens the list again after Escape.
  QTest::keyClick(f.to()->lineEdit(), Qt::Key_A);
  ASSERT_TRUE(f.listShown());
  QTest::keyClick(f.to()->lineEdit(), Qt::Key_Down);
  EXPECT_EQ(f.header.suggestionWindow()->selected(), 0) << "the selection is drawn with the key";
  QTest::keyClick(f.to()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(mails(f.to()), QStringList{"joanna@example.org"});
  EXPECT_EQ(f.to()->tokens().first().name, QStringLiteral("Joanna Smith"));
  EXPECT_TRUE(f.to()->typedText().isEmpty());
  EXPECT_FALSE(f.listShown());

  // Return without a chosen row commits the typed text as the user typed it.
  QTest::keyClicks(f.to()->lineEdit(), QStringLiteral("jo"));
  ASSERT_TRUE(f.listShown());
  QTest::keyClick(f.to()->lineEdit(), Qt::Key_Return);
  // The second entry is the invalid "jo", whose mail is empty.
  EXPECT_EQ(mails(f.to()), (QStringList{"joanna@example.org", ""}));
  EXPECT_TRUE(f.to()->tokens().last().invalid) << "\"jo\" stays the user's text, shown invalid";
  EXPECT_FALSE(f.listShown());
}

TEST(SuggestionWindow, AClickTakesTheRowUnderItAndNothingBelowTheRows) {
  Fields f;
  QTest::keyClicks(f.to()->lineEdit(), QStringLiteral("jo"));
  SuggestionWindow* w = f.header.suggestionWindow();
  ASSERT_TRUE(w && w->isVisible());
  EXPECT_EQ(w->height(), 2 * SuggestionWindow::kRowHeight);
  // Three pixels below the last of the two rows.
  EXPECT_EQ(w->rowAt(QPoint(10, 2 * SuggestionWindow::kRowHeight + 3)), -1);
  // Five pixels into the second row, so Jo Kim is taken although no row was selected before the
  // click.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(30, SuggestionWindow::kRowHeight + 5));
  EXPECT_EQ(mails(f.to()), QStringList{"jo.kim@example.org"});
  EXPECT_FALSE(w->isVisible());
}

QList<Suggestion> rowsOf(int n) {
  QList<Suggestion> rows;
  for (int i = 0; i < n; ++i) rows << Suggestion::ofAddress(QStringLiteral("Person %1").arg(i), QStringLiteral("p%1@example.org").arg(i));
  return rows;
}

TEST(SuggestionWindow, TheListIsAsTallAsItsRowsUpTo400) {
  // With rows of 22 pixels, 18 rows make 396 and fit, while 19 would need 418 and stop at 400.
  for (const auto& [n, height] : std::vector<std::pair<int, int>>{{1, 22}, {18, 396}, {19, 400}, {100, 400}}) {
    SuggestionWindow w([](int) { return nullptr; });
    // Selects the last row, the one furthest from the top, which makes a long list scroll.
    w.showSuggestions(1, rowsOf(n), n - 1);
    EXPECT_EQ(w.height(), height) << n;
    EXPECT_LE(w.firstShown(), n - 1) << n;
    // 400 / 22 leaves 18 whole rows. For 100 rows the selected one is 99, so the first shown must
    // be at least 82.
    EXPECT_GT(w.firstShown() + 400 / SuggestionWindow::kRowHeight, n - 1) << "the selected row is in sight: " << n;
  }
}

// Pixels of one row drawn alone: a selected row, a ranked one, a group.
QImage drawn(SuggestionWindow& w, int row) {
  QImage image(300, SuggestionWindow::kRowHeight, QImage::Format_ARGB32);
  // inked() counts every pixel that differs from this white.
  image.fill(Qt::white);
  QPainter p(&image);
  w.paintRow(p, row, image.rect());
  return image;
}

int inked(const QImage& image, int fromX) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = fromX; x < image.width(); ++x) n += image.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

TEST(SuggestionWindow, RowsShowRankSelectionAndGroups) {
  SuggestionWindow w([](int) { return nullptr; });
  // Rows 0, 1 and 3 carry the same name and address. Only the rank of row 1 and the selection of
  // row 3 differ, so a difference in pixels comes from those.
  QList<Suggestion> rows = {Suggestion::ofAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"), 0),
                            Suggestion::ofAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"), 5),
                            Suggestion::ofGroup(RecipientGroup{QStringLiteral("t1"), QStringLiteral("Team"), {}}),
                            Suggestion::ofAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"), 0)};
  w.showSuggestions(1, rows, 3);
  const QImage plain = drawn(w, 0), ranked = drawn(w, 1), group = drawn(w, 2), selected = drawn(w, 3);
  // Counting starts at column 22 to leave out the picture at the left edge.
  EXPECT_GT(inked(ranked, 22), inked(plain, 22)) << "the rank follows the text";
  EXPECT_GT(inked(group, 0), 0);
  // Column 250 lies far to the right of the short text, so the colour there is the row's
  // background.
  EXPECT_NE(plain.pixel(250, 11), selected.pixel(250, 11)) << "the selection fills the row";
  EXPECT_NE(plain.pixel(4, 11), qRgb(255, 255, 255)) << "the default picture";
}

}  // namespace
}  // namespace skylark
