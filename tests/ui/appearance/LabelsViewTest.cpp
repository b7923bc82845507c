// Label chips: widths from the measured names, at most seven chips on a view as wide as all of
// them, the Trash or Spam chip left out while that folder is selected, the drawing of a chip,
// the remove button going to the cell, and a golden.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>

#include "platform/ui/KButton.h"
#include "platform/ui/RecordingCanvas.h"
#include "support/UiHarness.h"
#include "support/WaitFor.h"
#include "ui/appearance/AppearanceTestSupport.h"
#include "ui/appearance/QuillLabelsView.h"
#include "ui/appearance/SmallButtons.h"

namespace skylark {
namespace {

std::vector<LabelChipFolder> labels(int n) {
  static const char* names[] = {"Work", "Family", "Travel plans", "Receipts", "Trash", "Later",
                                "Très important", "Q3", "Invoices 2026", "Misc"};
  std::vector<LabelChipFolder> out;
  for (int i = 0; i < n; ++i)
    out.push_back({QString::fromUtf8(names[i % 10]), QColor::fromHsvF(std::fmod(i * 0.13, 1.0), 0.6, 0.8),
                   names[i % 10] == std::string_view("Trash") ? QuillLabelsView::kTrashCode : 0, i});
  return out;
}

double chipWidth(const QString& name) {
  return std::floor(QuillLabelsView::chipFont().metrics().horizontalAdvance(name) + 20);
}

struct Cell : KView, LabelsViewHost {
  Cell() : KView(QRectF(0, 0, 900, 60)) {}
  void removeMessageFromLabel(const LabelChipFolder& l) override { removed << l.cleanedName; }
  QStringList removed;
};

struct Chips {
  int selected = 0;
  Cell cell;
  QuillLabelsView* view = new QuillLabelsView(QRectF(10, 5, 0, 30), [this] { return selected; });
  Chips() { cell.addSubview(view); }

  QList<KView*> chips() const {
    QList<KView*> out;
    for (KView* v : view->subviews())
      if (!dynamic_cast<KButton*>(v)) out << v;
    return out;
  }
  QList<KButton*> buttons() const {
    QList<KButton*> out;
    for (KView* v : view->subviews())
      if (auto* b = dynamic_cast<KButton*>(v)) out << b;
    return out;
  }
};

TEST(LabelsView, TenLabelsShowSevenChipsOnAViewAsWideAsTen) {
  Chips c;
  const auto ten = labels(10);
  c.view->PopulateLabels(ten);
  double total = 0, x = 0;
  for (const auto& l : ten) total += chipWidth(l.cleanedName) + 5;
  EXPECT_EQ(c.view->frame(), QRectF(10, 5, total, 30));
  ASSERT_EQ(c.chips().size(), 7);
  ASSERT_EQ(c.buttons().size(), 7);
  for (int i = 0; i < 7; ++i) {
    const double w = chipWidth(ten[i].cleanedName);
    EXPECT_EQ(c.chips()[i]->frame(), QRectF(x, 0, w, 20)) << i;
    EXPECT_EQ(c.buttons()[i]->frame(), QRectF(x + w - 19, 4, 12, 12)) << i;
    EXPECT_TRUE(dynamic_cast<NoResponderButtom*>(c.buttons()[i]));
    x += w + 5;
  }
  EXPECT_FALSE(c.view->isFlipped());

  c.view->PopulateLabels({});
  EXPECT_TRUE(c.view->subviews().isEmpty());
  EXPECT_EQ(c.view->frame().width(), 0);
}

TEST(LabelsView, TheSelectedTrashHasNoChipAndTheNextOnesCloseTheGap) {
  Chips c;
  c.selected = QuillLabelsView::kTrashCode;
  const auto ten = labels(10);
  c.view->PopulateLabels(ten);
  // Trash (position 4) is left out, so positions 0 to 7 less 4 are shown: still seven.
  ASSERT_EQ(c.chips().size(), 7);
  const double afterThree = chipWidth(ten[0].cleanedName) + chipWidth(ten[1].cleanedName) +
                            chipWidth(ten[2].cleanedName) + chipWidth(ten[3].cleanedName) + 20;
  EXPECT_EQ(c.chips()[4]->frame().x(), afterThree) << "Later sits where Trash would have";
  EXPECT_EQ(c.chips()[4]->frame().width(), chipWidth(ten[5].cleanedName));
  EXPECT_EQ(c.chips()[6]->frame().width(), chipWidth(ten[7].cleanedName));

  c.selected = QuillLabelsView::kSpamCode;
  c.view->PopulateLabels(ten);
  EXPECT_EQ(c.chips()[4]->frame().width(), chipWidth(ten[4].cleanedName)) << "Spam selected keeps a Trash chip";
}

TEST(LabelsView, RemoveGoesToTheCellAndNowhereWithoutOne) {
  Chips c;
  c.view->PopulateLabels(labels(3));
  c.buttons()[1]->performClick();
  EXPECT_EQ(c.cell.removed, QStringList{QStringLiteral("Family")});
  EXPECT_EQ(c.chips().size(), 3) << "the chips follow the pane's reload, not the click";

  c.view->setParent(nullptr);
  c.buttons()[0]->performClick();
  EXPECT_EQ(c.cell.removed.size(), 1) << "a view taken out of its cell does nothing";
  delete c.view;
}

TEST(LabelsView, PopulateFromAnotherThreadRunsOnTheMainThread) {
  Chips c;
  QThread* t = QThread::create([&] { c.view->PopulateLabels(labels(2)); });
  t->start();
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return c.chips().size() == 2;
  }));
  t->wait();
  delete t;
}

TEST(LabelsView, ChipDrawing) {
  Chips c;
  c.view->PopulateLabels(labels(2));
  RecordingCanvas canvas;
  c.chips()[1]->drawInto(canvas, c.chips()[1]->bounds());
  testing::expectRecording(canvas.log(), QStringLiteral("tests/data/ui/label_chip.log"));
}

TEST(LabelsView, Golden) {
  Chips c;
  c.view->PopulateLabels(labels(10));
  const QSizeF size(c.view->frame().width(), 30);
  auto sheet = [&](double ratio) {
    QImage img((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(QColor(250, 250, 250));
    QPainterCanvas canvas(img);
    // The view is not flipped: its 20-point chips sit on its bottom edge.
    for (KView* v : c.view->subviews()) {
      canvas.save();
      canvas.translate(v->frame().x(), 30 - v->frame().bottom());
      v->drawInto(canvas, v->bounds());
      canvas.restore();
    }
    return img;
  };
  testing::expectGolden(sheet(1), QStringLiteral("tests/data/golden/ui/label_chips.png"));
  testing::expectGolden(sheet(2), QStringLiteral("tests/data/golden/ui/label_chips@2x.png"));
}

}  // namespace
}  // namespace skylark
