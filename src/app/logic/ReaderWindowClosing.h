// Closing the reader windows of messages that went away (moved, deleted, gone from the server):
// a window whose message left closes itself a moment later, as its close button would.
#pragma once

#include <QList>

#include <chrono>
#include <memory>

#include "app/logic/WindowService.h"

namespace skylark {

class LightModel;

inline constexpr std::chrono::milliseconds kReaderCloseDelay{200};

// The reader documents showing one of the messages (main thread).
QList<quint64> ReaderDocumentsShowing(const WindowService& windows, const QList<std::shared_ptr<LightModel>>& messages);
// Closes them after kReaderCloseDelay on the main thread; a window already closed by then is left.
void CloseReaderWindowsShowing(const std::shared_ptr<WindowService>& windows,
                               const QList<std::shared_ptr<LightModel>>& messages);

}  // namespace skylark
