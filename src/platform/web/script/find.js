// Find in page: every occurrence of the query wrapped in highlight marks, in slices that leave
// the page answering between them. The text nodes are collected once per load (again after the
// detectors changed the page); a pass clears the previous highlights, finds the occurrences in
// the page's joined text in one scan, and wraps the nodes that hold them. The selection stays on
// the same characters through every rewrite. A new query cancels the pass within one slice.
// Every slice that changes the document costs a layout of the paragraphs it touched plus a walk
// over the rest, so the wrappers are built detached from the document first (slices that cost
// no layout) and then put in place in as few slices as the time allows; the first few go in at
// once, so the first highlights show without waiting for the rest.
// Timers of the isolated world do not fire in pages whose own scripts are off, so native code
// drives the slices: each call runs one and answers whether more are due.
(function () {
  'use strict';
  const page = skylarkPage;
  if (!page.define) return;  // not one of our documents: the core script stopped early
  const SLICE_MS = 8;        // longest slice
  // Slices are bounded by time alone: a count of nodes per slice would make a page of ten
  // thousand matches take seconds for the pauses between slices.
  const SLICE_NODES = Infinity;
  const MAX_MARKS = 2000;
  const HIGHLIGHT_STYLE = 'background-color:#ffe14d;color:#000;border-radius:2px';
  const FIRST_BATCH = 48;  // wrappers put in place by the first slice that builds any
  const MARKS_MS = 3;      // kept free for the marks when the last wrappers go in

  // The collected text: nodes in document order, the start of each in `content`, and the joined
  // normalised text.
  let nodes = [];
  let starts = [];
  let content = '';
  let folded = null;  // `content` in lower case, made at the first query that ignores case
  let indexOf = new Map();
  let collected = false;
  let walker = null;
  let texts = [];
  let foldedTexts = [];

  let query = null;        // {text, cs}
  let phase = 'idle';      // idle, clear, collect, locate, highlight
  let wrapped = new Map(); // node index → highlight span
  let toClear = [];        // node indexes still wrapped by an earlier pass
  // The nodes to wrap, in document order, as flat lists of numbers (a pass of ten thousand
  // matches makes no garbage per match): wrapNode[j] is a node index, its pieces are the
  // [start, end] pairs of `pieces` (offsets in the node) from wrapFirst[j] to wrapFirst[j + 1].
  let wrapNode = [];
  let wrapFirst = [];
  let pieces = [];
  let toBuild = 0;         // the next entry to build a wrapper for
  let built = [];          // built[j]: the wrapper of entry j, or null when its node changed
  let toPlace = 0;         // the next entry to put in place
  let matches = 0;
  let occurrences = [];    // start, end, start, end … in `content`, ascending
  let active = -1;         // the occurrence the selection was last moved to
  let firstShown = false;
  const stats = {slices: 0, maxSliceMs: 0, busyMs: 0, passMs: 0, passStart: 0};

  const spaces = /[\t\p{Zs}]/gu;
  function normalise(text) { return text.replace(spaces, ' '); }

  function fold(text) {
    const lower = text.toLowerCase();
    if (lower.length === text.length) return lower;
    // A letter whose lower case has another length stays as it is, so offsets keep their meaning.
    let out = '';
    for (const c of text) { const l = c.toLowerCase(); out += l.length === c.length ? l : c; }
    return out;
  }

  function startCollecting() {
    nodes = [];
    starts = [];
    texts = [];
    foldedTexts = [];
    content = '';
    indexOf = new Map();
    collected = false;
    if (!document.body) { collected = true; return; }
    walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode(n) {
        if (n.nodeType === 3) return NodeFilter.FILTER_ACCEPT;
        const name = n.localName;
        return name === 'style' || name === 'script' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
      },
    });
  }
  let length = 0;
  function collectSome(deadline) {
    if (!walker) startCollecting();
    if (nodes.length === 0) length = 0;
    let n;
    let visited = 0;
    while ((n = walker.nextNode())) {
      const text = n.nodeValue;
      if (text && text.length) {
        indexOf.set(n, nodes.length);
        nodes.push(n);
        starts.push(length);
        const piece = normalise(text);
        texts.push(piece);
        foldedTexts.push(fold(piece));  // here, in the idle collection, not in a query's slice
        length += text.length;
      }
      if ((++visited & 63) === 0 && performance.now() > deadline) return false;
    }
    content = texts.join('');
    folded = foldedTexts.join('');
    texts = [];
    foldedTexts = [];
    walker = null;
    collected = true;
    return true;
  }

  // The selection as offsets into `content`, so it survives the wrapping and unwrapping.
  function textOffset(container, offset) {
    if (container.nodeType === 3) {
      const i = indexOf.get(container);
      if (i !== undefined) return starts[i] + offset;
      const span = container.parentNode && container.parentNode.closest ? container.parentNode.closest('span[data-skylark-find]') : null;
      if (!span) return -1;
      let count = 0;
      const w = document.createTreeWalker(span, NodeFilter.SHOW_TEXT);
      for (let t; (t = w.nextNode());) { if (t === container) return starts[span.skylarkIndex] + count + offset; count += t.nodeValue.length; }
      return -1;
    }
    const child = container.childNodes[offset];
    if (child && child.nodeType === 3) return textOffset(child, 0);
    if (container.hasAttribute && container.hasAttribute('data-skylark-find')) {
      let count = 0;
      for (let k = 0; k < offset && k < container.childNodes.length; ++k) count += container.childNodes[k].textContent.length;
      return starts[container.skylarkIndex] + count;
    }
    return -1;
  }
  function position(at) {
    let lo = 0, hi = starts.length - 1;
    if (hi < 0) return null;
    while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (starts[mid] <= at) lo = mid; else hi = mid - 1; }
    let local = at - starts[lo];
    const span = wrapped.get(lo);
    if (!span) return [nodes[lo], Math.min(local, nodes[lo].nodeValue.length)];
    const w = document.createTreeWalker(span, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let t; (t = w.nextNode());) {
      last = t;
      if (local <= t.nodeValue.length) return [t, local];
      local -= t.nodeValue.length;
    }
    return last ? [last, last.nodeValue.length] : null;
  }
  function saveSelection() {
    const sel = getSelection();
    if (!sel || sel.rangeCount === 0 || !collected) return null;
    const r = sel.getRangeAt(0);
    const s = textOffset(r.startContainer, r.startOffset);
    const e = textOffset(r.endContainer, r.endOffset);
    return s < 0 || e < 0 ? null : [s, e];
  }
  function restoreSelection(saved) {
    if (!saved) return;
    try {
      const a = position(saved[0]);
      const b = position(saved[1]);
      if (!a || !b) return;
      const r = document.createRange();
      r.setStart(a[0], a[1]);
      r.setEnd(b[0], b[1]);
      const sel = getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
    } catch (e) { /* a boundary that no longer exists: the selection stays as it is */ }
  }

  function unwrap(i) {
    const span = wrapped.get(i);
    wrapped.delete(i);
    if (span && span.parentNode) span.parentNode.replaceChild(nodes[i], span);
  }
  // Copies of two prepared elements: cheaper than making each and setting its attributes.
  let spanModel = null, markModel = null;
  // The collected length of node i.
  function lengthOf(i) { return (i + 1 < starts.length ? starts[i + 1] : content.length) - starts[i]; }
  // The wrapper of entry j, outside the document: text pieces and marks, in order.
  function build(j) {
    if (!spanModel) {
      spanModel = document.createElement('span');
      spanModel.setAttribute('data-skylark-find', '');
      markModel = document.createElement('span');
      markModel.setAttribute('data-skylark-mark', '');
      markModel.setAttribute('style', HIGHLIGHT_STYLE);
    }
    const i = wrapNode[j];
    const text = nodes[i].nodeValue;
    if (text.length !== lengthOf(i)) { built.push(null); return; }  // changed since it was collected
    const span = spanModel.cloneNode(false);
    span.skylarkIndex = i;
    const end = j + 1 < wrapFirst.length ? wrapFirst[j + 1] : pieces.length;
    let at = 0;
    for (let k = wrapFirst[j]; k < end; k += 2) {
      const s = pieces[k], e = pieces[k + 1];
      if (s > at) span.append(text.slice(at, s));  // a string becomes a text node
      const mark = markModel.cloneNode(false);
      mark.append(text.slice(s, e));
      span.appendChild(mark);
      at = e;
    }
    if (at < text.length) span.append(text.slice(at));
    built.push(span);
  }
  // Puts the built wrapper of entry j in place of its node, unless the node left the page or
  // changed since (only our own scripts change the page, and they cancel the pass first).
  function place(j) {
    const span = built[j];
    if (!span) return;
    const i = wrapNode[j];
    const node = nodes[i];
    const parent = node.parentNode;
    if (!parent || node.length !== lengthOf(i)) return;
    parent.replaceChild(span, node);
    wrapped.set(i, span);
  }

  // Every occurrence in `content`, handed to the nodes it overlaps in one forward walk; resumed
  // where it stopped when the slice's time ran out (`search` holds its place). Node lengths come
  // from `starts`: reading each node's value again would cost a string per node.
  let search = null;
  function resetWrapping() {
    wrapNode = [];
    wrapFirst = [];
    pieces = [];
    built = [];
    toBuild = toPlace = 0;
  }
  function startLocating() {
    resetWrapping();
    matches = 0;
    occurrences = [];
    const needle = query.cs ? normalise(query.text) : fold(normalise(query.text));
    if (!needle.length) { search = null; return; }
    if (!query.cs && folded === null) folded = fold(content);
    const hay = query.cs ? content : folded;
    search = {needle, hay, at: hay.indexOf(needle), cursor: 0, current: -1};
  }
  // False while occurrences are left to find: the time ran out, or `enough` nodes are to wrap.
  function locateSome(deadline, enough) {
    if (!search) return true;
    const {needle, hay} = search;
    let {at, cursor, current} = search;
    const count = nodes.length;
    const total = content.length;
    let n = 0;
    for (; at >= 0; at = hay.indexOf(needle, at + needle.length)) {
      if (((++n & 31) === 0 && performance.now() > deadline) || wrapNode.length > enough) break;
      ++matches;
      const end = at + needle.length;
      occurrences.push(at, end);
      while (cursor < count) {
        const ns = starts[cursor];
        const ne = cursor + 1 < count ? starts[cursor + 1] : total;
        const s = Math.max(ns, at), e = Math.min(ne, end);
        if (s < e) {
          if (current !== cursor) { current = cursor; wrapNode.push(cursor); wrapFirst.push(pieces.length); }
          pieces.push(s - ns, e - ns);
          if (e >= end) break;
        }
        if (ne <= at || e < end) ++cursor;
        else break;
      }
    }
    Object.assign(search, {at, cursor, current});
    if (at >= 0) return false;
    search = null;
    return true;
  }

  // Where the occurrences lie, as fractions of the page's text: reading their boxes would lay
  // out the whole page in one go.
  function marks() {
    const out = [];
    const total = Math.max(content.length, 1);
    let last = -1;
    for (let k = 0; k < occurrences.length; k += 2) {
      const f = Math.round((occurrences[k] / total) * 1000) / 1000;
      if (f !== last) out.push(f);
      last = f;
      if (out.length >= MAX_MARKS) break;
    }
    return out;
  }

  let pass = 0;
  let finalMarks = [];
  function report(done) { if (done) finalMarks = matches ? marks() : []; }

  // One slice of the pass in progress; it schedules the next or ends the pass.
  function slice() {
    const begin = performance.now();
    const deadline = begin + SLICE_MS - 1;  // checked between steps: one more must still fit
    // Reading the selection lays the page out first: only a pass that began with one reads it,
    // and only a slice that changes the document keeps it.
    let saved = null, kept = false;
    const keep = () => { if (!kept) { kept = true; saved = collected && passHasSelection ? saveSelection() : null; } };
    let handled = 0;
    for (;;) {
      if (phase === 'clear') {
        if (toClear.length) keep();
        while (toClear.length && handled < SLICE_NODES && performance.now() < deadline) {
          for (let k = 0; k < 8 && toClear.length; ++k) unwrap(toClear.pop());
          handled += 8;
        }
        if (toClear.length) break;
        if (!query || !query.text) { phase = 'idle'; matches = 0; report(true); break; }
        phase = collected ? 'locate' : 'collect';
        search = null;
        occurrences = [];
        if (!collected && !walker) startCollecting();
      } else if (phase === 'collect') {
        if (!collectSome(deadline)) break;
        phase = 'locate';
      } else if (phase === 'locate') {
        if (!search && !occurrences.length) startLocating();
        const found = locateSome(deadline, firstShown ? Infinity : FIRST_BATCH);
        if (!firstShown && (found || wrapNode.length > FIRST_BATCH)) {
          // The first few highlights go in at once, while the rest is still being found.
          firstShown = true;
          keep();
          const first = Math.min(wrapNode.length, FIRST_BATCH);
          while (toBuild < first) build(toBuild++);
          while (toPlace < built.length) place(toPlace++);
          if (!found) continue;
        }
        if (!found) break;
        if (!wrapNode.length) { phase = 'idle'; report(true); break; }
        phase = 'build';
        if (performance.now() > begin + SLICE_MS / 2) break;  // the building starts in a fresh slice
      } else if (phase === 'build') {
        while (toBuild < wrapNode.length && handled < SLICE_NODES && performance.now() < deadline) {
          const stop = Math.min(wrapNode.length, toBuild + 4);
          while (toBuild < stop) build(toBuild++);
          handled += 4;
        }
        if (toBuild < wrapNode.length) break;
        phase = 'highlight';
        break;  // the placing starts in a fresh slice: it needs the whole of one
      } else if (phase === 'highlight') {
        // Every slice that places wrappers costs the engine a layout of the page before the next
        // one, so each places as many as its time allows.
        if (toPlace < built.length) keep();
        // The clock is read every eight wrappers (reading it costs about as much as one placing).
        while (toPlace < built.length && handled < SLICE_NODES && performance.now() < deadline) {
          const stop = Math.min(built.length, toPlace + 8);
          while (toPlace < stop) place(toPlace++);
          handled += 8;
        }
        if (!firstShown && wrapped.size) { firstShown = true; report(false); }
        if (toPlace < built.length) break;
        resetWrapping();
        phase = 'finish';
        if (performance.now() >= deadline - MARKS_MS) break;  // the marks in a slice of their own
      } else if (phase === 'finish') {
        phase = 'idle';
        report(true);
        break;
      } else {
        break;
      }
      if (performance.now() >= deadline || handled >= SLICE_NODES) break;
    }
    if (kept) restoreSelection(saved);
    const spent = performance.now() - begin;
    stats.slices += 1;
    stats.maxSliceMs = Math.max(stats.maxSliceMs, spent);
    stats.busyMs += spent;
    if (phase === 'idle') stats.passMs = performance.now() - stats.passStart;
  }

  let passHasSelection = false;
  function startPass(next) {
    ++pass;
    const sel = getSelection();
    passHasSelection = !!(sel && sel.rangeCount > 0 && !sel.isCollapsed);
    finalMarks = [];
    query = next;
    toClear = Array.from(wrapped.keys());
    resetWrapping();
    search = null;
    matches = 0;
    occurrences = [];
    active = -1;
    firstShown = false;
    phase = 'clear';
    stats.slices = 0;
    stats.maxSliceMs = 0;
    stats.busyMs = 0;
    stats.passStart = performance.now();
    slice();
  }

  function status() {
    return {pass, phase, done: phase === 'idle', matches, wrapped: wrapped.size, collected, nodes: nodes.length,
            slices: stats.slices, maxSliceMs: stats.maxSliceMs, busyMs: stats.busyMs, passMs: stats.passMs, query: query ? query.text : null, cs: query ? query.cs : false,
            marks: phase === 'idle' ? finalMarks : []};
  }

  page.define('findHighlight', (arg) => {
    const next = {text: String(arg && arg.text != null ? arg.text : '').slice(0, 1000), cs: !!(arg && arg.caseSensitive)};
    if (query && query.text === next.text && query.cs === next.cs) return status();
    startPass(next);
    return status();
  });
  page.define('findClear', () => { startPass(null); return status(); });
  page.define('findStatus', () => status());
  // One more slice of the pass in progress, or of the first collection of the text.
  page.define('findStep', (arg) => {
    if (arg && typeof arg.pass === 'number' && arg.pass !== pass) return status();
    if (phase !== 'idle') slice();
    else if (!collected) { const t = performance.now(); collectSome(t + SLICE_MS); stats.maxSliceMs = Math.max(stats.maxSliceMs, performance.now() - t); }
    return status();
  });
  // The selection moved to the next occurrence (or the previous) of the finished pass: the first
  // after the selection when none was chosen yet. Without wrap the ends stop the search.
  page.define('findMove', (arg) => {
    const forward = !(arg && arg.forward === false);
    const wrapAround = !!(arg && arg.wrap);
    const n = occurrences.length / 2;
    if (phase !== 'idle' || !n) return {found: false, count: n};
    let next;
    if (active < 0) {
      const sel = saveSelection();
      if (forward) { next = 0; if (sel) { while (next < n && occurrences[2 * next] < sel[1]) ++next; } }
      else { next = -1; if (sel) { for (let k = n - 1; k >= 0; --k) if (occurrences[2 * k + 1] <= sel[0]) { next = k; break; } } else next = n - 1; }
    } else {
      next = active + (forward ? 1 : -1);
    }
    if (next >= n || next < 0) {
      if (!wrapAround) return {found: false, count: n, active: active + 1};
      next = (next + n) % n;
    }
    active = next;
    restoreSelection([occurrences[2 * next], occurrences[2 * next + 1]]);
    const at = position(occurrences[2 * next]);
    const box = at && at[0].parentElement;
    if (box && box.scrollIntoView) box.scrollIntoView({block: 'nearest', inline: 'nearest'});
    // Where the match lies in the document, for a host that shows the page through a window of
    // its own and so must bring that part on screen itself.
    const sel = window.getSelection();
    const r = sel && sel.rangeCount ? sel.getRangeAt(0).getBoundingClientRect() : null;
    const found = {found: true, count: n, active: next + 1};
    if (r) { found.top = r.top + window.scrollY; found.bottom = r.bottom + window.scrollY; }
    return found;
  });
  page.define('findText', () => (collected ? content : null));
  // Called by scripts that change the page's text: collect again once the highlights are gone.
  page.textChanged = () => {
    if (wrapped.size || phase !== 'idle') { query = null; toClear = Array.from(wrapped.keys()); resetWrapping(); search = null; while (toClear.length) unwrap(toClear.pop()); phase = 'idle'; ++pass; }
    walker = null;
    collected = false;
  };
})();
