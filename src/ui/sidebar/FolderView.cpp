/*
 * Builds the folder column and keeps it laid out: the standard folders' table, the searchable tree
 * and the lower table, with a transparent overlay above them. Construction only makes the widgets
 * in provisional frames, and the code that reads the sidebar falls back to defaults until attach
 * has run. Attaching ties each table to its controller, then a layout pass computes the frames
 * from row counts and settings. Resizes and the sidebar's layout listener run that pass again.
 * User input goes out through the sidebar, its logic or its controllers, and settings changed
 * there come back by way of the listener.
 */
#include "ui/sidebar/FolderView.h"

#include <QMouseEvent>

#include "platform/ui/AccountsMenu.h"
#include "platform/ui/KMenuItem.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

#include "platform/ui/KCanvas.h"
#include "platform/ui/KClipView.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KOutlineView.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTextCell.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/Templates.h"
#include "ui/sidebar/FolderCells.h"
#include "ui/sidebar/FolderControllers.h"
#include "ui/sidebar/FolderTreeController.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarText.h"
#include "ui/sidebar/FolderTableSource.h"
#include "ui/sidebar/FolderOutlineSource.h"

namespace skylark {

namespace {

// A section's table or outline that hands the focus on at its ends: an up or down arrow that
// leaves the selected row where it was (the first or last row) goes to the neighbouring section.
template <class Base>
class SectionView : public Base {
 public:
  using Base::Base;
  // Empty until handOnAtEnds sets it; until then an arrow key at the end of the rows does nothing
  // further.
  std::function<void(bool down)> atEnd;
  void keyDown(QKeyEvent* event) override {
    const bool down = event->key() == Qt::Key_Down, up = event->key() == Qt::Key_Up;
    // The row is read before the base class handles the key: if it is the same afterwards, there
    // was no row to move to. A table without rows hands the focus on as well, since its selected
    // row cannot change.
    const qint64 before = this->selectedRow();
    Base::keyDown(event);
    if ((down || up) && this->selectedRow() == before && atEnd) atEnd(down);
  }
};

// The two SectionView instances are unrelated types, so each needs its own cast; a table of
// another class is left as it is. The callbacks hold the plain sidebar pointer, so the sidebar
// must live as long as the tables take keys.
void handOnAtEnds(KTableView* table, Sidebar* sidebar, SidebarSection section) {
  if (auto* t = dynamic_cast<SectionView<KTableView>*>(table))
    t->atEnd = [sidebar, section](bool down) { sidebar->arrowLeftSection(section, down); };
  else if (auto* o = dynamic_cast<SectionView<KOutlineView>*>(table))
    o->atEnd = [sidebar, section](bool down) { sidebar->arrowLeftSection(section, down); };
}

// The sections' tables: one column, no header, clear background, no spacing.
KTableView* makeSectionTable(KScrollView* scroll, double rowHeight) {
  auto* table = new SectionView<KTableView>(QRectF(QPointF(0, 0), scroll->frame().size()));
  table->setRowHeight(rowHeight);
  table->setIntercellSpacing(QSizeF(0, 0));
  // Focus comes by click, not by the Tab key; between the sections the arrow keys carry it through
  // atEnd.
  table->setFocusPolicy(Qt::ClickFocus);
  scroll->setHasVerticalScroller(false);
  scroll->setAutohidesScrollers(true);
  // The rows lie on the bar's colour, as the column around them.
  scroll->contentView()->setBackgroundColor(Colors::sharedColors().barColor());
  scroll->setDocumentView(table);
  return table;
}

// The active colour needs both an active window and an application in front. The state is read
// while painting and stored nowhere, so a change shows only once the column is painted again.
void paintBar(KCanvas& canvas, const QRectF& bounds, const QWidget* view) {
  const Colors& c = Colors::sharedColors();
  const QWidget* window = view->window();
  const bool key = window && window->isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
  canvas.setFillColor(key ? c.barColor() : c.barColorInactive());
  canvas.fillRect(bounds);
}

}  // namespace

// Stacks the three sections without gaps below `start`. For a column 600 high with start 30, five
// rows of 24, the account bar and a lower section of 143: hUp is 120 + 25 = 145, the centre runs
// from 175 for 282 points, the lower section begins at 457, and the overlay covers 150 to 457.
FolderColumnFrames computeFolderColumn(QSizeF column, double start, double rowHeight, qsizetype standardRows,
                                       bool accountBar, bool downView, double downHeight) {
  FolderColumnFrames f;
  const double W = column.width(), H = column.height();
  // The cast drops a fraction of a point: five rows of 22.5 count as 112. The extra 25 or 40 holds
  // the table's offset in FolderTopView (10 with the account bar, 34 without), which leaves 15 or
  // 6 points below the rows.
  f.hUp = double(qint64(rowHeight * double(standardRows))) + (accountBar ? 25 : 40);
  f.hDown = downView ? downHeight : 0;
  // A column shorter than its sections: the lower one keeps its height first, then the top one.
  f.hDown = std::clamp(f.hDown, 0.0, std::max(0.0, H));
  // The inner max comes first because std::clamp needs a lower bound that is not above the upper
  // one. With H 160, start 30 and hDown 143 the room is -13, so hUp becomes 0, and the centre's
  // own max gives it no height either.
  f.hUp = std::clamp(f.hUp, 0.0, std::max(0.0, H - f.hDown - start));
  f.top = QRectF(0, start, W, f.hUp);
  f.center = QRectF(0, f.hUp + start, W, std::max(0.0, H - f.hUp - f.hDown - start));
  f.down = QRectF(0, H - f.hDown, W, f.hDown);
  f.overlay = QRectF(0, 150, W, std::max(0.0, H - 150 - f.hDown));
  return f;
}

// ---- FolderViewGradient

FolderViewGradient::FolderViewGradient(const QRectF& frame) : KView(frame) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without this Qt could fill the overlay's background before painting and cover the sections
  // beneath it.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoresizingMask(kViewNotSizable);
}

