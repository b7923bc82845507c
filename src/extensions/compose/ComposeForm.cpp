// The compose companion's form.
#include "ComposeForm.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KThumbnailer.h"

namespace skylark {

namespace {

// Thumbnail edge in pixels. The strip's icon size, its cells (140 by 160) and its height (172) are
// all derived from it, so they change together.
constexpr int kPreview = 128;
constexpr int kListHeight = 200;

// Colours by palette, not style sheets: a style sheet gives its widget a style of its own to
// build and polish, which a form shown at once can do without.
QPalette tinted(QPalette palette, const QColor& ink) {
  // A QLabel draws its text and a plain QFrame its line in the WindowText role, so this one helper
  // colours both the status text and the separators.
  palette.setColor(QPalette::WindowText, ink);
  return palette;
}

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setPalette(tinted(line->palette(), QColor(0, 0, 0, 26)));
  return line;
}

}  // namespace

// Gives one entry per address, each account's own mail ahead of its aliases: account a@x with
// alias b@x yields {a@x, a@x} and {b@x, a@x}. The order matters beyond display, since message()
// uses the From row as an index into this list.
QList<ComposeForm::Sender> ComposeForm::senders(const QList<ExtensionAccount>& accounts) {
  QList<Sender> out;
  for (const ExtensionAccount& a : accounts) {
    // Skipping an account here skips its aliases as well.
    if (!a.enabled || a.type == 3 || a.mail.isEmpty()) continue;  // local accounts cannot send
    out.append({a.mail, a.mail});
    for (const ExtensionAlias& alias : a.aliases)
      if (!alias.mail.isEmpty()) out.append({alias.mail, a.mail});
  }
  return out;
}

