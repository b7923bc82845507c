/*
 * Lays out the service list and the settings box side by side and keeps both in step with the
 * selection through notices instead of direct calls. The pane shares ownership of the controller,
 * hands it the table, builds the right side and then asks for a refresh, which selects the first
 * row. On a selection notice the cells redraw and the right side asks the controller for the
 * service and swaps its box. Cells read the client's state while drawing, so a link notice needs
 * no more than a redraw. The observers here are registered on the main queue, where views may be
 * touched.
 */
#include "settings/prefs/ConfigServicesView.h"

#include <QPointer>

#include <exception>

#include "core/Localized.h"
#include "core/LogSink.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTextCell.h"
#include "settings/prefs/ConfigServicesController.h"
#include "ui/appearance/Colors.h"

namespace skylark {

namespace {

// The service's mark: a rounded tile of its own colour with its initial, drawn (the program
// ships no pictures of other companies' marks).
KImage serviceMark(const ConfigServiceModel& service) {
  static const QHash<quint64, QColor> tints{
      {ConfigServiceModel::kGoogleDrive, QColor(66, 133, 244)}, {ConfigServiceModel::kDropbox, QColor(0, 97, 254)},
      {ConfigServiceModel::kBox, QColor(0, 113, 197)},          {ConfigServiceModel::kDroplr, QColor(94, 53, 177)},
      {ConfigServiceModel::kCloudApp, QColor(30, 136, 229)},    {ConfigServiceModel::kEvernote, QColor(0, 168, 45)},
      {ConfigServiceModel::kFtp, QColor(96, 125, 139)},         {ConfigServiceModel::kOpenDirectory, QColor(121, 85, 72)},
      {ConfigServiceModel::kWebDav, QColor(0, 130, 201)}, {ConfigServiceModel::kCardDav, QColor(46, 139, 87)}};
  // A code without a tint gets mid grey, so a service added to the model still has a mark before
  // it has a colour here.
  const QColor tint = tints.value(service.cfType(), QColor(128, 128, 128));
  const QString initial = service.serviceName().left(1);
  // The tint and initial are captured by value, so the drawing does not depend on the service
  // record still being there when it runs.
  return KImage::drawn(QSizeF(28, 28), 2.0, [tint, initial](KCanvas& c) {
    c.setFillColor(tint);
    c.fill(KPath::roundedRect(QRectF(0, 0, 28, 28), 6, 6));
    KTextCell letter;
    letter.setStringValue(initial);
    letter.setFont(KFont::boldSystem(15));
    letter.setTextColor(QColor(255, 255, 255));
    letter.setAlignment(KTextCell::Alignment::centre);
    c.drawText(letter, QRectF(0, 5, 28, 20));
  }, service.image());
}

}  // namespace

// ---- Cell ----

ConfigServicesCellView::ConfigServicesCellView(const QRectF& frame) : KView(frame) {
  // A notice already queued may be delivered after the cell is gone; the guarded pointer turns
  // that call into nothing.
  QPointer<ConfigServicesCellView> self(this);
  const auto redraw = [self](const Notification&) {
    if (self) self->setNeedsDisplay();
  };
  NotificationCenter& centre = NotificationCenter::defaultCenter();
  observers_.push_back(centre.addObserver(kConfigServicesSelected, MainQueue::shared(), redraw));
  // Every link notice redraws the cell, whichever service it shows. A cell may be given another
  // service by Populate, so observing only the notice of its first one would leave it stale.
  for (const QString& name : serviceLinkNotices()) observers_.push_back(centre.addObserver(name, MainQueue::shared(), redraw));
}

void ConfigServicesCellView::Populate(const ConfigServicePtr& service) {
  cf_ = service;
  setNeedsDisplay();
}

// Selection is read from the enclosing row view at drawing time and not stored here. A cell that
// is not directly inside a row counts as unselected.
bool ConfigServicesCellView::isSelected() const {
  const auto* row = dynamic_cast<const KTableRowView*>(superview());
  return row && row->isSelected();
}

void ConfigServicesCellView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  KView::drawRect(canvas, dirty);
  // Counted before the drawing is tried, so a drawing that ends in an exception counts too.
  ++drawings_;
  // A client that fails while asked ends this drawing only; the next one starts afresh.
  try {
    drawCell(canvas);
  } catch (const std::exception& e) {
    SystemLog(kLogWordError, QStringLiteral("[ConfigServicesCellView] %1").arg(QString::fromUtf8(e.what())));
  }
}

