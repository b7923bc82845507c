// The Scripts sheet.
#include "rules/editor/ScriptsPanel.h"

#include <QColor>
#include <QPointer>

#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "rules/editor/SheetQuestion.h"

namespace skylark {

namespace {

// Shows the scripts controller's entries as a one-column table and turns the buttons into calls on
// that controller. showList copies the entries into shown_, and the table's data source reads its
// row count and texts from that copy, so a row index holds only until the next showList. Adding,
// removing and refreshing pass the controller a callback that calls showList, so the list changes
// when the controller has answered, not when the button is pressed. Callbacks may outlive the
// sheet, so they hold it in a QPointer and run the caller's done even when it has gone.
const QString kRowId = QStringLiteral("ScriptRow");
constexpr double kRowHeight = 22;
constexpr double kWidth = 460;

// Used for the cells and for rows() alike, so what rows() reports is the text the list draws.
QString rowText(const ScriptEntry& e) { return e.runnable() ? e.name : QStringLiteral("%1 — %2").arg(e.name, e.reason); }

// A row of the list: the script's name, grey with its reason beside it when it may not run.
class ScriptRow final : public KView {
 public:
  // A table 420 wide gives a label of 408; the mask lets the label grow with the cell when
  // showOver widens the sheet.
  explicit ScriptRow(double width) : KView(QRectF(0, 0, width, kRowHeight)) {
    label_ = new KLabel(QRectF(6, 2, width - 12, kRowHeight - 4));
    label_->setAutoresizingMask(kViewWidthSizable);
    addSubview(label_);
  }
  // Text, colour and tooltip are all set on each call, because a reused cell still carries those
  // of the entry it showed before.
  void show(const ScriptEntry& e) {
    label_->setStringValue(rowText(e));
    label_->setTextColor(e.runnable() ? QColor(Qt::black) : QColor::fromHsvF(0, 0, 0.55, 1));
    setToolTip(e.path);
  }

 private:
  KLabel* label_ = nullptr;
};

}  // namespace

// Keeps no rows of its own, only a bare pointer to the panel, which is why the panel's destructor
// detaches it from the table.
class ScriptsPanel::Rows final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit Rows(ScriptsPanel* panel) : panel_(panel) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return panel_->shown_.size(); }
  // A new cell is given kRowId so that the table can hand it out again. A row outside shown_
  // leaves the cell as it was instead of reading past the list.
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = dynamic_cast<ScriptRow*>(table.makeViewWithIdentifier(kRowId));
    if (!cell) {
      cell = new ScriptRow(table.bounds().width());
      cell->setViewId(kRowId);
    }
    if (row >= 0 && row < panel_->shown_.size()) cell->show(panel_->shown_[row]);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }

 private:
  ScriptsPanel* panel_;
};

ScriptsPanel::ScriptsPanel(std::shared_ptr<AppleScriptsController> scripts, ChooseFile chooseFile, OpenAsText openAsText,
                           QWidget* parent)
    : Panel(QRectF(0, 0, kWidth, 320), kTitled, parent),
      scripts_(std::move(scripts)),
      chooseFile_(std::move(chooseFile)),
      openAsText_(std::move(openAsText)),
      rows_(std::make_shared<Rows>(this)) {
  setWindowTitle(tr("Scripts"));
  auto* title = new KLabel(QRectF(20, 20, kWidth - 40, 22));
  title->setStringValue(tr("Scripts for the Run Script action"));
  title->setFont(KFont::boldSystem(13));
  title->setAutoresizingMask(kViewWidthSizable);
  // Seven rows of 22 and 2 more make 156, so the list ends at 206, just above the problem text at
  // 212.
  scroll_ = new KScrollView(QRectF(20, 50, kWidth - 40, 7 * kRowHeight + 2));
  scroll_->setAutoresizingMask(kViewWidthSizable);
  table_ = new KTableView(QRectF(0, 0, kWidth - 40, 7 * kRowHeight + 2));
  table_->setObjectName(QStringLiteral("scriptsList"));
  table_->setAutoresizingMask(kViewWidthSizable);
  table_->setColumnIdentifier(QStringLiteral("script"));
  table_->setIntercellSpacing(QSizeF(0, 0));
  table_->setRowHeight(kRowHeight);
  table_->setAllowsMultipleSelection(false);
  table_->setAllowsEmptySelection(true);
  table_->setDataSource(rows_);
  table_->setDelegate(rows_);
  scroll_->setDocumentView(table_);
  problem_ = new KLabel(QRectF(20, 212, kWidth - 40, 50));
  problem_->setAutoresizingMask(kViewWidthSizable);
  const QString labels[] = {tr("Add"), tr("Remove"), tr("Edit")};
  // The loop fills the three members through their addresses, in the order of the labels, at x 20,
  // 120 and 220.
  KButton** buttons[] = {&add_, &remove_, &edit_};
  for (int i = 0; i < 3; ++i) {
    *buttons[i] = new KButton(QRectF(20 + 100 * i, 270, 90, 30));
    (*buttons[i])->setTitle(labels[i]);
  }
  done_ = new KButton(QRectF(kWidth - 110, 270, 90, 30));
  done_->setTitle(tr("Done"));
  // Keeps Done at the right edge when the sheet is widened, while the other three stay at the
  // left.
  done_->setAutoresizingMask(kViewMinXMargin);
  for (KView* v : std::initializer_list<KView*>{title, scroll_, problem_, add_, remove_, edit_, done_}) contentView()->addSubview(v);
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
  // Comes last because showList uses the table and the Remove and Edit buttons made above.
  showList();
}

