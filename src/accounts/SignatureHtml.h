// Signature HTML comes from our editor, but also from settings files, older editions and pages the
// user pasted from, and it goes into every message sent with it: it is rebuilt from an allow-list
// of elements, attributes, style properties and URL schemes, never passed through.
#pragma once

#include <QString>

namespace skylark {

class SignatureHtml {
 public:
  // The largest image data URI kept in a src (bytes of the URI).
  static constexpr qsizetype kMaxDataUriBytes = 1024 * 1024;

  // The body's content as safe markup: no scripts, handlers, frames, forms, meta refresh, style
  // sheets, comments or dangerous URLs. Remote images are kept (whether they load is the
  // viewer's rule). Element text and attribute values are escaped again on output.
  static QString sanitise(const QString& html);
};

}  // namespace skylark
