// The composer's first header: From as a list of the identities, To, Cc and Bcc as token fields
// (no completion yet), Subject as a plain line, with the composer's Send and Save buttons.
#pragma once

#include <QWidget>

#include "composer/ComposerHeaderPort.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace skylark {
class KTokenField;
}

namespace skylark {

class PlainHeaderFields final : public QWidget, public ComposerHeaderPort {
  Q_OBJECT
 public:
  explicit PlainHeaderFields(QWidget* parent = nullptr);

  void setHost(HeaderHost* host) override { host_ = host; }
  void fill(const HeaderLoad& load) override;
  HeaderSnapshot snapshot() const override;
  void setRecipients(const QString& to, const QString& cc, const QString& bcc) override;
  void setIdentity(const QString& address) override;
  void setEditable(bool editable) override;
  void setUploading(bool uploading) override;
  bool focusFirstEmpty() override;

  QComboBox* from() const { return from_; }
  KTokenField* to() const { return to_; }
  KTokenField* cc() const { return cc_; }
  KTokenField* bcc() const { return bcc_; }
  QLineEdit* subject() const { return subject_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* saveButton() const { return save_; }

 private:
  HeaderHost* host_ = nullptr;
  QComboBox* from_ = nullptr;
  KTokenField *to_ = nullptr, *cc_ = nullptr, *bcc_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPushButton *send_ = nullptr, *save_ = nullptr;
  bool filling_ = false;
};

}  // namespace skylark
