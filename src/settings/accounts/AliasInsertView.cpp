// The alias sheet's rows, its checks and its save.
#include "settings/accounts/AliasInsertView.h"

#include <QKeyEvent>
#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionSecurity.h"
#include "platform/foundation/DispatchQueue.h"
#include "core/Localized.h"
#include "core/QuillDispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/AccountTestAlert.h"
#include "settings/setup/SetupPanels.h"
#include "settings/setup/TestAlert.h"

namespace skylark {

// Returns the first reason not to accept the entry, as text for the error line; an empty string
// accepts it. Duplicates are looked up first, then the address and the copy address are checked,
// so an address already taken is reported as taken. Done() calls this before it writes anything to
// the record.
QString AliasInsertView::refusal(const AliasEntry& e, const QString& storedMail, const AccountsController* registry) {
  const QString mail = e.mail.toLower();
  if (registry && (storedMail.isEmpty() || storedMail.compare(mail, Qt::CaseInsensitive) != 0)) {
    const AccountsController::MailMatch match = registry->GetModelForMailWithAliases(mail);
    if (match.account) return L("An account for this email already exist");
    if (match.alias) return L("An alias for this email already exist");
  }
  // The loader's own rule: an alias taken today still loads tomorrow.
  if (!AccountModel::isValidAddress(mail)) return L("The mail entered is not valid");
  // An empty copy address is accepted and means no automatic copy; only a filled one has to be
  // valid.
  if (!e.ccBcc.isEmpty() && !AccountModel::isValidAddress(e.ccBcc.toLower())) return L("The cc mail entered is not valid");
  return {};
}

// A null alias means the sheet adds a new one. The members have to be set before BasicLayout()
// runs, as it already reads aliasModel_ and account_ to fill the rows.
AliasInsertView::AliasInsertView(const QRectF& frame, AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store,
                                 AccountSheetPorts ports, std::shared_ptr<AccountModel> account)
    : ManageView(frame),
      aliasModel_(std::move(alias)),
      registry_(std::move(registry)),
      store_(std::move(store)),
      ports_(std::move(ports)),
      account_(std::move(account)) {
  setObjectName(QStringLiteral("AliasInsertView"));
  BasicLayout();
}

// Builds the rows at fixed positions from the top and the buttons from the bottom edge, then fills
// them from the alias, and last lets DefaultCustom() settle the height. The filling has to follow
// the building, since it goes through the control pointers set here.
void AliasInsertView::BasicLayout() {
  const double W = frame().width(), H = frame().height();
  // Returns the label so that a server row can also put it into arrFade_.
  const auto label = [this](double y, const QString& text) {
    auto* l = new KTextField(QRectF(10, y, 140, 24), KTextField::kLabel);
    l->setStringValue(text);
    l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
    return l;
  };
  // Fields start 250 wide; the server rows narrow theirs afterwards with setFrame() to make room
  // for a neighbour.
  const auto field = [this](double y, const QString& placeholder) {
    auto* f = new KTextField(QRectF(160, y, 250, 23), KTextField::kEditable);
    f->setPlaceholderString(placeholder);
    addSubview(f);
    return f;
  };
  auto* title = new KTextField(QRectF(20, 10, 300, 22), KTextField::kLabel);
  title->setStringValue(L("Edit Alias"));
  addSubview(title);
  label(40, L("Name:"));
  nameField = field(40, L("Alias"));
  label(70, L("Email:"));
  mailField = field(70, QStringLiteral("alias@example.com"));
  foldFieldErr = new KTextField(QRectF(160, 94, 290, 20), KTextField::kLabel);
  foldFieldErr->setStringValue(L("Cannot add alias"));
  // Hidden means no error: errorText() returns an empty string while this line is hidden, whatever
  // text it holds.
  foldFieldErr->setHidden(true);
  addSubview(foldFieldErr);
  defaultAlias = new KCheckBox(QRectF(160, 118, 250, 22));
  defaultAlias->setTitle(L("Default Sender"));
  addSubview(defaultAlias);
  copySentBtn = new KCheckBox(QRectF(160, 144, 250, 22));
  copySentBtn->setTitle(L("Copy on online sent folder"));
  addSubview(copySentBtn);
  label(172, L("Default Replier:"));
  defaultReplierPop = new KPopUpButton(QRectF(160, 170, 180, 26));
  defaultReplierPop->setMenuName(QStringLiteral("AliasReplyMenu"));
  // The tag is what entry() and serverSettings() read back, so an item can be moved or retitled
  // freely, but a changed tag changes the meaning of aliases already stored.
  const auto items = [](const QList<std::pair<QString, qint64>>& titles) {
    QList<KPopUpItem> out;
    for (const auto& [title, tag] : titles) {
      KPopUpItem item;
      item.title = title;
      item.tag = tag;
      out << item;
    }
    return out;
  };
  defaultReplierPop->setItems(items({{L("None"), 0}, {L("Always reply with this"), 1}, {L("Default"), 2}}));
  addSubview(defaultReplierPop);
  ccBccPop = new KPopUpButton(QRectF(20, 206, 130, 26));
  ccBccPop->setMenuName(QStringLiteral("BccCcMenu"));
  // The tags do not follow the menu's order: the first item, "None", is 2, while BCC is 0 and CC
  // is 1. The chosen tag ends up in autoCcBccSel.
  ccBccPop->setItems(items({{L("None"), 2}, {L("Auto BCC"), 0}, {L("Auto CC"), 1}}));
  addSubview(ccBccPop);
  bccField = field(207, QStringLiteral("copy@example.com"));
  label(242, L("SMTP:"));
  customSmtp = new KPopUpButton(QRectF(160, 240, 180, 26));
  customSmtp->setMenuName(QStringLiteral("AliasSmtpMenu"));
  customSmtp->setItems(items({{L("Default"), 0}, {L("Custom"), 1}}));
  customSmtp->setAction([this](KPopUpButton* pop) { DefaultCustom(pop->selectedTag() == 1); });
  addSubview(customSmtp);
  // The own-server rows, shown only for "Custom".
  arrFade_ << label(276, L("Sending server:"));
  smtpField = field(276, QStringLiteral("smtp.example.com"));
  smtpField->setFrame(QRectF(160, 276, 200, 23));
  arrFade_ << smtpField;
  auto* portLabel = new KTextField(QRectF(365, 278, 34, 20), KTextField::kLabel);
  portLabel->setStringValue(L("Port"));
  addSubview(portLabel);
  arrFade_ << portLabel;
  portFieldSmtp = field(276, L("Auto"));
  portFieldSmtp->setFrame(QRectF(400, 276, 50, 23));
  arrFade_ << portFieldSmtp;
  // Code 0 is no encryption at all, and says so.
  tlsSmtp = new KPopUpButton(QRectF(460, 274, 130, 26));
  tlsSmtp->setMenuName(QStringLiteral("AliasSecurityMenu"));
  tlsSmtp->setItems(items({{L("None (unencrypted)"), 0}, {L("Start TLS"), 1}, {L("TLS"), 2}}));
  addSubview(tlsSmtp);
  arrFade_ << tlsSmtp;
  tlsButtonSmtpAuth = new KCheckBox(QRectF(160, 306, 200, 22));
  tlsButtonSmtpAuth->setTitle(L("Authentication"));
  addSubview(tlsButtonSmtpAuth);
  arrFade_ << tlsButtonSmtpAuth;
  arrFade_ << label(336, L("Username:"));
  emailFieldSmtp = field(336, QStringLiteral("user@example.com"));
  emailFieldSmtp->setFrame(QRectF(160, 336, 200, 23));
  arrFade_ << emailFieldSmtp;
  popBoxBtn = new KPopUpButton(QRectF(370, 334, 130, 26));
  popBoxBtn->setMenuName(QStringLiteral("ProviderMenu"));
  {
    QList<KPopUpItem> methods;
    // These are protocol names, so they are not translated. Title and represented object hold the
    // same string because syncProviderToFields() selects by title, while serverSettings() reads
    // the object.
    for (const char* name : {"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5"}) {
      KPopUpItem item;
      item.title = QString::fromLatin1(name);
      item.representedObject = item.title;
      methods << item;
    }
    popBoxBtn->setItems(methods);
  }
  addSubview(popBoxBtn);
  arrFade_ << popBoxBtn;
  arrFade_ << label(366, L("Password:"));
  pswdFieldSmtp = new KSecureTextField(QRectF(160, 366, 200, 23));
  pswdFieldSmtp->setPlaceholderString(L("Password"));
  addSubview(pswdFieldSmtp);
  arrFade_ << pswdFieldSmtp;
  testResult = new KTextField(QRectF(160, 398, 420, 20), KTextField::kLabel);
  addSubview(testResult);
  arrFade_ << testResult;
  cancelBtn = new KButton(QRectF(160, H - 40, 110, 30));
  cancelBtn->setTitle(L("Cancel"));
  cancelBtn->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(cancelBtn);
  doneBtn = new KButton(QRectF(280, H - 40, 110, 30));
  doneBtn->setTitle(aliasModel_ ? L("Save") : L("Add"));
  doneBtn->setActionBlock([this](KButton*) { Done(); });
  addSubview(doneBtn);
  btnTestSmtp = new KButton(QRectF(W - 170, H - 40, 150, 30));
  btnTestSmtp->setTitle(L("Test SMTP"));
  btnTestSmtp->setActionBlock([this](KButton*) { TestSmtp(); });
  addSubview(btnTestSmtp);
  arrFade_ << btnTestSmtp;
  // A copy, with the model's defaults for a new alias. Typing changes only the controls; the
  // record itself is written in Done().
  const AliasModel shown = aliasModel_ ? *aliasModel_ : AliasModel{};
  nameField->setStringValue(shown.name);
  mailField->setStringValue(shown.mail);
  defaultAlias->setState(shown.defaultSender ? kOnState : kOffState);
  // A new alias starts with the box ticked, whatever the model's own default is; an existing one
  // shows its stored choice.
  copySentBtn->setState(aliasModel_ ? (shown.copySent ? kOnState : kOffState) : kOnState);
  defaultReplierPop->selectItemWithTag(shown.defaultReplierPolicy);
  ccBccPop->selectItemWithTag(qint64(shown.autoCcBccSel));
  bccField->setStringValue(shown.autoCcBcc);
  // The rows start from the alias's own server, else from the account's outgoing one; the
  // account's password is never shown here nor stored under the alias.
  const bool own = aliasModel_ && aliasModel_->customSmtp && aliasModel_->provider;
  syncProviderToFields(own ? aliasModel_->provider : (account_ ? account_->provider() : nullptr));
  customSmtp->selectItemWithTag(own ? 1 : 0);
  // DefaultCustom() returns early when the state is unchanged. Without an own server, expanded_
  // becomes true here, so that DefaultCustom(false) gets past that check and hides the rows.
  expanded_ = !own;  // so that the call below lays the rows out
  DefaultCustom(own);
}

// Fills the server rows from a provider; the password field is left blank on purpose, which later
// reads as "not typed". With no provider the rows stay empty and only Authentication is ticked.
void AliasInsertView::syncProviderToFields(const ProviderPtr& p) {
  tlsButtonSmtpAuth->setState(kOnState);
  if (!p) return;
  smtpField->setStringValue(p->sServer());
  portFieldSmtp->setStringValue(QString::number(p->sPort()));
  tlsSmtp->selectItemWithTag(p->sTls());
  tlsButtonSmtpAuth->setState(p->sAuth() ? kOnState : kOffState);
  emailFieldSmtp->setStringValue(p->sUser());
  popBoxBtn->selectItemWithTitle(p->sAuthType());
}

// Shows or hides the server rows and fits the view, its bottom buttons and its window to the new
// height. It runs once from BasicLayout() and then whenever the SMTP menu is used.
void AliasInsertView::DefaultCustom(bool custom) {
  if (custom == expanded_) return;
  expanded_ = custom;
  for (QWidget* view : arrFade_) {
    view->setEnabled(custom);
    view->setHidden(!custom);
  }
  const double W = frame().width(), H = kHeight + (custom ? kServerHeight : 0);
  setFrameSize(QSizeF(W, H));
  // The buttons hang 40 above the bottom edge, the same offset BasicLayout() uses, so they have to
  // be moved with each change of height.
  for (KButton* button : {cancelBtn, doneBtn, btnTestSmtp}) {
    QRectF r = button->frame();
    r.moveTop(H - 40);
    button->setFrame(r);
  }
  // A widget without a parent is its own window(). That is the case while the constructor runs,
  // before Show() puts the view into its panel, and then there is no window to resize.
  if (QWidget* w = window(); w && w != this) w->setFixedSize(QSizeF(W, H).toSize());
}

// Makes a new provider on each call, so a test or a refused save never alters the one held by the
// alias.
ProviderPtr AliasInsertView::serverSettings() const {
  // Only the outgoing part, never the account's incoming settings or passwords. A stored password
  // left untyped is read on the worker (keepSecrets, TestSmtp), never here.
  ProviderPtr p = ProviderModel::init();
  p->setSServer(smtpField->stringValue().trimmed());
  p->setSUser(emailFieldSmtp->stringValue().trimmed());
  // An empty field, or text that is not wholly a number, gives port 0.
  p->setSPort(portFieldSmtp->stringValue().trimmed().toLongLong());
  p->setSTls(std::max<qint64>(0, tlsSmtp->selectedTag()));
  p->setSAuth(tlsButtonSmtpAuth->state() == kOnState);
  if (const KPopUpItem* item = popBoxBtn->selectedItem()) p->setSAuthType(item->representedObject.toString());
  // A password is the user's exactly as typed: blanks at its ends belong to it.
  if (!pswdFieldSmtp->stringValue().isEmpty()) p->setSPswd(pswdFieldSmtp->stringValue());
  // Lowercased just as in entry(), so the consent asked for in clearTextAllowed() is kept under
  // the address the alias is stored with.
  p->setMail(mailField->stringValue().toLower());
  // The alias's host is always checked: an exemption granted to the account is not carried.
  p->setCertificate(true);
  return p;
}

// Tells whether the login may go ahead, asking the user if need be. No question comes up when
// encryption is chosen, when there is no authentication, or when consent was given before:
// security 1 or 2 passes at once, 0 with authentication and no consent asks. It can open a dialog,
// so it belongs on the main thread.
bool AliasInsertView::clearTextAllowed(const ProviderPtr& p) {
  if (p->sTls() != 0 || !p->sAuth() || ClearTextPasswordAllowed(p->sServer(), p->mail())) return true;
  if (p->mail().isEmpty()) return false;  // a consent is kept under the alias's address: none yet
  const QString host = p->sServer();
  const qint64 port = p->sPort();
  // confirmClearText_, when set, answers in place of the dialog.
  const bool yes = confirmClearText_ ? confirmClearText_(host, port) : SetupPanels::confirmClearTextOn(window(), host, port);
  if (!yes) return false;
  const QString key = ClearTextConsentKey(p->mail());
  QPointer<AliasInsertView> self(this);
  // The consent is written on the worker when there is one, and the caller goes on without waiting
  // for it. The sheet may close before the write ends, so the error is shown on the main thread
  // and only if the view still exists.
  const auto keep = [key, self] {
    if (const Error e = AccountServices::userDefaults().setValue(key, true))
      QuillDispatch::DispatchOnMainThread([self, e] {
        if (!self) return;
        self->foldFieldErr->setStringValue(e.description);
        self->foldFieldErr->setHidden(false);
      });
  };
  if (ports_.worker) ports_.worker->async(keep);
  else keep();
  return true;
}

// Does nothing without a worker or a check, or while the button is disabled by a running test. The
// fields are read here on the main thread; the worker gets only the captured values and touches no
// control.
void AliasInsertView::TestSmtp() {
  if (!ports_.worker || !ports_.check || !btnTestSmtp->isEnabled()) return;
  const ProviderPtr tested = serverSettings();
  if (!clearTextAllowed(tested)) {
    testResult->setStringValue(L("Not tested: the password would travel unencrypted."));
    return;
  }
  btnTestSmtp->setEnabled(false);
  testResult->setStringValue(L("Testing…"));
  QPointer<AliasInsertView> self(this);
  // Only an alias that already has its own server has a stored password to fall back on. For a
  // first own server left without a password, the test runs without one; the account's password is
  // not borrowed.
  const ProviderPtr stored = aliasModel_ && aliasModel_->customSmtp ? aliasModel_->provider : nullptr;
  const bool typed = !pswdFieldSmtp->stringValue().isEmpty();
  ports_.worker->async([self, tested, stored, typed, check = ports_.check] {
    // A typed password wins; the stored one is read only when the field was empty.
    if (stored && !typed)
      if (const auto kept = stored->sPswd()) tested->setSPswd(*kept);
    Error err;
    const bool ok = check(tested, false, &err);
    // Controls may be touched only on the main thread, and the sheet may have been closed during
    // the test, hence the check of self first.
    QuillDispatch::DispatchOnMainThread([self, ok, err, tested] {
      if (!self) return;
      const SetupWindows::Alert a = TestAlert::ShowTestAlert(ok, err ? std::optional<Error>(err) : std::nullopt, false, tested.get());
      self->testResult->setStringValue(ok ? a.title : a.title + QStringLiteral(": ") + err.description);
      self->btnTestSmtp->setEnabled(true);
      // The sheet may have left its window meanwhile: no alert then.
      QWidget* w = self->window();
      if (w && w != self.data() && w->isVisible()) AccountTestAlert::show(w, ok, err, false, tested.get(), {});
    });
  });
}

// Reads the rows as they stand. Addresses are lowercased, the name is kept as typed, and the
// server rows are left to serverSettings().
AliasEntry AliasInsertView::entry() const {
  AliasEntry e;
  e.name = nameField->stringValue();
  e.mail = mailField->stringValue().toLower();
  e.ccBcc = bccField->stringValue().toLower();
  e.defaultSender = defaultAlias->state() == kOnState;
  e.copySent = copySentBtn->state() == kOnState;
  e.replier = defaultReplierPop->selectedTag();
  // The lower bound has to come before the cast: a tag of -1 turned into quint64 would be
  // 18446744073709551615.
  e.ccBccSel = quint64(std::max<qint64>(0, ccBccPop->selectedTag()));
  e.custom = customSmtp->selectedTag() == 1;
  return e;
}

QString AliasInsertView::testResultText() const { return testResult->stringValue(); }

QString AliasInsertView::errorText() const { return foldFieldErr->isHidden() ? QString() : foldFieldErr->stringValue(); }

void AliasInsertView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return Cancel();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Done();
  ManageView::keyPressEvent(event);
}

