/*
 * Builds the GetFolder, FindFolder and SyncFolderHierarchy requests and turns a hierarchy answer
 * into lists of created, updated and deleted folders. HierarchyHandler is fed by readAnswer and
 * writes straight into the record that readSyncFolderHierarchy owns, finding its place by element
 * depth alone. That record reaches the caller only after the whole answer was read without error.
 */
#include "backends/exchange/ews/EwsFolders.h"

#include "backends/exchange/ews/EwsAnswer.h"
#include "backends/exchange/ews/EwsNames.h"
#include "backends/exchange/ews/EwsReader.h"

namespace skylark::ews {

EXEnvelope getFoldersEnvelope(const QStringList& distinguishedNames) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("GetFolder"));
  op.add(named(QStringLiteral("FolderShape"), baseShape(2)));
  op.add(idList(QStringLiteral("FolderIds"), QStringLiteral("t:DistinguishedFolderId"), distinguishedNames));
  return envelope;
}

EXEnvelope findFolderEnvelope(const QString& parentDistinguishedName, const QString& traversal) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("FindFolder"), {{QStringLiteral("Traversal"), traversal}});
  op.add(named(QStringLiteral("FolderShape"), baseShape(2)));
  op.add(named(QStringLiteral("ParentFolderIds"), folderReference(parentDistinguishedName, true)));
  return envelope;
}

// The ids-only shape means that created and updated folders come without names, which take a
// further request. Without a state the server reports the whole hierarchy as new.
EXEnvelope syncFolderHierarchyEnvelope(const QString& syncState) {
  EXEnvelope envelope;
  XmlElement& op = envelope.addOperation(QStringLiteral("SyncFolderHierarchy"));
  op.add(named(QStringLiteral("FolderShape"), baseShape(0)));
  if (!syncState.isEmpty()) op.add(XmlElement::withText(QStringLiteral("SyncState"), syncState));
  return envelope;
}

namespace {

// Element children only, by depth: indented answers read as compact ones.
class HierarchyHandler final : public EwsXmlHandler {
 public:
  // Keeps a reference, so the record must outlive the handler.
  explicit HierarchyHandler(EXSyncFolderHierarchy& out) : out_(out) {}
  int states = 0;

  void startElement(const XmlName& ns, const XmlName& local, const XmlAttributes& attrs) override {
    ++depth_;
    if (ns == kMessagesNs && local == QLatin1String("Changes") && !changesDepth_) {
      changesDepth_ = depth_;
      return;
    }
    if (!changesDepth_) return;
    // With m:Changes at depth 6, a change such as t:Create is 7, its t:Folder 8 and the folder's
    // properties 9.
    if (depth_ == changesDepth_ + 1) {
      change_ = changeKind(ns, local);
      return;
    }
    if (depth_ == changesDepth_ + 2 && ns == kTypesNs) {
      // A delete has its FolderId directly below it, so the id is complete at the start tag. The
      // FolderId of a created or updated folder lies one level deeper and goes through
      // readFolderStart.
      if (change_ == ChangeKind::remove && local == QLatin1String("FolderId")) {
        out_.deleted.append(attrs.value(QStringLiteral("Id")));
      } else if ((change_ == ChangeKind::create || change_ == ChangeKind::update) && local == QLatin1String("Folder")) {
        inFolder_ = true;
        folder_ = EXFolderModel{};
      }
      return;
    }
    if (inFolder_ && depth_ == changesDepth_ + 3) readFolderStart(folder_, ns, local, attrs);
  }

  void endElement(const XmlName& ns, const XmlName& local, const QString& text) override {
    // The state and the range flag are siblings of m:Changes, so they are looked for only while no
    // m:Changes is open.
    if (!changesDepth_ && ns == kMessagesNs) {
      if (local == QLatin1String("SyncState")) {
        ++states;
        out_.syncState = text.trimmed();
      } else if (local == QLatin1String("IncludesLastFolderInRange")) {
        // The flag is inverted: "false" means more changes wait on the server, and any other text
        // means none do.
        out_.moreToSync = text.trimmed().toLower() == QLatin1String("false");
      }
    } else if (inFolder_ && depth_ == changesDepth_ + 3) {
      readFolderEnd(folder_, ns, local, text);
    } else if (inFolder_ && depth_ == changesDepth_ + 2) {
      inFolder_ = false;
      (change_ == ChangeKind::create ? out_.created : out_.updated).append(folder_);
    } else if (changesDepth_ && depth_ == changesDepth_) {
      // Reopens the search for siblings and lets the m:Changes of a further response message be
      // read too.
      changesDepth_ = 0;
    }
    --depth_;
  }

 private:
  EXSyncFolderHierarchy& out_;
  int depth_ = 0;
  int changesDepth_ = 0;
  ChangeKind change_ = ChangeKind::other;
  bool inFolder_ = false;
  EXFolderModel folder_;
};

}  // namespace

SyncFolderHierarchyRead readSyncFolderHierarchy(const QByteArray& body) {
  SyncFolderHierarchyRead read;
  EXSyncFolderHierarchy changes;
  HierarchyHandler handler(changes);
  const EwsAnswer answer = readAnswer(body, &handler);
  if (answer.error) {
    read.error = answer.error;
    return read;
  }
  // Several states are no single state: the caller keeps asking from the state it stored.
  if (handler.states != 1) changes.syncState.clear();
  // With two response messages the handler counts two states: the state is emptied, yet the
  // changes of both are handed over.
  read.changes = std::move(changes);
  return read;
}

}  // namespace skylark::ews
