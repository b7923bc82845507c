// The plug-ins view: list, rows, panes, the settings form and the consent question.
#include "ui/plugins/PluginsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace skylark {

namespace {

// The list sets uniform item sizes, so sizeHint must give this one height to valid and invalid
// rows alike.
constexpr int kRowHeight = 45;
// The switch in a row's own coordinates. Painting and hit testing both translate it by the row's
// top left, so the box drawn and the area that reacts stay the same: a row whose top is at 90 has
// its switch from y 102 to 121.
const QRect kSwitch(5, 12, 20, 20);

// One row: the switch, the icon, the name over the status word; an invalid row red with its reason.
class PluginRowDelegate final : public QStyledItemDelegate {
 public:
  // The view is the parent, so it deletes the delegate; setItemDelegate takes no ownership.
  explicit PluginRowDelegate(PluginsView* view) : QStyledItemDelegate(view), view_(view) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast holds only while the list sits directly on a PluginListModel. A proxy model put in
    // between would make it wrong without any error.
    const auto* model = static_cast<const PluginListModel*>(index.model());
    const auto row = model->rowAt(index.row());
    const QRect r = option.rect;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // The order decides which background wins: an invalid row stays red even while selected, and
    // striping applies just to valid rows that are not selected.
    if (!row || !row->valid()) {
      painter->fillRect(r, QColor(205, 45, 45));
    } else if (selected) {
      painter->fillRect(r, option.palette.highlight());
    } else if (index.row() % 2) {
      painter->fillRect(r, option.palette.alternateBase());
    }
    // bottom() is the last pixel line inside the rectangle, so the separator falls within this row
    // and is not painted over by the next.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor(0, 0, 0, 50));
    if (row) {
      QStyleOptionButton box;
      box.rect = kSwitch.translated(r.topLeft());
      box.state = QStyle::State_Active;
      if (row->valid()) box.state |= QStyle::State_Enabled;
      box.state |= row->enabled() ? QStyle::State_On : QStyle::State_Off;
      QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
      const QRect icon(r.left() + 26, r.top() + 6, 32, 32);
      const QIcon image = row->info.iconPath.isEmpty() ? QIcon::fromTheme(QStringLiteral("application-x-addon"))
                                                       : QIcon(row->info.iconPath);
      // Dims the icon of a plug-in that is off. The opacity must go back to 1 before the texts,
      // which show the off state by their pen colour instead.
      painter->setOpacity(row->enabled() ? 1.0 : 0.4);
      image.paint(painter, icon);
      painter->setOpacity(1.0);
      // Red and highlight backgrounds both take white text; on a plain row the name is dark or
      // grey by the switch.
      const bool light = selected || !row->valid();
      QFont bold = option.font;
      bold.setBold(true);
      painter->setFont(bold);
      painter->setPen(light ? QColor(Qt::white) : row->enabled() ? QColor(30, 30, 30) : QColor(110, 110, 110));
      const QFontMetrics fm(bold);
      // Text starts 62 in, past the switch and the icon, and stops 4 short of the right edge: a
      // row 250 wide leaves 184 for the name before it is elided.
      const QRect nameRect(r.left() + 62, r.top() + 5, r.width() - 66, 18);
      painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(row->info.name, Qt::ElideRight, nameRect.width()));
      painter->setFont(option.font);
      painter->setPen(light ? QColor(Qt::white) : QColor(110, 110, 110));
      const QString second = row->valid() ? row->statusWord() : row->reason;
      const QRect statusRect(r.left() + 62, r.top() + 23, r.width() - 66, 18);
      painter->drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(option.font).elidedText(second, Qt::ElideRight, statusRect.width()));
    }
    painter->restore();
  }

  // Acts on the release, and just inside the switch. Returning false elsewhere leaves the event to
  // the view's usual handling. The change goes through toggle(), so the model is not written here.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease || !view_) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!kSwitch.translated(option.rect.topLeft()).contains(mouse->position().toPoint())) return false;
    view_->toggle(index.row());
    return true;
  }

 private:
  QPointer<PluginsView> view_;
};

QLabel* label(QWidget* parent, int size, bool bold) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);  // a plug-in's texts are shown as typed, never as markup
  l->setWordWrap(true);
  QFont f = l->font();
  f.setPointSize(size);
  f.setBold(bold);
  l->setFont(f);
  return l;
}

}  // namespace

