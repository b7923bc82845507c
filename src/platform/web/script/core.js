// The page script of message pages. It runs only in the isolated world, never where mail's markup
// lives: the click guard from the first moment, then the measuring, the remote-image scan and the
// named functions native code calls. `skylarkPage` ({gen, nonce}: the first load's; each load's
// own come from the bridge) and QWebChannel are parameters of the function this file is wrapped
// in, so nothing of ours is global but `skylarkCall`.
(function () {
  'use strict';
  // Only our own documents: not the page's first empty one, whose window a load may reuse. The
  // engine can run the script of a page it let go in the next document of the same renderer,
  // before this page's own copy: whichever copy runs first takes the generation from the bridge
  // of the page it runs in (bridge.js), so the load is heard either way.
  if (location.protocol !== 'skylark-msg:' || document.skylarkSeen) return;
  document.skylarkSeen = true;
  const page = skylarkPage;
  // Each call to native code names the load it belongs to (skylarkConnectBridge, bridge.js).
  const post = skylarkConnectBridge(page);
  // The first frame of this document: a long body's rest is held until then (or a limit), so the
  // top of the message is drawn before the rest is parsed.
  requestAnimationFrame(() => post('drawn'));

  function anchorOf(node) {
    for (let n = node; n; n = n.parentNode) {
      if (n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')) return n;
    }
    return null;
  }
  // Capture phase on the window: before anything in the page. No activation ever navigates;
  // a real one goes to the application.
  function guard(event) {
    const a = anchorOf(event.target);
    if (!a) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!event.isTrusted) return;
    if (event.type === 'auxclick' && event.button !== 1) return;
    const keyboard = event.detail === 0;
    const inside = keyboard || (event.clientX >= 0 && event.clientY >= 0 &&
                                event.clientX < window.innerWidth && event.clientY < window.innerHeight);
    post('linkActivated', String(a.href).slice(0, 8192), inside, a.getAttribute('data-skylark-nonce') || '');
  }
  window.addEventListener('click', guard, true);
  window.addEventListener('auxclick', guard, true);
  window.addEventListener('submit', (e) => { e.preventDefault(); e.stopImmediatePropagation(); }, true);
  window.addEventListener('dragstart', (e) => { if (anchorOf(e.target)) e.preventDefault(); }, true);

  // The content's own height: the bottom of what the body holds (a range over its contents) plus
  // the body's padding and margin; never the document's scroll height, which is at least the
  // viewport, nor the body's box, which quirks mode stretches to the viewport.
  const range = document.createRange();
  function contentHeight() {
    const body = document.body;
    if (!body) return 0;
    range.selectNodeContents(body);
    const style = getComputedStyle(body);
    const below = (parseFloat(style.paddingBottom) || 0) + (parseFloat(style.borderBottomWidth) || 0) +
                  (parseFloat(style.marginBottom) || 0);
    const box = range.getBoundingClientRect();
    const bottom = box.height > 0 || box.width > 0 ? box.bottom : body.getBoundingClientRect().top;
    return Math.max(0, Math.ceil(bottom + window.scrollY + below));
  }
  // A view that shows a slice of its body, placed at that slice's place in its row, sets the
  // page's vertical scroll to the slice's top (scrollTo below); from then on that is the page's
  // scroll, and whatever else scrolls the page (keys, a selection dragged past the edge, a
  // fragment link, a match brought into view) is undone, or the body would show shifted under
  // its header. Sideways it scrolls freely; pages nobody scrolls so (print, a reply) scroll as
  // pages do.
  let pinnedY = null;
  const keepPinned = () => {
    if (pinnedY !== null && Math.abs(window.scrollY - pinnedY) >= 0.5) window.scrollTo(window.scrollX, pinnedY);
  };
  window.addEventListener('scroll', keepPinned, {passive: true});
  // A scroll asked for while the view was still taller stopped at that height's end: once the
  // view has its new size the page can go where its slice is.
  window.addEventListener('resize', keepPinned, {passive: true});
  let lastHeight = -1;
  let pending = false;
  function measureSoon() {
    // At most one height per frame, however many images arrive.
    if (pending) return;
    pending = true;
    let done = false;
    const run = () => {
      if (done) return;
      done = true;
      pending = false;
      const h = contentHeight();
      if (h !== lastHeight) {
        lastHeight = h;
        post('height', h);
      }
    };
    requestAnimationFrame(run);
    setTimeout(run, 100);  // pages that are not drawn get no frames
  }

  const remotePattern = /^\s*(https?:)?\/\//i;
  const cssRemote = /url\(\s*['"]?\s*(https?:)?\/\/|@import/i;
  // A remote image the markup pass held back: no source, the remote one under another name.
  function heldSource(img) {
    return img.hasAttribute('src') ? '' : img.getAttribute('data-skylark-remote') || '';
  }
  function hasRemoteContent() {
    for (const img of document.images) {
      if (heldSource(img)) return true;
      const src = img.getAttribute('src') || '';
      if (remotePattern.test(src) || remotePattern.test(img.getAttribute('srcset') || '')) return true;
    }
    if (document.querySelector('source[data-skylark-remote-srcset]')) return true;  // held by the markup pass
    for (const el of document.querySelectorAll('[background],[style],link[rel~="stylesheet" i],style,input[type="image" i],video[poster],picture source')) {
      if (el.localName === 'style') { if (cssRemote.test(el.textContent)) return true; continue; }
      if (el.localName === 'link') { if (remotePattern.test(el.getAttribute('href') || '')) return true; continue; }
      if (remotePattern.test(el.getAttribute('background') || '') || remotePattern.test(el.getAttribute('src') || '') ||
          remotePattern.test(el.getAttribute('poster') || '') || remotePattern.test(el.getAttribute('srcset') || '') ||
          cssRemote.test(el.getAttribute('style') || '')) return true;
    }
    // SVG fetches by href (the xlink: form too): an <image>, a <use> of an outside sprite, a filter's
    // <feImage>; the engine holds them back like any image.
    const svgFetches = new Set(['image', 'use', 'feImage']);
    for (const el of document.querySelectorAll('svg *')) {
      if (!svgFetches.has(el.localName)) continue;
      if (remotePattern.test(el.getAttribute('href') || '') || remotePattern.test(el.getAttribute('xlink:href') || '')) return true;
    }
    return false;
  }

  let hovered = '';
  function hover(event) {
    const a = anchorOf(event.target);
    let url = '';
    if (a) url = String(a.href);
    else if (event.target && event.target.localName === 'img')
      url = String(heldSource(event.target) || event.target.currentSrc || event.target.src || '');
    if (url === hovered) return;
    hovered = url;
    post('hovered', url.slice(0, 8192));
  }

  // Named functions for native code; each takes one JSON-able argument.
  const nodes = new Map();
  let nextNode = 1;
  function nodeId(n) {
    for (const [id, v] of nodes) if (v === n) return id;
    const id = nextNode++;
    nodes.set(id, n);
    return id;
  }
  function describe(n) {
    return {id: nodeId(n), type: n.nodeType, name: n.nodeName.toLowerCase(), text: n.nodeType === 3 ? n.nodeValue : undefined};
  }
  function element(arg) {
    if (arg && typeof arg.node === 'number') return nodes.get(arg.node) || null;
    if (arg && typeof arg.id === 'string') return document.getElementById(arg.id);
    return null;
  }
  function makeDiv(arg, onlyGiven) {
    const div = document.createElement('div');
    if (!onlyGiven || arg.html != null) div.innerHTML = arg.html == null ? '' : String(arg.html);
    if (!onlyGiven || arg.cls != null) div.className = arg.cls == null ? '' : String(arg.cls);
    if (!onlyGiven || arg.idx != null) div.id = arg.idx == null ? '' : String(arg.idx);
    return div;
  }
  const functions = {
    html: () => document.documentElement ? document.documentElement.outerHTML : null,
    text: () => document.documentElement ? document.documentElement.outerText : null,
    selectionMarkup: () => {
      const sel = getSelection();
      if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
      const box = document.createElement('div');
      box.appendChild(sel.getRangeAt(0).cloneContents());
      return box.innerHTML;
    },
    selectionText: () => String(getSelection() || ''),
    hasElement: (arg) => element(arg) !== null,
    innerHtml: (arg) => { const e = element(arg); return e && e.innerHTML ? e.innerHTML : null; },
    removeById: (arg) => { const e = element(arg); if (e && e.parentNode) e.parentNode.removeChild(e); return null; },
    changeById: (arg) => {
      const e = element(arg);
      if (!e || !e.parentNode) return {error: 'ChangeHtmlById not found'};
      e.parentNode.replaceChild(makeDiv(arg, false), e);
      return null;
    },
    insertHtml: (arg) => {
      if (!document.body) return null;
      const div = makeDiv(arg, false);
      document.body.insertBefore(div, document.body.firstChild);
      return describe(div);
    },
    insertHtmlAtCursor: (arg) => {
      if (!document.body) return null;
      const div = makeDiv(arg, true);
      const sel = getSelection();
      if (sel && sel.rangeCount > 0) {
        const end = sel.getRangeAt(0).endContainer;
        if (end.nodeType !== 1) return {error: 'Exception InsertHtmlAtCursor: the selection ends in a text node'};
        end.appendChild(div);
        return describe(div);
      }
      if (document.body.firstChild) { document.body.insertBefore(div, document.body.firstChild); return describe(div); }
      return null;
    },
    body: () => document.body ? describe(document.body) : null,
    descendants: (arg) => {
      const out = [];
      const start = element(arg);
      if (!start) return out;
      const walk = (n) => { for (const c of n.childNodes) { out.push(describe(c)); if (c.firstChild) walk(c); } };
      walk(start);
      return out;
    },
    ancestors: (arg) => {
      const out = [];
      for (let n = element(arg); n && out.length < 10000; n = n.parentElement) {
        out.push(describe(n));
        if (n.parentElement === n) break;
      }
      return out;
    },
    height: () => contentHeight(),
    images: () => Array.from(document.images, (i) => ({src: i.getAttribute('src') || '', width: i.naturalWidth, complete: i.complete})),
    remoteContent: () => hasRemoteContent(),
    scrollTo: (arg) => {
      pinnedY = Math.max(0, Number(arg.y) || 0);
      window.scrollTo(window.scrollX, pinnedY);
      return window.scrollY;
    },
    ping: () => page.gen,
    focused: () => (document.activeElement ? document.activeElement.localName : null),
  };
  // The other page scripts (find, detectors) add their functions and post through ours.
  page.define = (name, fn) => { functions[name] = fn; };
  page.post = post;
  // One entry point; the argument arrives as a JSON literal, never as code.
  Object.defineProperty(window, 'skylarkCall', {
    configurable: true,
    writable: true,
    value: (name, arg) => {
      if (!Object.prototype.hasOwnProperty.call(functions, name)) return {error: 'no function ' + name};
      try { return functions[name](arg); } catch (e) { return {error: String(e)}; }
    },
  });

  function ready() {
    const root = document.documentElement;
    const observer = new ResizeObserver(measureSoon);
    observer.observe(root);
    if (document.body) observer.observe(document.body);
    document.addEventListener('load', measureSoon, true);  // images, captured
    document.addEventListener('mouseover', hover, true);
    document.addEventListener('mouseout', (e) => { if (!e.relatedTarget) hover({target: null}); }, true);
    lastHeight = contentHeight();
    post('ready', lastHeight, hasRemoteContent());
  }
  // The end of the load as the document sees it: a page given another load while one was under
  // way reports only one end to native code, perhaps the dropped one's.
  window.addEventListener('load', () => post('loaded'), {once: true});
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, {once: true});
  else ready();
})();