ScriptsPanel::~ScriptsPanel() {
  // The table lets go of the data source here, while the panel that source points back to still
  // has its members.
  table_->setDataSource({});
  table_->setDelegate({});
}

void ScriptsPanel::showOver(KWindow* window, std::function<void()> done) {
  // Files put into the folder by other means show from this opening on.
  refreshed({});
  // Across the whole window: a narrower sheet would leave the rule editor's controls showing at
  // its sides, as if they were the sheet's own.
  if (window && window->width() > width()) resize(window->width(), height());
  QPointer<ScriptsPanel> self(this);
  // The sheet deletes itself once it ends, so it has to be created with new and not be used after
  // that without a guard.
  beginSheet(window, [self, done = std::move(done)](int) {
    if (self) self->deleteLater();
    if (done) done();
  });
  // Edge to edge with the window's own area (placing moves the frame, which may be wider).
  if (window && width() >= window->width()) setGeometry(window->geometry().x(), geometry().y(), width(), height());
}

// The list is drawn again before done runs, so a caller already sees the new rows.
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
    // A success also clears the text an earlier failure left. The comma keeps showList under the
    // same test of self.
    if (self) self->problem_->setStringValue(error.ok() ? QString() : error.description), self->showList();
    if (done) done();
  };
}

void ScriptsPanel::addFile(const QString& path, std::function<void()> done) { scripts_->add(path, shownThen(std::move(done))); }

void ScriptsPanel::removeShown(std::function<void()> done) {
  const int at = chosen();
  if (at < 0) return done ? done() : void();
  // The name is copied before asking: a refresh while the question is open could put another
  // script at this index.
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
  const int at = chosen();
  if (at < 0 || !openAsText_) {
    if (done) done();
    return;
  }
  // Cleared before the attempt, since the callback below writes only when there is an error.
  problem_->setStringValue(QString());
  openAsText_(shown_[at].path, [self = QPointer<ScriptsPanel>(this), done = std::move(done)](Error error) {
    if (self && error) self->problem_->setStringValue(error.description);
    if (done) done();
  });
}

// An index outside the list leaves the selection as it is.
void ScriptsPanel::select(int index) {
  if (index >= 0 && index < shown_.size()) table_->selectRowIndexes(KIndexSet{qint64(index)}, false);
}

// Gives -1 when nothing is selected or when the table's row lies outside shown_, so callers may
// index shown_ with any other result.
int ScriptsPanel::chosen() const {
  if (!table_->numberOfSelectedRows()) return -1;
  const qint64 at = table_->selectedRow();
  return at >= 0 && at < shown_.size() ? int(at) : -1;
}

void ScriptsPanel::showList() {
  // The selection stays on the script it was on, or goes to the first row.
  const int was = chosen();
  // Read before shown_ is replaced, because the old index says nothing about the new list.
  const QString name = was >= 0 ? shown_[was].name : QString();
  shown_ = scripts_->entries();
  table_->reloadData();
  // With A, B, C listed and C selected, removing A finds C again at 1; removing C finds no match,
  // so 0 stays and A is selected.
  int at = shown_.isEmpty() ? -1 : 0;
  for (qsizetype i = 0; i < shown_.size() && !name.isEmpty(); ++i)
    if (shown_[i].name == name) at = int(i);
  // A script that may not run is still choosable, so that it can be opened as text or removed.
  if (at >= 0) table_->selectRowIndexes(KIndexSet{qint64(at)}, false);
  // Any entry is enough to enable Remove, as a row has just been selected whenever the list is not
  // empty.
  remove_->setEnabled(!shown_.isEmpty());
  edit_->setEnabled(!shown_.isEmpty() && bool(openAsText_));
}

QStringList ScriptsPanel::rows() const {
  QStringList out;
  for (const ScriptEntry& e : shown_) out << rowText(e);
  return out;
}

KView* ScriptsPanel::rowView(int index) const {
  if (index < 0 || index >= shown_.size()) return nullptr;
  return table_->viewAtColumn(0, index, true);
}

QString ScriptsPanel::problem() const { return problem_->stringValue(); }

}  // namespace skylark
