// The type identifiers of the program's document windows.
#include "app/logic/DocumentTypes.h"

namespace skylark {

const QString kDocumentTypeComposer = QStringLiteral("it.quill.skylark.new");
const QString kDocumentTypeReader = QStringLiteral("it.quill.skylark.read");
const QString kDocumentTypeSource = QStringLiteral("it.quill.skylark.source");
const QString kDocumentTypeRulePreview = QStringLiteral("it.quill.skylark.process.rules");
const QString kDocumentTypeLog = QStringLiteral("it.quill.skylark.log");
const QString kDocumentTypeAddresses = QStringLiteral("it.quill.skylark.addresses");
const QString kDocumentTypeHistory = QStringLiteral("it.quill.skylark.history");
const QString kDocumentTypeActivity = QStringLiteral("it.quill.skylark.activity");
const QString kDocumentTypeGal = QStringLiteral("it.quill.skylark.gal");
const QString kDocumentTypeRules = QStringLiteral("it.quill.skylark.rules");
const QString kDocumentTypePlugins = QStringLiteral("it.quill.skylark.plugins");

}  // namespace skylark
