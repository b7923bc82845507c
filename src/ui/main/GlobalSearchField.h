// The search field's behaviour over a one-line token field: typed text is searched once the
// typing pauses (0.8 s after the last key, 0.4 s after Backspace, one counter for both), Return
// makes a token of the chosen suggestion or of the typed text and searches at once, Escape and
// emptying the field end the search; the suggestion list follows every change of the typed text.
// Main thread.
#pragma once

#include "model/SearchModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QMenu;

namespace skylark {

class KTokenField;
class SearchSuggestions;
struct KToken;

class GlobalSearchField : public QObject {
 public:
  using Content = QList<std::shared_ptr<SearchModel>>;
  // The pause after the last key stroke before the typed text is searched, and after Backspace.
  static constexpr std::chrono::milliseconds kPause{800};
  static constexpr std::chrono::milliseconds kBackspacePause{400};
  // The counter starts again from 0 past this.
  static constexpr std::uint64_t kCounterWrap = 1'000'000'000;

  GlobalSearchField(KTokenField* field, std::shared_ptr<SearchSuggestions> suggestions, std::function<void(const Content&)> search,
                    std::function<void()> cancel);

  // Where the keyboard goes from the field while its list is closed; a move left unset leaves the
  // key to the field.
  struct Moves {
    std::function<void(bool down)> toFolders;  // Down/Up in an empty field: the sidebar's folders
    std::function<void()> toList;              // Tab, Shift-Tab: the message list's next row
    std::function<void()> toSearch;            // a click into the field: the Search folder
  };
  void setMoves(Moves moves) { moves_ = std::move(moves); }

  // The tokens' conditions in order, then the typed text as free text when it is not blank.
  Content content() const;
  // Makes a token of `model` (a suggestion the user clicked), or with none of the selected
  // suggestion made for the typed text, else of the typed text as free text; then searches.
  void addSearchModel(std::shared_ptr<SearchModel> model);
  // The token of a condition: its kind and value texts drawn, the condition as its record.
  static KToken tokenOf(const std::shared_ptr<SearchModel>& model);
  std::uint64_t counter() const { return retyped_; }
  void setCounterForTesting(std::uint64_t value) { retyped_ = value; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edited();
  bool key(int key, bool test);
  std::uint64_t bump();
  void schedule(std::chrono::milliseconds pause, std::uint64_t stroke);
  void searchNow();
  void cancelNow();
  void changeType(int token, qint64 type, const QString& title);
  void addKinds(QMenu& menu, int token);
  bool isEmpty() const;

  QPointer<KTokenField> field_;
  std::shared_ptr<SearchSuggestions> suggestions_;
  std::function<void(const Content&)> search_;
  std::function<void()> cancel_;
  Moves moves_;
  std::uint64_t retyped_ = 0;  // key strokes so far: a pause ends only for the last one
  bool backspace_ = false;     // the change under way comes from Backspace
  bool making_ = false;        // a token is being put in: its change searches once, after it
};

}  // namespace skylark
