// Search tokens: typed views of the object, label and value texts by code, the date ranges of the
// date codes, and equality.
#include "model/SearchModel.h"

#include <QLocale>

#include "core/Localized.h"
#include "core/QuillDate.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/GroupModel.h"
#include "model/LightModel.h"

namespace skylark {

namespace {

// Reads a search token's type code together with the object it carries, and derives typed values,
// display texts, date ranges and equality from them. Each typed accessor copies the object and
// yields nothing when it is of another kind, so a code paired with the wrong object gives an empty
// text and no error. The date ranges need only a code, a moment and a first weekday. Equality
// first asks whether an object is present, then compares by the rule for its kind.
template <class T>
T alternative(const SearchObject& o) {
  if (const T* v = std::get_if<T>(&o)) return *v;
  return T{};
}

// A null record pointer counts as absent, while an empty text and the number 0 count as present.
bool present(const SearchObject& o) {
  if (std::holds_alternative<std::monostate>(o)) return false;
  return std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, double>) {
          return true;
        } else {
          return v != nullptr;
        }
      },
      o);
}

// Object equality as each record defines it.
bool sameObject(const SearchObject& a, const SearchObject& b) {
  // Objects of different kinds are unequal. The check also guarantees that std::get below finds
  // the same kind in b and cannot throw.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        const V& w = std::get<V>(b);
        if constexpr (std::is_same_v<V, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, double>) {
          return v == w;
        } else if constexpr (std::is_same_v<V, AddressPtr> || std::is_same_v<V, LightModelPtr> ||
                             std::is_same_v<V, AttachmentPtr>) {
          // Two null pointers are not equal. The same pointer settles it at once; otherwise the
          // record's own comparison decides.
          return v && w && (v == w || v->isEqualToModel(*w));
        } else if constexpr (std::is_same_v<V, FolderPtr>) {
          return v && w && v->isEqualToFolderModel(w);
        } else if constexpr (std::is_same_v<V, std::shared_ptr<GroupModel>>) {
          return v && w && (v == w || v->isEqualToGroup(*w));
        } else {
          // The remaining kind, FolderAccount, is equal only when both point to the same instance.
          return v && v == w;
        }
      },
      a);
}

// 1 Sunday … 7 Saturday.
int weekdayOf(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

// Qt counts Monday as 1 and Sunday as 7; the remainder turns 7 into 1 and Monday into 2.
int userFirstWeekday() { return int(QLocale::system().firstDayOfWeek()) % 7 + 1; }

}  // namespace

bool SearchModel::isHeader() const {
  return type == kSearchPeopleHeader || type == kSearchDateHeader || type == kSearchSubjectHeader ||
         type == kSearchFoldersHeader || type == kSearchAttachmentsHeader;
}

// The plain "any" code counts as a contains search too.
bool SearchModel::isContains() const {
  return type == kSearchAny || type == kSearchSenderContains || type == kSearchSubjectContains ||
         type == kSearchAttachmentContains;
}

std::optional<double> SearchModel::numberx() const {
  // get_if points into the variant, so the copy must stay in a local until the value is read.
  const SearchObject o = obj();
  if (const double* v = std::get_if<double>(&o)) return *v;
  return std::nullopt;
}

std::optional<QString> SearchModel::stringx() const {
  const SearchObject o = obj();
  if (const QString* v = std::get_if<QString>(&o)) return *v;
  return std::nullopt;
}

LightModelPtr SearchModel::message() const { return alternative<LightModelPtr>(obj()); }
FolderPtr SearchModel::folder() const { return alternative<FolderPtr>(obj()); }
std::shared_ptr<GroupModel> SearchModel::group() const { return alternative<std::shared_ptr<GroupModel>>(obj()); }
AddressPtr SearchModel::address() const { return alternative<AddressPtr>(obj()); }
AttachmentPtr SearchModel::attachment() const { return alternative<AttachmentPtr>(obj()); }

QStringList SearchModel::TextsForSearch(qint64) { return {L("Any"), QString("")}; }

