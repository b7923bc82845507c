#include "composer/view/EditorWebView.h"

#include <QDesktopServices>
#include <QWebEngineContextMenuRequest>
#include <QChildEvent>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTimer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineLoadingInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QWebEngineScript>
#include <QWebEngineSettings>

#include "composer/view/EditorFind.h"
#include "model/HtmlScan.h"
#include "platform/ui/KFocus.h"
#include "platform/ui/KMenuItem.h"
#include "platform/web/EditorSchemeHandler.h"
#include "platform/web/HtmlPrepass.h"
#include "platform/web/MessagePageBridge.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/MessagePagePolicy.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebPageFactory.h"

namespace skylark {

namespace {

// The titles our page script gives the document; a count after each makes every one a change.
const QString kReadyTitle = QStringLiteral("skylark-ready-");
const QString kEditTitle = QStringLiteral("skylark-edit-");
const QString kSelectTitle = QStringLiteral("skylark-select-");

// A signature image's source as the page names it: under the editor's own host, relative to its
// document (the owner answers it); the final HTML names it by its signature address again.
QString withServedSignatureImages(QString html) {
  static const QRegularExpression source(QStringLiteral("(\\bsrc\\s*=\\s*[\"']?)%1").arg(QRegularExpression::escape(QLatin1String(kSignatureImagePrefix))),
                                         QRegularExpression::CaseInsensitiveOption);
  return html.replace(source, QStringLiteral("\\1") + QLatin1String(kServedSignaturePath));
}

QString escapedLines(const QString& text) {
  QString html = text.toHtmlEscaped();
  html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return html;
}

// The argument says whether held remote sources are given back (the sent form) or stay held (the
// body kept for the editor's own page, as the source modes show it). Signature images are named
// by their signature addresses in both.
const QString kFinalHtmlScript = QStringLiteral(R"JS((function(restore){
  var out = document.createElement('div');
  ['skylark-user', 'skylark-signature', 'skylark-quote'].forEach(function(id) {
    var host = document.getElementById(id);
    if (!host || !host.childNodes.length) return;
    var copy = host.cloneNode(true);
    copy.removeAttribute('contenteditable');
    copy.removeAttribute('spellcheck');
    copy.removeAttribute('id');
    copy.removeAttribute('class');
    copy.removeAttribute('data-skylark-html');
    copy.querySelectorAll('[contenteditable],[spellcheck]').forEach(function(n) {
      n.removeAttribute('contenteditable'); n.removeAttribute('spellcheck'); });
    copy.querySelectorAll('[src^="%1"]').forEach(function(n) {
      n.setAttribute('src', '%2' + n.getAttribute('src').slice(%3)); });
    if (restore) copy.querySelectorAll('[data-skylark-remote]').forEach(function(n) {
      n.setAttribute('src', n.getAttribute('data-skylark-remote')); n.removeAttribute('data-skylark-remote'); });
    if (restore) copy.querySelectorAll('[data-skylark-remote-srcset]').forEach(function(n) {
      n.setAttribute('srcset', n.getAttribute('data-skylark-remote-srcset')); n.removeAttribute('data-skylark-remote-srcset'); });
    if (id === 'skylark-quote' && !host.hasAttribute('data-skylark-html')) {
      var q = document.createElement('blockquote'); q.setAttribute('type', 'cite');
      while (copy.firstChild) q.appendChild(copy.firstChild);
      out.appendChild(q);
    } else {
      out.appendChild(copy);
    }
  });
  return out.innerHTML;
}))JS")
                                      .arg(QLatin1String(kServedSignaturePath), QLatin1String(kSignatureImagePrefix))
                                      .arg(qsizetype(sizeof kServedSignaturePath) - 1);

