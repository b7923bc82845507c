/*
 * Builds the SyncFolderItems request and turns its answer into lists of created, updated, deleted
 * and read-flag changes. SyncHandler is fed element by element and writes straight into the
 * reader's items_; take() then decides whether those items may be handed out. The order is fixed:
 * construct the reader, feed its handler the whole answer, then call take() once, since it moves
 * the items away.
 */
#include "backends/exchange/ews/EwsSync.h"

#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsNames.h"
#include "backends/exchange/ews/EwsReader.h"

#include <algorithm>
#include <optional>

namespace skylark::ews {

// The children go in the order the EWS schema lists them (shape, folder, state, Ignore, maximum),
// because the schema defines a sequence. An empty syncState leaves out its element, which makes
// the server report the folder from the beginning.
EXEnvelope syncFolderItemsEnvelope(const QString& folderId, const QString& syncState, qint64 span, bool distinguished,
                                   bool withReceivedDate) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("SyncFolderItems"));
  XmlElement shape;
  shape.name = QStringLiteral("ItemShape");
  shape.add(baseShape(0));
  if (withReceivedDate) {
    XmlElement properties;
    properties.name = QStringLiteral("t:AdditionalProperties");
    properties.add(XmlElement::withAttribute(QStringLiteral("t:FieldURI"), QStringLiteral("FieldURI"),
                                             QStringLiteral("item:DateTimeReceived")));
    shape.add(std::move(properties));
  }
  op.add(std::move(shape));
  op.add(named(QStringLiteral("SyncFolderId"), folderReference(folderId, distinguished)));
  if (!syncState.isEmpty()) op.add(XmlElement::withText(QStringLiteral("SyncState"), syncState));
  XmlElement ignore;
  ignore.name = QStringLiteral("Ignore");
  op.add(std::move(ignore));
  op.add(XmlElement::withText(QStringLiteral("MaxChangesReturned"), QString::number(span)));
  return envelope;
}

namespace {

// Element children only, by depth: indented answers read as compact ones.
class SyncHandler : public EwsXmlHandler {
 public:
  explicit SyncHandler(EXSyncFolderItems& out) : out_(out) {}
  int states = 0;

