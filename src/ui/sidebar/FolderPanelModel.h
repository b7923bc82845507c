// What the panel that creates and renames folders decides, without its widgets: the heading, the
// full name a typed name makes (trimmed; joined under the parent with the account's delimiter,
// refused where the delimiter is empty), the duplicate test in both modes, and the account's
// answer. The account call runs off the main thread through the port, with values only; its
// answer comes back on the main thread to a panel that may have gone (the owner checks).
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace skylark {

// The panel's folders and account, as values read on the main thread when the panel opens.
struct FolderPanelInput {
  bool realAccount = false;  // false: none, or the All Accounts aggregate
  bool exchange = false;
  QString delimiter = QStringLiteral("/");
  bool renaming = false;
  QString folderPath;         // renaming: the folder's full path
  QString folderShownName;    // renaming an Exchange folder: its display name
  bool hasParent = false;
  QString parentPath;         // creating under a parent: its full path
  QStringList existingPaths;  // every folder of the account, by full path
  bool colorWell = false;     // the account's colour theme lets each folder have its own colour
  QColor color;
};

// Carries the panel's request to the account; each answer comes on the main thread.
class FolderPanelAccount {
 public:
  virtual ~FolderPanelAccount() = default;
  // A new folder of that full name (for Exchange the bare name, the parent going apart).
  virtual void create(const QString& fullName, std::function<void(bool made)> done) = 0;
  // `newName` empty: the name stays; the colour (when the well shows) and the row are saved.
  virtual void rename(const QString& newName, const QColor& color, bool saveColor, std::function<void(bool renamed)> done) = 0;
};

class FolderPanelModel {
 public:
  enum class State { editing, busy, done };

  FolderPanelModel(FolderPanelInput input, std::shared_ptr<FolderPanelAccount> account);
  ~FolderPanelModel() { *alive_ = false; }  // a late answer finds no panel

  const FolderPanelInput& input() const { return in_; }
  QString heading() const;
  QString initialText() const;
  // Done is offered while the trimmed text is not empty (and at opening, whatever it holds).
  static bool offersDone(const QString& text) { return !text.trimmed().isEmpty(); }
  // The full name the text makes; empty when it makes none.
  QString folderString(const QString& text) const;
  bool isPresent(const QString& fullName) const;

  // Done with the field's text: answers at once; an error shows in `error()`, or the account
  // is asked (state busy) and `finished` runs on its answer.
  void done(const QString& text, const QColor& color);
  State state() const { return state_; }
  const QString& error() const { return error_; }
  // Runs when the state or the error changed (after an answer too).
  void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  void answer(bool ok, const QString& failure);

  FolderPanelInput in_;
  std::shared_ptr<FolderPanelAccount> account_;
  State state_ = State::editing;
  QString error_;
  std::function<void()> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace skylark
