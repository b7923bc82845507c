// The Exchange item record, its kinds and the reader of its elements; GetItem's per-id outcomes.
#pragma once

#include "backends/exchange/ews/EXEnvelope.h"
#include "backends/exchange/ews/EwsReader.h"
#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace skylark::ews {
class ContentFile;

// Item kinds as the answers name their elements.
enum ExItemKind : int {
  kExItemNone = 0,
  kExItemItem = 1,
  kExItemMessage = 2,
  kExItemCalendarItem = 3,
  kExItemContact = 4,
  kExItemDistributionList = 5,
  kExItemMeetingMessage = 6,
  kExItemMeetingRequest = 7,
  kExItemMeetingResponse = 8,
  kExItemMeetingCancellation = 9,
  kExItemTask = 10,
};

// The kind of an element: its local name compared in lower case; "task" only in the types namespace.
int exItemKind(const QString& ns, const QString& local);
// Kinds that carry MIME content: what a mail folder keeps of its created items.
bool isMimeValidKind(int kind);

}  // namespace skylark::ews

namespace skylark {

// One item as an answer describes it: the fields the synchronisation and the changing-fields
// GetItem carry. A field the answer lacks keeps its initial value.
// The model's detail builder takes it by this name.
class EXItem {
 public:
  int itemType = ews::kExItemNone;
  QString idx;
  QString changeKey;
  std::optional<QDateTime> dateRcv;
  std::optional<QDateTime> dateSent;
  QString messageId;  // without its angle brackets
  QString subject;
  bool isRead = false;
  qint64 importance = 0;  // 0 Normal, 1 Low, 2 High
  quint64 flagStatus = 0;  // extended property 0x1090
  bool isReplied = false;  // 0x1081 is 102 or 103
  bool isForwarded = false;  // 0x1081 is 104
  QByteArray mimeContent;  // the whole message, decoded, when the answer carried it
  // Instead, a message above 1 MiB read as the answer arrived: its file, removed with the last copy.
  std::shared_ptr<const ews::ContentFile> mimeFile;
  // A meeting request: its calendar item (id and change key), the meeting's start and end; a
  // calendar item: the user's answer so far ("Accept", "Tentative", "Decline", "NoResponseReceived").
  QString calendarItemId, calendarChangeKey;
  std::optional<QDateTime> startDate, endDate;
  QString myResponseType;
  bool isMeeting() const { return itemType >= ews::kExItemMeetingMessage && itemType <= ews::kExItemMeetingCancellation; }
  bool isMimeValid() const { return ews::isMimeValidKind(itemType); }
  bool isStarred() const { return flagStatus == 2; }
};

}  // namespace skylark

namespace skylark::ews {

using skylark::EXItem;

// Reads one item element's children as the reader walks them: depth 1 is a child of the item.
class EXItemBuilder {
 public:
  void begin(int kind);
  // As begin, but the fields go straight into `target` (a fresh record that stays where it is
  // until the item's end); take() is not used then.
  void beginInto(int kind, EXItem* target);
  void start(int depth, const XmlName& ns, const XmlName& local, const XmlAttributes& attributes);
  void end(int depth, const XmlName& ns, const XmlName& local, const QString& text);
  EXItem take();

 private:
  EXItem item_;
  EXItem* into_ = &item_;
  // The extended property being read: its children, tag and value.
  int propertyChildren_ = 0;
  QString propertyTag_, propertyValue_;
  bool propertyTagFirst_ = false;
};

// Per id of a GetItem: the item, or the server's code for that id ("ErrorItemNotFound": gone).
struct EwsItemOutcome {
  std::optional<EXItem> item;
  QString responseCode;
  QString messageText;
  bool gone() const { return responseCode == QLatin1String("ErrorItemNotFound"); }
  bool succeeded() const { return responseCode == QLatin1String("NoError") || (responseCode.isEmpty() && item); }
};

// GetItem of the fields that change on the server: IsRead, the Message-ID and, while the account
// uses Exchange flags, the flag status and last verb.
EXEnvelope getItemsUpdateEnvelope(const QStringList& ids, bool useExchangeFlags);
XmlElement itemIds(const QStringList& ids);
// GetItem of the whole messages: ids only, with their MIME content; `withState` adds the read
// state, the flag status and the last verb the list shows.
// (With the state, also a meeting request's calendar item and times.)
EXEnvelope getItemsMimeEnvelope(const QStringList& ids, bool withState = false);
// GetItem of calendar items' current change keys and the user's answers (MyResponseType).
EXEnvelope getCalendarResponseEnvelope(const QStringList& ids);
// "t:ExtendedFieldURI" of an integer property tag ("0x1090"), and "t:FieldURI" of a named field.
XmlElement extendedFieldUri(const QString& tag);
XmlElement fieldUri(const QString& name);
// One outcome per response message, in answer order; the count must match the ids asked for.
QList<EwsItemOutcome> readItemOutcomes(const QByteArray& body, qsizetype idsAsked, Error* error, EwsReader::Limits limits = {});
// The reader of one GetItem answer fed as it arrives (EwsTransport::postStreamed): MIME content is
// decoded as it comes, that above 1 MiB into a file in `directory`.
class ItemOutcomesReader {
 public:
  explicit ItemOutcomesReader(QString directory);
  ~ItemOutcomesReader();
  EwsXmlHandler& handler();
  // After the answer was read without an error: one outcome per id, as readItemOutcomes.
  QList<EwsItemOutcome> take(qsizetype idsAsked, Error* error);
  struct Handler;

 private:
  std::unique_ptr<Handler> handler_;
};
// The code of an outcome whose message was larger than EwsReader::kMaxMessageBytes.
inline const QString kMessageTooLargeCode = QStringLiteral("MessageTooLarge");


}  // namespace skylark::ews
