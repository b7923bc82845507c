// Fake ports for the window bar's tests: a selection of messages, capability answers, commands and
// marks recorded, quick filters and accounts held in the fake.
#pragma once

#include "model/LightModel.h"
#include "ui/main/BarPorts.h"

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace skylark::testing {

// Stands in for the application behind the bar: a test sets the public fields, the queries answer
// from them or with fixed values, and the commands are appended to lists the test reads
// afterwards. Commands do not feed back into the answers, so after setQuickFilter or selectAccount
// the test itself has to change filters or account if the bar should see a new state.
class FakeBarPorts final : public BarPorts {
 public:
  std::optional<BarFolderTitle> title;
  Messages list, focused;
  bool archivable = true, trashable = true;
  // Messages lying in a spam folder, by identity.
  QList<const LightModel*> inSpam;
  bool commandsExist = true;
  std::vector<BarCommand> ran;
  std::vector<std::pair<Messages, int>> marks;
  QStringList notAvailableNames;
  bool listExists = true, filtering = false;
  QuickFilterState filters;
  std::vector<std::pair<qint64, qint64>> filterSets;
  std::optional<BarAccount> account;
  std::vector<std::any> selectedAccounts;

  std::optional<BarFolderTitle> folderTitle() const override { return title; }
  bool isSelectedFolder(const std::shared_ptr<void>&) const override { return true; }
  Messages listSelection() const override { return list; }
  // An empty focused falls back to list, so a test that needs the two to differ must fill focused.
  Messages focusedSelection() const override { return focused.isEmpty() ? list : focused; }
  bool canArchive(const Messages& m) const override { return archivable && !m.isEmpty(); }
  bool canTrash(const Messages& m) const override { return trashable && !m.isEmpty(); }
  // One message from inSpam makes the answer false for a mixed selection; an empty selection gives
  // true, unlike canArchive and canTrash. Messages are matched by address, so equal content does
  // not count.
  bool canSpam(const Messages& m) const override {
    for (const auto& x : m)
      if (inSpam.contains(x.get())) return false;
    return true;
  }
  bool canRun(BarCommand) const override { return commandsExist; }
  // Recorded whatever commandsExist says, so a test can tell whether the caller respected canRun.
  void run(BarCommand c) override { ran.push_back(c); }
  void markMessages(const Messages& m, int code) override { marks.emplace_back(m, code); }
  void notAvailable(const QString& what) override { notAvailableNames << what; }
  bool hasMessageList() const override { return listExists; }
  bool isFiltering() const override { return filtering; }
  QuickFilterState quickFilters() const override { return filters; }
  SearchScopes scopes;
  QStringList searches;  // each search's content as "Kind:value" items joined by " + "; "<cancel>" for each end
  QList<QList<std::shared_ptr<SearchModel>>> contents;
  SearchSuggestionSources sources;
  SearchScopes searchScopes() const override { return scopes; }
  void globalSearch(const QList<std::shared_ptr<SearchModel>>& content) override {
    QStringList items;
    for (const auto& m : content) {
      const QStringList texts = m->TextsForSearch();
      // An item of type kSearchAny is logged as its bare value, for example "invoice", without a
      // kind in front.
      items << (m->type == kSearchAny ? texts.value(1) : texts.value(0) + u':' + texts.value(1));
    }
    searches << items.join(QStringLiteral(" + "));
    contents << content;
  }
  SearchSuggestionSources suggestionSources() override { return sources; }
  // Only searches grows here, so after a cancel the indexes of searches and contents no longer
  // match.
  void cancelGlobalSearch() override { searches << QStringLiteral("<cancel>"); }
  void setQuickFilter(qint64 tag, qint64 value) override { filterSets.emplace_back(tag, value); }
  QList<AccountsMenuEntry> accounts() const override {
    AccountsMenuEntry all;
    all.userName = QStringLiteral("All Accounts");
    all.isAll = true;
    all.account = QStringLiteral("all");
    AccountsMenuEntry one;
    one.userName = QStringLiteral("user1");
    one.rowid = 1;
    // Held as a QString so that a test can any_cast<QString> what comes back in selectedAccounts.
    one.account = QStringLiteral("user1");
    return {all, one};
  }
  std::optional<BarAccount> selectedAccount() const override { return account; }
  void selectAccount(const std::any& a) override { selectedAccounts.push_back(a); }
};

}  // namespace skylark::testing
