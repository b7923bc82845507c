// The Signature tab: its menus, the editor's loads with their generations, the writes and drops.
#include "settings/accounts/SignTab.h"

#include <QFile>
#include <QTimer>

#include "accounts/AccountModel.h"
#include "accounts/AccountPicture.h"
#include "accounts/AccountServices.h"
#include "accounts/SignatureSaves.h"
#include "core/Localized.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAlert.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/SignatureInsertView.h"
#include "settings/accounts/SimpleSignatureEditor.h"

namespace skylark {

SignTab::SignTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports,
                 std::unique_ptr<SignatureEditor> editor, std::shared_ptr<SignatureSaves> saves)
    : FlippedView(frame), config_(std::move(config)), ports_(std::move(ports)), editor_(std::move(editor)), saves_(std::move(saves)) {
  setObjectName(QStringLiteral("SignatureTab"));
  // An editor or a saves object that was not handed in is made here, before build(), which places
  // the editor's widget and sets its delegate.
  if (!editor_) editor_ = std::make_unique<SimpleSignatureEditor>();
  if (!saves_) saves_ = SignatureSaves::make(ports_.worker, ports_.registry);
  QPointer<SignTab> self(this);
  // The saves object is shared and may outlast the tab, hence the guarded pointer. A successful
  // save clears the error line only if it shows this one text, so a message about a refused image
  // stays.
  saves_->setDone([self](const std::shared_ptr<AccountModel>&, const Error& error) {
    if (!self) return;
    if (error) self->showError(error.description);
    else if (self->errorLine->stringValue() == L("The signatures could not be saved.")) self->showError({});
  });
  build();
  observers_.push_back(NotificationCenter::defaultCenter().addObserver(ConfigController::kWwwLinkNotification, MainQueue::shared(),
                                                                       [self](const Notification&) {
                                                                         if (self) self->Link();
                                                                       }));
}

SignTab::~SignTab() {
  // The last edit is written even when the sheet closes within the delay.
  flush();
}

void SignTab::showEvent(QShowEvent* event) {
  FlippedView::showEvent(event);
  // Qt marks a widget visible before it sends the show event, so the postponed Refresh gets past
  // its own visibility check.
  if (refreshPending_) Refresh();
}

// Null without a config or a selected account; Refresh and the account menu then do nothing.
std::shared_ptr<AccountModel> SignTab::shown() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

void SignTab::build() {
  const auto label = [this](const QRectF& r, const QString& text, bool right) {
    auto* l = new KTextField(r, KTextField::kLabel);
    l->setStringValue(text);
    if (right) l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
    return l;
  };
  label(QRectF(110, 15, 125, 30), L("Account, Alias:"), true);
  accPopButton = new KPopUpButton(QRectF(250, 10, 140, 30));
  accPopButton->setMenuName(QStringLiteral("AccAliasPop"));
  accPopButton->setAction([this](KPopUpButton* sender) { ChangeAccountAliasSign(sender->indexOfSelectedItem()); });
  addSubview(accPopButton);
  label(QRectF(110, 45, 125, 30), L("Signature:"), true);
  signPopButton = new KPopUpButton(QRectF(250, 40, 140, 30));
  signPopButton->setMenuName(QStringLiteral("AccNamePop"));
  signPopButton->setAction([this](KPopUpButton* sender) { ChangeSignatureSign(sender->indexOfSelectedItem()); });
  addSubview(signPopButton);
  addSignatureBtn = new KButton(QRectF(396, 43, 25, 24));
  addSignatureBtn->setTitle(QStringLiteral("+"));
  addSignatureBtn->setActionBlock([this](KButton*) { AddSignature(); });
  addSubview(addSignatureBtn);
  removeSignatureBtn = new KButton(QRectF(426, 43, 25, 24));
  removeSignatureBtn->setTitle(QStringLiteral("\u2212"));
  removeSignatureBtn->setActionBlock([this](KButton*) { RemoveSignature(); });
  addSubview(removeSignatureBtn);
  label(QRectF(250, 68, 250, 24), L("The selected will be the default Signature"), false);
  QWidget* w = editor_->widget();
  w->setParent(this);
  w->setGeometry(20, 100, 500, 280);
  hint_ = label(QRectF(20, 385, 450, 20), L("Drag an image to include it in your signature"), false);
  hint_->setTextColor(QColor::fromHsvF(0, 0, 0.5));
  errorLine = label(QRectF(20, 405, 500, 20), QString(), false);
  errorLine->setTextColor(QColor(200, 30, 30));
  errorLine->setHidden(true);
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(kSaveDelayMs);
  connect(saveTimer_, &QTimer::timeout, this, [this] { flush(); });
  QPointer<SignTab> self(this);
  SignatureEditor::Delegate d;
  // Each callback names the generation of the document it came from. The tab compares that with
  // its own and ignores what belongs to a document no longer shown.
  d.edited = [self](quint64 generation) {
    if (self) self->edited(generation);
  };
  d.dropped = [self](quint64 generation, const QString& name, const QByteArray& bytes, const QString& file) {
    if (self) self->dropped(generation, name, bytes, file);
  };
  editor_->setDelegate(std::move(d));
}

