// The labels of a message as a row of coloured chips, each with a remove button, in the header
// of a message in the reading pane. The view keeps nothing but its subviews: every
// PopulateLabels replaces them.
#pragma once

#include <QColor>
#include <QString>

#include <any>
#include <functional>
#include <vector>

#include "platform/ui/KFont.h"
#include "platform/ui/KView.h"

namespace skylark {

class KButton;

// What a chip shows of one label folder; `folder` is the caller's own handle, handed back on
// removal.
struct LabelChipFolder {
  QString cleanedName;
  QColor colorx;
  int folderCode = 0;  // the standard-folder code: 7 Trash, 8 Spam
  std::any folder;
};

// The cell the view sits in: it knows the message and takes it (or its conversation) out of a
// label folder.
class LabelsViewHost {
 public:
  virtual ~LabelsViewHost() = default;
  virtual void removeMessageFromLabel(const LabelChipFolder& label) = 0;
};

class QuillLabelsView : public KView {
 public:
  static constexpr double kChipHeight = 20, kGap = 5;
  static constexpr int kMostChips = 7;
  static constexpr int kTrashCode = 7, kSpamCode = 8;

  // selectedFolderCode answers the code of the folder selected in the sidebar.
  QuillLabelsView(const QRectF& frame, std::function<int()> selectedFolderCode);

  bool isFlipped() const override { return false; }

  // Rebuilds the chips on the main thread (at once there, else queued).
  void PopulateLabels(std::vector<LabelChipFolder> labels);
  // The remove button's action: the host takes the message out of the button's label.
  void icsss(KButton* sender);

  static KFont chipFont();

 private:
  void populate(const std::vector<LabelChipFolder>& labels);

  std::function<int()> selectedFolderCode_;
};

}  // namespace skylark
