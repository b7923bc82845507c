// What a row cell asks of the list that shows it: the circumstances of its rows' drawing, the
// selected folder, the preferences, and the commands its buttons give. The list's data source
// answers; tests answer with a small fake.
#pragma once

#include <QtGlobal>

#include "model/LightModel.h"
#include "ui/list/rows/RowContent.h"
#include "ui/list/view/RowDetailReads.h"

namespace skylark {

class MessageCellView;
class PreferenceModel;

class MessageCellHost {
 public:
  virtual ~MessageCellHost() = default;
  // Theme, preferences, the list's focus, the scope and the layout, for every row alike.
  virtual RowContext rowContext() const = 0;
  virtual qint64 selectedFolderCode() const = 0;
  virtual const PreferenceModel* preferences() const = 0;
  // The cell's marks: 1 unread, 2 read, 3 star, 4 unstar, 7 important, 8 not important.
  virtual void markMessage(const LightModelPtr& message, int code) = 0;
  // A hover button's menu by its tag (0 the message menu, 1 labels, 2 folders, 3 mark) or the
  // flag menu (tag -1); the row is selected first.
  virtual void showMenu(MessageCellView& cell, int tag) = 0;
  virtual void cancelSend(const LightModelPtr& message) = 0;

  // The reads of the details its rows drew without: one batch per frame for the whole list.
  RowDetailReads& detailReads() { return detailReads_; }

 private:
  RowDetailReads detailReads_;
};

}  // namespace skylark
