// The User tab's controls, its fill and read-back, and its server tests.
#include "settings/accounts/AdvancedTab.h"

#include <QImageReader>
#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "core/QuillDispatch.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/AccountTestAlert.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/RecordSaves.h"
#include "settings/accounts/SheetRows.h"
#include "ui/appearance/QuillImage.h"
#include "ui/appearance/QuillProgressIndicator.h"

namespace skylark {

namespace {

using sheetrows::item;
using sheetrows::label;
using sheetrows::popUp;
using sheetrows::push;

// Builds the User tab, fills it from the chosen account's provider and settings, and reads it back
// as an AccountEdit. build() makes the rows once; Refresh() then adapts them to the account type
// and calls fillFields(), which fetches the passwords on the worker. edit() only collects what the
// controls hold, for a test as for a save, while the unified inbox box is the one control that
// writes to the account itself. Work on the worker comes back to the main thread before it touches
// a control.
constexpr double kLabelX = 4, kLabelW = 96, kFieldX = 104, kRow = 28;

// Security code 0 sends everything in the clear: it says so, never "Auto".
QList<KPopUpItem> securityItems() {
  // The tag is the security code itself: fillFields() selects by rTls() or sTls() and edit()
  // returns the selected tag, so each number must stay with its title.
  return {item(QStringLiteral("None (unencrypted)"), 0), item(QStringLiteral("Start TLS"), 1), item(QStringLiteral("TLS"), 2)};
}

// The title doubles as the represented object, which edit() reads back as the authentication type.
// Changing a title therefore changes the value handed on, and selectItemWithTitle() would no
// longer find the old one.
QList<KPopUpItem> titled(const QStringList& titles) {
  QList<KPopUpItem> out;
  for (const QString& t : titles) out << item(t, 0, t);
  return out;
}

// A port field holds decimal digits only; the empty text stands for 0.
bool portText(KTextField*, const QString& text) {
  for (const QChar c : text)
    if (!c.isDigit()) return false;
  return true;
}

// One server's line: its label, host, "Port:" and port, security.
struct ServerLine {
  KTextField *title, *host, *portLabel, *port;
  KPopUpButton* security;
};

ServerLine serverLine(KView* tab, double y, const QString& title, const QString& host, const QString& menu) {
  // A braced list is evaluated from left to right, so the controls are made in the order of the
  // struct's members. Reordering the members would also change the way the keyboard goes through
  // the line.
  ServerLine l{label(tab, kLabelX, y, kLabelW, title), sheetrows::field(tab, kFieldX, y, 150, host),
               label(tab, kFieldX + 152, y, 34, L("Port:")), sheetrows::field(tab, kFieldX + 188, y, 50, L("Auto")),
               popUp(tab, kFieldX + 242, y, 92, menu, securityItems())};
  l.port->setValidator(portText);
  return l;
}

// One server's user, password and test button.
struct LoginLine {
  KTextField *userLabel, *user, *passwordLabel, *password;
  KButton* test;
};

LoginLine loginLine(KView* tab, double y, const QString& testTitle, std::function<void()> test) {
  LoginLine l{label(tab, kLabelX, y, kLabelW, L("User:")), sheetrows::field(tab, kFieldX, y, 150, QStringLiteral("name@example.com")),
              label(tab, kFieldX + 152, y, 66, L("Password:")), sheetrows::secureField(tab, kFieldX + 220, y, 114, L("Password")),
              push(tab, kFieldX + 338, y, 90, testTitle)};
  l.test->setActionBlock([test = std::move(test)](KButton*) { test(); });
  return l;
}

}  // namespace

AdvancedTab::AdvancedTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
    : AccountSheetTab(frame, std::move(config), std::move(ports)) {
  saves_ = std::make_unique<RecordSaves>(ports_.worker, ports_.registry, [this](const AccountModelPtr& a, const Error& e) {
    saveLine->setStringValue(e.ok() ? QString() : e.description);
    saveLine->setHidden(e.ok());
    // The box is set from what the account holds now, and only if that account is still the one
    // shown, because the answer can come after another was chosen.
    if (!e.ok() && a == account()) unifiedInboxButton->setState(a->settings().partyUnified ? kOnState : kOffState);
  });
  build();
}

AdvancedTab::~AdvancedTab() = default;

// The rows top to bottom, each made at its place; the next one starts `advance` below it. The
// controls are made in this order, which is the order the keyboard goes through them.
void AdvancedTab::build() {
  // Each entry pairs a row's maker with the distance to the next row. From y = 10 the colour row
  // advances 34, so the name row stands at 44, the description at 72 and the incoming server at 72
  // + 28 + 6 = 106. The last advance is 0 as nothing follows.
  static constexpr struct {
    void (AdvancedTab::*make)(double y);
    double advance;
  } kRows[] = {{&AdvancedTab::colorRow, 34},           {&AdvancedTab::nameRow, kRow},
               {&AdvancedTab::descriptionRow, kRow + 6}, {&AdvancedTab::incomingServerRow, kRow},
               {&AdvancedTab::incomingLoginRow, kRow + 6}, {&AdvancedTab::outgoingServerRow, kRow},
               {&AdvancedTab::authenticationRow, kRow}, {&AdvancedTab::outgoingLoginRow, kRow + 6},
               {&AdvancedTab::certificateRow, kRow},    {&AdvancedTab::saveRow, 0}};
  double y = 10;
  for (const auto& row : kRows) {
    (this->*row.make)(y);
    y += row.advance;
  }
  // The rows put what a Google sign-in alone hides in arrayoAuth; it hides what Exchange hides too.
  arrayoAuth = arrayExchange + arrayoAuth;
}

void AdvancedTab::colorRow(double y) {
  label(this, kLabelX, y, kLabelW, L("Account Color:"));
  popBoxBtnAccColor = popUp(this, kFieldX, y, 100, QStringLiteral("AccColorMenu"), {item(L("Icon"), 1), item(L("Custom Color"), 2)});
  popBoxBtnAccColor->setAction([this](KPopUpButton* p) { changeColorTag(p->selectedTag()); });
  colorWell = new KColorWell(QRectF(kFieldX + 104, y, 36, 24));
  addSubview(colorWell);
  refetchBtn = push(this, kFieldX + 146, y, 90, L("Detect Icon"));
  refetchBtn->setActionBlock([this](KButton*) { Detect(); });
  detectIconProgress = new QuillProgressIndicator(QRectF(kFieldX + 240, y + 4, 16, 16));
  detectIconProgress->setHidden(true);
  addSubview(detectIconProgress);
  pickBtn = push(this, kFieldX + 258, y, 96, L("Select Icon…"));
  pickBtn->setActionBlock([this](KButton*) { Pick(); });
  db = new KButton(QRectF(frame().width() - 60, 6, 52, 52));
  db->setBordered(false);
  db->setImageScaling(KImageScaling::proportionallyUpOrDown);
  addSubview(db);
}

void AdvancedTab::nameRow(double y) {
  label(this, kLabelX, y, kLabelW, L("Full Name:"));
  nameField = sheetrows::field(this, kFieldX, y, 200, L("Full Name"));
}

void AdvancedTab::descriptionRow(double y) {
  label(this, kLabelX, y, kLabelW, L("Description:"));
  descField = sheetrows::field(this, kFieldX, y, 200, L("Description"));
  label(this, kFieldX + 206, y, 150, L("Show in Unified Inbox"));
  unifiedInboxButton = sheetrows::check(this, kFieldX + 360, y);
  unifiedInboxButton->setActionBlock([this](KButton* b) {
    // Stored at once, without a notice and without the passwords, as the box is clicked.
    const auto a = account();
    if (!a || !ports_.worker) return;
    const bool on = b->state() == kOnState;
    // The order matters: willChange() is told before the settings change, and save() follows once
    // they have.
    saves_->willChange(a);
    a->updateSettings([on](AccountSettings& s) { s.partyUnified = on; });
    (void)saves_->save(a, false);  // false only without a worker, looked at above
  });
}

void AdvancedTab::incomingServerRow(double y) {
  const ServerLine in = serverLine(this, y, L("Incoming IMAP:"), QStringLiteral("imap.example.com"), QStringLiteral("TlsImapMenu"));
  incomingField = in.title;
  imapField = in.host;
  portField = in.port;
  imapBoxTlsImap = in.security;
  // Sits on the incoming server's line, right of what serverLine() made: the security menu ends at
  // 104 + 242 + 92 = 438 and this one starts at 104 + 338 = 442.
  imapBoxBtn = popUp(this, kFieldX + 338, y, 90, QStringLiteral("ProviderImapMenu"), titled({"NONE", "PLAIN", "CRAM-MD5"}));
  // What goes into arrayExchange is hidden for an Exchange account, which has no use for port,
  // security or authentication type here. The server's title and host go into arrayoAuth instead,
  // so Exchange keeps them and only a token sign-in hides them.
  arrayExchange << in.portLabel << portField << imapBoxTlsImap << imapBoxBtn;
  arrayoAuth << incomingField << imapField;
}

void AdvancedTab::incomingLoginRow(double y) {
  const LoginLine login = loginLine(this, y, L("Test IMAP"), [this] { TestImap(); });
  emailField = login.user;
  pswdField = login.password;
  btnimap = login.test;
  // Marks the password as typed, so that a late answer from the secret store does not overwrite
  // it.
  pswdField->setEditHandler([this](KTextField*) { rPswdEdited_ = true; });
  arrayoAuth << login.userLabel << login.passwordLabel << emailField << pswdField << btnimap;
}

void AdvancedTab::outgoingServerRow(double y) {
  // An Exchange account's endpoint in the place of the sending server, shown only for it.
  endPointField = label(this, kLabelX, y, kLabelW, QStringLiteral("Endpoint Url"));
  // Takes the same y as the sending server's line. The two never show together, since Refresh()
  // hides arrayExchange exactly when it shows the endpoint.
  endPointValueField = sheetrows::field(this, kFieldX, y, 324, QStringLiteral("https://"));
  for (KView* v : {static_cast<KView*>(endPointField), static_cast<KView*>(endPointValueField)}) {
    v->setHidden(true);
    // Disabled as well as hidden, because edit() asks isEnabled() to tell whether an endpoint
    // applies.
    v->setEnabled(false);
  }
  const ServerLine out = serverLine(this, y, L("Sending SMTP:"), QStringLiteral("smtp.example.com"), QStringLiteral("SmtpImapMenu"));
  smtpField = out.host;
  portFieldSmtp = out.port;
  imapBoxTlsSmtp = out.security;
  arrayExchange << out.title << smtpField << out.portLabel << portFieldSmtp << imapBoxTlsSmtp;
}

void AdvancedTab::authenticationRow(double y) {
  QWidget* authLabel = label(this, kLabelX, y, kLabelW, L("Authentication"));
  tlsButtonSmtpAuth = sheetrows::check(this, kFieldX, y);
  // A starting state only; fillFields() sets it from the provider's sAuth().
  tlsButtonSmtpAuth->setState(kOnState);
  popBoxBtn = popUp(this, kFieldX + 242, y, 92, QStringLiteral("ProviderSmtpMenu"), titled({"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5"}));
  arrayExchange << authLabel << tlsButtonSmtpAuth << popBoxBtn;
}

void AdvancedTab::outgoingLoginRow(double y) {
  const LoginLine login = loginLine(this, y, L("Test SMTP"), [this] { TestSmtp(); });
  emailFieldSmtp = login.user;
  pswdFieldSmtp = login.password;
  btnsmtp = login.test;
  pswdFieldSmtp->setEditHandler([this](KTextField*) { sPswdEdited_ = true; });
  arrayExchange << login.userLabel << login.passwordLabel << emailFieldSmtp << pswdFieldSmtp << btnsmtp;
}

void AdvancedTab::certificateRow(double y) {
  QWidget* certLabel = label(this, kLabelX, y, 170, L("Allow invalid certificate"));
  certButtonSmtpAuth = sheetrows::check(this, 180, y);
  certButtonSmtpAuth->setActionBlock([this](KButton*) { certificateEdited_ = true; });
  arrayExchange << certLabel << certButtonSmtpAuth;
}

// A switch's refused write, in the store's words, at the foot of the tab.
void AdvancedTab::saveRow(double y) {
  saveLine = new KTextField(QRectF(kLabelX, y, 530, 36), KTextField::kLabel);
  saveLine->textCell().setWraps(true);
  saveLine->setTextColor(QColor(200, 30, 30));
  saveLine->setTruncatesLastVisibleLine(true);
  saveLine->setHidden(true);
  addSubview(saveLine);
}

// Asked anew on each call, so the tab follows the choice in the Accounts pane. Null without a
// controller or a choice, which callers have to check.
std::shared_ptr<AccountModel> AdvancedTab::account() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

void AdvancedTab::Refresh() {
  const auto a = account();
  if (!a) return;
  const ProviderPtr p = a->provider();
  const AccountSettings s = a->settings();
  btnimap->setEnabled(true);
  btnsmtp->setEnabled(true);
  showImage(s.profileIcon);
  popBoxBtnAccColor->selectItemWithTag(s.colorAccountChoose);
  // Tag 2 is "Custom Color", the only mode in which the user picks a colour, so the well shows
  // only then.
  colorWell->setHidden(s.colorAccountChoose != 2);
  // An account without a valid colour gets a fully transparent one.
  colorWell->setColor(s.colorAccount.isValid() ? s.colorAccount : QColor(0, 0, 0, 0));
  if (p && p->isPop()) {
    incomingField->setStringValue(L("Incoming POP:"));
    btnimap->setTitle(L("Test POP"));
  } else if (p && p->isExchange()) {
    incomingField->setStringValue(L("Server:"));
    btnimap->setTitle(L("Test"));
  } else {
    incomingField->setStringValue(L("Incoming IMAP:"));
    btnimap->setTitle(L("Test IMAP"));
  }
  const bool exchange = p && p->isExchange();
  endPointField->setHidden(!exchange);
  endPointField->setEnabled(exchange);
  endPointValueField->setHidden(!exchange);
  endPointValueField->setEnabled(exchange);
  for (QWidget* w : arrayExchange) w->setHidden(exchange);
  // Runs after the Exchange pass because arrayoAuth contains arrayExchange too: that pass has just
  // shown those controls, and for a token sign-in this one hides them again with the incoming
  // login.
  if (!exchange) {
    const bool oauth = p && p->hasoAuthToken();
    for (QWidget* w : arrayoAuth) w->setHidden(oauth);
  }
  unifiedInboxButton->setState(s.partyUnified ? kOnState : kOffState);
  detectIconProgress->stop(true);
  refetchBtn->setEnabled(true);
  fillFields(a);
}

void AdvancedTab::fillFields(const std::shared_ptr<AccountModel>& a) {
  const ProviderPtr p = a ? a->provider() : nullptr;
  if (!p) return;
  nameField->setStringValue(p->userName());
  descField->setStringValue(p->descriptionName());
  const auto setPresent = [](KTextField* f, const std::optional<QString>& v) {
    if (v) f->setStringValue(*v);
  };
  setPresent(imapField, p->rServerValue());
  setPresent(emailField, p->rUserValue());
  if (const auto port = p->rPortValue()) portField->setStringValue(QString::number(*port));
  imapBoxTlsImap->selectItemWithTag(p->rTls());
  imapBoxBtn->selectItemWithTitle(p->rAuthType());
  setPresent(smtpField, p->sServerValue());
  setPresent(emailFieldSmtp, p->sUserValue());
  if (const auto port = p->sPortValue()) portFieldSmtp->setStringValue(QString::number(*port));
  imapBoxTlsSmtp->selectItemWithTag(p->sTls());
  tlsButtonSmtpAuth->setState(p->sAuth() ? kOnState : kOffState);
  popBoxBtn->selectItemWithTitle(p->sAuthType());
  if (p->isExchange() && p->endPointValue()) endPointValueField->setStringValue(*p->endPointValue());
  // The box reads the other way round from the provider's flag: certificate() true means the box
  // "Allow invalid certificate" is off.
  certButtonSmtpAuth->setState(p->certificate() ? kOffState : kOnState);
  // Cleared at each fill, so the flags speak only of edits made to the account now shown.
  rPswdEdited_ = sPswdEdited_ = certificateEdited_ = false;
  // The secret store answers over D-Bus: read on the worker, shown when it answers, unless the
  // user has typed a password meanwhile. A failed read leaves the field empty and unedited, so a
  // save keeps what the store holds.
  passwordsRead_ = false;
  // Numbers this fill so that an overtaken answer can be told apart. If one account's fill took 4
  // and the next account's took 5, the first answer finds 4 != 5 and is dropped, and its passwords
  // never reach the other account's fields.
  const quint64 generation = ++generation_;
  if (!ports_.worker) return;
  QPointer<AdvancedTab> self(this);
  ports_.worker->async([self, p, generation] {
    const std::optional<QString> r = p->rPswd(), s = p->sPswd();
    QuillDispatch::DispatchOnMainThread([self, r, s, generation] {
      if (!self || self->generation_ != generation) return;
      if (r && !self->rPswdEdited_) self->pswdField->setStringValue(*r);
      if (s && !self->sPswdEdited_) self->pswdFieldSmtp->setStringValue(*s);
      // Says that the store has answered for this fill, even if it gave no password.
      self->passwordsRead_ = true;
    });
  });
}

// Takes a snapshot of the controls and changes nothing. It must be called on the main thread, and
// the copy can then go to the worker.
AccountEdit AdvancedTab::edit() const {
  AccountEdit e;
  e.userName = nameField->stringValue();
  e.descriptionName = descField->stringValue();
  e.rServer = imapField->stringValue();
  e.rUser = emailField->stringValue();
  e.rPswd = pswdField->stringValue();
  // toLongLong() gives 0 for an empty field, the one that shows "Auto" as its placeholder.
  e.rPort = portField->stringValue().trimmed().toLongLong();
  e.rTls = imapBoxTlsImap->selectedTag();
  if (const KPopUpItem* item = imapBoxBtn->selectedItem()) e.rAuthType = item->representedObject.toString();
  e.sServer = smtpField->stringValue();
  e.sUser = emailFieldSmtp->stringValue();
  e.sPswd = pswdFieldSmtp->stringValue();
  e.sPort = portFieldSmtp->stringValue().trimmed().toLongLong();
  e.sTls = imapBoxTlsSmtp->selectedTag();
  e.sAuth = tlsButtonSmtpAuth->state() == kOnState;
  if (const KPopUpItem* item = popBoxBtn->selectedItem()) e.sAuthType = item->representedObject.toString();
  // Refresh() enables this field only for an Exchange account, so for other types endPoint keeps
  // its default.
  if (endPointValueField->isEnabled()) e.endPoint = endPointValueField->stringValue();
  e.allowInvalidCertificate = certButtonSmtpAuth->state() == kOnState;
  // The flags travel with the text, so an empty password field can be told from one the user has
  // cleared.
  e.rPswdEdited = rPswdEdited_;
  e.sPswdEdited = sPswdEdited_;
  e.certificateEdited = certificateEdited_;
  e.profileIcon = image_;
  e.colorAccountChoose = popBoxBtnAccColor->selectedTag();
  // In "Icon" mode the colour is worked out from the picture at this moment. In the other modes,
  // or with no picture, it is whatever the well holds.
  e.colorAccount = e.colorAccountChoose == 1 && !image_.isNull() ? quill::GetAverageHSBColorTolm(image_) : colorWell->color();
  return e;
}

// Changes only the well. The mode and colour reach the account through edit(), not from here.
void AdvancedTab::changeColorTag(qint64 tag) {
  const auto a = account();
  if (!a) return;
  colorWell->setHidden(tag != 2);
  if (tag == 1) colorWell->setColor(image_.isNull() ? QColor(0, 0, 0, 0) : quill::GetAverageHSBColorTolm(image_));
  if (tag == 0) colorWell->setColor(QColor(0, 0, 0, 0));
}

void AdvancedTab::showImage(const QImage& image) {
  // image_ is what edit() returns as the profile icon and the button only displays it, so a new
  // picture has to come through here to keep the two alike.
  image_ = image;
  db->setImage(image.isNull() ? KImage() : KImage(image));
}

void AdvancedTab::Detect() {
  const auto a = account();
  if (!a || !ports_.worker) return;
  // Stays disabled until the answer is back on the main thread, so one search runs at a time;
  // Refresh() also enables it again.
  refetchBtn->setEnabled(false);
  detectIconProgress->setHidden(false);
  detectIconProgress->start();
  // No picture service is built in: the search finds nothing and the picture stays as it was.
  QPointer<AdvancedTab> self(this);
  ports_.worker->async([self] {
    QuillDispatch::DispatchOnMainThread([self] {
      if (!self) return;
      self->detectIconProgress->stop(true);
      self->refetchBtn->setEnabled(true);
    });
  });
}

void AdvancedTab::Pick() {
  if (!ports_.chooseImage || !ports_.worker) return;
  QPointer<AdvancedTab> self(this);
  ports_.chooseImage([self, worker = ports_.worker](const QString& path) {
    // The chooser answers later: by then the tab may be gone or no account chosen, and a cancelled
    // choice comes as an empty path.
    if (!self || path.isEmpty() || !self->account()) return;
    // The file is read on the worker; a picture is shown at 52 points, so a huge one is cut down
    // as it is read, never kept whole.
    worker->async([self, path] {
      QImageReader reader(path);
      const QSize size = reader.size();
      // Scales to fit 512 by 512 and keeps the proportions: 4000 x 3000 is read as 512 x 384,
      // while 300 x 200 is left alone.
      if (size.isValid() && (size.width() > 512 || size.height() > 512)) reader.setScaledSize(size.scaled(512, 512, Qt::KeepAspectRatio));
      const QImage image = reader.read();
      if (image.isNull()) return;  // a file that is not a picture changes nothing
      QuillDispatch::DispatchOnMainThread([self, image] {
        if (!self) return;
        self->showImage(image);
        // In "Icon" mode the colour comes from the picture, so it is worked out again, after
        // showImage() has replaced image_.
        if (self->popBoxBtnAccColor->selectedTag() == 1) self->changeColorTag(1);
      });
    });
  });
}

// Tests the settings as they stand in the controls, saved or not. The worker lays the edit over
// the stored provider and runs the check on that candidate, and done gets the outcome and the
// tested provider on the main thread. Without a worker or a check it returns at once and done is
// not called.
void AdvancedTab::runTest(bool incoming, std::function<void(bool, const Error&, const ProviderPtr&)> done) {
  KButton* button = incoming ? btnimap : btnsmtp;
  const auto a = account();
  if (!ports_.worker || !ports_.check) return;
  button->setEnabled(false);
  // Read here because the controls belong to the main thread; typing during the test does not
  // change what is tested.
  const AccountEdit e = edit();
  const ProviderPtr stored = a ? a->provider() : nullptr;
  QPointer<AdvancedTab> self(this);
  ports_.worker->async([self, e, stored, incoming, check = ports_.check, done = std::move(done)] {
    const ProviderPtr tested = AccountSave::candidate(stored, e);
    Error err;
    const bool ok = check(tested, incoming, &err);
    QuillDispatch::DispatchOnMainThread([self, ok, err, tested, incoming, done] {
      // Called even when the tab has been deleted meanwhile, so a callback that uses the tab must
      // guard itself, as TestImap() and TestSmtp() do.
      if (done) done(ok, err, tested);
      if (self) (incoming ? self->btnimap : self->btnsmtp)->setEnabled(true);
    });
  });
}

void AdvancedTab::TestImap() {
  QPointer<AdvancedTab> self(this);
  runTest(true, [self](bool ok, const Error& err, const ProviderPtr& p) {
    if (self) self->showTestResult(true, ok, err, p);
  });
}

void AdvancedTab::TestSmtp() {
  QPointer<AdvancedTab> self(this);
  runTest(false, [self](bool ok, const Error& err, const ProviderPtr& p) {
    if (self) self->showTestResult(false, ok, err, p);
  });
}

void AdvancedTab::showTestResult(bool incoming, bool ok, const Error& err, const ProviderPtr& tested) {
  // The tab may have left its window meanwhile: no alert then.
  if (!window() || window() == this || !window()->isVisible()) return;
  // The provider is the tested candidate, not the stored one, so the alert speaks of the settings
  // that were tried. The empty button list keeps the alert's own buttons.
  AccountTestAlert::show(window(), ok, err, incoming, tested.get(), {});
}

}  // namespace skylark
