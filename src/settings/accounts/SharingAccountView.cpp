// The Account Sharing list: table, cells, controller and pane.
#include "settings/accounts/SharingAccountView.h"

#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "core/Localized.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableRowView.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KTextField.h"
#include "ui/appearance/Colors.h"

namespace skylark {

namespace {

// The this-computer mark: a screen on its stand, drawn in one colour.
KImage desktopMark(const QColor& colour) {
  return KImage::drawn(QSizeF(16, 16), 2.0, [colour](KCanvas& c) {
    c.setFillColor(colour);
    // Unflipped: y grows upwards.
    c.fill(KPath::roundedRect(QRectF(1, 5, 14, 10), 1.5, 1.5));
    // The white screen goes over the body and leaves a rim 1.5 wide. The neck drawn after it spans
    // y 2 to 5 and so meets the body's lower edge.
    c.setFillColor(QColor(255, 255, 255));
    c.fillRect(QRectF(2.5, 6.5, 11, 7));
    c.setFillColor(colour);
    c.fillRect(QRectF(7, 2, 2, 3));
    c.fillRect(QRectF(4, 1, 8, 1.5));
  }, QStringLiteral("desktop"));
}

}  // namespace

// ---- Table ----

SharingAccountTableView::SharingAccountTableView(const QRectF& frame) : KTableView(frame) {
  setColumnIdentifier(QStringLiteral("col"));
  setIntercellSpacing(QSizeF(0, 0));
  setBackgroundColor(Qt::transparent);
  // The same 32 stands in the controller's uniformRowHeight and in the frame it gives new cells;
  // the three have to change together.
  setRowHeight(32);
  setObjectName(QStringLiteral("SharingAccountTableView"));
}

// ---- Cell ----

SharingAccountCellView::SharingAccountCellView(const QRectF& frame, Actions actions) : KView(frame), actions_(std::move(actions)) {
  // Cell coordinates: the table starts 20 points into the pane, so the box appears at 513 there,
  // under the header that starts at 500. Import is placed from the right edge instead and depends
  // on the cell's width at creation.
  shareiCloud = new KCheckBox(QRectF(493, 6, 20, 20));
  shareiCloud->setState(kOffState);
  shareiCloud->setActionBlock([this](KButton*) { enableSharingiCloud(); });
  addSubview(shareiCloud);
  importBtn = new KButton(QRectF(frame.width() - 170, 6, 80, 20));
  importBtn->setTitle(L("Import"));
  importBtn->setActionBlock([this](KButton*) { import(); });
  importBtn->setHidden(true);
  addSubview(importBtn);
}

void SharingAccountCellView::Populate(const SharingRow& row, qint64, bool sharingEnabled, const QString& unavailable,
                                      bool registered) {
  acc_ = row;
  shareiCloud->setEnabled(sharingEnabled);
  shareiCloud->setToolTip(sharingEnabled ? QString() : unavailable);
  // A reused cell still carries the button and switch of its former row, so both go back to hidden
  // and off before this row's state is applied.
  importBtn->setHidden(true);
  shareiCloud->setState(kOffState);
  // sharingMode is tested as a set of bits. The shared bit turns the switch on; Import appears
  // only if the account is also not registered here. A registered shared account thus shows the
  // switch on and no button.
  if (row.sharingMode & kSharedRecord) {
    shareiCloud->setState(kOnState);
    if (!registered) importBtn->setHidden(false);
  }
  setNeedsDisplay();
}

void SharingAccountCellView::enableSharingiCloud() {
  if (!actions_.share) return;
  // The state read here is taken as the one asked for, and a refusal sets its opposite.
  const bool on = shareiCloud->state() == kOnState;
  QPointer<SharingAccountCellView> self(this);
  // The address is kept apart from acc_, because the cell may be populated with another row before
  // the answer comes.
  const QString mail = acc_.mail;
  actions_.share(acc_, on, [self, on, mail] {
    // The switch goes back to where it was, unless the cell shows another account by now.
    if (self && self->acc_.mail == mail) self->shareiCloud->setState(on ? kOffState : kOnState);
  });
}

void SharingAccountCellView::import() {
  if (!actions_.import) return;
  // Disabled until the answer is in, so a second click cannot start the same import again.
  importBtn->setEnabled(false);
  QPointer<SharingAccountCellView> self(this);
  actions_.import(acc_, [self](bool added) {
    // A refused import leaves the button disabled.
    if (self && added) self->importBtn->setEnabled(true);
  });
}

// The cell keeps no selection of its own: it asks the row view directly above it. Under any other
// parent, or none, it counts as not selected.
bool SharingAccountCellView::isSelected() const {
  const auto* row = dynamic_cast<const KTableRowView*>(superview());
  return row && row->isSelected();
}

void SharingAccountCellView::drawRect(KCanvas& canvas, const QRectF& dirty) {
  KView::drawRect(canvas, dirty);
  const Colors& colors = Colors::sharedColors();
  const bool selected = isSelected();
  QColor text = colors.subjectColor();
  QColor mark = colors.sending();
  if (selected) {
    const QRectF r(0, 0, bounds().width(), bounds().height() - 1);
    canvas.drawGradient(KPath::rect(r),
                        {{colors.selection1(), 0}, {colors.selection2(), 0.05}, {colors.selection3(), 0.95}, {colors.selection1(), 1}}, 90);
    canvas.setFillColor(QColor::fromHsvF(0, 0, 0, 0.2));
    canvas.fillRect(QRectF(0, 0, bounds().width(), 1));
    // White replaces the usual colours of both the address and the mark, so that they stand out
    // from the selection gradient.
    text = QColor::fromHsvF(0, 0, 1, 1);
    mark = text;
  }
  if (!acc_.picture.isNull())
    canvas.drawImage(KImage(acc_.picture), QRectF(8, 6, 20, 20), QRectF(), KCompositing::sourceOver, 1, true);
  KTextCell cell;
  cell.setStringValue(acc_.mail);
  cell.setFont(KFont::system(13));
  cell.setTextColor(text);
  cell.setTruncatesLastVisibleLine(true);
  canvas.drawText(cell, QRectF(44, 6, 300, 20));
  // The button's hidden state, set by Populate, decides the mark as well. A row therefore shows
  // either Import or the this-computer mark, never both.
  if (importBtn->isHidden()) {
    const KImage m = desktopMark(mark);
    canvas.drawImage(m, QRectF(421, 8, 16, 16), QRectF(), KCompositing::sourceOver, 1, true);
  }
}

// ---- Controller ----

std::shared_ptr<SharingAccountController> SharingAccountController::create(Ports ports) {
  // The constructor is private, which rules out make_shared. The observers are added here and not
  // in the constructor because a weak pointer to the controller exists only once a shared one owns
  // it.
  auto c = std::shared_ptr<SharingAccountController>(new SharingAccountController(std::move(ports)));
  std::weak_ptr<SharingAccountController> weak = c;
  // The controller owns the observer tokens; a strong reference in their handler would keep it
  // alive for good.
  const auto reload = [weak](const Notification&) {
    if (const auto self = weak.lock()) self->ReloadData();
  };
  // The handlers run on the main queue, since a reload touches the table.
  for (const QString& name : {kAddedAccount, kRemovedAccount, kSharingAccountChanged})
    c->observers_.push_back(NotificationCenter::defaultCenter().addObserver(name, MainQueue::shared(), reload));
  return c;
}

// model_ is built from ports_, so ports_ has to stay declared before it in the class.
SharingAccountController::SharingAccountController(Ports ports) : ports_(std::move(ports)), model_(ports_.model) {}

void SharingAccountController::AssignTable(SharingAccountTableView* table) {
  table_ = table;
  // A null table only detaches the controller; later reloads then renew the rows and leave it at
  // that.
  if (!table) return;
  table->setAllowsMultipleSelection(false);
  table->setAllowsEmptySelection(true);
  // weak_from_this yields a usable pointer only for a controller owned by a shared pointer, which
  // create provides.
  table->setDataSource(weak_from_this());
  table->setDelegate(weak_from_this());
  ReloadData();
}

void SharingAccountController::ReloadData() {
  // The rows are replaced before the table reloads, because the table's questions about count and
  // cells are answered from data_.
  data_ = model_.rows();
  if (table_) table_->reloadData();
}

qint64 SharingAccountController::numberOfRowsInTableView(KTableView&) { return data_.size(); }

KView* SharingAccountController::viewForTableColumn(KTableView& table, const QString&, qint64 row) {
  // Cells are reused by identifier. The actions are handed over once, when a cell is made; they
  // receive the row with each call and so fit whatever row the cell shows later.
  auto* cell = dynamic_cast<SharingAccountCellView*>(table.makeViewWithIdentifier(SharingAccountCellView::kIdentifier));
  if (!cell) {
    cell = new SharingAccountCellView(QRectF(0, 0, table.bounds().width(), 32), actions());
    cell->setViewId(SharingAccountCellView::kIdentifier);
  }
  // A row outside the data still gets a cell back, but one that is not populated.
  if (row >= 0 && row < data_.size()) {
    const SharingRow& r = data_[row];
    cell->Populate(r, row, model_.sharingEnabled(), model_.unavailableReason(), model_.isRegistered(r.mail));
  }
  return cell;
}

KTableRowView* SharingAccountController::rowViewForRow(KTableView& table, qint64) {
  // This is the view SharingAccountCellView::isSelected looks for above the cell.
  return new KTableRowView(QRectF(0, 0, table.bounds().width(), 0));
}

SharingAccountCellView::Actions SharingAccountController::actions() {
  SharingAccountCellView::Actions a;
  const auto service = ports_.model.service;
  // The blocks capture the service and the ports, not the controller, so an answer that arrives
  // after the controller has gone still runs.
  a.share = [service](const SharingRow& row, bool on, std::function<void()> failed) {
    // With no service or no account nothing can be stored, and the switch is put back at once.
    if (!service || !row.account) return failed();
    // Success needs no answer, because the switch already shows the new state. Only an error is
    // reported, and on the main queue, since it changes a view.
    auto done = [failed](const Error& e) {
      if (e) MainQueue::shared()->async(failed);
    };
    if (on)
      service->saveAccountRecord(row.account, done);
    else
      service->deleteAccountRecord(row.account, done);
  };
  a.import = [worker = ports_.worker, add = ports_.addAndStart, alert = ports_.alert](const SharingRow& row,
                                                                                      std::function<void(bool)> done) {
    const auto account = row.account;
    const QString mail = row.mail;
    // Every way out of an import passes through here: a refusal first raises the alert with the
    // address, then done gets the result.
    auto answer = [alert, mail, done](bool added) {
      if (!added && alert) alert(QStringLiteral("%1 %2").arg(L("Cannot Import "), mail));
      done(added);
    };
    if (!worker || !add || !account) return answer(false);
    // The account is added on the worker, and the answer returns to the main queue, where the
    // alert and the button may be touched.
    worker->async([account, add, answer] {
      const bool added = add(account);
      MainQueue::shared()->async([answer, added] { answer(added); });
    });
  };
  return a;
}

// ---- Pane ----

SharingAccountView::SharingAccountView(const QRectF& frame) : FlippedView(frame) {
  setObjectName(QStringLiteral("SharingAccountView"));
  const double w = bounds().width(), h = bounds().height();
  // Leaves 20 points at each side, 40 above for the headers and 23 below. A pane of 600 by 400
  // gets a scroll view of 560 by 337; a pane too small for the margins gets 0 and not a negative
  // size.
  auto* scroll = new KScrollView(QRectF(20, 40, std::max(0.0, w - 40), std::max(0.0, h - 63)));
  table_ = new SharingAccountTableView(QRectF(QPointF(0, 0), scroll->frame().size()));
  scroll->setDocumentView(table_);
  addSubview(scroll);
  const auto header = [this](double x, double width, const QString& text) {
    auto* l = new KTextField(QRectF(x, 15, width, 20), KTextField::kLabel);
    l->setStringValue(text);
    addSubview(l);
  };
  // Header positions are in the pane's coordinates, 20 points off the cells'. The mark at 421 in a
  // cell lies at 441 here, under the header starting at 430.
  header(10, 200, L("Account"));
  header(430, 50, L("Device"));
  header(500, 50, L("iCloud"));
}

}  // namespace skylark