QStringList SearchModel::TextsForSearch() const {
  QString label = L("Any");
  std::optional<QString> value;
  switch (type) {
    case kSearchSenderContains:
      label = L("From");
      value = stringx();
      break;
    case kSearchSender:
      label = L("From");
      if (const auto a = address()) value = a->mail();
      break;
    case kSearchGroup:
      label = L("Group");
      if (const auto g = group()) value = g->name();
      break;
    case kSearchSubjectContains:
      label = L("Subject");
      value = stringx();
      break;
    case kSearchSubject:
      label = L("Subject");
      if (const auto m = message()) value = m->subject();
      break;
    case kSearchFolder:
      label = L("Folder");
      if (const auto f = folder()) value = f->cleanedName();
      break;
    case kSearchAttachmentContains:
      label = L("Attachment");
      value = stringx();
      break;
    case kSearchAttachment:
      label = L("Attachment");
      if (const auto a = attachment()) value = a->fileName();
      break;
    default:
      // Codes without a case, such as headers, To, Cc and body, keep the label "Any". Their value
      // is filled only when the object is a text.
      if (type >= kSearchToday && type <= kSearchLastYear) label = L("Date");
      value = stringx();
  }
  return {label, value.value_or(QString(""))};
}

std::optional<QList<QDateTime>> SearchModel::GetDateForSearchFilter(qint64 type) {
  return GetDateForSearchFilter(type, QDateTime::currentDateTime(), userFirstWeekday());
}

std::optional<QList<QDateTime>> SearchModel::GetDateForSearchFilter(qint64 type, const QDateTime& now, int firstWeekday) {
  // After this check, only the weekday codes 103 to 109 can reach the default case below.
  if (type < kSearchToday || type > kSearchLastYear || !now.isValid()) return std::nullopt;
  std::optional<QDateTime> from;
  std::optional<QDateTime> to;
  const QDate today = now.date();
  switch (type) {
    case kSearchToday:
      // A single day has both ends equal; the time of day is carried along unchanged.
      from = to = now;
      break;
    case kSearchYesterday:
      from = to = quill::Shift(now, -1);
      break;
    case kSearchThisWeek:
      from = quill::DayOfWeek(now, 1);
      to = now;
      break;
    case kSearchLastWeek: {
      // w is today's place in the week, from 1 to 7. On a Wednesday (4) with Monday (2) first, w
      // is 3: from goes back 9 days to last week's Monday, to goes back 3 days to its Sunday.
      // Adding 7 keeps the remainder from going negative when today's number is below the first
      // weekday's.
      const int w = (weekdayOf(today) - firstWeekday + 7) % 7 + 1;
      from = now.addDays(-7 - (w - 1));
      to = now.addDays(-7 + (7 - w));
      break;
    }
    case kSearchThisMonth:
      // Days count from 1, so on the 15th this goes back 14 days to the 1st.
      from = now.addDays(-(today.day() - 1));
      to = now;
      break;
    case kSearchLastMonth: {
      // Both ends are taken from the first of this month: in March, from is 1 February and to is
      // the last day of February, whatever its length.
      const QDateTime first = quill::FirstDayOfMonth(now);
      from = quill::ShiftMonth(first, -1);
      to = quill::Shift(first, -1);
      break;
    }
    case kSearchThisYear:
      from = now.addDays(-(today.dayOfYear() - 1));
      to = now;
      break;
    case kSearchLastYear: {
      // Same method as for last month: 1 January and 31 December of the previous year.
      const QDateTime first = quill::FirstDayOfYear(now);
      from = quill::ShiftYear(first, -1);
      to = quill::Shift(first, -1);
      break;
    }
    default: {
      // 103…108 Monday to Saturday (weekday numbers 2…7), 109 Sunday (1).
      const int weekday = type == kSearchSunday ? 1 : int(type - kSearchMonday) + 2;
      from = to = quill::DayOfWeek(now, weekday);
    }
  }
  if (!from || !to || !from->isValid() || !to->isValid()) return std::nullopt;
  return QList<QDateTime>{*from, *to};
}

bool SearchModel::isEqualToModel(const SearchModel& other) const {
  if (this == &other) return true;
  const SearchObject mine = obj();
  // Tokens without an object, headers for instance, equal only themselves. The value text and the
  // additional object are not compared. One copy serves both tests, so they see the same object
  // even if it is replaced in between.
  return type == other.type && present(mine) && sameObject(mine, other.obj()) && opType == other.opType;
}

QString SearchModel::description() const {
  const QStringList texts = TextsForSearch();
  return QStringLiteral("SearchModel (%1, %2)").arg(texts.at(0), texts.at(1));
}

}  // namespace skylark