// The plain alternative: the quote's lines marked again as the first content had them.
const QString kTextScript = QStringLiteral(R"JS((function(){
  // The spaces the page keeps as no-break ones (before a tag, at a line's end) are plain ones.
  function text(n) { return (n.nodeType === 3 ? n.data.trim() : (n.innerText || '')).replace(/\n$/, '').replace(/\u00a0/g, ' '); }
  // The quote's text read from its nodes, as the engine's innerText reads them but without its
  // layout: the quote's blocks off screen are never laid out (content-visibility), and innerText
  // leaves them out. Blocks end lines, paragraphs and headings leave a blank line between them.
  var BLOCK = /^(ADDRESS|ARTICLE|ASIDE|BLOCKQUOTE|CENTER|DD|DIV|DL|DT|FIELDSET|FIGCAPTION|FIGURE|FOOTER|FORM|HEADER|HR|LI|MAIN|NAV|OL|PRE|SECTION|TABLE|TBODY|TFOOT|THEAD|TR|UL)$/;
  var SPACED = /^(P|H[1-6])$/;
  var SKIPPED = /^(SCRIPT|STYLE|TITLE|HEAD|TEMPLATE|NOSCRIPT)$/;
  function read(root) {
    // The text is kept as pieces and joined once: a string grown by appends is flattened by every
    // look at its end, and a long quote has thousands of lines.
    var parts = [], pending = 0;
    // The spaces the text so far ends with go (across pieces).
    function trimEnd() {
      while (parts.length) {
        var last = parts[parts.length - 1], k = last.length;
        while (k > 0 && last.charCodeAt(k - 1) === 32) --k;
        if (k === last.length) return;
        if (k > 0) { parts[parts.length - 1] = last.slice(0, k); return; }
        parts.pop();
      }
    }
    function endsWithBreakOrSpace() {
      var last = parts[parts.length - 1], c = last.charCodeAt(last.length - 1);
      return c === 10 || c === 32;
    }
    function lineEnd(k) { if (parts.length) pending = Math.max(pending, k); }
    function put(t) {
      if (!t) return;
      if (pending) { trimEnd(); parts.push('\n'.repeat(pending)); pending = 0; t = t.replace(/^ +/, ''); }
      else if (!parts.length || endsWithBreakOrSpace()) t = t.replace(/^ +/, '');
      if (t) parts.push(t);
    }
    (function walk(n) {
      for (var c = n.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) { put(c.data.replace(/[ \t\n\r\f]+/g, ' ')); continue; }
        if (c.nodeType !== 1 || SKIPPED.test(c.nodeName)) continue;
        if (c.nodeName === 'BR') { trimEnd(); parts.push('\n'.repeat(pending) + '\n'); pending = 0; continue; }
        if ((c.nodeName === 'TD' || c.nodeName === 'TH') && c.previousElementSibling) put('\t');
        var k = SPACED.test(c.nodeName) ? 2 : (BLOCK.test(c.nodeName) ? 1 : 0);
        lineEnd(k);
        walk(c);
        lineEnd(k);
      }
    })(root);
    trimEnd();
    return parts.join('').replace(/\n$/, '').replace(/\u00a0/g, ' ');
  }
  function quoted(t) { return t.split('\n').map(function(l) { return l.length ? '> ' + l : '>'; }).join('\n'); }
  return ['skylark-user', 'skylark-signature', 'skylark-quote'].map(function(id) {
    var h = document.getElementById(id);
    if (!h) return '';
    if (id === 'skylark-quote') {
      if (!h.hasAttribute('data-skylark-html')) return quoted(read(h));
      // A quote under its header: the header's lines as they stand, the message's marked.
      return Array.prototype.map.call(h.childNodes, function(n) {
        if (n.nodeType === 3) return n.data.trim();
        return n.nodeName === 'BLOCKQUOTE' || n.nodeName === 'SPAN' ? quoted(read(n)) : read(n);
      }).filter(function(t) { return t.length; }).join('\n');
    }
    var t = text(h);
    // The page drops the separator's trailing space, which the plain text keeps.
    if (id === 'skylark-signature') t = t.replace(/^--(?=\n|$)/, '-- ');
    return t;
  }).filter(function(t) { return t.length; }).join('\n');
})())JS");

const QString kStateScript = QStringLiteral(R"JS((function(){
  var on = ['bold','italic','underline','strikeThrough','justifyLeft','justifyCenter','justifyFull','justifyRight',
            'insertUnorderedList','insertOrderedList'].filter(function(c) { return document.queryCommandState(c); });
  var size = document.queryCommandValue('fontSize');
  if (size) on.push('fontSize=' + size);
  var colour = document.queryCommandValue('foreColor');
  if (colour) on.push('foreColor=' + colour);
  if (window.skylarkEditor && window.skylarkEditor.inQuote && window.skylarkEditor.inQuote()) on.push('inQuote');
  return on;
})())JS");

// Finds the text in the signature's host, then the user's part, by the text the user sees (line
// breaks count as "\n"), and writes the new one there through insertHTML: its markup as given (the
// caller's cleaned signature), else its text escaped. One edit on the undo stack. When the old
// text is all the signature's host shows, the host's whole content goes, its images with it. The
// user's own caret is put back afterwards. The argument is [old, new, new markup].
const QString kReplaceSignatureScript = QStringLiteral(R"JS((function(a){
  var old = a[0], now = a[1], markup = a[2];
  function flat(host) {
    var pieces = [], s = '';
    (function walk(n) {
      for (var c = n.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) { pieces.push({node: c, start: s.length, br: false}); s += c.data; }
        else if (c.nodeName === 'BR') { pieces.push({node: c, start: s.length, br: true}); s += '\n'; }
        else walk(c);
      }
    })(host);
    return {pieces: pieces, text: s};
  }
  function locate(host, text) {
    var f = flat(host), pieces = f.pieces, s = f.text;
    var i = s.lastIndexOf(text);
    if (i < 0) return null;
    function point(off, end) {
      for (var k = 0; k < pieces.length; k++) {
        var p = pieces[k], len = p.br ? 1 : p.node.data.length;
        if (off < p.start + len || (end && off === p.start + len)) {
          if (!p.br) return [p.node, off - p.start];
          var parent = p.node.parentNode, at = Array.prototype.indexOf.call(parent.childNodes, p.node);
          return [parent, at + (off > p.start ? 1 : 0)];
        }
      }
      return [host, host.childNodes.length];
    }
    var r = document.createRange(), from = point(i, false), to = point(i + text.length, true);
    r.setStart(from[0], from[1]);
    r.setEnd(to[0], to[1]);
    return r;
  }
  var user = document.getElementById('skylark-user');
  var sig = document.getElementById('skylark-signature');
  var hosts = [sig, user].filter(Boolean);
  var range = null, host = null;
  if (sig && flat(sig).text.trim() === old.trim() && (old.trim() || sig.childNodes.length)) {
    host = sig;
    range = document.createRange();
    range.selectNodeContents(sig);
  }
  if (old) for (var h = 0; h < hosts.length && !range; ++h) { range = locate(hosts[h], old); host = hosts[h]; }
  var gap = '';
  if (!range) {
    if (!now || !user) return false;
    host = user;
    range = document.createRange();
    range.selectNodeContents(user);
    range.collapse(false);
    gap = '<br><br>';
  }
  var sel = getSelection();
  var saved = sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
  host.focus();
  sel.removeAllRanges();
  sel.addRange(range);
  if (now || markup) {
    var html = markup || now.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\n/g, '<br>');
    document.execCommand('insertHTML', false, gap + html);
  } else {
    document.execCommand('delete', false, null);
  }
  if (saved) { sel.removeAllRanges(); sel.addRange(saved); }
  return true;
}))JS");

