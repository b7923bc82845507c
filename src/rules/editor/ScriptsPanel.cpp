// The Scripts sheet.
#include "rules/editor/ScriptsPanel.h"

#include <QPointer>

#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"
#include "rules/editor/SheetQuestion.h"

namespace skylark {

ScriptsPanel::ScriptsPanel(std::shared_ptr<AppleScriptsController> scripts, ChooseFile chooseFile, OpenAsText openAsText,
                           QWidget* parent)
    : Panel(QRectF(0, 0, 460, 320), kTitled, parent),
      scripts_(std::move(scripts)),
      chooseFile_(std::move(chooseFile)),
      openAsText_(std::move(openAsText)) {
  setWindowTitle(tr("Scripts"));
  auto* title = new KLabel(QRectF(20, 20, 420, 22));
  title->setStringValue(tr("Scripts for the Run Script action"));
  title->setFont(KFont::boldSystem(13));
  list_ = new KPopUpButton(QRectF(20, 60, 420, 25));
  problem_ = new KLabel(QRectF(20, 100, 420, 120));
  const QString labels[] = {tr("Add"), tr("Remove"), tr("Edit")};
  KButton** buttons[] = {&add_, &remove_, &edit_};
  for (int i = 0; i < 3; ++i) {
    *buttons[i] = new KButton(QRectF(20 + 100 * i, 270, 90, 30));
    (*buttons[i])->setTitle(labels[i]);
  }
  done_ = new KButton(QRectF(350, 270, 90, 30));
  done_->setTitle(tr("Done"));
  for (KView* v : std::initializer_list<KView*>{title, list_, problem_, add_, remove_, edit_, done_}) contentView()->addSubview(v);
  QPointer<ScriptsPanel> self(this);
  add_->setActionBlock([self](KButton*) {
    if (!self || !self->chooseFile_) return;
    self->chooseFile_([self](const QString& path) {
      if (self && !path.isEmpty()) self->addFile(path);
    });
  });
  remove_->setActionBlock([self](KButton*) {
    if (self) self->removeShown();
  });
  edit_->setActionBlock([self](KButton*) {
    if (self) self->editShown();
  });
  done_->setActionBlock([self](KButton*) {
    if (self) self->endSheet(1);
  });
  showList();
}

void ScriptsPanel::showOver(KWindow* window, std::function<void()> done) {
  // Files put into the folder by other means show from this opening on.
  refreshed({});
  QPointer<ScriptsPanel> self(this);
  beginSheet(window, [self, done = std::move(done)](int) {
    if (self) self->deleteLater();
    if (done) done();
  });
}

void ScriptsPanel::refreshed(std::function<void()> done) {
  QPointer<ScriptsPanel> self(this);
  scripts_->refresh([self, done = std::move(done)] {
    if (self) self->showList();
    if (done) done();
  });
}

std::function<void(Error)> ScriptsPanel::shownThen(std::function<void()> done) {
  // What went wrong is said on the sheet, and the list shows what the folder holds now.
  return [self = QPointer<ScriptsPanel>(this), done = std::move(done)](Error error) {
    if (self) self->problem_->setStringValue(error.ok() ? QString() : error.description), self->showList();
    if (done) done();
  };
}

void ScriptsPanel::addFile(const QString& path, std::function<void()> done) { scripts_->add(path, shownThen(std::move(done))); }

void ScriptsPanel::removeShown(std::function<void()> done) {
  const int at = list_->indexOfSelectedItem();
  if (at < 0 || at >= shown_.size()) return done ? done() : void();
  const QString name = shown_[at].name;
  QPointer<ScriptsPanel> self(this);
  askYesNoOnSheet(this, tr("Remove Script"), tr("Remove the script \"%1\" from the Scripts folder?").arg(name),
                  [self, name, done = std::move(done)](bool yes) mutable {
                    if (!self || !yes) {
                      if (done) done();
                      return;
                    }
                    self->scripts_->remove(name, self->shownThen(std::move(done)));
                  });
}

void ScriptsPanel::editShown(std::function<void()> done) {
  const int at = list_->indexOfSelectedItem();
  if (at < 0 || at >= shown_.size() || !openAsText_) {
    if (done) done();
    return;
  }
  problem_->setStringValue(QString());
  openAsText_(shown_[at].path, [self = QPointer<ScriptsPanel>(this), done = std::move(done)](Error error) {
    if (self && error) self->problem_->setStringValue(error.description);
    if (done) done();
  });
}

void ScriptsPanel::select(int index) { list_->selectItemAtIndex(index); }

void ScriptsPanel::showList() {
  shown_ = scripts_->entries();
  QList<KPopUpItem> items;
  for (qsizetype i = 0; i < shown_.size(); ++i) {
    const ScriptEntry& e = shown_[i];
    // Greyed but still choosable, so that a refused script can be opened as text or removed.
    const QString title = e.runnable() ? e.name : QStringLiteral("%1 — %2").arg(e.name, e.reason);
    items << KPopUpItem{title, 0, QVariant(qlonglong(i)), true, {}};
  }
  list_->setItems(items);
  list_->setEnabled(!items.isEmpty());
  remove_->setEnabled(!items.isEmpty());
  edit_->setEnabled(!items.isEmpty() && bool(openAsText_));
}

QStringList ScriptsPanel::rows() const {
  QStringList out;
  for (const ScriptEntry& e : shown_) out << (e.runnable() ? e.name : QStringLiteral("%1 — %2").arg(e.name, e.reason));
  return out;
}

QString ScriptsPanel::problem() const { return problem_->stringValue(); }

}  // namespace skylark
