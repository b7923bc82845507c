// The controller's commands on whole messages that reach the server, the file system, the spam
// filter and the printer: download a body or a message again, export the raw source, train the
// spam filter, print, copy a link and reveal a file.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "app/logic/Desktop.h"
#include "app/logic/Dialogs.h"
#include "app/logic/ExportProgress.h"
#include "app/logic/PrintPort.h"
#include "backends/imap/ImapSyncAccount.h"
#include "model/ModelServices.h"

namespace skylark {

class AccountModel;
class MCOIMAPSession;
class SpamFilter;

struct MessageCommandPorts {
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<PrintPort> print;
  std::shared_ptr<SpamFilter> spam;
  // The focused messages (the pane with the keyboard focus, conversations expanded).
  std::function<QList<LightModelPtr>()> focusedMessages;
  // The composer in front, saved first, as the message to print; null when no composer is key.
  std::function<LightModelPtr()> frontComposerMessage;
  // The folder selected in the sidebar.
  std::function<FolderPtr()> selectedFolder;
  // Moves messages to the account's standard folder of a code, as a recorded operation.
  std::function<void(const QList<LightModelPtr>&, qint64 code)> moveToStandardFolder;
  // The account object behind a message's account, for its connection pool; and the IMAP
  // sync's view of it, for storing. Null: the server is not reached.
  std::function<std::shared_ptr<AccountModel>(const AccountPtr&)> accountModel;
  std::function<std::shared_ptr<ImapSyncAccount>(const AccountPtr&)> imapSync;
  std::shared_ptr<ImapSyncNeighbours> neighbours;
  // The back ends' body downloads (IMAP and Exchange) and Exchange's raw source, while they are
  // not reached through the pool here.
  std::function<void(const LightModelPtr&)> fetchBody;
  std::function<std::optional<QByteArray>(const LightModelPtr&)> fetchRfcExchange;
  // What the user sees of an export while it runs: the wait for the source, then the file's
  // bytes written as n of N, and the end or the error. Null: nothing is shown.
  std::shared_ptr<ExportProgressPort> exportProgress;
  // Told on the main thread once an export's file is written (or failed, with its error, and no
  // file left behind). Unset: nothing more than the status line and the error alert.
  std::function<void(const QString& path, const Error& error)> exportWritten;
};

class MessageCommands {
 public:
  explicit MessageCommands(MessageCommandPorts ports) : ports_(std::move(ports)) {}
  // Work still on its way (an export's fetch) finds the commands gone and does nothing.
  ~MessageCommands() { alive_->store(false); }

  void DownloadBodyMessage(const LightModelPtr& message);
  // IMAP: queued on the account's pool as "FETCH_MESSAGE"; the caller does not wait.
  void DownloadMessage(const LightModelPtr& message);

  void ExportEmlMessageFuzzy();
  // Gets the raw text on a worker (waiting for the server when needed), then asks for the file on
  // the main thread and writes the bytes as they came, replacing the file atomically; the
  // progress port shows the wait, the bytes written and the end, and either step may be
  // cancelled there. A source that cannot be read is reported.
  void ExportEmlMessage(const LightModelPtr& message);
  // The raw source by the account's kind: the stored file (POP), the server (IMAP, Exchange) or
  // the built message (local); nothing when there is none.
  std::optional<QByteArray> rawMessage(const LightModelPtr& message);
  // The offered file name: the subject with ".eml", made one safe path component.
  static QString exportFileName(const QString& subject);
  // Main thread: the save panel for the subject's file name, then the bytes written as they are,
  // from a worker, a slice at a time, each slice told to the progress port.
  void exportRaw(const QString& subject, const QByteArray& raw);
  static constexpr qint64 kExportSlice = 256 * 1024;
  static QString exportTitle();

  void TrainSpamSieveAsGood(const QList<LightModelPtr>& messages);
  void TrainSpamSieveAsBad(const QList<LightModelPtr>& messages);
  // Writes each message's score and subject to the log, asked off the calling thread.
  void LogSpamScores(const QList<LightModelPtr>& messages);

  void PrintMessageFuzzy();
  void PrintMessage(const LightModelPtr& message);
  void PrintMessageView(const std::shared_ptr<void>& view, const QString& title);
  // Prints at once; prints never overlap.
  void PrintMessageViewDirectly(const std::shared_ptr<void>& view, const QString& title);

  void CopyUrlToPasteBoardForMessage(const LightModelPtr& message);
  void ShowInFinder(const QString& path);

 private:
  // Runs the work on a pooled IMAP connection of the message's account without waiting; false
  // when the account has no pool or is no IMAP account.
  bool queueImap(const LightModelPtr& message, qint64 type, std::function<std::optional<Error>(MCOIMAPSession&)> work,
                 bool wait);
  // The texts the spam filter reads: the stored source, or for IMAP the server's copy when none
  // is stored (batch-fetched bodies keep no source); a message without either is left out.
  // Blocks: a worker only.
  static QList<QByteArray> rawMessages(const MessageCommandPorts& ports, const QList<LightModelPtr>& messages);
  // Hands the messages' raw texts to the filter as spam or as good mail, read on a worker; `then`
  // runs on the main thread once they are read (a move must wait: the server's copy is read
  // from the folder the message is in).
  void trainSpam(const QList<LightModelPtr>& messages, bool asSpam, std::function<void()> then = {});

  // The progress view of an export step, kept here on the main thread until its end, so that no
  // worker ever holds the last of it; its id, and the flag its Cancel sets.
  struct ExportStep {
    quint64 id = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  ExportStep beginExportStep(const QString& text, qint64 total);
  ExportProgressView* exportView(quint64 id) const;
  void endExportStep(quint64 id, const QString& text, bool failed);

  MessageCommandPorts ports_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::mutex printLock_;
  std::map<quint64, std::unique_ptr<ExportProgressView>> exportViews_;
  quint64 lastExportStep_ = 0;
};

}  // namespace skylark