// The parameters are moved from, so everything below reads setup_ and ports_. recipients_ and
// bookLoaded_ can use setup_.book because setup_ is declared ahead of them and so is initialised
// first.
ComposeForm::ComposeForm(Setup setup, Ports ports, QWidget* parent)
    : QWidget(parent),
      setup_(std::move(setup)),
      ports_(std::move(ports)),
      recipients_(std::make_shared<const ComposeRecipients>(setup_.book)),
      bookLoaded_(!setup_.book.addresses.isEmpty() || !setup_.book.groups.isEmpty()) {
  setWindowTitle(tr("New Message"));
  resize(600, 400);
  senders_ = senders(setup_.accounts);

  from_ = new QComboBox(this);
  for (const Sender& s : senders_) from_->addItem(s.from);
  // This row has no counterpart in senders_; the range check in message() keeps it from being used
  // as an index.
  if (senders_.isEmpty()) from_->addItem(tr("No account can send"));
  from_->setEnabled(!senders_.isEmpty());
  cancelButton_ = new QPushButton(tr("Cancel"), this);
  sendButton_ = new QPushButton(tr("Send"), this);
  sendButton_->setDefault(false);
  sendButton_->setAutoDefault(false);
  cancelButton_->setAutoDefault(false);

  to_ = new KTokenField(this);
  to_->setSingleLine(false);
  to_->lineEdit()->setPlaceholderText(tr("To:"));
  // Looks up recipients_ at each call, so text is resolved against a book that arrived late too.
  // Tokens made before that keep the record they were given.
  to_->setTokenizer([this](const QString& text) {
    QList<KToken> out;
    for (const ComposeRecipient& r : recipients_->fromText(text)) out.append(tokenOf(r));
    return out;
  });
  to_->setFormatter([](const QList<KToken>& tokens) {
    QStringList parts;
    for (const KToken& t : tokens) {
      // The cast relies on tokenOf() storing a ComposeRecipient as the record. A token without a
      // record shows its own label.
      const auto* r = static_cast<const ComposeRecipient*>(t.record.get());
      parts << (r ? r->label() : t.label());
    }
    return parts.join(QStringLiteral(", "));
  });
  to_->setCompletionKeys([this](int key, bool test) { return completionKey(key, test); });

  subject_ = new QLineEdit(this);
  subject_->setPlaceholderText(tr("Subject"));
  subject_->setFrame(false);
  body_ = new QPlainTextEdit(this);
  body_->setFrameShape(QFrame::NoFrame);
  body_->installEventFilter(this);
  strip_ = new QListWidget(this);
  strip_->setViewMode(QListView::IconMode);
  strip_->setFlow(QListView::LeftToRight);
  strip_->setWrapping(false);
  strip_->setIconSize(QSize(kPreview, kPreview));
  strip_->setGridSize(QSize(kPreview + 12, kPreview + 32));
  strip_->setFixedHeight(kPreview + 44);
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setMovement(QListView::Static);
  strip_->setFocusPolicy(Qt::NoFocus);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setPalette(tinted(status_->palette(), QColor(0xb0, 0x00, 0x20)));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* top = new QHBoxLayout;
  top->addWidget(from_, 1);
  top->addWidget(cancelButton_);
  top->addWidget(sendButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 10, 15, 10);
  layout->setSpacing(5);
  layout->addLayout(top);
  layout->addWidget(separator(this));
  layout->addWidget(to_);
  layout->addWidget(separator(this));
  layout->addWidget(subject_);
  layout->addWidget(separator(this));
  layout->addWidget(body_, 1);
  layout->addWidget(separator(this));
  layout->addWidget(strip_);
  layout->addWidget(status_);
  strip_->setVisible(!setup_.attachments.isEmpty());

  // Above everything else, placed under the To field when it opens.
  list_ = new QListWidget(this);
  // A click on a row must not take the focus from To. The keyboard reaches the list through
  // completionKey() instead.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  list_->hide();
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // takeSuggestion() reads the current row, so the clicked item has to become current first.
    list_->setCurrentItem(item);
    takeSuggestion();
  });

  setTabOrder(to_->lineEdit(), subject_);
  setTabOrder(subject_, body_);

  // Handed over before the form is shown: nothing typed is ever replaced.
  body_->setPlainText(setup_.body);
  for (const QString& path : setup_.attachments) {
    auto* item = new QListWidgetItem(QFileInfo(path).fileName(), strip_);
    item->setToolTip(QDir::toNativeSeparators(path));
    // The file's icon stands in until the thumbnail arrives, and stays if the image comes back
    // null.
    item->setIcon(QIcon(QPixmap::fromImage(KThumbnailer::iconFor(path, kPreview))));
    KThumbnailer::request(path, kPreview, strip_, [item](const QImage& image) {
      if (!image.isNull()) item->setIcon(QIcon(QPixmap::fromImage(image)));
    });
  }
  if (!setup_.problems.isEmpty()) status_->setText(setup_.problems.join(u'\n'));
  // An empty status line is hidden so that it takes no room in the layout.
  status_->setVisible(!status_->text().isEmpty());

  connect(to_, &KTokenField::changed, this, &ComposeForm::updateSendable);
  connect(to_, &KTokenField::completionsWanted, this, &ComposeForm::showSuggestions);
  connect(to_, &KTokenField::editingEnded, this, &ComposeForm::hideSuggestions);
  connect(sendButton_, &QPushButton::clicked, this, &ComposeForm::send);
  connect(cancelButton_, &QPushButton::clicked, this, &ComposeForm::cancel);
  // These shortcuts call send() directly, even while the Send button is disabled, which is why
  // send() makes all its checks itself.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &ComposeForm::send);
  // With the suggestions open, Escape closes only them; the next one cancels the form.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
    if (list_->isVisible()) hideSuggestions();
    else cancel();
  });
  updateSendable();
  to_->lineEdit()->setFocus();
}

ComposeForm::~ComposeForm() = default;

void ComposeForm::loadAddressBook(std::function<ExtensionReaders::AddressBook()> read) {
  const QPointer<ComposeForm> self(this);
  // Both the reading and the building of the lookup tables happen on the worker, which leaves the
  // main thread only a pointer to swap. `self` is tested and used on the main thread alone, where
  // the widget lives, so a form closed meanwhile is simply skipped.
  ConcurrentQueue::global(QueuePriority::Default)->async([read = std::move(read), self] {
    auto recipients = std::make_shared<const ComposeRecipients>(read());
    MainQueue::shared()->async([self, recipients] {
      if (!self) return;
      self->recipients_ = recipients;
      self->bookLoaded_ = true;
      // Text typed while the book was loading got its suggestions from the old recipients_, so
      // they are worked out again.
      if (self->to_->lineEdit()->hasFocus() && !self->to_->typedText().isEmpty()) self->showSuggestions(self->to_->typedText());
    });
  });
}

