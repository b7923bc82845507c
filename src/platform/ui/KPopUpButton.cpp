// Pop-up buttons over QComboBox; disabled items stay listed and cannot be picked.
#include "platform/ui/KPopUpButton.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace skylark {

namespace {

// A title too long for the button is cut at its tail with an ellipsis; the open menu shows all.
class TruncatingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // Only the style option's copy of the title is shortened, to the width the style leaves for the
  // label; the combo box keeps the full text.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

// The caller must hand the row to a model, which then owns it. Clearing both flags keeps a
// disabled item in the list but out of reach of the mouse and keyboard.
QStandardItem* rowOf(const KPopUpItem& item) {
  auto* row = new QStandardItem(item.title);
  if (!item.enabled) row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
  if (!item.toolTip.isEmpty()) row->setToolTip(item.toolTip);
  return row;
}

}  // namespace

KPopUpItemModel::KPopUpItemModel() : model_(std::make_unique<QStandardItemModel>()) {}

KPopUpItemModel::~KPopUpItemModel() = default;

void KPopUpItemModel::setItems(QList<KPopUpItem> items) {
  items_ = std::move(items);
  QList<QStandardItem*> rows;
  rows.reserve(items_.size());
  // Rows follow the order of items_, so a combo box index is also an index into the list.
  for (const KPopUpItem& item : items_) rows.append(rowOf(item));
  model_->clear();
  model_->invisibleRootItem()->appendRows(rows);
}

KPopUpButton::KPopUpButton(const QRectF& frame, QWidget* parent) : KView(frame, parent) {
  box_ = new TruncatingComboBox(this);
  box_->setGeometry(rect());
  setFocusProxy(box_);
  // QComboBox emits activated for the user's choice, including the same item again, and not for
  // setCurrentIndex, so selecting from code runs no action.
  QObject::connect(box_, qOverload<int>(&QComboBox::activated), box_, [this](int) {
    if (!setting_ && action_) action_(this);
  });
}

KPopUpButton::~KPopUpButton() = default;

QComboBox* KPopUpButton::comboBox() const { return box_; }

void KPopUpButton::setItems(const QList<KPopUpItem>& items) {
  items_ = items;
  setting_ = true;
  // The box gets a model of its own before it is cleared; clearing the shared one would remove the
  // rows for everyone else using it. The box is the new model's parent and deletes it.
  if (shared_) {
    shared_.reset();
    box_->setModel(new QStandardItemModel(box_));
  }
  box_->clear();
  for (const KPopUpItem& item : items_) box_->addItem(item.title);
  if (auto* model = qobject_cast<QStandardItemModel*>(box_->model())) {
    for (int i = 0; i < items_.size(); ++i) {
      QStandardItem* row = model->item(i);
      if (!items_[i].enabled) row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
      if (!items_[i].toolTip.isEmpty()) row->setToolTip(items_[i].toolTip);
    }
  }
  // The first item is selected even if it is disabled; an empty list leaves no selection.
  box_->setCurrentIndex(items_.isEmpty() ? -1 : 0);
  setting_ = false;
}

void KPopUpButton::setSharedItems(std::shared_ptr<KPopUpItemModel> shared) {
  setting_ = true;
  items_.clear();
  shared_ = std::move(shared);
  if (shared_) box_->setModel(shared_->model());
  // QComboBox may choose a row itself when given a model, so the selection is cleared explicitly.
  // Callers select afterwards, unlike with setItems, which starts at the first item.
  box_->setCurrentIndex(-1);
  setting_ = false;
}

int KPopUpButton::indexOfSelectedItem() const { return box_->currentIndex(); }

// The pointer leads into the list, so it must not be kept across a change of items. It is null
// when nothing is selected.
const KPopUpItem* KPopUpButton::selectedItem() const {
  const int i = box_->currentIndex();
  const QList<KPopUpItem>& items = list();
  return i >= 0 && i < items.size() ? &items[i] : nullptr;
}

QString KPopUpButton::titleOfSelectedItem() const {
  const KPopUpItem* item = selectedItem();
  return item ? item->title : QString();
}

qint64 KPopUpButton::selectedTag() const {
  const KPopUpItem* item = selectedItem();
  // No selection answers -1, which cannot be told from an item whose own tag is -1.
  return item ? item->tag : -1;
}

// An index out of range clears the selection. Disabled items are accepted here, since only picking
// refuses them.
void KPopUpButton::selectItemAtIndex(int index) {
  setting_ = true;
  box_->setCurrentIndex(index >= 0 && index < list().size() ? index : -1);
  setting_ = false;
}

// The first item with the tag wins. Without a match the selection stays as it was, and the same
// holds for titles.
bool KPopUpButton::selectItemWithTag(qint64 tag) {
  const QList<KPopUpItem>& items = list();
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].tag == tag) {
      selectItemAtIndex(i);
      return true;
    }
  }
  return false;
}

bool KPopUpButton::selectItemWithTitle(const QString& title) {
  const QList<KPopUpItem>& items = list();
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].title == title) {
      selectItemAtIndex(i);
      return true;
    }
  }
  return false;
}

// Acts as a user's pick would: a disabled or absent item changes nothing. The action is called
// directly because selecting from code emits no activated signal, and it runs last so that it sees
// the new selection.
void KPopUpButton::pickItemAtIndex(int index) {
  if (index < 0 || index >= list().size() || !list()[index].enabled) return;
  selectItemAtIndex(index);
  if (action_) action_(this);
}

void KPopUpButton::resizeEvent(QResizeEvent* event) {
  KView::resizeEvent(event);
  // No layout manages the box, so it has to be resized by hand to keep filling the button.
  box_->setGeometry(rect());
}

}  // namespace skylark
