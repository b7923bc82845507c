// The Accounts pane.
#include "settings/accounts/AccountConfigView.h"

#include <QMouseEvent>

#include "accounts/AccountServices.h"
#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "settings/accounts/AccountOrder.h"

#include <algorithm>
#include <cmath>

namespace skylark {

namespace {

// One account's row: a click anywhere chooses it, a double click opens its sheet.
class AccountRowView : public FlippedView {
 public:
  using Drag = std::function<void(double yInRow, bool released)>;
  AccountRowView(const QRectF& frame, std::function<void()> choose, std::function<void()> open, Drag drag)
      : FlippedView(frame), choose_(std::move(choose)), open_(std::move(open)), drag_(std::move(drag)) {}

 protected:
  // The press chooses the row at once, without waiting for the release. Choosing can lead through
  // selectRow to layoutRows, which replaces this very view while its handler still runs; the later
  // lines work only because the old view is deleted with deleteLater.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      pressY_ = event->position().y();
      dragging_ = false;
    }
    if (event->button() == Qt::LeftButton && choose_) choose_();
    FlippedView::mousePressEvent(event);
  }
  // A row dragged more than a few points up or down is being moved.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // The distance is measured from the press: pressed at 10, a move to 13 is still a click and
    // one to 15 starts a drag. Once set, the flag stays until the release, even when the pointer
    // comes back.
    if (!dragging_ && std::abs(event->position().y() - pressY_) > 4) dragging_ = true;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Qt keeps sending the mouse to the pressed widget, so y may be negative or greater than the
    // row's height; the callback adds the row's top to get a position in the list.
    if (event->button() == Qt::LeftButton && dragging_ && drag_) drag_(event->position().y(), true);
    dragging_ = false;
  }
  // A double click opens the edit sheet, as the gear does.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Qt sends this in place of the second press, so the row was already chosen by the first one.
    if (event->button() == Qt::LeftButton && open_) open_();
  }

 private:
  std::function<void()> choose_, open_;
  Drag drag_;
  double pressY_ = 0;
  bool dragging_ = false;
};

}  // namespace

// Builds the list, the bar and the menu once; the rows themselves come from Refresh.
AccountConfigView::AccountConfigView(AccountsPanePorts ports) : FlippedView(QRectF(QPointF(0, 0), kSize)), ports_(std::move(ports)) {
  setAutoresizingMask(kViewNotSizable);
  list_ = new FlippedView(QRectF(20, 20, kSize.width() - 40, kSize.height() - 40 - kBarHeight));
  list_->setDrawingBlock([](KView& view, KCanvas& canvas, const QRectF&) {
    canvas.setFillColor(QColor(255, 255, 255));
    canvas.fillRect(QRectF(QPointF(0, 0), view.frame().size()));
  });
  addSubview(list_);
  // With the 480-point pane and the 32-point bar the list covers 20 to 428 and the buttons start
  // at 432.
  const double barY = kSize.height() - 20 - kBarHeight + 4;
  add_ = new KButton(QRectF(20, barY, 28, 24));
  add_->setTitle(QStringLiteral("+"));
  add_->setToolTip(L("Add Account"));
  addMenu_ = new KMenu(QStringLiteral("AddAccountMenu"), this);
  addMenu_->addItem(L("New Account…"), QByteArray())->setBlock([this](KMenuItem*) {
    if (ports_.newAccount) ports_.newAccount();
  });
  addMenu_->addItem(L("Add Local Account"), QByteArray())->setBlock([this](KMenuItem*) {
    if (ports_.addLocalAccount) ports_.addLocalAccount();
  });
  // Whether the menu has this item is settled here, once: a port set after construction would not
  // add it.
  if (ports_.importAccounts)
    addMenu_->addItem(L("Import Accounts..."), QByteArray())->setBlock([this](KMenuItem*) {
      if (ports_.importAccounts) ports_.importAccounts();
    });
  add_->setActionBlock([this](KButton* sender) { addMenu_->popUp(sender, QPoint(0, int(sender->frame().height()) + 5)); });
  addSubview(add_);
  remove_ = new KButton(QRectF(50, barY, 28, 24));
  remove_->setTitle(QStringLiteral("−"));
  remove_->setToolTip(L("Remove Account"));
  remove_->setActionBlock([this](KButton*) { Remove(); });
  addSubview(remove_);
  // The registry's notices come from its queue; the rows are read again on the main thread.
  for (const QString& name : {kAddedAccount, kRemovedAccount, kEnabledDisabledAccount, QStringLiteral("ORDERACCOUNTCHANGED")})
    observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, MainQueue::shared(), [this](const Notification&) { Refresh(); }));
  // Last, because layoutRows needs both list_ and remove_ to exist.
  Refresh();
}