void ConfigServicesCellView::drawCell(KCanvas& canvas) {
  if (!cf_) return;
  const Colors& colors = Colors::sharedColors();
  QColor nameColour = colors.subjectColor(), statusColour = colors.lightGray();
  if (isSelected()) {
    // One point is left off the height: in a row of 45 the gradient covers 44. Its colour stops
    // run from selection1 through selection2 at 5% and selection3 at 95% back to selection1, which
    // gives thin edges around an even middle.
    const QRectF r(0, 0, bounds().width(), bounds().height() - 1);
    canvas.drawGradient(KPath::rect(r),
                        {{colors.selection1(), 0}, {colors.selection2(), 0.05}, {colors.selection3(), 0.95}, {colors.selection1(), 1}}, 90);
    canvas.setFillColor(QColor::fromHsvF(0, 0, 0, 0.2));
    canvas.fillRect(QRectF(0, 0, bounds().width(), 1));
    // Both texts turn white on the gradient, which replaces the subject and grey colours chosen
    // above.
    nameColour = statusColour = QColor::fromHsvF(0, 0, 1, 1);
  }
  const auto line = [&](const QString& text, const QColor& colour, const QRectF& where) {
    KTextCell cell;
    cell.setStringValue(text);
    cell.setFont(KFont::system(13));
    cell.setTextColor(colour);
    cell.setTruncatesLastVisibleLine(true);
    canvas.drawText(cell, where);
  };
  // The client is asked here, during the drawing, so the word is current without any state kept in
  // the cell. If the client throws, the name and mark below are not drawn either, and drawRect
  // logs the error.
  line(cf_->enabled() ? L("Enabled") : L("Disabled"), statusColour, QRectF(40, 22, 260, 20));
  line(cf_->serviceName(), nameColour, QRectF(40, 6, 260, 20));
  canvas.drawImage(serviceMark(*cf_), QRectF(8, 8, 28, 28), QRectF(), KCompositing::sourceOver, 1, true);
}

// ---- Boxes ----

ServiceUnavailableBox::ServiceUnavailableBox(const QRectF& frame, const QString& serviceName, const QString& note) : FlippedView(frame) {
  setObjectName(QStringLiteral("ServiceUnavailableBox"));
  // The width leaves 20 points at both sides and is held at zero for a frame narrower than 40: a
  // width of 30 gives 0, not -10.
  auto* title = new KLabel(QRectF(20, 20, std::max(0.0, frame.width() - 40), 22));
  title->setStringValue(serviceName);
  title->setFont(KFont::boldSystem(13));
  addSubview(title);
  note_ = new KLabel(QRectF(20, 52, std::max(0.0, frame.width() - 40), 60));
  note_->setStringValue(note.isEmpty() ? L("%1 is not available in this edition.").arg(serviceName) : note);
  note_->textCell().setWraps(true);
  addSubview(note_);
}

QString ServiceUnavailableBox::text() const { return note_->stringValue(); }

// ---- Right view ----

ConfigServicesRightView::ConfigServicesRightView(const QRectF& frame, std::weak_ptr<ConfigServicesController> controller, PaneBox paneBox)
    : FlippedView(frame), controller_(std::move(controller)), paneBox_(std::move(paneBox)) {
  setObjectName(QStringLiteral("ConfigServicesRightView"));
  // An empty view fills the place until the first selection notice arrives, so replaceView is not
  // null before then.
  replaceView_ = new FlippedView(QRectF(QPointF(0, 0), frame.size()));
  addSubview(replaceView_);
  QPointer<ConfigServicesRightView> self(this);
  selected_ = NotificationCenter::defaultCenter().addObserver(kConfigServicesSelected, MainQueue::shared(), [self](const Notification&) {
    if (self) self->ConfigServicesSelected();
  });
}

// The notice carries no service, so the selection is read afresh. With the controller gone or
// nothing selected, the view on show stays as it is.
void ConfigServicesRightView::ConfigServicesSelected() {
  const auto controller = controller_.lock();
  const ConfigServicePtr service = controller ? controller->SelectedConfigService() : nullptr;
  if (!service) return;
  // Selection notices arrive late and may come twice for one selection (the list's first row, then
  // the user's): a box already showing the service stays, with what the user typed into it.
  if (replaceView_ && shown_.lock() == service) return;
  // The pane's own maker comes first and the controller's second, whose answer is never null. The
  // controller pointer is good here because a service could only have come from it, and the local
  // share keeps it alive through the call.
  KView* box = paneBox_ ? paneBox_(*service, bounds()) : nullptr;
  if (!box) box = controller->makeBox(*service, bounds());
  // The old box goes now: a selection change comes from the list, never from inside the box.
  delete replaceView_;
  // The view and the service it belongs to must change together: shown_ is what the early return
  // above compares. It is weak, so remembering the service does not keep it alive.
  replaceView_ = box;
  shown_ = service;
  addSubview(box);
}

// ---- Pane ----

ConfigServicesView::ConfigServicesView(const QRectF& frame, std::shared_ptr<ConfigServicesController> controller,
                                       ConfigServicesRightView::PaneBox paneBox)
    : FlippedView(frame), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("ConfigServicesView"));
  setAutoresizingMask(kViewNotSizable);
  const double h = bounds().height(), w = bounds().width();
  // In a pane of 600 by 400 the list takes x 20 to 170 and is 360 high; the box starts at x 190,
  // 390 wide and 367 high, leaving 20 points at the right and 25 below.
  auto* scroll = new KScrollView(QRectF(20, 20, 150, std::max(0.0, h - 40)));
  table_ = new ConfigServicesTableView(QRectF(QPointF(0, 0), scroll->frame().size()));
  scroll->setDocumentView(table_);
  addSubview(scroll);
  if (controller_) controller_->AssignTable(table_);
  right_ = new ConfigServicesRightView(QRectF(190, 8, std::max(0.0, w - 210), std::max(0.0, h - 33)), controller_, std::move(paneBox));
  addSubview(right_);
  // Comes last: the table must be assigned for the refresh to do anything, and the right side must
  // already be observing when the notice of the first selection goes out.
  if (controller_) controller_->RefreshTable();
}

}  // namespace skylark
