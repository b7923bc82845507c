/*
 * Collects an EWS answer from XML events in one pass and then judges it. EwsAnswerStream owns the
 * answer, the reader and AnswerHandler, which tells elements apart by their depth; when the
 * request brings its own handler, BothHandlers passes each event to both. Bytes go in through
 * feed, and finish closes the reading, moves the answer out and puts the verdict of checkResponse
 * in its error. readAnswer is the same path for a body already in memory.
 */
#include "backends/exchange/ews/EwsAnswer.h"

#include "backends/exchange/ews/EwsNames.h"

namespace skylark::ews {

// Has to give the same numbers as the XmlName overload below, since the result is stored as
// folderType and a negative one means the element is no folder record.
int folderKind(const QString& local) {
  if (local == QLatin1String("Folder")) return 0;
  if (local == QLatin1String("ContactsFolder")) return 1;
  if (local == QLatin1String("TasksFolder")) return 2;
  if (local == QLatin1String("CalendarFolder")) return 3;
  return -1;
}

int folderKind(const XmlName& local) {
  switch (local.id) {
    case XmlId::Folder: return 0;
    case XmlId::ContactsFolder: return 1;
    case XmlId::TasksFolder: return 2;
    case XmlId::CalendarFolder: return 3;
    default: return -1;
  }
}

// Surrounding space is dropped: " 12 " gives 12, while an empty text, "abc" or a number too large
// for 64 bits gives 0. A negative number passes through unchanged.
qint64 countOf(const QString& text) {
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

// Ids are attributes, so they are taken at the start tag. Depth is not checked here: the caller
// must pass only direct children of the folder element.
void readFolderStart(EXFolderModel& folder, const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) {
  if (ns.id != XmlId::typesNs) return;
  if (local == XmlId::FolderId) {
    folder.idx = attrs.value(XmlId::Id);
    folder.changeKey = attrs.value(XmlId::ChangeKey);
  } else if (local == XmlId::ParentFolderId) {
    folder.parentFolderIdx = attrs.value(XmlId::Id);
  }
}

void readFolderEnd(EXFolderModel& folder, const XmlName& ns, const XmlName& local, const QString& text) {
  if (ns.id != XmlId::typesNs) return;
  switch (local.id) {
    case XmlId::DisplayName: folder.displayName = folder.name = text; break;
    case XmlId::FolderClass: folder.folderClass = text; break;
    case XmlId::TotalCount: folder.totalcount = countOf(text); break;
    case XmlId::UnreadCount: folder.unreacount = countOf(text); break;
    case XmlId::ChildFolderCount: folder.childrenCount = countOf(text); break;
    default: break;
  }
}

namespace {

// depth_ is 1 at the root. inMessage_ and folderDepth_ hold the depth of the open message and
// folder, 0 for none. In a GetFolder answer the message sits at depth 5, the folder at 7 and its
// FolderId at 8.
class AnswerHandler final : public EwsXmlHandler {
 public:
  explicit AnswerHandler(EwsAnswer& answer) : a_(answer) {}

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    if (depth_ == 1) a_.sawEnvelope = ns == XmlId::soapNs && local == XmlId::Envelope;
    if (ns == XmlId::soapNs && local == XmlId::Fault) a_.fault = true;
    // The attribute marks a response message whatever the element is called, so no operation's
    // message names need listing here.
    if (!attrs.isEmpty() && attrs.contains(XmlId::ResponseClass)) {
      a_.messages.append({attrs.value(XmlId::ResponseClass), {}, {}});
      inMessage_ = depth_;
    }
    // While a folder is open, a folder element inside it starts no second record. The fresh record
    // keeps values of the previous folder from leaking into this one.
    if (folderDepth_ == 0 && ns == XmlId::typesNs && folderKind(local) >= 0) {
      folder_ = EXFolderModel{};
      folder_.folderType = folderKind(local);
      folderDepth_ = depth_;
    }
    // Only direct children count; otherwise a DisplayName deeper down, such as that of a user in
    // the permissions, would overwrite the folder's own name.
    if (folderDepth_ && depth_ == folderDepth_ + 1) readFolderStart(folder_, ns, local, attrs);
    if (a_.fault && local == XmlId::Value && attrs.value(XmlId::Name) == QLatin1String("BackOffMilliseconds"))
      inBackOff_ = true;
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    // Tested before inMessage_ is cleared below. A message is open here, so messages.last() exists
    // and is that message.
    if (inMessage_ && depth_ == inMessage_ + 1 && ns == XmlId::messagesNs) {
      if (local == XmlId::ResponseCode) a_.messages.last().responseCode = text.trimmed();
      else if (local == XmlId::MessageText) a_.messages.last().messageText = text.trimmed();
    }
    if (depth_ == inMessage_) inMessage_ = 0;
    // Inside a fault, names are matched at any depth and in any namespace, and the last match
    // wins.
    if (a_.fault) {
      if (local == XmlId::faultstring) a_.faultString = text.trimmed();
      else if (local == XmlId::ResponseCode) a_.faultCode = text.trimmed();
      else if (inBackOff_ && local == XmlId::Value) {
        bool ok = false;
        const qint64 ms = text.trimmed().toLongLong(&ok);
        // A negative or unreadable delay leaves the value unset, so checkResponse falls back to
        // its default.
        if (ok && ms >= 0) a_.backOffMs = ms;
        inBackOff_ = false;
      }
    }
    if (folderDepth_ && depth_ == folderDepth_ + 1) readFolderEnd(folder_, ns, local, text);
    if (folderDepth_ && depth_ == folderDepth_) {
      folderDepth_ = 0;
      // A folder without an id is dropped. A repeated id replaces the earlier record in its place:
      // A, B, A ends as the second A followed by B.
      if (!folder_.idx.isEmpty()) {
        qsizetype same = -1;
        for (qsizetype i = 0; i < a_.folders.size(); ++i)
          if (a_.folders[i].idx == folder_.idx) same = i;
        if (same >= 0) a_.folders[same] = folder_;
        else a_.folders.append(folder_);
      }
    }
    // Lowered last, so the start and the end of an element are handled at the same depth.
    --depth_;
  }

 private:
  EwsAnswer& a_;
  qsizetype depth_ = 0;
  qsizetype inMessage_ = 0;
  qsizetype folderDepth_ = 0;
  EXFolderModel folder_;
  bool inBackOff_ = false;
};

}  // namespace

// Hands each event to the answer's reader and then to the request's own.
class BothHandlers final : public EwsXmlHandler {
 public:
  BothHandlers(EwsXmlHandler& first, EwsXmlHandler& second) : first_(first), second_(second) {}
  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attributes) override {
    first_.startElement(ns, local, attributes);
    second_.startElement(ns, local, attributes);
  }
  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    first_.endElement(ns, local, text);
    second_.endElement(ns, local, text);
  }
  // The answer's own reader keeps no large text: only the request's reader streams.
  bool streamsText(const XmlName& ns, const XmlName& local) override { return second_.streamsText(ns, local); }
  Error takeText(const char* data, qsizetype size) override { return second_.takeText(data, size); }

 private:
  EwsXmlHandler& first_;
  EwsXmlHandler& second_;
};

