// The anchors' reading of an XML answer: a bare libxml2 SAX pass that keeps nothing.
#pragma once

#include <QByteArray>

#include <libxml/parser.h>

namespace skylark::bench {

inline void barePass(const QByteArray& answer) {
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  xmlParseChunk(ctxt, answer.constData(), int(answer.size()), 1);
  xmlFreeParserCtxt(ctxt);
}

}  // namespace skylark::bench
