// The offline-account sheet's layout and its two buttons.
#include "settings/setup/AddLocalView.h"

#include <QKeyEvent>
#include <QPointer>

#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "core/QuillDispatch.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/setup/OfflineAccount.h"

namespace skylark {

// The queue and the starter get their defaults before anything can press Done, so Done() uses both
// without testing them.
AddLocalView::AddLocalView(const QRectF& frame, Delegate delegate) : ManageView(frame), d_(std::move(delegate)) {
  if (!d_.queue) d_.queue = ConcurrentQueue::global(QueuePriority::Background);
  if (!d_.start) d_.start = AccountRegistration::defaultStarter();
  BasicLayout();
}

void AddLocalView::BasicLayout() {
  // The buttons hang from the bottom edge: a sheet 200 high puts them at y 150.
  const double h = bounds().height();
  auto* title = new KTextField(QRectF(200, 20, 270, 60), KTextField::kLabel);
  title->setStringValue(L("Create a new Offline Account"));
  title->setFont(KFont::boldSystem(13));
  title->setTextColor(QColor::fromHsvF(0.5722, 0, 0, 1));
  addSubview(title);
  const auto label = [this](double y, const QString& text) {
    auto* l = new KTextField(QRectF(60, y, 120, 20), KTextField::kLabel);
    l->setStringValue(text);
    l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
  };
  const auto field = [this](double y, const QString& placeholder) {
    auto* f = new KTextField(QRectF(200, y, 230, 23), KTextField::kEditable);
    f->setPlaceholderString(placeholder);
    f->setTruncatesLastVisibleLine(true);
    addSubview(f);
    return f;
  };
  label(54, L("Name:"));
  nameField = field(54, L("Name"));
  // The marker lies over the right end of the name field, which spans x 200 to 430. It is added
  // after the field so that it is drawn on top.
  kpiName = new KImageView(QRectF(410, 56, 16, 16));
  kpiName->setImage(KImageView::invalidDataImage());
  kpiName->setImageScaling(KImageScaling::none);
  kpiName->setHidden(true);
  addSubview(kpiName);
  label(88, L("Description:"));
  descField = field(88, L("Description"));
  cancelBtn = new KButton(QRectF(193, h - 50, 94, 30));
  cancelBtn->setTitle(L("Cancel"));
  cancelBtn->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(cancelBtn);
  doneBtn = new KButton(QRectF(293, h - 50, 94, 30));
  doneBtn->setTitle(L("Done"));
  doneBtn->setActionBlock([this](KButton*) { Done(); });
  addSubview(doneBtn);
}

// Checks the name on the calling thread, adds the account on the queue, then returns to the main
// thread to report and close.
void AddLocalView::Done() {
  if (busy_) return;
  kpiName->setHidden(true);
  const auto registry = d_.registry ? d_.registry() : nullptr;
  if (!registry) return;
  const OfflineAccount::Request request = OfflineAccount::check(*registry, nameField->stringValue(), descField->stringValue());
  if (request.check == OfflineAccount::Check::EmptyName || request.check == OfflineAccount::Check::Unusable) {
    // An empty name shows the marker without an explanation, and clears the tooltip a previous
    // attempt may have left. In both cases the sheet stays open for correction.
    kpiName->setToolTip(request.check == OfflineAccount::Check::Unusable ? L("The name cannot hold blanks, \"/\" or \"@\".")
                                                                          : QString());
    kpiName->setHidden(false);
    return;
  }
  if (request.check == OfflineAccount::Check::Exists) {
    if (d_.postError) d_.postError(L("Account already exists"));
    HideSheetPanel();
    return;
  }
  busy_ = true;
  doneBtn->setEnabled(false);
  QPointer<AddLocalView> self(this);
  // The job holds its own registry pointer, provider and delegate copy, so closing the sheet does
  // not stop it. The guarded pointer is only tested back on the main thread.
  d_.queue->async([self, registry, provider = request.provider, d = d_] {
    const Registration r = OfflineAccount::add(*registry, provider, d.start);
    QuillDispatch::DispatchOnMainThread([self, r, d] {
      // The outcome is reported before the guard is tested, so the caller hears of it even when
      // the sheet is gone.
      if (!r && d.postError) d.postError(L("Cannot add the account"));
      if (r && d.added) d.added(r);
      if (!self) return;
      self->busy_ = false;
      // The sheet closes after a failure too; the message has already been posted by then.
      self->HideSheetPanel();
    });
  });
}

void AddLocalView::Cancel() { HideSheetPanel(); }

void AddLocalView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Done() itself ignores the press while an account is being added.
    doneBtn->performClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    cancelBtn->performClick();
    return;
  }
  ManageView::keyPressEvent(event);
}

Panel* AddLocalView::ShowLocalAccount(Delegate delegate, QWidget* parent) {
  const QRectF rect(0, 0, kWidth, kHeight);
  auto* panel = new Panel(rect, Panel::kTitled, parent);
  // The panel is released when it closes, so the returned pointer must not be used after that.
  panel->setReleasedWhenClosed(true);
  panel->setWindowTitle(L("New Offline Account"));
  panel->setFixedSize(rect.size().toSize());
  auto* view = new AddLocalView(rect, std::move(delegate));
  panel->setContentView(view);
  panel->makeKeyAndOrderFront();
  // The name field exists by now because the constructor runs the layout.
  view->nameField->setFocus();
  return panel;
}

}  // namespace skylark