struct EwsAnswerStream::Parts {
  // Declaration order matters: own refers to answer, both refers to own, and the reader is built
  // over one of the handlers. Destruction runs in reverse, so the reader goes first.
  EwsAnswer answer;
  AnswerHandler own{answer};
  std::optional<BothHandlers> both;
  std::optional<EwsReader> reader;
};

// The caller's handler is held by reference and must outlive the stream.
EwsAnswerStream::EwsAnswerStream(EwsXmlHandler* also, EwsReader::Limits limits) : parts_(std::make_unique<Parts>()) {
  if (also) parts_->both.emplace(parts_->own, *also);
  parts_->reader.emplace(also ? static_cast<EwsXmlHandler&>(*parts_->both) : parts_->own, limits);
}

EwsAnswerStream::~EwsAnswerStream() = default;

Error EwsAnswerStream::feed(const char* data, qsizetype size) { return parts_->reader->feed(data, size); }

// The reader's error comes first, then the root check, which turns well-formed XML of another kind
// into an error. An answer that checkResponse faults still keeps its messages and folders for the
// caller.
EwsAnswer EwsAnswerStream::finish() {
  Error e = parts_->reader->finish();
  if (!e && !parts_->answer.sawEnvelope) e = ewsError(QStringLiteral("The server's answer is not an Exchange answer"));
  if (e) {
    // Nothing of an unreadable answer is used.
    EwsAnswer failed;
    failed.error = e;
    return failed;
  }
  EwsAnswer answer = std::move(parts_->answer);
  answer.error = checkResponse(answer);
  return answer;
}

EwsAnswer readAnswer(const QByteArray& body, EwsXmlHandler* also, EwsReader::Limits limits) {
  EwsAnswerStream stream(also, limits);
  if (Error e = stream.feed(body.constData(), body.size())) {
    EwsAnswer failed;
    failed.error = e;
    return failed;
  }
  return stream.finish();
}

ChangeKind changeKind(const XmlName& ns, const XmlName& local) {
  if (ns.id != XmlId::typesNs) return ChangeKind::other;
  switch (local.id) {
    case XmlId::Create: return ChangeKind::create;
    case XmlId::Update: return ChangeKind::update;
    case XmlId::Delete: return ChangeKind::remove;
    default: return ChangeKind::other;
  }
}

ChangeKind changeKind(const QString& ns, const QString& local) {
  if (ns != kTypesNs) return ChangeKind::other;
  if (local == QLatin1String("Create")) return ChangeKind::create;
  if (local == QLatin1String("Update")) return ChangeKind::update;
  if (local == QLatin1String("Delete")) return ChangeKind::remove;
  return ChangeKind::other;
}

// A fault outranks the messages. With several messages a failed one is left to the caller: three
// messages with one Error give no error here. A single Warning passes as well.
Error checkResponse(const EwsAnswer& a) {
  if (a.fault) {
    QVariantMap info{{QStringLiteral("ResponseCode"), a.faultCode}};
    // Only a busy server's error carries a delay; when the fault named none, it is 30000 ms, half
    // a minute.
    if (a.faultCode == QLatin1String("ErrorServerBusy"))
      info.insert(QStringLiteral("BackOffMs"), a.backOffMs.value_or(30000));
    return ewsError(a.faultString.isEmpty() ? QStringLiteral("The server reported a fault") : a.faultString, info);
  }
  if (a.messages.size() == 1 && a.messages.first().responseClass == QLatin1String("Error")) {
    const ResponseMessage& m = a.messages.first();
    return ewsError(m.messageText.isEmpty() ? QStringLiteral("The server reported an error") : m.messageText,
                    {{QStringLiteral("ResponseCode"), m.responseCode}});
  }
  return Error::none();
}

}  // namespace skylark::ews
