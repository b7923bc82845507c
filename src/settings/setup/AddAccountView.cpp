// The add-account sheet. Controls come from the layout table; what they do is here.
#include "settings/setup/AddAccountView.h"

#include <QKeyEvent>
#include <QStyle>
#include <QPointer>
#include <QUrl>

#include "accounts/AccountModel.h"
#include "core/Localized.h"
#include "core/QuillHtml.h"
#include "core/QuillString.h"
#include "core/QuillDispatch.h"
#include "platform/ui/KBox.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KImageView.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/KCanvas.h"
#include "settings/setup/SetupImages.h"
#include "settings/setup/SetupPanels.h"
#include "ui/appearance/QuillProgressIndicator.h"

namespace skylark {

namespace {

using K = SetupControlKind;
using M = SetupMember;

// Posts the block to the main thread and holds the view through a guarded pointer, so a block
// whose view has been destroyed by its turn is dropped instead of touching freed controls. The
// progress and endpoint setters go through it.
void onMain(QWidget* view, std::function<void()> block) {
  QPointer<QWidget> guard(view);
  QuillDispatch::DispatchOnMainThread([guard, block = std::move(block)] {
    if (guard) block();
  });
}

// Each title is stored as the represented object too, because SynchFieldsToProvider() reads that
// object when it fills the record. The items share tag 0, so they cannot be told apart by tag.
QList<KPopUpItem> titledItems(std::initializer_list<const char*> titles) {
  QList<KPopUpItem> items;
  for (const char* t : titles) {
    const QString title = QString::fromLatin1(t);
    items.append({title, 0, title, true, {}});
  }
  return items;
}

// What the probe does while the user has chosen nothing: only the encrypted forms are tried, so
// the menu says so instead of showing "None" while TLS is being tried.
constexpr qint64 kAutomaticSecurity = -1;

// Tags 0 to 2 are the numbers kept in the record. The automatic item's -1 is never stored:
// SynchFieldsToProvider() raises it to 0, so the record alone cannot tell Auto from None.
QList<KPopUpItem> securityItems() {
  return {{L("Auto (encrypted)"), kAutomaticSecurity, {}, true,
           L("Tries TLS, then Start TLS; the password is never sent unencrypted")},
          {QStringLiteral("None (unencrypted)"), 0, {}, true, {}},
          {QStringLiteral("Start TLS"), 1, {}, true, {}},
          {QStringLiteral("TLS"), 2, {}, true, {}}};
}

// Empty text passes, so a port field may be cleared; it is then stored as 0.
bool onlyDigits(const QString& text) {
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

// Selects the item standing for the stored value; an unknown or empty value keeps the choice.
void selectByValue(KPopUpButton* button, const QString& value) {
  const QList<KPopUpItem> items = button->items();
  for (int i = 0; i < items.size(); ++i)
    if (items[i].representedObject.toString() == value) return button->selectItemAtIndex(i);
}

}  // namespace

// The images are registered before the layout because build() looks one up by name. BasicLayout()
// also reads the record through the delegate, so d_ has to be set by then.
AddAccountView::AddAccountView(const QRectF& frame, Delegate delegate) : ManageView(frame), d_(std::move(delegate)) {
  SetupImages::registerImages();
  BasicLayout();
}

AddAccountView::~AddAccountView() = default;

// Row numbers count from 1: control(1) is the first row built. Zero, a negative number or one past
// the last row gives null.
QWidget* AddAccountView::control(int number) const {
  return number >= 1 && number <= byNumber_.size() ? byNumber_[number - 1] : nullptr;
}

// Turns one table row into a control, adds it to the sheet and files it in the fade lists.
// BasicLayout() then ties the result to its member pointer, so the kind in the row decides the
// class that pointer really has.
QWidget* AddAccountView::build(const SetupRow& row) {
  const QRectF f = AddAccountLayout::frameIn(row, bounds().width(), bounds().height());
  QWidget* made = nullptr;
  switch (row.kind) {
    case K::imageView: {
      if (row.member == M::background) {
        // The "base" picture at its own size, drawn rather than composed from an image.
        auto* v = new KView(f);
        // The block captures nothing and takes size and orientation from the view being drawn, so
        // it keeps no pointer that could go stale.
        v->setDrawingBlock([](KView& view, KCanvas& canvas, const QRectF&) { SetupImages::drawBase(canvas, view.bounds().size(), view.isFlipped()); });
        made = v;
        break;
      }
      auto* v = new KImageView(f);
      v->setImage(KImageRegistry::shared().imageNamed(QStringLiteral("iosoutlinethin_y")));
      made = v;
      break;
    }
    case K::label: {
      auto* t = new KTextField(f, KTextField::kLabel);
      t->setStringValue(row.member == M::title || row.member == M::endPointField ? row.text : L(row.text));
      // Bold, right-aligned text is the default for a label; the branches below override only what
      // differs for their row.
      t->setFont(KFont::boldSystem(13));
      t->setAlignment(KTextCell::Alignment::right);
      if (row.member == M::title) {
        t->setFont(KFont::named(QStringLiteral("helvetica Neue"), 35));
        t->setAlignment(KTextCell::Alignment::centre);
      } else if (row.member == M::subtitle) {
        t->setFont(KFont::named(QStringLiteral("helvetica Neue"), 14));
        t->setAlignment(KTextCell::Alignment::centre);
        t->setTextColor(KColor::deviceWhite(0.5f, 1));
      } else if (row.member == M::progressField) {
        t->setFont(KFont::system(12));
        t->setTextColor(KColor::deviceWhite(0.3f, 1));
      } else if (row.text == QLatin1String("Port") || row.text == QLatin1String("Authentication")) {
        // The test above compares the table's own text, before L() translates it, so it matches in
        // whatever language the sheet is shown.
        t->setFont(KFont::system(13));
        t->setAlignment(KTextCell::Alignment::left);
      }
      t->setTruncatesLastVisibleLine(true);
      made = t;
      break;
    }
    case K::field:
    case K::secureField: {
      KTextField* t = row.kind == K::secureField ? new KSecureTextField(f) : new KTextField(f, KTextField::kEditable);
      // The tag is how textDidChange() recognises the incoming fields: 111 and 222 are mirrored
      // into the outgoing login and password, and 333 triggers the guess of the sending server.
      t->setTag(row.tag);
      t->setPlaceholderString(row.member == M::endPointValueField || row.member == M::portField ||
                                      row.member == M::portFieldSmtp
                                  ? row.text
                                  : L(row.text));
      if (row.member == M::endPointValueField) t->setFont(KFont::system(9));
      t->setEditHandler([this](KTextField* field) { textDidChange(field); });
      // Only the fields with these two tags get the digit check, which also switches the Add
      // button.
      if (row.tag == 777 || row.tag == 666)
        t->setValidator([this](KTextField* field, const QString& text) { return portIsValid(field, text); });
      made = t;
      break;
    }
    case K::marker: {
      auto* v = new KImageView(f);
      v->setImage(KImageView::invalidDataImage());
      v->setImageScaling(KImageScaling::none);
      made = v;
      break;
    }
    case K::pushButton: {
      auto* b = new KButton(f);
      b->setTitle(L(row.text));
      b->setToolTip(L(row.text));
      made = b;
      break;
    }
    case K::checkBox: {
      auto* b = new KCheckBox(f);
      b->setTitle(L(row.text));
      made = b;
      break;
    }
    case K::popUp: made = new KPopUpButton(f); break;
    case K::separator: made = new KBox(f); break;
    case K::spinner: made = new QuillProgressIndicator(f); break;
    case K::imageButton: {
      auto* b = new KButton(f);
      b->setBordered(false);
      b->setTitle(QStringLiteral("i"));
      b->setToolTip(L(row.text));
      made = b;
      break;
    }
  }
  // A bottom row with a negative x in the table gets a flexible left margin as well, so it keeps
  // to the right edge when the sheet is resized. A control that is not a KView is not added here.
  if (auto* v = dynamic_cast<KView*>(made)) {
    if (row.bottom) v->setAutoresizingMask(row.frame.x() < 0 ? kViewMinYMargin | kViewMinXMargin : kViewMinYMargin);
    addSubview(v);
  }
  // The order of arrFade matters: ShowExchange() leaves its first three entries alone and swaps
  // the rest. Moving a fading row in the table can therefore change what the Exchange page shows.
  if (row.fade) arrFade.append(made);
  if (row.fadeExchange) arrFadeExchange.append(made);
  return made;
}

// Controls are built first, menus filled next, and only then is the record copied in, because that
// copy selects menu items that must already exist.
void AddAccountView::BasicLayout() {
  arrFade.clear();
  arrFadeExchange.clear();
  for (const SetupRow& row : AddAccountLayout::rows()) {
    QWidget* w = build(row);
    byNumber_.append(w);
    // The casts are unchecked. A row's kind in the table must keep matching the type of the member
    // it is assigned to, or the pointer would be used as the wrong class.
    switch (row.member) {
      case M::nameField: nameField = static_cast<KTextField*>(w); break;
      case M::emailField: emailField = static_cast<KTextField*>(w); break;
      case M::pswdField: pswdField = static_cast<KTextField*>(w); break;
      case M::userFieldImap: userFieldImap = static_cast<KTextField*>(w); break;
      case M::imapField: imapField = static_cast<KTextField*>(w); break;
      case M::smtpField: smtpField = static_cast<KTextField*>(w); break;
      case M::portField: portField = static_cast<KTextField*>(w); break;
      case M::emailFieldSmtp: emailFieldSmtp = static_cast<KTextField*>(w); break;
      case M::pswdFieldSmtp: pswdFieldSmtp = static_cast<KTextField*>(w); break;
      case M::portFieldSmtp: portFieldSmtp = static_cast<KTextField*>(w); break;
      case M::progressField: progressField = static_cast<KTextField*>(w); break;
      case M::subtitle: subtitle_ = static_cast<KTextField*>(w); break;
      case M::incomingServerTxt: incomingServerTxt = static_cast<KTextField*>(w); break;
      case M::endPointField: endPointField = static_cast<KTextField*>(w); break;
      case M::endPointValueField: endPointValueField = static_cast<KTextField*>(w); break;
      case M::popBoxBtn: popBoxBtn = static_cast<KPopUpButton*>(w); break;
      case M::imapBoxBtn: imapBoxBtn = static_cast<KPopUpButton*>(w); break;
      case M::imapBoxTlsSmtp: imapBoxTlsSmtp = static_cast<KPopUpButton*>(w); break;
      case M::imapBoxTlsImap: imapBoxTlsImap = static_cast<KPopUpButton*>(w); break;
      case M::popImapExchangeBoxBtn: popImapExchangeBoxBtn = static_cast<KPopUpButton*>(w); break;
      case M::addBtn: addBtn = static_cast<KButton*>(w); break;
      case M::backBtn: backBtn = static_cast<KButton*>(w); break;
      case M::cancelBtn: cancelBtn = static_cast<KButton*>(w); break;
      case M::sltBtn: sltBtn = static_cast<KButton*>(w); break;
      case M::infoExcBtn: infoExcBtn = static_cast<KButton*>(w); break;
      case M::slForceGoogle: slForceGoogle = static_cast<KCheckBox*>(w); break;
      case M::tlsButtonSmtpAuth: tlsButtonSmtpAuth = static_cast<KCheckBox*>(w); break;
      case M::nlFlag: nlFlag = static_cast<KCheckBox*>(w); break;
      case M::kpiName: kpiName = static_cast<KImageView*>(w); break;
      case M::kpiMail: kpiMail = static_cast<KImageView*>(w); break;
      case M::kpiPswd: kpiPswd = static_cast<KImageView*>(w); break;
      case M::kpiEndPoint: kpiEndPoint = static_cast<KImageView*>(w); break;
      case M::progress: progress = static_cast<QuillProgressIndicator*>(w); break;
      default: break;
    }
    // Fading rows are skipped here because HideFields() and EnableFields() set their starting
    // state further down.
    if (row.hidden && !row.fade) w->setHidden(true);
  }

  // Menus. Exchange is listed but cannot be chosen until its back end exists (an Exchange server
  // is probed with the password, so not before its redirect rules are in place).
  popImapExchangeBoxBtn->setMenuName(QStringLiteral("popImapExchangeMenu"));
  const QString later = L("Not available in this version");
  // The tags 0, 1 and 2 are what ProtocolSelector() branches on and what selectedPopImapExchange()
  // returns, so they must change together.
  popImapExchangeBoxBtn->setItems({{QStringLiteral("IMAP "), 0, {}, true, {}}, {QStringLiteral("POP3"), 1, {}, true, {}},
                                   {QStringLiteral("EXCHANGE"), 2, {}, d_.exchangeAvailable, d_.exchangeAvailable ? QString() : later}});
  popImapExchangeBoxBtn->setAction([this](KPopUpButton* b) { ProtocolSelector(b->selectedTag()); });
  imapBoxBtn->setMenuName(QStringLiteral("ProviderMenu"));
  // The IMAP login with a password is stored as "NONE" (no SASL mechanism); the menu says what
  // it is, and is preset to it until the probe finds otherwise.
  imapBoxBtn->setItems({{L("Password"), 0, QStringLiteral("NONE"), true, {}},
                        {QStringLiteral("PLAIN"), 0, QStringLiteral("PLAIN"), true, {}},
                        {QStringLiteral("CRAM-MD5"), 0, QStringLiteral("CRAM-MD5"), true, {}}});
  imapBoxBtn->selectItemAtIndex(0);
  popBoxBtn->setMenuName(QStringLiteral("ProviderMenu"));
  popBoxBtn->setItems(titledItems({"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5"}));
  imapBoxTlsImap->setMenuName(QStringLiteral("TlsImapMenu"));
  imapBoxTlsImap->setItems(securityItems());
  // Once this flag is set, a stored 0 is shown as "None (unencrypted)" instead of Auto, and
  // securityChosen() can report a choice.
  imapBoxTlsImap->setAction([this](KPopUpButton*) { incomingSecurityChosen_ = true; });
  imapBoxTlsSmtp->setMenuName(QStringLiteral("SmtpImapMenu"));
  imapBoxTlsSmtp->setItems(securityItems());
  imapBoxTlsSmtp->setAction([this](KPopUpButton*) { outgoingSecurityChosen_ = true; });

  // Buttons. Their frames were drawn for bezels inset within them; here the bezel fills its
  // frame, so Cancel stands the style's spacing left of Add instead of touching it.
  const int spacing = std::max(6, style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal));
  QRectF cancelFrame = cancelBtn->frame();
  // Moving the right edge keeps the width. With Add starting at x 400 and a spacing of 6, Cancel
  // ends at 394.
  cancelFrame.moveRight(addBtn->frame().x() - spacing);
  cancelBtn->setFrame(cancelFrame);
  addBtn->setActionBlock([this](KButton*) { Add(); });
  cancelBtn->setActionBlock([this](KButton*) { Cancel(); });
  // One button serves both directions and its title is the state: "Back" returns, anything else
  // goes on to the server fields. The comparison uses the translated title, so whoever sets it
  // must pass it through L() too.
  backBtn->setActionBlock([this](KButton*) {
    if (backBtn->title() == L("Back")) Back();
    else GenericImap();
  });
  infoExcBtn->setActionBlock([this](KButton*) { InfoExchange(); });
  slForceGoogle->setToolTip(L("Force Google Apps"));
  slForceGoogle->setActionBlock([this](KButton*) { forceGoogle(); });
  sltBtn->setToolTip(L("Import Accounts"));
  sltBtn->setEnabled(bool(d_.importAccounts));
  sltBtn->setActionBlock([this](KButton*) {
    if (d_.importAccounts) d_.importAccounts();
  });
  tlsButtonSmtpAuth->setState(kOnState);

