/*
 * Builds the CreateFolder, UpdateFolder, MoveFolder and DeleteFolder requests and reads the
 * answers to them through one shared handler. The envelope functions keep no state and lay out
 * their elements in the order the EWS schema asks for. folderOutcomes takes the transport's
 * outcome with the number of inputs sent, and gives a list read from the body only when its length
 * fits, so a caller can pair outcomes with inputs by position.
 */
#include "backends/exchange/ews/EwsFolderChanges.h"

#include "backends/exchange/ews/EwsChanges.h"
#include "backends/exchange/ews/EwsNames.h"

namespace skylark::ews {

namespace {

// A distinguished folder name, not an opaque id, so folderReference gets true with it and false
// with ordinary ids.
const QString kRoot = QStringLiteral("msgfolderroot");

// Takes the target before the moved folder, the reverse of moveFolderEnvelope's parameters.
// ToFolderId has to come before FolderIds in the request.
void moveEnvelopeBody(EXEnvelope& envelope, XmlElement target, const QString& folderId) {
  XmlElement& op = envelope.addOperation(QStringLiteral("MoveFolder"));
  op.add(named(QStringLiteral("ToFolderId"), std::move(target)));
  op.add(folderIds({folderId}));
}

// The response messages in order, each with the first folder of its m:Folders.
class FolderOutcomesHandler final : public EwsXmlHandler {
 public:
  QList<EwsFolderOutcome> outcomes;

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    // A response message is known by its ResponseClass attribute, not by its name, so one handler
    // serves all four operations. While a message is open, another such attribute inside it starts
    // no new outcome.
    if (ns == kMessagesNs && attrs.contains(QStringLiteral("ResponseClass")) && !messageDepth_) {
      messageDepth_ = depth_;
      outcomes.append(EwsFolderOutcome{});
      return;
    }
    if (!messageDepth_) return;
    // Depth counts the envelope as 1: with the response message at 5, m:Folders is 6, a folder 7
    // and its properties 8. Anything deeper is not passed on.
    if (depth_ == messageDepth_ + 1 && ns == kMessagesNs && local == QLatin1String("Folders")) {
      foldersDepth_ = depth_;
    } else if (foldersDepth_ && depth_ == foldersDepth_ + 1 && ns == kTypesNs && folderKind(local) >= 0) {
      folder_ = EXFolderModel{};
      folder_.folderType = folderKind(local);
      reading_ = true;
    } else if (reading_ && depth_ == foldersDepth_ + 2) {
      readFolderStart(folder_, ns, local, attrs);
    }
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    if (messageDepth_ && depth_ == messageDepth_ + 1 && ns == kMessagesNs) {
      if (local == QLatin1String("ResponseCode")) outcomes.last().responseCode = text.trimmed();
      else if (local == QLatin1String("MessageText")) outcomes.last().messageText = text.trimmed();
      else if (local == QLatin1String("Folders")) foldersDepth_ = 0;
    } else if (reading_ && depth_ == foldersDepth_ + 2) {
      readFolderEnd(folder_, ns, local, text);
    } else if (reading_ && depth_ == foldersDepth_ + 1) {
      // The first folder with an id is kept; one without an id is passed over, so a later one can
      // still fill the outcome.
      if (!outcomes.last().folder && !folder_.idx.isEmpty()) outcomes.last().folder = folder_;
      reading_ = false;
    }
    // Compared before the decrement, while depth_ is still that of the closing element.
    if (depth_ == messageDepth_) messageDepth_ = 0;
    --depth_;
  }

 private:
  int depth_ = 0, messageDepth_ = 0, foldersDepth_ = 0;
  bool reading_ = false;
  EXFolderModel folder_;
};

}  // namespace

EXEnvelope createFoldersEnvelope(const QStringList& names, const QString& parentId) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("CreateFolder"));
  op.add(named(QStringLiteral("ParentFolderId"), parentId.isEmpty() ? folderReference(kRoot, true) : folderReference(parentId, false)));
  XmlElement folders;
  folders.name = QStringLiteral("Folders");
  // One t:Folder per name, in list order: three names bring three response messages, so
  // folderOutcomes must be told 3.
  for (const QString& name : names) folders.add(named(QStringLiteral("t:Folder"), XmlElement::withText(QStringLiteral("t:DisplayName"), name)));
  op.add(std::move(folders));
  return envelope;
}

// Both parameters are strings, name first and id second, so the compiler won't notice a swap. The
// FieldURI says which property is set, and the t:Folder after it carries just that property's new
// value.
EXEnvelope updateFolderEnvelope(const QString& name, const QString& folderId) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("UpdateFolder"));
  XmlElement set;
  set.name = QStringLiteral("t:SetFolderField");
  set.add(XmlElement::withAttribute(QStringLiteral("t:FieldURI"), QStringLiteral("FieldURI"), QStringLiteral("folder:DisplayName")));
  set.add(named(QStringLiteral("t:Folder"), XmlElement::withText(QStringLiteral("t:DisplayName"), name)));
  XmlElement change;
  change.name = QStringLiteral("t:FolderChange");
  change.add(folderReference(folderId, false));
  change.add(named(QStringLiteral("t:Updates"), std::move(set)));
  op.add(named(QStringLiteral("FolderChanges"), std::move(change)));
  return envelope;
}

EXEnvelope moveFolderEnvelope(const QString& folderId, const QString& targetId) {
  EXEnvelope envelope;
  moveEnvelopeBody(envelope, folderReference(targetId, false), folderId);
  return envelope;
}

EXEnvelope moveFolderToRootEnvelope(const QString& folderId) {
  EXEnvelope envelope;
  moveEnvelopeBody(envelope, folderReference(kRoot, true), folderId);
  return envelope;
}

EXEnvelope deleteFoldersEnvelope(const QStringList& ids) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("DeleteFolder"), {{QStringLiteral("DeleteType"), QStringLiteral("HardDelete")}});
  op.add(folderIds(ids));
  return envelope;
}

std::optional<QList<EwsFolderOutcome>> folderOutcomes(const EwsOutcome& out, qsizetype inputs, Error* error) {
  // A failed message found here becomes one outcome without a folder, and error stays untouched.
  if (const auto m = soleFailedMessage(out, inputs)) return QList<EwsFolderOutcome>{{std::nullopt, m->responseCode, m->messageText}};
  Error e = out.error;
  FolderOutcomesHandler handler;
  if (!e) {
    EwsReader reader(handler);
    e = reader.feed(out.body.constData(), out.body.size());
    if (!e) e = reader.finish();
  }
  // Too many outcomes are refused like too few, since either would break the pairing by position.
  if (!e && handler.outcomes.size() != inputs)
    e = ewsError(QStringLiteral("The server answered %1 of %2 folders").arg(handler.outcomes.size()).arg(inputs));
  if (e) {
    if (error) *error = e;
    return std::nullopt;
  }
  return handler.outcomes;
}

}  // namespace skylark::ews
