// The controller's dialogs on Qt Widgets.
#include "app/window/AppDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/window/AppFolderPanel.h"
#include "app/window/AppForwardSheet.h"
#include "platform/ui/KView.h"
#include "platform/ui/Panel.h"

namespace skylark {

namespace {

QMessageBox::Icon iconFor(AlertSpec::Style style) {
  switch (style) {
    case AlertSpec::Style::Informational: return QMessageBox::Information;
    case AlertSpec::Style::Warning: return QMessageBox::Warning;
    case AlertSpec::Style::Critical: return QMessageBox::Critical;
  }
  return QMessageBox::Warning;
}

// The box with its buttons in order; the first is the default. Answers the buttons.
QList<QAbstractButton*> fill(QMessageBox& box, const AlertSpec& alert) {
  box.setIcon(iconFor(alert.style));
  box.setText(alert.messageText);
  box.setInformativeText(alert.informativeText);
  QList<QAbstractButton*> buttons;
  const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
  for (const QString& title : titles) buttons.append(box.addButton(title, QMessageBox::AcceptRole));
  if (auto* first = qobject_cast<QPushButton*>(buttons.value(0))) box.setDefaultButton(first);
  return buttons;
}

}  // namespace

QWidget* AppDialogs::parentFor(const WindowRef& window) const {
  // A question of the preferences window or of a document is that window's sheet, not the main window's.
  return windows_ ? windows_->windowFor(window) : nullptr;
}

void AppDialogs::runModal(const AlertRequest& request) {
  QMessageBox box(QMessageBox::Warning, request.messageText.isEmpty() ? request.error.description : request.messageText,
                  request.messageText.isEmpty() ? request.error.description : request.messageText);
  box.setInformativeText(request.informativeText);
  if (!request.accessoryText.isEmpty()) box.setDetailedText(request.accessoryText);
  box.addButton(request.defaultButton.isEmpty() ? QStringLiteral("OK") : request.defaultButton, QMessageBox::AcceptRole);
  box.exec();
}

int AppDialogs::runAlert(const AlertSpec& alert) {
  QMessageBox box;
  const QList<QAbstractButton*> buttons = fill(box, alert);
  box.exec();
  return std::max<int>(0, int(buttons.indexOf(box.clickedButton())));
}

void AppDialogs::beginSheet(const AlertSpec& alert, const WindowRef& window, std::function<void(int)> done) {
  auto* box = new QMessageBox(parentFor(window));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  const QList<QAbstractButton*> buttons = fill(*box, alert);
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
    const int index = int(buttons.indexOf(box->clickedButton()));
    // Closing the box without a button is the last button's answer (the one that changes nothing).
    if (done) done(index >= 0 ? index : int(buttons.size()) - 1);
  });
  box->open();
}

QString AppDialogs::chooseFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(parentFor(WindowRef{}), title, startFolder);
}

QString AppDialogs::saveFile(const QString& title, const QString& suggestedPath) {
  return QFileDialog::getSaveFileName(parentFor(WindowRef{}), title, suggestedPath);
}

QStringList AppDialogs::openFiles(const QString& title, const QString& startFolder, bool multiple) {
  if (multiple) return QFileDialog::getOpenFileNames(parentFor(WindowRef{}), title, startFolder);
  const QString one = QFileDialog::getOpenFileName(parentFor(WindowRef{}), title, startFolder);
  return one.isEmpty() ? QStringList{} : QStringList{one};
}

PanelId AppDialogs::remember(Panel* panel) {
  if (!panel) return 0;
  panels_.insert(++last_, panel);
  return last_;
}

PanelId AppDialogs::runModalPanel(const PanelRequest& panel, bool borderless, const QString& title) {
  // The folder panel closes itself when the account answered, or on Cancel.
  if (panel.kind == PanelRequest::Kind::Folder) {
    openFolderPanel(panel.folder, panel.parentFolder, panel.account, parentFor(WindowRef{}));
    return ++last_;
  }
  if (panel.kind != PanelRequest::Kind::View || !panel.view) return 0;
  const QPointer<Panel> shown = skylark::ShowModalPanel(static_cast<KView*>(panel.view.get()), borderless, title);
  return shown ? remember(shown) : ++last_;
}

PanelId AppDialogs::beginSheetPanel(const PanelRequest& panel, const WindowRef* window) {
  // The forward's download: a sheet of its own, closed by its download's end or its Cancel.
  if (panel.kind == PanelRequest::Kind::Forward) {
    openForwardSheet(panel.forward, window ? parentFor(*window) : nullptr);
    return ++last_;
  }
  if (panel.kind != PanelRequest::Kind::View || !panel.view) return 0;
  KWindow* parent = window && windows_ ? windows_->windowFor(*window) : nullptr;
  return remember(skylark::ShowPanel(static_cast<KView*>(panel.view.get()), parent));
}

void AppDialogs::endModalPanel(PanelId panel) {
  // A panel still in its modal run is not known by id yet: it is the application's modal window.
  if (QPointer<Panel> p = panels_.take(panel)) skylark::HideModalPanel(p);
  else if (panel) skylark::HideModalPanel(QApplication::activeModalWidget());
}

void AppDialogs::endSheetPanel(PanelId panel) {
  if (QPointer<Panel> p = panels_.take(panel)) skylark::HideSheetPanel(p);
}

}  // namespace skylark
