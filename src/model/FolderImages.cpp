// The small image before a folder's name in the sidebar and the menus: picture by kind, tinted and
// scaled, in plain, selected and empty variants, cached until ClearCache.
#include "model/FolderModel.h"

#include "model/FolderImageHelpers.h"

namespace skylark {

// A group ignores the picture and colour and shows its account's profile icon at 20 points; with
// no account the result is a null image.
QImage FolderModel::leftShowImage(const QImage& picture, const QColor& color) const {
  if (group()) {
    const auto account = acc();
    return folderimages::scaled(account ? account->profileIcon() : QImage(), 20);
  }
  return folderimages::scaled(folderimages::tinted(picture, color), 14);
}

QImage FolderModel::outlineImage(bool selected) {
  // All four variants are built together, and only while the cached flag is off; ClearCache turns
  // it off when the colour changes.
  if (!imagesCached()) {
    setImagesCached(true);
    auto services = FolderServices::shared();
    QColor color = colorx();
    QString pictureName;
    QString emptyName;
    bool standard = true;
    switch (standardFolderid()) {
      case kFolderInbox: pictureName = QStringLiteral("f_inbox"); break;
      case kFolderAllMail:
      case kFolderArchive: pictureName = QStringLiteral("f_allinbox"); break;
      case kFolderSpam: pictureName = QStringLiteral("b_spams"); break;
      default:
        // Other folders keep colorx() as their tint, while the standard ones above switch to the
        // shared icon colour.
        standard = false;
        if (selectable()) {
          pictureName = QStringLiteral("labelround");
          emptyName = QStringLiteral("labelround_empty");
        } else {
          pictureName = QStringLiteral("labelroundunselectable");
        }
    }
    QImage picture = services->imageNamed(pictureName);
    if (standard) {
      color = services->iconColor();
      picture = folderimages::tinted(picture, color);
    }
    // Without an empty picture of its own, a folder shows the same image whether or not it holds
    // messages.
    const QImage empty = emptyName.isEmpty() ? picture : services->imageNamed(emptyName);
    const QColor white = services->whiteColor();
    leftShowImage_.set(leftShowImage(picture, color));
    leftShowImageEmpty_.set(leftShowImage(empty, color));
    leftShowImageSel_.set(leftShowImageSelected(picture, white));
    leftShowImageSelEmpty_.set(leftShowImageSelected(empty, white));
  }
  // The count is read on each call, outside the cached part, so a folder that fills or empties
  // switches variant without a rebuild. Off the main thread, Countx waits for the folder's strand.
  if (Countx() != 0) return selected ? _leftShowImageSel() : _leftShowImage();
  return selected ? _leftShowImageSelEmpty() : _leftShowImageEmpty();
}

}  // namespace skylark
