// The document windows the program builds: composer windows, message windows, each with its own conversation
// controller, and raw-source windows, whose source is read on the background queue (the server's
// copy fetched when none is stored).
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

#include "app/window/AppWindowService.h"
#include "composer/ComposerController.h"
#include "model/LightModel.h"

namespace skylark {

class BodyLayoutController;
class DispatchQueue;
class EditorWebView;
class UndoSendPort;

class AppDocuments : public DocumentMaker {
 public:
  struct Ports {
    // A new message window's conversation controller; null when the conversation is not built.
    std::function<std::shared_ptr<BodyLayoutController>()> conversation;
    // The server's copy of a message's source (blocking; called off the main thread).
    std::function<std::optional<QByteArray>(const LightModelPtr&)> fetchSource;
    std::shared_ptr<DispatchQueue> background;
    // A new composer's ports (the outbox's draft face, the accounts); empty: no composer.
    std::function<ComposerController::Ports()> composer;
    // The rules window; null with the error filled when the rules are not there.
    std::function<KWindow*(Error*)> rulesWindow;
    // The Addresses window; null with the error filled when the address store is not there.
    std::function<KWindow*(Error*)> addressesWindow;
    // The Undo bar's port over a message window's conversation (its quick replies); empty: no bar.
    std::function<std::shared_ptr<UndoSendPort>(const std::shared_ptr<BodyLayoutController>&)> quickReplyUndo;
    // A rule's preview in a window of its own (the payload's object is the rule); empty: none.
    std::function<KWindow*(const std::shared_ptr<void>& rule, Error*)> rulePreviewWindow;
    // A body editor warmed beforehand for the next composer; empty, or null when none is warm:
    // the composer makes its own.
    std::function<EditorWebView*()> spareEditor;
    // The operation-history window; null with the error filled when the history is not there.
    std::function<KWindow*(Error*)> historyWindow;
    // The plug-ins window; null with the error filled when plug-ins are off.
    std::function<KWindow*(Error*)> pluginsWindow;
    // The global address list window; null with the error filled when the address store is not there.
    std::function<KWindow*(Error*)> galWindow;
    // The log window; null with the error filled when the log store is not there.
    std::function<KWindow*(Error*)> logWindow;
    // The activity window; null with the error filled when it cannot be made.
    std::function<KWindow*(Error*)> activityWindow;
  };
  explicit AppDocuments(Ports ports) : ports_(std::move(ports)) {}

  KWindow* makeDocument(const QString& typeId, const DocumentPayload& payload, Error* error) override;
  void search(KWindow* window) override;

 private:
  Ports ports_;
};

}  // namespace skylark