  // HideFields(true) only makes the server fields transparent; EnableFields(false) is what hides
  // and disables them, so that they cannot take focus. Both calls are needed.
  HideFields(true);
  EnableFields(false);
  SynchProviderToFields();
  // The endpoint row stays hidden and disabled until probing asks for it.
  for (QWidget* w : {static_cast<QWidget*>(endPointField), static_cast<QWidget*>(endPointValueField),
                     static_cast<QWidget*>(infoExcBtn)}) {
    w->setEnabled(false);
    w->setHidden(true);
  }
  // Tab order follows the build order.
  QWidget* previous = nullptr;
  for (QWidget* w : byNumber_) {
    // Controls that take no focus are passed over while previous keeps its value, so the chain
    // links the focusable controls on either side of a label directly.
    if (!w->focusPolicy() || w->focusPolicy() == Qt::NoFocus) continue;
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
}

// ---- Record and fields ----

void AddAccountView::SynchFieldsToProvider() {
  // With no record there is nothing to fill, and the fields are left untouched.
  const ProviderPtr p = d_.provider ? d_.provider() : nullptr;
  if (!p) return;
  p->setUserName(quill::Trim(nameField->stringValue()));
  // An empty outgoing login is filled in the field itself, not just in the record, so the user
  // sees the value that will be used.
  if (emailFieldSmtp->stringValue().isEmpty()) emailFieldSmtp->setStringValue(quill::Trim(emailField->stringValue()));
  // Passwords are taken exactly as typed: a space at either end is part of them.
  if (pswdFieldSmtp->stringValue().isEmpty()) pswdFieldSmtp->setStringValue(pswdField->stringValue());
  p->setMail(quill::Trim(emailField->stringValue()));
  p->setRServer(quill::Trim(imapField->stringValue()));
  const qint64 key = p->keyProvider();
  const bool generic = key == kProviderGenericImap || key == kProviderPop || key == kProviderExchange;
  p->setRUser(generic ? quill::Trim(userFieldImap->stringValue()) : p->mail());
  p->setRPswd(pswdField->stringValue());
  if (const KPopUpItem* item = imapBoxBtn->selectedItem()) p->setRAuthType(item->representedObject.toString());
  // An empty or non-numeric field converts to 0, so a port left at its "Auto" placeholder reaches
  // the record as 0.
  p->setRPort(portField->stringValue().toLongLong());
  // Auto's tag of -1 becomes 0 here, the same value as None. Code that must tell the two apart has
  // to ask securityChosen().
  p->setRTls(std::max<qint64>(0, imapBoxTlsImap->selectedTag()));
  p->setSServer(quill::Trim(smtpField->stringValue()));
  p->setSUser(key == kProviderGenericImap || key == kProviderPop ? quill::Trim(emailFieldSmtp->stringValue()) : p->mail());
  p->setSPswd(pswdFieldSmtp->stringValue());
  p->setSPort(portFieldSmtp->stringValue().toLongLong());
  p->setSTls(std::max<qint64>(0, imapBoxTlsSmtp->selectedTag()));
  p->setSAuth(tlsButtonSmtpAuth->state() == kOnState);
  if (const KPopUpItem* item = popBoxBtn->selectedItem()) p->setSAuthType(item->representedObject.toString());
  // The endpoint is taken only while its row is shown and enabled, so text left in a hidden field
  // does not overwrite the one in the record.
  if (p->isExchange() && endPointValueField->isEnabled() && !endPointValueField->isHidden())
    p->setEndPoint(quill::Trim(endPointValueField->stringValue()));
}

// The reverse copy leaves the name and the incoming password as they are on the sheet. The
// outgoing login and password are filled from the incoming side only when they are empty.
void AddAccountView::SynchProviderToFields() {
  const ProviderPtr p = d_.provider ? d_.provider() : nullptr;
  if (!p) return;
  // The address field is written only when the record holds an address, so one already typed is
  // not wiped by a fresh record.
  if (p->mailValue()) emailField->setStringValue(p->mail());
  userFieldImap->setStringValue(p->rUser());
  imapField->setStringValue(p->rServer());
  portField->setStringValue(QString::number(p->rPort()));
  // A stored 0 shows as Auto until the user has used the menu, and as None afterwards. A stored 2
  // shows as TLS either way.
  imapBoxTlsImap->selectItemWithTag(p->rTls() == 0 && !incomingSecurityChosen_ ? kAutomaticSecurity : p->rTls());
  selectByValue(imapBoxBtn, p->rAuthType());
  emailFieldSmtp->setStringValue(p->sUser());
  smtpField->setStringValue(p->sServer());
  portFieldSmtp->setStringValue(QString::number(p->sPort()));
  imapBoxTlsSmtp->selectItemWithTag(p->sTls() == 0 && !outgoingSecurityChosen_ ? kAutomaticSecurity : p->sTls());
  tlsButtonSmtpAuth->setState(p->sAuth() ? kOnState : kOffState);
  if (emailFieldSmtp->stringValue().isEmpty()) emailFieldSmtp->setStringValue(quill::Trim(emailField->stringValue()));
  if (pswdFieldSmtp->stringValue().isEmpty()) pswdFieldSmtp->setStringValue(pswdField->stringValue());
  popBoxBtn->selectItemWithTitle(p->sAuthType());
}

// Prepares the server-fields page for a provider that has to be entered by hand. With an empty
// domain the subtitle keeps its text.
void AddAccountView::FirstGenericImap(const QString& unknownDomain) {
  backBtn->setTitle(L("Back"));
  if (subtitle_ && !unknownDomain.isEmpty())
    subtitle_->setStringValue(L("Skylark does not know the servers of %1. Please enter them.").arg(unknownDomain));
  // The ports are emptied so that the placeholder shows in place of a copied "0". A later
  // SynchProviderToFields() would write the numbers back, so this call has to follow it.
  portField->setStringValue({});
  portField->setPlaceholderString(QStringLiteral("Auto"));
  portFieldSmtp->setStringValue({});
  portFieldSmtp->setPlaceholderString(QStringLiteral("Auto"));
  popImapExchangeBoxBtn->selectItemAtIndex(0);
}

// A negative tag is reported as 0, which is the IMAP item.
qint64 AddAccountView::selectedPopImapExchange() const { return std::max<qint64>(0, popImapExchangeBoxBtn->selectedTag()); }

// The flag alone is not enough: a user who opens the menu and picks Auto has set it, yet has fixed
// no form of security. Picking None does count as a choice.
bool AddAccountView::securityChosen(bool incoming) const {
  const KPopUpButton* menu = incoming ? imapBoxTlsImap : imapBoxTlsSmtp;
  return (incoming ? incomingSecurityChosen_ : outgoingSecurityChosen_) && menu->selectedTag() != kAutomaticSecurity;
}

// ---- Validation ----

bool AddAccountView::TestKpi() {
  // Lower case is used for the checks only; the record gets the address as typed.
  const QString mail = quill::Trim(emailField->stringValue()).toLower();
  // The registry's own rule too: an address it would refuse never gets as far as probing.
  const bool mailOk = quill::validateEmailFull(mail) && AccountModel::isValidAddress(mail);
  // Each marker is set from its own test before the results are combined, so one press of Add
  // shows all the wrong fields at once.
  kpiMail->setHidden(mailOk);
  const bool nameOk = !quill::Trim(nameField->stringValue()).isEmpty();
  kpiName->setHidden(nameOk);
  // Trimming serves this test only: a password of nothing but blanks is refused, while blanks
  // around other characters are kept.
  const bool passwordOk = !quill::Trim(pswdField->stringValue()).isEmpty();
  kpiPswd->setHidden(passwordOk);
  kpiEndPoint->setHidden(true);
  bool endPointOk = true;
  // A hidden or empty endpoint counts as valid. One that is filled in must parse strictly, use
  // https and name a host, so an http address shows the marker and stops the add.
  if (!endPointValueField->isHidden() && !endPointValueField->stringValue().isEmpty()) {
    const QUrl url(quill::Trim(endPointValueField->stringValue()), QUrl::StrictMode);
    endPointOk = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    kpiEndPoint->setHidden(endPointOk);
  }
  const bool ok = mailOk && nameOk && passwordOk && endPointOk;
  if (!ok) qWarning("[***ERROR***] Error Validate");
  return ok;
}

bool AddAccountView::CanAdd() {
  // The field checks come before the registry lookup, so the lookup only gets a well-formed
  // address, and the markers are refreshed on each attempt that has a record.
  if (!d_.provider || !d_.provider() || !TestKpi()) return false;
  const QString mail = quill::Trim(emailField->stringValue()).toLower();
  // Without a lookup in the delegate the address counts as unused. A result of 1 gives the account
  // message, any other non-zero result the alias message.
  const int found = d_.lookup ? d_.lookup(mail) : 0;
  if (found == 0) return true;
  const QString text = found == 1 ? L("An account for this email already exist") : L("An alias for this email already exist");
  if (d_.alert) d_.alert(L("Account"), text);
  return false;
}

// The answer also drives the Add button: "99a" disables it, while "993" or an empty text enables
// it.
bool AddAccountView::portIsValid(KTextField*, const QString& text) {
  const bool ok = onlyDigits(text);
  addBtn->setEnabled(ok);
  return ok;
}

void AddAccountView::textDidChange(KTextField* field) {
  // The flags are raised before the mirroring below looks at them, so an edit made in an outgoing
  // field ends its mirroring at once.
  if (field == emailFieldSmtp) smtpUserEdited_ = true;
  if (field == pswdFieldSmtp) smtpPasswordEdited_ = true;
  if (field == smtpField) smtpHostEdited_ = true;
  if (field == portField || field == portFieldSmtp) addBtn->setEnabled(onlyDigits(field->stringValue()));
  // The outgoing fields follow the incoming ones until the user has typed in them.
  if (field->tag() == 111 && !smtpUserEdited_) emailFieldSmtp->setStringValue(field->stringValue());
  // The password is copied untrimmed, as it is in SynchFieldsToProvider().
  if (field->tag() == 222 && !smtpPasswordEdited_) pswdFieldSmtp->setStringValue(field->stringValue());
  // The sending server is guessed from the address's domain, not copied from the incoming one
  // (an "imap." host rarely sends).
  if ((field->tag() == 333 || field == emailField) && !smtpHostEdited_) {
    const QString domain = quill::Trim(emailField->stringValue()).section(QLatin1Char('@'), 1).trimmed().toLower();
    if (!domain.isEmpty()) smtpField->setStringValue(QStringLiteral("smtp.") + domain);
  }
}

// ---- Progress ----

void AddAccountView::AssignProgressField(const QString& text) {
  // The text is captured by value, since the block may run after the caller's string is gone.
  onMain(this, [this, text] { progressField->setStringValue(text); });
}

void AddAccountView::AssignEndPoint(const QString& text) {
  onMain(this, [this, text] { endPointValueField->setStringValue(text); });
}

// This one returns an answer, so it calls the panel directly instead of being posted through
// onMain() like the setters around it.
bool AddAccountView::confirmAutodiscoverHost(const QString& domain, const QString& host) {
  return SetupPanels::confirmPasswordHostOn(window(), domain, host);
}

// Label, value and info button switch together. The switch also decides whether the endpoint
// counts: TestKpi() skips a hidden field and SynchFieldsToProvider() does not store it. As the
// change is posted, callers should not rely on it having happened on return.
void AddAccountView::ShowEndPointUrl(bool show) {
  onMain(this, [this, show] {
    for (QWidget* w : {static_cast<QWidget*>(endPointField), static_cast<QWidget*>(endPointValueField),
                       static_cast<QWidget*>(infoExcBtn)}) {
      w->setEnabled(show);
      w->setHidden(!show);
    }
  });
}

void AddAccountView::StartProgress() {
  onMain(this, [this] {
    progress->start();
    progressField->setHidden(false);
  });
}

void AddAccountView::StopProgress() {
  onMain(this, [this] {
    progress->stop();
    progressField->setHidden(true);
  });
}

// Cancel stays enabled while probing runs: it is how a user stops a silent server.
void AddAccountView::EnableDisableButtons(bool enable) {
  addBtn->setEnabled(enable);
  backBtn->setEnabled(enable);
  cancelBtn->setEnabled(true);
  // Import needs its delegate as well, so enabling the buttons does not bring it to life when none
  // was given.
  sltBtn->setEnabled(enable && bool(d_.importAccounts));
}

// ---- Pages ----

void AddAccountView::HideFields(bool hide) {
  if (!hide) {
    // The Exchange-only controls are switched off before the common ones are switched on, so a
    // control in both lists ends up enabled.
    EnableGeneric(false, arrFadeExchange);
    EnableFields(true);
  }
  sltBtn->setHidden(!hide);
  slForceGoogle->setHidden(!hide);
  // Hiding changes only the opacity here; the fields stay enabled until EnableFields(false) is
  // called.
  for (QWidget* w : arrFade)
    if (auto* v = dynamic_cast<KView*>(w)) v->setAlphaValue(hide ? 0.0 : 1.0);
}

void AddAccountView::EnableFields(bool enable) { EnableGeneric(enable, arrFade); }

void AddAccountView::EnableGeneric(bool enable, const QList<QWidget*>& controls) {
  for (QWidget* w : controls) {
    w->setHidden(!enable);
    // Separators are shown and hidden, but their enabled state is left alone.
    if (!dynamic_cast<KBox*>(w)) w->setEnabled(enable);
  }
}

void AddAccountView::ShowExchange(bool show) {
  // The first three fading controls are common to both pages and are not touched. The Exchange
  // list is applied last, so a control that is in both lists follows it, whether the page is being
  // shown or left.
  const QList<QWidget*> rest = arrFade.mid(3);
  EnableGeneric(!show, rest);
  for (QWidget* w : rest)
    if (auto* v = dynamic_cast<KView*>(w)) v->setAlphaValue(show ? 0.0 : 1.0);
  EnableGeneric(show, arrFadeExchange);
  for (QWidget* w : arrFadeExchange)
    if (auto* v = dynamic_cast<KView*>(w)) v->setAlphaValue(show ? 1.0 : 0.0);
}

bool AddAccountView::SubscribeToCampaign() const { return false; }

// ---- Actions ----

void AddAccountView::Add() {
  backBtn->setHidden(false);
  if (d_.add) d_.add();
}

void AddAccountView::Cancel() {
  if (d_.cancel) d_.cancel();
}

void AddAccountView::GenericImap() {
  // A second press is ignored while a page change is running. The controller must call the
  // function it is handed, or this button stays dead in both directions.
  if (click_) return;
  click_ = true;
  backBtn->setTitle(L("Back"));
  if (d_.forward) d_.forward([this] { click_ = false; });
  else click_ = false;
}

void AddAccountView::Back() {
  if (click_) return;
  click_ = true;
  ShowEndPointUrl(false);
  // This title is what makes the next press go forward again, since the button's handler compares
  // it with "Back".
  backBtn->setTitle(L("Advanced"));
  if (subtitle_) subtitle_->setStringValue(L("Add your mail account"));
  if (d_.back) d_.back([this] { click_ = false; });
  else click_ = false;
}

void AddAccountView::ProtocolSelector(qint64 tag) {
  const ProviderPtr p = d_.provider ? d_.provider() : nullptr;
  // The provider key set here decides which login fields SynchFieldsToProvider() stores, so it has
  // to be in place before the fields are copied. A tag outside 0 to 2 leaves record and page as
  // they are.
  if (tag == 0 || tag == 1) {
    if (p) {
      p->setKeyProvider(tag == 0 ? kProviderGenericImap : kProviderPop);
      p->setName(tag == 0 ? QStringLiteral("GENERIC IMAP") : QStringLiteral("GENERIC POP"));
    }
    incomingServerTxt->setStringValue(L("Incoming server"));
    if (d_.enlarge) d_.enlarge({});
  } else if (tag == 2) {
    if (p) {
      p->setKeyProvider(kProviderExchange);
      p->setName(QStringLiteral("EXCHANGE"));
    }
    incomingServerTxt->setStringValue(L("Server"));
    const QStringList parts = quill::Trim(emailField->stringValue()).split(QLatin1Char('@'));
    if (parts.size() == 2) imapField->setStringValue(quill::Trim(parts[1]));
    if (d_.shrinkExchange) d_.shrinkExchange({});
  }
  // An endpoint row shown for the former protocol is taken away on each change, so its text is
  // neither checked nor stored.
  ShowEndPointUrl(false);
}

void AddAccountView::forceGoogle() {
  if (!d_.setForceGmail) return;
  // The two states are tested separately, so a state that is neither on nor off is not passed on.
  if (slForceGoogle->state() == kOnState) d_.setForceGmail(true);
  else if (slForceGoogle->state() == kOffState) d_.setForceGmail(false);
}

void AddAccountView::InfoExchange() {
  if (d_.infoExchange) d_.infoExchange();
}

void AddAccountView::keyPressEvent(QKeyEvent* event) {
  // Return acts as Add only while that button is enabled, so it cannot start a second attempt
  // while probing has the buttons off. Escape still works then, because Cancel is kept enabled.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && addBtn->isEnabled()) {
    addBtn->performClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    cancelBtn->performClick();
    return;
  }
  ManageView::keyPressEvent(event);
}

}  // namespace skylark
