// The type identifiers of the program's document windows.
#pragma once

#include <QString>

namespace skylark {

extern const QString kDocumentTypeComposer;      // "it.quill.skylark.new"
extern const QString kDocumentTypeReader;        // "it.quill.skylark.read"
extern const QString kDocumentTypeSource;        // "it.quill.skylark.source"
extern const QString kDocumentTypeRulePreview;   // "it.quill.skylark.process.rules"
extern const QString kDocumentTypeLog;           // "it.quill.skylark.log"
extern const QString kDocumentTypeAddresses;     // "it.quill.skylark.addresses"
extern const QString kDocumentTypeHistory;       // "it.quill.skylark.history"
extern const QString kDocumentTypeActivity;      // "it.quill.skylark.activity"
extern const QString kDocumentTypeGal;           // "it.quill.skylark.gal"
extern const QString kDocumentTypeRules;         // "it.quill.skylark.rules"
extern const QString kDocumentTypePlugins;       // "it.quill.skylark.plugins"

// What the user is told when no window of the type can be made: what is missing, in words.
QString documentWindowMissingText(const QString& typeId);

}  // namespace skylark