QString commandName(EditorWebView::Command command) {
  using C = EditorWebView::Command;
  switch (command) {
    case C::Bold: return QStringLiteral("bold");
    case C::Italic: return QStringLiteral("italic");
    case C::Underline: return QStringLiteral("underline");
    case C::Strike: return QStringLiteral("strikeThrough");
    case C::AlignLeft: return QStringLiteral("justifyLeft");
    case C::AlignCenter: return QStringLiteral("justifyCenter");
    case C::AlignJustified: return QStringLiteral("justifyFull");
    case C::AlignRight: return QStringLiteral("justifyRight");
    case C::Indent: return QStringLiteral("indent");
    case C::Outdent: return QStringLiteral("outdent");
    case C::BulletList: return QStringLiteral("insertUnorderedList");
    case C::NumberedList: return QStringLiteral("insertOrderedList");
    case C::RemoveFormat: return QStringLiteral("removeFormat");
    case C::Undo: return QStringLiteral("undo");
    case C::Redo: return QStringLiteral("redo");
  }
  return {};
}

}  // namespace

EditorWebView::EditorWebView(std::shared_ptr<MailWebProfile> web, QWidget* parent) : QWebEngineView(parent), web_(std::move(web)) {
  setObjectName(QStringLiteral("composerBody"));
  // The user's part is open to the profile's spelling checker (on or off as the preference has
  // it); the signature and the quote never are.
  connect(this, &EditorWebView::pageReady, this, [this] {
    script(QStringLiteral("(function(){var u=document.getElementById('skylark-user');if(u)u.spellcheck=true;})()"),
           [](const QVariant&) {});
  });
  // Our own menu, never the engine's (which would open, download or reload).
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &EditorWebView::showContextMenu);
}

EditorWebView::~EditorWebView() {
  KFocus::setEditableWebFocus(this, false);
  if (EditorSchemeHandler* handler = web_->editorSchemeHandler(); handler && !token_.isEmpty()) handler->unregisterDocument(token_);
}

QString EditorWebView::documentFor(const EditorContent& content, const QString& fontFamily, double fontSize) {
  // The first content is plain: the user's part up to the first quoted line, the signature after
  // its "-- " line, the quote from the first line that begins with '>'.
  QString text = content.text;
  // The plain quote that the HTML one stands for is not shown beside it.
  const bool htmlQuote = content.quoteFrom >= 0 && content.quoteFrom <= text.size();
  if (htmlQuote) {
    // The blank lines before it go too: the quote's header brings its own space.
    QString before = text.left(content.quoteFrom);
    while (before.endsWith(u'\n') || before.endsWith(u'\r')) before.chop(1);
    text = before + text.mid(content.quoteFrom + content.quoteLength);
  }
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList user, signature, quote;
  // A signature the text ends with goes in its own block (its lines as they are).
  if (const QString s = QString(content.signature).replace(QLatin1String("\r\n"), QLatin1String("\n")); !s.isEmpty() && text.endsWith(s)) {
    text.chop(s.size());
    while (text.endsWith(u'\n')) text.chop(1);
    signature = s.split(u'\n');
  }
  const QStringList lines = text.split(u'\n');
  QStringList* into = &user;
  for (const QString& line : lines) {
    if (into != &quote && line.startsWith(u'>')) into = &quote;
    else if (into == &user && line == QLatin1String("-- ")) into = &signature;
    if (into == &quote) {
      QString unquoted = line.mid(1);
      if (unquoted.startsWith(u' ')) unquoted.remove(0, 1);
      quote << unquoted;
    } else {
      *into << line;
    }
  }
  const auto host = [](const char* id, const QStringList& part, const char* extra = "") {
    return QStringLiteral("<div id=\"%1\" contenteditable=\"true\" spellcheck=\"false\"%2>%3</div>")
        .arg(QLatin1String(id), QLatin1String(extra), escapedLines(part.join(u'\n')));
  };
  QString signatureHost = signature.isEmpty() ? QString() : host("skylark-signature", signature);
  // The signature's own markup, cleaned by the caller, in place of its lines.
  if (!signature.isEmpty() && !content.signatureHtml.isEmpty())
    signatureHost = QStringLiteral("<div id=\"skylark-signature\" contenteditable=\"true\" spellcheck=\"false\">%1</div>").arg(content.signatureHtml);
  QString quoteHost = quote.isEmpty() ? QString() : host("skylark-quote", quote);
  if (htmlQuote && content.quoteHtml.isEmpty()) quoteHost.clear();
  // A mail's own document loses what only a whole page may have; its remote sources are held
  // by the pre-pass over the whole editor page, its scripts never run (none run in the page).
  const auto innerOf = [](const QString& html) {
    QString inner = html_scan::RemoveTags(html, {QLatin1String("!DOCTYPE"), QLatin1String("html"), QLatin1String("/html"),
                                                 QLatin1String("meta"), QLatin1String("head"), QLatin1String("/head"),
                                                 QLatin1String("body"), QLatin1String("/body"), QLatin1String("base")});
    for (const char* element : {"style", "title", "script"}) inner = html_scan::RemoveElements(inner, QLatin1String(element));
    return inner;
  };
  if (!content.bodyHtml.isEmpty()) {
    // The message's own HTML is the user's part whole: its signature and quote are in it.
    return pageFor(fontFamily, fontSize,
                   QStringLiteral("<div id=\"skylark-user\" contenteditable=\"true\" spellcheck=\"false\">%1</div>")
                       .arg(innerOf(content.bodyHtml)));
  }
  if (!content.quoteHtml.isEmpty()) {
    const QString inner = innerOf(content.quoteHtml);
    // A quote in place of the plain one brings its own quoting (a cited block under a header),
    // which is sent as it stands; the message's HTML alone is cited as the plain lines were.
    quoteHost = QStringLiteral("<div id=\"skylark-quote\" contenteditable=\"true\" spellcheck=\"false\"%1>%2</div>")
                    .arg(htmlQuote ? QStringLiteral(" data-skylark-html") : QString(), inner);
  }
  return pageFor(fontFamily, fontSize,
                 host("skylark-user", user) + signatureHost + quoteHost);
}

