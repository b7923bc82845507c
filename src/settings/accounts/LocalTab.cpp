// The local account's settings view: its controls, their fill and read-back, its pictures and
// the old-mail import.
#include "settings/accounts/LocalTab.h"

#include <QPointer>

#include "accounts/AccountModel.h"
#include "accounts/ProfileIcons.h"
#include "backends/pop_local/LocalAccount.h"
#include "core/Localized.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KBox.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KColorWell.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KMenuItem.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/StyleMenus.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/LocalImportView.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillImage.h"

namespace skylark {

namespace {

// Fully transparent. It stands for "no colour" wherever one is missing: an invalid stored colour,
// a null picture, or the choice None.
const QColor kClear(0, 0, 0, 0);

// The tag is the number kept as the account's `colorAccountChoose` (0, 1 or 2): Refresh selects by
// it and ChangeAccColorTag branches on it, so the three tags must not be renumbered.
KPopUpItem colourItem(const QString& title, qint64 tag) {
  KPopUpItem i;
  i.title = title;
  i.tag = tag;
  return i;
}

}  // namespace

LocalTab::LocalTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports)
    : FlippedView(frame), config_(std::move(config)), ports_(std::move(ports)) {
  setObjectName(QStringLiteral("LocalTab"));
  build();
}

LocalTab::~LocalTab() = default;

// The layout is worked out once from the width at construction. A tab 500 wide gets a rule of 435,
// the help button at x 448 and an import line of 330; below 65 and 170 the two widths stop at 0
// instead of going negative.
void LocalTab::build() {
  const double w = bounds().width();
  const auto label = [this](const QRectF& r, const QString& text) {
    auto* l = new KTextField(r, KTextField::kLabel);
    l->setStringValue(text);
    addSubview(l);
    return l;
  };
  const auto field = [this](const QRectF& r, const QString& placeholder) {
    auto* f = new KTextField(r, KTextField::kEditable);
    f->setPlaceholderString(placeholder);
    f->setTruncatesLastVisibleLine(true);
    addSubview(f);
    return f;
  };
  image_ = ProfileIconController::builtIn(9);  // "prof10" until an account brings its own
  db = new DropButton(QRectF(157, 30, 64, 64), KImage(image_));
  db->setActionBlock([this](KButton*) { Show(); });
  addSubview(db);
  pickBtn = new KButton(QRectF(150, 104, 125, 24));
  pickBtn->setTitle(L("Select Icon…"));
  pickBtn->setActionBlock([this](KButton*) { Pick(); });
  addSubview(pickBtn);
  label(QRectF(255, 36, 190, 20), L("Account Color:"));
  popBoxBtnAccColor = new KPopUpButton(QRectF(255, 59, 80, 24));
  popBoxBtnAccColor->setMenuName(QStringLiteral("AccColorMenu"));
  popBoxBtnAccColor->setItems({colourItem(L("None"), 0), colourItem(L("Icon"), 1), colourItem(L("Custom"), 2)});
  popBoxBtnAccColor->setAction([this](KPopUpButton* p) { ChangeAccColorTag(p->selectedTag()); });
  addSubview(popBoxBtnAccColor);
  colorWell = new KColorWell(QRectF(344, 61, 20, 20));
  colorWell->setColor(Qt::red);
  addSubview(colorWell);
  // The two labels of the name column sit left of the tab, outside what is seen: the fields are
  // known by their placeholders.
  KTextField* nameLabel = label(QRectF(-180, 138, 120, 20), L("Full Name:"));
  nameLabel->setAlignment(KTextCell::Alignment::right);
  nameField = field(QRectF(157, 138, 230, 23), L("Full Name"));
  KTextField* descLabel = label(QRectF(-180, 172, 120, 20), L("Description:"));
  descLabel->setAlignment(KTextCell::Alignment::right);
  descField = field(QRectF(157, 172, 230, 23), L("Description"));
  addSubview(new KBox(QRectF(30, 208, std::max(0.0, w - 65), 2)));
  importBtn = new KButton(QRectF(157, 219, 160, 30));
  importBtn->setTitle(L("Import messages"));
  importBtn->setActionBlock([this](KButton*) { ImportFromFolder(); });
  addSubview(importBtn);
  KTextField* note = label(QRectF(150, 257, 296, 40), L("You can import Apple Mail Mailbox, EMLX, EML or MBox"));
  note->setFont(KFont::system(11));
  note->setTextColor(QColor::fromHsvF(0.5722, 0, 0.5, 1));
  auto* help = new KButton(QRectF(w - 52, 22, 24, 24));
  help->setTitle(QStringLiteral("?"));
  help->setToolTip(L("Help"));
  // No target: the action travels the responder chain to whoever opens the manual.
  help->setAction("Manual:");
  addSubview(help);
  lastImport_ = label(QRectF(150, 297, std::max(0.0, w - 170), 20), QString());
  lastImport_->setFont(KFont::system(11));
  lastImport_->setObjectName(QStringLiteral("LastImport"));
}

