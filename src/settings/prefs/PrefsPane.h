// What every preferences pane shares: a flipped view of a fixed size laid out from the top down
// in two columns (labels right-aligned on the left, one control a row on the right), its
// controls bound to their keys, and the help button at the top right.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "settings/prefs/PrefBinding.h"
#include "settings/prefs/PrefsPorts.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class KButton;
class KCheckBox;
class KLabel;
class KPopUpButton;
struct KPopUpItem;

class PrefsPane : public FlippedView {
 public:
  PrefsPane(QSizeF size, PrefsPorts ports);
  ~PrefsPane() override;

  const PrefsPorts& ports() const { return ports_; }
  const std::vector<std::unique_ptr<PrefBinding>>& bindings() const { return bindings_; }
  // The control of a row by its title (check box) or its left label (pop-up); tests find rows so.
  KCheckBox* checkBoxTitled(const QString& title) const;
  KPopUpButton* popUpNamed(const QString& menuName) const;

 protected:
  static constexpr double kLabelRight = 190, kControlX = 200, kRowHeight = 26, kTop = 20;

  // A left-column label on the current row.
  KLabel* addLabel(const QString& text);
  // A note in small grey type under the control above it.
  KLabel* addNote(const QString& text);
  KCheckBox* addCheckBox(const QString& title);
  KPopUpButton* addPopUp(const QString& menuName, const QList<KPopUpItem>& items, double width = 260);
  // A pop-up whose items are told apart by their tags.
  KPopUpButton* addTaggedPopUp(const QString& menuName, std::initializer_list<std::pair<QString, qint64>> items, double width = 260);
  static KPopUpItem item(const QString& title, qint64 tag, const QVariant& represented = {});
  void addGap(double height = 12) { y_ += height; }
  void addHelpButton();
  void bind(std::unique_ptr<PrefBinding> binding) { bindings_.push_back(std::move(binding)); }
  double y() const { return y_; }
  void setY(double y) { y_ = y; }
  PrefBinding::Usage usage() const { return ports_.usage; }

 private:
  PrefsPorts ports_;
  std::vector<std::unique_ptr<PrefBinding>> bindings_;
  double y_ = kTop;
};

}  // namespace skylark