QString EditorWebView::pageFor(const QString& fontFamily, double fontSize, const QString& hosts) {
  QString family = fontFamily.isEmpty() ? QStringLiteral("Liberation Sans") : fontFamily;
  family = family.toHtmlEscaped();
  family.replace(QLatin1Char('\''), QLatin1String("&#39;"));
  // A family this machine does not have falls back to its sans-serif face.
  return QStringLiteral("<html><head><style>body{margin:4px;font-family:'%1',sans-serif;font-size:%2px;word-wrap:break-word;}"
                        "[contenteditable]{outline:none;min-height:1em;}"
                        "#skylark-quote:not([data-skylark-html]),#skylark-quote blockquote[type=cite]{border-left:2px solid #88a;padding-left:8px;margin-left:0;color:#335;}"
                        // Only the blocks on screen are laid out and drawn, however long the quote.
                        "#skylark-quote>*,#skylark-quote>blockquote>*,#skylark-quote>blockquote>span>div>*{content-visibility:auto;contain-intrinsic-size:auto 60px;}"
                        // An answer written between a quote's halves is laid out at once, as typed.
                        "#skylark-quote>p:not([style]):not([class]){content-visibility:visible;}"
                        "img[data-skylark-remote]{outline:1px dashed #99a;min-width:16px;min-height:16px;}</style></head><body>%3</body></html>")
      .arg(family)
      .arg(fontSize > 0 ? fontSize : 13)
      .arg(hosts);
}

namespace {

// Each page's generation: a number no other kind of page uses.
quint64 nextGeneration() {
  static quint64 generation = 6u << 30;
  return ++generation;
}

}  // namespace

void EditorWebView::warm(bool documentWaitsForBlank) {
  if (page_) return;
  waitsForBlank_ = documentWaitsForBlank;
  // A blank document of the editor's own host: the page and its renderer are made now, while
  // nobody waits; the document it is given later is a navigation within the same site. The
  // blank one has no user's part, so the page script never reports it ready.
  EditorSchemeHandler* handler = web_->editorSchemeHandler();
  host_ = handler->reserveHost();
  token_ = MessagePagePolicy::randomToken();
  EditorDocument blank;
  blank.html = QByteArrayLiteral("<!DOCTYPE html><html><head></head><body></body></html>");
  MessagePagePolicy policy;
  policy.generation = nextGeneration();
  policy.nonce = MessagePagePolicy::randomToken();
  policy.ownUrl = handler->registerDocument(token_, std::move(blank), host_);
  blankUrl_ = policy.ownUrl;
  adopt(WebPageFactory::makePage(WebPageFactory::Kind::Editor, *web_, policy, this));
  warmed_ = true;
  page_->loadOwn();
}

void EditorWebView::load(const EditorContent& content) {
  // The first content is always plain text; only the plain-text switch makes this editor write
  // text alone, so the content's own flag is not taken here.
  if (!content.fontFamily.isEmpty()) fontFamily_ = content.fontFamily;
  if (content.fontSize > 0) fontSize_ = content.fontSize;
  if (!content.imageFolder.isEmpty()) imageFolder_ = content.imageFolder;
  format_ = content.format;
  reply_ = content.reply;
  remoteAllowed_ = content.remoteAllowed;
  // A new first content: no plain-text switch before it is undone into it.
  richPages_.clear();
  renewToken();
  // The draft's pictures are served under this page's own host: the addresses a saved draft or a
  // quote gives them name another (or none yet), and take this one.
  if (!(warmed_ && page_)) {
    host_ = web_->editorSchemeHandler()->reserveHost();
    hostTaken_ = true;
  }
  static const QRegularExpression imageHost(QStringLiteral("skylark-edit://[a-z0-9]+/img/"), QRegularExpression::CaseInsensitiveOption);
  QString document = documentFor(content, fontFamily_, fontSize_);
  document.replace(imageHost, QStringLiteral("skylark-edit://%1/img/").arg(host_));
  QByteArray html = prepareMessageHtml(withServedSignatureImages(document), prepassOptions(content.remoteAllowed)).toUtf8();
  // The user's part and the signature go first; the quote, however long, after their first frame.
  qsizetype firstPart = -1;
  const qsizetype quote = html.indexOf("id=\"skylark-quote\"");
  if (quote >= 0) firstPart = html.indexOf('>', quote) + 1;
  showPage(std::move(html), firstPart, content.remoteAllowed);
}

void EditorWebView::renewToken() {
  if (!token_.isEmpty()) web_->editorSchemeHandler()->unregisterDocument(token_);
  token_ = MessagePagePolicy::randomToken();
}

