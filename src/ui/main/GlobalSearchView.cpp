// The search header's field and ground.
#include "ui/main/GlobalSearchView.h"

#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTokenField.h"
#include "ui/main/BarPorts.h"
#include "ui/main/SearchSuggestionView.h"
#include "ui/main/SearchSuggestions.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace skylark {

namespace {

// Wires a token field to its suggestions and its search behaviour, and paints the strip they stand
// on. Each change of the suggestions comes back through their callback to showSuggestions, which
// makes the list view when needed and refreshes it; a clicked row goes to the behaviour as a
// search condition. Searches and cancels leave through the ports, and with null ports they are
// dropped. The list lives in the field's window rather than in this view, so it is removed
// separately at the end.
QRect fieldFrame(double width) { return QRectF(20, 12, std::max(40.0, width - 40), 24).toRect(); }

}  // namespace

GlobalSearchView::GlobalSearchView(const QRectF& frame, std::shared_ptr<BarPorts> ports)
    : FlippedView(frame, [this](KView&, KCanvas& canvas, const QRectF&) { draw(canvas); }), ports_(std::move(ports)) {
  setAutoresizingMask(kViewWidthSizable);
  setObjectName(QStringLiteral("globalSearchHeader"));
  field_ = new KTokenField(this);
  field_->setObjectName(QStringLiteral("headerSearchField"));
  field_->lineEdit()->setPlaceholderText(QCoreApplication::translate("GlobalSearchView", "Search"));
  field_->setGeometry(fieldFrame(frame.width()));
  // With no ports the sources are empty, and the rows are then just the "contains" row and
  // matching date words.
  suggestions_ = SearchSuggestions::create(ports_ ? ports_->suggestionSources() : SearchSuggestionSources{});
  behaviour_ = new GlobalSearchField(
      field_, suggestions_,
      [this](const GlobalSearchField::Content& content) {
        if (ports_) ports_->globalSearch(content);
      },
      [this] {
        if (ports_) ports_->cancelGlobalSearch();
      });
  suggestions_->changed = [this] { showSuggestions(); };
  // The third move, toSearch, stays unset. The two lambdas use the ports unchecked because they
  // are installed only when ports exist.
  if (ports_)
    behaviour_->setMoves({[this](bool down) { ports_->focusFolders(down); }, [this] { ports_->focusMessageList(); }});
  setFocusProxy(field_);
}

GlobalSearchView::~GlobalSearchView() {
  // The behaviour and the list share the suggestions, which can therefore outlive this view; the
  // callback holds a bare this and has to go first.
  suggestions_->changed = nullptr;
  // The list is the window's child, so Qt would not delete it with this view. If the window has
  // already destroyed it, the QPointer is null and the delete does nothing.
  delete list_.data();
}

void GlobalSearchView::clear() {
  if (field_->tokens().isEmpty() && field_->typedText().isEmpty()) return;
  field_->lineEdit()->clear();
  field_->setTokens({});
  // Closing also moves the generation on, so rows still being computed for the old text are
  // discarded when they arrive.
  suggestions_->close();
}

void GlobalSearchView::resizeEvent(QResizeEvent* event) {
  FlippedView::resizeEvent(event);
  field_->setGeometry(fieldFrame(width()));
}

void GlobalSearchView::showSuggestions() {
  // The header's list opens beside its field, in the field's window.
  QWidget* window = field_->window();
  // The list is positioned in its parent's coordinates, so a field that now sits in another window
  // needs a new list there.
  if (!list_ || list_->parentWidget() != window) {
    delete list_.data();
    list_ = new SearchSuggestionView(field_, suggestions_, true);
    list_->setChosen([this](const std::shared_ptr<SearchModel>& row) { behaviour_->addSearchModel(row); });
  }
  list_->refresh();
}

void GlobalSearchView::draw(KCanvas& canvas) {
  const QRectF all(0, 0, width(), height());
  canvas.drawGradient(KPath::rect(all), {{KColor::hsbDegrees(210, 0.06f, 0.97f, 1), 0}, {KColor::hsbDegrees(210, 0.10f, 0.91f, 1), 1}}, 90);
  canvas.setFillColor(KColor::hsbDegrees(210, 0.12f, 0.80f, 1));
  // A one-point darker line along the bottom edge, drawn last so that it lies over the gradient.
  canvas.fillRect(QRectF(0, height() - 1, width(), 1));
}

}  // namespace skylark
