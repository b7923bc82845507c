// Data detectors, the page's half: the text nodes to look at go to native code in one batch;
// the matches it finds come back with their addresses and are turned into anchors, node by
// node in the order collected, in slices of at most 8 ms. Text already inside a link, inside
// style or script, or holding only white space is never touched. Our anchors carry the page's
// nonce, so a click on one is known to be ours.
(function () {
  'use strict';
  const page = skylarkPage;
  if (!page.define) return;
  const SLICE_MS = 8;
  const BUDGET_MS = SLICE_MS - 1;  // checked between nodes: one more node must still fit
  const MAX_TEXT = 4 * 1024 * 1024;  // characters handed over in one batch
  const blank = /^[\s\n]*$/;

  let batch = 0;
  let collected = [];
  let work = [];
  const stats = {done: true, rewritten: 0, anchors: 0, slices: 0, maxSliceMs: 0, totalMs: 0, started: 0};

  function insideSkipped(node) {
    for (let n = node.parentNode; n && n !== document.body; n = n.parentNode) {
      const name = n.localName;
      if ((name === 'a' && n.hasAttribute('href')) || name === 'style' || name === 'script' || name === 'textarea') return true;
    }
    return false;
  }

  page.define('detectorTexts', () => {
    ++batch;
    collected = [];
    work = [];
    const texts = [];
    if (!document.body) return {batch, texts};
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let total = 0;
    for (let n; (n = walker.nextNode());) {
      const text = n.nodeValue;
      if (!text || blank.test(text) || insideSkipped(n)) continue;
      if (total + text.length > MAX_TEXT) break;
      total += text.length;
      collected.push(n);
      texts.push(text);
    }
    return {batch, texts};
  });

  function rewrite(node, found) {
    const parent = node.parentNode;
    if (!parent) return;
    const text = node.nodeValue;
    const pieces = document.createDocumentFragment();
    let at = 0;
    for (const [start, length, href, shown] of found) {
      if (start < at || start + length > text.length) continue;
      if (start > at) pieces.appendChild(document.createTextNode(text.slice(at, start)));
      at = start + length;
      const a = document.createElement('a');
      a.setAttribute('href', String(href));
      a.setAttribute('data-skylark-nonce', page.nonce);
      a.textContent = shown == null ? text.slice(start, start + length) : String(shown);
      pieces.appendChild(a);
      ++stats.anchors;
    }
    if (at < text.length) pieces.appendChild(document.createTextNode(text.slice(at)));
    parent.insertBefore(pieces, node.nextSibling);
    parent.removeChild(node);
    ++stats.rewritten;
  }

  // One slice: native code calls again until the answer says done (the isolated world's timers
  // stay still while the page's scripts are off).
  function slice() {
    const begin = performance.now();
    while (work.length && performance.now() - begin < BUDGET_MS) {
      const [index, found, written] = work.pop();
      const node = collected[index];
      // The text must still be what was looked at.
      if (node && node.isConnected && node.nodeValue === written) rewrite(node, found);
    }
    const spent = performance.now() - begin;
    ++stats.slices;
    stats.maxSliceMs = Math.max(stats.maxSliceMs, spent);
    if (work.length) return;
    stats.done = true;
    stats.totalMs = performance.now() - stats.started;
    collected = [];
    if (stats.anchors && page.textChanged) page.textChanged();
  }

  // {batch, items: [[text index, [[start, length, href, shown], ...]], ...]} in collected order.
  page.define('detectorApply', (arg) => {
    if (!arg || arg.batch !== batch || !Array.isArray(arg.items)) return {error: 'stale batch'};
    work = [];
    for (const item of arg.items) {
      if (!Array.isArray(item) || typeof item[0] !== 'number' || !Array.isArray(item[1])) continue;
      const node = collected[item[0]];
      if (node) work.push([item[0], item[1], node.nodeValue]);
    }
    work.reverse();  // taken from the end: collected order
    Object.assign(stats, {done: false, rewritten: 0, anchors: 0, slices: 0, maxSliceMs: 0, totalMs: 0, started: performance.now()});
    return {queued: work.length, batch};
  });
  page.define('detectorStep', (arg) => {
    if (arg && arg.batch === batch && !stats.done) slice();
    return Object.assign({}, stats, {pending: work.length, batch});
  });
  page.define('detectorStatus', () => Object.assign({}, stats, {pending: work.length}));
})();
