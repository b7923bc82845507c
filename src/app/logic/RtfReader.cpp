// Reads RTF in one pass over the bytes with a stack of group states; nothing recurses, so the
// depth bound is the only limit a hostile document can push against.
#include "app/logic/RtfReader.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <vector>

#include "platform/mail/MailCharset.h"

namespace skylark {
namespace {

// Destinations whose content is no part of the visible text.
const QSet<QByteArray>& skippedDestinations() {
  static const QSet<QByteArray> names = {
      "fonttbl",   "colortbl",      "stylesheet",      "info",        "pict",       "object",
      "objdata",   "header",        "headerl",         "headerr",     "headerf",    "footer",
      "footerl",   "footerr",       "footerf",         "footnote",    "listtable",  "listoverridetable",
      "rsidtbl",   "generator",     "xmlnstbl",        "themedata",   "colorschememapping",
      "latentstyles", "datastore",  "mmathPr",         "fldinst",     "filetbl",    "revtbl",
      "pgdsctbl",  "pntext",        "pntxta",          "pntxtb",      "mhtmltag",   "xe",
      "tc",        "txe",           "bkmkstart",       "bkmkend",     "userprops",  "docvar",
      "template",  "nonshppict",    "shppict",         "background",  "shp",        "keywords",
      "author",    "operator",      "title",           "subject",     "comment",    "company"};
  return names;
}

// Control words that stand for one character or a break.
const QHash<QByteArray, QString>& symbolWords() {
  static const QHash<QByteArray, QString> words = {
      {"par", QStringLiteral("\n")},        {"line", QStringLiteral("\n")},      {"sect", QStringLiteral("\n")},
      {"page", QStringLiteral("\n")},       {"row", QStringLiteral("\n")},       {"tab", QStringLiteral("\t")},
      {"cell", QStringLiteral("\t")},       {"emdash", QString(QChar(0x2014))},  {"endash", QString(QChar(0x2013))},
      {"lquote", QString(QChar(0x2018))},   {"rquote", QString(QChar(0x2019))},  {"ldblquote", QString(QChar(0x201C))},
      {"rdblquote", QString(QChar(0x201D))}, {"bullet", QString(QChar(0x2022))},  {"emspace", QStringLiteral(" ")},
      {"enspace", QStringLiteral(" ")},     {"qmspace", QStringLiteral(" ")}};
  return words;
}

QByteArray charsetForCodepage(int cp) {
  switch (cp) {
    case 65001: return "utf-8";
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "windows-949";
    case 950: return "big5";
    case 10000: return "macintosh";
    case 20127: return "us-ascii";
    case 28591: return "iso-8859-1";
    default: return cp > 0 ? "windows-" + QByteArray::number(cp) : QByteArray("windows-1252");
  }
}

struct GroupState {
  bool skip = false;      // an ignored destination: read, but nothing comes out
  bool htmlTag = false;   // inside "\*\htmltag": literal HTML
  bool htmlRtf = false;   // "\htmlrtf": RTF-only text, left out of the HTML
  bool starred = false;   // "\*" seen: an unknown destination that follows is ignored
  bool first = true;      // no control word read in this group yet
  int uc = 1;             // characters that stand in for each "\u"
};

class Reader {
 public:
  explicit Reader(const QByteArray& in) : in_(in) {}

  std::optional<RtfDocument> run() {
    if (!in_.startsWith("{\\rtf")) return std::nullopt;
    stack_.reserve(16);
    while (pos_ < in_.size()) {
      if (failed_) return std::nullopt;
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        if (int(stack_.size()) >= RtfReader::kMaxDepth) return std::nullopt;
        GroupState next = stack_.empty() ? GroupState{} : stack_.back();
        next.starred = false;
        next.first = true;
        stack_.push_back(next);
        skipCount_ = 0;
      } else if (c == '}') {
        ++pos_;
        if (stack_.empty()) break;
        flush();
        stack_.pop_back();
        skipCount_ = 0;
        if (stack_.empty()) break;  // the document's own group has ended
      } else if (stack_.empty()) {
        ++pos_;  // nothing stands outside the document's group but the leading brace
      } else if (c == '\\') {
        ++pos_;
        controlWord();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        ++pos_;
        if (c == '\t') emitString(QStringLiteral("\t"));
        else emitByte(c);
      }
    }
    flush();
    if (failed_) return std::nullopt;
    RtfDocument doc;
    doc.text = std::move(text_);
    if (fromHtml_) doc.html = std::move(html_);
    return doc;
  }

 private:
  GroupState& top() { return stack_.back(); }
  bool toText() const { return !stack_.back().skip && !stack_.back().htmlTag; }
  bool toHtml() const {
    const GroupState& g = stack_.back();
    return fromHtml_ && !g.skip && (g.htmlTag || !g.htmlRtf);
  }
  int mask() const { return (toText() ? 1 : 0) | (toHtml() ? 2 : 0); }

  // A character that stands in for the last "\u" is dropped.
  bool consumeSkip() {
    if (skipCount_ <= 0) return false;
    --skipCount_;
    return true;
  }

