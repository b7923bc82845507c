// The settings view of a local account, shown by the account tab view in place of its tabs: the
// account's picture (from the picture library or a file), its colour, its full name and
// description, and the import of old mail from a folder on disk. The tab stores nothing itself:
// the sheet's Save reads it through `edit()` (the two names trimmed, the server settings as they
// were). The import writes at once, through the local account, with its sheet over the window;
// it goes to the account chosen when the folder panel closes, and to none when that account is
// not a local one.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>

#include <memory>

#include "accounts/ProviderModel.h"
#include "platform/ui/KMenu.h"
#include "settings/accounts/AccountEdit.h"
#include "settings/accounts/AccountSheetPorts.h"
#include "settings/accounts/LocalImportView.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class AccountModel;
class ConfigController;
class DropButton;
class KButton;
class KColorWell;
class KPopUpButton;
class KTextField;

class LocalTab : public FlippedView {
 public:
  LocalTab(const QRectF& frame, std::shared_ptr<ConfigController> config, AccountSheetPorts ports);
  ~LocalTab() override;

  // Loads the controls from the chosen account; nothing without one.
  void Refresh();

  // What the save reads.
  qint64 GetColorTagSelected() const;
  QColor GetColorSelected() const;
  QImage GetImageSelected() const { return image_; }
  // The chosen account's settings with the two names of the fields, trimmed.
  ProviderPtr GetFieldsToProviderAdvTab() const;
  AccountEdit edit() const;

  // The picture menu (the library's pictures) under the picture button; the picked one is shown.
  KMenu* Show();
  void SelectedImage(const QImage& image);
  // Shows the picture, later on the main queue (also when called there).
  void AssignImage(const QImage& image);
  // "Select Icon…": a picture file, read off the main thread within the picture caps.
  void Pick();
  void ChangeAccColorTag(qint64 tag);
  // "Import messages": the folder panel, then the import with its sheet.
  void ImportFromFolder();
  // The sheet of the import under way, if any.
  LocalImportView* importSheet() const { return sheet_.data(); }
  // What the last import came to, under the button once its sheet has closed.
  KTextField* lastImportField() const { return lastImport_; }

  KPopUpButton* popBoxBtnAccColor = nullptr;
  KColorWell* colorWell = nullptr;
  DropButton* db = nullptr;
  KTextField *nameField = nullptr, *descField = nullptr;
  KButton *pickBtn = nullptr, *importBtn = nullptr;

 private:
  void build();
  std::shared_ptr<AccountModel> account() const;
  void showImage(const QImage& image);
  void importInto(const QString& path);

  std::shared_ptr<ConfigController> config_;
  AccountSheetPorts ports_;
  QImage image_;
  KTextField* lastImport_ = nullptr;
  QPointer<LocalImportView> sheet_;
  QPointer<KMenu> menu_;
};

}  // namespace skylark