PrepassOptions EditorWebView::prepassOptions(bool remoteAllowed) const {
  PrepassOptions options;
  options.pageToken = token_;
  options.account = 1;  // no account's message: a placeholder address
  options.row = 1;
  options.ownImageScheme = QLatin1String(kEditScheme) + u':';
  options.remoteAllowed = remoteAllowed;
  return options;
}

void EditorWebView::showPage(QByteArray html, qsizetype firstPart, bool remoteAllowed) {
  ready_ = false;
  complete_ = false;
  EditorSchemeHandler* handler = web_->editorSchemeHandler();
  EditorDocument document;
  document.imageDir = imageFolder_;
  document.html = std::move(html);
  document.firstPart = firstPart;
  // A signature image is the owner's to find and check.
  document.signatureImage = [self = QPointer<EditorWebView>(this)](const QString& url, EditorDocument::ImageAnswer done) {
    if (!self || !self->owner_) return done({}, {});
    self->owner_->signatureImage(url, std::move(done));
  };
  MessagePagePolicy policy;
  policy.generation = nextGeneration();
  policy.nonce = MessagePagePolicy::randomToken();
  policy.remoteAllowed = remoteAllowed;
  // A warmed page takes its first document on the host it was warmed on, in the renderer it
  // already has; any other load gets a new page of its own host.
  const bool reuse = warmed_ && page_;
  warmed_ = false;
  if (!reuse && !hostTaken_) host_ = handler->reserveHost();
  hostTaken_ = false;
  policy.ownUrl = handler->registerDocument(token_, std::move(document), host_);
  afterBlank_ = nullptr;
  if (reuse) {
    const QPointer<PolicyPage> page = page_;
    const auto go = [page, policy] {
      if (!page) return;
      WebPageFactory::reusePage(page, policy);
      page->loadOwn();
    };
    if (!blankLoading_) return go();
    afterBlank_ = go;
    QPointer<EditorWebView> self(this);
    QTimer::singleShot(kBlankWaitMs, this, [self, page] {
      if (!self || self->page_ != page || !self->afterBlank_) return;
      self->blankLoading_ = false;
      std::exchange(self->afterBlank_, nullptr)();
    });
    return;
  }
  blankLoading_ = false;
  const QPointer<PolicyPage> old = page_;
  adopt(WebPageFactory::makePage(WebPageFactory::Kind::Editor, *web_, policy, this));
  if (old) old->deleteLater();
  page_->loadOwn();
}

void EditorWebView::adopt(PolicyPage* fresh) {
  fresh->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  fresh->settings()->setAttribute(QWebEngineSettings::SpatialNavigationEnabled, false);
  // A long reply is read and moved through in the editor itself.
  fresh->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, true);
  page_ = fresh;
  setPage(fresh);
  QPointer<EditorWebView> self(this);
  // The reports of the page's current document alone (its token): a page that took another
  // document may still tell of the one before.
  connect(fresh, &QWebEnginePage::titleChanged, this, [self, fresh](const QString& title) {
    if (!self || self->page_ != fresh) return;
    if (title.startsWith(kReadyTitle) && !self->ready_ && !self->warmed_) {
      self->web_->editorSchemeHandler()->release(self->token_);
      self->ready_ = true;
      self->pageCanUndo_ = false;
      emit self->pageReady();
      if (self->owner_) self->owner_->editorReady();
    } else if (self->ready_ && title.startsWith(kEditTitle)) {
      self->edited();
      self->refreshUndoState();
      emit self->typed();
      emit self->stateMayHaveChanged();
    } else if (self->ready_ && title.startsWith(kSelectTitle)) {
      emit self->stateMayHaveChanged();
    }
  });
  connect(fresh->bridge(), &MessagePageBridge::firstFrameDrawn, this, [self, fresh] {
    if (self && self->blankLoading_) return;  // the blank's frame, not the document's
    if (self && self->page_ == fresh) self->web_->editorSchemeHandler()->release(self->token_);
  });
  // Navigation never happens; a link the user clicks opens outside, if its scheme is one of ours.
  connect(fresh->bridge(), &MessagePageBridge::linkClicked, this, [self](const QUrl& url, bool, bool) {
    if (self) self->openLink(url);
  });
  // The page cancelled a paste: the clipboard is read here, through the allow-list.
  connect(fresh->bridge(), &MessagePageBridge::pasteWanted, this, [self, fresh](bool plainOnly) {
    if (self && self->page_ == fresh && self->ready_) plainOnly ? self->pasteAsPlainText() : self->paste();
  });
  connect(fresh, &PolicyPage::userNavigation, this, [self](const QUrl& url) {
    if (self) self->openLink(url);
  });
  // Whatever waited for the whole document runs at its end, failed or not: nothing waits forever.
  // Only the end of the document now loading counts; the blank one of a warmed page ends too.
  connect(fresh, &QWebEnginePage::loadingChanged, this, [self, fresh](const QWebEngineLoadingInfo& info) {
    if (!self || self->page_ != fresh) return;
    // The blank's load under way, and its end: a document that waited for it goes now. (Before
    // the blank's load started, a document given takes its place whole.)
    if (info.url() == self->blankUrl_ && info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
      if (self->warmed_ && self->waitsForBlank_) self->blankLoading_ = true;
      return;
    }
    if (self->blankLoading_ && info.url() == self->blankUrl_) {
      self->blankLoading_ = false;
      if (auto go = std::exchange(self->afterBlank_, nullptr)) go();
      return;
    }
    if (self->warmed_ || info.url() != fresh->policy().ownUrl) return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    self->complete_ = true;
    for (auto& then : std::exchange(self->afterComplete_, {})) then();
  });
}

