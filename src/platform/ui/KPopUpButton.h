// The kit's pop-up button: a menu of items with title, tag, represented object and enabled flag,
// one of them selected. Selecting by tag or title with no match keeps the selection; no selected
// item shows no title. Selections made from code send no action.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "platform/ui/KView.h"

class QComboBox;
class QStandardItemModel;

namespace skylark {

struct KPopUpItem {
  QString title;
  qint64 tag = 0;
  QVariant representedObject;
  bool enabled = true;
  QString toolTip;
};

// One list of items several pop-ups show at once, each with its own selection: a rebuild costs one
// pass over the items however many pop-ups show them.
class KPopUpItemModel {
 public:
  KPopUpItemModel();
  ~KPopUpItemModel();
  KPopUpItemModel(const KPopUpItemModel&) = delete;
  KPopUpItemModel& operator=(const KPopUpItemModel&) = delete;

  void setItems(QList<KPopUpItem> items);
  const QList<KPopUpItem>& items() const { return items_; }
  QStandardItemModel* model() const { return model_.get(); }

 private:
  const QList<KPopUpItem>& list() const { return shared_ ? shared_->items() : items_; }

  QList<KPopUpItem> items_;
  std::shared_ptr<KPopUpItemModel> shared_;
  std::unique_ptr<QStandardItemModel> model_;
};

class KPopUpButton : public KView {
 public:
  using Action = std::function<void(KPopUpButton* sender)>;

  explicit KPopUpButton(const QRectF& frame, QWidget* parent = nullptr);
  ~KPopUpButton() override;

  void setMenuName(const QString& name) { menuName_ = name; }
  QString menuName() const { return menuName_; }
  void setItems(const QList<KPopUpItem>& items);
  // Shows the shared items instead of its own; a rebuild of them leaves nothing selected.
  void setSharedItems(std::shared_ptr<KPopUpItemModel> shared);
  QList<KPopUpItem> items() const { return list(); }
  qsizetype numberOfItems() const { return list().size(); }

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
  const QList<KPopUpItem>& list() const { return shared_ ? shared_->items() : items_; }

  QList<KPopUpItem> items_;
  std::shared_ptr<KPopUpItemModel> shared_;
  QString menuName_;
  QPointer<QComboBox> box_;
  Action action_;
  bool setting_ = false;
};

}  // namespace skylark
