// The composer's first header: From as a list of the identities, To, Cc, Bcc and Subject as plain
// text fields (no tokens, no completion), with the composer's Send and Save buttons beside them.
#pragma once

#include <QWidget>

#include "composer/ComposerHeaderPort.h"

class QComboBox;
class QLineEdit;
class QPushButton;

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
  QLineEdit* to() const { return to_; }
  QLineEdit* cc() const { return cc_; }
  QLineEdit* bcc() const { return bcc_; }
  QLineEdit* subject() const { return subject_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* saveButton() const { return save_; }

 private:
  HeaderHost* host_ = nullptr;
  QComboBox* from_ = nullptr;
  QLineEdit *to_ = nullptr, *cc_ = nullptr, *bcc_ = nullptr, *subject_ = nullptr;
  QPushButton *send_ = nullptr, *save_ = nullptr;
  bool filling_ = false;
};

}  // namespace skylark
