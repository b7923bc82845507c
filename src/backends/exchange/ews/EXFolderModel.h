// One folder of an EWS answer.
#pragma once

#include "backends/exchange/ews/EwsReader.h"

#include <QString>

namespace skylark::ews {

struct EXFolderModel {
  QString idx;
  QString changeKey;
  QString parentFolderIdx;
  QString displayName;
  QString name;  // the display name
  QString folderClass;
  qint64 totalcount = 0;
  qint64 unreacount = 0;
  qint64 childrenCount = 0;
  int folderType = 0;  // 0 Folder, 1 ContactsFolder, 2 TasksFolder, 3 CalendarFolder
};

// The kind of a folder element's local name in the types namespace; -1 for one not read
// (search folders among them).
int folderKind(const QString& local);
int folderKind(const XmlName& local);

// The fields of one child element of a folder element (start with its attributes, end with its
// text): ids, names, class and counts; a count that is not a number reads 0.
void readFolderStart(EXFolderModel& folder, const XmlName& ns, const XmlName& local, const XmlAttributes& attributes);
void readFolderEnd(EXFolderModel& folder, const XmlName& ns, const XmlName& local, const QString& text);

}  // namespace skylark::ews