void SignTab::Refresh() {
  if (!shown()) return;
  // Written first, while signature_ still names the signature the edit belongs to.
  flush();
  // A hidden tab waits until it is shown: an identity's first signature is made only when the
  // user looks at it.
  if (!isVisible()) {
    refreshPending_ = true;
    return;
  }
  refreshPending_ = false;
  // The order matters: the signature menu is built for the address selected in the first menu, and
  // Load takes the signature selected in the second.
  LoadMenuItemsAccAlias();
  LoadMenuItemsSignature();
  Load();
}

void SignTab::LoadMenuItemsAccAlias() {
  const auto account = shown();
  if (!account) return;
  // identities_ and the menu items run in parallel, the account's own address first and its
  // aliases after it. An item's index is therefore the index into identities_.
  identities_.clear();
  QList<KPopUpItem> items;
  if (const auto own = AccountNameMail::AccountNameMailForObj(account)) identities_.append(*own);
  for (const AliasPtr& alias : account->aliascontrollerx().GetArray())
    if (const auto id = AccountNameMail::AccountNameMailForObj(alias, account)) identities_.append(*id);
  for (int i = 0; i < identities_.size(); ++i) {
    KPopUpItem item;
    item.title = identities_[i].mail;
    item.tag = i;
    items.append(item);
  }
  accPopButton->setItems(items);
  accPopButton->selectItemAtIndex(items.isEmpty() ? -1 : 0);
  VisibleRemoveButton();
}

std::optional<AccountNameMail> SignTab::CurrentAccountNameMail() const {
  // The index can be -1 when nothing is selected, so both ends are checked.
  const int i = accPopButton->indexOfSelectedItem();
  if (i < 0 || i >= identities_.size()) return std::nullopt;
  return identities_[i];
}

void SignTab::LoadMenuItemsSignature() {
  const auto identity = CurrentAccountNameMail();
  if (!identity || !identity->acc) return;
  SignatureList& list = identity->acc->signatureControllerx();
  // listed_ matches the signature menu index for index and is replaced with it;
  // CurrentSignatureCreating relies on that.
  listed_ = list.SignatureFormail(identity->mail);
  const SignaturePtr chosen = list.DefaultSignature(identity->mail);
  QList<KPopUpItem> items;
  // If no entry equals the default signature, the first one stays selected.
  int selected = 0;
  for (int i = 0; i < listed_.size(); ++i) {
    KPopUpItem item;
    item.title = listed_[i]->name;
    item.tag = i;
    item.toolTip = listed_[i]->defaultSign ? L("Default") : QString();
    if (chosen && listed_[i]->isEqualToSignature(*chosen)) selected = i;
    items.append(item);
  }
  signPopButton->setItems(items);
  VisibleRemoveButton();
  signPopButton->selectItemAtIndex(items.isEmpty() ? -1 : selected);
}

void SignTab::CurrentSignatureCreating() {
  const int i = signPopButton->indexOfSelectedItem();
  signature_ = i >= 0 && i < listed_.size() ? listed_[i] : nullptr;
  // Cleared before the early return, so that an address without an account does not keep the
  // account of the one shown before.
  signatureAccount_ = nullptr;
  const auto identity = CurrentAccountNameMail();
  if (!identity || !identity->acc) return;
  signatureAccount_ = identity->acc;
  if (signature_) return;
  // An address without signatures gets "Default" with its "No Signature" entry, shown at once.
  const SignaturePtr made = identity->acc->signatureControllerx().CreateSignature(identity->mail, identity->name, QString());
  if (!made) return;
  save(identity->acc);
  // The menu is built anew so that listed_ contains the new signature. The loop then selects it,
  // whichever entry the rebuild had chosen as the default.
  LoadMenuItemsSignature();
  for (int k = 0; k < listed_.size(); ++k)
    if (listed_[k]->isEqualToSignature(*made)) signPopButton->selectItemAtIndex(k);
  signature_ = made;
}

