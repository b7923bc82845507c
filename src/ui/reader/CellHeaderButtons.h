// The open row's buttons over its header: the label button (the account's label menu), the label
// chips of the message's folders (each with its remove cross) and the recipients button at the
// end of the recipients text (the address menu). Made on the first open-row population of a cell
// and kept, only shown or hidden, for the cell's life. Main thread.
#pragma once

#include <QList>
#include <QRectF>

#include "model/LightModel.h"
#include "ui/reader/CellLayout.h"
#include "ui/reader/ConversationPorts.h"

namespace skylark {

class DropButton;
class KView;
class QuillLabelsView;

class CellHeaderButtons {
 public:
  // `cell` owns the buttons; `actions` takes their commands; `folderCode` answers the code of
  // the folder selected in the main window (the chips leave out Trash and Spam there).
  CellHeaderButtons(KView* cell, std::function<ConversationActions*()> actions, std::function<int()> folderCode);

  // The open row's message: the buttons exist and the chips show its labels.
  void populate(const LightModelPtr& message, const QList<CellLabel>& labels);
  // The chips' width as they were filled (0 before).
  double chipsWidth() const;
  // Placed by the cell's layout; `recipientsEnd` is where the visible recipients text ends.
  void layout(const CellLayoutFrames& frames, bool openRow, QPointF recipientsButton);
  void hide();

  DropButton* labelButton() const { return lb_; }
  QuillLabelsView* chips() const { return chips_; }
  DropButton* recipientsButton() const { return info_; }
  const QList<CellLabel>& labels() const { return labels_; }

 private:
  KView* cell_;
  std::function<ConversationActions*()> actions_;
  std::function<int()> folderCode_;
  LightModelPtr message_;
  QList<CellLabel> labels_;
  DropButton* lb_ = nullptr;
  QuillLabelsView* chips_ = nullptr;
  DropButton* info_ = nullptr;
};

}  // namespace skylark
