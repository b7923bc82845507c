/*
 * Draws two small icons in code and builds the label button, recipients button and label chips as
 * subviews of one cell. populate stores the message before it makes whichever widgets are still
 * absent, and the click handlers read that stored message, so they follow the cell from one
 * message to the next. chipsWidth hands out the filled width that the frame computation takes as
 * input; the resulting frames come back through layout, so chips are filled before the cell is
 * laid out. layout and hide both accept widgets that do not exist yet.
 */
#include "ui/reader/CellHeaderButtons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/ui/KView.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillLabelsView.h"

namespace skylark {

namespace {

QString tr(const char* key) { return QCoreApplication::translate("Conversation", key); }

// The pixel buffer is twice the asked size with a device pixel ratio of 2, so draw works in
// points: 18 x 18 gives 36 x 36 pixels. The painter is ended before the image is handed on,
// because it still paints into it.
KImage painted(QSizeF size, const std::function<void(QPainter&)>& draw) {
  QImage image((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(2);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  return KImage(image);
}

// A round label tag with a small menu triangle below it, 18 x 18.
const KImage& labelTrigger() {
  // Painted once, on the first call, and shared by all cells. Black serves only as the shape,
  // since populate uses tinted copies.
  static const KImage image = painted(QSizeF(18, 18), [](QPainter& p) {
    p.setPen(QPen(Qt::black, 1.3));
    QPainterPath tag;
    tag.moveTo(3, 3);
    tag.lineTo(9, 3);
    tag.lineTo(14, 8);
    tag.lineTo(9, 13);
    tag.lineTo(3, 13);
    tag.closeSubpath();
    p.drawPath(tag);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(6, 8), 1, 1);
    QPainterPath arrow;
    arrow.moveTo(12, 14.5);
    arrow.lineTo(17, 14.5);
    arrow.lineTo(14.5, 17);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.drawPath(arrow);
  });
  return image;
}

// Two people, 16 x 16.
const KImage& users() {
  static const KImage image = painted(QSizeF(16, 16), [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(6, 5), 2.6, 2.6);
    // Qt counts pie angles in sixteenths of a degree, so 180 * 16 is the upper half of the circle:
    // the shoulders fill y 9 to 14 of this 10-point box.
    p.drawPie(QRectF(1, 9, 10, 10), 0, 180 * 16);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(QPointF(11.5, 6), 2.1, 2.1);
    p.drawPie(QRectF(8, 9.5, 8, 8), 0, 180 * 16);
  });
  return image;
}

}  // namespace

CellHeaderButtons::CellHeaderButtons(KView* cell, std::function<ConversationActions*()> actions, std::function<int()> folderCode)
    : cell_(cell), actions_(std::move(actions)), folderCode_(std::move(folderCode)) {}

void CellHeaderButtons::populate(const LightModelPtr& message, const QList<CellLabel>& labels) {
  message_ = message;
  const Colors& colors = Colors::sharedColors();
  const double W = cell_->width();
  if (!lb_) {
    // This frame is provisional; layout replaces it with the computed one.
    lb_ = new DropButton(QRectF(W - 45, 16, 18, 18), labelTrigger().tinted(colors.excerptColor()));
    lb_->setAlternateImage(labelTrigger().tinted(colors.sending()));
    lb_->setTag(1);
    lb_->setToolTip(tr("Labels"));
    lb_->setHoverAlpha(true);
    // The handler captures this object, which must therefore live as long as the button can be
    // clicked. A cell taken out of its superview ignores the click. The menu opens 5 points under
    // the button, at local y 23 for a height of 18.
    lb_->setActionBlock([this](KButton*) {
      if (message_ && cell_->superview())
        actions_()->LabelMenu(message_, lb_->mapToGlobal(QPoint(0, int(lb_->height()) + 5)));
    });
    cell_->addSubview(lb_);
  }
  if (!info_) {
    info_ = new DropButton(QRectF(20, 0, 16, 16), users().tinted(colors.excerptColor()));
    info_->setAlternateImage(users().tinted(colors.tintColor()));
    info_->setToolTip(tr("Recipients"));
    info_->setActionBlock([this](KButton*) {
      if (message_ && cell_->superview())
        actions_()->AddressesMenu(message_, info_->mapToGlobal(QPoint(0, int(info_->height()) + 5)));
    });
    // Stays hidden until layout knows where the recipients text ends.
    info_->hide();
    cell_->addSubview(info_);
  }
  if (!chips_) {
    chips_ = new QuillLabelsView(QRectF(0, 0, 0, 30), folderCode_);
    cell_->addSubview(chips_);
  }
  // Filled again only when the labels changed: a cell shown again keeps its chips.
  const auto same = [&](const QList<CellLabel>& a) {
    // The comparison goes position by position, so the same labels in another order count as a
    // change.
    if (a.size() != labels.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
      if (a[i].folderRowid != labels[i].folderRowid || a[i].name != labels[i].name || a[i].color != labels[i].color) return false;
    return true;
  };
  // The second test looks at the view itself: labels without any chip views, or chip views without
  // labels, also cause a refill.
  if (!same(labels_) || chips_->subviews().isEmpty() != labels.isEmpty()) {
    labels_ = labels;
    std::vector<LabelChipFolder> chips;
    chips.reserve(std::size_t(labels.size()));
    for (const CellLabel& l : labels) chips.push_back(LabelChipFolder{l.name, l.color, l.folderCode, l.folderRowid});
    chips_->PopulateLabels(std::move(chips));
  }
}

double CellHeaderButtons::chipsWidth() const { return chips_ ? chips_->width() : 0; }

void CellHeaderButtons::layout(const CellLayoutFrames& f, bool openRow, QPointF recipientsButton) {
  const auto place = [](KView* view, const QRectF& frame, bool visible) {
    if (!view) return;
    if (view->frame() != frame) view->setFrame(frame);
    // isVisibleTo the parent tells the widget's own state even while the cell is hidden; isVisible
    // would be false then, and a shown button would look as if it had to be shown again.
    if (view->isVisibleTo(view->parentWidget()) != visible) view->setVisible(visible);
  };
  const bool labels = openRow && f.labelsVisible;
  place(lb_, f.labelButton, labels);
  // The chips keep the size they got when filled; only the position comes from the frame.
  if (chips_) place(chips_, QRectF(f.chips.x(), f.chips.y(), chips_->width(), chips_->height()), labels);
  if (info_) {
    // Rounded down to whole points, so a text end at 120.7 puts the icon at 120.
    place(info_, QRectF(std::floor(recipientsButton.x()), std::floor(recipientsButton.y()), info_->width(), info_->height()),
          openRow);
  }
}

void CellHeaderButtons::hide() {
  for (KView* v : {static_cast<KView*>(lb_), static_cast<KView*>(chips_), static_cast<KView*>(info_)})
    if (v) v->hide();
}

}  // namespace skylark
