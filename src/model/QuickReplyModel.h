// The state of a quick reply between the application controller, which opens it, and the
// conversation view, which shows, toggles and reloads it.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

#include "core/LockedValue.h"
#include "model/ModelServices.h"

namespace skylark {

class QuickReplyModel {
 public:
  QuickReplyModel() = default;
  ~QuickReplyModel();
  QuickReplyModel(const QuickReplyModel&) = delete;
  QuickReplyModel& operator=(const QuickReplyModel&) = delete;

  qint64 type() const { return type_; }
  void setType(qint64 v) { type_ = v; }
  qint64 height() const { return height_; }
  void setHeight(qint64 v) { height_ = v; }
  qint64 windowType() const { return windowType_; }
  void setWindowType(qint64 v) { windowType_ = v; }
  bool isQuickReplying() const { return isQuickReplying_; }
  void setIsQuickReplying(bool v) { isQuickReplying_ = v; }
  LightModelPtr model() const { return model_.get(); }
  void setModel(const LightModelPtr& v) { model_.set(v); }

  // "isQuickReplying %d height %ld type %ld windowtype %@"
  QString description() const;
  static QString windowTypeName(qint64 windowType);

 private:
  std::atomic<qint64> type_{0}, height_{200}, windowType_{0};
  std::atomic<bool> isQuickReplying_{true};
  LockedValue<LightModelPtr> model_;
};

}  // namespace skylark