// Wraps a recipient for the To field: the token's own fields are for display and lookup, while the
// complete recipient travels along as its record, from which recipients() gets it back without
// parsing.
KToken ComposeForm::tokenOf(const ComposeRecipient& recipient) const {
  KToken t;
  if (recipient.invalid()) {
    t = KToken::ofText(recipient.invalidText);
  } else if (const auto* a = std::get_if<ExtensionAddress>(&recipient.record)) {
    // An address without a person's name shows its company.
    t = KToken::ofAddress(a->fullName().isEmpty() ? a->company : a->fullName(), a->mail);
  } else {
    const ExtensionGroup& g = std::get<ExtensionGroup>(recipient.record);
    t.name = g.name;
    // A group typed as text has no idx, as fromText() sets only its name and members, so the name
    // takes its place.
    t.group = g.idx.isEmpty() ? g.name : g.idx;
    for (const ExtensionAddress& m : g.addresses) t.members.append({m.fullName(), m.mail});
  }
  t.record = std::make_shared<ComposeRecipient>(recipient);
  return t;
}

QList<ComposeRecipient> ComposeForm::recipients() const {
  QList<ComposeRecipient> out;
  for (const KToken& t : to_->tokens()) {
    // Tokens that carry no record are parsed from their mail, or from their raw text if invalid.
    // One token may then give several recipients or none.
    if (const auto* r = static_cast<const ComposeRecipient*>(t.record.get())) out.append(*r);
    else out.append(recipients_->fromText(t.invalid ? t.text : t.mail));
  }
  return out;
}

void ComposeForm::updateSendable() {
  QList<ComposeRecipient> all = recipients();
  // Text not yet turned into a token counts too, because send() commits it. The button can thus be
  // enabled while the first address is still being typed.
  all.append(recipients_->fromText(to_->typedText()));
  sendButton_->setEnabled(!sending_ && !senders_.isEmpty() && !ComposeRecipients::mails(all).isEmpty());
}

void ComposeForm::showSuggestions(const QString& text) {
  // Rows of list_ and entries of shown_ must stay in step: takeSuggestion() uses the list's row as
  // an index into shown_. Blank text gives no suggestions and hides the list.
  shown_ = text.trimmed().isEmpty() ? QList<ExtensionSuggestions::Suggestion>() : recipients_->suggest(text.trimmed());
  if (shown_.isEmpty()) return hideSuggestions();
  list_->clear();
  for (const auto& s : shown_) list_->addItem(ExtensionSuggestions::rowText(s));
  // The first row is chosen at once, so Return or Tab takes it without an arrow key.
  list_->setCurrentRow(0);
  placeSuggestions();
  list_->show();
  list_->raise();
}

void ComposeForm::hideSuggestions() { list_->hide(); }

void ComposeForm::placeSuggestions() {
  // As high as its rows, at most kListHeight: what it does not need stays visible.
  const QRect field = to_->geometry();
  const int rows = std::max(1, list_->count());
  // With rows 20 high and a frame of 1, three rows give 62, while fifteen would give 302 and are
  // cut to 200; the rest is reached by scrolling. The inner max covers a size hint of -1, which Qt
  // returns when there is no such row.
  const int height = std::min(kListHeight, rows * std::max(1, list_->sizeHintForRow(0)) + 2 * list_->frameWidth());
  list_->setGeometry(field.x(), field.bottom() + 5, field.width(), height);
}

void ComposeForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list is in no layout, so it has to be moved along with To by hand.
  if (list_->isVisible()) placeSuggestions();
}

// With `test` set, this only tells whether the key would be taken and must change nothing. A false
// result means the list has no use for the key, as for every key while it is hidden.
bool ComposeForm::completionKey(int key, bool test) {
  if (!list_->isVisible()) return false;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!test) {
        const int n = list_->count();
        // The selection stops at either end and does not wrap: with five rows, Down on row 4 stays
        // on row 4.
        const int row = std::clamp(list_->currentRow() + (key == Qt::Key_Up ? -1 : 1), 0, n - 1);
        list_->setCurrentRow(row);
        list_->scrollToItem(list_->currentItem());
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return test || takeSuggestion();
    case Qt::Key_Tab:
      if (test) return true;
      takeSuggestion();
      // Has to follow takeSuggestion(), which puts the focus back into To.
      subject_->setFocus(Qt::TabFocusReason);
      return true;
    case Qt::Key_Escape:
      if (!test) hideSuggestions();
      return true;
    default:
      return false;
  }
}

bool ComposeForm::takeSuggestion() {
  const int row = list_->currentRow();
  if (row < 0 || row >= shown_.size()) return false;
  ComposeRecipient r;
  r.record = shown_[row];
  hideSuggestions();
  to_->takeToken(tokenOf(r));
  to_->lineEdit()->setFocus();
  return true;
}

