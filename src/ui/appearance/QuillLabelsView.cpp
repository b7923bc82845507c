// Label chips: measured names on the label's colour, the name drawn white over a plus-darker
// copy in the colour, and a small white cross at the right end.
#include "ui/appearance/QuillLabelsView.h"

#include <QPointer>

#include <cmath>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/FlippedView.h"
#include "ui/appearance/SmallButtons.h"
#include "ui/appearance/ViewFactories.h"

namespace skylark {

namespace {

// The cross images of the remove button, made once at their button size.
const KImage& crossImage(bool pressed) {
  // Each picture is made at the first call and then shared by all chips; only this one is tinted,
  // while the pressed one keeps its own colours.
  static const KImage normal = [] {
    KImage i = KImageRegistry::shared().imageNamed(QStringLiteral("x")).tinted(KColor::white());
    i.setSize({12, 12});
    return i;
  }();
  static const KImage alternate = [] {
    KImage i = KImageRegistry::shared().imageNamed(QStringLiteral("x_pressed"));
    i.setSize({12, 12});
    return i;
  }();
  return pressed ? alternate : normal;
}

void drawChip(KCanvas& c, double width, const QColor& color, const KTextCell& name) {
  // Both stops carry the same colour, so the band is flat. It is 18 high from y = 1, which leaves
  // one point free above and below in a 20-point chip.
  c.drawGradient(KPath::roundedRect(QRectF(0, 1, std::ceil(width), 18), 3, 3), {{color, 0.3}, {color, 1.0}}, 90);
  const QRectF textFrame(6, 4, width, 20);
  KTextCell text = name;
  text.setDrawsBackground(false);
  text.setTextColor(KColor::white());
  c.drawText(text, textFrame);
  // The save and restore confine plus-darker to the middle pass; without them the last white pass
  // would be composited with it too.
  c.save();
  c.setCompositing(KCompositing::plusDarker);
  text.setTextColor(KColor::withAlpha(color, 0.5f));
  c.drawText(text, textFrame);
  c.restore();
  text.setTextColor(KColor::white());
  c.drawText(text, textFrame);
}

}  // namespace

QuillLabelsView::QuillLabelsView(const QRectF& frame, std::function<int()> selectedFolderCode)
    : KView(frame), selectedFolderCode_(std::move(selectedFolderCode)) {}

KFont QuillLabelsView::chipFont() { return KFont::boldSystem(10); }

// On the main thread the chips exist when this returns; from another thread the labels move into
// the queued task, which does nothing if the view has gone by then.
void QuillLabelsView::PopulateLabels(std::vector<LabelChipFolder> labels) {
  if (MainQueue::isMainThread()) {
    populate(labels);
    return;
  }
  QPointer<QuillLabelsView> self(this);
  KScheduler::mainQueue()->async([self, labels = std::move(labels)] {
    if (self) self->populate(labels);
  });
}

void QuillLabelsView::populate(const std::vector<LabelChipFolder>& labels) {
  quill::CleanFast(*this);
  const KFont font = chipFont();
  std::vector<double> widths;
  widths.reserve(labels.size());
  double total = 0;
  for (const LabelChipFolder& l : labels) {
    // Measured with the same font the chip draws in. Names measuring 40.6 and 25 give widths 60
    // and 45, so the chips start at 0 and 65 and the total, with a gap after each, is 115.
    const double w = std::floor(font.metrics().horizontalAdvance(l.cleanedName) + 20);
    widths.push_back(w);
    total += w + kGap;
  }
  setFrame(QRectF(frame().x(), frame().y(), total, frame().height()));

  // Without a callback the code is 0, which matches neither Trash nor Spam, so no label is left
  // out.
  const int selected = selectedFolderCode_ ? selectedFolderCode_() : 0;
  double x = 0;
  int shown = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const LabelChipFolder& l = labels[i];
    // The chip of the open folder is skipped, but with Trash selected a Spam label still shows.
    // Skipping comes before x moves, so no hole is left in the row.
    if ((selected == kTrashCode && l.folderCode == kTrashCode) || (selected == kSpamCode && l.folderCode == kSpamCode))
      continue;
    const double w = widths[i];
    KTextCell name(l.cleanedName, font, KColor::white());
    name.setDrawsBackground(false);
    const QColor color = l.colorx;
    // The block draws after this loop has ended, so it holds its own copies of width, colour and
    // name.
    addSubview(new FlippedView(QRectF(x, 0, w, kChipHeight), [w, color, name](KView&, KCanvas& c, const QRectF&) {
      drawChip(c, w, color, name);
    }));
    auto* remove = new NoResponderButtom(QRectF(x + w - 19, 4, 12, 12));
    remove->setBordered(false);
    remove->setButtonType(KButtonType::momentaryChange);
    remove->setImage(crossImage(false));
    remove->setAlternateImage(crossImage(true));
    // The button carries the whole label; icsss must cast to this same type to get it back.
    remove->cell().setRepresentedObject(l);
    remove->setActionBlock([this](KButton* sender) { icsss(sender); });
    addSubview(remove);
    x += w + kGap;
    // A chip left out never counts: seven are shown whenever there are that many.
    if (++shown == kMostChips) break;
  }
}

void QuillLabelsView::icsss(KButton* sender) {
  auto* host = dynamic_cast<LabelsViewHost*>(superview());
  if (!host || !sender) return;
  // The pointer form of any_cast answers null for an empty or different value instead of throwing,
  // so such a button does nothing.
  const auto* label = std::any_cast<LabelChipFolder>(&sender->cell().representedObject());
  if (label) host->removeMessageFromLabel(*label);
}

}  // namespace skylark