// Asked anew at each call, so the answer follows the sheet's selection and two calls some time
// apart can differ. It is null without a controller or a selection, and callers test for that.
std::shared_ptr<AccountModel> LocalTab::account() const { return config_ ? config_->selectedConfigAcc().value() : nullptr; }

// Overwrites both name fields and the colour controls from the stored account, so text typed and
// not yet saved is lost. An account without a provider gets empty names.
void LocalTab::Refresh() {
  const auto a = account();
  if (!a) return;
  const ProviderPtr p = a->provider();
  const AccountSettings s = a->settings();
  nameField->setStringValue(p ? p->userName() : QString());
  descField->setStringValue(p ? p->descriptionName() : QString());
  // An account without a picture keeps the one shown before it.
  if (!s.profileIcon.isNull()) showImage(s.profileIcon);
  popBoxBtnAccColor->selectItemWithTag(s.colorAccountChoose);
  // The well is seen only for Custom (2). Any other number than these three leaves it shown or
  // hidden as it was.
  if (s.colorAccountChoose == 0 || s.colorAccountChoose == 1) colorWell->setHidden(true);
  if (s.colorAccountChoose == 2) colorWell->setHidden(false);
  // An invalid stored colour is replaced by the clear one, so the well does not go on holding the
  // colour of the account shown before.
  colorWell->setColor(s.colorAccount.isValid() ? s.colorAccount : kClear);
}

qint64 LocalTab::GetColorTagSelected() const { return popBoxBtnAccColor->selectedTag(); }

// For Icon (1) the colour is averaged from the picture shown at the time of the call, so it
// follows a newly picked one: showImage does not touch the well. None and Custom both answer with
// what the well holds, even while it is hidden.
QColor LocalTab::GetColorSelected() const {
  if (GetColorTagSelected() == 1) return image_.isNull() ? kClear : quill::GetAverageHSBColorTolm(image_);
  return colorWell->color();
}

ProviderPtr LocalTab::GetFieldsToProviderAdvTab() const {
  const auto a = account();
  return AccountSave::candidate(a ? a->provider() : nullptr, edit());
}

// Starts from AccountEdit's defaults, which is what the server fields keep when there is no
// account or no provider to copy from.
AccountEdit LocalTab::edit() const {
  AccountEdit e;
  e.userName = nameField->stringValue().trimmed();
  e.descriptionName = descField->stringValue().trimmed();
  // The server settings go back as they were: saving from here changes only the two names.
  if (const auto a = account(); a && a->provider()) {
    const ProviderPtr p = a->provider();
    e.rServer = p->rServer();
    e.rUser = p->rUser();
    e.rPort = p->rPort();
    e.rTls = p->rTls();
    e.rAuthType = p->rAuthType();
    e.sServer = p->sServer();
    e.sUser = p->sUser();
    e.sPort = p->sPort();
    e.sTls = p->sTls();
    e.sAuth = p->sAuth();
    e.sAuthType = p->sAuthType();
    if (p->endPointValue()) e.endPoint = *p->endPointValue();
    // The sense is reversed between the two types: a provider whose `certificate()` is true gives
    // false here.
    e.allowInvalidCertificate = !p->certificate();
  }
  e.profileIcon = image_;
  e.colorAccountChoose = GetColorTagSelected();
  e.colorAccount = GetColorSelected();
  return e;
}

// The menu is built from the library at each opening, so pictures added since the last one are in
// it. Returns null when there is no library.
KMenu* LocalTab::Show() {
  if (!ports_.pictures) return nullptr;
  const QList<ProfileIconModel> entries = ports_.pictures->content();
  QList<QImage> pictures, thumbnails;
  for (const ProfileIconModel& m : entries) {
    pictures << m.image;
    thumbnails << m.thumbnail;
  }
  // One menu at a time: the one shown before goes once this one is made.
  if (menu_) menu_->deleteLater();
  KMenu* menu = ProfileIconMenu(pictures, this, thumbnails);
  // Setting a parent alone would reset a widget's window flags and turn the menu into a plain
  // child; passing its own flags keeps it a window of its own.
  menu->setParent(this, menu->windowFlags());
  menu_ = menu;
  QPointer<LocalTab> self(this);
  for (KMenuItem* item : menu->items()) {
    // Items and pictures are matched by position. An item past the end of the list gets a null
    // image from `value()`, which SelectedImage ignores.
    const QImage picture = pictures.value(menu->items().indexOf(item));
    item->setBlock([self, picture](KMenuItem*) {
      if (self) self->SelectedImage(picture);
    });
  }
  db->Show(menu);
  return menu;
}