// The window is looked up when the view is shown, because the view is built without a parent and
// window() would then return the view itself. Moving to another window takes the filter off the
// old one, so one window at a time is watched; the QPointer turns null if that window is destroyed
// first.
void FolderViewGradient::showEvent(QShowEvent* event) {
  KView::showEvent(event);
  QWidget* w = window();
  if (w == watched_) return;
  if (watched_) watched_->removeEventFilter(this);
  watched_ = w;
  if (w && w != this) w->installEventFilter(this);
}

bool FolderViewGradient::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::ActivationChange) {
    ++keyRedraws_;
    update();
  }
  // False lets the event go on to the window, which is only observed here.
  return false;
}

// ---- FolderTopView

FolderTopView::FolderTopView(const QRectF& frame) : KView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewMaxYMargin);
  scroll_ = new KScrollView(QRectF(0, 10, frame.width(), std::max(0.0, frame.height() - 10)));
  scroll_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  addSubview(scroll_);
  table_ = makeSectionTable(scroll_, FolderTopCellView::kRowHeight);
}

void FolderTopView::attach(Sidebar* sidebar) {
  sidebar_ = sidebar;
  FolderTableSource::attach(*sidebar->standardFolderLayoutControllerx(), table_);
  handOnAtEnds(table_, sidebar, SidebarSection::standard);
  resizeSubviewsWithOldSize(frame().size());
}

// The table starts at 10 points with the account bar and at 34 without it, which clears the header
// strip that ends at 30. The offset depends on a setting as well as on the size, so the old size
// is of no use here.
void FolderTopView::resizeSubviewsWithOldSize(QSizeF) {
  const double T = !sidebar_ || sidebar_->prefs().accountBar ? 10 : 34;
  scroll_->setFrame(QRectF(0, T, bounds().width(), std::max(0.0, bounds().height() - T)));
}

QRectF FolderTopView::headerFrame() const {
  if (!sidebar_ || sidebar_->prefs().accountBar) return {};
  return QRectF(10, 10, std::max(0.0, bounds().width() - 30), 20);
}

void FolderTopView::mousePressEvent(QMouseEvent* event) {
  // While the account bar shows, headerFrame is empty and contains no point, so the click goes to
  // the base class.
  if (event->button() == Qt::LeftButton && headerFrame().contains(event->position())) {
    ShowAccountsMenu();
    event->accept();
    return;
  }
  KView::mousePressEvent(event);
}

// Lists the sidebar's accounts, labelled by user name or, when that is empty, by mail address.
// Choosing one only asks the logic to select it; the views follow when the sidebar hears of the
// change. Answers null before attach or when no menu is made.
KMenu* FolderTopView::ShowAccountsMenu() {
  if (!sidebar_) return nullptr;
  struct Source : AccountsMenuSource {
    QList<AccountsMenuEntry> entries;
    QList<AccountsMenuEntry> AllAccounts() const override { return entries; }
  } source;
  for (const SidebarAccount& a : sidebar_->accounts())
    source.entries.append(AccountsMenuEntry{a.userName.isEmpty() ? a.mail : a.userName, true, a.id, a.picture, a.isAll, a.id});
  KMenu* menu = AccountsMenu(source, this);
  if (!menu) return nullptr;
  Sidebar* sidebar = sidebar_;
  for (KMenuItem* item : menu->items()) {
    // The account id travels as the item's represented value; an item without one gets no action.
    // The id is copied into the block, so the block does not depend on the item's storage.
    if (const qint64* id = item->representedAs<qint64>())
      item->setBlock([sidebar, id = *id](KMenuItem*) { sidebar->logic().selectAccount(id); });
  }
  // The callback runs while the menu is still closing, so deletion waits for the event loop.
  // Afterwards the QPointer menu_ reads null and accountsMenu() answers null.
  menu->setMenuDidClose([](KMenu* m) { m->deleteLater(); });
  menu_ = menu;
  const QRectF strip = headerFrame();
  menu->popUp(this, QPoint(int(strip.left()), int(strip.bottom()) + 2));
  return menu;
}

