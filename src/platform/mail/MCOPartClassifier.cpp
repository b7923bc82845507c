// Sorting a message's MIME tree into body, attachments and inline attachments.
#include "platform/mail/MCOPartClassifier.h"

#include "platform/mail/MCOAbstractMultipart.h"
#include "platform/mail/MailCharset.h"

namespace skylark {

namespace {

// Walks a MIME tree depth-first and sorts its leaves and attached messages into the lists for the
// plain body, the rendered body, attachments and inline resources. classifyParts() runs one Walker
// from the root, which chooses branches at alternative and related multiparts and appends to a
// shared result, so list order follows visit order. Mode::PlainOnly marks a branch walked just for
// its plain text, which adds nothing to the other lists.
enum class Mode { Full, PlainOnly };

// A leaf with an empty MIME type counts as plain text.
bool isPlain(const MCOAbstractPart& p) { return p.mimeType() == QLatin1String("text/plain") || p.mimeType().isEmpty(); }
bool isHtml(const MCOAbstractPart& p) { return p.mimeType() == QLatin1String("text/html"); }

const MCOAbstractMultipart* asMultipart(const MCOPartPtr& p) {
  return p && p->partType() == MCOPartType::Multipart ? static_cast<const MCOAbstractMultipart*>(p.get()) : nullptr;
}

// Whether a subtree holds body text of the wanted kind, outside attached messages.
bool containsBody(const MCOPartPtr& p, bool html, int depth = 0) {
  if (!p || depth > 256) return false;  // same bound as the walk
  // The same tests as in leaf(), so a branch is chosen for text that leaf() will accept as body.
  if (p->partType() == MCOPartType::Single) return isBodyTextPart(*p) && (html ? isHtml(*p) : isPlain(*p));
  if (const auto* m = asMultipart(p)) {
    for (const MCOPartPtr& child : m->parts())
      if (containsBody(child, html, depth + 1)) return true;
  }
  return false;
}

constexpr int kMaxWalkDepth = 256;

class Walker {
 public:
  MCOPartClassification result;

  void walk(const MCOPartPtr& p, Mode mode) {
    // Trees from any source are walked to a fixed depth at most, so the stack stays small.
    if (!p || depth_ > kMaxWalkDepth) return;
    // The destructor lowers the depth on every way out, including the early returns in the switch.
    struct Level {
      int& d;
      explicit Level(int& depth) : d(depth) { ++d; }
      ~Level() { --d; }
    } level(depth_);
    switch (p->partType()) {
      case MCOPartType::Single:
        leaf(p, mode);
        return;
      case MCOPartType::Message:
        if (mode == Mode::Full) result.attachments.append(p);
        return;
      case MCOPartType::Multipart:
        break;
    }
    // Single parts and messages have returned above, which is why `m` is dereferenced without a
    // null check.
    const auto* m = asMultipart(p);
    const QString& type = p->mimeType();
    if (type == QLatin1String("multipart/alternative")) alternative(*m, mode);
    else if (type == QLatin1String("multipart/related")) related(*m, mode);
    else
      for (const MCOPartPtr& child : m->parts()) walk(child, mode);
  }

 private:
  void leaf(const MCOPartPtr& p, Mode mode) {
    if (isBodyTextPart(*p)) {
      // In Full mode a plain leaf joins both lists, which lets the parser notice that one leaf is
      // both bodies.
      if (isPlain(*p)) result.plainTextParts.append(p);
      if (mode == Mode::Full) result.renderedParts.append(p);
    } else if (mode == Mode::Full) {
      result.attachments.append(p);
    }
  }

  void alternative(const MCOAbstractMultipart& m, Mode mode) {
    const QList<MCOPartPtr>& parts = m.parts();
    if (parts.isEmpty()) return;
    // -1 means not found. For {plain, html, calendar} the searches give shown = 1 and plain = 0,
    // and the calendar part lands in no list.
    qsizetype shown = -1, plain = -1;
    for (qsizetype i = parts.size() - 1; i >= 0 && shown < 0; --i)
      if (containsBody(parts[i], true)) shown = i;
    for (qsizetype i = 0; i < parts.size() && plain < 0; ++i)
      if (containsBody(parts[i], false)) plain = i;
    if (shown < 0) {
      for (qsizetype i = parts.size() - 1; i >= 0 && shown < 0; --i)
        if (containsBody(parts[i], false)) shown = i;
    }
    // No alternative holds body text, so the last part is walked: of two images, the second
    // becomes an attachment.
    if (shown < 0) shown = parts.size() - 1;
    // The plain body comes from the plain alternative; the shown one adds its own plain
    // text only when it is that alternative.
    if (plain >= 0 && plain != shown) {
      if (plain < shown) {
        walk(parts[plain], Mode::PlainOnly);
        walkShownWithoutPlain(parts[shown], mode);
      } else {
        walkShownWithoutPlain(parts[shown], mode);
        walk(parts[plain], Mode::PlainOnly);
      }
    } else {
      walk(parts[shown], mode);
    }
  }