// Returns at once; the answer comes later from the box's finished signal. Callers therefore must
// not expect the decision when ask() returns.
void BoxConsent::ask(const PluginRow& row, std::function<void(bool)> answer) {
  auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Enable %1?").arg(row.info.name),
                              PluginConsent::questionText(row), QMessageBox::NoButton, parent_);
  box->setObjectName(QStringLiteral("PluginConsent"));
  // The title and question carry a plug-in's own words, so markup in them must not be interpreted.
  box->setTextFormat(Qt::PlainText);
  QPushButton* enable = box->addButton(QObject::tr("Enable"), QMessageBox::AcceptRole);
  box->addButton(QMessageBox::Cancel);
  // Cancel is the default, so a stray Enter refuses instead of enabling.
  box->setDefaultButton(qobject_cast<QPushButton*>(box->button(QMessageBox::Cancel)));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // The clicked button is compared, not the result code, so Cancel, Escape and closing the box all
  // answer false.
  QObject::connect(box, &QMessageBox::finished, box, [box, enable, answer = std::move(answer)](int) {
    answer(box->clickedButton() == enable);
  });
  box->open();
}

// Builds the list on the left and the panes on the right, then connects selection and model.
// Everything showSelection() touches has to exist before those connections and the last call.
PluginsView::PluginsView(Ports ports, QWidget* parent) : QWidget(parent), ports_(std::move(ports)) {
  model_ = new PluginListModel(ports_.manager, this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(20, 25, 20, 20);
  outer->setSpacing(20);

  auto* left = new QVBoxLayout;
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("PluginList"));
  list_->setModel(model_);
  list_->setItemDelegate(new PluginRowDelegate(this));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  list_->setFixedWidth(250);
  left->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  auto* folder = new QPushButton(tr("Plug-In Folder"), this);
  auto* library = new QPushButton(tr("Library"), this);
  auto* directory = new QPushButton(tr("Directory"), this);
  // Without a valid address the button stays visible but disabled, and the tooltip gives the
  // reason.
  library->setEnabled(ports_.documentation.isValid());
  directory->setEnabled(ports_.directory.isValid());
  if (!library->isEnabled()) library->setToolTip(tr("This build was made without a web address for its pages."));
  if (!directory->isEnabled()) directory->setToolTip(tr("This build was made without a web address for its pages."));
  buttons->addWidget(folder);
  buttons->addWidget(library);
  buttons->addWidget(directory);
  left->addLayout(buttons);
  outer->addLayout(left);
  connect(folder, &QPushButton::clicked, this, [this] {
    if (ports_.open && ports_.manager) ports_.open(QUrl::fromLocalFile(ports_.manager->config().pluginsFolder));
  });
  connect(library, &QPushButton::clicked, this, [this] { if (ports_.open) ports_.open(ports_.documentation); });
  connect(directory, &QPushButton::clicked, this, [this] { if (ports_.open) ports_.open(ports_.directory); });

  auto* right = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  author_ = label(this, 11, true);
  name_ = label(this, 15, true);
  description_ = label(this, 10, false);
  given_ = label(this, 10, false);
  given_->setObjectName(QStringLiteral("PluginGiven"));
  texts->addWidget(author_);
  texts->addWidget(name_);
  texts->addWidget(description_);
  texts->addWidget(given_);
  top->addLayout(texts, 1);
  help_ = new QToolButton(this);
  help_->setText(QStringLiteral("?"));
  help_->setToolTip(tr("The plug-in's page"));
  top->addWidget(help_, 0, Qt::AlignTop);
  right->addLayout(top);
  connect(help_, &QToolButton::clicked, this, [this] {
    // The row is looked up afresh by id at the click, since a reload may have moved it. With no
    // row the button leads to the directory page.
    const auto row = model_->rowAt(model_->rowOfId(shownId_));
    const QUrl link = row ? QUrl(row->info.supportLink) : ports_.directory;
    if (ports_.open && link.isValid() && !link.isEmpty()) ports_.open(link);
  });

  auto* box = new QGroupBox(this);
  auto* boxLayout = new QVBoxLayout(box);
  formText_ = label(box, 12, false);
  formText_->setAlignment(Qt::AlignCenter);
  formText_->setStyleSheet(QStringLiteral("color: #8a8f95"));
  boxLayout->addWidget(formText_);
  formBox_ = new QWidget(box);
  formBox_->setObjectName(QStringLiteral("PluginSettings"));
  formLayout_ = new QFormLayout(formBox_);
  boxLayout->addWidget(formBox_);
  boxLayout->addStretch(1);
  right->addWidget(box, 1);
  notice_ = label(this, 10, false);
  notice_->setStyleSheet(QStringLiteral("color: #b02020"));
  right->addWidget(notice_);
  outer->addLayout(right, 1);

  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showSelection(); });
  // The list's own reset handling was connected by setModel above and so runs first. It drops the
  // current index without a currentChanged signal, which leaves shownId_ still naming the plug-in
  // to find again.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // The selection follows its plug-in through a reload, by id.
    const int row = model_->rowOfId(shownId_);
    if (row >= 0) list_->setCurrentIndex(model_->index(row));
    // Needed even when the row was found: its texts or switch may have changed, and if the plug-in
    // is gone this empties the panes.
    showSelection();
  });
  showSelection();
}

