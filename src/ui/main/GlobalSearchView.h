// The search header: the strip above the message list while a search is in force and the reading
// pane is off, holding the second search field (its list opens beside it) on a light blue-grey
// ground. It has no control of its own beyond the field.
#pragma once

#include "ui/main/FlippedView.h"
#include "ui/main/GlobalSearchField.h"

#include <QPointer>

#include <memory>

namespace skylark {

class BarPorts;
class KCanvas;
class KTokenField;
class SearchSuggestions;
class SearchSuggestionView;

class GlobalSearchView final : public FlippedView {
 public:
  GlobalSearchView(const QRectF& frame, std::shared_ptr<BarPorts> ports);
  ~GlobalSearchView() override;

  KTokenField* search() const { return field_; }
  GlobalSearchField* behaviour() const { return behaviour_; }
  SearchSuggestions* suggestions() const { return suggestions_.get(); }
  // Empties the field (another folder than Search was selected).
  void clear();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw(KCanvas& canvas);
  void showSuggestions();

  std::shared_ptr<BarPorts> ports_;
  KTokenField* field_ = nullptr;
  GlobalSearchField* behaviour_ = nullptr;
  std::shared_ptr<SearchSuggestions> suggestions_;
  QPointer<SearchSuggestionView> list_;
};

}  // namespace skylark
