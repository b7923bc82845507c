/*
 * Lays out the composer's header form and carries header data both ways: fill(), setRecipients()
 * and setIdentity() write into the widgets, snapshot() reads them, and the user's edits are
 * reported to the host. The filling_ flag is shared by the writers and most signal handlers, so
 * values set by code are not reported as edits. The three recipient fields share one tokenizer and
 * one formatter, both resting on RecipientList. The text fields start read-only and open with
 * setEditable(true).
 */
#include "composer/view/PlainHeaderFields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "composer/RecipientList.h"
#include "core/Localized.h"
#include "platform/ui/KTokenField.h"

namespace skylark {

namespace {

// This and entryOf() pass the same four values by position, so a change of order in one needs the
// same change in the other.
KToken tokenOf(const RecipientEntry& e) { return KToken{e.name, e.mail, e.text, e.invalid}; }
RecipientEntry entryOf(const KToken& t) { return RecipientEntry{t.name, t.mail, t.text, t.invalid}; }

// Text the parser marks invalid still becomes a token with its flag set, so a mistyped address
// stays visible.
QList<KToken> tokenize(const QString& text) {
  QList<KToken> out;
  for (const RecipientEntry& e : RecipientList::parse(text)) out << tokenOf(e);
  return out;
}

QString format(const QList<KToken>& tokens) {
  QList<RecipientEntry> entries;
  entries.reserve(tokens.size());
  for (const KToken& t : tokens) entries << entryOf(t);
  return RecipientList::rfc5322Text(entries);
}

// The field's tokens with its typed text as it would be committed.
RecipientList recipientsOf(const KTokenField* field) {
  RecipientList list;
  QList<RecipientEntry> entries;
  for (const KToken& t : field->tokens()) entries << entryOf(t);
  // Text not yet turned into a token counts too: one token and one address typed after it give two
  // entries, whether or not the field has committed the second.
  entries << RecipientList::parse(field->typedText());
  list.setEntries(std::move(entries));
  return list;
}

}  // namespace

PlainHeaderFields::PlainHeaderFields(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("composerHeader"));
  auto* form = new QFormLayout(this);
  from_ = new QComboBox(this);
  from_->setObjectName(QStringLiteral("composerFrom"));
  const auto line = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);  // until the composer has finished loading
    // textEdited comes from the user's typing alone; setText() does not emit it.
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (host_ && !filling_) host_->headerEdited();
    });
    return edit;
  };
  const auto field = [this](const char* name) {
    auto* tokens = new KTokenField(this);
    tokens->setObjectName(QString::fromLatin1(name));
    tokens->setTokenizer(tokenize);
    tokens->setFormatter(format);
    tokens->setReadOnly(true);
    connect(tokens, &KTokenField::changed, this, [this] {
      if (host_ && !filling_) host_->headerEdited();
    });
    connect(tokens, &KTokenField::tokensAdded, this, [this](const QList<KToken>& added) {
      QList<MCOAddress> addresses;
      // Invalid tokens are left out, and when nothing valid remains the host is not called.
      for (const KToken& t : added)
        if (!t.invalid) addresses << MCOAddress::addressWithDisplayName(t.name, t.mail);
      if (host_ && !filling_ && !addresses.isEmpty()) host_->recipientsAdded(addresses);
    });
    return tokens;
  };
  to_ = field("composerTo");
  cc_ = field("composerCc");
  bcc_ = field("composerBcc");
  subject_ = line("composerSubject");
  // textChanged also fires on setText(), and filling_ is not tested here, so the name follows the
  // subject during fill() as well.
  connect(subject_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (host_) host_->UpdateName(text);
  });
  // activated reports a choice by the user, not setCurrentIndex(), so setIdentity() does not come
  // back as identityChosen().
  connect(from_, &QComboBox::activated, this, [this](int index) {
    if (host_ && !filling_) host_->identityChosen(from_->itemData(index).toString());
  });
  auto* buttons = new QHBoxLayout;
  send_ = new QPushButton(L("Send"), this);
  send_->setObjectName(QStringLiteral("composerSend"));
  save_ = new QPushButton(L("Save"), this);
  save_->setObjectName(QStringLiteral("composerSave"));
  connect(send_, &QPushButton::clicked, this, [this] {
    if (host_) host_->sendMail(false);
  });
  connect(save_, &QPushButton::clicked, this, [this] {
    if (host_) host_->SaveDraft([](Error) {});
  });
  buttons->addWidget(from_, 1);
  buttons->addWidget(save_);
  buttons->addWidget(send_);
  form->addRow(L("From:"), buttons);
  form->addRow(L("To:"), to_);
  form->addRow(L("Cc:"), cc_);
  form->addRow(L("Bcc:"), bcc_);
  form->addRow(L("Subject:"), subject_);
  // The keyboard's order: From, To, Cc, Bcc, Subject, then the body.
  setTabOrder(from_, to_);
  setTabOrder(to_, cc_);
  setTabOrder(cc_, bcc_);
  setTabOrder(bcc_, subject_);
}

