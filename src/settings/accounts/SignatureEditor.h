// What the Signatures pane needs of a rich-text editor. Every load carries a generation: the
// editor reports edits and hands out its HTML for the generation it shows, so an edit reported
// while another signature is still loading can never be written into that one.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

#include <functional>

class QWidget;

namespace skylark {

class SignatureEditor {
 public:
  struct Delegate {
    // The user changed the document of that generation (never reported for a load).
    std::function<void(quint64 generation)> edited;
    // A picture dropped or pasted: its name and its bytes, or the local file to read them from.
    // The pane answers with insertImage, or refuses.
    std::function<void(quint64 generation, const QString& name, const QByteArray& bytes, const QString& localFile)> dropped;
  };

  virtual ~SignatureEditor() = default;
  virtual QWidget* widget() = 0;
  virtual void setDelegate(Delegate delegate) = 0;
  // Shows the HTML, its images given by their URLs; loaded() turns true when it is in place.
  virtual void load(const QString& html, const QMap<QString, QImage>& images, quint64 generation) = 0;
  virtual quint64 generation() const = 0;
  virtual bool loaded() const = 0;
  // The HTML of the document shown.
  virtual QString html() const = 0;
  // Puts the picture at the cursor, when the editor still shows that generation.
  virtual bool insertImage(quint64 generation, const QString& url, const QImage& image) = 0;
  // The main menu's link command: a link for the selection.
  virtual void insertLink() = 0;
};

}  // namespace skylark
