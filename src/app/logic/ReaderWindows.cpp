// Reader, source, rule-preview and tool windows.
#include "app/logic/ReaderWindows.h"

#include "app/logic/DocumentTypes.h"
#include "core/Localized.h"
#include "core/QuillDispatch.h"
#include "model/LightModel.h"
#include "model/PrivateFolder.h"

namespace skylark {

ReaderWindows::ReaderWindows(Hooks hooks) : hooks_(std::move(hooks)) {}

bool ReaderWindows::open(const QString& typeId, const DocumentPayload& payload, quint64* id) {
  if (!hooks_.windows) return false;
  const Error made = hooks_.windows->openDocument(typeId, payload, id);
  if (made.ok()) return true;
  if (hooks_.dialogs) hooks_.dialogs->runModal(AlertRequest{made, made.description, {}, {}, {}, false});
  return false;
}

void ReaderWindows::ReadWindowMessageFromMessages(const QList<LightModelPtr>& messages, bool thread) {
  if (messages.size() > 10 && hooks_.dialogs) {
    const int answer = hooks_.dialogs->runAlert(
        AlertSpec{L("Too many messages to open"),
                  L("Are you sure you want to open %1 messages?").arg(messages.size()),
                  {L("Yes"), L("No")}, AlertSpec::Style::Warning});
    if (answer == 1) return;
  }
  for (const LightModelPtr& m : messages) ReadWindowMessageFromMessage(m, thread);
}

void ReaderWindows::ReadWindowMessageFromMessage(const LightModelPtr& message, bool thread, DocumentBlock block) {
  if (!message) return;
  QuillDispatch::DispatchOnMainThread([this, message, thread, block = std::move(block)] {
    if (!hooks_.windows) return;
    for (const DocumentInfo& d : hooks_.windows->documents()) {
      if (d.typeId == kDocumentTypeReader && d.message && d.message->isEqualToModel(*message)) {
        hooks_.windows->raiseDocument(d.id);
        if (block) block(d);
        return;
      }
    }
    if (hooks_.markOnClick && hooks_.markOnClick() == 2 && hooks_.markAsRead) hooks_.markAsRead({message});
    DocumentPayload payload;
    payload.message = message;
    payload.thread = thread;
    quint64 id = 0;
    if (!open(kDocumentTypeReader, payload, &id)) return;
    if (block) block(DocumentInfo{id, kDocumentTypeReader, message, thread});
  });
}

void ReaderWindows::ReadWindowMessageFromEmlMessage(const LightModelPtr& message) {
  if (!message) return;
  DocumentPayload payload;
  payload.message = message;
  payload.thread = false;
  payload.fields.insert(kReaderRemoteContentField, hooks_.autoLoadImages && hooks_.autoLoadImages());
  // No window holds the file's parts: they go now (a window removes them when it closes).
  if (!open(kDocumentTypeReader, payload)) RemovePartsFolderOf(message);
}

void ReaderWindows::ReadWindowSourceFromMessage(const LightModelPtr& message) {
  if (!message) return;
  QuillDispatch::DispatchOnMainThread([this, message] {
    DocumentPayload payload;
    payload.message = message;
    open(kDocumentTypeSource, payload);
  });
}

void ReaderWindows::ReadWindowProcessRuleFromRule(const std::shared_ptr<void>& rule) {
  if (!rule) return;
  QuillDispatch::DispatchOnMainThread([this, rule] {
    DocumentPayload payload;
    payload.object = rule;
    open(kDocumentTypeRulePreview, payload);
  });
}

std::optional<DocumentInfo> ReaderWindows::DocumentForType(const QString& typeId) const {
  if (!hooks_.windows) return std::nullopt;
  for (const DocumentInfo& d : hooks_.windows->documents()) {
    if (d.typeId == typeId) return d;
  }
  return std::nullopt;
}

void ReaderWindows::toolWindow(const QString& typeId) {
  QuillDispatch::DispatchOnMainThread([this, typeId] {
    if (const std::optional<DocumentInfo> found = DocumentForType(typeId)) {
      hooks_.windows->raiseDocument(found->id);
      return;
    }
    open(typeId, DocumentPayload{});
  });
}

void ReaderWindows::ReadWindowLog() { toolWindow(kDocumentTypeLog); }
void ReaderWindows::ReadWindowAddresses() { toolWindow(kDocumentTypeAddresses); }
void ReaderWindows::ReadWindowHistory() { toolWindow(kDocumentTypeHistory); }
void ReaderWindows::ReadWindowActivities() { toolWindow(kDocumentTypeActivity); }
void ReaderWindows::ReadWindowGal() { toolWindow(kDocumentTypeGal); }
void ReaderWindows::ReadWindowRules() { toolWindow(kDocumentTypeRules); }
void ReaderWindows::ReadWindowPlugins() { toolWindow(kDocumentTypePlugins); }

}  // namespace skylark
