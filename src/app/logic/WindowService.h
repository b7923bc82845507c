// The windows the controller opens without drawing them: the main window and its views, and the
// documents (composers, readers, tool windows), each made from a type identifier. The widget side
// implements it; tests use a recorder.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class LightModel;

// Which window a sheet or an alert belongs to.
struct WindowRef {
  enum class Kind { Main, Preferences, Document };
  Kind kind = Kind::Main;
  quint64 document = 0;  // the document's id, for Kind::Document
};

// What a new document is made with: the message it shows (reader, source, composer), whether a
// reader shows the whole conversation, any other object (a rule, a composer's draft) and plain fields.
struct DocumentPayload {
  std::shared_ptr<LightModel> message;
  bool thread = false;
  std::shared_ptr<void> object;
  QVariantMap fields;
};

// An open document as the window service lists it, in the document controller's order.
struct DocumentInfo {
  quint64 id = 0;
  QString typeId;                       // "it.quill.skylark.read" and the like
  std::shared_ptr<LightModel> message;  // what a reader or source window shows; null otherwise
  bool thread = false;
};

class WindowService {
 public:
  virtual ~WindowService() = default;

  // Builds the main window's views (its root view, bar and first responder); main thread.
  virtual void InitializeViews() = 0;
  virtual void showMainWindow() = 0;   // brings it to the front as key window
  virtual void hideMainWindow() = 0;   // orders it out
  virtual void raiseMainWindow() = 0;  // to the front without changing its visibility otherwise
  // Whether the application is hidden as a whole (the user hid it).
  virtual bool applicationHidden() const = 0;

  // Makes, adds and shows a document of the type; its id, or the document framework's error.
  virtual Error openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id = nullptr) = 0;
  virtual QList<DocumentInfo> documents() const = 0;
  // Makes the document's window key and orders it front; an unknown id does nothing.
  virtual void raiseDocument(quint64 id) = 0;
  // Closes the document's window as its close button would; an unknown id does nothing.
  virtual void closeDocument(quint64 id) = 0;
  // Asks a raw-source document to start its own search.
  virtual void searchDocument(quint64 id) = 0;
};

}  // namespace skylark
