// The account edit sheet's tab view: six tabs for a mail account (User, Mapping, Alias,
// Signature, Composer, More), or the local-account view in their place for a local account. It
// shows the account chosen in the Accounts pane and reloads its tabs, always on the main queue
// and one reload per trigger: a new choice, an account switched on or off, a forced refresh.
#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "settings/accounts/AccountSheetPorts.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class AdvancedTab;
class MappingTab;
class MoreTab;
class SignTab;
class AliasTab;
class ComposerTab;
class ConfigController;
class KTabView;
class LocalTab;

inline const QString kRefreshAccountTabs = QStringLiteral("REFRESHACCOUNTTABS");

class AccountRightView : public FlippedView {
 public:
  static constexpr double kTabWidth = 540;
  AccountRightView(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports);
  ~AccountRightView() override;

  // Queues one reload of the visible view on the main queue and returns.
  void Refresh();
  KTabView* tabsViews() const { return tabs_; }
  AdvancedTab* advTab() const { return adv_; }
  MappingTab* mapTab() const { return map_; }
  MoreTab* moreTab() const { return more_; }
  SignTab* signTab() const { return sign_; }
  AliasTab* aliasTab() const { return alias_; }
  ComposerTab* composerTab() const { return composer_; }
  LocalTab* localtab() const { return local_; }
  // How many reloads have run (each trigger makes one).
  int refreshCount() const { return refreshes_; }

 private:
  void refreshNow();
  void buildTabs();

  std::shared_ptr<ConfigController> config_;
  AccountSheetPorts ports_;
  KTabView* tabs_ = nullptr;
  AdvancedTab* adv_ = nullptr;
  MappingTab* map_ = nullptr;
  MoreTab* more_ = nullptr;
  SignTab* sign_ = nullptr;
  AliasTab* alias_ = nullptr;
  ComposerTab* composer_ = nullptr;
  LocalTab* local_ = nullptr;
  // The tabs still to come with their own parts reload nothing yet.
  std::vector<std::function<void()>> refreshers_;
  std::vector<NotificationCenter::Token> observers_;
  int refreshes_ = 0;
};

}  // namespace skylark
