// A direct reader of the XML property-list form into QVariant trees, one pass over the bytes with
// no document tree in between. It reads what property-list writers produce (UTF-8, the standard
// tags, the five named entities and character references, CDATA, comments) and declines anything
// else, so the caller can hand such a file to a general XML reader.
#pragma once

#include <QByteArrayView>
#include <QVariant>

namespace skylark {

struct XmlPlistReader {
  // The tree, or false for anything this reader does not take: a damaged file, another encoding,
  // a form it does not know, nesting past `maxDepth`, or a dictionary that stands for a UID.
  static bool read(QByteArrayView data, int maxDepth, QVariant* out);
};

}  // namespace skylark