bool ComposeForm::eventFilter(QObject* watched, QEvent* event) {
  // Shift+Tab in the body goes back to Subject.
  if (watched == body_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Backtab) {
      // Qt reports Shift+Tab as Key_Backtab. Returning true below keeps the editor from handling
      // the key as well.
      subject_->setFocus(Qt::BacktabFocusReason);
      subject_->selectAll();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Built from the widgets, so it belongs on the main thread. Only tokens count as recipients here;
// text still being typed is missing until send() has committed it.
ExtensionMessage ComposeForm::message() const {
  ExtensionMessage m;
  const int at = from_->currentIndex();
  if (at >= 0 && at < senders_.size()) {
    m.from = senders_[at].from;
    m.account = senders_[at].account;
  }
  m.subject = subject_->text();
  m.plainBody = body_->toPlainText();
  m.to = ComposeRecipients::mails(recipients());
  m.attachments = setup_.attachments;
  return m;
}

void ComposeForm::send() {
  // A shortcut can fire again while the worker is sending or after the form is done; either flag
  // stops a second message.
  if (sending_ || done_) return;
  // What is still typed is a recipient too.
  to_->commit();
  hideSuggestions();
  updateSendable();
  QStringList invalid;
  for (const ComposeRecipient& r : recipients())
    if (r.invalid()) invalid << r.invalidText;
  const auto refuse = [this](const QString& reason) {
    status_->setText(reason);
    status_->show();
  };
  if (senders_.isEmpty()) return refuse(tr("No account can send."));
  // One invalid entry holds back the whole message, even next to good ones. The button does not
  // show this, since mails() passes over invalid entries.
  if (!invalid.isEmpty()) return refuse(tr("Not an address: %1").arg(invalid.join(QStringLiteral(", "))));
  if (ComposeRecipients::mails(recipients()).isEmpty()) return refuse(tr("Add a recipient first."));
  // A subject of spaces alone counts as empty and asks first.
  if (!subject_->text().trimmed().isEmpty()) return sendNow();
  auto* alert = new KAlert(this);
  alert->setAlertStyle(KAlert::Style::warning);
  alert->setMessageText(tr("Empty subject"));
  alert->setInformativeText(tr("Your message has an empty subject."));
  alert->addButtonWithTitle(tr("Send Anyway"));
  alert->addButtonWithTitle(tr("Cancel"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  // alive_ is owned by the form, so the weak pointer expires with it and a late answer never
  // touches a destroyed form. Any answer but the first button leaves the form open for editing.
  alert->beginSheet(nullptr, [this, alive = std::weak_ptr<int>(alive_)](int code) {
    if (alive.lock() && code == KAlert::kFirstButtonReturn) sendNow();
  });
}

void ComposeForm::sendNow() {
  // A missing port takes the same path as a failed sending, so the reason shows in the status
  // line.
  if (!ports_.send) return finishSend(Error(QStringLiteral("ComposeForm"), 1, tr("Skylark could not be reached.")));
  // Must be set before updateSendable(), which reads it to disable the button.
  sending_ = true;
  updateSendable();
  from_->setEnabled(false);
  // Progress is shown in the normal text colour. finishSend() brings the red back on failure, as
  // the refusals in send() set only the text.
  status_->setPalette(palette());
  status_->setText(tr("Sending\u2026"));
  status_->show();
  // The URL is made here because message() reads widgets. The worker gets copies only.
  const QString url = message().queryUrl(commandSend);
  const auto send = ports_.send;
  const QPointer<ComposeForm> self(this);
  ConcurrentQueue::global(QueuePriority::Default)->async([send, url, self] {
    const Error verdict = send(url);
    MainQueue::shared()->async([self, verdict] {
      if (self) self->finishSend(verdict);
    });
  });
}

void ComposeForm::finishSend(const Error& verdict) {
  sending_ = false;
  from_->setEnabled(!senders_.isEmpty());
  if (verdict.ok()) {
    // Set before close(), so that a later cancel() returns early and leaves the request folder in
    // place.
    done_ = true;
    // The request folder stays for the program, which sends from it; a day later it goes.
    close();
    emit finished(true);
    return;
  }
  status_->setPalette(tinted(palette(), QColor(0xb0, 0x00, 0x20)));
  status_->setText(tr("Not sent: %1").arg(verdict.description));
  status_->show();
  // sending_ is false again by now, so this enables the button for another try with everything
  // still filled in.
  updateSendable();
}

void ComposeForm::cancel() {
  if (done_) return;
  done_ = true;
  // The test for an empty path matters: QDir takes an empty path as the current directory, which
  // would then be the one removed.
  if (!setup_.requestFolder.isEmpty()) QDir(setup_.requestFolder).removeRecursively();
  close();
  emit finished(false);
}

}  // namespace skylark
