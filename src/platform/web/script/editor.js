// The page script of the body editor. It runs only in the isolated world: the mail quoted in the
// page never sees it, and nothing of the page runs (scripts are off in its world). Native code
// hears it through the page's bridge (the first frame, links) and through the document's title
// (ready, each edit), which the page cannot set itself. Every change the user may
// undo goes through execCommand, so the engine's own undo stack holds it. `skylarkPage`
// ({gen, nonce}) and QWebChannel are parameters of the function this file is wrapped in.
(function () {
  'use strict';
  if (location.protocol !== 'skylark-edit:' || document.skylarkSeen) return;
  document.skylarkSeen = true;
  const page = skylarkPage;
  // Each call to native code names the load it belongs to (skylarkConnectBridge, bridge.js).
  const post = skylarkConnectBridge(page);

  // The title is the page's only word that native code hears at once; the count makes each
  // report a change.
  let reports = 0;
  function report(what) { document.title = 'skylark-' + what + '-' + (++reports); }

  // No activation ever navigates: every click on a link is cancelled, and a real one is handed
  // to native code, which opens only the schemes it allows.
  function anchorOf(node) {
    for (let n = node; n; n = n.parentNode) {
      if (n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')) return n;
    }
    return null;
  }
  function guard(event) {
    const a = anchorOf(event.target);
    if (!a) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!event.isTrusted) return;
    if (event.type === 'auxclick' && event.button !== 1) return;
    post('linkActivated', String(a.href).slice(0, 8192), true, '');
  }
  window.addEventListener('click', guard, true);
  window.addEventListener('auxclick', guard, true);
  window.addEventListener('submit', (e) => { e.preventDefault(); e.stopImmediatePropagation(); }, true);
  window.addEventListener('dragstart', (e) => { if (anchorOf(e.target)) e.preventDefault(); }, true);

  const user = () => document.getElementById('skylark-user');
  let capital = false;
  document.addEventListener('input', (e) => {
    const u = user();
    // The first letter typed into an empty user part becomes its capital, once, by an undoable
    // insertText in place of the letter.
    if (!capital && u && e.inputType === 'insertText' && u.contains(e.target) && u.textContent.length === 1) {
      capital = true;
      const c = u.textContent;
      if (c !== c.toUpperCase()) {
        const s = getSelection();
        const r = document.createRange();
        r.setStart(u.firstChild && u.firstChild.nodeType === 3 ? u.firstChild : u, 0);
        r.setEnd(s.focusNode, s.focusOffset);
        s.removeAllRanges();
        s.addRange(r);
        document.execCommand('insertText', false, c.toUpperCase());
      }
    }
    if (e.inputType === 'insertText' || e.inputType === 'insertFromPaste' || e.inputType === 'insertFromDrop') capital = true;
    editedSinceReplace = true;
    report('edit');
  }, true);

  // Tab writes a tab where the caret is; the engine would move the focus out of the text.
  // (Shift+Tab never comes here: native code takes it back to the subject.)
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    document.execCommand('insertHTML', false, '<span style="white-space:pre-wrap">\t</span>');
  }, true);

  // The last selection inside one of the editing hosts: a command chosen while the keyboard is
  // elsewhere (the link sheet, the colour chooser) acts where the user left the caret.
  const hostOf = (node) => {
    for (let n = node; n; n = n.parentNode) {
      if (n.nodeType === 1 && n.hasAttribute('contenteditable') && n.parentNode === document.body) return n;
    }
    return null;
  };
  let kept = null;
  function restore() {
    const s = getSelection();
    if (s.rangeCount && hostOf(s.getRangeAt(0).startContainer)) return true;
    if (!kept || !hostOf(kept.startContainer) || !document.contains(kept.startContainer)) return false;
    hostOf(kept.startContainer).focus();
    s.removeAllRanges();
    s.addRange(kept.cloneRange());
    return true;
  }
  // A click on the page around the hosts (the body is not editable) puts the caret in the host
  // nearest to it: at its start when the click is above it, else at its end.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || hostOf(e.target) || anchorOf(e.target)) return;
    const hosts = Array.from(document.body.children).filter((n) => n.hasAttribute('contenteditable'));
    let best = null, distance = Infinity, above = false;
    for (const h of hosts) {
      const r = h.getBoundingClientRect();
      const d = e.clientY < r.top ? r.top - e.clientY : (e.clientY > r.bottom ? e.clientY - r.bottom : 0);
      if (d < distance) { best = h; distance = d; above = e.clientY < r.top; }
    }
    if (!best) return;
    e.preventDefault();
    best.focus();
    const r = document.createRange();
    r.selectNodeContents(best);
    r.collapse(above);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  }, true);
  // Pastes are ours: the engine's own paste would bring the page's scripts, trackers and local
  // files along, and slowly. Native code reads the clipboard itself and gives back clean markup.
  // Drops never reach the page (native code takes them before the engine does).
  document.addEventListener('paste', (e) => {
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.isTrusted) post('pasteRequested', false);
  }, true);
  window.addEventListener('drop', (e) => { e.preventDefault(); e.stopImmediatePropagation(); }, true);
  let replaced = false, editedSinceReplace = false;
  const escaped = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  // The functions native code calls by name, with values as JSON, never as code.
  window.skylarkEditor = {
    restore,
    command(name, value) {
      restore();
      return document.execCommand(name, false, value === undefined ? null : value);
    },
    // The selection becomes the link's text; with none, the address is (as `shown`, when given), at the caret.
    link(address, shown) {
      if (!restore()) return false;
      const s = getSelection();
      if (!s.isCollapsed) return document.execCommand('createLink', false, address);
      const text = String(shown === undefined ? address : shown).trim();
      return document.execCommand('insertHTML', false, '<a href="' + escaped(address) + '">' + escaped(text) + '</a>');
    },
    // Clean markup from native code, as one undoable insert (one wrapped block is fast).
    insertPasted(html) {
      if (!restore()) return false;
      return document.execCommand('insertHTML', false, String(html));
    },
    // One of the draft's inline images at the caret: its address is set on an element, never
    // spliced into markup.
    insertImage(image) {
      if (!restore() || !image || typeof image.src !== 'string' || !/^skylark-edit:/.test(image.src)) return false;
      const img = document.createElement('img');
      img.setAttribute('src', image.src);
      if (typeof image.alt === 'string') img.setAttribute('alt', image.alt);
      return document.execCommand('insertHTML', false, img.outerHTML);
    },
    // The caret where something was dropped, if that point lies in an editing host.
    caretAt(x, y) {
      const r = document.caretRangeFromPoint(Number(x), Number(y));
      if (!r || !hostOf(r.startContainer)) return restore();
      hostOf(r.startContainer).focus();
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(r);
      return true;
    },
    // The source modes: the body's whole content replaced in place, never by a new load. The
    // markup comes sanitised from native code; the signature and the quote are inside it.
    replaceContent(html) {
      const u = user();
      if (!u) return false;
      u.innerHTML = String(html);
      for (const id of ['skylark-signature', 'skylark-quote']) {
        const h = document.getElementById(id);
        if (h) h.textContent = '';
      }
      replaced = true;
      editedSinceReplace = false;
      return true;
    },
    // A render after the one before: in each of its Markdown blocks, the children from `from`
    // on, `remove` of them, give way to `html`. False when the body is not such a render (the
    // caller then replaces it whole).
    patchContent(ops) {
      const u = user();
      if (!u || !replaced || editedSinceReplace || !Array.isArray(ops)) return false;
      const parts = u.children;
      if (parts.length !== 4 || !parts[1].classList.contains('quill_markdown') || !parts[3].classList.contains('quill_markdown')) return false;
      for (const op of ops) {
        const box = parts[op.part === 0 ? 1 : 3];
        const from = Number(op.from), remove = Number(op.remove);
        if (!(from >= 0 && remove >= 0 && from + remove <= box.children.length)) return false;
        const fresh = document.createElement('template');
        fresh.innerHTML = String(op.html);
        const before = box.children[from + remove] || null;
        for (let i = 0; i < remove; ++i) box.removeChild(box.children[from]);
        box.insertBefore(fresh.content, before);
      }
      return true;
    },
    // Whether the body is still what the last replaceContent left (no edit since).
    unchangedSinceReplace() {
      const u = user();
      if (!u || !replaced || editedSinceReplace) return false;
      return ['skylark-signature', 'skylark-quote'].every((id) => {
        const h = document.getElementById(id);
        return !h || !h.childNodes.length;
      });
    },
    // A source mode shows the body read-only while the text beside it is the one typed into.
    setEditable(on) {
      for (const h of Array.from(document.body.children).filter((n) => n.hasAttribute('contenteditable')))
        h.setAttribute('contenteditable', on ? 'true' : 'false');
      return true;
    },
    // The first web address in the selection: the link sheet's suggestion.
    suggestedLink() {
      const s = getSelection();
      if (!s.rangeCount || s.isCollapsed) return '';
      const box = document.createElement('div');
      box.appendChild(s.getRangeAt(0).cloneContents());
      const found = (box.innerHTML.slice(0, 65536).match(/https?:\/\/[^\s"'<>]+/i) || [''])[0];
      return found.replace(/&amp;/g, '&');
    },
  };

  // Quotes, Return inside a quote and the find marks. Each change is one execCommand, so one
  // Undo takes it back whole; the marks only read the document.
  const QUOTE_STYLE = 'border-left:1px #004080 solid !important;border-width:1px;margin-left:0px;padding-left:5px;';
  const markupOf = (fragment) => {
    const box = document.createElement('div');
    box.appendChild(fragment);
    return box.innerHTML;
  };
  // The cited quotes around a node inside its host, innermost first (an indented block is no quote).
  const cited = (n) => n.nodeType === 1 && n.localName === 'blockquote' && String(n.getAttribute('type')).toLowerCase() === 'cite';
  function quotesAround(node) {
    const host = hostOf(node);
    const out = [];
    for (let n = node; n && n !== host; n = n.parentNode) if (cited(n)) out.push(n);
    return host ? out : [];
  }
  // Inserts `html` as one undoable step and puts the caret in its element marked with CARET
  // (at its start, or at its end when `atEnd`); the mark goes again. The mark's name is new in
  // each page: no quoted mail can hold it.
  const CARET = 'data-skylark-caret-' + Math.random().toString(36).slice(2);
  function insertMarked(html, atEnd) {
    if (!document.execCommand('insertHTML', false, html)) return false;
    const marked = document.querySelector('[' + CARET + ']');
    if (!marked) return true;
    marked.removeAttribute(CARET);
    // Already there (the engine's own place for it, which its typing goes on from).
    const now = getSelection();
    if (now.rangeCount && now.isCollapsed && marked.contains(now.getRangeAt(0).startContainer)) return true;
    const r = document.createRange();
    r.selectNodeContents(marked);
    r.collapse(!atEnd);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
    return true;
  }
  // The selection grown to whole paragraphs: a quote takes whole lines, so the engine never
  // merges a part of one back out of the quote.
  function wholeParagraphs() {
    const s = getSelection();
    const r = s.getRangeAt(0);
    const end = [r.endContainer, r.endOffset];
    s.collapse(r.startContainer, r.startOffset);
    s.modify('move', 'backward', 'paragraphboundary');
    const from = s.getRangeAt(0);
    const start = [from.startContainer, from.startOffset];
    s.collapse(end[0], end[1]);
    s.modify('move', 'forward', 'paragraphboundary');
    const to = s.getRangeAt(0);
    s.setBaseAndExtent(start[0], start[1], to.startContainer, to.startOffset);
  }
  const selectedMarkup = () => {
    const s = getSelection();
    if (!s.rangeCount || s.isCollapsed) return '';
    return markupOf(s.getRangeAt(0).cloneContents());
  };
  const quoteOf = (markup) => '<blockquote type="cite" style="' + QUOTE_STYLE + '" ' + CARET + '>' + markup + '</blockquote>';
  // Return with the caret inside a quote: the quote becomes two around a new empty paragraph
  // that takes the caret. The engine keeps what insertHTML puts in out of cited quotes: it breaks
  // every quote around the caret, its attributes on both halves, and at a quote's start or end
  // puts the paragraph before or after it, splitting nothing; all one step for Undo.
  function breakQuote() {
    const s = getSelection();
    if (!s.rangeCount || !s.isCollapsed || !quotesAround(s.getRangeAt(0).startContainer).length) return false;
    return insertMarked('<p ' + CARET + '><br></p>', false);
  }
  document.addEventListener('beforeinput', (e) => {
    if (e.inputType !== 'insertParagraph' || !e.isTrusted) return;
    const s = getSelection();
    if (!s.rangeCount || !quotesAround(s.getRangeAt(0).startContainer).length) return;
    e.preventDefault();
    breakQuote();
  }, true);

  // The read-only pass behind the find marks: the matches' heights in the page, as fractions, in
  // slices of 500 text nodes, as many as fit in 8 ms a call (the page stays free for typing);
  // `from` is 0 for a new pass. The document is never touched.
  // A match in the quote takes the height of its block that is laid out on its own (the page
  // lays out only the quote's blocks on screen): asking for the match's own box would lay out
  // every block of a long quote. The marks are a few pixels high; a block's top is near enough.
  const LAID_OUT_ALONE = '#skylark-quote>*,#skylark-quote>blockquote>*,#skylark-quote>blockquote>span>div>*';
  // The blocks' heights stay known from one search to the next (each letter typed into the find
  // field searches again) until the text or the window changes.
  let known = null;
  const forget = () => { known = null; };
  document.addEventListener('input', forget, true);
  window.addEventListener('resize', forget);
  let pass = null;
  function matchRects(text, caseSensitive, gen, from) {
    if (!pass || pass.gen !== gen || from === 0) {
      pass = {gen, walker: document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)};
    }
    if (!known) known = {blockOf: new WeakMap(), topOf: new WeakMap()};
    const needle = caseSensitive ? String(text) : String(text).toLowerCase();
    const out = [];
    if (!needle.length) return {fractions: out, done: true};
    const height = Math.max(1, document.documentElement.scrollHeight);
    const range = document.createRange();
    const began = performance.now();
    let nodes = 0, lastBlock = null, lastTop = 0;
    for (let n = pass.walker.nextNode(); n; n = pass.walker.nextNode()) {
      const hay = caseSensitive ? n.data : n.data.toLowerCase();
      let at = hay.indexOf(needle);
      if (at >= 0) {
        const parent = n.parentElement;
        let block = parent ? known.blockOf.get(parent) : null;
        if (parent && block === undefined) known.blockOf.set(parent, block = parent.closest(LAID_OUT_ALONE));
        for (; at >= 0; at = hay.indexOf(needle, at + needle.length)) {
          let top;
          if (block) {
            if (block !== lastBlock) {
              lastBlock = block;
              lastTop = known.topOf.get(block);
              if (lastTop === undefined) known.topOf.set(block, lastTop = block.getBoundingClientRect().top + window.scrollY);
            }
            top = lastTop;
          } else {
            range.setStart(n, at);
            range.setEnd(n, at + needle.length);
            top = range.getBoundingClientRect().top + window.scrollY;
          }
          out.push(Math.min(1, Math.max(0, top / height)));
        }
      }
      if (++nodes % 500 === 0 && performance.now() - began > 8) return {fractions: out, done: false};
    }
    return {fractions: out, done: true};
  }
  Object.assign(window.skylarkEditor, {
    breakQuote,
    matchRects,
    // Whether the caret is inside a quote: Decrease Quote Level has nothing to do elsewhere.
    inQuote() {
      const s = getSelection();
      return !!(s.rangeCount && quotesAround(s.getRangeAt(0).startContainer).length);
    },
    // The selection in a quote, as the markup it has; nothing without a selection.
    quoteSelection() {
      if (!restore() || getSelection().isCollapsed) return false;
      wholeParagraphs();
      const markup = selectedMarkup();
      return markup ? insertMarked(quoteOf(markup), true) : false;
    },
    // The selection, or else the caret's line, one quote level deeper; the caret stays in it.
    increaseQuote() {
      if (!restore()) return false;
      const s = getSelection();
      if (s.isCollapsed) {
        s.modify('move', 'backward', 'lineboundary');
        s.modify('extend', 'forward', 'lineboundary');
        if (s.isCollapsed) return insertMarked(quoteOf('<br>'), true);
      } else {
        wholeParagraphs();
      }
      return insertMarked(quoteOf(selectedMarkup()), true);
    },
    // One quote level less where the caret is; outside a quote nothing.
    decreaseQuote() {
      if (!restore() || !this.inQuote()) return false;
      return document.execCommand('outdent', false, null);
    },
  });

  // The caret's moves, at most one report a frame, so the toolbar can show what is in effect there.
  let selecting = false;
  document.addEventListener('selectionchange', () => {
    const s = getSelection();
    if (s.rangeCount && hostOf(s.getRangeAt(0).startContainer)) kept = s.getRangeAt(0).cloneRange();
    if (selecting || !readied) return;
    selecting = true;
    const run = () => {
      if (!selecting) return;
      selecting = false;
      report('select');
    };
    requestAnimationFrame(run);
    setTimeout(run, 100);
  });

  // Ready once the user's part is drawn: the caret at its start, the keys taken from now on,
  // while the quote may still be on its way (it is held until this first frame).
  let readied = false;
  function ready() {
    const u = user();
    if (readied || !u) return;
    readied = true;
    u.focus();
    const r = document.createRange();
    r.setStart(u, 0);
    r.collapse(true);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
    report('ready');
    post('drawn');
  }
  requestAnimationFrame(ready);
  // Pages that are not drawn get no frames.
  document.addEventListener('DOMContentLoaded', ready, {once: true});
})();