  // depth_ is raised first here and lowered last in endElement, so an element sees the same depth
  // at both ends. With Changes at depth 6, a change is at 7, its item or ItemId at 8 and the
  // item's fields from 9 on.
  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    if (ns == XmlId::messagesNs && local == XmlId::Changes) {
      changesDepth_ = depth_;
      return;
    }
    if (!changesDepth_) return;
    if (depth_ == changesDepth_ + 1) {
      // Each change starts with a clean read-flag state, so an id or value from the previous one
      // can't be paired with this one.
      change_ = changeKind(ns, local);
      readFlag_ = ns == XmlId::typesNs && local == XmlId::ReadFlagChange;
      readId_.clear();
      readValue_.reset();
      return;
    }
    if (depth_ == changesDepth_ + 2) {
      if (readFlag_ && ns == XmlId::typesNs && local == XmlId::ItemId) {
        readId_ = attrs.value(XmlId::Id);
      } else if (change_ == ChangeKind::remove && ns == XmlId::typesNs && local == XmlId::ItemId) {
        out_.deleted.append(attrs.value(XmlId::Id));
      } else if (change_ == ChangeKind::create || change_ == ChangeKind::update) {
        // A record of a known kind is made in its list at once and filled where it stands.
        kind_ = exItemKind(ns, local);
        // The builder gets a pointer into the list, and a later emplaceBack may move the list's
        // records. That is harmless because kind_ is reset at the record's end, before the next
        // one is begun.
        if (kind_ != kExItemNone) item_.beginInto(kind_, &(change_ == ChangeKind::create ? out_.created : out_.updated).emplaceBack());
      }
      return;
    }
    // The builder counts from the record itself: with Changes at 6, a field at depth 9 is passed
    // on as 9 - 6 - 2 = 1.
    if (depth_ > changesDepth_ + 2 && kind_ != kExItemNone) item_.start(depth_ - changesDepth_ - 2, ns, local, attrs);
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    if (ns == XmlId::messagesNs && local == XmlId::SyncState && !changesDepth_) {
      // Counted and not just stored, because take() accepts exactly one state for the whole
      // answer.
      ++states;
      out_.syncState = text.trimmed();
    } else if (ns == XmlId::messagesNs && local == XmlId::IncludesLastItemInRange && !changesDepth_) {
      // The server says whether the last item was included, so the sense is turned round here.
      // Without this element moreToSync stays false.
      out_.moreToSync = text.trimmed().toLower() == QLatin1String("false");
    } else if (readFlag_ && depth_ == changesDepth_ + 2 && ns == XmlId::typesNs && local == XmlId::IsRead) {
      readValue_ = text.trimmed().toLower() == QLatin1String("true");
    } else if (readFlag_ && depth_ == changesDepth_ + 1) {
      // A change without an id or a value says nothing.
      if (!readId_.isEmpty() && readValue_) out_.readFlags.append({readId_, *readValue_});
      readFlag_ = false;
    } else if (changesDepth_ && depth_ > changesDepth_ + 2 && kind_ != kExItemNone) {
      item_.end(depth_ - changesDepth_ - 2, ns, local, text);
    } else if (changesDepth_ && depth_ == changesDepth_ + 2 && (change_ == ChangeKind::create || change_ == ChangeKind::update)) {
      // An element of no known kind gave no record; the others are in their lists already.
      kind_ = kExItemNone;
    } else if (depth_ == changesDepth_) {
      // Zero means "outside Changes"; it can't be mistaken for a real depth, since the outermost
      // element already has depth 1.
      changesDepth_ = 0;
    }
    --depth_;
  }

 private:
  EXSyncFolderItems& out_;
  int depth_ = 0;
  int changesDepth_ = 0;
  ChangeKind change_ = ChangeKind::other;
  bool readFlag_ = false;
  QString readId_;
  std::optional<bool> readValue_;
  int kind_ = kExItemNone;
  EXItemBuilder item_;
};

}  // namespace

struct SyncFolderItemsReader::Handler : SyncHandler {
  using SyncHandler::SyncHandler;
};

// The handler keeps a reference to items_, so both live in the same reader, which can't be copied.
// The clamp turns an expected count of 1000 into room for 512 and a negative one into none.
SyncFolderItemsReader::SyncFolderItemsReader(qsizetype expected) : handler_(std::make_unique<Handler>(items_)) {
  // A page holds what was asked for, which a server may send more or fewer of: the room is a hint.
  items_.created.reserve(std::clamp<qsizetype>(expected, 0, 512));
}
// Defined here, where Handler is a complete type, as the unique_ptr needs that to delete it.
SyncFolderItemsReader::~SyncFolderItemsReader() = default;
EwsXmlHandler& SyncFolderItemsReader::handler() { return *handler_; }

// The answer's own error wins over the state count. On either error the partly filled lists stay
// behind in items_ and the result carries only the error.
SyncFolderItemsRead SyncFolderItemsReader::take(const Error& answerError) {
  SyncFolderItemsRead read;
  Error e = answerError;
  if (!e && handler_->states != 1)
    e = ewsError(QStringLiteral("The server's synchronisation answer holds %1 states").arg(handler_->states),
                 {{QStringLiteral("SyncStates"), handler_->states}});
  if (e) {
    read.error = e;
    return read;
  }
  read.items = std::move(items_);
  return read;
}

SyncFolderItemsRead readSyncFolderItems(const QByteArray& body) {
  SyncFolderItemsReader reader;
  return reader.take(readAnswer(body, &reader.handler()).error);
}

bool isInvalidSyncState(const Error& error) {
  return error && error.userInfo.value(QStringLiteral("ResponseCode")).toString() == kInvalidSyncStateCode;
}

}  // namespace skylark::ews
