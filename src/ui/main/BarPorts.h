// What the window bar and its quick-filter bar and account picker read and ask of the program: the
// selected folder's title, the list's selection and quick filters, the message commands and the
// accounts. The composition root answers from the application controller; tests answer with fakes.
#pragma once

#include "model/SearchModel.h"
#include "platform/ui/AccountsMenu.h"
#include "platform/ui/KImage.h"
#include "ui/main/SearchSuggestions.h"

#include <QList>
#include <QString>

#include <any>
#include <memory>
#include <optional>

namespace skylark {

class LightModel;

struct BarFolderTitle {
  QString name;      // the folder's cleaned name
  qint64 count = 0;  // for a virtual folder, the rows the list shows
  bool hidden = false;
};

// The list's quick filters (1 on, 0 off; the flag colour code; the scope's sender id).
struct QuickFilterState {
  qint64 unread = 0, flagged = 0, attach = 0, thread = 0, flag = 0, addrFromId = 0;
  int selectedCount = 0;
};

// Where the list's search looks: the check marks of the scope items (tags 1 to 4) sent to the bar.
struct SearchScopes {
  bool subject = false, body = false, email = false, attachment = false;
};

// The selected account as the picker shows it.
struct BarAccount {
  bool isAll = false;  // the All Accounts aggregate
  KImage picture;      // its profile picture
};

enum class BarCommand { NewMessage, Refresh, Reply, ReplyAll, QuickReply, Forward, Archive, Trash };

class BarPorts {
 public:
  using Messages = QList<std::shared_ptr<LightModel>>;
  virtual ~BarPorts() = default;

  // Nothing while no folder is selected: the title then keeps what it showed.
  virtual std::optional<BarFolderTitle> folderTitle() const = 0;
  // Whether a count notification's object is the selected folder.
  virtual bool isSelectedFolder(const std::shared_ptr<void>& object) const = 0;

  // The list's selection, which enables the message buttons.
  virtual Messages listSelection() const = 0;
  // The messages the commands act on: the focused table's selection, else the list's.
  virtual Messages focusedSelection() const = 0;
  virtual bool canArchive(const Messages& messages) const = 0;
  virtual bool canTrash(const Messages& messages) const = 0;
  virtual bool canSpam(const Messages& messages) const = 0;

  // Whether the command exists yet; one that does not says so when pressed.
  virtual bool canRun(BarCommand command) const = 0;
  virtual void run(BarCommand command) = 0;
  // Marks exactly these messages (5 spam, 6 not spam).
  virtual void markMessages(const Messages& messages, int code) = 0;
  // A command still to come, pressed: the program shows that it is not available yet.
  virtual void notAvailable(const QString& what) = 0;

  // The message list with its quick filters; without one the filter buttons are off.
  virtual bool hasMessageList() const = 0;
  virtual bool isFiltering() const = 0;
  virtual QuickFilterState quickFilters() const = 0;
  // tag 1 unread, 2 starred, 3 attachment, 4 conversations, 6 sender scope, 7 flag colour; then
  // the list reloads.
  virtual void setQuickFilter(qint64 tag, qint64 value) = 0;
  virtual SearchScopes searchScopes() const = 0;
  // The search field's content (its tokens, then the typed text as free text) as the list's
  // global search, in the Search folder; and its end: the folder shown before it comes back with
  // the keyboard in the list.
  virtual void globalSearch(const QList<std::shared_ptr<SearchModel>>& content) = 0;
  // What the field's suggestions are made from: people and the selected account's folders.
  virtual SearchSuggestionSources suggestionSources() { return {}; }
  virtual void cancelGlobalSearch() = 0;
  // A click into the search field: the Search folder is shown (its results come with the first
  // search), the folder shown before it kept for the search's end.
  virtual void enterGlobalSearch() {}
  // Down (or Up) in an empty search field: the keyboard to the sidebar's standard folders and
  // their next (or previous) row.
  virtual void focusFolders(bool /*down*/) {}
  // Tab from a search field whose list is closed: the keyboard to the message list, its next row.
  virtual void focusMessageList() {}

  // The account picker.
  virtual QList<AccountsMenuEntry> accounts() const = 0;
  // The selected account; nothing when none is selected (the picker keeps its picture).
  virtual std::optional<BarAccount> selectedAccount() const = 0;
  virtual void selectAccount(const std::any& account) = 0;
};

}  // namespace skylark