void LocalTab::SelectedImage(const QImage& image) {
  if (image.isNull() || !account()) return;
  AssignImage(image);
}

void LocalTab::AssignImage(const QImage& image) {
  QPointer<LocalTab> self(this);
  MainQueue::shared()->async([self, image] {
    if (self) self->showImage(image);
  });
}

// Keeps `image_`, which edit() hands to the save, the same as what the button draws. Change the
// picture through here, on the main thread.
void LocalTab::showImage(const QImage& image) {
  image_ = image;
  db->setImage(KImage(image));
}

// Runs in three steps: the chooser's answer, the reading on the worker, and the showing on the
// main queue. The tab can go away between them, so it is held weakly throughout.
void LocalTab::Pick() {
  if (!ports_.chooseImage || !ports_.worker) return;
  if (ports_.usage) ports_.usage(QStringLiteral("General_Pick"));
  QPointer<LocalTab> self(this);
  // The worker and the library are captured by value, so the block on the worker uses its own
  // copies and does not reach into the tab.
  ports_.chooseImage([self, worker = ports_.worker, pictures = ports_.pictures](const QString& path) {
    if (!self || path.isEmpty()) return;
    // Read on the worker within the picture caps (a regular file, its size and sides bounded
    // before it is decoded); the library keeps its own copy of it.
    worker->async([self, path, pictures] {
      QImage image;
      if (pictures) {
        if (const auto entry = pictures->AddMyImagePath(path)) image = entry->image;
      } else {
        image = ProfileIconController::readPicture(path);
      }
      if (image.isNull()) return;  // no picture: nothing changes, nothing is said
      // The tab is tested and used only here on the main queue, where it lives; the worker just
      // carries the pointer. The account is asked for again because the selection may have been
      // cleared during the read.
      MainQueue::shared()->async([self, image] {
        if (self && self->account()) self->AssignImage(image);
      });
    });
  });
}

// Changes the well and nothing in the account; the choice is read later by edit().
void LocalTab::ChangeAccColorTag(qint64 tag) {
  const auto a = account();
  if (!a) return;
  if (tag == 2) {
    // The well only appears, with the colour it last held: coming from Icon that is the picture's
    // average, coming from None it is clear.
    colorWell->setHidden(false);
  } else if (tag == 1) {
    colorWell->setHidden(true);
    const QImage stored = a->settings().profileIcon;
    colorWell->setColor(stored.isNull() ? kClear : quill::GetAverageHSBColorTolm(stored));
  } else if (tag == 0) {
    colorWell->setHidden(true);
    colorWell->setColor(kClear);
  }
}

// The button stays disabled from here until importInto gives it back, either when it refuses the
// path or when the import ends, so a second import cannot be started from it meanwhile. This needs
// `chooseFolder` to call its block even when nothing was chosen.
void LocalTab::ImportFromFolder() {
  if (!ports_.chooseFolder) return;
  importBtn->setEnabled(false);
  if (ports_.usage) ports_.usage(QStringLiteral("Advanced_ImkportLocal"));
  QPointer<LocalTab> self(this);
  ports_.chooseFolder([self](const QString& path) {
    if (self) self->importInto(path);
  });
}

void LocalTab::importInto(const QString& path) {
  // The import goes to the account chosen now, when the panel has closed.
  const auto local = std::dynamic_pointer_cast<LocalAccount>(account());
  // Trailing slashes would make the last path part empty: "/old/Mail//" becomes "/old/Mail", whose
  // last part is "Mail". A lone "/" is kept by the size test and then refused below, since nothing
  // follows its slash.
  QString folder = path;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (folder.isEmpty() || folder.section(QLatin1Char('/'), -1).isEmpty() || !local) {
    importBtn->setEnabled(true);
    return;
  }
  lastImport_->setStringValue(QString());
  // A tab that is in no window is its own `window()`; the sheet then gets no parent.
  sheet_ = LocalImportView::Show(window() != this ? window() : nullptr);
  QPointer<LocalTab> self(this);
  QPointer<LocalImportView> sheet = sheet_;
  // Closes the sheet through its own pointer before testing the tab, so the sheet goes even when
  // the tab is already gone. An error's description takes the place of the summary's text.
  local->ImportPaths({folder}, nullptr, sheet_->port(), [self, sheet](const ImportSummary& summary) {
    if (sheet) sheet->hide();
    if (!self) return;
    self->sheet_ = nullptr;
    self->lastImport_->setStringValue(summary.error ? summary.error.description : summary.text());
    self->importBtn->setEnabled(true);
  });
}

}  // namespace skylark
