// The Accounts pane.
#include "settings/accounts/AccountConfigView.h"

#include <QMouseEvent>

#include "accounts/AccountServices.h"
#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"

namespace skylark {

namespace {

// One account's row: a click anywhere chooses it.
class AccountRowView : public FlippedView {
 public:
  AccountRowView(const QRectF& frame, std::function<void()> choose) : FlippedView(frame), choose_(std::move(choose)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && choose_) choose_();
    FlippedView::mousePressEvent(event);
  }

 private:
  std::function<void()> choose_;
};

}  // namespace

AccountConfigView::AccountConfigView(AccountsPanePorts ports) : FlippedView(QRectF(QPointF(0, 0), kSize)), ports_(std::move(ports)) {
  setAutoresizingMask(kViewNotSizable);
  list_ = new FlippedView(QRectF(20, 20, kSize.width() - 40, kSize.height() - 40 - kBarHeight));
  list_->setDrawingBlock([](KView& view, KCanvas& canvas, const QRectF&) {
    canvas.setFillColor(QColor(255, 255, 255));
    canvas.fillRect(QRectF(QPointF(0, 0), view.frame().size()));
  });
  addSubview(list_);
  const double barY = kSize.height() - 20 - kBarHeight + 4;
  add_ = new KButton(QRectF(20, barY, 28, 24));
  add_->setTitle(QStringLiteral("+"));
  add_->setToolTip(L("Add Account"));
  addMenu_ = new KMenu(QStringLiteral("AddAccountMenu"), this);
  // "Import Accounts" joins the menu with the importer.
  addMenu_->addItem(L("New Account…"), QByteArray())->setBlock([this](KMenuItem*) {
    if (ports_.newAccount) ports_.newAccount();
  });
  addMenu_->addItem(L("Add Local Account"), QByteArray())->setBlock([this](KMenuItem*) {
    if (ports_.addLocalAccount) ports_.addLocalAccount();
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
  Refresh();
}

AccountConfigView::~AccountConfigView() = default;

void AccountConfigView::Refresh() {
  rows_ = ports_.rows ? ports_.rows() : QList<AccountsPaneRow>{};
  layoutRows();
}

int AccountConfigView::selectedRow() const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i].chosen) return i;
  return -1;
}

void AccountConfigView::selectRow(int index) {
  if (index < 0 || index >= rows_.size()) return;
  if (ports_.choose) ports_.choose(rows_[index].rowid);
  for (int i = 0; i < rows_.size(); ++i) rows_[i].chosen = i == index;
  layoutRows();
}

void AccountConfigView::Remove() {
  if (canRemove() && ports_.removeChosen) ports_.removeChosen();
}

void AccountConfigView::layoutRows() {
  for (KView* old : list_->subviews()) {
    old->removeFromSuperview();
    old->deleteLater();
  }
  const double width = list_->frame().width();
  for (int i = 0; i < rows_.size(); ++i) {
    const AccountsPaneRow& r = rows_[i];
    auto* row = new AccountRowView(QRectF(0, i * kRowHeight, width, kRowHeight), [this, i] { selectRow(i); });
    row->setObjectName(QStringLiteral("AccountRow_%1").arg(r.mail));
    const bool chosen = r.chosen;
    row->setDrawingBlock([chosen](KView& view, KCanvas& canvas, const QRectF&) {
      canvas.setFillColor(chosen ? QColor(0xd4, 0xe4, 0xfa) : QColor(255, 255, 255));
      canvas.fillRect(QRectF(QPointF(0, 0), view.frame().size()));
      canvas.setFillColor(QColor(0xe0, 0xe0, 0xe0));
      canvas.fillRect(QRectF(0, view.frame().height() - 1, view.frame().width(), 1));
    });
    auto* title = new KLabel(QRectF(12, 5, width - 70, 18));
    title->setStringValue(r.name.isEmpty() ? r.mail : r.name);
    title->setFont(KFont::boldSystem(13));
    if (!r.enabled) title->setTextColor(QColor(0x99, 0x99, 0x99));
    row->addSubview(title);
    auto* mail = new KLabel(QRectF(12, 23, width - 70, 16));
    mail->setStringValue(r.enabled ? r.mail : r.mail + QStringLiteral("  ") + L("(disabled)"));
    mail->setFont(KFont::system(11));
    mail->setTextColor(QColor(0x77, 0x77, 0x77));
    row->addSubview(mail);
    list_->addSubview(row);
  }
  remove_->setEnabled(canRemove());
}

}  // namespace skylark
