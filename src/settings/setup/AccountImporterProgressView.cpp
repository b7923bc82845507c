// The import run's progress.
#include "settings/setup/AccountImporterProgressView.h"

#include <QKeyEvent>

#include "core/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KProgressBar.h"
#include "settings/setup/AccountImporter.h"

namespace skylark {

AccountImporterProgressView::AccountImporterProgressView(const QRectF& frame, std::shared_ptr<AccountImporter> importer)
    : FlippedView(frame), importer_(std::move(importer)) {
  const double W = frame.width(), H = frame.height();
  setFocusPolicy(Qt::StrongFocus);
  importAccountsField = new KLabel(QRectF(20, 14, 560, 20));
  importAccountsField->setStringValue(L("Import Accounts"));
  importAccountsField->setFont(KFont::boldSystem(13));
  importAccountsField->setTextColor(QColor(0, 0, 0));
  progressDown = new KProgressBar(QRectF(20, 40, W - 40, 32));
  progressDown->setAutoresizingMask(kViewWidthSizable);
  progressDown->setHidden(true);
  imvIcon = new KImageView(QRectF(20, 70, 20, 20));
  accountField = new KLabel(QRectF(44, 72, 300, 18));
  countField = new KLabel(QRectF(44, 92, 300, 18));
  countField->setTextColor(QColor(0x80, 0x80, 0x80));
  countField->setHidden(true);
  btnOk = new KButton(QRectF(W - 160, H - 50, 140, 30));
  btnOk->setTitle(L("Import Complete"));
  btnOk->setObjectName(QStringLiteral("importComplete"));
  btnOk->setAutoresizingMask(kViewMinXMargin | kViewMinYMargin);
  btnOk->setHidden(true);
  btnOk->setActionBlock([this](KButton*) { OkEndImport(); });
  for (KView* v : std::initializer_list<KView*>{importAccountsField, progressDown, imvIcon, accountField, countField, btnOk})
    addSubview(v);
  auto& centre = NotificationCenter::defaultCenter();
  observers_.push_back(centre.addObserver(kImportAddingAccount, MainQueue::shared(), [this](const Notification& n) {
    updateInterface(n.objectAs<ImportableAccount>());
  }));
  observers_.push_back(centre.addObserver(kImportProgressBar, MainQueue::shared(), [this](const Notification& n) {
    const QVariantList data = n.userInfo.value(QStringLiteral("data")).toList();
    const auto at = [&](int i) { return i < data.size() ? data[i].toLongLong() : 0; };
    progressbar(n.userInfo.value(QStringLiteral("activate")).toBool(), at(0), at(1), at(2));
  }));
  observers_.push_back(centre.addObserver(kImportEndImport, MainQueue::shared(), [this](const Notification&) { endImport(); }));
}

AccountImporterProgressView::~AccountImporterProgressView() = default;

void AccountImporterProgressView::updateInterface(const ImportableAccountPtr& record) {
  // The counter as it stands when the notice is shown.
  importAccountsField->setStringValue(QStringLiteral("%1 %2/%3")
                                          .arg(L("Importing..."))
                                          .arg(importer_ ? importer_->progressImportAccountCounter() : 0)
                                          .arg(importer_ ? importer_->totalAccountImporter() : 0));
  if (!record || !record->acc) return;
  const QImage icon = record->acc->profileIcon();
  imvIcon->setImage(icon.isNull() ? KImage() : KImage(icon));
  accountField->setStringValue(record->acc->userName());
}

void AccountImporterProgressView::progressbar(bool activate, qint64 imported, qint64 failed, qint64 total) {
  progressDown->setHidden(!activate);
  countField->setHidden(!activate);
  if (!activate) return;
  if (progressDown->maxValue() != double(total)) progressDown->setMaxValue(double(total));
  progressDown->setDoubleValue(double(imported + failed));
  countField->setStringValue(QStringLiteral("Imported %1 failed %2 total %3").arg(imported).arg(failed).arg(total));
}

void AccountImporterProgressView::endImport() {
  btnOk->setHidden(false);
  setFocus();
}

void AccountImporterProgressView::OkEndImport() {
  if (btnOk->isHidden()) return;
  if (ok_) ok_();
}

void AccountImporterProgressView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !btnOk->isHidden()) {
    OkEndImport();
    return;
  }
  FlippedView::keyPressEvent(event);
}

}  // namespace skylark
