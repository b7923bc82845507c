#include "backends/exchange/ews/EwsReader.h"

#include "backends/exchange/ews/EwsNames.h"

#include <libxml/parser.h>
#include <libxml/dict.h>
#include <libxml/parserInternals.h>

#include <QHash>

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skylark::ews {

Error ewsError(const QString& text, QVariantMap info) { return Error(kSkylarkErrorDomain, kEwsErrorCode, text, info); }

namespace {

const XmlName kNoName;

}  // namespace

XmlId xmlIdOf(const char* text, qsizetype size) {
  static const std::unordered_map<std::string_view, XmlId> ids = [] {
    std::unordered_map<std::string_view, XmlId> m{{"http://schemas.xmlsoap.org/soap/envelope/", XmlId::soapNs},
                                                  {"http://schemas.microsoft.com/exchange/services/2006/types", XmlId::typesNs},
                                                  {"http://schemas.microsoft.com/exchange/services/2006/messages", XmlId::messagesNs}};
#define SKYLARK_EWS_XML_ENTRY(n) m.emplace(#n, XmlId::n);
    SKYLARK_EWS_XML_NAMES(SKYLARK_EWS_XML_ENTRY)
#undef SKYLARK_EWS_XML_ENTRY
    return m;
  }();
  const auto it = ids.find(std::string_view(text, size_t(size)));
  return it == ids.end() ? XmlId::other : it->second;
}

struct EwsReader::State {
  EwsXmlHandler& handler;
  Limits limits;
  xmlParserCtxtPtr context = nullptr;
  // One per open element (texts[0, open)); a closed element's buffer is kept for the next one.
  std::vector<QByteArray> texts;
  size_t open = 0;
  bool sawRoot = false;
  size_t streamingDepth = 0;  // the open element whose text goes to the handler as it comes
  Error error;

  // libxml2 keeps every name once in its dictionary: a name's text and id are made once per
  // answer, found again by its pointer in a small direct-mapped table before the whole map (whose
  // entries stay where they are). A name the dictionary does not own lives until the next event.
  std::unordered_map<const xmlChar*, XmlName> names;
  struct Recent {
    const xmlChar* key = nullptr;
    const XmlName* name = nullptr;
  };
  std::array<Recent, 64> recent;
  std::deque<XmlName> loose;

  static XmlName made(const xmlChar* text) {
    const auto* chars = reinterpret_cast<const char*>(text);
    const qsizetype size = qsizetype(std::strlen(chars));
    return XmlName{QString::fromUtf8(chars, size), xmlIdOf(chars, size)};
  }

  const XmlName& name(const xmlChar* text) {
    Recent& slot = recent[(reinterpret_cast<quintptr>(text) >> 3) % recent.size()];
    if (slot.key == text) return *slot.name;
    // Only a pointer the dictionary owns names the same text for the whole answer.
    if (!context || !context->dict || xmlDictOwns(context->dict, text) != 1) return loose.emplace_back(made(text));
    auto it = names.find(text);
    if (it == names.end()) it = names.emplace(text, made(text)).first;
    slot.key = text;
    slot.name = &it->second;
    return it->second;
  }

  bool atStreamedText() const;

  void fail(const QString& why) {
    if (!error) error = ewsError(QStringLiteral("The server's answer could not be read"), {{QStringLiteral("reason"), why}});
    if (context) xmlStopParser(context);
  }

  static State* of(void* ctx) { return static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

  static void onStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                      int attributeCount, int, const xmlChar** attributes) {
    State* s = of(ctx);
    if (s->error) return;
    s->sawRoot = true;
    if (int(s->open) >= s->limits.maxDepth) return s->fail(QStringLiteral("elements nested too deep"));
    if (!s->loose.empty()) s->loose.clear();
    XmlAttributes attrs;
    if (attributeCount > 0) attrs.reserve(attributeCount);
    // Five pointers per attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** a = attributes + i * 5;
      attrs.insert(s->name(a[0]), reinterpret_cast<const char*>(a[3]), qsizetype(a[4] - a[3]));
    }
    if (s->open == s->texts.size()) s->texts.emplace_back();
    s->texts[s->open++].resize(0);
    const XmlName& ns = uri ? s->name(uri) : kNoName;
    const XmlName& name = s->name(local);
    s->handler.startElement(ns, name, attrs);
    if (!s->streamingDepth && s->handler.streamsText(ns, name)) s->streamingDepth = s->open;
  }

  static void onEnd(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri) {
    State* s = of(ctx);
    if (s->error || !s->open) return;
    if (!s->loose.empty()) s->loose.clear();
    if (s->streamingDepth == s->open) s->streamingDepth = 0;
    QByteArray& own = s->texts[--s->open];
    const QString text = own.isEmpty() ? QString() : QString::fromUtf8(own);
    if (own.capacity() > 64 * 1024) own = QByteArray();  // only small buffers are kept
    s->handler.endElement(uri ? s->name(uri) : kNoName, s->name(local), text);
  }

  static void onCharacters(void* ctx, const xmlChar* chars, int length) {
    State* s = of(ctx);
    if (s->error || !s->open) return;
    if (s->streamingDepth == s->open) {
      if (Error refused = s->handler.takeText(reinterpret_cast<const char*>(chars), length)) {
        s->error = refused;
        if (s->context) xmlStopParser(s->context);
      }
      return;
    }
    QByteArray& text = s->texts[s->open - 1];
    if (text.size() + length > s->limits.maxTextBytes) return s->fail(QStringLiteral("an element's text is too long"));
    text.append(reinterpret_cast<const char*>(chars), length);
  }

  static void onDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    of(ctx)->fail(QStringLiteral("the answer declares a document type"));
  }

  static void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    of(ctx)->fail(QStringLiteral("the answer declares an entity"));
  }

  static void onError(void* ctx, xmlErrorPtr e) {
    of(ctx)->fail(QString::fromUtf8(e && e->message ? e->message : "malformed XML").trimmed());
  }
};

