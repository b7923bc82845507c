// The import window's list.
#include "settings/setup/AccountImporterView.h"

#include <QMouseEvent>

#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KDocumentView.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KScrollView.h"
#include "settings/setup/AccountImporter.h"

namespace skylark {

namespace {

const QColor kSelectedRow(0x2f, 0x6f, 0xd6);
const QColor kOddRow(0xf4, 0xf5, 0xf5);
const QColor kGrey(0xaa, 0xaa, 0xaa);

}  // namespace

AccountImporterCellView::AccountImporterCellView(const QRectF& frame, std::function<void(AccountImporterCellView*)> select,
                                                 std::function<void(const ImportableAccountPtr&)> toggled)
    : FlippedView(frame), select_(std::move(select)), toggled_(std::move(toggled)) {
  setAutoresizingMask(kViewWidthSizable);
  const double w = frame.width();
  onOffButton = new KCheckBox(QRectF(5, 12, 20, 20));
  onOffButton->setState(kOffState);
  onOffButton->setHidden(true);
  onOffButton->setActionBlock([this](KButton*) { addToImportList(); });
  accountimageView = new KImageView(QRectF(30, 4, 32, 32));
  accountMailfield = new KLabel(QRectF(80, 3, w - 90, 18));
  accountBundlefield = new KLabel(QRectF(80, 20, w - 90, 18));
  for (KView* v : std::initializer_list<KView*>{onOffButton, accountimageView, accountMailfield, accountBundlefield}) addSubview(v);
  setDrawingBlock([this](KView& view, KCanvas& canvas, const QRectF&) {
    const bool odd = int(view.frame().y() / AccountImporterView::kRowHeight) % 2 == 1;
    canvas.setFillColor(selected_ ? kSelectedRow : odd ? kOddRow : QColor(255, 255, 255));
    canvas.fillRect(view.bounds());
  });
}

void AccountImporterCellView::PopulateAccountImporter(const ImportableAccountPtr& record) {
  if (!record || !record->acc) return;
  record_ = record;
  const QImage icon = record->acc->profileIcon();
  accountimageView->setImage(icon.isNull() ? KImage() : KImage(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  accountMailfield->setStringValue(record->acc->userName());
  const bool present = record->justPresent();
  accountBundlefield->setStringValue(present ? L("Already Imported") : record->skylarkversion());
  accountMailfield->setFont(present ? KFont::system(13) : KFont::boldSystem(13));
  accountBundlefield->setFont(KFont::system(12));
  accountimageView->setAlphaValue(present ? 0.5 : 1.0);
  onOffButton->setHidden(present);
  onOffButton->setState(!present && record->toImport() ? kOnState : kOffState);
  changedSelection();
}

void AccountImporterCellView::changedSelection() {
  const bool present = record_ && record_->justPresent();
  const QColor color = selected_ ? QColor(255, 255, 255) : present ? kGrey : QColor(0, 0, 0);
  accountMailfield->setTextColor(color);
  accountBundlefield->setTextColor(color);
  setNeedsDisplay();
}

void AccountImporterCellView::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  changedSelection();
}

void AccountImporterCellView::addToImportList() {
  if (!record_ || record_->justPresent()) return;
  record_->setToImport(!record_->toImport());
  onOffButton->setState(record_->toImport() ? kOnState : kOffState);
  if (toggled_) toggled_(record_);
}

void AccountImporterCellView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && select_) select_(this);
  FlippedView::mousePressEvent(event);
}

AccountImporterView::AccountImporterView(const QRectF& frame, std::shared_ptr<AccountImporter> importer)
    : FlippedView(frame), importer_(std::move(importer)) {
  const double W = frame.width(), H = frame.height();
  scroll_ = new KScrollView(QRectF(0, 0, W, H - 48));
  scroll_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  scroll_->setAutohidesScrollers(true);
  scroll_->contentView()->setBackgroundColor(QColor(255, 255, 255));
  document_ = new KDocumentView(QSizeF(W, H - 48));
  scroll_->setDocumentView(document_);
  addSubview(scroll_);
  status_ = new KLabel(QRectF(20, 20, W - 40, 20));
  status_->setFont(KFont::system(13));
  status_->setTextColor(QColor(0x77, 0x77, 0x77));
  status_->setHidden(true);
  addSubview(status_);
  importAllBtn = new KButton(QRectF(W - 160, H - 40, 140, 30));
  importAllBtn->setTitle(L("Import"));
  importAllBtn->setObjectName(QStringLiteral("importAllBtn"));
  importAllBtn->setAutoresizingMask(kViewMinXMargin | kViewMinYMargin);
  importAllBtn->setEnabled(false);
  importAllBtn->setActionBlock([this](KButton*) {
    if (import_) import_();
  });
  addSubview(importAllBtn);
  // A record ticked or unticked anywhere (the cells here, or the importer) sets the button.
  observers_.push_back(NotificationCenter::defaultCenter().addObserver(kImportToImportChanged, MainQueue::shared(),
                                                                       [this](const Notification&) { addedremoveaccount(); }));
}

AccountImporterView::~AccountImporterView() = default;

void AccountImporterView::showLooking() {
  status_->setStringValue(L("Looking for accounts…"));
  status_->setHidden(false);
  importAllBtn->setEnabled(false);
}

void AccountImporterView::ReloadData(const QList<ImportableAccountPtr>& records) {
  if (importer_) importer_->ReloadTable(records);
  for (AccountImporterCellView* c : cells_) {
    c->removeFromSuperview();
    c->deleteLater();
  }
  cells_.clear();
  const QList<ImportableAccountPtr> shown = importer_ ? importer_->records() : records;
  const double w = scroll_->frame().width();
  for (int i = 0; i < shown.size(); ++i) {
    auto* cell = new AccountImporterCellView(
        QRectF(0, i * kRowHeight, w, kRowHeight), [this](AccountImporterCellView* c) { selectRow(int(cells_.indexOf(c))); },
        [](const ImportableAccountPtr& record) {
          NotificationCenter::defaultCenter().postAsync(Notification(kImportToImportChanged, record));
        });
    cell->setObjectName(QStringLiteral("ImportRow_%1").arg(shown[i]->acc ? shown[i]->acc->mail() : QString()));
    cell->PopulateAccountImporter(shown[i]);
    document_->addSubview(cell);
    cells_ << cell;
  }
  layoutDocument();
  status_->setStringValue(shown.isEmpty() ? L("No other Skylark data was found") : QString());
  status_->setHidden(!shown.isEmpty());
  addedremoveaccount();
}

void AccountImporterView::layoutDocument() {
  document_->setDocumentSize(QSizeF(scroll_->frame().width(), std::max(cells_.size() * kRowHeight, scroll_->frame().height())));
}

void AccountImporterView::addedremoveaccount() {
  importAllBtn->setEnabled(importer_ && !importer_->accountsToImporter().isEmpty());
}

void AccountImporterView::selectRow(int row) {
  for (int i = 0; i < cells_.size(); ++i) cells_[i]->setSelected(i == row);
}

}  // namespace skylark
