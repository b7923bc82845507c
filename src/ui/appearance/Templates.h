// The shared looks of the block-drawn buttons: eleven drawing templates, each a fixed function of
// (canvas, frame, cell, hover), and the configuration block that builds a button's tooltip bubble.
#pragma once

#include <QList>
#include <QString>

#include <utility>

#include "platform/ui/KButton.h"
#include "ui/appearance/AttachedPopUp.h"

namespace skylark {

class Templates {
 public:
  using Block = KButton::CellDrawer;
  // The opacity of disabled borderless, image and drop-down buttons.
  static constexpr double kDisabledAlpha = 0.5;

  // Built once, from any thread. The colour table is read when a block runs, not here.
  static const Templates& sharedTemplates();

  // No template draws differently under the pointer: the hover flag is accepted and unused.
  Block actionButtonBlock;
  Block optionButtonBlock;
  Block advButtonBlock;
  Block cancelButtonBlock;
  Block borderlessOutlineBlock;
  Block borderlessOutlineTrasparentBlock;
  Block microButtonBlock;
  Block borderlessBlock;
  Block imageBlock;
  Block dropdownPopBlock;
  Block dropdownPopPureBlock;
  // Builds (does not show) the tooltip bubble for a button and a text, right of its centre.
  AttachedPopUp::ConfigBlock basicTooltipBlock;

  // The drawing templates by property name, in the order above.
  QList<std::pair<QString, Block>> named() const;

  // The named image the drop-down template draws its selector with, drawn by our code.
  static const QString kSelectorImage;

 private:
  Templates();
};

}  // namespace skylark
