// A streaming reader of EWS answers over libxml2's SAX2 push parser: no network, no entities, no
// DOCTYPE, elements at most 64 deep and at most 1 MiB of text each. Names reach the handler as
// namespace and local name. A malformed or early-ended answer is an error, and a handler must use
// nothing it read unless finish() answers none.
#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QVarLengthArray>
#include <QString>

#include <memory>

namespace skylark::ews {

// The names the answers are read by, each with an id of its own; any other name reads as `other`.
// The reader finds a name's id once per answer and hands it with the name, so a handler tests
// small integers rather than strings.
#define SKYLARK_EWS_XML_NAMES(X)                                                                              \
  X(Envelope) X(Fault) X(faultstring) X(Value) X(Name) X(BackOffMilliseconds) X(ResponseClass) X(ResponseCode) \
  X(MessageText) X(Changes) X(Create) X(Update) X(Delete) X(ReadFlagChange) X(ItemId) X(Id) X(ChangeKey)        \
  X(SyncState) X(IncludesLastItemInRange) X(IsRead) X(AssociatedCalendarItemId) X(ExtendedProperty)           \
  X(ExtendedFieldURI) X(PropertyTag) X(DateTimeReceived) X(DateTimeSent) X(InternetMessageId) X(Subject)      \
  X(MimeContent) X(Start) X(End) X(MyResponseType) X(Importance) X(Items) X(Resolution) X(DLExpansion)         \
  X(Mailbox) X(Contact) X(Folder) X(ContactsFolder) X(TasksFolder) X(CalendarFolder) X(FolderId)               \
  X(ParentFolderId) X(DisplayName) X(FolderClass) X(TotalCount) X(UnreadCount) X(ChildFolderCount)          \
  X(EmailAddress) X(MailboxType) X(RoutingType) X(GivenName) X(Surname) X(ContactSource)

enum class XmlId : quint16 {
  other,
  soapNs,
  typesNs,
  messagesNs,
#define SKYLARK_EWS_XML_ID(n) n,
  SKYLARK_EWS_XML_NAMES(SKYLARK_EWS_XML_ID)
#undef SKYLARK_EWS_XML_ID
};

// The id of a name's UTF-8 text (a namespace's URI gives its namespace id).
XmlId xmlIdOf(const char* text, qsizetype size);

// A name as the reader hands it: its text and its id.
struct XmlName {
  QString text;
  XmlId id = XmlId::other;
  operator const QString&() const { return text; }
  bool operator==(XmlId other) const { return id == other; }
  bool operator==(QLatin1String other) const { return text == other; }
  bool operator==(const QString& other) const { return text == other; }
};

// An element's attributes: local name -> value (EWS attributes carry no prefix). They point into
// the parser's buffer, so they live only during the start they come with; a value is made when
// asked for.
class XmlAttributes {
 public:
  bool isEmpty() const { return entries_.isEmpty(); }
  qsizetype size() const { return entries_.size(); }
  void reserve(qsizetype n) { entries_.reserve(n); }
  // A name given twice keeps its last value (the reader's names are one object per text).
  void insert(const XmlName& name, const char* value, qsizetype size) {
    for (auto& e : entries_)
      if (e.name == &name || e.name->text == name.text) {
        e = {&name, value, size};
        return;
      }
    entries_.append({&name, value, size});
  }
  bool contains(XmlId id) const { return find(id) != nullptr; }
  bool contains(QStringView name) const { return find(name) != nullptr; }
  QString value(XmlId id) const { return valueOf(find(id)); }
  QString value(QStringView name) const { return valueOf(find(name)); }

 private:
  struct Entry {
    const XmlName* name;
    const char* value;
    qsizetype size;
  };
  const Entry* find(XmlId id) const {
    for (const auto& e : entries_)
      if (e.name->id == id) return &e;
    return nullptr;
  }
  const Entry* find(QStringView name) const {
    for (const auto& e : entries_)
      if (e.name->text == name) return &e;
    return nullptr;
  }
  static QString valueOf(const Entry* e) { return e ? QString::fromUtf8(e->value, e->size) : QString(); }
  QVarLengthArray<Entry, 4> entries_;
};

class EwsXmlHandler {
 public:
  virtual ~EwsXmlHandler() = default;
  virtual void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attributes) = 0;
  // The element's own text (its direct character data) comes with its end.
  virtual void endElement(const XmlName& ns, const XmlName& local, const QString& text) = 0;
  // Asked after an element's start: true hands its direct text to takeText as it arrives, neither
  // kept nor bounded by the text limit (the handler bounds it), and its end comes with no text.
  virtual bool streamsText(const XmlName& /*ns*/, const XmlName& /*local*/) { return false; }
  // An error stops the reading with it.
  virtual Error takeText(const char* /*data*/, qsizetype /*size*/) { return {}; }
};

class EwsReader {
 public:
  struct Limits {
    int maxDepth = 64;
    qsizetype maxTextBytes = 1024 * 1024;
  };
  // The bound of an answer that carries whole messages: the Base64 text of one message of
  // kMaxMessageBytes (with its line breaks), as one element.
  static constexpr qsizetype kMaxMessageBytes = 20 * 1024 * 1024;
  static constexpr qsizetype kMessageTextBytes = 28 * 1024 * 1024;
  static Limits forMessages() { return Limits{64, kMessageTextBytes}; }
  EwsReader(EwsXmlHandler& handler, Limits limits);
  explicit EwsReader(EwsXmlHandler& handler) : EwsReader(handler, Limits{}) {}
  ~EwsReader();

  // Bytes as they come; an error stops the reading (later feeds answer it again).
  Error feed(const char* data, qsizetype size);
  // The end of the answer: none only when the document was whole and well formed.
  Error finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// An error of the Exchange client with the given text.
Error ewsError(const QString& text, QVariantMap info = {});

}  // namespace skylark::ews
