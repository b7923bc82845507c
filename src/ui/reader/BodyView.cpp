/*
 * Stacks the parts of the reading pane: the scrolled conversation table, a new-message banner, the
 * find bar and two displays for a hovered link. ShowHideMode switches between the table (mode 1)
 * and a drawn empty state (mode 0). The view is built without a controller and works in that
 * state; setController then connects the table, banner and link bar. The controller is held
 * weakly, so its owner must keep it alive.
 */
#include "ui/reader/BodyView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QPointer>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/Colors.h"
#include "ui/reader/BodyAlertNewMsgView.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/BodyTableView.h"
#include "ui/reader/ConversationFind.h"
#include "ui/reader/FindBar.h"
#include "ui/reader/HoveredLinkBar.h"
#include "ui/reader/ReaderArtwork.h"

namespace skylark {

namespace {
QString tr(const char* key) { return QCoreApplication::translate("Conversation", key); }
// Shared by the scroll view's inset and the find bar's position, so both start at the same height.
// setTopInset later moves the rows only.
constexpr double kTopInset = 38;
}  // namespace

BodyView::BodyView(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  setAutoresizingMask(0);
  const double W = frame.width(), H = frame.height();
  scroll_ = new KScrollView(QRectF(0, 0, W, H));
  scroll_->setHasVerticalScroller(true);
  scroll_->setAutohidesScrollers(true);
  scroll_->setAutoresizingMask(18);
  table_ = new BodyTableView(QRectF(0, 0, W, H));
  scroll_->setDocumentView(table_);
  // The conversation's rows lie on white whatever the system's palette: the table fills it beneath
  // the cells, which draw only their texts and marks over it.
  scroll_->contentView()->setBackgroundColor(KColor::white());
  scroll_->setScrollerSize(KScroller::ControlSize::Small);
  scroll_->setContentInsets(KEdgeInsets{kTopInset, 0, 0, 0});
  addSubview(scroll_);

  urlField_ = new KView(QRectF(20, 2, W - 32, 20));
  // The block reads urlText_ when it paints, so a change of text needs setNeedsDisplay() to
  // appear.
  urlField_->setDrawingBlock([this](KView& v, KCanvas& c, const QRectF&) {
    c.setFillColor(Colors::sharedColors().colUrlView());
    c.fillRect(v.bounds());
    KTextCell cell(urlText_, KFont::named(QStringLiteral("helvetica neue bold"), 12), KColor::deviceHSB(0, 0, 1, 1));
    cell.setTruncatesLastVisibleLine(true);
    c.drawText(cell, QRectF(0, 4, v.width(), v.height() - 4));
  });
  urlField_->hide();
  addSubview(urlField_);

  // Starts just above the top edge, out of sight.
  banner_ = new BodyAlertNewMsgView(QRectF(0, -BodyAlertNewMsgView::kHeight, W, BodyAlertNewMsgView::kHeight), {});
  banner_->setBody(1);
  banner_->setScroll(scroll_);
  addSubview(banner_);

  // The find bar, on top of everything, under the window bar's inset.
  bodySearch_ = new FindBar(QRectF(0, kTopInset, W, 45), [this](qint64) {
    auto controller = controller_.lock();
    return controller ? conversationFindTargets(*controller) : QList<FindEngine*>{};
  });
  bodySearch_->setAutoresizingMask(2);
  bodySearch_->setBody(FindBar::ReadingPane);
  addSubview(bodySearch_);
  ShowHideMode(0);
}

BodyView::~BodyView() = default;

// The controller must not be null, as it is used at once. This ends in mode 0, so the table stays
// hidden until ShowHideMode(1).
void BodyView::setController(const std::shared_ptr<BodyLayoutController>& controller) {
  controller_ = controller;
  controller->AssignTable(table_);
  table_->setController(controller);
  banner_->setController(controller);
  // The block holds a weak pointer, so the banner does not keep the controller alive; with the
  // controller gone it answers false.
  banner_->setInverted([weak = std::weak_ptr<BodyLayoutController>(controller)] {
    auto c = weak.lock();
    return c && c->core().settings().inverted;
  });
  controller->setBodyView(this);
  // The link bar is made once, with the link checker and preferences of the first controller;
  // later calls keep that bar.
  if (!linkBar_) {
    const auto& cp = controller->ports();
    const Colors& colors = Colors::sharedColors();
    HoveredLinkBar::Ports ports;
    ports.checker = cp.linkChecker;
    ports.palette = {colors.wotGray(), colors.wotGreen(), colors.wotYellow(), colors.wotRed(), colors.wotRedirect()};
    ports.prefs = cp.linkBarPrefs;
    ports.inKeyWindow = [this] { return followsPointer(); };
    linkBar_ = new HoveredLinkBar(QRectF(10, -100, std::max<double>(1.0, width()), 22), std::move(ports));
    linkBar_->hide();
    addSubview(linkBar_);
  }
  ShowHideMode(0);
}

bool BodyView::followsPointer() const {
  // Only the key window's view follows the pointer; with no window manager nothing is key.
  return !(window() && !window()->isActiveWindow() && window()->isVisible() && QApplication::activeWindow());
}

void BodyView::setShowsEmptyState(bool on) {
  emptyState_ = on;
  setNeedsDisplay();
}

void BodyView::setTopInset(double inset) { scroll_->setContentInsets(KEdgeInsets{inset, 0, 0, 0}); }

// May be called from any thread. On the main thread the change is made before the call returns;
// elsewhere it is queued, and the QPointer covers a view deleted in the meantime.
void BodyView::ShowHideMode(quint64 mode) {
  QPointer<BodyView> self(this);
  const auto apply = [self, mode] {
    if (!self) return;
    self->mode_ = mode;
    self->scroll_->setVisible(mode == 1);
    self->setNeedsDisplay();
  };
  if (MainQueue::isMainThread()) apply();
  else MainQueue::shared()->async(apply);
}

void BodyView::webviewurl(const QUrl& url) {
  if (linkBar_) {
    // The link bar is told of every URL, empty ones included, and decides whether it shows. If it
    // does, the plain field gives way, so the two are not seen together; otherwise the field below
    // takes over.
    linkBar_->webviewurl(url);
    if (linkBar_->showing()) {
      linkBar_->raise();
      urlField_->hide();
      return;
    }
  }
  if (!url.isEmpty()) {
    if (!followsPointer()) return;
    urlText_ = QStringLiteral("  ") + url.toString();
    // A strip 24 high along the bottom edge: in a view 600 high it starts at y 576.
    urlField_->setFrame(QRectF(0, std::max<double>(1.0, height()) - 24, std::max<double>(1.0, width()), 24));
    urlField_->show();
    urlField_->raise();
    urlField_->setNeedsDisplay();
  } else {
    // urlText_ keeps the last link, so hoveredLinkText() can still return it; hoveredLinkVisible()
    // tells whether it is on screen.
    urlField_->hide();
    urlField_->setFrame(QRectF(10, -100, std::max<double>(1.0, width()), 22));
  }
}

void BodyView::bodyLoaded() {
  // A body that has just loaded carries no search marks yet, so an open find bar with text in it
  // runs its search again.
  if (bodySearch_->isVisible() && !bodySearch_->search()->text().isEmpty()) bodySearch_->Highlight(bodySearch_->search()->text());
}

QString BodyView::hoveredLinkText() const {
  if (linkBar_ && linkBar_->showing()) return linkBar_->urlField()->text();
  return urlText_;
}
bool BodyView::hoveredLinkVisible() const { return urlField_->isVisible() || (linkBar_ && linkBar_->showing()); }

// 0 or less gives "No Message Selected", 1 gives "1 Message Selected" and 3 gives "3 Messages
// Selected". The number and the words are joined after translation.
QString BodyView::emptyStateText(qint64 n) {
  if (n <= 0) return tr("No Message Selected");
  return QStringLiteral("%1 %2").arg(n).arg(tr(n == 1 ? "Message Selected" : "Messages Selected"));
}

void BodyView::resizeSubviewsWithOldSize(QSizeF oldSize) {
  KView::resizeSubviewsWithOldSize(oldSize);
  scroll_->setFrame(QRectF(0, 0, width(), height()));
}

void BodyView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  const double Wp = width(), Hp = height();
  // Mode 1 paints plain white behind the table, and so does any mode while the empty state is
  // switched off.
  if (mode_ == 1 || !emptyState_) {
    canvas.setFillColor(KColor::white());
    canvas.fillRect(bounds());
    return;
  }
  if (mode_ != 0) return;
  canvas.setFillColor(KColor::white());
  canvas.fillRect(dirty);
  canvas.drawGradient(KPath::rect(bounds()),
                      {{KColor::calibratedHSB(0.5833f, 0, 1.0f, 1), 0}, {KColor::calibratedHSB(0.5833f, 0, 0.97f, 1), 1}}, 90);
  // The emblem and text hang from a line at Hp / 2.8. In a view 560 high that line is at 200: the
  // emblem covers y 134 to 314, the grey text's box starts at 323 and the white one's at 331.
  canvas.drawImage(artwork::emblem(), QRectF(Wp / 2 - 90, Hp / 2.8 - 66, 180, 180), QRectF(0, 0, 220, 220),
                   KCompositing::plusDarker, 0.2, true);
  auto controller = controller_.lock();
  // The count is read at paint time, so a changed selection shows only after a repaint. Without a
  // controller it counts as 0.
  const qint64 n = controller ? controller->ports().list->CountSelectedMessages() : 0;
  const QString text = emptyStateText(n);
  // The white copy is drawn first so that the grey text lies on top where they overlap.
  KTextCell white(text, KFont::system(17), KColor::white());
  white.setAlignment(KTextCell::Alignment::centre);
  white.setTruncatesLastVisibleLine(true);
  canvas.drawText(white, QRectF(Wp / 2 - 250, Hp / 2.8 + 131, 500, 80));
  KTextCell grey(text, KFont::system(17), KColor::deviceHSB(0.5833f, 0.02f, 0.70f, 1));
  grey.setAlignment(KTextCell::Alignment::centre);
  grey.setTruncatesLastVisibleLine(true);
  canvas.drawText(grey, QRectF(Wp / 2 - 250, Hp / 2.8 + 123, 500, 80));
}

}  // namespace skylark
