// Quick-reply state: its description and its debug trace on release.
#include "model/QuickReplyModel.h"

#include "core/Const.h"
#include "core/LogSink.h"

namespace skylark {

QuickReplyModel::~QuickReplyModel() {
  Const::Test(QStringLiteral("dealloc QuickReplyModel"));
}

// Gives an empty string for 0, the initial window type, and for every other value outside 1 to 4.
QString QuickReplyModel::windowTypeName(qint64 windowType) {
  switch (windowType) {
    case 1: return QStringLiteral("RESPONDER_MAINWINDOW");
    case 2: return QStringLiteral("RESPONDER_COMPOSERWINDOW");
    case 3: return QStringLiteral("RESPONDER_READERWINDOW");
    case 4: return QStringLiteral("RESPONDER_PREFERENCEWINDOW");
    default: return QString();
  }
}

// The fields are read one by one, so a concurrent setter can mix old and new values. A fresh
// object gives "isQuickReplying 1 height 200 type 0 windowtype " with nothing after the last
// blank.
QString QuickReplyModel::description() const {
  return QStringLiteral("isQuickReplying %1 height %2 type %3 windowtype %4")
      .arg(isQuickReplying() ? 1 : 0)
      .arg(height())
      .arg(type())
      .arg(windowTypeName(windowType()));
}

}  // namespace skylark
