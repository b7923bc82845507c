// The twenty folder-colour palettes an account colours its own folders from, built once in a
// fixed order and found by code, and the default custom colour.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <memory>

namespace skylark {

// One palette: a name (as shown, trailing blanks included), a code and its colours in order.
struct ColorModel {
  QString name;
  qint64 enumValuex = 0;
  QList<QColor> colors;
};

class ThemeColorController {
 public:
  static constexpr qint64 kCustomPalette = 9;
  static constexpr qint64 kProfilePicturePalette = 14;

  // Builds the list; nothing changes it afterwards, so any thread may read it.
  ThemeColorController();

  // The twenty palettes, in list order.
  const QList<std::shared_ptr<const ColorModel>>& palettes() const { return palettes_; }
  static QList<std::shared_ptr<const ColorModel>> Load(QColor* customColor);
  // The first palette with the code, or null.
  std::shared_ptr<const ColorModel> GetColorTheme(qint64 code) const;
  // Makes that palette the selected one; an unknown code leaves the selection as it was.
  void SelectColorTheme(qint64 code);
  std::shared_ptr<const ColorModel> selectedColorTheme() const { return selected_; }
  // Device HSB (210/360, 0.10, 0.50, 1): the colour of palettes 9 and 14 and of new accounts.
  QColor customColor() const { return customColor_; }

  // The colour the j-th of an account's own folders (counted from 0) takes: colour j mod n.
  static QColor colorForFolder(const ColorModel& palette, qint64 j);

 private:
  QColor customColor_;
  QList<std::shared_ptr<const ColorModel>> palettes_;
  std::shared_ptr<const ColorModel> selected_;
};

}  // namespace skylark
