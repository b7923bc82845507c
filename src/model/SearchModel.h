// One token of a search (and one row of the search suggestions): a type code, an operator code,
// the object it stands for and the value text it shows and matches; the date ranges of date codes.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>

#include "core/LockedValue.h"
#include "model/ModelServices.h"

namespace skylark {

class GroupModel;
class FolderAccount;

// Token codes.
enum SearchType : qint64 {
  kSearchAny = 0,
  kSearchPeopleHeader = 1,
  kSearchSenderContains = 2,
  kSearchSender = 3,
  kSearchGroup = 4,
  kSearchDateHeader = 5,
  kSearchSubjectHeader = 7,
  kSearchSubjectContains = 8,
  kSearchSubject = 9,
  kSearchFoldersHeader = 10,
  kSearchFolder = 11,
  kSearchAttachmentsHeader = 12,
  kSearchAttachmentContains = 13,
  kSearchAttachment = 14,
  kSearchTo = 17,
  kSearchCc = 18,
  kSearchAnyAddress = 19,
  kSearchBody = 20,
  kSearchToday = 101,
  kSearchYesterday = 102,
  kSearchMonday = 103,  // 103…108 Monday to Saturday
  kSearchSunday = 109,
  kSearchThisWeek = 110,
  kSearchLastWeek = 111,
  kSearchThisMonth = 112,
  kSearchLastMonth = 113,
  kSearchThisYear = 114,
  kSearchLastYear = 115,
};

// What a token stands for: nothing, a text, a number or one of the records.
using SearchObject = std::variant<std::monostate, QString, double, AddressPtr, std::shared_ptr<GroupModel>, LightModelPtr,
                                  FolderPtr, AttachmentPtr, std::shared_ptr<FolderAccount>>;

class SearchModel {
 public:
  SearchModel() = default;

  qint64 type = 0;
  qint64 opType = 0;

  SearchObject obj() const { return obj_.get(); }
  void setObj(SearchObject value) { obj_.set(std::move(value)); }
  QString valueString() const { return valueString_.get(); }
  void setValueString(const QString& value) { valueString_.set(value); }
  SearchObject additionalobj() const { return additionalobj_.get(); }
  void setAdditionalobj(SearchObject value) { additionalobj_.set(std::move(value)); }

  bool isHeader() const;
  bool isContains() const;

  // The object when it is of that kind, else nothing.
  std::optional<double> numberx() const;
  std::optional<QString> stringx() const;
  LightModelPtr message() const;
  FolderPtr folder() const;
  std::shared_ptr<GroupModel> group() const;
  AddressPtr address() const;
  AttachmentPtr attachment() const;

  // Exactly two texts: the label and the value.
  QStringList TextsForSearch() const;
  static QStringList TextsForSearch(qint64 type);

  // For codes 101 to 115 the range [from, to]; nothing for other codes. Only the calendar day of
  // each end matters to its users.
  std::optional<QList<QDateTime>> GetDateForSearchFilter() const { return GetDateForSearchFilter(type); }
  static std::optional<QList<QDateTime>> GetDateForSearchFilter(qint64 type);
  // The same at a given moment with a given first weekday of the user's calendar (1 Sunday … 7
  // Saturday): the form the one above calls with the clock and the user's locale.
  static std::optional<QList<QDateTime>> GetDateForSearchFilter(qint64 type, const QDateTime& now, int firstWeekday);

  // Same type, operator and an equal present object.
  bool isEqualToModel(const SearchModel& other) const;
  QString description() const;

 private:
  LockedValue<SearchObject> obj_;
  LockedValue<QString> valueString_;
  LockedValue<SearchObject> additionalobj_;
};

}  // namespace skylark
