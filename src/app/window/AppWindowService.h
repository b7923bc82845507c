// The window service on Qt Widgets: the main window and the document windows (message and
// raw-source windows), which a document maker builds by type; a type it cannot build is refused
// with an error the caller shows.
#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/logic/WindowService.h"
#include "platform/ui/KWindow.h"

namespace skylark {

// Builds the windows of the document types it knows (main thread).
class DocumentMaker {
 public:
  virtual ~DocumentMaker() = default;
  // A new, not yet shown window; null with the error filled for a type it cannot build.
  virtual KWindow* makeDocument(const QString& typeId, const DocumentPayload& payload, Error* error) = 0;
  // The document's own search (the raw-source window's find field).
  virtual void search(KWindow* window) = 0;
};

class AppWindowService : public WindowService {
 public:
  void setMainWindow(KWindow* window) { main_ = window; }
  KWindow* mainWindow() const { return main_; }
  // The preferences window once it is made (it is made at its first opening).
  void setPreferencesWindow(std::function<KWindow*()> window) { preferences_ = std::move(window); }
  // The window a reference names; null for one that is not open.
  KWindow* windowFor(const WindowRef& window) const;
  void setDocumentMaker(std::shared_ptr<DocumentMaker> maker) { maker_ = std::move(maker); }

  // The main window builds its views itself when it is made (AppLogic::InitializeViews).
  void InitializeViews() override {}
  void showMainWindow() override;
  void hideMainWindow() override;
  void raiseMainWindow() override;
  bool applicationHidden() const override;

  Error openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id) override;
  QList<DocumentInfo> documents() const override;
  void raiseDocument(quint64 id) override;
  void searchDocument(quint64 id) override;
  void closeDocument(quint64 id) override;
  // The open document's window; null when it is closed or unknown.
  KWindow* documentWindow(quint64 id) const;

 private:
  struct Document {
    DocumentInfo info;
    QPointer<KWindow> window;
  };

  QPointer<KWindow> main_;
  std::shared_ptr<DocumentMaker> maker_;
  std::function<KWindow*()> preferences_;
  mutable QList<Document> documents_;  // closed windows are forgotten when next listed
  quint64 lastId_ = 0;
};

}  // namespace skylark