QString PluginsView::selectedId() const {
  const auto row = model_->rowAt(list_->currentIndex().row());
  return row ? row->info.id : QString();
}

void PluginsView::select(int row) { list_->setCurrentIndex(model_->index(row)); }

// Takes one change at a time for the whole list: pendingId_ is set from here until the manager's
// answer or a refusal, and further clicks on any row are dropped meanwhile. Switching off is
// applied directly, switching on goes through the consent port first.
void PluginsView::toggle(int index) {
  const auto row = model_->rowAt(index);
  if (!row || !row->valid() || !ports_.manager || !pendingId_.isEmpty()) return;
  const QString id = row->info.id;
  // The target state is fixed now, so what is applied later is what the user was asked about, even
  // if the model reloads in between.
  const bool on = !row->enabled();
  // Both the consent and the manager answer through callbacks that may outlive the view, so they
  // hold a guarded pointer and test it first.
  QPointer<PluginsView> self(this);
  auto apply = [self, id, on] {
    if (!self || !self->ports_.manager) return;
    self->ports_.manager->setEnabled(id, on, [self](Error error) {
      if (!self) return;
      self->pendingId_.clear();
      // The switch shows what the disk keeps: a failed save leaves the row as it was.
      self->notice_->setText(error.ok() ? QString() : error.description);
      self->model_->reload();
    });
  };
  // Set before apply(), because the manager's callback clears it. Set afterwards, it would stay
  // filled if that callback ran within the call, and block every later toggle.
  pendingId_ = id;
  if (!on) return apply();
  // With nobody to ask, the plug-in stays off.
  if (!ports_.consent) {
    pendingId_.clear();
    return;
  }
  ports_.consent->ask(*row, [self, apply](bool yes) {
    if (!self) return;
    if (yes) apply();
    else self->pendingId_.clear();
  });
}

void PluginsView::showSelection() {
  const auto row = model_->rowAt(list_->currentIndex().row());
  const PluginPaneTexts texts = PluginPaneTexts::of(row ? &*row : nullptr);
  author_->setText(texts.author);
  name_->setText(texts.name);
  description_->setText(texts.description);
  given_->setText(texts.given);
  given_->setVisible(!texts.given.isEmpty());
  // Follows the same choice as the button's click: the plug-in's own link with a row, the
  // directory page without one.
  help_->setEnabled(row ? !texts.supportLink.isEmpty() : ports_.directory.isValid());
  shownId_ = row ? row->info.id : QString();
  buildForm(texts, shownId_);
}

