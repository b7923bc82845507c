// Where the program keeps its data: $SKYLARK_HOME when set, else $XDG_DATA_HOME/Skylark
// (~/.local/share/Skylark by default), and the fixed subfolders inside it.
#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>

namespace skylark {

class DataFolder {
 public:
  enum class Subfolder {
    General,              // preference archive, account database, clean-exit marker
    Internal,
    AppleScripts,
    Sounds,
    Local,                // the local database
    Addresses,
    SignatureAttachment,
    Icons,
    ExchangeLogs,
    Plugins,
    PluginsData,
    Tmp,                  // emptied at start
  };

  // Read from the environment at each call, so tests can point it at a temporary folder.
  static QString root();
  static QString subfolderName(Subfolder subfolder);
  static QString path(Subfolder subfolder);
  static QList<Subfolder> allSubfolders();
  // Those made at every start; the others (the scripts and the Exchange traces) are made by
  // whoever first writes there.
  static QList<Subfolder> startSubfolders();
  static bool madeAtStart(Subfolder subfolder);

  // Makes the root, private to the user when it is new, and nothing inside it: the one-instance
  // lock lives there and must be taken before anything in the folder is touched.
  static Error prepareRoot();
  // Makes the root and the start subfolders, then empties Tmp.
  static Error prepare();
  // Removes everything inside Tmp, keeping the folder.
  static Error clearTmp();
};

}  // namespace skylark