void EditorWebView::whenComplete(std::function<void()> then) {
  if (complete_ || !page_) return then();
  // Asked for the body: the held quote is not waited for any longer.
  web_->editorSchemeHandler()->release(token_);
  afterComplete_.push_back(std::move(then));
}

bool EditorWebView::opensOutside(const QUrl& url) {
  static const QStringList outside{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                   QStringLiteral("ftp")};
  return url.isValid() && outside.contains(url.scheme().toLower());
}

void EditorWebView::openLink(const QUrl& url) {
  if (!opensOutside(url)) return;
  emit linkOpened(url);
  if (opener_) opener_(url);
  else QDesktopServices::openUrl(url);
}

void EditorWebView::script(const QString& source, std::function<void(const QVariant&)> done) {
  if (!page_) {
    done({});
    return;
  }
  page_->runJavaScript(source, QWebEngineScript::ApplicationWorld, std::move(done));
}

namespace {

// The element's parts as a JSON literal for the page; a link that is not an absolute https
// address goes as text only.
QString linkElementLiteral(const cloud::LinkElement& e) {
  const bool link = e.kind == cloud::LinkElement::Kind::Link;
  const bool https = link && e.href.isValid() && e.href.scheme() == QLatin1String("https") && !e.href.host().isEmpty();
  const QJsonObject o{{QStringLiteral("id"), e.id},
                      {QStringLiteral("cls"), e.cssClass()},
                      {QStringLiteral("icon"), e.icon},
                      {QStringLiteral("text"), e.text},
                      {QStringLiteral("href"), https ? e.href.toString(QUrl::FullyEncoded) : QString()}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Makes the element from text nodes and attributes: nothing of the parts is read as markup.
const char* kMakeLinkElement =
    "function(a){var d=document.createElement('div');d.id=a.id;d.setAttribute('class',a.cls);"
    "if(a.icon){var i=document.createElement('span');i.setAttribute('data-icon',a.icon);i.textContent='\\u2601 ';d.appendChild(i);}"
    "if(a.href){var l=document.createElement('a');l.setAttribute('href',a.href);l.textContent=a.text;d.appendChild(l);}"
    "else{d.appendChild(document.createTextNode(a.text));}return d;}";

}  // namespace

void EditorWebView::insertElement(const cloud::LinkElement& element) {
  script(QStringLiteral("(function(a){var make=%1;var d=make(a);var user=document.getElementById('skylark-user')||document.body;"
                        "var s=window.getSelection();if(s&&s.rangeCount&&user.contains(s.getRangeAt(0).endContainer)){"
                        "var r=s.getRangeAt(0).cloneRange();r.collapse(false);r.insertNode(d);}"
                        "else{user.insertBefore(d,user.firstChild);}return true;})(%2)")
             .arg(QLatin1String(kMakeLinkElement), linkElementLiteral(element)),
         [this](const QVariant&) { edited(); });
}

void EditorWebView::changeElement(const cloud::LinkElement& element) {
  script(QStringLiteral("(function(a){var make=%1;var o=document.getElementById(a.id);if(!o)return false;"
                        "o.replaceWith(make(a));return true;})(%2)")
             .arg(QLatin1String(kMakeLinkElement), linkElementLiteral(element)),
         [this](const QVariant& changed) {
           if (changed.toBool()) edited();
         });
}

void EditorWebView::removeElement(const QString& id) {
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
  script(QStringLiteral("(function(a){var o=document.getElementById(a[0]);if(!o)return false;o.remove();return true;})(%1)").arg(literal),
         [this](const QVariant& removed) {
           if (removed.toBool()) edited();
         });
}

void EditorWebView::edited() {
  if (owner_) owner_->bodyEdited();
}

void EditorWebView::focusBody() {
  setFocus();
  script(QStringLiteral("(function(){var u=document.getElementById('skylark-user');if(u)u.focus();})()"),
         [](const QVariant&) {});
}

void EditorWebView::replaceSignature(const QString& old, const QString& now, const QString& nowHtml) {
  // The texts go in as one JSON array literal, never as code.
  const QString literal =
      QString::fromUtf8(QJsonDocument(QJsonArray{old, now, withServedSignatureImages(nowHtml)}).toJson(QJsonDocument::Compact));
  whenComplete([this, literal] { script(kReplaceSignatureScript + u'(' + literal + u')', [](const QVariant&) {}); });
}

void EditorWebView::setAccountFont(const QString& family, double pixelSize) {
  if (family.isEmpty() && pixelSize <= 0) return;
  if (!family.isEmpty()) fontFamily_ = family;
  if (pixelSize > 0) fontSize_ = pixelSize;
  // The values go in as one JSON array literal, never as code; the page's own rule stays, below
  // the body's style.
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{fontFamily(), fontSize()}).toJson(QJsonDocument::Compact));
  script(QStringLiteral("(function(a){var b=document.body;if(!b)return;b.style.fontFamily=JSON.stringify(a[0])+',sans-serif';"
                        "b.style.fontSize=a[1]+'px';})(%1)").arg(literal),
         [](const QVariant&) {});
  emit defaultFontChanged();
}