void FolderTopView::drawRect(KCanvas& canvas, const QRectF&) {
  if (!sidebar_ || sidebar_->prefs().accountBar) return;
  const SidebarAccount* account = sidebar_->selectedAccount();
  if (!account) return;
  const Colors& c = Colors::sharedColors();
  const QRectF r = headerFrame();
  // The red is filled first so that the address is drawn on top of it.
  if (account->inError) {
    canvas.setFillColor(KColor::withAlpha(KColor::deviceRGB(1, 0, 0, 1), 0.7f));
    canvas.fillRect(r);
  }
  QColor color = KColor::withAlpha(c.folderText(), 0.5f);
  // The profile colour replaces the faint text colour only for a single account with a valid
  // colour; All Accounts keeps the text colour.
  if (sidebar_->prefs().profileColor && !account->isAll && account->color.isValid()) color = KColor::withAlpha(account->color, 0.9f);
  KTextCell cell(displayName(account->mail), KFont::system(12), color);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, r.adjusted(0, 2, 0, 0));
}

// ---- FolderDownView

FolderDownView::FolderDownView(const QRectF& frame) : KView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
  // The button ends 8 points from the right edge: in a section 200 wide it spans 142 to 192. The
  // flexible left margin keeps that distance when the width changes.
  btnShowHide_ = new BlockBtn(QRectF(frame.width() - 58, 0, 50, 14));
  btnShowHide_->setAutoresizingMask(kViewMinXMargin);
  btnShowHide_->setBlockDrawingBlock(Templates::sharedTemplates().microButtonBlock);
  btnShowHide_->setActionBlock([this](KButton*) { ShowHideFolder(); });
  addSubview(btnShowHide_);
  scroll_ = new KScrollView(QRectF(0, 14, frame.width(), std::max(0.0, frame.height() - 14)));
  scroll_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  addSubview(scroll_);
  table_ = makeSectionTable(scroll_, FolderDownCellView::kRowHeight);
  AdaptBtn();
}

void FolderDownView::attach(Sidebar* sidebar) {
  sidebar_ = sidebar;
  FolderTableSource::attach(*sidebar->downFolderLayoutControllerx(), table_);
  handOnAtEnds(table_, sidebar, SidebarSection::lower);
  AdaptBtn();
}

// Before attach the answer is 143, the same height FolderView starts with in hDown_.
double FolderDownView::myCalculateH() const {
  return sidebar_ ? sidebar_->downFolderLayoutControllerx()->myCalculateH() : 143;
}

void FolderDownView::AdaptBtn() {
  const bool shown = sidebar_ && sidebar_->prefs().showHidden;
  btnShowHide_->setTitle(shown ? QObject::tr("HIDE") : QObject::tr("SHOW"));
}

void FolderDownView::ShowHideFolder() {
  if (!sidebar_) return;
  // The value turned over is the sidebar's cached one, which is read again in
  // Sidebar::layoutChanged. The layout listener calls AdaptBtn once more after that, so the title
  // ends up right even if the announcement comes later than this call.
  sidebar_->logic().setShowHidden(!sidebar_->prefs().showHidden);
  // The store announces the change; the tables follow through Sidebar::layoutChanged.
  AdaptBtn();
}

// ---- FolderCenterView

FolderCenterView::FolderCenterView(const QRectF& frame) : KView(frame) {
  setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  searchField_ = new QLineEdit(this);
  searchField_->setFrame(false);
  searchField_->setClearButtonEnabled(true);
  searchField_->setPlaceholderText(QObject::tr("Search folders"));
  searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,24); color: #cfd3d8; border-radius: 4px; padding: 0 4px; }"));
  searchField_->hide();
  scroll_ = new KScrollView(QRectF(0, 25, std::max(0.0, frame.width() - 5), std::max(0.0, frame.height() - 25)));
  scroll_->contentView()->setBackgroundColor(Colors::sharedColors().barColor());
  scroll_->setAutohidesScrollers(true);
  outline_ = new SectionView<KOutlineView>(QRectF(QPointF(0, 0), scroll_->frame().size()));
  outline_->setFocusPolicy(Qt::ClickFocus);
  scroll_->setDocumentView(outline_);
  addSubview(scroll_);
}

