// The alias sheet's rows, its checks and its save.
#include "settings/accounts/AliasInsertView.h"

#include <QKeyEvent>

#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"

namespace skylark {

QString AliasInsertView::refusal(const AliasEntry& e, const QString& storedMail, const AccountsController* registry) {
  const QString mail = e.mail.toLower();
  if (registry && (storedMail.isEmpty() || storedMail.compare(mail, Qt::CaseInsensitive) != 0)) {
    const AccountsController::MailMatch match = registry->GetModelForMailWithAliases(mail);
    if (match.account) return L("An account for this email already exist");
    if (match.alias) return L("An alias for this email already exist");
  }
  // The loader's own rule: an alias taken today still loads tomorrow.
  if (!AccountModel::isValidAddress(mail)) return L("The mail entered is not valid");
  if (!e.ccBcc.isEmpty() && !AccountModel::isValidAddress(e.ccBcc.toLower())) return L("The cc mail entered is not valid");
  return {};
}

AliasInsertView::AliasInsertView(const QRectF& frame, AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store)
    : ManageView(frame), aliasModel_(std::move(alias)), registry_(std::move(registry)), store_(std::move(store)) {
  setObjectName(QStringLiteral("AliasInsertView"));
  BasicLayout();
}

void AliasInsertView::BasicLayout() {
  const double W = frame().width(), H = frame().height();
  const auto label = [this](double y, const QString& text) {
    auto* l = new KTextField(QRectF(10, y, 140, 24), KTextField::kLabel);
    l->setStringValue(text);
    l->setAlignment(KTextCell::Alignment::right);
    addSubview(l);
    return l;
  };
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
  ccBccPop->setItems(items({{L("None"), 2}, {L("Auto BCC"), 0}, {L("Auto CC"), 1}}));
  addSubview(ccBccPop);
  bccField = field(207, QStringLiteral("copy@example.com"));
  cancelBtn = new KButton(QRectF(160, H - 40, 110, 30));
  cancelBtn->setTitle(L("Cancel"));
  cancelBtn->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(cancelBtn);
  doneBtn = new KButton(QRectF(280, H - 40, 110, 30));
  doneBtn->setTitle(aliasModel_ ? L("Save") : L("Add"));
  doneBtn->setActionBlock([this](KButton*) { Done(); });
  addSubview(doneBtn);
  (void)W;
  const AliasModel shown = aliasModel_ ? *aliasModel_ : AliasModel{};
  nameField->setStringValue(shown.name);
  mailField->setStringValue(shown.mail);
  defaultAlias->setState(shown.defaultSender ? kOnState : kOffState);
  copySentBtn->setState(aliasModel_ ? (shown.copySent ? kOnState : kOffState) : kOnState);
  defaultReplierPop->selectItemWithTag(shown.defaultReplierPolicy);
  ccBccPop->selectItemWithTag(qint64(shown.autoCcBccSel));
  bccField->setStringValue(shown.autoCcBcc);
}

AliasEntry AliasInsertView::entry() const {
  AliasEntry e;
  e.name = nameField->stringValue();
  e.mail = mailField->stringValue().toLower();
  e.ccBcc = bccField->stringValue().toLower();
  e.defaultSender = defaultAlias->state() == kOnState;
  e.copySent = copySentBtn->state() == kOnState;
  e.replier = defaultReplierPop->selectedTag();
  e.ccBccSel = quint64(std::max<qint64>(0, ccBccPop->selectedTag()));
  return e;
}

QString AliasInsertView::errorText() const { return foldFieldErr->isHidden() ? QString() : foldFieldErr->stringValue(); }

void AliasInsertView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return Cancel();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Done();
  ManageView::keyPressEvent(event);
}

void AliasInsertView::Done() {
  foldFieldErr->setHidden(true);
  const AliasEntry e = entry();
  const QString refused = refusal(e, aliasModel_ ? aliasModel_->mail : QString(), registry_.get());
  if (!refused.isEmpty()) {
    foldFieldErr->setStringValue(refused);
    foldFieldErr->setHidden(false);
    return;
  }
  const bool adding = !aliasModel_;
  // An edit changes the listed record only now, when it is stored.
  const AliasPtr alias = adding ? std::make_shared<AliasModel>() : aliasModel_;
  alias->customSmtp = false;
  alias->defaultSender = e.defaultSender;
  alias->defaultReplierPolicy = e.replier;
  alias->copySent = e.copySent;
  if (!e.ccBcc.isEmpty()) {
    alias->autoCcBccSel = e.ccBccSel;
    alias->autoCcBcc = e.ccBcc;
  } else {
    alias->autoCcBcc = QStringLiteral("");
  }
  alias->name = e.name;
  alias->mail = e.mail;
  if (!store_ || !store_(alias, adding)) {
    foldFieldErr->setStringValue(adding ? L("Cannot add alias") : L("Cannot update alias"));
    foldFieldErr->setHidden(false);
    return;
  }
  HideSheetPanel();
}

void AliasInsertView::Cancel() { HideSheetPanel(); }

Panel* AliasInsertView::Show(AliasPtr alias, std::shared_ptr<AccountsController> registry, Store store, QWidget* parent) {
  const QRectF rect(0, 0, kWidth, kHeight);
  auto* panel = new Panel(rect, Panel::kTitled, parent);
  panel->setReleasedWhenClosed(true);
  panel->setWindowTitle(L("Edit Alias"));
  panel->setFixedSize(rect.size().toSize());
  auto* view = new AliasInsertView(rect, std::move(alias), std::move(registry), std::move(store));
  panel->setContentView(view);
  panel->makeKeyAndOrderFront();
  view->nameField->setFocus();
  return panel;
}

}  // namespace skylark
