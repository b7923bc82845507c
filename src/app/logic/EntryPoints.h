// Where links, files and our companions' commands enter the running program: the arguments of
// the first launch and those a later launch forwards (links, files to open, `--attach` files),
// and the companions' channel. Whatever arrives before every account has loaded waits, in the
// order it came, and runs once start-up is done.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/logic/ComposerCommands.h"
#include "app/logic/OpenedFiles.h"
#include "app/logic/UrlCommands.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AddressModel;
class ExtensionChannel;
class LogicCore;
class ReaderWindows;

class EntryPoints {
 public:
  struct Hooks {
    UrlCommands::Hooks links;
    OpenedFiles::Hooks files;
    // A new message with the files attached (composer type 5).
    std::function<void(const QStringList&)> attach;
    // A new message with the files attached and the text as its body.
    std::function<void(const QStringList& files, const QString& text)> share;
    // Where share requests are made: the exchange folder's "Share".
    QString shareRoot;
    // A new message to the address (a record's "New Message" item).
    std::function<void(const std::shared_ptr<AddressModel>&)> newMessageTo;
    // Tells the user why something asked for did nothing, or did less.
    std::function<void(const QString& text)> notice;
  };

  explicit EntryPoints(Hooks hooks);
  ~EntryPoints();

  // The program's wiring on the controller: composers and readers through its window service and
  // dialogs, look-ups in its registry, message files read with the reading pane's rules. The
  // kept commands run on the main queue once the controller has started.
  // `root` fills the composer commands' hooks that only the program's root can answer (the quick
  // reply, the reply-all preference, cancelling a send).
  static std::shared_ptr<EntryPoints> forLogic(const std::shared_ptr<LogicCore>& logic,
                                               const std::function<void(ComposerCommands::Hooks&)>& root = {});
  // A launch's arguments, main thread; relative paths against `workingDirectory`. Links are
  // public: they never send, archive, delete or attach.
  void openArguments(const QStringList& arguments, const QString& workingDirectory);
  // Files the desktop hands over: sorted and opened now (after start-up, when they wait);
  // `done` gets what came of them. Problems are told to the user as well.
  void openFiles(const QStringList& paths, std::function<void(const OpenedFiles::Outcome&)> done = {});
  // Start-up has loaded every account: what waited runs now, in order. Main thread.
  void accountsLoaded();

  // Listens for our companions' commands on the local socket, with the secret kept in
  // `sharedDataFolder` (made there, mode 0600, on first use).
  Error startExtensionChannel(const QString& sharedDataFolder, const QString& serverName);
  UrlCommands& links() { return links_; }
  // A new message to the address; main thread or any.
  void newMessageTo(const std::shared_ptr<AddressModel>& address) {
    if (hooks_.newMessageTo) hooks_.newMessageTo(address);
  }
  OpenedFiles& files() { return files_; }
  // The message, source and tool windows the links and files open; the menus open theirs here too.
  std::shared_ptr<ReaderWindows> readers() const { return readers_; }
  // New messages, replies, forwards and drafts open here, for the menus, keys and bar alike.
  std::shared_ptr<ComposerCommands> composer() const { return composer_; }

 private:
  void attach(const QStringList& paths);
  void share(const QString& requestFolder);
  void tell(const QStringList& problems);

  Hooks hooks_;
  UrlCommands links_;
  OpenedFiles files_;
  std::unique_ptr<ExtensionChannel> channel_;
  std::shared_ptr<ReaderWindows> readers_;
  std::shared_ptr<ComposerCommands> composer_;
  // Blocks queued for later see through it whether this object is still there.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace skylark
