#include "composer/view/PlainHeaderFields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "core/Localized.h"

namespace skylark {

PlainHeaderFields::PlainHeaderFields(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("composerHeader"));
  auto* form = new QFormLayout(this);
  from_ = new QComboBox(this);
  from_->setObjectName(QStringLiteral("composerFrom"));
  const auto field = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);  // until the composer has finished loading
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (host_ && !filling_) host_->headerEdited();
    });
    return edit;
  };
  to_ = field("composerTo");
  cc_ = field("composerCc");
  bcc_ = field("composerBcc");
  subject_ = field("composerSubject");
  connect(subject_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (host_) host_->UpdateName(text);
  });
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

void PlainHeaderFields::fill(const HeaderLoad& load) {
  filling_ = true;
  from_->clear();
  for (const ComposerIdentity& id : load.identities) from_->addItem(id.label(), id.address);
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

void PlainHeaderFields::setIdentity(const QString& address) {
  for (int i = 0; i < from_->count(); ++i)
    if (from_->itemData(i).toString().compare(address, Qt::CaseInsensitive) == 0) {
      from_->setCurrentIndex(i);
      return;
    }
}

void PlainHeaderFields::setEditable(bool editable) {
  for (QLineEdit* edit : {to_, cc_, bcc_, subject_}) edit->setReadOnly(!editable);
}

void PlainHeaderFields::setUploading(bool uploading) { save_->setEnabled(!uploading); }

bool PlainHeaderFields::focusFirstEmpty() {
  for (QLineEdit* edit : {to_, subject_})
    if (edit->text().trimmed().isEmpty()) {
      edit->setFocus();
      return true;
    }
  return false;
}

}  // namespace skylark
