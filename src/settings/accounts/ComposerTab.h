// The account sheet's Composer tab: the shown account's composing defaults (rich and plain fonts
// and sizes, the text colour, the composer type, right-to-left, formatting, reply quoting, quick
// reply, signatures in replies, the default replier). A change goes into the account at once and
// is written off the main thread, one write per account in flight with the latest settings; a
// dragged colour writes once it settles. A refused write shows in the error line, in the store's
// words, and the tab shows the stored values again.
#pragma once

#include <QHash>

#include <functional>
#include <memory>

#include "settings/accounts/AccountSheetTab.h"
#include "settings/accounts/RecordSaves.h"

class QTimer;

namespace skylark {

class AccountModel;
struct AccountSettings;
class ConfigController;
class KButton;
class KCheckBox;
class KColorWell;
class KPopUpButton;
class KTextField;

class ComposerTab : public AccountSheetTab {
 public:
  // How long a colour must stay before it is written.
  static constexpr int kColourSettleMs = 300;

  ComposerTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports);
  ~ComposerTab() override;

  void Refresh() override;
  // Applies a change to the shown account and asks for its write.
  void change(const std::function<void(AccountSettings&)>& edit);
  QString errorText() const;
  int writes() const { return writes_; }
  bool busy() const { return !running_.isEmpty(); }

  KPopUpButton *fontPopUpBtn = nullptr, *fontSizePopUpBtn = nullptr, *popBoxComposerTypeBtn = nullptr;
  KPopUpButton *fontPopUpBtnPlain = nullptr, *fontSizePopUpBtnPlain = nullptr, *popreplyOptionsBtn = nullptr;
  KColorWell* colorWellDefaultFont = nullptr;
  KCheckBox *rtl = nullptr, *preserveFormattingBtn = nullptr, *quickreplyDefault = nullptr;
  KCheckBox *useSignatureQuickReplyBut = nullptr, *useSignatureReplyBut = nullptr, *useDefaultReplierBut = nullptr;
  KTextField* errorLine = nullptr;

 private:
  std::shared_ptr<AccountModel> shown() const;
  void build();
  void save(const std::shared_ptr<AccountModel>& account);

  QTimer* colourTimer_ = nullptr;
  std::shared_ptr<AccountModel> colourAccount_;
  QHash<const AccountModel*, bool> running_;  // a write on its way; true: another one is wanted
  QHash<const AccountModel*, RecordSaves::Kept> stored_;  // what the record holds while writes are on their way
  int writes_ = 0;
  bool refreshing_ = false;
};

}  // namespace skylark
