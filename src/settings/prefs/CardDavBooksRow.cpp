/*
 * Lists the CardDAV books in a small table and lets the user add a server, remove one and choose
 * the book for new cards. reload() is the centre: it takes fresh lines from the port, then
 * rebuilds the table, the selection, the pop-up and the Remove button from them. It runs at
 * construction, when the watch port tells of a change, and after an add or a remove is answered.
 * The table's rows and the pop-up's tags are both indexes into lines_, so they hold only until the
 * next reload.
 */
#include "settings/prefs/CardDavBooksRow.h"

#include <QUrl>

#include "core/Localized.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/KWindow.h"

namespace skylark {

namespace {

// Marks the cells so that the table can hand a used one back in place of a new one.
const QString kLineId = QStringLiteral("CardDavBookLine");
constexpr double kLineHeight = 34;

// A line of the list: the book and where it is on top, its state under it in small grey type.
class BookCell final : public KView {
 public:
  explicit BookCell(double width) : KView(QRectF(0, 0, width, kLineHeight)) {
    title_ = new KLabel(QRectF(2, 1, width - 4, 17));
    addSubview(title_);
    state_ = new KLabel(QRectF(2, 17, width - 4, 15));
    state_->setFont(KFont::system(11));
    state_->setTextColor(QColor::fromHsvF(0.5722, 0, 0.5, 1));
    addSubview(state_);
  }
  // Cells are reused for other lines, so both labels and the tooltip are written each time;
  // anything left out would still show the former line.
  void show(const CardDavBooksPorts::Line& line) {
    const auto [title, state] = CardDavBooksRow::lineParts(line);
    title_->setStringValue(title);
    state_->setStringValue(state);
    setToolTip(CardDavBooksRow::lineText(line));
  }
  // Joined as lineText() joins its parts, so that what is drawn can be compared with what the
  // lines say.
  QString text() const { return title_->stringValue() + QStringLiteral(": ") + state_->stringValue(); }

 private:
  KLabel* title_ = nullptr;
  KLabel* state_ = nullptr;
};

// Shortens the address to its host, with the port only where the address names one: QUrl gives -1
// otherwise. User "me" on port 8443 of host "dav" reads "me at dav:8443". An address in which QUrl
// finds no host is shown whole.
QString whereOf(const CardDavBooksPorts::Line& line) {
  const QUrl url(line.server);
  const QString host = url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
  return L("%1 at %2").arg(line.user, host.isEmpty() ? line.server : host);
}

}  // namespace

// Feeds the table straight from the row's lines_ and keeps no copy, so a change of lines_ must be
// followed by reloadData(). It holds the row by a plain pointer, which the row's destructor takes
// out of the table's reach.
class CardDavBooksRow::Source final : public KTableViewDataSource, public KTableViewDelegate {
 public:
  explicit Source(CardDavBooksRow* row) : row_(row) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return row_->lines_.size(); }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    auto* cell = dynamic_cast<BookCell*>(table.makeViewWithIdentifier(kLineId));
    if (!cell) {
      cell = new BookCell(table.bounds().width());
      cell->setViewId(kLineId);
    }
    // A row outside lines_ still gets a cell, as the table is handed a view in either case, but no
    // line is read for it.
    if (row >= 0 && row < row_->lines_.size()) cell->show(row_->lines_[row]);
    return cell;
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kLineHeight; }
  void tableViewSelectionDidChange(KTableView&) override { row_->selectionChanged(); }

 private:
  CardDavBooksRow* row_;
};

