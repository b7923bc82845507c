// The search field's suggestion list without its view: the rows for a typed text (search
// everywhere, date words, people, folders), computed off the main thread at every change of the
// text with only the newest request's answer applied, the keyboard's moves over them, and the row
// Return may take. Main thread, apart from the rows' computation.
#pragma once

#include "model/ModelServices.h"
#include "model/SearchModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class DispatchQueue;

// One row as the list draws it: its model (what a token of it searches) and its text, made with
// the row so drawing reads no record.
struct SuggestionRow {
  std::shared_ptr<SearchModel> model;
  QString text;
  QString mail;  // a person row's address (its picture's key)
  bool isHeader() const { return model && model->isHeader(); }
};

// The folders of one account as the list matches them, read on the main thread.
struct SuggestionFolderSection {
  QString accountName;
  std::shared_ptr<FolderAccount> account;
  QList<FolderPtr> folders;
  QStringList names;  // each folder's cleaned name, in the same order
};

struct SearchSuggestionSources {
  // On the main thread at each request: a lookup of people a worker may call (the completion
  // index of the moment), answering in rank order; empty when there is none.
  std::function<std::function<QList<AddressPtr>(const QString& text)>()> people;
  // On the main thread at each request: the folder sections to match, in their order.
  std::function<QList<SuggestionFolderSection>()> folders;
};

class SearchSuggestions : public std::enable_shared_from_this<SearchSuggestions> {
 public:
  // At most this many people and folders per section are offered.
  static constexpr int kSectionLimit = 20;
  static constexpr int kRowHeight = 20;

  // The date words in their order, with their codes: today, yesterday, Monday to Sunday, this
  // week, last week, this year, last year.
  static QList<std::pair<qint64, QString>> dateWords();
  // The rows for `text` (lower-cased here): a pure function of its inputs, for any thread.
  static QList<SuggestionRow> rowsFor(const QString& text, const QList<std::pair<qint64, QString>>& dates,
                                      const std::function<QList<AddressPtr>(const QString&)>& people,
                                      const QList<SuggestionFolderSection>& folders);

  // `worker` computes the rows (the global background queue when empty).
  static std::shared_ptr<SearchSuggestions> create(SearchSuggestionSources sources, std::shared_ptr<DispatchQueue> worker = {});

  // Opens or updates the list for the typed text; a blank text closes it.
  void show(const QString& text);
  void close();
  bool isOpen() const { return open_; }
  // The rows on screen and the lower-cased text they were made for.
  const QList<SuggestionRow>& rows() const { return rows_; }
  const QString& rowsText() const { return rowsText_; }
  // The newest text asked for (what the rows' marks show).
  const QString& wanted() const { return wanted_; }
  int selected() const { return selected_; }
  void select(int row);
  bool isSelectable(int row) const;
  void selectNext() { step(+1, false); }
  void selectPrev() { step(-1, false); }
  void nextSection();
  void prevSection();
  // The selected row Return takes: only from a list made for the text now typed, else nothing.
  std::shared_ptr<SearchModel> rowFor(const QString& typed) const;
  // Requests answered and applied since the start (tests).
  quint64 applied() const { return applied_; }

  // The rows, the selection or the open state changed.
  std::function<void()> changed;

 private:
  SearchSuggestions(SearchSuggestionSources sources, std::shared_ptr<DispatchQueue> worker);
  void apply(quint64 generation, const QString& text, QList<SuggestionRow> rows);
  void step(int direction, bool toHeader);
  void selectAfter(int header);
  void notify() const {
    if (changed) changed();
  }

  SearchSuggestionSources sources_;
  std::shared_ptr<DispatchQueue> worker_;
  QList<std::pair<qint64, QString>> dates_;
  // The folders taken when the list opened, kept while it stays open: a key does not list and
  // sort every account's folders again on the main thread.
  QList<SuggestionFolderSection> folders_;
  QList<SuggestionRow> rows_;
  QString rowsText_, wanted_;
  int selected_ = -1;
  bool open_ = false;
  quint64 generation_ = 0;  // of the newest request: an older answer is dropped
  quint64 applied_ = 0;
};

}  // namespace skylark