// Rebuilds the form from the plug-in's description. removeRow also deletes the row's widgets, so
// no pointer to a field may be kept across calls. Values are not in the description; they arrive
// later through fillForm().
void PluginsView::buildForm(const PluginPaneTexts& texts, const QString& id) {
  while (formLayout_->rowCount() > 0) formLayout_->removeRow(0);
  formText_->setText(shownId_.isEmpty() ? QString() : texts.formText);
  formText_->setVisible(!formText_->text().isEmpty());
  formBox_->setVisible(!texts.form.isEmpty());
  if (texts.form.isEmpty()) return;
  // A plug-in that is off still shows its fields, greyed, with a line saying why.
  formBox_->setEnabled(texts.formEnabled);
  if (!texts.formEnabled) {
    formText_->setText(tr("Enable the plug-in to change its settings."));
    formText_->setVisible(true);
  }
  QPointer<PluginsView> self(this);
  // The id is copied into the lambda. The parameter refers to shownId_ when showSelection() calls,
  // so a reference would follow the selection and could write one plug-in's setting to another.
  auto write = [self, id](const QString& key, const QCborValue& value) {
    if (self && self->ports_.manager)
      self->ports_.manager->writeSetting(id, key, value, [self](PluginAnswer a) {
        if (self && !a.error.isEmpty()) self->notice_->setText(a.error);
      });
  };
  // Members missing from a field read as empty strings, and a field of an unknown kind makes no
  // widget and is skipped.
  for (const auto& v : texts.form) {
    const QJsonObject field = v.toObject();
    const QString kind = field.value(QStringLiteral("kind")).toString();
    const QString key = field.value(QStringLiteral("key")).toString();
    // Titles, like the choices below, are cut at 200 characters so that a description cannot
    // stretch the form without limit.
    const QString title = field.value(QStringLiteral("title")).toString().left(200);
    QWidget* w = nullptr;
    if (kind == QLatin1String("text") || kind == QLatin1String("password")) {
      auto* edit = new QLineEdit(formBox_);
      if (kind == QLatin1String("password")) edit->setEchoMode(QLineEdit::Password);
      // Fires on Enter or when the field loses focus, so a text is written once and not at each
      // keystroke.
      connect(edit, &QLineEdit::editingFinished, edit, [edit, key, write] { write(key, edit->text()); });
      w = edit;
    } else if (kind == QLatin1String("check")) {
      auto* check = new QCheckBox(title, formBox_);
      connect(check, &QCheckBox::toggled, check, [key, write](bool on) { write(key, on); });
      // The check box carries its title itself, so the row's label stays blank.
      formLayout_->addRow(QString(), check);
      check->setObjectName(key);
      continue;
    } else if (kind == QLatin1String("choice")) {
      auto* choice = new QComboBox(formBox_);
      for (const auto& c : field.value(QStringLiteral("choices")).toArray()) choice->addItem(c.toString().left(200));
      // activated comes from the user's picks, not from setting the index in code. The index is
      // stored, not the text: picking the third choice writes 2.
      connect(choice, &QComboBox::activated, choice, [key, write](int i) { write(key, i); });
      w = choice;
    } else if (kind == QLatin1String("button")) {
      auto* button = new QPushButton(title, formBox_);
      const QString action = field.value(QStringLiteral("action")).toString();
      // A button has no value of its own; a click is sent as the setting named by its action, with
      // the value true.
      connect(button, &QPushButton::clicked, button, [action, write] { write(action, true); });
      formLayout_->addRow(QString(), button);
      button->setObjectName(action);
      continue;
    }
    if (!w) continue;
    // The object name is the link to fillForm(), which finds the field by its setting's key.
    w->setObjectName(key);
    formLayout_->addRow(title, w);
  }
  // Settings are read just for an enabled plug-in. A declined answer leaves the fields as they
  // were built.
  if (texts.formEnabled && ports_.manager)
    ports_.manager->readSettings(id, [self, id](PluginAnswer a) {
      if (self && !a.declined) self->fillForm(id, a.value.toMap());
    });
}

// Puts the stored values into the fields. The answer may come after the selection moved on, hence
// the id check. A key that matches no field, or a button, is passed over.
void PluginsView::fillForm(const QString& id, const QCborMap& values) {
  if (id != shownId_) return;  // another plug-in is shown by now
  for (auto it = values.begin(); it != values.end(); ++it) {
    QWidget* w = formBox_->findChild<QWidget*>(it.key().toString());
    // setText does not raise editingFinished, so no blocker is needed here.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(it.value().toString());
    else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      // setChecked raises toggled, which would write the value just read straight back.
      const QSignalBlocker quiet(check);
      check->setChecked(it.value().toBool());
    } else if (auto* choice = qobject_cast<QComboBox*>(w)) {
      const QSignalBlocker quiet(choice);
      // A stored value that is no number reads as 0 and so selects the first choice.
      choice->setCurrentIndex(int(it.value().toInteger()));
    }
  }
}

QString PluginsView::authorText() const { return author_->text(); }
QString PluginsView::nameText() const { return name_->text(); }
QString PluginsView::descriptionText() const { return description_->text(); }
QString PluginsView::givenText() const { return given_->text(); }
// isVisibleTo asks whether the label would show with the view, so the result is right even before
// the window itself is shown.
QString PluginsView::formText() const { return formText_->isVisibleTo(this) ? formText_->text() : QString(); }
QString PluginsView::notice() const { return notice_->text(); }

}  // namespace skylark
