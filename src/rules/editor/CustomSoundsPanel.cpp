#include "rules/editor/CustomSoundsPanel.h"

#include <QPointer>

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

CustomSoundsPanel::CustomSoundsPanel(std::shared_ptr<CustomSoundsFolder> folder, ChooseFile chooseFile, QWidget* parent)
    : Panel(QRectF(0, 0, 420, 320), kTitled, parent), folder_(std::move(folder)), chooseFile_(std::move(chooseFile)) {
  setWindowTitle(tr("Sounds"));
  auto* title = new KLabel(QRectF(20, 20, 380, 22));
  title->setStringValue(tr("Custom sounds for the Play Sound action"));
  title->setFont(KFont::boldSystem(13));
  list_ = new KPopUpButton(QRectF(20, 60, 380, 25));
  problem_ = new KLabel(QRectF(20, 100, 380, 120));
  add_ = button(QRectF(20, 270, 90, 30), tr("Add…"));
  remove_ = button(QRectF(120, 270, 90, 30), tr("Remove"));
  done_ = button(QRectF(310, 270, 90, 30), tr("Done"));
  for (KView* v : std::initializer_list<KView*>{title, list_, problem_, add_, remove_, done_}) contentView()->addSubview(v);
  QPointer<CustomSoundsPanel> self(this);
  add_->setActionBlock([self](KButton*) {
    if (!self || !self->chooseFile_) return;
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
}

void CustomSoundsPanel::showOver(KWindow* window, std::function<void()> done) {
  reload({});
  beginSheet(window, [self = QPointer<CustomSoundsPanel>(this), done = std::move(done)](int) {
    if (self) self->deleteLater();
    if (done) done();
  });
}

void CustomSoundsPanel::addFile(const QString& path, std::function<void()> done) {
  QPointer<CustomSoundsPanel> self(this);
  folder_->add(path, [self, done = std::move(done)](Error error) mutable {
    if (self) self->answered(error, std::move(done));
  });
}

void CustomSoundsPanel::removeShown(std::function<void()> done) {
  const int at = list_->indexOfSelectedItem();
  if (at < 0 || at >= sounds_.size()) {
    if (done) done();
    return;
  }
  QPointer<CustomSoundsPanel> self(this);
  folder_->remove(sounds_[at], [self, done = std::move(done)](Error error) mutable {
    if (self) self->answered(error, std::move(done));
  });
}

void CustomSoundsPanel::answered(const Error& error, std::function<void()> done) {
  problem_->setStringValue(error.ok() ? QString() : error.description);
  reload(std::move(done));
}

void CustomSoundsPanel::reload(std::function<void()> done) {
  QPointer<CustomSoundsPanel> self(this);
  folder_->list([self, done = std::move(done)](QList<CustomSoundPtr> sounds) {
    if (self) {
      self->sounds_ = std::move(sounds);
      QList<KPopUpItem> items;
      for (qsizetype i = 0; i < self->sounds_.size(); ++i)
        items << KPopUpItem{self->sounds_[i]->fileName(), 0, QVariant(qlonglong(i)), true, {}};
      self->list_->setItems(items);
      self->list_->setEnabled(!items.isEmpty());
      self->remove_->setEnabled(!items.isEmpty());
    }
    if (done) done();
  });
}

QStringList CustomSoundsPanel::soundNames() const {
  QStringList names;
  for (const CustomSoundPtr& s : sounds_) names << s->fileName();
  return names;
}

QString CustomSoundsPanel::problem() const { return problem_->stringValue(); }

}  // namespace skylark
