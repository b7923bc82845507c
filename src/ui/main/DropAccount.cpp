// The account picker.
#include "ui/main/DropAccount.h"

#include <QPointer>

#include "core/PreferenceModel.h"
#include "platform/ui/AccountsMenu.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"
#include "ui/appearance/Colors.h"
#include "ui/main/BarImages.h"
#include "ui/main/BarPorts.h"

namespace skylark {

namespace {

// The accounts menu's items send SelectedAccount: to the picker.
class Picker final : public QObject {
  Q_OBJECT
 public:
  explicit Picker(std::shared_ptr<BarPorts> ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {}
  Q_INVOKABLE void SelectedAccount(QObject* sender) {
    const auto* item = qobject_cast<KMenuItem*>(sender);
    // The account travels in the item's represented object, so a sender that is not a menu item,
    // or an item without that object, changes nothing.
    if (item && item->representedObject().has_value()) ports_->selectAccount(item->representedObject());
  }

 private:
  std::shared_ptr<BarPorts> ports_;
};

class Source final : public AccountsMenuSource {
 public:
  explicit Source(const BarPorts& ports) : ports_(ports) {}
  QList<AccountsMenuEntry> AllAccounts() const override { return ports_.accounts(); }

 private:
  // A plain reference is enough: the Source made in ShowDrop lives for one statement, while the
  // button's shared pointer keeps the ports alive.
  const BarPorts& ports_;
};

}  // namespace

// The comma expression registers the bar's images before the lookup by name, because the base
// class is built before this body runs.
DropAccount::DropAccount(const QRectF& frame, std::shared_ptr<BarPorts> ports, std::shared_ptr<PreferenceModel> prefs,
                         QWidget* parent)
    : DropButton(frame, (RegisterBarImages(), KImageRegistry::shared().imageNamed(QStringLiteral("iosoutline_y")).tinted(Qt::white)),
                 parent),
      ports_(std::move(ports)),
      prefs_(std::move(prefs)) {
  setTitle(QString());
  setActionBlock([this](KButton*) { ShowDrop(); });
  Refresh();
}

DropAccount::~DropAccount() = default;

// Without a selected account, or with a null picture where the picture is wanted, the button keeps
// the image it has. Null preferences count as both panes off. With isAll and PrefAccountBar on,
// the account's own picture is taken instead of the glyph.
void DropAccount::Refresh() {
  const std::optional<BarAccount> account = ports_->selectedAccount();
  if (!account) return;
  const bool panes = prefs_ && (prefs_->PrefUseFolderView() || prefs_->PrefAccountBar());
  if (account->isAll && !panes) {
    setImage(KImageRegistry::shared().imageNamed(QStringLiteral("iosoutline_y")).tinted(Colors::sharedColors().black()));
  } else if (!account->picture.isNull()) {
    setImage(account->picture);
  }
}

KMenu* DropAccount::ShowDrop() {
  // Each opening gets its own receiver for the menu's choice, dropped again below if no menu comes
  // back.
  auto* picker = new Picker(ports_, this);
  KMenu* menu = AccountsMenu(Source(*ports_), picker);
  if (!menu) {
    picker->deleteLater();
    return nullptr;
  }
  // The picker lives under this button and may be gone with it before the menu's close.
  menu->setMenuDidClose([picker = QPointer<QObject>(picker)](KMenu* m) {
    // Deferred deletion lets the menu return from the call it is closing in.
    m->deleteLater();
    if (picker) picker->deleteLater();
  });
  Show(menu);
  return menu;
}

}  // namespace skylark

#include "DropAccount.moc"