void SignTab::Load() {
  // Its work is queued on the main queue and so runs after the next call has settled signature_,
  // even though it is asked for first.
  VisibleRemoveButton();
  CurrentSignatureCreating();
  // From here on, loads, edits and drops of earlier generations are out of date. An unsaved edit
  // is forgotten as well, which is why the methods that change the selection call flush() before
  // they come here.
  const quint64 generation = ++generation_;
  dirty_ = false;
  saveTimer_->stop();
  // The "No Signature" entry has no text to load; the editor is hidden for it.
  if (!signature_ || signature_->none || !signatureAccount_) return;
  // The pictures are read off the main thread; the editor loads when they are in hand, and only
  // if nothing else was chosen meanwhile.
  const SignatureModel copy = *signature_;
  const auto account = signatureAccount_;
  QPointer<SignTab> self(this);
  ports_.worker->async([self, copy, account, generation] {
    QMap<QString, QImage> images;
    const SignatureList& list = account->signatureControllerx();
    for (const QString& name : copy.attachments) {
      const QImage image = SignatureList::checkedImageFile(list.imageFile(copy, name));
      // A picture that yields no image is left out of the map, and the text still loads.
      if (!image.isNull()) images.insert(copy.imageUrl(name), image);
    }
    MainQueue::shared()->async([self, copy, images, generation] {
      // If generation 4 is still reading its pictures when the user picks another signature,
      // generation_ becomes 5 and the result of 4 is dropped. The text is taken from signature_ at
      // this moment, not from the copy.
      if (!self || self->generation_ != generation || !self->signature_) return;
      self->editor_->load(self->signature_->html, images, generation);
    });
  });
}

void SignTab::VisibleRemoveButton() {
  QPointer<SignTab> self(this);
  MainQueue::shared()->async([self] {
    if (!self) return;
    // With no signature set, none is false and the editor stays visible.
    const bool none = self->signature_ && self->signature_->none;
    // Remove needs at least two entries and a real signature selected. With "Default" and "No
    // Signature" in the menu it shows for the first and hides for the second; with a single entry
    // it stays hidden.
    self->removeSignatureBtn->setHidden(!(self->signPopButton->numberOfItems() >= 2 && !none));
    self->editor_->widget()->setHidden(none);
    self->hint_->setHidden(none);
    self->setNeedsDisplay();
  });
}

// isHidden tells whether the editor itself was hidden, not whether it is on screen, so the answer
// holds while the whole tab is out of sight.
bool SignTab::editorShown() const { return !editor_->widget()->isHidden(); }

QString SignTab::errorText() const { return errorLine->isHidden() ? QString() : errorLine->stringValue(); }

void SignTab::showError(const QString& text) {
  errorLine->setStringValue(text);
  // An empty text is the way to clear the error: it hides the line, and errorText() then returns
  // an empty string.
  errorLine->setHidden(text.isEmpty());
}

void SignTab::edited(quint64 generation) {
  // Only an edit of the document loaded for the signature shown counts.
  if (generation != generation_ || !signature_ || signature_->none || !editor_->loaded()) return;
  dirty_ = true;
  // Starting a running timer restarts it, so steady typing leads to one write, kSaveDelayMs after
  // the last edit.
  saveTimer_->start();
}

void SignTab::flush() {
  saveTimer_->stop();
  if (!dirty_) return;
  dirty_ = false;
  // While a new signature's pictures are being read, the editor still holds the former document:
  // generation_ may be 5 and the editor's 4. Without this comparison the old text would be written
  // into the new signature.
  if (!signature_ || signature_->none || !signatureAccount_ || editor_->generation() != generation_ || !editor_->loaded()) return;
  signature_->html = editor_->html();
  save(signatureAccount_);
}

void SignTab::save(const std::shared_ptr<AccountModel>& account, const QStringList& removedFolders) {
  if (account) saves_->save(account, removedFolders);
}

// The index is not used, because the methods below read the selection from the menus. The flush
// has to come before them, as Load moves signature_ on.
void SignTab::ChangeAccountAliasSign(int) {
  flush();
  LoadMenuItemsSignature();
  Load();
}

void SignTab::ChangeSignatureSign(int) {
  flush();
  Load();
  // Load has just set signature_ to the chosen entry, which now becomes the default for its
  // address; "No Signature" can be the default too. The account is saved only when the update
  // returns true.
  if (signature_ && signatureAccount_ && signatureAccount_->signatureControllerx().UpdateSignatureDefault(signature_, true))
    save(signatureAccount_);
}