bool EditorWebView::switchToPlainText() {
  if (textOnly_ || !page_) return false;
  // From now on the message is plain, whatever is still on its way, and the page going is no
  // longer the one typed into: a snapshot meanwhile waits for the plain one.
  textOnly_ = true;
  ready_ = false;
  QPointer<EditorWebView> self(this);
  whenComplete([self] {
    if (!self) return;
    self->complete_ = false;
    self->script(kTextScript, [self](const QVariant& text) {
      if (!self) return;
      self->script(QStringLiteral("'<!DOCTYPE html>'+document.documentElement.outerHTML"), [self, text](const QVariant& page) {
        if (!self || !self->textOnly_) return;
        // The page as it stands, for the undo; its title is our script's and comes again.
        self->richPages_.push_back(html_scan::RemoveElements(page.toString(), QLatin1String("title")).toUtf8());
        // The text is escaped before it becomes the page: what was shown as text stays text.
        const QString hosts = QStringLiteral("<div id=\"skylark-user\" contenteditable=\"true\" spellcheck=\"false\">%1</div>")
                                  .arg(escapedLines(text.toString()));
        self->renewToken();
        const QString html = pageFor(self->fontFamily_, self->fontSize_, hosts);
        self->showPage(prepareMessageHtml(html, self->prepassOptions(false)).toUtf8(), -1, false);
        self->edited();
      });
    });
  });
  return true;
}

void EditorWebView::undoStep(std::function<void()> done) {
  QPointer<EditorWebView> self(this);
  script(QStringLiteral("document.queryCommandEnabled('undo')"), [self, done = std::move(done)](const QVariant& can) mutable {
    if (!self) return;
    if (can.toBool() || !self->textOnly_ || self->richPages_.empty()) {
      return self->run(Command::Undo, [self, done = std::move(done)] {
        if (self) self->refreshUndoState();
        if (done) done();
      });
    }
    // The plain page has nothing of its own left to undo: the switch itself is undone, the page
    // before it shown again exactly as it was.
    QByteArray page = std::move(self->richPages_.back());
    self->richPages_.pop_back();
    self->textOnly_ = false;
    self->renewToken();
    self->showPage(std::move(page), -1, self->remoteAllowed_);
    self->edited();
    if (done) done();
  });
}

QString EditorWebView::undoName() const {
  return textOnly_ && !richPages_.empty() ? tr("Switch to Html") : QString();
}

void EditorWebView::refreshUndoState() {
  QPointer<EditorWebView> self(this);
  const QPointer<PolicyPage> asked = page_;
  script(QStringLiteral("document.queryCommandEnabled('undo')"), [self, asked](const QVariant& can) {
    if (self && self->page_ == asked) self->pageCanUndo_ = can.toBool();
  });
}

bool EditorWebView::validateMenuItem(const KMenuItem& constItem) {
  auto& item = const_cast<KMenuItem&>(constItem);  // validation sets the item's face
  if (item.action() == "undo:") {
    const QString name = pageCanUndo_ ? QString() : undoName();
    item.setTitle(name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name));
  } else if (item.action() == "redo:") {
    item.setTitle(tr("Redo"));
  }
  return true;
}

namespace {

// A call of one of the page script's functions; its arguments go in as one JSON array literal,
// never as code.
QString pageCall(const char* function, const QJsonArray& arguments) {
  const QString literal = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
  return QStringLiteral("(function(a){var e=window.skylarkEditor;return e?e.%1.apply(e,a):false;})(%2)")
      .arg(QLatin1String(function), literal);
}

std::function<void(const QVariant&)> then(std::function<void()> done) {
  return [done = std::move(done)](const QVariant&) {
    if (done) done();
  };
}

}  // namespace

void EditorWebView::run(Command command, std::function<void()> done) {
  // The command's name is one of ours; nothing of the mail goes into the script.
  script(pageCall("command", QJsonArray{commandName(command)}), then(std::move(done)));
}

void EditorWebView::runWithValue(ValueCommand command, const QString& value, std::function<void()> done) {
  QString name = QStringLiteral("fontName");
  if (command == ValueCommand::FontSize) name = QStringLiteral("fontSize");
  if (command == ValueCommand::ForeColor) name = QStringLiteral("foreColor");
  script(pageCall("command", QJsonArray{name, value}), then(std::move(done)));
}

void EditorWebView::insertLink(const QString& address, std::function<void()> done) {
  // Only the schemes a click may open become links. The link's address is the parsed one, fully
  // encoded (a quote, a space or a bracket escaped, an international host in its ASCII form), so
  // what is sent is what was checked; the text at the caret is the address as it was given.
  const QUrl url(address.trimmed(), QUrl::TolerantMode);
  if (!opensOutside(url)) {
    if (done) done();
    return;
  }
  script(pageCall("link", QJsonArray{url.toString(QUrl::FullyEncoded), address}), then(std::move(done)));
}

void EditorWebView::suggestedLink(std::function<void(const QString&)> done) {
  script(pageCall("suggestedLink", QJsonArray{}), [done = std::move(done)](const QVariant& v) { done(v.toString()); });
}

void EditorWebView::finalHtml(std::function<void(const QString&)> done) {
  if (readHook_) {
    QPointer<EditorWebView> self(this);
    return readHook_([self, done = std::move(done)]() mutable {
      if (self) self->bodyHtml(true, std::move(done));
      else done({});
    });
  }
  bodyHtml(true, std::move(done));
}

void EditorWebView::keptHtml(std::function<void(const QString&)> done) { bodyHtml(false, std::move(done)); }

void EditorWebView::bodyHtml(bool restoreHeld, std::function<void(const QString&)> done) {
  whenComplete([this, restoreHeld, done = std::move(done)]() mutable {
    script(kFinalHtmlScript + (restoreHeld ? QStringLiteral("(true)") : QStringLiteral("(false)")),
           [done = std::move(done)](const QVariant& v) { done(v.toString()); });
  });
}

