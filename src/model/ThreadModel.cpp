// Thread rows read from query results.
#include "model/ThreadModel.h"

#include "platform/foundation/VariantKind.h"

namespace skylark {

namespace {
bool isNumber(const QVariant& v) {
  const int type = v.metaType().id();
  return isIntegerMetaType(type) || type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Bool;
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
