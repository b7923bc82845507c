// The window service on Qt Widgets: the main window; documents have no windows of their own
// until the composer, reader and tool windows exist.
#pragma once

#include <QPointer>

#include "app/logic/WindowService.h"
#include "platform/ui/KWindow.h"

namespace skylark {

class AppWindowService : public WindowService {
 public:
  void setMainWindow(KWindow* window) { main_ = window; }
  KWindow* mainWindow() const { return main_; }

  // The main window builds its views itself when it is made (AppLogic::InitializeViews).
  void InitializeViews() override {}
  void showMainWindow() override;
  void hideMainWindow() override;
  void raiseMainWindow() override;
  bool applicationHidden() const override;

  Error openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id) override;
  QList<DocumentInfo> documents() const override { return {}; }
  void raiseDocument(quint64) override {}
  void closeDocument(quint64) override {}
  void searchDocument(quint64) override {}

 private:
  QPointer<KWindow> main_;
};

}  // namespace skylark
