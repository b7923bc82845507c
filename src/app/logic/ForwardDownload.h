// Before a forward whose files are not all on this computer: their download, then the check of
// what came. The composer opens once every file is in; a file that did not come is named, and the
// user forwards without it or not at all. Nothing is taken for downloaded because a download
// ended. Main thread; the download itself runs on the account's connections.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "model/ModelServices.h"
#include "platform/foundation/Error.h"

namespace skylark {

class ForwardDownload final : public std::enable_shared_from_this<ForwardDownload> {
 public:
  enum class State { Downloading, Missing, Forwarded, Cancelled };
  struct Ports {
    // Starts the download of all the message's attachments; `done` on any thread. False: none was
    // started (an account that downloads none, or one already on its way).
    std::function<bool(const LightModelPtr&, std::function<void(const Error&)> done)> download;
    // Stops the download `download` started (its `done` still comes).
    std::function<void(const LightModelPtr&)> stopDownload;
    // Opens the forward's composer (main thread).
    std::function<void(const LightModelPtr&)> openComposer;
  };

  static std::shared_ptr<ForwardDownload> create(LightModelPtr message, Ports ports);

  // Starts the download; the state follows on the main thread.
  void start();
  // The sheet's Cancel: nothing opens, and a download under way is stopped.
  void cancel();
  // "Forward without them": the composer opens with the files that came.
  void forwardWithout();

  State state() const { return state_; }
  const LightModelPtr& message() const { return message_; }
  // The message's ordinary files, by name, and those still not on this computer, as last read
  // (off the main thread: reading a message's parts may wait for its store).
  const QStringList& files() const { return files_; }
  const QStringList& missing() const { return missing_; }
  // Both read from the message now; blocks (any thread but the main one).
  static QStringList filesOf(const LightModelPtr& message, bool missingOnly);
  // The download's own error, when it gave one (after a cancel too, once it has ended).
  const Error& error() const { return error_; }
  // What the sheet says now.
  QString statusText() const;

  // The state changed (main thread).
  std::function<void()> changed;

 private:
  ForwardDownload(LightModelPtr message, Ports ports) : message_(std::move(message)), ports_(std::move(ports)) {}
  void finished(const Error& error);
  void setState(State state);

  LightModelPtr message_;
  Ports ports_;
  State state_ = State::Downloading;
  bool started_ = false;  // the download port took the download
  Error error_;
  QStringList files_, missing_;
};

}  // namespace skylark