// Checks first, then writes the record, stores it, keeps the secrets and closes. Each refusal
// returns with the sheet open and the typed text in place.
void AliasInsertView::Done() {
  foldFieldErr->setHidden(true);
  const AliasEntry e = entry();
  const QString refused = refusal(e, aliasModel_ ? aliasModel_->mail : QString(), registry_.get());
  if (!refused.isEmpty()) {
    foldFieldErr->setStringValue(refused);
    foldFieldErr->setHidden(false);
    return;
  }
  // A null server stands for the account's own outgoing one; in that case neither the clear-text
  // question nor a secret of the alias's own arises.
  const ProviderPtr server = e.custom ? serverSettings() : nullptr;
  if (server && !clearTextAllowed(server)) {
    foldFieldErr->setStringValue(L("The password would travel unencrypted: choose Start TLS or TLS."));
    foldFieldErr->setHidden(false);
    return;
  }
  const bool adding = !aliasModel_;
  // An edit changes the listed record only now, when it is stored.
  const AliasPtr alias = adding ? std::make_shared<AliasModel>() : aliasModel_;
  // Held before the record gets its new provider: keepSecrets() needs the old one to read the
  // stored password and to delete it.
  const ProviderPtr before = alias->provider;
  const bool typed = !pswdFieldSmtp->stringValue().isEmpty();
  alias->customSmtp = e.custom;
  // Only an alias with its own server carries settings (and a secret) of its own.
  alias->provider = server;
  alias->defaultSender = e.defaultSender;
  alias->defaultReplierPolicy = e.replier;
  alias->copySent = e.copySent;
  // Without a copy address the menu's choice is not taken over and the stored selection stays as
  // it was; clearing the address is what ends the copying.
  if (!e.ccBcc.isEmpty()) {
    alias->autoCcBccSel = e.ccBccSel;
    alias->autoCcBcc = e.ccBcc;
  } else {
    alias->autoCcBcc = QStringLiteral("");
  }
  alias->name = e.name;
  alias->mail = e.mail;
  // A missing store counts as a failed one. The second argument tells it whether to add the alias
  // or update it.
  if (!store_ || !store_(alias, adding)) {
    foldFieldErr->setStringValue(adding ? L("Cannot add alias") : L("Cannot update alias"));
    foldFieldErr->setHidden(false);
    return;
  }
  // Comes after the store, so a save that failed leaves the stored passwords untouched.
  keepSecrets(ports_.worker, before, server, typed);
  HideSheetPanel();
}

