// A plug-in file's metadata read straight from its ELF note, never by loading it: the header,
// the program headers and the note segments, each read once and bounded, then the CBOR the
// framework's build put there. Qt's own loader maps and scans the whole file for each plug-in,
// which costs discovery several times the reading of the files' bytes.
#pragma once

#include <QCborMap>
#include <QString>

namespace skylark {

struct PluginMetadata {
  QString iid;        // the interface id; empty when the file carries no readable note
  QString className;
  QCborMap data;      // the plug-in's own metadata, as CBOR (no JSON made for a row refused later)

  // Empty for a file that is not a 64-bit little-endian ELF object carrying a Qt 6 plug-in note,
  // or a broken one.
  static PluginMetadata read(const QString& path);
};

}  // namespace skylark