  // Cuts plainTextParts back to its length on entry, so entries from earlier walks survive while
  // the rendered parts stay. For alternative{plain, mixed{html, plain footer}} the list grows from
  // 1 to 2 and returns to 1: the footer is shown but is not in the plain body.
  void walkShownWithoutPlain(const MCOPartPtr& p, Mode mode) {
    const qsizetype before = result.plainTextParts.size();
    walk(p, mode);
    result.plainTextParts.resize(before);
  }

  void related(const MCOAbstractMultipart& m, Mode mode) {
    const QList<MCOPartPtr>& parts = m.parts();
    if (parts.isEmpty()) return;
    qsizetype root = 0;
    QString start = m.contentTypeParameter("start").trimmed();
    // Brackets are stripped before the comparison with contentID(), so "<root1>" matches an id of
    // "root1". Without a match the first part stays the root.
    if (start.startsWith(QLatin1Char('<'))) start.remove(0, 1);
    if (start.endsWith(QLatin1Char('>'))) start.chop(1);
    if (!start.isEmpty()) {
      for (qsizetype i = 0; i < parts.size(); ++i)
        if (parts[i] && parts[i]->contentID() == start) { root = i; break; }
    }
    walk(parts[root], mode);
    // A PlainOnly walk stops here, or the siblings of an unshown branch would turn up as inline
    // attachments.
    if (mode != Mode::Full) return;
    for (qsizetype i = 0; i < parts.size(); ++i)
      if (i != root) inlineResources(parts[i]);
  }

  int depth_ = 0;

  void inlineResources(const MCOPartPtr& p, int depth = 0) {
    // This recursion leaves depth_ unchanged, so its own depth is added to keep the limit counted
    // from the top of the tree.
    if (!p || depth_ + depth > kMaxWalkDepth) return;
    // There is no body text test here: even a text leaf beside the root is an inline attachment.
    if (p->partType() == MCOPartType::Single) result.htmlInlineAttachments.append(p);
    else if (p->partType() == MCOPartType::Message) result.attachments.append(p);
    else if (const auto* m = asMultipart(p))
      for (const MCOPartPtr& child : m->parts()) inlineResources(child, depth + 1);
  }
};

}  // namespace

bool isBodyTextPart(const MCOAbstractPart& part) {
  if (part.partType() != MCOPartType::Single) return false;
  if (!isPlain(part) && !isHtml(part)) return false;
  // A file name alone is enough to make a text leaf an attachment, whatever its disposition.
  return !part.isAttachment() && part.filename().isEmpty();
}

MCOPartClassification classifyParts(const MCOPartPtr& mainPart) {
  Walker w;
  w.walk(mainPart, Mode::Full);
  // A member is not moved implicitly on return; the walker ends here, so its lists can be handed
  // over.
  return std::move(w.result);
}

const MCOAbstractPart* firstBodyText(const MCOPartPtr& part) {
  if (!part) return nullptr;
  if (part->partType() == MCOPartType::Multipart) {
    for (const MCOPartPtr& child : static_cast<const MCOAbstractMultipart&>(*part).parts())
      if (const MCOAbstractPart* found = firstBodyText(child)) return found;
    return nullptr;
  }
  // Wider than isBodyTextPart(): other text/ types and named leaves count too, but an empty MIME
  // type does not.
  if (part->partType() == MCOPartType::Single && part->mimeType().startsWith(QLatin1String("text/")) && !part->isAttachment())
    return part.get();
  return nullptr;
}

QByteArray declaredBodyCharset(const MCOPartPtr& mainPart) {
  const MCOAbstractPart* first = firstBodyText(mainPart);
  if (!first || first->charset().isEmpty()) return {};
  // The checks below run on the name effectiveName() returns, not on the spelling in the message.
  const QByteArray declared = MailCharset::effectiveName(first->charset().toLatin1());
  if (!MailCharset::isKnown(declared) || declared == "utf-8" || declared == "us-ascii") return {};
  return declared;
}

}  // namespace skylark