void FolderCenterView::attach(Sidebar* sidebar) {
  sidebar_ = sidebar;
  FolderOutlineSource::attach(*sidebar->folderLayoutTreeControllerx(), outline_);
  handOnAtEnds(outline_, sidebar, SidebarSection::tree);
  // Each call of attach would add another connection and search once more per change, so a view is
  // attached once.
  QObject::connect(searchField_, &QLineEdit::textChanged, searchField_,
                   [sidebar](const QString& text) { sidebar->folderLayoutTreeControllerx()->Search(text); });
  layoutCustom();
}

void FolderCenterView::layoutCustom() {
  const double W = bounds().width(), H = bounds().height();
  const SidebarPrefs prefs = sidebar_ ? sidebar_->prefs() : SidebarPrefs{};
  const SidebarAccount* account = sidebar_ ? sidebar_->selectedAccount() : nullptr;
  // All Accounts without folders leaves nothing to search, so the field hides. With no selected
  // account the setting alone decides.
  const bool field = prefs.folderSearch && !(account && account->isAll && !prefs.showFoldersInAll);
  // The setting alone decides the room above the tree: with the field hidden for All Accounts the
  // 25 points stay empty, and with the setting off the tree starts at the top.
  const double above = prefs.folderSearch ? 25 : 0;
  searchField_->setGeometry(8, 0, std::max(0, int(W) - 20), prefs.folderSearch ? 20 : 0);
  searchField_->setVisible(field);
  scroll_->setFrame(QRectF(0, above, W, std::max(0.0, H - above)));
}

// ---- FolderView

FolderView::FolderView(const QRectF& frame, qint64 osVersion) : KView(frame) {
  setAutoresizingMask(kViewNotSizable);
  setDrawingBlock([](KView& view, KCanvas& canvas, const QRectF&) { paintBar(canvas, view.bounds(), &view); });
  start_ = osVersion > 2 ? 30 : 0;
  const double W = frame.width(), H = frame.height();
  // These frames hold only until the first layout pass replaces them.
  ftv_ = new FolderTopView(QRectF(0, start_, W, 180));
  fcv_ = new FolderCenterView(QRectF(0, 180, W, std::max(0.0, H - 180 - hDown_ + 25)));
  fdv_ = new FolderDownView(QRectF(0, std::max(0.0, H - hDown_), W, hDown_));
  addSubview(ftv_);
  addSubview(fcv_);
  addSubview(fdv_);
  fgv_ = new FolderViewGradient(QRectF(0, 150, W, std::max(0.0, H - 150 - hDown_)));
  addSubview(fgv_);
  fgv_->raise();
}

// The listener captures this view, so it must be gone before the view is. The sidebar therefore
// has to outlive an attached view.
FolderView::~FolderView() {
  if (sidebar_ && layoutListener_) sidebar_->removeListener(layoutListener_);
}

// The sections are attached before the closing layout pass, which needs the sidebar for its row
// count and lower height. Only one listener id is kept for the destructor, so this is called once
// per view.
void FolderView::attach(Sidebar* sidebar) {
  sidebar_ = sidebar;
  ftv_->attach(sidebar);
  fcv_->attach(sidebar);
  fdv_->attach(sidebar);
  layoutListener_ = sidebar->addLayoutListener([this] {
    fdv_->AdaptBtn();
    // The search setting or the selected account can move the tree inside the centre view while
    // the centre's own frame stays the same, so it is laid out by itself.
    fcv_->layoutCustom();
    layoutCustom();
  });
  layoutCustom();
}

void FolderView::resizeSubviewsWithOldSize(QSizeF) { layoutCustom(); }

void FolderView::layoutCustom() {
  ++layoutPasses_;
  const SidebarPrefs prefs = sidebar_ ? sidebar_->prefs() : SidebarPrefs{};
  const qsizetype rows = sidebar_ ? sidebar_->standardFolderLayoutControllerx()->GetArray().size() : 0;
  const FolderColumnFrames f = computeFolderColumn(bounds().size(), start_, ftv_->table()->rowHeight(), rows,
                                                   prefs.accountBar, prefs.downView, fdv_->myCalculateH());
  hUp_ = f.hUp;
  hDown_ = f.hDown;
  ftv_->setFrame(f.top);
  // Called outright because the account bar setting can move the table within the section whether
  // or not the frame changed.
  ftv_->resizeSubviewsWithOldSize(f.top.size());
  fcv_->setFrame(f.center);
  fdv_->setFrame(f.down);
  // No height means either that the lower section is switched off or that the column has no room
  // for it; both hide it.
  fdv_->setHidden(f.hDown <= 0);
  fgv_->setFrame(f.overlay);
  fgv_->raise();
  update();
}

}  // namespace skylark
