// Fonts of the drawing kit: the faces the interface names, mapped by a fixed table onto the
// bundled Liberation Sans, sized in points (one point is one logical pixel).
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace skylark {

class KFont {
 public:
  KFont();  // the regular system font of 13 points

  // A face by its name as the interface writes it ("helvetica Neue bold", "lucida grande").
  // Every Helvetica, Helvetica Neue and Lucida Grande face maps to Liberation Sans, bold when the
  // name says so; an unknown name gives the regular system font, as a text cell without a font does.
  static KFont named(const QString& name, double size);
  static KFont system(double size);
  static KFont boldSystem(double size);
  // A text element's font by system version: the named face up to version 2, from version 3
  // on the system font (bold or regular) of systemSize.
  static KFont forSystemVersion(const QString& name, double size, double systemSize, bool systemBold, qint64 osVersion);
  // The name mapped to the bundled faces, or false for a name outside the table.
  static bool isKnownFace(const QString& name);

  // The screen variant in antialiased mode: the same outlines without hinting.
  KFont screenFont() const { return *this; }

  double size() const { return size_; }
  bool bold() const { return bold_; }
  const QFont& qfont() const { return font_; }
  // Made once with the font: text cells and measuring use it on every draw.
  const QFontMetricsF& metrics() const { return metrics_; }
  // "Sans/13/bold" for the logs.
  QString describe() const;

  // Registers the bundled faces with the application's font database (once; later calls do
  // nothing). Drawing never depends on what fontconfig would pick.
  static bool registerFaces();
  static QString facesFolder();

  bool operator==(const KFont& o) const { return size_ == o.size_ && bold_ == o.bold_; }

 private:
  KFont(double size, bool bold);
  double size_ = 13;
  bool bold_ = false;
  QFont font_;
  QFontMetricsF metrics_{QFont()};
};

}  // namespace skylark
