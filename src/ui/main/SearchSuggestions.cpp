// The suggestion rows of a text and the list's state between the field and its view.
#include "ui/main/SearchSuggestions.h"

#include "core/KScheduler.h"
#include "model/AddressModel.h"

#include <QCoreApplication>
#include <QLocale>

namespace skylark {

namespace {

QString localized(const char* english) { return QCoreApplication::translate("SearchSuggestions", english); }

std::shared_ptr<SearchModel> rowModel(qint64 type, SearchObject obj, SearchObject extra = std::monostate{}) {
  auto m = std::make_shared<SearchModel>();
  m->type = type;
  m->setObj(std::move(obj));
  m->setAdditionalobj(std::move(extra));
  return m;
}

}  // namespace

QList<std::pair<qint64, QString>> SearchSuggestions::dateWords() {
  QList<std::pair<qint64, QString>> out{{kSearchToday, localized("today")}, {kSearchYesterday, localized("yesterday")}};
  const QLocale locale;
  // Qt counts Monday as 1 and Sunday as 7; the codes run Monday (103) to Saturday, then Sunday.
  for (int day = 1; day <= 6; ++day) out.push_back({kSearchMonday + day - 1, locale.standaloneDayName(day, QLocale::LongFormat)});
  out.push_back({kSearchSunday, locale.standaloneDayName(7, QLocale::LongFormat)});
  out.push_back({kSearchThisWeek, localized("this week")});
  out.push_back({kSearchLastWeek, localized("last week")});
  out.push_back({kSearchThisYear, localized("this year")});
  out.push_back({kSearchLastYear, localized("last year")});
  return out;
}

QList<SuggestionRow> SearchSuggestions::rowsFor(const QString& typed, const QList<std::pair<qint64, QString>>& dates,
                                                const std::function<QList<AddressPtr>(const QString&)>& people,
                                                const QList<SuggestionFolderSection>& folders) {
  const QString text = typed.trimmed().toLower();
  QList<SuggestionRow> rows;
  if (text.isEmpty()) return rows;
  rows.push_back({rowModel(kSearchAny, text), localized("Message Contains:") + QStringLiteral(" \"%1\"").arg(text), {}});

  QList<SuggestionRow> dateRows;
  for (const auto& [code, word] : dates)
    if (word.toLower().contains(text)) dateRows.push_back({rowModel(code, word), word, {}});
  if (!dateRows.isEmpty()) {
    rows.push_back({rowModel(kSearchDateHeader, text), localized("Date").toUpper(), {}});
    rows += dateRows;
  }

  if (people) {
    // Only the first entries count; group entries are never people rows and take no place of one.
    QList<AddressPtr> found = people(text);
    if (found.size() > kSectionLimit) found.resize(kSectionLimit);
    if (!found.isEmpty()) {
      rows.push_back({rowModel(kSearchPeopleHeader, text), localized("People").toUpper(), {}});
      rows.push_back({rowModel(kSearchSenderContains, text), localized("Sender Contains:") + QStringLiteral(" \"%1\"").arg(text), {}});
      for (const AddressPtr& a : found)
        if (a) rows.push_back({rowModel(kSearchSender, a), a->desc(), a->mail().value_or(QString())});
    }
  }

  for (const SuggestionFolderSection& section : folders) {
    QList<SuggestionRow> hits;
    for (qsizetype i = 0; i < section.folders.size() && i < section.names.size() && hits.size() < kSectionLimit; ++i)
      if (!section.names[i].isEmpty() && section.names[i].toLower().contains(text))
        hits.push_back({rowModel(kSearchFolder, section.folders[i]), section.names[i], {}});
    if (hits.isEmpty()) continue;
    QString header = localized("Folders").toUpper();
    if (!section.accountName.isEmpty()) header += QStringLiteral(" ") + section.accountName;
    rows.push_back({rowModel(kSearchFoldersHeader, text, section.account), header, {}});
    rows += hits;
  }
  return rows;
}

std::shared_ptr<SearchSuggestions> SearchSuggestions::create(SearchSuggestionSources sources, std::shared_ptr<DispatchQueue> worker) {
  return std::shared_ptr<SearchSuggestions>(new SearchSuggestions(std::move(sources), std::move(worker)));
}

SearchSuggestions::SearchSuggestions(SearchSuggestionSources sources, std::shared_ptr<DispatchQueue> worker)
    : sources_(std::move(sources)),
      worker_(worker ? std::move(worker) : KScheduler::globalQueue(QueuePriority::Background)),
      dates_(dateWords()) {}

void SearchSuggestions::show(const QString& typed) {
  const QString text = typed.trimmed().toLower();
  if (text.isEmpty()) {
    close();
    return;
  }
  if (open_ && text == wanted_) return;  // that text's list is on screen or on its way
  wanted_ = text;
  const bool opening = !open_;
  open_ = true;
  const quint64 generation = ++generation_;
  auto people = sources_.people ? sources_.people() : std::function<QList<AddressPtr>(const QString&)>{};
  if (opening) folders_ = sources_.folders ? sources_.folders() : QList<SuggestionFolderSection>{};
  std::weak_ptr<SearchSuggestions> weak = weak_from_this();
  worker_->async([weak, generation, text, dates = dates_, people = std::move(people), folders = folders_] {
    QList<SuggestionRow> rows = rowsFor(text, dates, people, folders);
    KScheduler::mainQueue()->async([weak, generation, text, rows = std::move(rows)]() mutable {
      if (const auto self = weak.lock()) self->apply(generation, text, std::move(rows));
    });
  });
  if (opening) notify();
}

void SearchSuggestions::apply(quint64 generation, const QString& text, QList<SuggestionRow> rows) {
  // Only the newest request's rows: an older computation that ends later shows nothing.
  if (generation != generation_ || !open_) return;
  ++applied_;
  if (rows.isEmpty()) {
    close();
    return;
  }
  rows_ = std::move(rows);
  rowsText_ = text;
  // The list never stands without a selection: its first row, the search everywhere.
  selected_ = 0;
  notify();
}

void SearchSuggestions::close() {
  ++generation_;  // an answer still on its way is dropped
  const bool was = open_;
  open_ = false;
  wanted_.clear();
  rowsText_.clear();
  // The rows and their models are freed on the worker: on the main thread that is every row's
  // allocations given back inside the key that emptied the field.
  if (!rows_.isEmpty() || !folders_.isEmpty())
    worker_->async([rows = std::exchange(rows_, {}), folders = std::exchange(folders_, {})]() mutable {
      rows.clear();
      folders.clear();
    });
  selected_ = -1;
  if (was) notify();
}

bool SearchSuggestions::isSelectable(int row) const { return row < 0 || row >= rows_.size() || !rows_[row].isHeader(); }

void SearchSuggestions::select(int row) {
  if (row < 0 || row >= rows_.size() || rows_[row].isHeader() || row == selected_) return;
  selected_ = row;
  notify();
}

// Steps through the rows with wrap-around, at most 99 steps: to the next selectable row, or (with
// `toHeader`) to the row just after the next header.
void SearchSuggestions::step(int direction, bool toHeader) {
  const int n = int(rows_.size());
  if (n == 0) return;
  int row = selected_;
  for (int steps = 0; steps < 99; ++steps) {
    row += direction;
    if (row < 0) row = n - 1;
    if (row >= n) row = 0;
    if (toHeader) {
      if (rows_[row].isHeader()) return selectAfter(row);
    } else if (isSelectable(row)) {
      select(row);
      return;
    }
  }
}

void SearchSuggestions::nextSection() { step(+1, true); }

// The row one step after a header (wrapping), the first of its section, taken untested.
void SearchSuggestions::selectAfter(int header) {
  const int first = (header + 1) % int(rows_.size());
  if (first == selected_) return;
  selected_ = first;
  notify();
}

void SearchSuggestions::prevSection() {
  // Back to the first row of the section the selection is in: the header above it, one step on.
  const int n = int(rows_.size());
  if (n == 0) return;
  int row = selected_;
  for (int steps = 0; steps < 98; ++steps) {
    row = row - 1 < 0 ? n - 1 : row - 1;
    if (rows_[row].isHeader()) return selectAfter(row);
  }
}

std::shared_ptr<SearchModel> SearchSuggestions::rowFor(const QString& typed) const {
  if (!open_ || selected_ < 0 || selected_ >= rows_.size() || rows_[selected_].isHeader()) return nullptr;
  if (rowsText_ != typed.trimmed().toLower()) return nullptr;
  return rows_[selected_].model;
}

}  // namespace skylark
