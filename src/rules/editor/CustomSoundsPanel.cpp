/*
 * Keeps a pop-up list in step with the controller's sounds and turns the buttons into calls on
 * that controller. `showList` takes a fresh snapshot into `shown_` and rebuilds the rows from it,
 * so a row's index is also its index in `shown_`; removal depends on that. Callbacks may arrive
 * after the sheet is gone, so they hold a QPointer and test it before touching the panel, while a
 * caller's `done` runs either way.
 */
#include "rules/editor/CustomSoundsPanel.h"

#include "rules/editor/SheetQuestion.h"

#include <QPointer>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"

namespace skylark {

namespace {

KButton* button(const QRectF& frame, const QString& title) {
  auto* b = new KButton(frame);
  b->setTitle(title);
  return b;
}

}  // namespace

CustomSoundsPanel::CustomSoundsPanel(std::shared_ptr<CustomSoundsController> sounds, ChooseFile chooseFile, QWidget* parent)
    : Panel(QRectF(0, 0, 420, 320), kTitled, parent), sounds_(std::move(sounds)), chooseFile_(std::move(chooseFile)) {
  setWindowTitle(QStringLiteral("Sounds"));
  auto* title = new KLabel(QRectF(20, 20, 380, 22));
  title->setStringValue(tr("Custom sounds for the Play Sound action"));
  title->setFont(KFont::boldSystem(13));
  list_ = new KPopUpButton(QRectF(20, 60, 380, 25));
  problem_ = new KLabel(QRectF(20, 100, 380, 120));
  add_ = button(QRectF(20, 270, 90, 30), tr("Add"));
  remove_ = button(QRectF(120, 270, 90, 30), tr("Remove"));
  done_ = button(QRectF(310, 270, 90, 30), QStringLiteral("Done"));
  // The list's type is spelled out because labels, buttons and the pop-up are different pointer
  // types, from which none could be deduced.
  for (KView* v : std::initializer_list<KView*>{title, list_, problem_, add_, remove_, done_}) contentView()->addSubview(v);
  QPointer<CustomSoundsPanel> self(this);
  add_->setActionBlock([self](KButton*) {
    if (!self || !self->chooseFile_) return;
    // The chooser may answer after the sheet was destroyed, hence the second test of `self`.
    self->chooseFile_([self](const QString& path) {
      if (self && !path.isEmpty()) self->addFile(path);
    });
  });
  remove_->setActionBlock([self](KButton*) {
    if (self) self->removeShown();
  });
  done_->setActionBlock([self](KButton*) {
    if (self) self->endSheet(1);
  });
  // Whoever changed the list (this sheet, another window), the sheet shows it as it is now.
  changed_ = NotificationCenter::defaultCenter().addObserver(kCustomSoundsTableChanged, MainQueue::shared(), [self](const Notification&) {
    if (self) self->showList();
  });
  showList();
}

void CustomSoundsPanel::showOver(KWindow* window, std::function<void()> done) {
  // Files put into the folder by other means show from this opening on.
  QPointer<CustomSoundsPanel> self(this);
  // The sheet opens without waiting for this, showing what the controller already holds until the
  // folder has been read.
  sounds_->Load([self] {
    if (self) self->showList();
  });
  beginSheet(window, [self, done = std::move(done)](int) {
    // The panel disposes of itself once its sheet ends, so each object serves one opening.
    // deleteLater is used because this callback belongs to the panel's own ending.
    if (self) self->deleteLater();
    if (done) done();
  });
}

void CustomSoundsPanel::addFile(const QString& path, std::function<void()> done) {
  QPointer<CustomSoundsPanel> self(this);
  sounds_->AddCustomSound(path, [self, done = std::move(done)](Error error) mutable {
    if (self) {
      // A success also clears the message an earlier failure left.
      self->problem_->setStringValue(error.ok() ? QString() : error.description);
      self->showList();
    }
    if (done) done();
  });
}

void CustomSoundsPanel::removeShown(std::function<void()> done) {
  const int at = list_->indexOfSelectedItem();
  // Covers an empty list and no selection; `done` still runs, so a caller waiting for it is not
  // left hanging.
  if (at < 0 || at >= shown_.size()) {
    if (done) done();
    return;
  }
  // Fixed before the question is asked: if the list changes while the sheet waits for Yes, the
  // sound the user was asked about is still the one removed.
  const CustomSoundPtr sound = shown_[at];
  QPointer<CustomSoundsPanel> self(this);
  askYesNoOnSheet(this, tr("Remove Sound"), tr("Are you sure to remove the sound?") + QStringLiteral("%1 ?").arg(sound->fileName()),
                  [self, sound, done = std::move(done)](bool yes) mutable {
                    // A No, or a panel gone in the meantime, deletes nothing but still counts as
                    // finished.
                    if (!self || !yes) {
                      if (done) done();
                      return;
                    }
                    self->problem_->setStringValue(QString());
                    // The list changes at once and the sheet shows it; done once the file is deleted too.
                    self->sounds_->RemoveCustomSound(sound, std::move(done));
                    self->showList();
                  });
}

// Snapshot and rows must be replaced together: choosing the second row gives index 1, and
// `removeShown` takes `shown_[1]`. With no sounds, the list and Remove are both disabled.
void CustomSoundsPanel::showList() {
  shown_ = sounds_->GetData();
  QList<KPopUpItem> items;
  for (qsizetype i = 0; i < shown_.size(); ++i) items << KPopUpItem{shown_[i]->fileName(), 0, QVariant(qlonglong(i)), true, {}};
  list_->setItems(items);
  list_->setEnabled(!items.isEmpty());
  remove_->setEnabled(!items.isEmpty());
}

// Reads the last snapshot rather than the controller, so it matches the rows on the sheet.
QStringList CustomSoundsPanel::soundNames() const {
  QStringList names;
  for (const CustomSoundPtr& s : shown_) names << s->fileName();
  return names;
}

QString CustomSoundsPanel::problem() const { return problem_->stringValue(); }

}  // namespace skylark