CardDavBooksRow::CardDavBooksRow(const QPointF& origin, CardDavBooksPorts ports)
    : FlippedView(QRectF(origin, QSizeF(kWidth, kHeight))), ports_(std::move(ports)), source_(std::make_shared<Source>(this)) {
  setObjectName(QStringLiteral("CardDavBooksRow"));
  auto* scroll = new KScrollView(QRectF(0, 0, kWidth, 3 * kLineHeight + 2));
  table_ = new KTableView(QRectF(0, 0, kWidth, 3 * kLineHeight + 2));
  table_->setObjectName(QStringLiteral("carddavBooks"));
  table_->setColumnIdentifier(QStringLiteral("line"));
  table_->setIntercellSpacing(QSizeF(0, 0));
  table_->setRowHeight(kLineHeight);
  table_->setAllowsMultipleSelection(false);
  table_->setAllowsEmptySelection(true);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  scroll->setDocumentView(table_);
  addSubview(scroll);

  // The list is 3 * 34 + 2 = 104 high, so the buttons start at 110, the pop-up at 140 and the
  // status at 170. The status ends at 188, within kHeight's 192; a taller list needs a larger
  // kHeight.
  double y = 3 * kLineHeight + 8;
  add_ = new KButton(QRectF(0, y, 84, 24));
  add_->setTitle(L("Add…"));
  add_->setObjectName(QStringLiteral("carddavAdd"));
  add_->setActionBlock([this](KButton*) { openAddSheet(); });
  addSubview(add_);
  remove_ = new KButton(QRectF(92, y, 84, 24));
  remove_->setTitle(L("Remove"));
  remove_->setObjectName(QStringLiteral("carddavRemove"));
  remove_->setActionBlock([this](KButton*) { removeSelected(); });
  addSubview(remove_);
  y += 30;
  auto* to = new KLabel(QRectF(0, y + 3, 110, 18));
  to->setStringValue(L("New cards go to:"));
  addSubview(to);
  target_ = new KPopUpButton(QRectF(112, y, kWidth - 112, 24));
  target_->setMenuName(QStringLiteral("CardDavTargetMenu"));
  // The tag is the line's index in lines_. The range test also turns away the -1 of the "No
  // CardDAV book" item.
  target_->setAction([this](KPopUpButton* sender) {
    const qint64 at = sender->selectedTag();
    if (at < 0 || at >= lines_.size() || !ports_.setTarget) return;
    ports_.setTarget(lines_[at].slot, lines_[at].book);
  });
  addSubview(target_);
  y += 30;
  status_ = new KLabel(QRectF(0, y, kWidth, 18));
  status_->setObjectName(QStringLiteral("carddavBooksStatus"));
  addSubview(status_);

  // Set up after the controls, because reload() uses the table, the pop-up and the Remove button.
  // The returned handle is kept in watch_ for as long as the row lives.
  if (ports_.watch) {
    std::weak_ptr<bool> alive = alive_;
    watch_ = ports_.watch([this, alive] {
      if (!alive.expired()) reload();
    });
  }
  add_->setEnabled(bool(ports_.add));
  reload();
}

CardDavBooksRow::~CardDavBooksRow() {
  *alive_ = false;
  // The base class destroys the child views after this body and after the row's members, so the
  // table must let go of the source first: its row pointer would lead to lines_ already destroyed.
  if (table_) {
    table_->setDataSource({});
    table_->setDelegate({});
  }
  // The sheet belongs to the window's side and may outlast the row. Its completion checks alive
  // before it reads any field.
  if (sheet_) sheet_->deleteLater();
}

// The first state that fits wins: a running sync hides an earlier error, and an error hides the
// card count. A negative count means never synced, while 0 is a real count. With 12 cards synced
// at five past nine the state is "12 cards, synced 09:05". A book without a name goes by its path.
std::pair<QString, QString> CardDavBooksRow::lineParts(const CardDavBooksPorts::Line& line) {
  QString state;
  if (line.syncing) state = L("syncing…");
  else if (!line.error.isEmpty()) state = L("sync failed: %1").arg(line.error);
  else if (line.book.isEmpty()) state = L("no address book listed yet");
  else if (line.cards < 0) state = L("not synced yet");
  else state = L("%1 cards, synced %2").arg(line.cards).arg(line.synced.time().toString(QStringLiteral("HH:mm")));
  const QString where = whereOf(line);
  if (line.book.isEmpty()) return {where, state};
  const QString name = line.bookName.isEmpty() ? line.book.path() : line.bookName;
  return {L("%1 — %2").arg(name, where), state};
}

QString CardDavBooksRow::lineText(const CardDavBooksPorts::Line& line) {
  const auto [title, state] = lineParts(line);
  return title + QStringLiteral(": ") + state;
}

QStringList CardDavBooksRow::drawnTexts() const {
  QStringList texts;
  for (qint64 r = 0; r < table_->numberOfRows(); ++r)
    if (auto* cell = dynamic_cast<BookCell*>(table_->viewAtColumn(0, r, true))) texts << cell->text();
  return texts;
}

void CardDavBooksRow::reload() {
  // The selected server's slot is noted before lines_ is replaced, since the row number may mean
  // another line afterwards. Slot 0 stands for no selection here, and the search below is then
  // skipped.
  const qint64 selected = table_->numberOfSelectedRows() ? table_->selectedRow() : -1;
  const int selectedSlot = selected >= 0 && selected < lines_.size() ? lines_[selected].slot : 0;
  lines_ = ports_.lines ? ports_.lines() : QList<CardDavBooksPorts::Line>{};
  table_->reloadData();
  // The selection stays on the server it was on.
  for (qsizetype i = 0; i < lines_.size() && selectedSlot; ++i)
    if (lines_[i].slot == selectedSlot) {
      // The first line of that server is taken: if it has books on rows 1 and 2 and row 2 was
      // selected, row 1 is selected now.
      table_->selectRowIndexes(KIndexSet{qint64(i)}, false);
      break;
    }
  QList<KPopUpItem> items;
  qint64 chosen = -1;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const auto& line = lines_[i];
    if (line.book.isEmpty()) continue;
    items.append({L("%1 (%2)").arg(line.bookName.isEmpty() ? line.book.path() : line.bookName, whereOf(line)), qint64(i)});
    if (line.target) chosen = i;
  }
  if (items.isEmpty()) items.append({L("No CardDAV book"), -1, {}, false});
  target_->setItems(items);
  if (chosen >= 0) target_->selectItemWithTag(chosen);
  // The filler item's tag is -1, so the first tag tells whether there is a real book to choose.
  target_->setEnabled(items.first().tag >= 0 && bool(ports_.setTarget));
  // The selection may have gone with its server, so the Remove button is set afresh.
  selectionChanged();
}

