// The message-import sheet of a local account.
#include "settings/accounts/LocalImportView.h"

#include <QKeyEvent>

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KProgressBar.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/SheetPanels.h"

namespace skylark {

// One import's view: it forwards to the sheet while the sheet is there.
class LocalImportView::View final : public ImportProgressView {
 public:
  explicit View(QPointer<LocalImportView> sheet) : sheet_(std::move(sheet)) {}
  void progressed(qint64 done, qint64 total, const QString& text) override {
    if (sheet_) sheet_->progressed(done, total, text);
  }
  // The flag is ignored; the sheet shows the closing text alone.
  void ended(const QString& text, bool) override {
    if (sheet_) sheet_->ended(text);
  }

 private:
  QPointer<LocalImportView> sheet_;
};

class LocalImportView::Port final : public ImportProgressPort {
 public:
  explicit Port(QPointer<LocalImportView> sheet) : sheet_(std::move(sheet)) {}
  // Keeps the import's cancel function in the sheet, where hide() finds it.
  std::unique_ptr<ImportProgressView> begin(const QString&, std::function<void()> cancel) override {
    if (sheet_) {
      sheet_->stop_ = std::move(cancel);
      // Closed before the import began: it stops at once.
      if (sheet_->canceled_ && sheet_->stop_) sheet_->stop_();
    }
    // A view is returned even when the sheet is gone, so the caller always gets an object to
    // report to; its calls then do nothing.
    return std::make_unique<View>(sheet_);
  }

 private:
  QPointer<LocalImportView> sheet_;
};

LocalImportView::LocalImportView(const QRectF& frame) : ManageView(frame) {
  setObjectName(QStringLiteral("LocalImportView"));
  BasicLayout();
}

LocalImportView::~LocalImportView() = default;

void LocalImportView::BasicLayout() {
  const double w = bounds().width(), h = bounds().height();
  auto* title = new KTextField(QRectF(20, 20, 240, 20), KTextField::kLabel);
  title->setFont(KFont::boldSystem(13));
  title->setTextColor(QColor::fromHsvF(0.5722, 0, 0, 1));
  title->setStringValue(L("Import Messages"));
  addSubview(title);
  progressDown = new KProgressBar(QRectF(20, 46, w - 40, 20));
  progressDown->setMaxValue(0);
  addSubview(progressDown);
  countField = new KTextField(QRectF(20, 74, w - 40, 20), KTextField::kLabel);
  addSubview(countField);
  btnCancel = new KButton(QRectF(w - 90, h - 50, 70, 30));
  btnCancel->setTitle(L("Cancel"));
  btnCancel->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(btnCancel);
}

// The port holds the sheet weakly, so an import that keeps the port does not keep the sheet alive.
std::shared_ptr<ImportProgressPort> LocalImportView::port() { return std::make_shared<Port>(QPointer<LocalImportView>(this)); }

void LocalImportView::progressed(qint64 done, qint64 total, const QString& text) {
  ++draws_;
  // The bar counts the bytes of the files read: a total of 0 is not known yet.
  progressDown->setMaxValue(double(total));
  progressDown->setDoubleValue(double(done));
  countField->setStringValue(text);
}

void LocalImportView::ended(const QString& text) {
  endText_ = text;
  // Fills the bar whatever the last report said: at 900 of 1000 it goes to 1000. With a maximum of
  // 0 there is nothing to fill.
  if (progressDown->maxValue() > 0) progressDown->setDoubleValue(progressDown->maxValue());
  countField->setStringValue(text);
}

void LocalImportView::hide() {
  // Set before anything else, so an import whose begin() comes after the closing is stopped there.
  canceled_ = true;
  if (stop_) {
    // The function is moved out and the member cleared before the call, so a second hide(), even
    // one made from within stop(), does not call it again. The explicit null is needed because a
    // moved-from std::function has no specified content.
    auto stop = std::move(stop_);
    stop_ = nullptr;
    stop();
  }
  // Cancelling may be repeated, but the panel is taken down once.
  if (closed_) return;
  closed_ = true;
  HideSheetPanel();
}

void LocalImportView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return Cancel();
  ManageView::keyPressEvent(event);
}

LocalImportView* LocalImportView::Show(QWidget* parent) {
  auto* view = new LocalImportView(QRectF(0, 0, kWidth, kHeight));
  PutUpSheet(view, parent, L("Import Messages"), QStringLiteral("LocalImportPanel"));
  // Key presses go to the focused widget, so without this Escape might not reach keyPressEvent().
  view->setFocus();
  return view;
}

}  // namespace skylark