void EditorWebView::replaceContent(const QString& html, std::function<void()> done) {
  QPointer<EditorWebView> self(this);
  whenComplete([self, html, done = std::move(done)]() mutable {
    if (!self) return;
    self->script(pageCall("replaceContent", QJsonArray{withServedSignatureImages(html)}), [self, done = std::move(done)](const QVariant&) {
      if (!self) return;
      self->edited();
      if (done) done();
    });
  });
}

void EditorWebView::patchContent(const std::vector<Patch>& patches, std::function<void(bool)> done) {
  QJsonArray ops;
  for (const Patch& p : patches)
    ops.append(QJsonObject{{QStringLiteral("part"), p.part}, {QStringLiteral("from"), p.from}, {QStringLiteral("remove"), p.remove},
                           {QStringLiteral("html"), withServedSignatureImages(p.html)}});
  QPointer<EditorWebView> self(this);
  script(pageCall("patchContent", QJsonArray{ops}), [self, done = std::move(done)](const QVariant& v) {
    if (self && v.toBool()) self->edited();
    done(v.toBool());
  });
}

void EditorWebView::unchangedSinceReplace(std::function<void(bool)> done) {
  script(pageCall("unchangedSinceReplace", QJsonArray{}), [done = std::move(done)](const QVariant& v) { done(v.toBool()); });
}

void EditorWebView::setEditable(bool on, std::function<void()> done) {
  script(pageCall("setEditable", QJsonArray{on}), then(std::move(done)));
}

void EditorWebView::state(std::function<void(const QStringList&)> done) {
  QPointer<EditorWebView> self(this);
  script(kStateScript, [self, done = std::move(done)](const QVariant& v) {
    const QStringList on = v.toStringList();
    if (self) self->inQuote_ = on.contains(QStringLiteral("inQuote"));
    done(on);
  });
}

void EditorWebView::runQuote(QuoteCommand command, std::function<void()> done) {
  const char* name = "quoteSelection";
  if (command == QuoteCommand::IncreaseQuote) name = "increaseQuote";
  if (command == QuoteCommand::DecreaseQuote) name = "decreaseQuote";
  if (command == QuoteCommand::BreakQuote) name = "breakQuote";
  script(pageCall(name, QJsonArray{}), then(std::move(done)));
}

EditorFind* EditorWebView::find() {
  if (!find_) find_ = new EditorFind(this);
  return find_;
}

QStringList EditorWebView::spellingSuggestions() const {
  const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
  if (!request || request->misspelledWord().isEmpty()) return {};
  return request->spellCheckerSuggestions();
}

void EditorWebView::replaceMisspelledWord(const QString& word) {
  if (page_) page_->replaceMisspelledWord(word);
}

void EditorWebView::snapshot(std::function<void(BodySnapshot)> done) {
  // A source mode first puts what its text holds into the body (nothing typed is left out).
  if (readHook_) {
    QPointer<EditorWebView> self(this);
    return readHook_([self, done = std::move(done)]() mutable {
      if (self) self->snapshotNow(std::move(done));
      else done({});
    });
  }
  snapshotNow(std::move(done));
}

void EditorWebView::snapshotNow(std::function<void(BodySnapshot)> done) {
  if (!complete_ && page_) return whenComplete([this, done = std::move(done)]() mutable { snapshotNow(std::move(done)); });
  QPointer<EditorWebView> self(this);
  script(kTextScript, [self, done = std::move(done)](const QVariant& text) mutable {
    BodySnapshot s;
    s.text = text.toString();
    if (!self || self->textOnly_) {
      done(std::move(s));
      return;
    }
    self->bodyHtml(true, [s = std::move(s), done = std::move(done)](const QString& html) mutable {
      s.html = html;
      done(std::move(s));
    });
  });
}

void EditorWebView::contextMenuEvent(QContextMenuEvent* event) {
  // One menu for the pointer, the menu key and the program: the body's own (see showContextMenu).
  showContextMenu(event->pos());
  event->accept();
}

bool EditorWebView::event(QEvent* event) {
  // The engine's input widget comes and goes with the page's rendering (it may not exist yet when
  // the page is in): each one is watched as it is added.
  if (event->type() == QEvent::ChildAdded)
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) child->installEventFilter(this);
  // A drag the input widget refused comes up here; the engine gets it from neither.
  if (dragEvent(event)) return true;
  // The engine swallows context menu events and asks for its menu once the page has answered;
  // one sent by the program itself (not the window system) gets the menu at once.
  if (event->type() == QEvent::ContextMenu && !event->spontaneous()) {
    contextMenuEvent(static_cast<QContextMenuEvent*>(event));
    return true;
  }
  return QWebEngineView::event(event);
}

bool EditorWebView::eventFilter(QObject* watched, QEvent* event) {
  // The menus' single keys and editing sequences leave the body's typing alone.
  if (watched->parent() == this && event->type() == QEvent::FocusIn) KFocus::setEditableWebFocus(this, true);
  if (watched->parent() == this && event->type() == QEvent::FocusOut) KFocus::setEditableWebFocus(this, false);
  if (watched->parent() == this && dragEvent(event)) return true;
  if (watched->parent() == this && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (key->modifiers() & Qt::ControlModifier)) {
      if (owner_) owner_->sendFromEditor();
      return true;
    }
    // After the plain-text switch the page's own undo ends at the plain page; the key goes on
    // to the switch itself.
    if (key->matches(QKeySequence::Undo) && !richPages_.empty()) {
      undoStep({});
      return true;
    }
    const Qt::KeyboardModifiers others = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift+Tab goes back to the field before the body (Tab is the page script's: a tab in the text).
    if (!others && (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))) {
      emit backtabbed();
      return true;
    }

  }
  return QWebEngineView::eventFilter(watched, event);
}

}  // namespace skylark