AccountConfigView::~AccountConfigView() = default;

// Without a rows port the pane is simply empty. The waiting switches are cleared before the
// layout, since canSwitch reads them and would otherwise keep those boxes disabled.
void AccountConfigView::Refresh() {
  rows_ = ports_.rows ? ports_.rows() : QList<AccountsPaneRow>{};
  // A row whose account now stands as it was asked to has had its answer.
  switching_.clear();
  layoutRows();
}

// Judges by the rows as last read. With on, off, off the first row cannot be switched and the
// other two can; with two rows on, either may go off. A row still waiting for its answer is
// refused whatever its state.
bool AccountConfigView::canSwitch(int index) const {
  if (index < 0 || index >= rows_.size() || switching_.contains(rows_[index].rowid)) return false;
  int enabled = 0;
  for (const AccountsPaneRow& r : rows_) enabled += r.enabled ? 1 : 0;
  return !(enabled == 1 && rows_[index].enabled);
}

KButton* AccountConfigView::switchAt(int index) const { return index >= 0 && index < switches_.size() ? switches_[index] : nullptr; }

KButton* AccountConfigView::gearAt(int index) const { return index >= 0 && index < gears_.size() ? gears_[index] : nullptr; }

void AccountConfigView::showAccountPanel(int index) {
  if (index < 0 || index >= rows_.size()) return;
  // The sheet edits the chosen account: the gear's own row becomes the chosen one first.
  selectRow(index);
  if (ports_.edit) ports_.edit(rows_[index].rowid);
}

// Turns the pointer's height in the list into a gap. With 45-point rows, 100 gives 2.22, so gap 2,
// above the third row; 110 gives 2.44, which is in that row's middle half and counts as a drop
// onto it.
void AccountConfigView::dragTo(int from, double listY, bool released) {
  if (!released) return;
  // The gap nearest the pointer; the middle half of a row is a drop onto it, which is refused.
  const double rowPos = listY / kRowHeight;
  // floor, not a plain cast: -30 gives -0.67, which must become row -1 (above the list) and not
  // row 0.
  const int row = int(std::floor(rowPos));
  const double within = rowPos - row;
  const bool onto = row >= 0 && row < rows_.size() && within > 0.25 && within < 0.75;
  // A pointer outside the list still means its first or last gap: with three rows, 200 rounds to 4
  // and is held to 3.
  const int gap = std::clamp(int(std::lround(rowPos)), 0, int(rows_.size()));
  (void)dropRow(from, gap, onto);
}

// The order holds old indexes in their new sequence: 1, 2, 0 turns A, B, C into B, C, A. The pane
// shows the move at once, then the port gets the row ids of the whole list, not just the moved
// one. A refusal leaves both untouched.
bool AccountConfigView::dropRow(int from, int gap, bool ontoRow) {
  const auto order = AccountOrder::drop(int(rows_.size()), from, gap, ontoRow, literalQuirks_);
  if (!order) return false;
  QList<AccountsPaneRow> moved;
  QList<qint64> ids;
  for (int i : *order) {
    moved << rows_[i];
    ids << rows_[i].rowid;
  }
  rows_ = moved;
  layoutRows();
  if (ports_.reorder) ports_.reorder(ids);
  return true;
}

// Only asks for the change: rows_ keeps the old state until a Refresh reads the new one. The id is
// noted first, so a second request for the same row is refused by canSwitch in the meantime.
void AccountConfigView::enableRow(int index, bool on) {
  if (!canSwitch(index) || rows_[index].enabled == on || !ports_.enable) return;
  switching_ << rows_[index].rowid;
  // No layout runs here, so the box is disabled by hand.
  if (KButton* s = switchAt(index)) s->setEnabled(false);
  ports_.enable(rows_[index].rowid, on);
}

int AccountConfigView::selectedRow() const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i].chosen) return i;
  return -1;
}

// The port hears of the choice, then the mark is moved in rows_ directly, so the highlight and the
// remove button follow without a new read. Exactly one row is marked afterwards.
void AccountConfigView::selectRow(int index) {
  if (index < 0 || index >= rows_.size()) return;
  if (ports_.choose) ports_.choose(rows_[index].rowid);
  for (int i = 0; i < rows_.size(); ++i) rows_[i].chosen = i == index;
  layoutRows();
}

void AccountConfigView::Remove() {
  if (canRemove() && ports_.removeChosen) ports_.removeChosen();
}