void SignTab::AddSignature() {
  if (!CurrentAccountNameMail()) return;
  QPointer<SignTab> self(this);
  // The name arrives later through the callback, possibly after the tab has gone. addNamed asks
  // for the current address again and does not rely on the one checked above.
  SignatureInsertView::Show(nullptr, [self](const QString& name) {
    if (self) self->addNamed(name);
  }, window());
}

void SignTab::addNamed(const QString& name) {
  const auto identity = CurrentAccountNameMail();
  if (!identity || !identity->acc) return;
  // The edit of the signature shown so far is written before Load turns to the new one.
  flush();
  const SignaturePtr made = identity->acc->signatureControllerx().CreateSignature(identity->mail, identity->name, name.trimmed());
  if (!made) return;
  save(identity->acc);
  LoadMenuItemsSignature();
  // The rebuilt menu selects the address's default; the loop moves the selection to the new
  // signature so that Load opens that one.
  for (int k = 0; k < listed_.size(); ++k)
    if (listed_[k]->isEqualToSignature(*made)) signPopButton->selectItemAtIndex(k);
  Load();
}

void SignTab::RemoveSignature() {
  if (!signature_) return;
  auto* alert = new KAlert(this);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setMessageText(L("Remove Signature"));
  alert->setInformativeText(L("Are you sure to remove the signature?"));
  // The first button added is the one the callback takes as consent, so "Yes" has to stay ahead of
  // "No".
  alert->addButtonWithTitle(L("Yes"));
  alert->addButtonWithTitle(L("No"));
  QPointer<SignTab> self(this);
  alert->beginSheet(nullptr, [self](int code) {
    if (self && code == KAlert::kFirstButtonReturn) self->removeConfirmed();
  });
}

void SignTab::removeConfirmed() {
  if (!signature_ || !signatureAccount_) return;
  // A waiting edit belongs to the signature about to be removed. With the flag cleared, the flush
  // of a timer still running writes nothing.
  dirty_ = false;
  const auto account = signatureAccount_;
  // Removing the signature returns folders, which are handed to the same save that stores the
  // shortened list.
  const QStringList folders = account->signatureControllerx().RemoveSignature(signature_);
  save(account, folders);
  LoadMenuItemsSignature();
  Load();
}

void SignTab::Link() {
  // The notice comes through the default centre and may arrive while this tab is hidden or shows
  // "No Signature"; it is ignored in both cases.
  if (isVisible() && editorShown()) editor_->insertLink();
}

void SignTab::dropped(quint64 generation, const QString& name, const QByteArray& bytes, const QString& localFile) {
  if (generation != generation_ || !signature_ || signature_->none || !signatureAccount_) return;
  // The worker reads from the copy, while target is the live signature and is changed only back on
  // the main thread.
  const SignaturePtr target = signature_;
  const SignatureModel copy = *signature_;
  const auto account = signatureAccount_;
  QPointer<SignTab> self(this);
  ports_.worker->async([self, account, copy, name, bytes, localFile, generation, target] {
    // An account set up in this run has not made its images folder yet.
    SignatureList& list = account->signatureControllerx();
    if (list.signaturesAttachmentPath().isEmpty()) list.calculateSignaturePath(AccountServices::root(), account->mail());
    const QString folder = list.imageFolder(copy);
    // The bytes handed over are used unless a local file is named and can be opened; then the
    // file's content replaces them.
    QByteArray data = bytes;
    if (!localFile.isEmpty()) {
      QFile file(localFile);
      // One byte over the cap is enough to refuse it.
      if (file.open(QIODevice::ReadOnly)) data = file.read(AccountPicture::kMaxBytes + 1);
    }
    QString stored;
    const Error error = SignatureList::StoreImage(folder, name, data, &stored);
    // Only data that was stored is decoded; after an error the image stays null and just the
    // message is shown.
    const QImage image = error ? QImage() : AccountPicture::decode(data);
    MainQueue::shared()->async([self, error, stored, image, generation, target] {
      if (!self) return;
      if (error) return self->showError(error.description);
      self->showError({});
      // Dropping an image stored under the same name again adds no second entry.
      if (!target->attachments.contains(stored)) target->attachments.append(stored);
      // The picture goes into the text only if its signature is still the one shown and the editor
      // accepts that generation. The flush then saves at once, without the typing delay.
      if (self->signature_ == target && self->editor_->insertImage(generation, target->imageUrl(stored), image)) {
        self->dirty_ = true;
        self->flush();
      }
    });
  });
}

}  // namespace skylark
