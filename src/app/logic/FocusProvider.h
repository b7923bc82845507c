// Where the keyboard focus is: the key window's kind, the main window's focused pane, the focused
// message table and its selection, and the key window's document. The widget side answers from
// its windows and responder chains; main thread.
#pragma once

#include <QList>

#include <memory>
#include <optional>

#include "app/logic/WindowService.h"

namespace skylark {

class ConversationRows;
class LightModel;

class FocusProvider {
 public:
  // Key window kinds.
  static constexpr int kWindowMain = 1, kWindowComposer = 2, kWindowReader = 3, kWindowPreferences = 4,
                       kWindowOther = -1;
  // Pane codes of the main window.
  static constexpr int kPaneNone = 0, kPaneMessageList = 1, kPaneConversation = 2, kPaneStandardFolders = 3,
                       kPaneFolderTree = 4, kPaneLowerFolders = 5;

  // The tables that hold messages.
  enum class Table { MessageList, Conversation, Reader };

  virtual ~FocusProvider() = default;

  virtual int keyWindowKind() const = 0;
  // kPaneNone when the main window is not key or no pane of it holds the focus.
  virtual int paneCode() const = 0;
  // The first message table on the key window's responder chain; the message list when none.
  virtual Table focusedTable() const = 0;
  // The selected messages of a table; `threaded` expands the message list's selection to whole
  // conversations and is ignored by the other tables. Reader: the key reader window's selection.
  virtual QList<std::shared_ptr<LightModel>> selectedMessages(Table table, bool threaded) const = 0;
  // The key window's document, when it has one.
  virtual std::optional<DocumentInfo> keyDocument() const = 0;
  // The conversation table of the key reader window; null when a reader window is not key.
  virtual std::shared_ptr<ConversationRows> keyReaderRows() const { return nullptr; }
};

}  // namespace skylark