// Brings the stored passwords in line with the change of server. Only a new provider: its password
// is saved. Only an old one: its password is deleted. Both: an untyped password is carried over,
// the old entry is removed if its name changed, and the new one is saved. It uses nothing of the
// view, so it can finish after the sheet has closed.
void AliasInsertView::keepSecrets(const std::shared_ptr<DispatchQueue>& worker, ProviderPtr before, ProviderPtr after,
                                  bool typed) {
  if (!before && !after) return;
  const auto work = [before, after, typed] {
    QStringList failed;
    // An untyped password stays the one stored; it moves when the address or user changed.
    if (after && before && !typed)
      if (const auto kept = before->sPswd()) after->setSPswd(*kept);
    // With both secret names unchanged nothing is deleted, and the save below goes to the same
    // names. A change in either one is enough to delete the old entry.
    if (before && (!after || before->sSecretAccount() != after->sSecretAccount() || before->rSecretAccount() != after->rSecretAccount()))
      if (const Error e = before->DeletePswd()) failed << e.description;
    if (after)
      if (const Error e = after->SavePswd()) failed << e.description;
    // A failed deletion does not stop the save; the failures of both steps are gathered into one
    // alert.
    if (!failed.isEmpty())
      AccountServices::alert(QStringLiteral("The alias's server password could not be kept: %1").arg(failed.join(QStringLiteral("; "))));
  };
  if (worker) worker->async(work);
  else work();
}

void AliasInsertView::Cancel() { HideSheetPanel(); }

Panel* AliasInsertView::Show(AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store, QWidget* parent,
                             AccountSheetPorts ports, std::shared_ptr<AccountModel> account) {
  // Worked out before alias is moved into the view below, after which it would be null. It is the
  // same condition BasicLayout() uses, so the panel opens at the height the view settles on.
  const bool own = alias && alias->customSmtp && alias->provider;
  const QRectF rect(0, 0, kWidth, kHeight + (own ? kServerHeight : 0));
  auto* panel = new Panel(rect, Panel::kTitled, parent);
  panel->setReleasedWhenClosed(true);
  panel->setWindowTitle(L("Edit Alias"));
  panel->setFixedSize(rect.size().toSize());
  auto* view = new AliasInsertView(rect, std::move(alias), std::move(registry), std::move(store), std::move(ports),
                                   std::move(account));
  panel->setContentView(view);
  panel->makeKeyAndOrderFront();
  view->nameField->setFocus();
  return panel;
}

}  // namespace skylark