namespace {

// Compares what a row's views are made from, and the account's id. A field newly shown in a row
// must be added here too, or layoutRows would keep views with the old value.
bool sameRow(const AccountsPaneRow& a, const AccountsPaneRow& b) {
  return a.rowid == b.rowid && a.name == b.name && a.mail == b.mail && a.enabled == b.enabled && a.chosen == b.chosen;
}

}  // namespace

// Brings the views in line with rows_, remaking only what differs. rowViews_, shownRows_,
// switches_ and gears_ run in parallel and must grow, shrink and change together. When B goes from
// A, B, C, the last view is dropped, A's is kept and the second is remade for C.
void AccountConfigView::layoutRows() {
  const double width = list_->frame().width();
  // Rows past the end go; a row whose account, look and switch are as shown keeps its views.
  while (rowViews_.size() > rows_.size()) {
    KView* gone = rowViews_.takeLast();
    gone->removeFromSuperview();
    gone->deleteLater();
    shownRows_.removeLast();
    switches_.removeLast();
    gears_.removeLast();
  }
  for (int i = 0; i < rows_.size(); ++i) {
    const AccountsPaneRow& r = rows_[i];
    const bool switchable = canSwitch(i);
    // The data alone is not enough. When another account goes off and this one is the last
    // enabled, its data is the same but its box must become disabled; and a box the user clicked
    // may show a state the account did not take.
    if (i < rowViews_.size() && sameRow(shownRows_[i], r) && switches_[i]->isEnabled() == switchable &&
        switches_[i]->state() == (r.enabled ? kOnState : kOffState))
      continue;
    // The callbacks hold the index, not the account, and look the row up in rows_ when they run.
    // That holds because a view never changes its place: after a move, another account at the same
    // index gets new views.
    auto* row = new AccountRowView(QRectF(0, i * kRowHeight, width, kRowHeight), [this, i] { selectRow(i); },
                                   [this, i] { showAccountPanel(i); },
                                   [this, i](double y, bool released) { dragTo(i, i * kRowHeight + y, released); });
    row->setObjectName(QStringLiteral("AccountRow_%1").arg(r.mail));
    const bool chosen = r.chosen;
    // The block has its own copy of the flag, so a change of choice shows only through a newly
    // made row.
    row->setDrawingBlock([chosen](KView& view, KCanvas& canvas, const QRectF&) {
      canvas.setFillColor(chosen ? QColor(0xd4, 0xe4, 0xfa) : QColor(255, 255, 255));
      canvas.fillRect(QRectF(QPointF(0, 0), view.frame().size()));
      canvas.setFillColor(QColor(0xe0, 0xe0, 0xe0));
      canvas.fillRect(QRectF(0, view.frame().height() - 1, view.frame().width(), 1));
    });
    auto* onOff = new KCheckBox(QRectF(8, 12, 20, 20));
    onOff->setState(r.enabled ? kOnState : kOffState);
    onOff->setEnabled(switchable);
    onOff->setToolTip(r.enabled ? L("Switch the account off") : L("Switch the account on"));
    onOff->setActionBlock([this, i](KButton* b) { enableRow(i, b->state() == kOnState); });
    row->addSubview(onOff);
    auto* gear = new KButton(QRectF(width - 34, 11, 24, 22));
    gear->setTitle(QStringLiteral("⚙"));
    gear->setToolTip(L("Edit the account"));
    gear->setActionBlock([this, i](KButton*) { showAccountPanel(i); });
    row->addSubview(gear);
    auto* title = new KLabel(QRectF(34, 5, width - 80, 18));
    title->setStringValue(r.name.isEmpty() ? r.mail : r.name);
    title->setFont(KFont::boldSystem(13));
    if (!r.enabled) title->setTextColor(QColor(0x99, 0x99, 0x99));
    row->addSubview(title);
    auto* mail = new KLabel(QRectF(34, 23, width - 80, 16));
    mail->setStringValue(r.enabled ? r.mail : r.mail + QStringLiteral("  ") + L("(disabled)"));
    mail->setFont(KFont::system(11));
    mail->setTextColor(QColor(0x77, 0x77, 0x77));
    row->addSubview(mail);
    list_->addSubview(row);
    // Rows are filled in order, so an index past the views is always the next free one and
    // appending puts it in its place.
    if (i < rowViews_.size()) {
      rowViews_[i]->removeFromSuperview();
      // Deleted later, not now: the replaced row or its gear may be the one whose handler started
      // this layout.
      rowViews_[i]->deleteLater();
      rowViews_[i] = row;
      shownRows_[i] = r;
      switches_[i] = onOff;
      gears_[i] = gear;
    } else {
      rowViews_ << row;
      shownRows_ << r;
      switches_ << onOff;
      gears_ << gear;
    }
  }
  remove_->setEnabled(canRemove());
}

}  // namespace skylark
