// The kit's pop-up button: a menu of items with title, tag, represented object and enabled flag,
// one of them selected. Selecting by tag or title with no match keeps the selection; no selected
// item shows no title. Selections made from code send no action.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

#include "platform/ui/KView.h"

class QComboBox;

namespace skylark {

struct KPopUpItem {
  QString title;
  qint64 tag = 0;
  QVariant representedObject;
  bool enabled = true;
  QString toolTip;
};

class KPopUpButton : public KView {
 public:
  using Action = std::function<void(KPopUpButton* sender)>;

  explicit KPopUpButton(const QRectF& frame, QWidget* parent = nullptr);
  ~KPopUpButton() override;

  void setMenuName(const QString& name) { menuName_ = name; }
  QString menuName() const { return menuName_; }
  void setItems(const QList<KPopUpItem>& items);
  QList<KPopUpItem> items() const { return items_; }
  qsizetype numberOfItems() const { return items_.size(); }

  // -1 when nothing is selected.
  int indexOfSelectedItem() const;
  const KPopUpItem* selectedItem() const;
  QString titleOfSelectedItem() const;
  qint64 selectedTag() const;
  void selectItemAtIndex(int index);
  bool selectItemWithTag(qint64 tag);
  bool selectItemWithTitle(const QString& title);

  // Sent when the user picks an item.
  void setAction(Action action) { action_ = std::move(action); }
  // A pick from code, as the user's would be.
  void pickItemAtIndex(int index);

  QComboBox* comboBox() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<KPopUpItem> items_;
  QString menuName_;
  QPointer<QComboBox> box_;
  Action action_;
  bool setting_ = false;
};

}  // namespace skylark