// The identities must be in the list before setIdentity() runs, since it can only select an item
// that exists.
void PlainHeaderFields::fill(const HeaderLoad& load) {
  filling_ = true;
  from_->clear();
  for (const ComposerIdentity& id : load.identities) from_->addItem(id.label(), id.address);
  // This item's data is an empty string, which is what setIdentity() then looks for with an empty
  // address, so the notice can be selected.
  if (load.identityAddress.isEmpty()) from_->addItem(L("No account can send"), QString());
  setIdentity(load.identityAddress);
  to_->setText(load.to);
  cc_->setText(load.cc);
  bcc_->setText(load.bcc);
  subject_->setText(load.subject);
  filling_ = false;
}

HeaderSnapshot PlainHeaderFields::snapshot() const {
  HeaderSnapshot s;
  s.identityAddress = from_->currentData().toString();
  s.to = to_->text();
  s.cc = cc_->text();
  s.bcc = bcc_->text();
  // Tells the reader that the address and invalid lists below are filled, beside the raw texts
  // above.
  s.recipientsParsed = true;
  const RecipientList to = recipientsOf(to_), cc = recipientsOf(cc_), bcc = recipientsOf(bcc_);
  s.toAddresses = to.addresses();
  s.ccAddresses = cc.addresses();
  s.bccAddresses = bcc.addresses();
  s.toInvalid = to.invalidTexts();
  s.ccInvalid = cc.invalidTexts();
  s.bccInvalid = bcc.invalidTexts();
  s.subject = subject_->text();
  return s;
}

void PlainHeaderFields::setRecipients(const QString& to, const QString& cc, const QString& bcc) {
  filling_ = true;
  to_->setText(to);
  cc_->setText(cc);
  bcc_->setText(bcc);
  filling_ = false;
}

// Compares without regard to case and takes the first match; with no match the present selection
// stays.
void PlainHeaderFields::setIdentity(const QString& address) {
  for (int i = 0; i < from_->count(); ++i)
    if (from_->itemData(i).toString().compare(address, Qt::CaseInsensitive) == 0) {
      from_->setCurrentIndex(i);
      return;
    }
}

void PlainHeaderFields::setEditable(bool editable) {
  for (KTokenField* field : {to_, cc_, bcc_}) field->setReadOnly(!editable);
  subject_->setReadOnly(!editable);
}

// Only Save is held back during an upload; Send keeps its state.
void PlainHeaderFields::setUploading(bool uploading) { save_->setEnabled(!uploading); }

// To is tried before Subject, and blanks alone count as empty. False means both are filled and the
// focus was not moved; Cc and Bcc are not looked at.
bool PlainHeaderFields::focusFirstEmpty() {
  if (to_->text().trimmed().isEmpty()) {
    to_->lineEdit()->setFocus();
    return true;
  }
  if (subject_->text().trimmed().isEmpty()) {
    subject_->setFocus();
    return true;
  }
  return false;
}

}  // namespace skylark
