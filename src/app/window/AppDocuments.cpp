#include "app/window/AppDocuments.h"

#include "app/outbox/AppOutbox.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/DocumentTypes.h"
#include "composer/view/ComposerWindow.h"
#include "app/logic/RawSource.h"
#include "core/Localized.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/list/view/UndoSendBar.h"
#include "ui/reader/DocumentWindows.h"

#include <QPointer>

namespace skylark {

namespace {

// Over the bottom of the window's conversation, for the quick replies sent from it.
void addUndoBar(MessageWindow* window, std::shared_ptr<UndoSendPort> port) {
  if (!port) return;
  KView* content = window->contentView();
  auto* bar = new UndoSendBar(QRectF(0, content->height(), content->width(), UndoSendBar::kHeight), std::move(port),
                              AppOutbox::kUndoOffersChanged);
  content->addSubview(bar);
  QPointer<KView> shown(content);
  bar->setPlacement([shown]() -> QRectF {
    if (!shown) return {};
    return QRectF(0, shown->height() - UndoSendBar::kHeight, shown->width(), UndoSendBar::kHeight);
  });
  bar->refresh();
}

}  // namespace

KWindow* AppDocuments::makeDocument(const QString& typeId, const DocumentPayload& payload, Error* error) {
  // A composer may start from nothing (a new message).
  if (typeId == kDocumentTypeComposer) {
    if (!ports_.composer) {
      if (error) *error = Error(kSkylarkErrorDomain, 4, L("Messages cannot be written yet."));
      return nullptr;
    }
    auto* composer = new ComposerWindow(ports_.composer(), payload.fields.value(kComposerTypeField).toLongLong(), payload.message,
                                        payload.fields.value(kComposerTextField).toString(), nullptr,
                                        ports_.spareEditor ? ports_.spareEditor() : nullptr);
    if (payload.fields.value(kComposerRestoredField).toBool()) composer->controller()->markRestored();
    return composer;
  }
  // The rules window shows no message: it is never edited and opens without one.
  if (typeId == kDocumentTypeRules) return ports_.rulesWindow ? ports_.rulesWindow(error) : nullptr;
  // Nor does a rule's preview, which shows the messages the rule matches.
  if (typeId == kDocumentTypeRulePreview) {
    if (!ports_.rulePreviewWindow || !payload.object) {
      if (error) *error = Error(kSkylarkErrorDomain, 4, L("The rule cannot be previewed."));
      return nullptr;
    }
    return ports_.rulePreviewWindow(payload.object, error);
  }
  // Nor does the address book, which shows the address store.
  if (typeId == kDocumentTypeAddresses) return ports_.addressesWindow ? ports_.addressesWindow(error) : nullptr;
  // Nor does the operation history, which lists every account's operations.
  if (typeId == kDocumentTypeHistory) return ports_.historyWindow ? ports_.historyWindow(error) : nullptr;
  // Nor does the plug-ins window, which shows the plug-in folder.
  if (typeId == kDocumentTypePlugins) return ports_.pluginsWindow ? ports_.pluginsWindow(error) : nullptr;
  // Nor does the global address list, which shows what the Exchange directories found.
  if (typeId == kDocumentTypeGal) return ports_.galWindow ? ports_.galWindow(error) : nullptr;
  // Nor does the log window, which shows the stored log.
  if (typeId == kDocumentTypeLog) return ports_.logWindow ? ports_.logWindow(error) : nullptr;
  // Nor does the activity window, which shows every account's connections.
  if (typeId == kDocumentTypeActivity) return ports_.activityWindow ? ports_.activityWindow(error) : nullptr;
  if (!payload.message) {
    if (error) *error = Error(kSkylarkErrorDomain, 2, L("The document has no message to show."));
    return nullptr;
  }
  if (typeId == kDocumentTypeReader) {
    std::shared_ptr<BodyLayoutController> controller = ports_.conversation ? ports_.conversation() : nullptr;
    if (!controller) {
      if (error) *error = Error(kSkylarkErrorDomain, 3, L("Messages cannot be shown yet."));
      return nullptr;
    }
    auto* window = new MessageWindow(payload.message, payload.thread, controller);
    if (ports_.quickReplyUndo) addUndoBar(window, ports_.quickReplyUndo(controller));
    return window;
  }
  if (typeId == kDocumentTypeSource) {
    const LightModelPtr message = payload.message;
    auto fetch = ports_.fetchSource;
    SourceWindow::Loader load = [message, fetch] {
      return RawSource::resolve(
          RawSource::serverOf(message), [message] { return RawSource::storedSource(message); },
          [message, fetch]() -> std::optional<QByteArray> { return fetch ? fetch(message) : std::nullopt; });
    };
    const auto background = ports_.background ? ports_.background : ConcurrentQueue::global(QueuePriority::Background);
    return new SourceWindow(message, std::move(load), background);
  }
  return nullptr;  // the error the service filled stands
}

void AppDocuments::search(KWindow* window) {
  if (auto* source = qobject_cast<SourceWindow*>(window)) source->Search();
}

}  // namespace skylark