EwsReader::EwsReader(EwsXmlHandler& handler, Limits limits) : state_(std::make_unique<State>(handler, limits)) {
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &State::onStart;
  sax.endElementNs = &State::onEnd;
  sax.characters = &State::onCharacters;
  sax.cdataBlock = &State::onCharacters;
  sax.internalSubset = &State::onDoctype;
  sax.entityDecl = &State::onEntityDecl;
  sax.serror = [](void* ctx, xmlErrorPtr e) {
    // libxml2 hands the parser context as ctx for parser errors.
    auto* context = static_cast<xmlParserCtxtPtr>(ctx);
    if (context && context->_private) State::onError(ctx, e);
  };
  state_->context = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (!state_->context) {
    state_->error = ewsError(QStringLiteral("The server's answer could not be read"));
    return;
  }
  state_->context->_private = state_.get();
  xmlCtxtUseOptions(state_->context, XML_PARSE_NONET);
}

EwsReader::~EwsReader() {
  if (state_->context) xmlFreeParserCtxt(state_->context);
}

namespace {

// Characters of Base64 text and the white space between its lines: as character data they mean
// themselves (no markup, no references), so they may go to a streaming handler unparsed.
const std::array<bool, 256> kPlainText = [] {
  std::array<bool, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (unsigned char c : {'+', '/', '=', ' ', '\t', '\n', '\r'}) t[c] = true;
  return t;
}();

qsizetype plainRun(const char* data, qsizetype size) {
  qsizetype n = 0;
#ifdef __SSE2__
  // Sixteen bytes a step: a megabyte of Base64 is scanned in a fraction of the time a byte-wise
  // walk takes; the step that holds the run's end is finished byte by byte below.
  const auto within = [](__m128i v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(hi + 1))));
  };
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; n + 16 <= size; n += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + n));
    __m128i plain = _mm_or_si128(_mm_or_si128(within(v, 'A', 'Z'), within(v, 'a', 'z')), within(v, '0', '9'));
    plain = _mm_or_si128(plain, _mm_or_si128(_mm_or_si128(is(v, '+'), is(v, '/')), is(v, '=')));
    plain = _mm_or_si128(plain, _mm_or_si128(_mm_or_si128(is(v, ' '), is(v, '\t')), _mm_or_si128(is(v, '\n'), is(v, '\r'))));
    if (_mm_movemask_epi8(plain) != 0xffff) break;
  }
#endif
  while (n < size && kPlainText[static_cast<unsigned char>(data[n])]) ++n;
  return n;
}

}  // namespace

bool EwsReader::State::atStreamedText() const {
  // Only where the parser has read every byte it was given, inside the streamed element's text,
  // and reads the bytes as they are (no decoder): there the next bytes are that text.
  return streamingDepth && streamingDepth == open && context && context->instate == XML_PARSER_CONTENT && context->input &&
         context->input->cur == context->input->end && context->input->buf && !context->input->buf->encoder &&
         context->inputNr == 1;
}

Error EwsReader::feed(const char* data, qsizetype size) {
  if (state_->error) return state_->error;
  // Small pieces keep the parser's own input buffer small and warm. Inside a streamed element's
  // text the Base64 goes to the handler straight from the answer's bytes, and the parser takes
  // up again at the first byte that is not of it (the element's end tag); a streamed element the
  // parser is still in the middle of gets small pieces until it has caught up.
  constexpr qsizetype kChunk = 64 * 1024;
  constexpr qsizetype kCatchUp = 4 * 1024;
  qsizetype at = 0;
  while (at < size && !state_->error) {
    if (state_->atStreamedText()) {
      if (const qsizetype run = plainRun(data + at, size - at)) {
        if (Error refused = state_->handler.takeText(data + at, run)) {
          state_->error = refused;
          xmlStopParser(state_->context);
          break;
        }
        at += run;
        continue;
      }
    }
    const int n = int(std::min(state_->streamingDepth ? kCatchUp : kChunk, size - at));
    if (xmlParseChunk(state_->context, data + at, n, 0) != 0) state_->fail(QStringLiteral("malformed XML"));
    at += n;
  }
  return state_->error;
}

Error EwsReader::finish() {
  if (state_->error) return state_->error;
  if (xmlParseChunk(state_->context, nullptr, 0, 1) != 0 && !state_->error) state_->fail(QStringLiteral("malformed XML"));
  if (state_->error) return state_->error;
  if (!state_->sawRoot || !state_->context->wellFormed || state_->open)
    state_->fail(QStringLiteral("the answer ended early"));
  return state_->error;
}

}  // namespace skylark::ews
