// The links other programs hand to Skylark: "mailto:" links and the commands of the program's own
// scheme "skylark", taken apart and run, and held back until every account has loaded. Public
// links (from any program or web page) may only open things; sending, archiving, deleting and
// attaching files are for our companion programs over their own channel.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/logic/ComposerCommands.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class AccountsController;
class FolderModel;
class LightModel;

class UrlCommands {
 public:
  struct Hooks {
    // The controller's operations the commands run.
    std::function<void(const QString& url)> mailto;
    std::function<void(const QString& url, CommandOrigin origin)> compose;
    std::function<Error(const QString& url, CommandOrigin origin)> send;
    std::function<void(const QString& title, const QString& link)> mailLink;
    std::function<void(const std::shared_ptr<LightModel>&)> selectMessage;  // on the main thread
    // Archives out of the account's standard folder (the Inbox for 0); how many were archived.
    std::function<int(const QList<std::shared_ptr<LightModel>>&, qint64 fromStandardFolder)> archive;
    std::function<void(const QList<std::shared_ptr<LightModel>>&, qint64 standardFolder)> moveToStandardFolder;
    std::function<void(const QList<std::shared_ptr<LightModel>>&)> reply;
    std::function<void(const std::shared_ptr<LightModel>&)> open;
    std::function<void(const std::shared_ptr<FolderModel>&)> refreshMails;
    std::function<void()> activate;  // brings the program to the front
    // The message of the account with that address (letter case ignored) and that Message-ID.
    std::function<std::shared_ptr<LightModel>(const QString& mail, const QString& messageId)> findMessage;
    std::function<std::shared_ptr<FolderModel>(const std::shared_ptr<LightModel>&, qint64 code)> standardFolder;
    // Tells the user why a link did nothing it asked for.
    std::function<void(const QString& text)> notice;
    // Where the commands run (the background queue) and how the 1 s pause before a refresh waits.
    std::shared_ptr<DispatchQueue> background;
    std::function<void(std::chrono::milliseconds)> pause;
  };

  enum class Outcome { Ignored, Queued, Run, Refused };

  // What became of a command, for the companion that sent it: done (with the Message-ID of the
  // message it named, when it named one), or refused with a reason the companion can show.
  struct Verdict {
    bool ok = false;
    QString id;
    QString reason;
    static Verdict done(QString id = {}) { return {true, std::move(id), {}}; }
    static Verdict refused(QString reason) { return {false, {}, std::move(reason)}; }
  };
  // Called once per command, on any thread, after the command was checked (for a command held
  // until the accounts load, once it has run).
  using Answer = std::function<void(const Verdict&)>;

  explicit UrlCommands(Hooks hooks);

  // One URL, on the main thread. Before accountsLoaded() it is kept and run then, in order.
  // `answer`, when given, hears the verdict.
  Outcome getUrl(const QString& text, CommandOrigin origin, Answer answer = {});
  // The mail-a-link request: a new message with the title as subject and the link in the body.
  void handleMailLink(const QString& title, const QString& link);
  // Start-up has loaded every account: the kept URLs and blocks run now, in the order they came,
  // and later ones at once.
  void accountsLoaded();
  // Runs the block once every account has loaded (at once when they have), in order with the
  // kept URLs: the files a launch opens wait with its links.
  void whenLoaded(Block block);
  bool loaded() const;

  // The message a command's "mail" and "messageid" name; null when either is missing or nothing
  // matches. It waits for the account's database: any thread but the main one (the commands call
  // it on the background queue).
  std::shared_ptr<LightModel> messageForUrl(const QString& text) const { return messageForUrl(*hooks_, text); }

  // The scheme (lower-cased) and the host as written of a URL text; nothing for text that is not
  // a URL.
  struct Parts {
    QString scheme;
    QString host;
  };
  static std::optional<Parts> parse(const QString& text);
  // A folder code from "folderstandardid"; 0 when missing, empty, not a number or 0.
  static qint64 folderStandardId(const QString& text);

  // The registry's look-up of the message a command names.
  static std::shared_ptr<LightModel> findInRegistry(const AccountsController& registry, const QString& mail,
                                                    const QString& messageId);

 private:
  using HooksRef = std::weak_ptr<const Hooks>;
  static std::shared_ptr<LightModel> messageForUrl(const Hooks& hooks, const QString& text);
  Outcome run(const QString& text, CommandOrigin origin, const Answer& answer);
  Outcome refuse(const QString& command, const Answer& answer);
  void archiveOrDelete(const QString& text, bool archive, const Answer& answer);
  // The blocks queued to the background and then the main queue hold the hooks weakly: one that
  // runs after the commands are gone does nothing, one running then keeps them until it returns.
  void onBackground(std::function<void(const Hooks&)> block);
  static void onMain(const Hooks& hooks, HooksRef weak, std::function<void(const Hooks&)> block);

  std::shared_ptr<const Hooks> hooks_;
  mutable std::mutex mutex_;
  bool loaded_ = false;
  QList<Block> waiting_;
};

}  // namespace skylark