QStringList CardDavBooksRow::lineTexts() const {
  QStringList texts;
  for (const auto& line : lines_) texts << lineText(line);
  return texts;
}

QString CardDavBooksRow::status() const { return status_->stringValue(); }

void CardDavBooksRow::selectionChanged() { remove_->setEnabled(bool(ports_.remove) && table_->numberOfSelectedRows() > 0); }

void CardDavBooksRow::openAddSheet(const QString& server, const QString& user, const QString& why) {
  // One sheet at a time: the sheet fields hold the controls of a single form.
  if (sheet_ || !ports_.add) return;
  auto* alert = new KAlert(window());
  alert->setAlertStyle(KAlert::Style::informational);
  alert->setMessageText(L("Add a CardDAV Server"));
  alert->setInformativeText(why.isEmpty() ? L("Its address books are kept in step with your contacts. Nothing is kept until the server takes the password.")
                                          : why);
  auto* form = new FlippedView(QRectF(0, 0, 340, 94));
  form->setMinimumSize(340, 94);
  const auto row = [form](double y, const QString& label, KTextField* field, const QString& name) {
    auto* l = new KTextField(QRectF(0, y + 2, 80, 20), KTextField::kLabel);
    l->setStringValue(label);
    form->addSubview(l);
    field->setObjectName(name);
    form->addSubview(field);
  };
  sheetServer_ = new KTextField(QRectF(86, 0, 250, 22), KTextField::kEditable);
  sheetServer_->setPlaceholderString(QStringLiteral("https://contacts.example.org/"));
  sheetServer_->setStringValue(server);
  row(0, L("Server:"), sheetServer_, QStringLiteral("carddavAddServer"));
  sheetUser_ = new KTextField(QRectF(86, 32, 250, 22), KTextField::kEditable);
  sheetUser_->setStringValue(user);
  row(32, L("User:"), sheetUser_, QStringLiteral("carddavAddUser"));
  sheetPassword_ = new KSecureTextField(QRectF(86, 64, 250, 22));
  row(64, L("Password:"), sheetPassword_, QStringLiteral("carddavAddPassword"));
  alert->setAccessoryView(form);
  alert->addButtonWithTitle(L("Add"));
  alert->addButtonWithTitle(L("Cancel"));
  sheet_ = alert;
  std::weak_ptr<bool> alive = alive_;
  alert->beginSheet(qobject_cast<KWindow*>(window()), [this, alive, alert](int code) {
    if (alive.expired()) return alert->deleteLater();
    // Server and user trimmed; the password as typed.
    const QString server = sheetServer_->stringValue().trimmed(), user = sheetUser_->stringValue().trimmed(), password = sheetPassword_->stringValue();
    // Cleared before submit(), whose answer may open the sheet again; openAddSheet() returns at
    // once while sheet_ is set. The field pointers go too, as their views leave with the alert.
    sheet_ = nullptr;
    sheetServer_ = sheetUser_ = nullptr;
    sheetPassword_ = nullptr;
    alert->deleteLater();
    if (code == KAlert::kFirstButtonReturn) submit(server, user, password);
  });
}

void CardDavBooksRow::submit(const QString& server, const QString& user, const QString& password) {
  status_->setStringValue(L("Checking %1…").arg(server));
  add_->setEnabled(false);
  std::weak_ptr<bool> alive = alive_;
  // The callback keeps the server and user to fill in a new sheet after a refusal, but not the
  // password, which has to be typed again.
  ports_.add(server, user, password, [this, alive, server, user](const QString& why) {
    if (alive.expired()) return;
    add_->setEnabled(true);
    reload();
    if (why.isEmpty()) {
      status_->setStringValue(L("%1 was added.").arg(server));
      return;
    }
    // Refused: nothing was kept, and the sheet asks again saying why.
    status_->setStringValue(why);
    openAddSheet(server, user, why);
  });
}

void CardDavBooksRow::removeSelected() {
  if (!ports_.remove || !table_->numberOfSelectedRows()) return;
  const qint64 at = table_->selectedRow();
  if (at < 0 || at >= lines_.size()) return;
  // A copy, because a reload may replace lines_ before the port answers.
  const CardDavBooksPorts::Line line = lines_[at];
  remove_->setEnabled(false);
  status_->setStringValue(L("Removing %1…").arg(line.server));
  std::weak_ptr<bool> alive = alive_;
  ports_.remove(line.slot, [this, alive, line](const QString& why) {
    if (alive.expired()) return;
    // Deselected first, so that reload() finds no slot to restore and leaves the Remove button
    // off.
    table_->deselectAll();
    reload();
    // Written last, over the "Removing" text, which reload() doesn't touch.
    status_->setStringValue(why.isEmpty() ? L("%1 was removed.").arg(line.server) : why);
  });
}

}  // namespace skylark
