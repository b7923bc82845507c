// The More tab's rows, its tables of choices, and its saves and jobs on the worker.
#include "settings/accounts/MoreTab.h"

#include <QLineEdit>
#include <QTimer>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "core/Logic.h"
#include "core/QuillHtml.h"
#include "model/FolderModel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/RebuildView.h"
#include "settings/accounts/RecordSaves.h"
#include "ui/appearance/ThemeColorController.h"

namespace skylark {

namespace {

// Labels span 0 to 170 and controls start at 178, which leaves a gap of 8. With these numbers row
// 1 stands at 8, row 13 at 296 and row 15, pulled up by half a row, at 332.
constexpr double kRowHeight = 24, kTop = 8, kLabelX = 0, kLabelWidth = 170, kControlX = 178, kPopWidth = 200;

// The vertical place of a row; rows that are never shown for the same account share one. The
// last row stands half a row apart, so that it fits the smallest sheet.
double rowY(int row) { return kTop + (row - 1) * kRowHeight - (row > 14 ? kRowHeight / 2 : 0); }

const char* const kNoSound = "";

// The controls of a row, each made in its row and added to the tab.
KTextField* rowLabel(KView* tab, int row, const char* text) {
  // Labels sit a little lower, on the text line of the control beside them.
  auto* l = new KTextField(QRectF(kLabelX, rowY(row) + 3, kLabelWidth, 22), KTextField::kLabel);
  l->setStringValue(L(text));
  l->setAlignment(KTextCell::Alignment::right);
  tab->addSubview(l);
  return l;
}

KCheckBox* rowCheck(KView* tab, int row, const char* title, std::function<void(bool on)> action) {
  auto* b = new KCheckBox(QRectF(kControlX, rowY(row), 320, 22));
  b->setTitle(L(title));
  // The caller's action gets the state the box has when the block runs, as a plain bool, so row
  // handlers need not know the check box itself.
  b->setActionBlock([action = std::move(action)](KButton* sender) { action(sender->state() == kOnState); });
  tab->addSubview(b);
  return b;
}

// Every choice's tag, and the stored string where the table has one, travel with its item.
KPopUpButton* rowPopUp(KView* tab, int row, const QList<MoreTab::Choice>& table, double x, double width, const char* menu,
                       std::function<void(const KPopUpItem&)> action) {
  // One unit higher and two taller than a check box, so both have their middle at rowY + 11 and
  // line up within a row.
  auto* p = new KPopUpButton(QRectF(x, rowY(row) - 1, width, 24));
  p->setMenuName(QString::fromLatin1(menu));
  QList<KPopUpItem> items;
  for (const MoreTab::Choice& c : table) {
    KPopUpItem item;
    item.title = L(c.title);
    item.tag = c.tag;
    // A null value leaves the item without a stored string. Handlers of such tables must read the
    // tag, as those for the intervals, deletions and fetch spans do.
    if (c.value) item.representedObject = QString::fromLatin1(c.value);
    items.append(item);
  }
  p->setItems(items);
  p->setAction([action = std::move(action)](KPopUpButton* sender) {
    // With nothing selected the action is not called, so handlers can take the item by reference
    // without a null test.
    if (const KPopUpItem* item = sender->selectedItem()) action(*item);
  });
  tab->addSubview(p);
  return p;
}

KButton* rowPush(KView* tab, const QRectF& frame, const char* title) {
  auto* b = new KButton(frame);
  b->setTitle(L(title));
  tab->addSubview(b);
  return b;
}

}  // namespace

const QList<MoreTab::Choice>& MoreTab::intervals() {
  // The tag is the interval in seconds and is stored as it stands, with 0 for "Manually". The
  // folders menu drops the first two entries by position, so an entry added at the front would
  // change that menu too.
  static const QList<Choice> table = {{"Every minute", 60, nullptr},     {"Every 2 minutes", 120, nullptr},
                                      {"Every 5 minutes", 300, nullptr}, {"Every 10 minutes", 600, nullptr},
                                      {"Every 20 minutes", 1200, nullptr}, {"Every 30 minutes", 1800, nullptr},
                                      {"Every hour", 3600, nullptr},     {"Manually", 0, nullptr}};
  return table;
}

const QList<MoreTab::Choice>& MoreTab::sounds() {
  // The third column is what an account stores. Renaming a string here leaves accounts that hold
  // the old one without a match, and Refresh then shows the first item for them. Position matters
  // as well: Refresh and build pair this table with the menu by index.
  static const QList<Choice> table = {
      {"General Settings", 0, "generalsettings"}, {"No Sound", 1, kNoSound},       {"OS Default", 2, "default"},
      {"Short", 3, "notif2.wav"},                 {"Variation", 4, "song2.wav"},   {"Nuke", 5, "nuke.wav"},
      {"Charge", 6, "charge.wav"},                {"Mystery", 7, "mystery.wav"},   {"Piano", 8, "piano.wav"},
      {"Wuka", 9, "wuka.wav"},                    {"Announcing", 10, "announcing.wav"}, {"Airport", 11, "airport.wav"},
      {"Cling", 12, "cling.wav"},                 {"Plink", 13, "plink.wav"},      {"Harmony", 14, "mk.wav"}};
  return table;
}

const QList<MoreTab::Choice>& MoreTab::copyModes() {
  // Menu order and stored code differ: "None" comes first but is stored as 2, while 0 means BCC
  // and 1 means CC. Reordering the entries is harmless, renumbering them would change the meaning
  // of stored settings.
  static const QList<Choice> table = {{"None", 2, "None"}, {"Auto BCC", 0, "BCC"}, {"Auto CC", 1, "CC"}};
  return table;
}

const QList<MoreTab::Choice>& MoreTab::serverDeletions() {
  // The tag is the number of days, stored in popDeleteTime. build() rewrites the title at index 0,
  // so "Never delete from server" has to stay first.
  static const QList<Choice> table = {{"Never delete from server", 0, nullptr},
                                      {"Delete from server after 7 days", 7, nullptr},
                                      {"Delete from server after 30 days", 30, nullptr}};
  return table;
}

const QList<MoreTab::Choice>& MoreTab::fetchSpans() {
  // These tags are codes, not lengths: 0 is one year and 100 is everything. A span added here also
  // needs a case in fetchLimit, or it would be taken as having no limit.
  static const QList<Choice> table = {{"1 Month", 4, nullptr},     {"3 Months", 5, nullptr},   {"6 Months", 6, nullptr},
                                      {"One Year", 0, nullptr},    {"Two Years", 1, nullptr},  {"Three Years", 2, nullptr},
                                      {"All Messages", 100, nullptr}};
  return table;
}

double MoreTab::fetchLimit(qint64 tag, const QDateTime& now) {
  // Years and months are counted on the local calendar, not as fixed numbers of seconds. One month
  // back from 31 March is the last day of February, because Qt clamps a day that the target month
  // lacks.
  const QDateTime local = now.toLocalTime();
  QDateTime limit;
  switch (tag) {
    case 0: limit = local.addYears(-1); break;
    case 1: limit = local.addYears(-2); break;
    case 2: limit = local.addYears(-3); break;
    case 4: limit = local.addMonths(-1); break;
    case 5: limit = local.addMonths(-3); break;
    case 6: limit = local.addMonths(-6); break;
    // Tag 100 ends up here, and so does a code without a case, such as 3. The result 0 means that
    // nothing is too old to fetch.
    default: return 0;
  }
  return double(limit.toSecsSinceEpoch());
}

// The arguments are moved into the base class, so the body reads ports_ and not ports. The
// palettes must exist before build() runs, since the label colour menu is filled from them. The
// controls are made without looking at an account; Refresh puts the values in.
MoreTab::MoreTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
    : AccountSheetTab(frame, std::move(config), std::move(ports)),
      palettes_(std::make_shared<ThemeColorController>()),
      now_([] { return QDateTime::currentDateTime(); }) {
  setObjectName(QStringLiteral("MoreTab"));
  saves_ = std::make_unique<RecordSaves>(ports_.worker, ports_.registry, [this](const AccountModelPtr& a, const Error& e) { saveEnded(a, e); });
  build();
}

// Defined here and not in the header, where RecordSaves is only declared: unique_ptr needs the
// complete type to delete it.
MoreTab::~MoreTab() = default;

// Starts the rebuild through a progress sheet. The sheet is given a starter that wraps the port,
// so that the end of the work reaches both the sheet and this tab's button and result line.
void MoreTab::Rebuild() {
  const auto account = shown();
  // A sheet that is still up blocks a second rebuild. rebuildSheet_ is a QPointer and turns null
  // by itself when the sheet is destroyed.
  if (!account || !account->provider() || !account->provider()->isPop() || !ports_.rebuildPop || rebuildSheet_) return;
  usage("Advanced_RebuildPop");
  btn2->setEnabled(false);
  rebuildLine->setStringValue(QString());
  // Held weakly, just to let Refresh tell whose result the line shows; it does not keep the
  // account alive.
  rebuiltAccount_ = account;
  QPointer<MoreTab> self(this);
  const RebuildStarter start = ports_.rebuildPop;
  const auto summary = ports_.rebuildSummary;
  // A widget without a parent is its own window(). In that case the sheet gets no parent window
  // instead of this tab.
  rebuildSheet_ = RebuildView::Show(window() != this ? window() : nullptr, account,
                                    [start, summary, self](const std::shared_ptr<AccountModel>& a, std::function<void()> ended) {
                                      // The sheet hears of the end first, on whatever thread the
                                      // port reports it. The tab's controls are touched on the
                                      // main queue, and self is tested there because the tab may
                                      // have been closed during the rebuild.
                                      start(a, [summary, self, a, ended] {
                                        if (ended) ended();
                                        MainQueue::shared()->async([summary, self, a] {
                                          if (!self) return;
                                          if (summary) self->rebuildLine->setStringValue(summary(a));
                                          self->btn2->setEnabled(true);
                                        });
                                      });
                                    });
  // If no sheet came up, the button switched off above is given back at once.
  if (!rebuildSheet_) btn2->setEnabled(true);
}

// Runs the consent step with its button off, so that it cannot be started twice. Afterwards
// Refresh asks contactsAllowed again and hides the button if access was granted.
void MoreTab::allowContacts() {
  const auto account = shown();
  if (!account || !ports_.allowContacts) return;
  allowContactsBtn->setEnabled(false);
  QPointer<MoreTab> self(this);
  ports_.allowContacts(account, [self](const QString& error) {
    if (!self) return;
    self->allowContactsBtn->setEnabled(true);
    self->Refresh();
    // Why the contacts are not read, on the row's line (a refresh fills it anew).
    if (!error.isEmpty()) self->rebuildLine->setStringValue(error);
  });
}

// Null without a controller or a selected account. Callers ask once and keep the shared pointer,
// so one action stays with one account even if the selection changes while its work is queued.
std::shared_ptr<AccountModel> MoreTab::shown() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

// A null event records nothing, which is what change() relies on when its caller names no event.
void MoreTab::usage(const char* event) const {
  if (event && ports_.usage) ports_.usage(QString::fromLatin1(event));
}

void MoreTab::build() {
  const auto label = [this](int row, const char* text) { return rowLabel(this, row, text); };
  const auto check = [this](int row, const char* title, std::function<void(bool on)> action) {
    return rowCheck(this, row, title, std::move(action));
  };
  const auto popUp = [this](int row, const QList<Choice>& table, double x, double width, const char* menu,
                            std::function<void(const KPopUpItem&)> action) {
    return rowPopUp(this, row, table, x, width, menu, std::move(action));
  };
  const auto push = [this](const QRectF& frame, const char* title) { return rowPush(this, frame, title); };
  // Makes the handler for a check box that maps straight to one bool setting. For example,
  // quiet(&AccountSettings::notify) yields a handler that writes the box's state into s.notify and
  // saves quietly. The member pointer is copied, so the handler outlives this helper.
  const auto quiet = [this](auto field) {
    return [this, field](bool on) { change([on, field](AccountSettings& s) { s.*field = on; }, Save::quiet); };
  };

  textFieldIdle = label(1, "Idle:");
  idleBtn = check(1, "Enable idle for this account", quiet(&AccountSettings::preferenceIdle));

  textInbox = label(2, "Inbox refresh time:");
  popUpdateInbox = popUp(2, intervals(), kControlX, kPopWidth, "InboxRefreshMenu", [this](const KPopUpItem& i) {
    change([t = i.tag](AccountSettings& s) { s.inboxRefreshTimex = t; }, Save::quiet);
  });
  textFolders = label(3, "Folders refresh time:");
  // mid(2) leaves out the 60 and 120 second entries, so folders refresh every 5 minutes at the
  // fastest.
  popUpdateFolders = popUp(3, intervals().mid(2), kControlX, kPopWidth, "FoldersRefreshMenu", [this](const KPopUpItem& i) {
    change([t = i.tag](AccountSettings& s) { s.foldersRefreshTimex = t; }, Save::quiet);
  });

  textNotify = label(4, "Notifications:");
  notificationCenter = check(4, "Enable for this account:", quiet(&AccountSettings::notify));

  textSound = label(5, "Notification Sound:");
  popBoxBtn = popUp(5, sounds(), kControlX, kPopWidth, "SoundMenu",
                    [this](const KPopUpItem& i) { changeSound(i.representedObject.toString()); });
  // Sound names past "General Settings" are the sounds' own names, not texts to translate.
  {
    // The list is changed as a copy and set back. Items and table entries share their index, and
    // the loop starts at 1 to leave the translated "General Settings" alone.
    QList<KPopUpItem> items = popBoxBtn->items();
    for (int i = 1; i < items.size(); ++i) items[i].title = QString::fromLatin1(sounds()[i].title);
    popBoxBtn->setItems(items);
  }

  textColor = label(6, "Labels Color:");
  popBoxBtnTheme = new KPopUpButton(QRectF(kControlX, rowY(6) - 1, kPopWidth, 24));
  popBoxBtnTheme->setMenuName(QStringLiteral("AccColorThemeMenu"));
  {
    QList<KPopUpItem> items;
    for (const auto& palette : palettes_->palettes()) {
      KPopUpItem item;
      item.title = palette->name;  // as the table names it
      // This code is what gets stored as colorTheme, and ValidateCustomColors compares it with
      // kCustomPalette.
      item.tag = palette->enumValuex;
      items.append(item);
    }
    popBoxBtnTheme->setItems(items);
  }
  popBoxBtnTheme->setAction([this](KPopUpButton* sender) {
    if (const KPopUpItem* item = sender->selectedItem()) changePalette(item->tag);
  });
  addSubview(popBoxBtnTheme);
  // Stands at 386, just right of the menu that ends at 378. Picking a colour here stores nothing
  // by itself; applyCustomColor reads the well when Apply is pressed.
  colorWell = new KColorWell(QRectF(kControlX + kPopWidth + 8, rowY(6), 44, 22));
  addSubview(colorWell);

  applyBtn = push(QRectF(kControlX, rowY(7), 90, 24), "Apply");
  applyBtn->setActionBlock([this](KButton*) { applyCustomColor(false); });
  resetBtn = push(QRectF(kControlX + 98, rowY(7), 90, 24), "Reset");
  resetBtn->setActionBlock([this](KButton*) { applyCustomColor(true); });

  textSent = label(8, "Sent Mail:");
  popBoxBtnBccCC = popUp(8, copyModes(), kControlX, 100, "AutoBccMenu", [this](const KPopUpItem& i) {
    // "None" keeps the address: it comes back with the next mode chosen.
    change([t = i.tag](AccountSettings& s) { s.autoCcBccSel = quint64(t); }, Save::quiet);
  });
  bccFieldSmtp = new KTextField(QRectF(kControlX + 108, rowY(8), 220, 22), KTextField::kEditable);
  bccFieldSmtp->setTruncatesLastVisibleLine(true);
  bccFieldSmtp->setPlaceholderString(L("name@example.com"));
  addSubview(bccFieldSmtp);
  addressTimer_ = new QTimer(this);
  addressTimer_->setSingleShot(true);
  addressTimer_->setInterval(kAddressSaveDelayMs);
  // The tab is both the timer's parent and the connection's context, so a pending save is dropped
  // when the tab goes away.
  QObject::connect(addressTimer_, &QTimer::timeout, this, [this] { storeAddress(); });
  bccFieldSmtp->setEditHandler([this](KTextField*) { addressTyped(); });

  textInit = label(9, "Server sync:");
  downloadBodyBtn = check(9, "Download message bodies by default", [this](bool on) {
    change([on](AccountSettings& s) { s.downloadBody = on; }, Save::quiet, "Advanced_DownloadBody");
  });
  downloadAttachBtn = check(10, "Download all attachments by default", [this](bool on) {
    change([on](AccountSettings& s) { s.downloadAttachments = on; }, Save::quiet, "Advanced_DownloadAttahcments");
  });

  textFetch = label(11, "Download old Messages:");
  // Row 11 holds three sets of controls in the same place. Refresh shows the fetch span for IMAP,
  // the server deletion for POP and the legacy send box for Exchange.
  popFetchTime = popUp(11, fetchSpans(), kControlX, kPopWidth, "FetchTimeMenu", [this](const KPopUpItem& i) { fetchTime(i.tag); });
  popOldMessagesBoxBtn = popUp(11, serverDeletions(), kControlX, 260, "PopDeleteMenu", [this](const KPopUpItem& i) {
    change([t = i.tag](AccountSettings& s) { s.popDeleteTime = t; }, Save::quiet);
  });
  {
    QList<KPopUpItem> items = popOldMessagesBoxBtn->items();
    // Puts the table's own text back for the first entry; the other two keep their translated
    // titles.
    items[0].title = QString::fromLatin1(serverDeletions()[0].title);
    popOldMessagesBoxBtn->setItems(items);
  }
  exchangeSenderText = label(11, "Legacy send (Kerio):");
  exchangesender = check(11, "Include sender in message", quiet(&AccountSettings::exchangeUseFrom));

  btn2 = push(QRectF(kControlX, rowY(12), 140, 24), "Rebuild POP3");
  rebuildLine = new KTextField(QRectF(kControlX + 150, rowY(12) + 3, 330, 22), KTextField::kLabel);
  rebuildLine->setTruncatesLastVisibleLine(true);
  addSubview(rebuildLine);
  if (ports_.rebuildPop) {
    btn2->setActionBlock([this](KButton*) { Rebuild(); });
  } else {
    // Without a rebuild handed in the button says so rather than doing nothing.
    btn2->setEnabled(false);
    btn2->setToolTip(L("Rebuilding a POP account from its message files is not available yet."));
  }
  gmailContactsText = label(12, "Contacts:");
  // The same box serves Exchange accounts, for which Refresh changes the title. The Refresh in the
  // handler is needed because the consent button depends on this setting.
  gmailContacts = check(12, "Import Gmail Contacts", [this](bool on) {
    change([on](AccountSettings& s) { s.importGmail = on; }, Save::quiet);
    Refresh();
  });
  // A Gmail account reads its contacts only once its owner allowed it in Google's consent page.
  allowContactsBtn = push(QRectF(kControlX + 160, rowY(12), 190, 24), "Allow Access to Contacts\u2026");
  allowContactsBtn->setObjectName(QStringLiteral("AllowContactsButton"));
  allowContactsBtn->setActionBlock([this](KButton*) { allowContacts(); });

  gmailBehavior = label(13, "Gmail Account:");
  gmailBehaviorEnabled = check(13, "Force Behavior (Need Restart)", [this](bool on) {
    const auto account = shown();
    if (!account || !account->provider()) return;
    // Read by the back end when the account next starts; nothing else changes now.
    saves_->willChange(account);
    // The key belongs to the provider and not to AccountSettings, so change() cannot be used and
    // its steps are done by hand. Switching off makes the account generic IMAP, a key for which
    // Refresh still shows this row, so it can be switched on again.
    account->provider()->setKeyProvider(on ? kProviderGmail : kProviderGenericImap);
    save(account, Save::quiet);
  });
  exchangeFlagsField = label(13, "Legacy Sync:");
  exchangeFlagsBtn = check(13, "Enable Flags", quiet(&AccountSettings::useExchangeFlags));

  resetAccount = label(15, "Reset Account:");
  VacumData = push(QRectF(kControlX, rowY(15), 160, 24), "Rebuild Database");
  VacumData->setToolTip(L("The messages will be downloaded again"));
  VacumData->setActionBlock([this](KButton*) { clearAccount(); });
  // A refused write, in the store's words, in the gap above the last row (the smallest sheet ends
  // under that row); the rows show the stored values again.
  saveLine = new KTextField(QRectF(kLabelX + 8, rowY(13) + 22, kControlX + 340, 14), KTextField::kLabel);
  // The line runs from 318 to 332, where row 15 begins. A larger font or height would run into the
  // reset button.
  saveLine->setFont(KFont::system(10));
  saveLine->setTextColor(QColor(200, 30, 30));
  saveLine->setTruncatesLastVisibleLine(true);
  saveLine->setHidden(true);
  addSubview(saveLine);
}

// Works from one copy of the settings and sets both value and visibility. Rows that share a place
// must end up with one set visible, so a change to one condition has to be checked against the
// others in that row. Without an account the controls stay as they were.
void MoreTab::Refresh() {
  const auto account = shown();
  if (!account) return;
  const AccountSettings s = account->settings();
  const qint64 key = account->keyProvider();
  const bool pop = account->isPopAccount(), exchange = account->isExchange();
  const bool imap = !pop && !exchange;
  const auto onOff = [](bool on) { return on ? kOnState : kOffState; };

  notificationCenter->setState(onOff(s.notify));
  downloadBodyBtn->setState(onOff(s.downloadBody));
  downloadAttachBtn->setState(onOff(s.downloadAttachments));
  downloadBodyBtn->setHidden(pop);
  downloadAttachBtn->setHidden(pop);

  gmailContacts->setState(onOff(s.importGmail));
  const bool gmail = key == kProviderGmail;
  gmailContacts->setTitle(gmail ? L("Import Gmail Contacts") : L("Import Exchange Contacts"));
  gmailContacts->setHidden(!gmail && !exchange);
  gmailContactsText->setHidden(!gmail && !exchange);
  // Shown when all of this holds: a Gmail key, import switched on, both ports present, and access
  // not yet granted. The tests run left to right, so contactsAllowed is not called when it is
  // missing.
  allowContactsBtn->setHidden(!gmail || !s.importGmail || !ports_.allowContacts || !ports_.contactsAllowed || ports_.contactsAllowed(account));
  gmailBehaviorEnabled->setState(onOff(gmail));
  const bool gmailRow = key == kProviderGmail || key == kProviderGenericImap;
  gmailBehavior->setHidden(!gmailRow);
  gmailBehaviorEnabled->setHidden(!gmailRow);

  // A sound that matches no item shows the first one and stays stored as it is.
  int sound = 0;
  for (int i = 0; i < sounds().size(); ++i)
    if (s.notifySound == QString::fromLatin1(sounds()[i].value)) {
      sound = i;
      break;
    }
  popBoxBtn->selectItemAtIndex(sound);

  popBoxBtnTheme->selectItemWithTag(s.colorTheme);
  ValidateCustomColors();
  // An account without a valid colour of its own shows the palettes' default one. That is display
  // only; nothing is stored until Apply or Reset.
  colorWell->setColor(s.colorCustomForCustomTheme.isValid() ? s.colorCustomForCustomTheme : palettes_->customColor());

  popBoxBtnBccCC->selectItemWithTag(qint64(s.autoCcBccSel));
  // While the timer runs, the field holds typed text that is not stored yet. Filling it from the
  // settings now would lose that text, and the timer would then find the old address.
  if (!addressTimer_->isActive()) {
    bccFieldSmtp->setStringValue(s.autoCcBcc);
    bccFieldSmtp->setTextColor(Qt::black);
  }

  popFetchTime->selectItemWithTag(s.fetchChoose);
  popOldMessagesBoxBtn->selectItemWithTag(s.popDeleteTime);

  textInit->setHidden(pop);
  resetAccount->setHidden(pop);
  VacumData->setHidden(pop);
  textFetch->setStringValue(pop ? L("Delete old Messages:") : L("Download old Messages:"));
  textFetch->setHidden(exchange);
  popFetchTime->setHidden(!imap);
  popOldMessagesBoxBtn->setHidden(!pop);
  btn2->setHidden(!pop);
  rebuildLine->setHidden(!pop);
  // An account that is gone locks to null and so differs from the shown one. The result therefore
  // stays for the account that was rebuilt and is cleared for others.
  if (account != rebuiltAccount_.lock()) rebuildLine->setStringValue(QString());

  popUpdateInbox->selectItemWithTag(s.inboxRefreshTimex);
  popUpdateFolders->selectItemWithTag(s.foldersRefreshTimex);

  exchangeSenderText->setHidden(!exchange);
  exchangesender->setHidden(!exchange);
  exchangesender->setState(onOff(s.exchangeUseFrom));
  exchangeFlagsField->setHidden(!exchange);
  exchangeFlagsBtn->setHidden(!exchange);
  exchangeFlagsBtn->setState(onOff(s.useExchangeFlags));
  // The Gmail Account row and Legacy Sync share a place; an Exchange account has only the latter.
  if (exchange) {
    gmailBehavior->setHidden(true);
    gmailBehaviorEnabled->setHidden(true);
  }

  textFieldIdle->setHidden(!imap);
  idleBtn->setHidden(!imap);
  idleBtn->setState(onOff(s.preferenceIdle));
}

// Reads the setting, not the menu, so the new palette must be in the account before this is
// called. changePalette keeps to that order.
void MoreTab::ValidateCustomColors() {
  const auto account = shown();
  if (!account) return;
  const bool custom = account->settings().colorTheme == ThemeColorController::kCustomPalette;
  colorWell->setHidden(!custom);
  applyBtn->setHidden(!custom);
  resetBtn->setHidden(!custom);
}

void MoreTab::change(const std::function<void(AccountSettings&)>& edit, Save kind, const char* event) {
  const auto account = shown();
  if (!account) return;
  // Must come before the edit, while the account still holds the old values that a refused write
  // goes back to.
  saves_->willChange(account);
  account->updateSettings(edit);
  save(account, kind);
  usage(event);
}

void MoreTab::save(const std::shared_ptr<AccountModel>& account, Save kind, std::function<void()> work,
                   std::function<void()> after) {
  // The two counters grow with each call, even if the save is then turned down. pendingWrites_
  // grows only when the save was accepted and shrinks again when it ends.
  if (kind == Save::quiet) ++quietSaves_;
  else ++announcedSaves_;
  // One worker queue in the order of the user's changes; the registry answers false for an
  // account it does not hold. A refused write puts the account back and says so in the tab.
  QPointer<MoreTab> self(this);
  if (saves_->save(account, kind == Save::announced, std::move(work), [self, after] {
        // Runs even if the tab has been closed meanwhile, so what is passed as after must not rely
        // on the tab. The count below does, and is guarded.
        if (after) after();
        if (self) --self->pendingWrites_;
      }))
    ++pendingWrites_;
}

void MoreTab::saveEnded(const std::shared_ptr<AccountModel>& account, const Error& error) {
  // A save that succeeds clears an earlier message. After a refusal the controls are filled again
  // only if the failed account is still the one on show; another account's rows are not affected
  // by it.
  saveLine->setStringValue(error.ok() ? QString() : error.description);
  saveLine->setHidden(error.ok());
  if (!error.ok() && account == shown()) Refresh();
}

void MoreTab::changeSound(const QString& value) {
  const auto account = shown();
  if (!account) return;
  // "General Settings" and "No Sound" name no sound; the rest is heard once before it is kept.
  if (value != QStringLiteral("generalsettings") && !value.isEmpty() && ports_.playSound) ports_.playSound(value);
  saves_->willChange(account);
  account->updateSettings([value](AccountSettings& s) { s.notifySound = value; });
  save(account, Save::quiet);
  usage("Advanced_ChangeSound");
}

void MoreTab::changePalette(qint64 code) {
  const auto account = shown();
  if (!account) return;
  saves_->willChange(account);
  account->updateSettings([code](AccountSettings& s) { s.colorTheme = code; });
  // The well and its buttons follow the choice at once, without waiting for the colouring on the
  // worker.
  ValidateCustomColors();
  // Colouring writes the folders' rows: it runs on the worker before the record's save.
  save(account, Save::announced, [account] { account->AssignColorsx(true); }, [] {
    if (const auto logic = Logic::sharedLogic()) logic->ChangedThemeLayout();
  });
  usage("Advanced_ChangeColor");
}

// Apply stores the well's colour, Reset the palettes' default; both then go over the folders on
// the worker and lay out the theme again. Without an account only the layout is done.
void MoreTab::applyCustomColor(bool reset) {
  const auto relayout = [] {
    if (const auto logic = Logic::sharedLogic()) logic->ChangedThemeLayout();
  };
  const auto account = shown();
  if (!account) {
    relayout();
    if (reset) usage("Advanced_Color");
    return;
  }
  const QColor color = reset ? palettes_->customColor() : colorWell->color();
  saves_->willChange(account);
  account->updateSettings([color](AccountSettings& s) { s.colorCustomForCustomTheme = color; });
  if (reset) colorWell->setColor(color);
  save(
      account, Save::announced,
      [account, color, reset] {
        for (const FolderPtr& f : account->Folders()) {
          // Reset clears the colour of all folders. Apply fills in just those without one: if one
          // folder is red and another has none, applying blue leaves the first red and turns the
          // second blue.
          if (reset) f->ResetColorx();
          else if (!f->colorx().isValid()) f->AssignColorx(color, false);
        }
      },
      relayout);
  if (reset) usage("Advanced_Color");
}

void MoreTab::fetchTime(qint64 tag) {
  const auto account = shown();
  if (!account) return;
  // Worked out once, when the span is chosen, and stored beside it. The limit does not move
  // forward as days pass; choosing the same span again renews it.
  const double limit = fetchLimit(tag, now_());
  saves_->willChange(account);
  account->updateSettings([tag, limit](AccountSettings& s) {
    s.fetchChoose = tag;
    s.fetchTime = limit;
  });
  // Every server folder fetches its older mail again down to the new limit, also when the span
  // is the one already stored; the markers are rows of the store, written on the worker.
  save(account, Save::quiet, [account] {
    // With a store the marker is written through it; without one it is reset on the folder object
    // alone.
    const AccountStorePtr store = account->store();
    for (const FolderPtr& f : account->AllRealImapFolders()) {
      if (store) store->folders().SaveEndFetchForFolder(f, false);
      else f->setFetched(0);
    }
  });
  usage("Advanced_FetchTime");
}

void MoreTab::addressTyped() {
  // Empty text counts as valid, since that is how a stored address is removed. Each valid
  // keystroke starts the 500 ms anew, and an invalid one cancels the pending save.
  const QString text = bccFieldSmtp->stringValue();
  const bool valid = text.isEmpty() || quill::validateEmailSpecialChars(text);
  bccFieldSmtp->setTextColor(valid ? QColor(Qt::black) : QColor(Qt::red));
  // One save once typing stops, of the last text that was valid: saves cannot pass each other.
  if (valid) addressTimer_->start();
  else addressTimer_->stop();
}

void MoreTab::storeAddress() {
  const auto account = shown();
  if (!account) return;
  const QString text = bccFieldSmtp->stringValue();
  if (!text.isEmpty() && !quill::validateEmailSpecialChars(text)) return;
  // Typing that ends at the stored address causes no write and no announced save.
  if (text == account->settings().autoCcBcc) return;
  saves_->willChange(account);
  account->updateSettings([text](AccountSettings& s) { s.autoCcBcc = text; });
  save(account, Save::announced);
}

void MoreTab::clearAccount() {
  const auto account = shown();
  if (!account) return;
  KAlert alert(this);
  alert.setMessageText(L("Reset Account"));
  alert.setInformativeText(L("Do you want to rebuild database for %1?").arg(account->mail()));
  alert.addButtonWithTitle(L("Rebuild"));
  alert.addButtonWithTitle(L("Cancel"));
  const int answer = alert.runModalSheetForWindow(nullptr);
  // Recorded before the answer is looked at, so a cancelled request counts too.
  usage("Advanced_ClearAccount");
  if (answer != KAlert::kFirstButtonReturn || !ports_.worker) return;
  // Switching the account off and on waits for its own queue: that wait is the worker's, and the
  // button stays off until the account is back.
  VacumData->setEnabled(false);
  QPointer<MoreTab> self(this);
  // The three steps must keep this order: the account is off while its database is rebuilt and
  // comes back on afterwards. The job holds the account by shared pointer, so it finishes even if
  // the sheet is closed.
  ports_.worker->async([self, account] {
    account->EnableDisableAcc(false);
    account->RebuildAccount();
    account->EnableDisableAcc(true);
    // The button is a widget and is touched on the main queue, where self shows whether the tab
    // still exists.
    MainQueue::shared()->async([self] {
      if (self) self->VacumData->setEnabled(true);
    });
  });
}

}  // namespace skylark
