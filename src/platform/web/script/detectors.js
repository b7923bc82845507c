// Data detectors, the page's half: the text nodes to look at go to native code in one batch;
// the matches it finds come back with their addresses and are turned into anchors, node by
// node in the order collected, in slices of at most 8 ms. Text already inside a link, inside
// style or script, or holding only white space is never touched. Our anchors carry the page's
// nonce, so a click on one is known to be ours. A slice that changes the document costs a
// layout after it, so the replacements are made outside the document first and put in place
// in the slices after.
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
  let built = [];  // [node, replacement, text it was made from], in place from the end
  let placing = false;
  let holdUntil = 0;  // nothing is put in place before: the page is drawn once unchanged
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

  let anchorModel = null;  // copied for each anchor: its nonce attribute set once
  // The text node's replacement, outside the document: text pieces and our anchors.
  function rewrite(node, found) {
    if (!anchorModel) {
      anchorModel = document.createElement('a');
      anchorModel.setAttribute('data-skylark-nonce', page.nonce);
    }
    const text = node.nodeValue;
    const parts = [];  // strings become text nodes
    let at = 0;
    let anchors = 0;
    for (const [start, length, href, shown] of found) {
      if (start < at || start + length > text.length) continue;
      if (start > at) parts.push(text.slice(at, start));
      at = start + length;
      const a = anchorModel.cloneNode(false);
      a.setAttribute('href', String(href));
      a.append(shown == null ? text.slice(start, start + length) : String(shown));
      parts.push(a);
      ++anchors;
    }
    if (at < text.length) parts.push(text.slice(at));
    built.push([node, parts, text, anchors]);
  }
  function place([node, parts, text, anchors]) {
    // The text must still be what was looked at.
    if (!node.parentNode || node.nodeValue !== text) return;
    node.replaceWith(...parts);
    ++stats.rewritten;
    stats.anchors += anchors;
  }

  // One slice: native code calls again until the answer says done (the isolated world's timers
  // stay still while the page's scripts are off).
  function slice() {
    const begin = performance.now();
    while (work.length && performance.now() - begin < BUDGET_MS) {
      const [index, found, written] = work.pop();
      const node = collected[index];
      if (node && node.isConnected && node.nodeValue === written) rewrite(node, found);
    }
    // Put in place once all are made, the first (top of the page) first.
    if (!work.length && performance.now() >= holdUntil) {
      if (!placing) { placing = true; built.reverse(); }
      while (built.length && performance.now() - begin < BUDGET_MS) place(built.pop());
    }
    const spent = performance.now() - begin;
    ++stats.slices;
    stats.maxSliceMs = Math.max(stats.maxSliceMs, spent);
    if (work.length || built.length) return;
    placing = false;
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
    built = [];
    placing = false;
    const hold = Number(arg.holdMs);
    holdUntil = performance.now() + (hold > 0 && hold < 1000 ? hold : 0);
    Object.assign(stats, {done: false, rewritten: 0, anchors: 0, slices: 0, maxSliceMs: 0, totalMs: 0, started: performance.now()});
    return {queued: work.length, batch};
  });
  page.define('detectorStep', (arg) => {
    if (arg && arg.batch === batch && !stats.done) slice();
    return Object.assign({}, stats, {pending: work.length + built.length, batch});
  });
  page.define('detectorStatus', () => Object.assign({}, stats, {pending: work.length + built.length}));
})();
