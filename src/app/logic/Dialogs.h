// The controller's questions to the user: alerts, sheets, the error alert, the file choosers and
// the panels that show a view. The widget side implements them on the main thread; tests answer
// from a script.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/logic/WindowService.h"
#include "core/AlertPresenter.h"

namespace skylark {

class AccountModel;
class FolderModel;
class LightModel;

struct AlertSpec {
  enum class Style { Informational, Warning, Critical };
  QString messageText;
  QString informativeText;
  QStringList buttons;  // the first is the default; the answer is a button's index
  Style style = Style::Warning;
};

// What a panel shows: a view the widget side made itself, or one of the controller's own panels
// (the attachment download before a forward, the folder editor).
class ForwardDownload;

struct PanelRequest {
  enum class Kind { View, Forward, Folder };
  Kind kind = Kind::View;
  std::shared_ptr<void> view;  // Kind::View: the widget side's own view object
  std::shared_ptr<LightModel> message;  // Kind::Forward
  std::shared_ptr<ForwardDownload> forward;  // Kind::Forward: the download the sheet shows
  std::shared_ptr<FolderModel> folder, parentFolder;  // Kind::Folder: null for a new / top-level one
  std::shared_ptr<AccountModel> account;
};

using PanelId = quint64;

// The error alert (runModal of AlertPresenter) comes with it.
class Dialogs : public AlertPresenter {
 public:
  ~Dialogs() override = default;

  // Application-modal; the index of the chosen button.
  virtual int runAlert(const AlertSpec& alert) = 0;
  // Window-modal; returns at once, `done` gets the chosen button's index on the main thread.
  virtual void beginSheet(const AlertSpec& alert, const WindowRef& window, std::function<void(int)> done) = 0;

  // Empty when the user cancelled.
  virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;
  virtual QString saveFile(const QString& title, const QString& suggestedPath) = 0;
  virtual QStringList openFiles(const QString& title, const QString& startFolder, bool multiple) = 0;

  // Runs the panel modally and returns once endModalPanel ended it.
  virtual PanelId runModalPanel(const PanelRequest& panel, bool borderless, const QString& title) = 0;
  // Makes a titled panel and, with a window, begins it as a sheet on it on a later turn of the
  // main loop; returns at once.
  virtual PanelId beginSheetPanel(const PanelRequest& panel, const WindowRef* window) = 0;
  // Unknown ids do nothing.
  virtual void endModalPanel(PanelId panel) = 0;
  virtual void endSheetPanel(PanelId panel) = 0;
};

}  // namespace skylark
