// The account edit sheet's More tab: the per-account settings that are not server settings (IDLE,
// the two refresh intervals, the new-mail notice and its sound, the folder-label palette and the
// custom label colour, the address copied into new mail, what is fetched ahead and how far back,
// the Exchange and Gmail switches) and two maintenance actions. It keeps no account: each action
// takes the account the sheet shows when it runs, writes the change into it at once and stores
// the record on the worker; there is no Save button. A refused write is said under the rows, in
// the store's words, and the rows show the stored values again.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/AccountSheetTab.h"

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
class RecordSaves;
class ThemeColorController;

class MoreTab : public AccountSheetTab {
 public:
  // The Sent Mail address is stored once this long after the last keystroke that leaves it valid.
  static constexpr int kAddressSaveDelayMs = 500;

  struct Choice {
    const char* title;
    qint64 tag;
    const char* value;  // the stored string of the sounds and copy modes, else null
  };
  static const QList<Choice>& intervals();
  static const QList<Choice>& sounds();
  static const QList<Choice>& copyModes();
  static const QList<Choice>& serverDeletions();
  static const QList<Choice>& fetchSpans();
  // The oldest date, in seconds since 1970, that a fetch span reaches back to from `now` in local
  // calendar terms; 0 for "All Messages" (no limit).
  static double fetchLimit(qint64 tag, const QDateTime& now);

  MoreTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports);
  ~MoreTab() override;

  // Shows the shown account: the rows its kind has and each control's value.
  void Refresh();
  // The colour well and its two buttons are there only under the custom palette.
  void ValidateCustomColors();
  // "Rebuild POP3": the shown POP account's rebuild, with its sheet over the window.
  // The consent step for the account's Google contacts, in the browser.
  void allowContacts();
  void Rebuild();
  // The clock the fetch spans count back from (the tests fix it).
  void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

  // Saves handed to the worker, by kind, and those that have not ended yet.
  int quietSaves() const { return quietSaves_; }
  int announcedSaves() const { return announcedSaves_; }
  int pendingWrites() const { return pendingWrites_; }

  KTextField *textFieldIdle = nullptr, *textInbox = nullptr, *textFolders = nullptr, *textNotify = nullptr,
             *textSound = nullptr, *textColor = nullptr, *textSent = nullptr, *textInit = nullptr, *textFetch = nullptr,
             *exchangeSenderText = nullptr, *gmailContactsText = nullptr, *gmailBehavior = nullptr,
             *exchangeFlagsField = nullptr, *resetAccount = nullptr, *bccFieldSmtp = nullptr;
  KCheckBox *idleBtn = nullptr, *notificationCenter = nullptr, *downloadBodyBtn = nullptr, *downloadAttachBtn = nullptr,
            *exchangesender = nullptr, *gmailContacts = nullptr, *gmailBehaviorEnabled = nullptr,
            *exchangeFlagsBtn = nullptr;
  KPopUpButton *popUpdateInbox = nullptr, *popUpdateFolders = nullptr, *popBoxBtn = nullptr, *popBoxBtnTheme = nullptr,
               *popBoxBtnBccCC = nullptr, *popFetchTime = nullptr, *popOldMessagesBoxBtn = nullptr;
  KColorWell* colorWell = nullptr;
  KButton *applyBtn = nullptr, *resetBtn = nullptr, *btn2 = nullptr, *allowContactsBtn = nullptr, *VacumData = nullptr;
  // The last rebuild's last line, beside "Rebuild POP3".
  KTextField* rebuildLine = nullptr;
  // Why the last change could not be stored; hidden while the record holds what the tab shows.
  KTextField* saveLine = nullptr;
  // The rebuild's sheet while it is up.
  Panel* rebuildSheet() const { return rebuildSheet_.data(); }

 private:
  enum class Save { quiet, announced };
  std::shared_ptr<AccountModel> shown() const;
  void build();
  void usage(const char* event) const;
  // Changes the shown account's settings and stores the record on the worker.
  void change(const std::function<void(AccountSettings&)>& edit, Save kind, const char* event = nullptr);
  // Stores the record on the worker after `work` (also on the worker) has run.
  void save(const std::shared_ptr<AccountModel>& account, Save kind, std::function<void()> work = {},
            std::function<void()> after = {});
  void saveEnded(const std::shared_ptr<AccountModel>& account, const Error& error);
  void changeSound(const QString& value);
  void changePalette(qint64 code);
  void applyCustomColor(bool reset);
  void fetchTime(qint64 tag);
  void addressTyped();
  void storeAddress();
  void clearAccount();

  std::shared_ptr<const ThemeColorController> palettes_;
  std::function<QDateTime()> now_;
  QTimer* addressTimer_ = nullptr;
  int quietSaves_ = 0, announcedSaves_ = 0, pendingWrites_ = 0;
  std::unique_ptr<RecordSaves> saves_;
  QPointer<Panel> rebuildSheet_;
  std::weak_ptr<AccountModel> rebuiltAccount_;
};

}  // namespace skylark
