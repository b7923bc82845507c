// The account sheet's Signature tab: a sending identity of the shown account (its own address or
// an alias), one of that address's signatures, edited in a rich-text editor, pictures dropped
// into it, signatures added and removed, and the chosen one made the address's default. Edits
// change the record in memory at once and are written shortly after (and before anything else is
// shown), off the main thread, one write per account in flight; a failed write or a refused
// picture shows in the error line.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

#include "accounts/AccountReferences.h"
#include "accounts/SignatureList.h"
#include "platform/foundation/NotificationCenter.h"
#include "settings/accounts/AccountSheetPorts.h"
#include "settings/accounts/SignatureEditor.h"
#include "ui/appearance/FlippedView.h"

class QTimer;

namespace skylark {

class ConfigController;
class KButton;
class KPopUpButton;
class KTextField;
class SignatureSaves;

class SignTab : public FlippedView {
 public:
  // How long after the last keystroke the signature is written.
  static constexpr int kSaveDelayMs = 250;

  SignTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports,
          std::unique_ptr<SignatureEditor> editor = nullptr, std::shared_ptr<SignatureSaves> saves = nullptr);
  ~SignTab() override;

  void Refresh() override;
  // The user's choices.
  void ChangeAccountAliasSign(int index);
  void ChangeSignatureSign(int index);
  void AddSignature();  // the name sheet for the current identity
  void RemoveSignature();  // asks first
  // What the sheet's Done and the removal's "Yes" do.
  void addNamed(const QString& name);
  void removeConfirmed();
  void Link();
  // Writes an edit that waits for its delay now.
  void flush();

  std::optional<AccountNameMail> CurrentAccountNameMail() const;
  SignaturePtr signature() const { return signature_; }
  SignatureEditor* editor() const { return editor_.get(); }
  bool editorShown() const;
  QString errorText() const;
  const std::shared_ptr<SignatureSaves>& saves() const { return saves_; }
  // Loads begun; a load ends when the editor reports the generation loaded.
  quint64 loadGeneration() const { return generation_; }

  KPopUpButton *accPopButton = nullptr, *signPopButton = nullptr;
  KButton *addSignatureBtn = nullptr, *removeSignatureBtn = nullptr;
  KTextField* errorLine = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::shared_ptr<AccountModel> shown() const;
  void build();
  void LoadMenuItemsAccAlias();
  void LoadMenuItemsSignature();
  void CurrentSignatureCreating();
  void Load();
  void VisibleRemoveButton();
  void edited(quint64 generation);
  void dropped(quint64 generation, const QString& name, const QByteArray& bytes, const QString& localFile);
  void save(const std::shared_ptr<AccountModel>& account, const QStringList& removedFolders = {});
  void showError(const QString& text);

  std::shared_ptr<ConfigController> config_;
  AccountSheetPorts ports_;
  std::unique_ptr<SignatureEditor> editor_;
  std::shared_ptr<SignatureSaves> saves_;
  QList<AccountNameMail> identities_;
  QList<SignaturePtr> listed_;
  SignaturePtr signature_;
  std::shared_ptr<AccountModel> signatureAccount_;
  quint64 generation_ = 0;
  bool dirty_ = false;
  bool refreshPending_ = false;
  QTimer* saveTimer_ = nullptr;
  KTextField* hint_ = nullptr;
  std::vector<NotificationCenter::Token> observers_;
};

}  // namespace skylark
