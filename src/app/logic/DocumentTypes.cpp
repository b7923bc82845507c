// The type identifiers of the program's document windows.
#include "app/logic/DocumentTypes.h"

#include <QHash>

namespace skylark {

// Defines the strings that identify each kind of document window, and turns one of them into the
// sentence shown when such a window cannot be made. The strings are namespace-scope objects, so a
// static initialiser in another source file must not count on them being ready.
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

// The composer has a sentence of its own and the other kinds share a template: kDocumentTypeLog
// gives "This needs the log window, which this build does not have yet."
QString documentWindowMissingText(const QString& typeId) {
  // Said to the user: the kind of window in words, never its type's identifier.
  if (typeId == kDocumentTypeComposer)
    return QStringLiteral("Writing a message needs the message composer, which this build does not have yet.");
  // Built on the first call and then kept. A new document type needs a row here, or it gets the
  // general sentence at the end.
  static const QHash<QString, const char*> kKinds = {
      {kDocumentTypeReader, "the message window"},       {kDocumentTypeSource, "the message source window"},
      {kDocumentTypeRulePreview, "the rules preview"},    {kDocumentTypeLog, "the log window"},
      {kDocumentTypeAddresses, "the address book"},       {kDocumentTypeHistory, "the operations window"},
      {kDocumentTypeActivity, "the activity window"},     {kDocumentTypeGal, "the global address list"},
      {kDocumentTypeRules, "the rules window"},           {kDocumentTypePlugins, "the plug-in manager"},
  };
  const char* kind = kKinds.value(typeId, nullptr);
  // The words are read as Latin-1 bytes, so the table has to stay plain ASCII.
  return kind ? QStringLiteral("This needs %1, which this build does not have yet.").arg(QLatin1String(kind))
              : QStringLiteral("This build has no window that can show it yet.");
}

}  // namespace skylark