  void emitByte(char b) {
    if (consumeSkip()) return;
    const int m = mask();
    if (!m) return;
    if (m != pendingMask_) flush();
    pendingMask_ = m;
    pending_.append(b);
    if (pending_.size() > 65536) flush();
  }

  void emitString(const QString& s) {
    flush();
    const int m = mask();
    if (m & 1) text_ += s;
    if (m & 2) html_ += s;
    checkSize();
  }

  void flush() {
    if (pending_.isEmpty()) return;
    const QString s = MailCharset::decode(pending_, charsetForCodepage(codepage_));
    if (pendingMask_ & 1) text_ += s;
    if (pendingMask_ & 2) html_ += s;
    pending_.clear();
    checkSize();
  }

  void checkSize() {
    if (text_.size() > RtfReader::kMaxOutput || html_.size() > RtfReader::kMaxOutput) failed_ = true;
  }

  void controlWord() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!isAlpha(c)) {
      ++pos_;
      controlSymbol(c);
      return;
    }
    const qsizetype start = pos_;
    while (pos_ < in_.size() && isAlpha(in_[pos_]) && pos_ - start < 32) ++pos_;
    const QByteArray word = in_.mid(start, pos_ - start);
    bool hasParam = false;
    qint64 param = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && isDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    const qsizetype digits = pos_;
    while (pos_ < in_.size() && isDigit(in_[pos_]) && pos_ - digits < 10) {
      param = param * 10 + (in_[pos_] - '0');
      ++pos_;
      hasParam = true;
    }
    if (negative) param = -param;
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    handleWord(word, hasParam, param);
  }

  void controlSymbol(char c) {
    GroupState& g = top();
    switch (c) {
      case '\\': case '{': case '}':
        emitByte(c);
        break;
      case '\'': {
        if (pos_ + 2 > in_.size()) { pos_ = in_.size(); return; }
        bool ok = false;
        const int value = in_.mid(pos_, 2).toInt(&ok, 16);
        pos_ += 2;
        if (ok) emitByte(char(value));
        break;
      }
      case '*':
        g.starred = true;
        return;  // the destination's name follows: the group's first word is still to come
      case '~':
        if (!consumeSkip()) emitString(QString(QChar(0x00A0)));
        break;
      case '_':
        if (!consumeSkip()) emitString(QString(QChar(0x2011)));
        break;
      case '\r': case '\n':
        emitString(QStringLiteral("\n"));
        break;
      default:
        break;  // "\-" (optional hyphen), "\|", "\:" and the rest show nothing
    }
    g.first = false;
  }

  void handleWord(const QByteArray& w, bool hasParam, qint64 param) {
    GroupState& g = top();
    const bool first = g.first;
    g.first = false;
    if (w == "htmltag") {
      if (first && g.starred && fromHtml_) {
        g.htmlTag = true;
        g.starred = false;
      } else if (first) {
        g.skip = true;
      }
      return;
    }
    if (first && skippedDestinations().contains(w)) {
      g.skip = true;
      return;
    }
    if (first && g.starred) {
      g.skip = true;  // an optional destination this reader does not know
      return;
    }
    if (w == "fromhtml") { fromHtml_ = !hasParam || param != 0; return; }
    if (w == "ansicpg") { if (hasParam) codepage_ = int(param); return; }
    if (w == "htmlrtf") { g.htmlRtf = !hasParam || param != 0; return; }
    if (w == "uc") { g.uc = int(std::clamp<qint64>(param, 0, 16)); return; }
    if (w == "u") {
      if (!hasParam) return;
      const int unit = int(param < 0 ? param + 65536 : param) & 0xFFFF;
      emitString(QString(QChar(char16_t(unit))));
      skipCount_ = g.uc;
      return;
    }
    if (w == "bin") {
      const qint64 n = std::clamp<qint64>(param, 0, in_.size() - pos_);
      pos_ += n;
      return;
    }
    if (const auto it = symbolWords().constFind(w); it != symbolWords().constEnd()) emitString(*it);
  }

  static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  const QByteArray& in_;
  qsizetype pos_ = 0;
  std::vector<GroupState> stack_;
  QString text_, html_;
  QByteArray pending_;
  int pendingMask_ = 0;
  int codepage_ = 1252;
  int skipCount_ = 0;
  bool fromHtml_ = false;
  bool failed_ = false;
};

// Lone surrogates (a "\u" pair cut in half) would not survive a trip through UTF-8.
QString withoutLoneSurrogates(QString s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      s[i] = QChar::ReplacementCharacter;
    }
  }
  return s;
}

}  // namespace

std::optional<RtfDocument> RtfReader::read(const QByteArray& rtf) {
  if (rtf.size() > kMaxInput) return std::nullopt;
  auto doc = Reader(rtf).run();
  if (!doc) return std::nullopt;
  doc->text = withoutLoneSurrogates(std::move(doc->text));
  if (doc->html) doc->html = withoutLoneSurrogates(std::move(*doc->html));
  return doc;
}

QString RtfReader::htmlForText(const QString& text) {
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QLatin1String("<br>\n"));
  return QStringLiteral("<html><body>") + escaped + QStringLiteral("</body></html>");
}

}  // namespace skylark
