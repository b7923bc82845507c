// The Composer tab's controls and its writes.
#include "settings/accounts/ComposerTab.h"

#include <QFontDatabase>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/RecordSaves.h"

namespace skylark {

namespace {

// Builds the controls for an account's composing settings and brings each change into its record.
// Pop-ups and check boxes go through change(), which edits the settings in memory and calls
// save(); the colour well edits them directly and calls save() from a timer. save() stores on the
// worker and returns to the main queue with the answer. running_ and stored_, both keyed by
// account pointer, limit each account to one write at a time and keep the values a refused change
// goes back to. Refresh() goes the other way, from the settings to the controls.
QList<KPopUpItem> itemsOf(const QStringList& titles, const QList<qint64>& tags = {}) {
  QList<KPopUpItem> out;
  for (int i = 0; i < titles.size(); ++i) {
    KPopUpItem item;
    item.title = titles[i];
    // A title without a tag gets its index: without tags the second title gets 1, while in the
    // size list the seventh title, "16", gets the tag 16.
    item.tag = i < tags.size() ? tags[i] : i;
    item.representedObject = titles[i];
    out << item;
  }
  return out;
}

// Each number is both title and tag in the size pop-ups, so a chosen item's tag is the size
// itself.
const QList<int> kSizes = {9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 36};

}  // namespace

ComposerTab::ComposerTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
    : AccountSheetTab(frame, std::move(config), std::move(ports)) {
  setObjectName(QStringLiteral("ComposerTab"));
  build();
}

// The timer is a child object, so it still exists in this body, but its timeout could no longer
// arrive once the tab is destroyed.
ComposerTab::~ComposerTab() {
  // A colour still settling is written now.
  if (colourTimer_->isActive() && colourAccount_) save(colourAccount_);
}

std::shared_ptr<AccountModel> ComposerTab::shown() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

void ComposerTab::build() {
  const auto label = [this](double y, const QString& text) {
    auto* l = new KTextField(QRectF(-10, y, 200, 20), KTextField::kLabel);
    l->setStringValue(text);
    l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
  };
  const auto pop = [this](const QRectF& r, const QString& menu, const QList<KPopUpItem>& items,
                          std::function<void(AccountSettings&, const KPopUpItem&)> write) {
    auto* p = new KPopUpButton(r);
    p->setMenuName(menu);
    p->setItems(items);
    p->setAction([this, write](KPopUpButton* sender) {
      const KPopUpItem* item = sender->selectedItem();
      // refreshing_ is set while Refresh() fills the controls, so a selection made there is not
      // taken for the user's change.
      if (!item || refreshing_) return;
      const KPopUpItem chosen = *item;
      change([write, chosen](AccountSettings& s) { write(s, chosen); });
    });
    addSubview(p);
    return p;
  };
  // The pointer to member lets one helper serve every check box: with &AccountSettings::rtl the
  // action writes s.rtl.
  const auto check = [this](double y, const QString& title, bool AccountSettings::*field) {
    auto* b = new KCheckBox(QRectF(200, y, 300, 30));
    b->setTitle(title);
    b->setActionBlock([this, field](KButton* sender) {
      const bool on = sender->state() == kOnState;
      change([field, on](AccountSettings& s) { s.*field = on; });
    });
    addSubview(b);
    return b;
  };
  QStringList families = QFontDatabase::families();
  // Compared without letter case, so names in small letters stand among the others and not after
  // them.
  std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  QStringList sizes;
  for (int s : kSizes) sizes << QString::number(s);
  QList<qint64> sizeTags(kSizes.begin(), kSizes.end());
  label(25, L("Rich Text Font:"));
  fontPopUpBtn = pop(QRectF(200, 20, 150, 30), QStringLiteral("FontsMenu"), itemsOf(families),
                     [](AccountSettings& s, const KPopUpItem& i) { s.customFont = i.title; });
  fontSizePopUpBtn = pop(QRectF(360, 20, 55, 30), QStringLiteral("FontsSizeMenu"), itemsOf(sizes, sizeTags),
                         [](AccountSettings& s, const KPopUpItem& i) { s.customSize = double(i.tag); });
  colorWellDefaultFont = new KColorWell(QRectF(420, 26, 22, 22));
  addSubview(colorWellDefaultFont);
  colourTimer_ = new QTimer(this);
  colourTimer_->setSingleShot(true);
  colourTimer_->setInterval(kColourSettleMs);
  // Saves the account the colour was put into, which need not be the shown one by the time the
  // timer fires.
  connect(colourTimer_, &QTimer::timeout, this, [this] {
    if (colourAccount_) save(colourAccount_);
  });
  colorWellDefaultFont->setChangeHandler([this](KColorWell* well) {
    const auto account = shown();
    if (!account || refreshing_) return;
    const QColor colour = well->color();
    account->updateSettings([colour](AccountSettings& s) { s.customColorFontHtml = colour; });
    // Each step of a drag is in the account at once; the row is written once it settles.
    colourAccount_ = account;
    // Starting a running timer begins its interval again: steps at 0, 100 and 250 ms lead to one
    // save at about 550 ms.
    colourTimer_->start();
  });
  label(56, L("Default Composer type:"));
  // The index tags are what the settings store, so "Markdown" is kept as 2. Changing the order of
  // the titles would change what stored values mean; translating them does not.
  popBoxComposerTypeBtn = pop(QRectF(200, 50, 200, 30), QStringLiteral("ComposerMenu"),
                              itemsOf({L("Rich Editor"), L("Plain Text"), L("Markdown")}),
                              [](AccountSettings& s, const KPopUpItem& i) { s.textOnlyxyz = i.tag; });
  rtl = check(79, L("Right-to-left Composer"), &AccountSettings::rtl);
  label(117, L("Plain Text Font:"));
  fontPopUpBtnPlain = pop(QRectF(200, 110, 150, 30), QStringLiteral("FontsMenup"), itemsOf(families),
                          [](AccountSettings& s, const KPopUpItem& i) { s.customFontPlain = i.title; });
  fontSizePopUpBtnPlain = pop(QRectF(360, 110, 55, 30), QStringLiteral("FontsSizeMenuPlain"), itemsOf(sizes, sizeTags),
                              [](AccountSettings& s, const KPopUpItem& i) { s.customSizePlain = double(i.tag); });
  preserveFormattingBtn = check(145, L("Preserve formatting"), &AccountSettings::preserveFormatting);
  // Stored by index as well: the order of these titles fixes the values of replyMode.
  popreplyOptionsBtn = pop(QRectF(200, 180, 300, 30), QStringLiteral("popreplyOptionsBtnMenu"),
                           itemsOf({L("Include original quoted email in reply"), L("Include original email in reply"),
                                    L("Do not include original email in reply")}),
                           [](AccountSettings& s, const KPopUpItem& i) { s.replyMode = i.tag; });
  quickreplyDefault = check(210, L("Quick Reply by Default"), &AccountSettings::quickreplyDefault);
  useSignatureQuickReplyBut = check(240, L("Signature in Quick Reply"), &AccountSettings::useSignatureQuickReply);
  useSignatureReplyBut = check(270, L("Signature in Reply"), &AccountSettings::useSignatureReply);
  useDefaultReplierBut = check(300, L("Use as Default Replier (Ignore aliases)"), &AccountSettings::defaultReplier);
  errorLine = new KTextField(QRectF(20, 340, 480, 22), KTextField::kLabel);
  errorLine->setTextColor(QColor(200, 30, 30));
  errorLine->setHidden(true);
  addSubview(errorLine);
}

void ComposerTab::Refresh() {
  const auto account = shown();
  if (!account) return;
  refreshing_ = true;
  // One copy of the settings fills all the controls, so they show the same state.
  const AccountSettings s = account->settings();
  // A stored font that is not in the list leaves the pop-up without a selection, so it does not go
  // on showing the previous account's font.
  if (!fontPopUpBtn->selectItemWithTitle(s.customFont)) fontPopUpBtn->selectItemAtIndex(-1);
  // Tags are whole numbers, so the stored size is cut: 12.5 selects the tag 12.
  fontSizePopUpBtn->selectItemWithTag(qint64(s.customSize));
  colorWellDefaultFont->setColor(s.customColorFontHtml);
  popBoxComposerTypeBtn->selectItemWithTag(s.textOnlyxyz);
  rtl->setState(s.rtl ? kOnState : kOffState);
  if (!fontPopUpBtnPlain->selectItemWithTitle(s.customFontPlain)) fontPopUpBtnPlain->selectItemAtIndex(-1);
  fontSizePopUpBtnPlain->selectItemWithTag(qint64(s.customSizePlain));
  preserveFormattingBtn->setState(s.preserveFormatting ? kOnState : kOffState);
  popreplyOptionsBtn->selectItemWithTag(s.replyMode);
  quickreplyDefault->setState(s.quickreplyDefault ? kOnState : kOffState);
  useSignatureQuickReplyBut->setState(s.useSignatureQuickReply ? kOnState : kOffState);
  useSignatureReplyBut->setState(s.useSignatureReply ? kOnState : kOffState);
  useDefaultReplierBut->setState(s.defaultReplier ? kOnState : kOffState);
  refreshing_ = false;
}

QString ComposerTab::errorText() const { return errorLine->isHidden() ? QString() : errorLine->stringValue(); }

void ComposerTab::change(const std::function<void(AccountSettings&)>& edit) {
  const auto account = shown();
  if (!account) return;
  // With no write on its way the account is as its record holds it: a refused write goes back there.
  if (!running_.contains(account.get())) stored_.insert(account.get(), RecordSaves::capture(*account));
  // Must follow the capture above; otherwise stored_ would already hold the new value and a
  // refusal would have nothing to go back to.
  account->updateSettings(edit);
  save(account);
}

void ComposerTab::save(const std::shared_ptr<AccountModel>& account) {
  if (!account || !ports_.worker) return;
  if (running_.contains(account.get())) {
    // However many changes arrive during a write, they set the same flag and lead to one further
    // write.
    running_[account.get()] = true;
    return;
  }
  running_.insert(account.get(), false);
  const auto registry = ports_.registry ? ports_.registry() : nullptr;
  QPointer<ComposerTab> self(this);
  // The record is read when the write runs: the latest settings go, however many changes came.
  ports_.worker->async([self, account, registry] {
    const RecordSaves::Kept written = RecordSaves::capture(*account);
    // A missing registry becomes an error here and takes the same path as a refusal by the store.
    const Error error = registry ? RecordSaves::store(*registry, account, false)
                                 : Error(kSkylarkErrorDomain, 7, QStringLiteral("The account database is not open"));
    // The job itself leaves the maps and controls alone; they are touched back on the main queue,
    // so they need no lock.
    MainQueue::shared()->async([self, account, written, error] {
      if (!self) return;
      ++self->writes_;
      const bool ok = error.ok();
      self->errorLine->setStringValue(ok ? QString() : error.description);  // the store's words
      self->errorLine->setHidden(ok);
      const bool again = self->running_.value(account.get());
      // Must come before the save() below, which would otherwise find the account still running,
      // set the flag and return without queueing a write.
      self->running_.remove(account.get());
      // Say font A is stored, B is being written and C is chosen meanwhile. If B was captured and
      // succeeds, stored_ moves from A to B, and a refusal of C then goes back to B.
      if (ok) self->stored_.insert(account.get(), written);
      // A refusal is not undone while another write is wanted, as restoring now would overwrite
      // the newer change. stored_ stays for that write's answer.
      if (again) return self->save(account);
      // The last write's answer is what the record holds: a refused one puts the stored values back.
      if (!ok) {
        if (const auto it = self->stored_.constFind(account.get()); it != self->stored_.cend()) RecordSaves::restore(*account, *it);
        if (account == self->shown()) self->Refresh();
      }
      // Nothing is on its way now, so the next change() captures the account afresh.
      self->stored_.remove(account.get());
    });
  });
}

}  // namespace skylark
