// Thread rows read from query results.
#include "model/ThreadModel.h"

namespace skylark {

namespace {
bool isNumber(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}
}  // namespace

std::shared_ptr<ThreadModel> ThreadModel::initWithDictionary(const QVariantMap& row) {
  const QVariant threadid = row.value(QStringLiteral("threadid"));
  if (!isNumber(threadid)) return nullptr;
  const QVariant messageid = row.value(QStringLiteral("messageid"));
  if (messageid.metaType().id() != QMetaType::QString) return nullptr;
  auto t = std::make_shared<ThreadModel>();
  t->setThreadid(threadid.toLongLong());
  t->setMessageid(messageid.toString());
  return t;
}

}  // namespace skylark
