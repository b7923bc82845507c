// Script and plug-in references, and the archived list form.
#include "rules/model/ActionValues.h"

#include <QFileInfo>

namespace skylark {

// Rebuilds script and plug-in references and the list wrapper from one archive key each; a decoded
// script has no reason, so it reads as runnable.
std::shared_ptr<AppleScriptModel> AppleScriptModel::initWithCoder(ArchiveReader& coder) {
  return std::make_shared<AppleScriptModel>(coder.decodeString("path"));
}

// Drops only the last suffix: "Tidy.up.scpt" gives "Tidy.up".
QString AppleScriptModel::fileName() const { return QFileInfo(path_).completeBaseName(); }

std::shared_ptr<SLPluginCapsule> SLPluginCapsule::initWithCoder(ArchiveReader& coder) {
  return std::make_shared<SLPluginCapsule>(coder.decodeString("bundleIdentifier"));
}

std::shared_ptr<ArchivedList> ArchivedList::initWithCoder(ArchiveReader& coder) {
  const ArchiveValue list = coder.decode("SecureArray");
  // A value that is missing or no array gives an empty list.
  return std::make_shared<ArchivedList>(list.items() ? *list.items() : QList<ArchiveValue>{});
}

void ArchivedList::encodeWithCoder(ArchiveWriter& coder) const { coder.encode("SecureArray", ArchiveValue::array(items_, true)); }

}  // namespace skylark
