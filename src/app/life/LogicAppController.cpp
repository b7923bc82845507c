// The delegate's controller calls, answered by the shared controller once it exists.
#include "app/life/LogicAppController.h"

#include "app/life/AppNotificationTargets.h"
#include "app/outbox/AppOutbox.h"

#include "accounts/AccountModel.h"
#include "app/window/AppLogic.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "composer/view/ComposerWindow.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/ui/KWindow.h"

#include <QApplication>
#include <QDir>
#include <QPointer>

namespace skylark {

namespace {
// Answers the delegate's questions by looking up the shared controller anew on each call, so this
// object can exist before the controller does. Until then counts are 0, lists are empty, pointers
// are null and commands to the controller do nothing. For a quit, ComposerControllers() wraps each
// open composer in callbacks, finishSending() ends the transfers and Terminate() closes the rest.
// The cast also gives null when the shared logic is of another type, which is treated like no
// controller.
std::shared_ptr<AppLogic> running() { return std::dynamic_pointer_cast<AppLogic>(Logic::sharedLogic()); }
}  // namespace

bool LogicAppController::stopTermination() {
  const auto logic = running();
  return logic && logic->stopTermination.load();
}

int LogicAppController::LocalActivelySending() {
  const auto logic = running();
  const auto box = logic ? logic->outbox() : nullptr;
  return box ? box->transfers() : 0;
}

// The flag narrows the count to transfers awaiting their server's answer; LocalActivelySending()
// counts them all.
int LogicAppController::LocalAwaitingAnswer() {
  const auto logic = running();
  const auto box = logic ? logic->outbox() : nullptr;
  return box ? box->transfers(true) : 0;
}

void LogicAppController::finishSending(std::chrono::milliseconds wait, std::function<void()> done) {
  const auto logic = running();
  const auto box = logic ? logic->outbox() : nullptr;
  // With no outbox nothing can be on the wire, so `done` runs right here, before this call
  // returns. It must not be empty, and the caller must be ready for it to run that early.
  if (!box) return done();
  box->finishTransfers(wait, std::move(done));
}

void LogicAppController::NewWindowMessage() {
  const auto logic = running();
  const auto entry = logic ? logic->entryPoints() : nullptr;
  if (const auto composer = entry ? entry->composer() : nullptr) composer->NewWindowMessage();
}

std::vector<QuitPorts::Composer> LogicAppController::ComposerControllers() {
  std::vector<QuitPorts::Composer> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<ComposerWindow*>(w);
    // Other top-level windows fail the cast, and hidden composers are left out, so the quit does
    // not ask about them.
    if (!window || !window->isVisible()) continue;
    const std::shared_ptr<ComposerController> controller = window->controller();
    const auto decision = controller->closeDecision();
    // The callbacks may run long after this loop, when the window may already be deleted; the
    // QPointer then reads as null. The controller is held by a shared pointer and so outlives its
    // window.
    QPointer<ComposerWindow> shown(window);
    QuitPorts::Composer c;
    // No decision yet counts as edited, as does Save; any other decision means the composer can
    // close without a question.
    c.edited = !decision || *decision == ComposerController::CloseCode::Save;
    // The controller's own close, so that the quit hears its answer; the window then goes as
    // its close button would have it go, without a second question.
    c.close = [shown, controller](std::function<void(bool)> closed) {
      controller->requestClose([shown, closed = std::move(closed)](bool close) {
        // A refusal leaves the window open, and `closed` gets false so that the quit learns of it.
        // The window is closed before the answer is passed on.
        if (close && shown) shown->close();
        closed(close);
      });
    };
    c.keepAndClose = [shown, controller](std::function<void()> done) {
      controller->keepAndClose([shown, done = std::move(done)](Error error) {
        // A draft that could not be kept is reported but holds nothing up: the window still closes
        // and `done` still runs, so one failure can't stall the session's end.
        if (!error.ok()) reportError(error, QStringLiteral("A draft kept at the session's end"));
        if (shown) shown->close();
        done();
      });
    };
    out.push_back(std::move(c));
  }
  return out;
}

void LogicAppController::RefreshMailsInbox() {
  if (const auto logic = running()) logic->RefreshMailsInbox();
}

// The account list is saved even when there is no controller, and after its own part of the
// start-up when there is one.
void LogicAppController::PostInitialize() {
  if (const auto logic = running()) logic->PostInitialize();
  // The extensions' account list, once the accounts are known.
  AccountModel::SaveAccountsToAppGroup();
}

void LogicAppController::openArguments(const QStringList& arguments) {
  const auto logic = running();
  // A forwarded launch's paths were made absolute by the launch that sent them.
  if (const auto entry = logic ? logic->entryPoints() : nullptr) entry->openArguments(arguments, QDir::currentPath());
}

std::vector<Error> LogicAppController::Terminate(bool dirtyClose) {
  const auto logic = running();
  if (!logic) return {};
  // Set before the call below, which takes no argument and so can learn of it only from this
  // field.
  logic->dirtyClose = dirtyClose;
  return logic->Terminate();
}

InterruptedSends::Outbox* LogicAppController::outbox() {
  const auto logic = running();
  const auto box = logic ? logic->outbox() : nullptr;
  return box ? box->interruptedSends() : nullptr;
}

// Each call makes a new object. It keeps only a weak pointer to the controller, so holding on to
// the targets does not prolong the controller's life.
std::shared_ptr<NotificationTargets> LogicAppController::notificationTargets() {
  const auto logic = running();
  return logic ? std::make_shared<AppNotificationTargets>(logic) : nullptr;
}

}  // namespace skylark
