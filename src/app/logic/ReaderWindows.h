// The windows that show one thing: readers for one or many messages (brought forward when the
// message is open already), readers of messages read from files, raw-source and rule-preview
// windows, and the tool windows of which at most one of each kind is open.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "app/logic/Dialogs.h"
#include "app/logic/WindowService.h"

namespace skylark {

class LightModel;

// The reader document's field: whether its remote content may load without asking.
inline const QString kReaderRemoteContentField = QStringLiteral("remoteContent");

class ReaderWindows {
 public:
  struct Hooks {
    std::shared_ptr<WindowService> windows;
    std::shared_ptr<Dialogs> dialogs;
    // PrefMarkOnClick: 2 marks a message read when its reader window opens.
    std::function<qint64()> markOnClick;
    std::function<void(const QList<std::shared_ptr<LightModel>>&)> markAsRead;
    // PrefAutoLoadImage: remote content loads without asking.
    std::function<bool()> autoLoadImages;
  };
  using DocumentBlock = std::function<void(const DocumentInfo&)>;

  explicit ReaderWindows(Hooks hooks);

  // More than 10 messages ask first; "No" opens none.
  void ReadWindowMessageFromMessages(const QList<std::shared_ptr<LightModel>>& messages, bool thread);
  void ReadWindowMessageFromMessage(const std::shared_ptr<LightModel>& message) {
    ReadWindowMessageFromMessage(message, true);
  }
  void ReadWindowMessageFromMessage(const std::shared_ptr<LightModel>& message, bool thread) {
    ReadWindowMessageFromMessage(message, thread, {});
  }
  // On the main thread; returns at once. An open reader of the same message comes forward.
  void ReadWindowMessageFromMessage(const std::shared_ptr<LightModel>& message, bool thread, DocumentBlock block);
  // Always a new window, the message alone, not marked read; caller's thread (the main thread).
  // Remote content is allowed only when every message may load it: the sender of a file proves
  // nothing, so no sender's permission counts.
  void ReadWindowMessageFromEmlMessage(const std::shared_ptr<LightModel>& message);
  void ReadWindowSourceFromMessage(const std::shared_ptr<LightModel>& message);
  void ReadWindowProcessRuleFromRule(const std::shared_ptr<void>& rule);

  // The tool windows: the open one comes forward, else one opens.
  void ReadWindowLog();
  void ReadWindowAddresses();
  void ReadWindowHistory();
  void ReadWindowActivities();
  void ReadWindowGal();
  void ReadWindowRules();
  void ReadWindowPlugins();

  // The first open document of the type, in the document controller's order.
  std::optional<DocumentInfo> DocumentForType(const QString& typeId) const;

 private:
  void toolWindow(const QString& typeId);
  bool open(const QString& typeId, const DocumentPayload& payload, quint64* id = nullptr);

  Hooks hooks_;
};

}  // namespace skylark
