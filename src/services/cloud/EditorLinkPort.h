// What the cloud links change in the body being written: one element per file, first a progress
// line, then the link. Elements are given by their parts, never as HTML, so the editor builds
// them from text and attributes and a file's name stays text whatever it holds.
#pragma once

#include <QString>
#include <QUrl>

namespace skylark::cloud {

struct LinkElement {
  enum class Kind { Placeholder, Link };
  static constexpr const char* kPlaceholderClass = "dropboxskylarkx";
  static constexpr const char* kLinkClass = "dropboxskylarkxlink";

  QString id;  // the element's id: a fresh UUID per file
  Kind kind = Kind::Placeholder;
  QString icon;  // the placeholder's icon, by name ("cloud")
  QString text;  // the shown text: the progress line, or the anchor's text
  QUrl href;     // a link's address: always an absolute https URL

  QString cssClass() const { return QLatin1String(kind == Kind::Link ? kLinkClass : kPlaceholderClass); }
};

class EditorLinkPort {
 public:
  virtual ~EditorLinkPort() = default;
  // Where the selection ends (with none: before the body's first child).
  virtual void insertElement(const LinkElement& element) = 0;
  // The element of the id replaced by this one; nothing when the user deleted it.
  virtual void changeElement(const LinkElement& element) = 0;
  // Nothing when there is none.
  virtual void removeElement(const QString& id) = 0;
};

}  // namespace skylark::cloud
