// spnlab in the browser: the page's controls and drawings. Every number it shows comes from
// the study library through spnlab_call (web/api.cpp), which answers a JSON request with the
// JSON spnlab --json prints for the same thing; this file asks, formats and draws.
//
// The library runs in a worker (web/worker.js), started from the worker's code that the page
// carries in a script element the browser does not run: the page is one file, which opens
// from the disk. A request is an asynchronous call, answered in the order it was made, and
// this thread only formats and draws, so that no computation holds the page.
//
// The long computations are jobs: their button ignores presses until the job ends, and their
// output shows how far it is with a Cancel button. The success rate, which can run for
// minutes (1000 trials of 32 points of 65,536 pairs), is cut into pieces of trials, each one
// request continuing the generator where the last stopped (experiment's "state"), so that the
// pieces give the trials of one run; each piece takes about a fifth of a second, the page
// shows the trials done after each, and Cancel stops between two pieces, keeping the points
// finished. The other jobs are one request each, which the worker cannot leave halfway: at
// the largest inputs the page takes they run 1.5 s at most (the differential attack on
// 1,048,576 pairs of the whitened cipher, with the files of its pairs), and Cancel stops the
// page waiting for the answer, which the worker finishes and the page drops. Cutting them
// too, or terminating the worker and starting another, would have to put back the hidden
// keys, which the page never holds.
'use strict';

// The sample configuration of examples/: the tools' ciphers start on it.
const SAMPLE = { sbox: '0 11 2 9 14 4 7 6 12 15 1 10 13 8 5 3', pbox: '2 7 1 5 6 4 0 3', keys: '0x1A2B' };
// Heys' cipher starts on its own tables and the round keys of this seed.
const HEYS_SEED = '1';
// The real ciphers start on their own tables and the master key of their designers' first
// test vector: all zeros.
const REAL_CIPHERS = {
  present80: { name: 'PRESENT-80', digits: 20 },
  present128: { name: 'PRESENT-128', digits: 32 },
  gift64: { name: 'GIFT-64', digits: 32 },
};

const $ = (id) => document.getElementById(id);
const SVG_NS = 'http://www.w3.org/2000/svg';

let conf = null;        // the configuration shown: configure's answer
let flipBit = null;     // the input bit flipped in the trace, or null
let shares = null;      // the avalanche flip shares under conf, made when first needed
let trailsAnswer = null; // the trails listed, and which one is drawn
let trailDrawn = 0;
let revealed = null;    // the hidden keys, once revealed
let lastAttack = null;  // the last attack's answer, and the files of its pairs
let lastFiles = null;
const stale = { sbox: true, trails: true };
// Each view drawn from several answers draws only from the latest request made for it.
const latest = { trace: 0, sbox: 0, trails: 0 };

// The worker.

let worker = null;
let nextId = 0;
const waiting = new Map();
// What the page still waits for, answers and pending timers: body[data-busy] says whether it
// is at rest.
let pending = 0;
function hold() {
  if (pending++ === 0) document.body.dataset.busy = 'true';
}
function release() {
  // At rest once what an answer starts has been asked for too: the continuations of the
  // answer run before this timer.
  if (--pending === 0) setTimeout(() => { if (pending === 0) document.body.dataset.busy = 'false'; }, 0);
}

function startWorker() {
  const code = $('worker-code').textContent;
  worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.ready) {
      start();
      return;
    }
    const resolve = waiting.get(m.id);
    waiting.delete(m.id);
    resolve(m.failed !== undefined ? { error: { field: 'request', message: 'the library stopped: ' + m.failed } }
      : m.text !== undefined ? JSON.parse(m.text) : m.answer);
    release();
  };
  worker.onerror = (e) => {
    console.error('spnlab worker: ' + e.message);
    for (const [id, resolve] of waiting) {
      resolve({ error: { field: 'request', message: 'the library stopped: ' + e.message } });
      waiting.delete(id);
      release();
    }
  };
}

// One request to the library; its answer, an object. A Uint8Array in the request goes as its
// bytes in hexadecimal; the members named in binary come back as Uint8Arrays.
function call(request, binary) {
  return new Promise((resolve) => {
    const id = ++nextId;
    waiting.set(id, resolve);
    hold();
    worker.postMessage({ id, request, binary });
  });
}

// Formatting. A number and its unit are kept together by a no-break space.
const NBSP = '\u00a0';
// A block as the library gives it: a number up to 16 bits, a string of hexadecimal digits past
// them (a JavaScript number holds 53 bits, a block 64), which BigInt reads.
function hex(width, v) { return typeof v === 'string' ? v : '0x' + v.toString(16).toUpperCase().padStart(width / 4, '0'); }
// Bit i of a block, read from a string's hexadecimal digit without making a BigInt.
function bitOf(v, i) {
  if (typeof v !== 'string') return (v >> i) & 1;
  const at = v.length - 1 - (i >> 2);
  return at < 2 ? 0 : (parseInt(v[at], 16) >> (i & 3)) & 1;
}
function bitsOf(width, v) {
  let s = '';
  for (let i = width - 1; i >= 0; --i) {
    s += bitOf(v, i);
    if (i % 4 === 0 && i > 0) s += ' ';
  }
  return s;
}
function g6(x) { return Number(x.toPrecision(6)).toString(); }
function percent(x) { return (100 * x).toFixed(1) + NBSP + '%'; }
function keyHex(k) { return '0x' + k.toString(16).toUpperCase().padStart(4, '0'); }
// Hexadecimal digits of text typed or pasted, blanks dropped; null if they are not bytes.
function hexDigits(text) {
  const digits = text.replace(/\s+/g, '');
  return /^([0-9a-fA-F]{2})*$/.test(digits) ? digits : null;
}
// Hexadecimal digits a byte apart, or eight bytes apart past 4096 bytes: a text area lays out
// 196,608 bytes a byte apart in about 110 ms, eight bytes apart in 60.
function spaced(hexText) { return hexText.replace(hexText.length > 8192 ? /(.{16})(?!$)/g : /(..)(?!$)/g, '$1 '); }
function utf8(text) { return new TextEncoder().encode(text); }
function fromUtf8(bytes) { return new TextDecoder('utf-8', { fatal: false }).decode(bytes); }
function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'text') e.textContent = v; else if (k === 'class') e.className = v; else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}
function sv(tag, attrs, text) {
  const e = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}
// A table of data; each cell knows its column's header, which it shows beside its value
// when the table is too wide for its box and its rows are laid out as blocks (fitTable).
function table(headers, rows, attrs) {
  const t = el('table', Object.assign({ class: 'data' }, attrs || {}));
  const head = el('tr');
  for (const h of headers) head.append(el('th', { scope: 'col', text: h }));
  t.append(el('thead', {}, head));
  const body = el('tbody');
  for (const r of rows) {
    const tr = el('tr');
    r.forEach((c, i) => {
      const td = c instanceof Node ? el('td', {}, c) : el('td', { text: String(c) });
      td.dataset.label = headers[i];
      if (c instanceof Element && c.classList.contains('terms')) td.className = 'text';
      tr.append(td);
    });
    body.append(tr);
  }
  t.append(body);
  return t;
}
// A list of terms that wraps between terms only.
function terms(list, separator) {
  const span = el('span', { class: 'terms' });
  list.forEach((t, i) => span.append(el('span', { class: 'term', text: t + (i + 1 < list.length ? separator : '') }), i + 1 < list.length ? ' ' : ''));
  return span;
}
// A table put at the end of parent, as blocks if it is too wide there.
function place(parent, t) {
  parent.append(t);
  fitTable(t);
  return t;
}
function download(name, bytesOrText, label) {
  const blob = new Blob([bytesOrText], { type: 'application/octet-stream' });
  return el('a', { class: 'button', href: URL.createObjectURL(blob), download: name, text: label || name });
}

// Layout: a table too wide for its box shows its rows as blocks, each value beside its
// column's name; a drawing takes the width of its box, and is drawn again when that changes.
function fitTable(t) {
  const box = t.parentElement;
  if (!box || !t.isConnected) return;
  t.classList.remove('stacked');
  if (box.clientWidth > 0 && t.offsetWidth > box.clientWidth) t.classList.add('stacked');
}
function contentWidth(box) {
  const s = getComputedStyle(box);
  return Math.floor(box.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight));
}
const sizes = new ResizeObserver((entries) => {
  for (const e of entries) for (const box of e.target.sizedBoxes || []) redraw(box);
});
// Draws draw(width) into box, now and whenever the width it has changes: the content width
// of outer (the box itself, or the row it shares with other things) less the box's frame. A
// drawing in a hidden panel is drawn for the width it will likely have, and again once shown.
function sized(box, draw, outer) {
  box.draw = draw;
  box.drawnWidth = null;
  box.outer = outer || box;
  redraw(box);
  if (!box.outer.sizedBoxes) {
    box.outer.sizedBoxes = [];
    sizes.observe(box.outer);
  }
  if (!box.outer.sizedBoxes.includes(box)) box.outer.sizedBoxes.push(box);
}
function frameWidth(box) {
  const s = getComputedStyle(box);
  return parseFloat(s.paddingLeft) + parseFloat(s.paddingRight) + parseFloat(s.borderLeftWidth) + parseFloat(s.borderRightWidth);
}
function redraw(box) {
  if (!box.draw) return;
  const width = box.outer === box ? contentWidth(box) : Math.floor(contentWidth(box.outer) - frameWidth(box));
  if (width === box.drawnWidth || (width <= 0 && box.drawnWidth !== null)) return;
  box.drawnWidth = width;
  // A bit that had the focus keeps it in the new drawing.
  const focused = document.activeElement && box.contains(document.activeElement) && document.activeElement.closest('[data-bit]');
  box.replaceChildren(box.draw(width > 0 ? width : 880));
  if (focused) box.querySelector('[data-bit="' + focused.dataset.bit + '"]')?.focus();
}
function refit(root) {
  for (const t of root.querySelectorAll('table.data')) fitTable(t);
  for (const b of root.querySelectorAll('.sized')) redraw(b);
}

// Messages beside the fields.
function fieldError(field, message) {
  const input = $(field);
  const box = $(field + '-message');
  if (box) box.textContent = message;
  if (input) input.setAttribute('aria-invalid', message ? 'true' : 'false');
}
function clearErrors(fields) { for (const f of fields) fieldError(f, ''); }
// A refusal of a job's request: its message in the job's box, the field it names marked.
function refusal(error, fields, messageBox) {
  const field = fields[error.field];
  if (field) $(field).setAttribute('aria-invalid', 'true');
  $(messageBox).textContent = error.message;
}
function unmark(fields) { for (const f of fields) $(f).setAttribute('aria-invalid', 'false'); }

// The configuration.

function describe(c) {
  if (c.cipher) {
    const name = c.cipher === 'whitened' ? 'the whitened cipher of textseal' : 'the permutation-final cipher of rawseal';
    return name + ', key ' + keyHex(c.key) + ': K0 = ' + hex(8, c.keys[0]) + ', K1 = ' + hex(8, c.keys[1]);
  }
  if (c.schedule) {
    return c.schedule + ', ' + c.rounds + ' rounds, master key ' + c.master_key + ': round keys ' +
      c.key_names.map((n, i) => n + ' = ' + hex(c.width, c.keys[i])).join(', ');
  }
  const name = c.network === 'heys' ? "Heys' cipher" : "Heys' steps on tables of its own (network.txt)";
  return name + ', round keys ' + c.key_names.map((n, i) => n + ' = ' + hex(16, c.keys[i])).join(', ');
}

function fillFields(texts) {
  $('sbox').value = texts.sbox;
  $('pbox').value = texts.pbox;
  $('keys').value = texts.keys.replace(/\n$/, '');
}

// The answers come in the order of the requests, and each is taken as it comes: the page ends
// on the library's configuration, the last one it accepted.
async function applyConfig() {
  const r = await call({ command: 'configure', network: $('network').value, sbox: $('sbox').value,
                         pbox: $('pbox').value, keys: $('keys').value });
  clearErrors(['sbox', 'pbox', 'keys', 'seed']);
  if (r.error) {
    fieldError(r.error.field, r.error.message);
    $('config-status').textContent = 'Not applied. Still shown: ' + describe(conf) + '.';
    return false;
  }
  setConf(r);
  return true;
}

async function useSeed() {
  const r = await call({ command: 'seed', network: $('network').value, seed: $('seed').value.trim(),
                         tables: $('tables').checked });
  clearErrors(['sbox', 'pbox', 'keys', 'seed']);
  if (r.error) {
    fieldError(r.error.field, r.error.message);
    return;
  }
  fillFields(r.texts);
  setConf(r);
}

function networkChanged() {
  const name = $('network').value;
  if (REAL_CIPHERS[name]) {
    // Their own tables, which configure fills in, and the zero key.
    fillFields({ sbox: '', pbox: '', keys: '0'.repeat(REAL_CIPHERS[name].digits) });
    $('seed').value = '';
    return applyConfig().then((done) => {
      if (done) fillFields(conf.texts);
      return done;
    });
  }
  if (name === 'heys') {
    $('seed').value = HEYS_SEED;
    $('tables').checked = false;
    return useSeed();
  }
  if (!conf || conf.width !== 8) {
    fillFields(SAMPLE);
    $('seed').value = '';
  }
  return applyConfig();
}

function setConf(r) {
  const widthChanged = !conf || conf.width !== r.width;
  const shapeChanged = !conf || widthChanged || conf.key_names.join() !== r.key_names.join();
  conf = r;
  shares = null;
  // What was computed under the configuration before is dropped, with the jobs running on it.
  stopJobs();
  if (widthChanged) {
    flipBit = null;
    $('block').value = r.width === 8 ? '0x3C' : r.width === 16 ? '0x1234' : '0x0000000000000000';
    $('attack-pairs').value = r.width === 8 ? '500' : '5000';
  }
  if (shapeChanged) {
    revealed = null;
    $('secret-shown').textContent = '';
  }
  $('network').value = r.network === 'network.txt' ? 'heys' : r.network;
  $('pbox-note').textContent = '(' + r.width + ' numbers, a permutation of 0..' + (r.width - 1) + '; bit i goes to bit P[i])';
  $('keys-label').textContent = r.cipher ? 'Key (K0 the high byte, K1 the low byte)'
    : r.schedule ? 'Master key (' + REAL_CIPHERS[r.network].digits + ' hexadecimal digits; the ' + r.schedule + ' key schedule derives ' + r.key_names.length + ' round keys)'
      : 'Round keys ' + r.key_names.join(', ') + ' (one a line)';
  $('keys').rows = r.cipher || r.schedule ? 1 : r.key_names.length;
  $('block-label').textContent = r.width === 8 ? 'Byte' : 'Block';
  $('tables-label').hidden = r.cipher !== undefined || r.schedule !== undefined;
  $('config-status').textContent = 'Shown: ' + describe(r) + '.';
  $('config-summary').textContent = r.cipher ? r.cipher + ', key ' + keyHex(r.key) : r.network;
  const save = $('save-config');
  save.replaceChildren('Save as spnlab\u2019s files: ');
  for (const [name, text] of Object.entries(r.files)) save.append(download(name, text));
  stale.sbox = true;
  stale.trails = true;
  lastAttack = null;
  for (const id of ['attack-result', 'known-result', 'rate-result', 'search-result']) $(id).replaceChildren();
  $('deciphered').textContent = '';
  $('known-card').hidden = !r.searchable;
  const bytes = r.width === 8;
  for (const id of ['encipher', 'decipher', 'search']) $(id).disabled = !bytes;
  $('text-note').textContent = bytes
    ? 'The bytes of a UTF-8 message through the cipher under the configuration\u2019s key, each byte on its own, as textseal and rawseal encipher files.'
    : 'This network takes blocks of ' + r.width + ' bits: choose one of the tools\u2019 8-bit ciphers to encipher text and to attack a ciphertext alone.';
  stale.modes = true;
  renderTrace();
  renderVisible();
}

// Tabs.

function setupTabs() {
  const tabs = Array.from(document.querySelectorAll('[role=tab]'));
  const select = (tab) => {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute('aria-selected', on ? 'true' : 'false');
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    refit($(tab.getAttribute('aria-controls')));
    renderVisible();
  };
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => select(tab));
    tab.addEventListener('keydown', (e) => {
      let j = null;
      if (e.key === 'ArrowRight') j = (i + 1) % tabs.length;
      else if (e.key === 'ArrowLeft') j = (i + tabs.length - 1) % tabs.length;
      else if (e.key === 'Home') j = 0;
      else if (e.key === 'End') j = tabs.length - 1;
      if (j !== null) {
        e.preventDefault();
        tabs[j].focus();
        select(tabs[j]);
      }
    });
  });
}

function renderVisible() {
  if (!$('panel-sbox').hidden && stale.sbox) renderSbox();
  if (!$('panel-trails').hidden && stale.trails) renderTrails();
  if (!$('panel-modes').hidden && stale.modes) renderModes();
}

// The network drawn: a row of bits after every step, the S-boxes between, the P-box's wires.
// rows[0] is the input and rows[k] the value after step k - 1; marks[k] the bits to mark in
// row k (a difference, or the bits of a mask); boxes[k] the active S-boxes of step k, by
// position, each with its text, and a short text without the count for narrow boxes.
// The drawing fits the width given, its cells between 14 and 34 pixels, its text at 11 pixels
// at least, as it is never scaled down.
const MONO = 0.61; // the width of a character of the monospace font, in ems
function networkSvg(m, available) {
  const w = m.width;
  const textW = (s, size) => Math.ceil(String(s).length * MONO * size);
  const opLabel = (s) => (s.kind === 'key' || s.kind === 'constant' ? '\u2295 ' + s.step.slice(4) : s.step);
  const labels = ['input', ...m.steps.map(opLabel), ...(m.shares ? ['flips'] : [])];
  const left = Math.max(...labels.map((l) => textW(l, 11))) + 6;
  const right = textW(hex(w, 0), 11) + 8;
  // A wide block's cells are small and carry no digit: the colour says the bit.
  const cell = w > 16 ? Math.max(8, Math.min(14, Math.floor((available - left - right) / w)))
    : Math.max(14, Math.min(w === 8 ? 34 : 25, Math.floor((available - left - right) / w)));
  const bitFont = cell >= 30 ? 13 : 11;
  const opHeight = { key: 20, S: 30, P: Math.max(40, 2 * cell) };
  // Flip shares under narrow cells take two rows, every other bit on the second.
  const shareText = (share) => Math.round(100 * share) + '%';
  const staggered = m.shares && Math.max(...m.shares.map((v) => textW(shareText(v), 11))) + 2 > cell;
  const W = left + w * cell + right;
  let H = 8 + m.rows.length * cell + 8;
  for (const s of m.steps) H += opHeight[s.kind] || 20;
  if (m.shares) H += staggered ? 48 : 36;
  const svg = sv('svg', { viewBox: '0 0 ' + W + ' ' + H, width: W, height: H, role: 'group', 'aria-label': m.title });
  const x = (i) => left + (w - 1 - i) * cell;
  let y = 8;
  // A wide block's rows past the input are one path of its 1 cells, one of its 0 cells and one
  // of its marked cells: a few elements a row rather than a few hundred, so that a whole 64-bit
  // cipher is laid out in a few milliseconds.
  const cellPath = (bits) => bits.map((i) => 'M' + (x(i) + 1.5) + ' ' + (y + 1.5) + 'h' + (cell - 3) + 'v' + (cell - 3) + 'h' + (3 - cell) + 'z').join('');
  const drawWideRow = (k, g) => {
    const row = m.rows[k];
    const mark = m.marks ? m.marks[k] : 0;
    const ones = [];
    const zeros = [];
    const marked = [];
    for (let i = w - 1; i >= 0; --i) {
      (bitOf(row.value, i) ? ones : zeros).push(i);
      if (bitOf(mark, i)) marked.push(i);
    }
    const fillOne = m.mode === 'mask' ? 'var(--hot)' : 'var(--one)';
    if (ones.length) g.append(sv('path', { class: 'cells ones', d: cellPath(ones), fill: fillOne }));
    if (zeros.length) g.append(sv('path', { class: 'cells zeros', d: cellPath(zeros), fill: 'var(--zero)' }));
    if (marked.length) g.append(sv('path', { class: 'cells marked', d: cellPath(marked), fill: 'none', stroke: 'var(--hot)', 'stroke-width': 2.5 }));
  };
  const drawRow = (k) => {
    const row = m.rows[k];
    const mark = m.marks ? m.marks[k] : 0;
    const g = sv('g', { class: 'row', 'data-row': k });
    g.append(sv('text', { x: 2, y: y + cell / 2 + 4, 'font-size': 11, fill: 'var(--ink)' }, row.label));
    if (w > 16 && !(k === 0 && m.onSelect)) {
      drawWideRow(k, g);
      g.append(sv('text', { x: left + w * cell + 6, y: y + cell / 2 + 4, 'font-size': 11, fill: 'var(--ink)' }, hex(w, row.value)));
      svg.append(g);
      y += cell;
      return;
    }
    for (let i = w - 1; i >= 0; --i) {
      const bit = bitOf(row.value, i);
      const marked = bitOf(mark, i) === 1;
      const holder = k === 0 && m.onSelect ? sv('g', {
        class: 'input-bit', tabindex: 0, role: 'button', 'data-bit': i,
        'aria-pressed': m.selected === i ? 'true' : 'false',
        'aria-label': 'input bit ' + i + ', value ' + bit + (m.selected === i ? ', flipped' : ': flip it'),
      }) : sv('g', { class: 'bit' });
      const fill = m.mode === 'mask' ? (bit ? 'var(--hot)' : 'var(--zero)') : (bit ? 'var(--one)' : 'var(--zero)');
      holder.append(sv('rect', {
        class: 'cell', x: x(i) + 1.5, y: y + 1.5, width: cell - 3, height: cell - 3, rx: 3, fill,
        stroke: marked ? 'var(--hot)' : 'none', 'stroke-width': marked ? 2.5 : 0,
      }));
      if (w <= 16) {
        holder.append(sv('text', {
          x: x(i) + cell / 2, y: y + cell / 2 + bitFont * 0.36, 'text-anchor': 'middle', 'font-size': bitFont,
          fill: bit ? '#fff' : 'var(--ink)',
        }, String(bit)));
      }
      if (holder.getAttribute('class') === 'input-bit') {
        holder.append(sv('title', {}, 'input bit ' + i));
        holder.addEventListener('click', () => m.onSelect(i));
        holder.addEventListener('keydown', (e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            m.onSelect(i);
          }
        });
      }
      g.append(holder);
    }
    g.append(sv('text', { x: left + w * cell + 6, y: y + cell / 2 + 4, 'font-size': 11, fill: 'var(--ink)' }, hex(w, row.value)));
    svg.append(g);
    y += cell;
  };
  drawRow(0);
  m.steps.forEach((s, k) => {
    const h = opHeight[s.kind] || 20;
    const top = y;
    const bottom = y + h;
    const before = m.marks ? m.marks[k] : 0;
    const op = sv('g', { class: 'op op-' + s.kind, 'data-step': k });
    if (s.kind === 'S' && w > 16) {
      // The inactive S-boxes one path, the active ones each with its text.
      let idle = '';
      for (let j = 0; j < w / 4; ++j) {
        const box = m.boxes && m.boxes[k] ? m.boxes[k][j] : undefined;
        if (box === undefined) {
          idle += 'M' + (x(4 * j + 3) + 1.5) + ' ' + (top + 3) + 'h' + (4 * cell - 3) + 'v' + (h - 6) + 'h' + (3 - 4 * cell) + 'z';
          continue;
        }
        op.append(sv('rect', {
          class: 'sbox active', 'data-position': j, x: x(4 * j + 3) + 1.5, y: top + 3, width: 4 * cell - 3, height: h - 6, rx: 4,
          fill: 'var(--hot-soft)', stroke: 'var(--hot)', 'stroke-width': 2,
        }));
        const text = textW(box.short, 11) <= 4 * cell - 2 ? box.short : '';
        if (text) op.append(sv('text', { x: x(4 * j + 3) + 2 * cell, y: top + h / 2 + 4, 'text-anchor': 'middle', 'font-size': 11, fill: 'var(--hot)' }, text));
      }
      if (idle) op.append(sv('path', { class: 'sboxes', d: idle, fill: '#fff', stroke: 'var(--line)' }));
    } else if (s.kind === 'P' && w > 16) {
      let cold = '';
      let hot = '';
      for (let i = 0; i < w; ++i) {
        const line = 'M' + (x(i) + cell / 2) + ' ' + top + 'L' + (x(m.pbox[i]) + cell / 2) + ' ' + bottom;
        if (bitOf(before, i)) hot += line; else cold += line;
      }
      if (cold) op.append(sv('path', { class: 'wires', d: cold, stroke: '#9aa6b5', 'stroke-width': 1, fill: 'none' }));
      if (hot) op.append(sv('path', { class: 'wires hot', d: hot, stroke: 'var(--hot)', 'stroke-width': 2.5, fill: 'none' }));
    } else if (s.kind !== 'S' && s.kind !== 'P' && w > 16) {
      let lines = '';
      for (let i = 0; i < w; ++i) lines += 'M' + (x(i) + cell / 2) + ' ' + top + 'V' + bottom;
      op.append(sv('path', { class: 'wires', d: lines, stroke: '#9aa6b5', fill: 'none' }));
    } else if (s.kind === 'S') {
      for (let j = 0; j < w / 4; ++j) {
        const box = m.boxes && m.boxes[k] ? m.boxes[k][j] : undefined;
        const active = box !== undefined;
        const text = !active ? 'S' : textW(box.text, 11) <= 4 * cell - 6 ? box.text : textW(box.short, 11) <= 4 * cell - 2 ? box.short : '';
        op.append(sv('rect', {
          class: active ? 'sbox active' : 'sbox', 'data-position': j,
          x: x(4 * j + 3) + 1.5, y: top + 3, width: 4 * cell - 3, height: h - 6, rx: 4,
          fill: active ? 'var(--hot-soft)' : '#fff', stroke: active ? 'var(--hot)' : 'var(--line)', 'stroke-width': active ? 2 : 1,
        }));
        op.append(sv('text', {
          x: x(4 * j + 3) + 2 * cell, y: top + h / 2 + 4, 'text-anchor': 'middle', 'font-size': 11,
          fill: active ? 'var(--hot)' : 'var(--muted)',
        }, text));
      }
    } else if (s.kind === 'P') {
      for (let i = 0; i < w; ++i) {
        const hot = bitOf(before, i) === 1;
        op.append(sv('line', {
          x1: x(i) + cell / 2, y1: top, x2: x(m.pbox[i]) + cell / 2, y2: bottom,
          stroke: hot ? 'var(--hot)' : '#9aa6b5', 'stroke-width': hot ? 2.5 : 1,
        }));
      }
    } else {
      for (let i = 0; i < w; ++i) {
        op.append(sv('line', { x1: x(i) + cell / 2, y1: top, x2: x(i) + cell / 2, y2: bottom, stroke: '#9aa6b5' }));
      }
    }
    op.append(sv('text', { x: 2, y: top + h / 2 + 4, 'font-size': 11, fill: 'var(--accent)' }, opLabel(s)));
    svg.append(op);
    y = bottom;
    drawRow(k + 1);
  });
  if (m.shares) {
    const g = sv('g', { class: 'shares' });
    g.append(sv('text', { x: 2, y: y + 18, 'font-size': 11, fill: 'var(--ink)' }, 'flips'));
    for (let j = 0; j < w; ++j) {
      const share = m.shares[j];
      const bar = Math.round(share * 18);
      const low = staggered && j % 2 === 1;
      g.append(sv('rect', { x: x(j) + 3, y: y + 22 - bar, width: cell - 6, height: Math.max(bar, 1), fill: 'var(--hot)' }));
      if (low) g.append(sv('line', { x1: x(j) + cell / 2, y1: y + 24, x2: x(j) + cell / 2, y2: y + 36, stroke: 'var(--line)' }));
      g.append(sv('text', { x: x(j) + cell / 2, y: y + (low ? 46 : 34), 'text-anchor': 'middle', 'font-size': 11, fill: 'var(--ink)' }, shareText(share)));
    }
    svg.append(g);
  }
  return svg;
}

// The trace tab.

function selectBit(i) {
  flipBit = flipBit === i ? null : i;
  renderTrace();
}

async function renderTrace() {
  const ticket = ++latest.trace;
  const block = $('block').value.trim();
  const bit = flipBit;
  // The three requests go together: the worker answers them one after the other.
  const asked = [call({ command: 'trace', block })];
  if (bit !== null) {
    asked.push(call({ command: 'pair', block, difference: (1n << BigInt(bit)).toString() }));
    if (!shares && conf.width <= 16) asked.push(call({ command: 'avalanche' }));
  }
  const [r, pair, avalanche] = await Promise.all(asked);
  if (ticket !== latest.trace) return;
  clearErrors(['block']);
  if (r.error) {
    fieldError('block', r.error.message);
    return;
  }
  if (avalanche) shares = avalanche.flip;
  const w = conf.width;
  const t = r.traces[0];
  const steps = conf.steps;
  const rows = [{ label: 'input', value: t.input }].concat(t.encipher.map((s) => ({ label: '', value: s.value })));
  const model = {
    width: w, pbox: conf.pbox, rows, steps, onSelect: selectBit, selected: bit,
    title: 'The network enciphering ' + hex(w, t.input) + ' to ' + hex(w, t.output) + (bit !== null ? ', input bit ' + bit + ' flipped' : ''),
  };
  const boxText = (b) => b.in.toString(16).toUpperCase() + '\u2192' + b.out.toString(16).toUpperCase();
  if (pair) {
    model.marks = [pair.difference].concat(pair.steps.map((s) => s.difference));
    model.boxes = pair.steps.map((s) => {
      if (!s.sboxes) return undefined;
      const boxes = {};
      for (const b of s.sboxes) boxes[b.position] = { text: boxText(b) + ' ' + b.count + '/16', short: boxText(b) };
      return boxes;
    });
    if (shares) model.shares = shares[bit];
  }
  sized($('trace-figure'), (width) => networkSvg(model, width), $('trace-figure').parentElement);
  const headers = ['step', 'value', 'bits'];
  if (pair) headers.push('with bit ' + bit + ' flipped', 'difference', 'bits that differ', 'active S-boxes');
  const body = [['input', hex(w, t.input), bitsOf(w, t.input)].concat(pair ? [hex(w, pair.second), hex(w, pair.difference), '1', ''] : [])];
  t.encipher.forEach((s, k) => {
    const row = [s.step, hex(w, s.value), bitsOf(w, s.value)];
    if (pair) {
      const p = pair.steps[k];
      row.push(hex(w, p.second), hex(w, p.difference), String(p.hamming_weight),
        p.sboxes ? terms(p.sboxes.map((b) => 'S' + b.position + ' ' + boxText(b) + ' (' + b.count + '/16)'), ',') : '');
    }
    body.push(row);
  });
  const shown = table(headers, body, { id: 'trace-table' });
  $('trace-table').replaceWith(shown);
  fitTable(shown);
  const dec = t.decipher.map((s) => s.step + ' ' + hex(w, s.value)).join(', ');
  $('deciphering').textContent = 'Deciphering ' + hex(w, t.output) + ': ' + dec + '.';
  if (bit === null) {
    $('diffusion').textContent = '';
  } else if (!shares) {
    $('diffusion').textContent = 'Flipping input bit ' + bit + ' of ' + hex(w, t.input) + ' changes the cipher by ' +
      hex(w, pair.steps[pair.steps.length - 1].difference) + '. The shares over every input are counted for blocks of at most 16 bits; spnlab avalanche measures them on a sample.';
  } else {
    const reached = [];
    for (let j = w - 1; j >= 0; --j) if (shares[bit][j] > 0) reached.push('bit' + NBSP + j + NBSP + percent(shares[bit][j]));
    $('diffusion').textContent = 'Flipping input bit ' + bit + ' of ' + hex(w, t.input) + ' changes the cipher by ' +
      hex(w, pair.steps[pair.steps.length - 1].difference) + '. Over all ' + (1 << w) + ' inputs under these keys it flips output ' +
      (reached.length ? reached.join(', ') : 'no bit') + '.';
  }
  if (!performance.getEntriesByName('first-trace').length) {
    performance.mark('first-trace');
    requestAnimationFrame(() => setTimeout(() => performance.mark('first-trace-painted'), 0));
  }
}

// The S-box tab.

function heat(caption, rows, signed, id) {
  const t = el('table', { class: 'heat', id });
  t.append(el('caption', { text: caption }));
  const head = el('tr', {}, el('th', { scope: 'col', text: 'a\\b' }));
  for (let b = 0; b < 16; ++b) head.append(el('th', { scope: 'col', text: b.toString(16).toUpperCase() }));
  t.append(el('thead', {}, head));
  const body = el('tbody');
  rows.forEach((row, a) => {
    const tr = el('tr', {}, el('th', { scope: 'row', text: a.toString(16).toUpperCase() }));
    row.forEach((v, b) => {
      const td = el('td', { text: String(v) });
      const corner = a === 0 && b === 0;
      const strength = corner ? 0 : Math.min(1, Math.abs(v) / (signed ? 8 : 16));
      if (strength > 0) {
        const hue = signed && v < 0 ? '194,65,12' : '11,92,173';
        td.style.background = 'rgba(' + hue + ',' + (0.12 + 0.88 * strength).toFixed(3) + ')';
        if (strength > 0.45) td.style.color = '#fff';
      }
      tr.append(td);
    });
    body.append(tr);
  });
  t.append(body);
  return el('div', { class: 'scroll heat-box', tabindex: 0, role: 'region', 'aria-label': caption }, t);
}

async function renderSbox() {
  stale.sbox = false;
  const ticket = ++latest.sbox;
  const r = await call({ command: 'sbox' });
  if (ticket !== latest.sbox) return;
  const s = r.standing;
  const share = (e) => (100 * e.share).toFixed(2) + NBSP + '% (' + e.count.toLocaleString('en') + ')';
  const facts = [
    ['S-box', conf.sbox.map((v) => v.toString(16).toUpperCase()).join(' ')],
    ['differential uniformity', r.differential_uniformity + ': the largest DDT entry for a \u2260 0; a characteristic through the S-box has probability at most ' + r.differential_uniformity + '/16'],
    ['linearity', r.linearity + ': the largest |LAT| for b \u2260 0; a bias at most ' + r.linearity + '/16'],
    ['nonlinearity', String(r.nonlinearity)],
    ['boomerang uniformity', String(r.boomerang_uniformity)],
    ['branch numbers', 'differential ' + r.differential_branch_number + ', linear ' + r.linear_branch_number],
    ['algebraic degree', r.degree + ' (output bits 0 to 3: ' + r.degrees.join(', ') + ')'],
    ['balanced', r.balanced ? 'yes' : 'no'],
    ['optimal', r.optimal ? 'yes: uniformity 4 and linearity 4, the best a 4-bit permutation can have' : 'no'],
    ['standing', 'of all 16! permutations, ' + share(s.uniformity_at_most) + ' have a uniformity of at most ' + r.differential_uniformity +
      ', ' + share(s.linearity_at_most) + ' a linearity of at most ' + r.linearity + ', ' + share(s.both_at_most) + ' both'],
  ];
  const dl = $('sbox-facts');
  dl.replaceChildren();
  for (const [k, v] of facts) {
    const key = k.replace(/ /g, '-');
    dl.append(el('dt', { text: k }), el('dd', { text: v, 'data-fact': key }));
  }
  $('sbox-tables').replaceChildren(
    heat('Difference distribution table (DDT): #{x : S(x) \u2295 S(x \u2295 a) = b}', r.ddt, false, 'ddt'),
    heat('Linear approximation table (LAT): #{x : a\u00b7x = b\u00b7S(x)} \u2212 8', r.lat, true, 'lat'),
    heat('Boomerang connectivity table (BCT)', r.bct, false, 'bct'));
}

// The trails tab.

async function renderTrails() {
  stale.trails = false;
  const ticket = ++latest.trails;
  const kind = $('trail-kind').value;
  const r = await call({ command: 'trails', statistic: kind, top: $('trail-top').value.trim() });
  if (ticket !== latest.trails) return;
  clearErrors(['trail-top']);
  if (r.error) {
    // Nothing listed that the field does not ask for.
    fieldError('trail-top', r.error.message);
    trailsAnswer = null;
    $('trails-note').textContent = '';
    $('trails-table').replaceWith(el('table', { class: 'data', id: 'trails-table' }));
    $('trail-drawn-title').textContent = 'The trail drawn';
    $('trail-figure').replaceChildren();
    $('trail-figure').draw = null;
    return;
  }
  trailsAnswer = r;
  trailDrawn = 0;
  const diff = kind === 'differential';
  const list = diff ? r.characteristics : r.approximations;
  const w = conf.width;
  const through = r.layers === 1 ? 'through the network\u2019s first S-layer' : 'through the first ' + r.layers + ' of the network\u2019s S-layers';
  $('trails-note').textContent = (diff ? 'The best differential characteristics ' : 'The best linear trails ') + through +
    ', every one but the last (the distinguisher of the last-round attack). Predicted: ' +
    (diff ? 'the product of DDT count / 16 over the active S-boxes' : '2^(n\u22121) times the product of LAT / 16 over the n active S-boxes') +
    '; exact: over all ' + (1 << w) + ' inputs under the configuration\u2019s round keys (spnlab ' + kind + ').';
  const rows = list.map((t, i) => {
    const button = el('button', { type: 'button', class: 'secondary', text: 'Draw', 'aria-label': 'Draw trail ' + (i + 1) });
    button.addEventListener('click', () => { trailDrawn = i; drawTrail(); $('trail-figure').scrollIntoView({ block: 'nearest' }); });
    const row = [String(i + 1), hex(w, diff ? t.input_difference : t.input_mask), hex(w, diff ? t.output_difference : t.output_mask),
      t.fraction, g6(diff ? t.probability : t.bias), g6(t.exact), String(t.sboxes.length)];
    if (!diff) {
      const parts = t.key_parity.masks.map((m, k) => m ? conf.key_names[k] + ' & ' + hex(w, m) : '').filter(Boolean);
      parts[parts.length - 1] += ' = ' + t.key_parity.value;
      row.push(terms(parts, ' \u2295'));
    }
    row.push(button);
    return row;
  });
  const headers = ['#', diff ? 'input difference' : 'input mask', diff ? 'output difference' : 'output mask', 'predicted', diff ? 'probability' : 'bias', 'exact', 'active S-boxes'];
  if (!diff) headers.push('key bits of the sign');
  headers.push('');
  const shown = table(headers, rows, { id: 'trails-table' });
  $('trails-table').replaceWith(shown);
  fitTable(shown);
  if (!list.length) $('trails-note').textContent += ' None goes through every S-layer.';
  drawTrail();
}

function drawTrail() {
  const r = trailsAnswer;
  const diff = r.characteristics !== undefined;
  const list = diff ? r.characteristics : r.approximations;
  if (!list.length) {
    $('trail-figure').replaceChildren();
    $('trail-figure').draw = null;
    return;
  }
  const t = list[trailDrawn];
  const w = conf.width;
  const input = diff ? t.input_difference : t.input_mask;
  const steps = conf.steps.slice(0, r.end);
  const rows = [{ label: 'input', value: input }].concat(t.path.map((v) => ({ label: '', value: v })));
  const sLayers = [];
  steps.forEach((s, k) => { if (s.kind === 'S') sLayers.push(k); });
  const boxes = steps.map(() => undefined);
  for (const b of t.sboxes) {
    const k = sLayers[b.layer - 1];
    const io = b.in.toString(16).toUpperCase() + '\u2192' + b.out.toString(16).toUpperCase();
    boxes[k] = boxes[k] || {};
    boxes[k][b.position] = { text: io + ' ' + (diff ? b.count + '/16' : (b.lat > 0 ? '+' : '') + b.lat), short: io };
  }
  const title = (diff ? 'Characteristic ' : 'Linear trail ') + hex(w, input) + ' \u2192 ' + hex(w, diff ? t.output_difference : t.output_mask) +
    ', ' + (diff ? 'probability ' : 'bias ') + t.fraction + ' (exact under these keys ' + g6(t.exact) + ')';
  $('trail-drawn-title').textContent = title;
  const model = { width: w, pbox: conf.pbox, rows, steps, marks: [input].concat(t.path), boxes, mode: 'mask', title };
  sized($('trail-figure'), (width) => networkSvg(model, width));
}

// Jobs: the long computations. One job an output at a time: a press while it runs is
// ignored, its button marked busy (aria-disabled, which keeps the focus on it, where
// disabled would drop it).

const jobs = new Map(); // output id -> the job running there

function startJob(button, output, work) {
  if (jobs.has(output.id)) return null;
  const job = { output, cancelled: false, reason: null };
  job.stopped = new Promise((resolve) => {
    job.cancel = (reason) => {
      if (job.cancelled) return;
      job.cancelled = true;
      job.reason = reason;
      resolve(null);
    };
  });
  // Asks the library; null once the job is cancelled, even with the answer still to come.
  job.ask = (request, binary) => Promise.race([call(request, binary), job.stopped]).then((a) => (job.cancelled ? null : a));
  jobs.set(output.id, job);
  button.setAttribute('aria-disabled', 'true');
  output.setAttribute('aria-busy', 'true');
  const cancel = el('button', { type: 'button', class: 'secondary cancel', text: 'Cancel' });
  cancel.addEventListener('click', () => job.cancel('user'));
  job.meter = el('progress', { 'aria-label': 'how far the computation is' });
  job.status = el('span', { text: 'Working\u2026' });
  job.progress = el('div', { class: 'progress', role: 'status' }, job.meter, ' ', job.status, ' ', cancel);
  output.replaceChildren(job.progress);
  const done = () => {
    jobs.delete(output.id);
    button.setAttribute('aria-disabled', 'false');
    output.setAttribute('aria-busy', 'false');
    job.progress.remove();
    if (job.reason === 'user' && !output.childElementCount) output.append(el('p', { class: 'note', text: 'Cancelled.' }));
  };
  Promise.resolve().then(() => work(job)).finally(done);
  return job;
}

// The jobs on a configuration or hidden keys that change (all, or those of the outputs
// given) are stopped: their outputs are cleared.
function stopJobs(outputs) {
  for (const [id, job] of jobs) if (!outputs || outputs.includes(id)) job.cancel('changed');
}

function jobButton(buttonId, outputId, work) {
  const run = () => startJob($(buttonId), $(outputId), work);
  $(buttonId).addEventListener('click', run);
  return run;
}

// The attacks.

function showSecret() {
  if (!revealed) {
    $('secret-shown').textContent = '';
    return;
  }
  $('secret-shown').textContent = revealed.key !== undefined
    ? 'key ' + keyHex(revealed.key) + ': K0 = ' + hex(8, revealed.keys[0]) + ', K1 = ' + hex(8, revealed.keys[1])
    : conf.key_names.map((n, i) => n + ' = ' + hex(16, revealed.keys[i])).join(', ');
}

async function newSecret() {
  stopJobs(['attack-result', 'known-result']);
  lastAttack = null;
  $('attack-result').replaceChildren();
  $('known-result').replaceChildren();
  await call({ command: 'secret' });
  revealed = null;
  showSecret();
}

async function revealSecret() {
  revealed = await call({ command: 'reveal' });
  showSecret();
  if (lastAttack && !jobs.has('attack-result')) renderAttack(lastAttack);
}

async function runKnown(job) {
  $('known-message').textContent = '';
  unmark(['known-plain']);
  const plain = utf8($('known-plain').value);
  const r = await job.ask({ command: 'known', plain });
  if (!r) return;
  const out = $('known-result');
  if (r.error) {
    refusal(r.error, { plain: 'known-plain' }, 'known-message');
    out.replaceChildren();
    return;
  }
  out.replaceChildren();
  // A long ciphertext in part: its first bytes, and its length.
  const SHOWN = 256;
  const head = spaced(r.ciphertext.slice(0, 2 * SHOWN));
  out.append(el('p', { class: 'mono', text: 'ciphertext under the hidden key: ' + head + (plain.length > SHOWN ? ' \u2026 (' + plain.length + ' bytes)' : '') }));
  out.append(el('p', { text: plural(plain.length, 'byte pair', 'byte pairs') + ', ' + r.distinct + ' of them distinct. Keys left after each distinct pair: ' + r.left_after.join(', ') + '.' }));
  barChart(out, r.left_after.map((v, i) => ({ label: String(i + 1), value: v, text: v + ' keys left after ' + (i + 1) + ' distinct pairs' })),
    { title: 'Keys left after each distinct pair (a log scale)', xLabel: 'distinct pairs', yLabel: 'keys left', log2: true });
  const found = r.fitting_keys.map(keyHex);
  out.append(el('p', { id: 'known-keys', text: 'Tried ' + r.tried + ' keys; ' + r.fitting_keys.length + (r.fitting_keys.length === 1 ? ' fits' : ' fit') + ' every pair: ' + found.slice(0, 64).join(' ') + (found.length > 64 ? ' \u2026' : '') }));
}

const ATTACK_FIELDS = { pairs: 'attack-pairs', input: 'attack-input', seed: 'attack-seed' };

async function runAttack(job) {
  $('attack-message').textContent = '';
  unmark(Object.values(ATTACK_FIELDS));
  performance.mark('attack-start');
  const r = await job.ask({ command: 'attack', statistic: $('attack-kind').value, pairs: $('attack-pairs').value.trim(),
                            input: $('attack-input').value.trim(), seed: $('attack-seed').value.trim() });
  if (!r) return;
  if (r.error) {
    refusal(r.error, ATTACK_FIELDS, 'attack-message');
    $('attack-result').replaceChildren();
    return;
  }
  const files = await job.ask({ command: 'pairs_files' }, ['plain', 'cipher']);
  if (!files) return;
  lastAttack = r;
  lastFiles = files;
  renderAttack(r);
  performance.mark('attack-end');
  performance.measure('attack', 'attack-start', 'attack-end');
}

function renderAttack(r) {
  const w = conf.width;
  const out = $('attack-result');
  out.replaceChildren();
  const diff = r.method === 'differential';
  const t = r.trail;
  const trailText = (diff ? 'characteristic ' : 'approximation ') + hex(w, diff ? t.input_difference : t.input_mask) + ' \u2192 ' +
    hex(w, diff ? t.output_difference : t.output_mask) + ', ' + (diff ? 'probability ' : 'bias ') + t.fraction + ' (' + g6(diff ? t.probability : t.bias) + '), through ' + plural(t.layer_inputs.length, 'S-layer', 'S-layers');
  if (r.algorithm === 1) {
    out.append(el('p', { text: 'No round key follows the last S-layer: Matsui\u2019s first algorithm, on ' + r.pairs + ' known pairs (seed ' + r.seed + '), ' + trailText + '.' }));
    const bits = r.key_parity.masks.map((m, k) => m ? conf.key_names[k] + ' & ' + hex(w, m) : '').filter(Boolean).join(' \u2295 ') || 'no key bit';
    out.append(el('p', { id: 'attack-winner', text: r.recovered
      ? 'a\u00b7x \u2295 b\u00b7y = 0 for ' + r.count + ' of them: the key bits ' + bits + ' have parity ' + r.key_parity.value +
        ' (margin ' + g6(r.margin) + ', ' + g6(r.expected_margin) + ' expected).'
      : 'No majority: a\u00b7x \u2295 b\u00b7y = 0 for ' + r.count + ' of them, exactly half, so the parity of ' + bits + ' is not found (' + g6(r.expected_margin) + ' expected for the margin).' }));
    addShortage(out, r, 'known', 'trail\u2019s bias');
    addPairFiles(out, '--linear');
    return;
  }
  const key = r.round_key;
  out.append(el('p', { text: trailText + '.' }));
  out.append(el('p', { text: 'Target: the bits of ' + key + ' under the last S-layer\u2019s active S-boxes, ' + key + ' & ' + hex(w, r.target_bits) + ': ' + r.candidates.length + ' guesses. ' +
    r.pairs + (diff ? ' chosen pairs' : ' known pairs') + ' from seed ' + r.seed + (diff ? ', ' + r.kept + ' kept by the filter' : '') + '.' }));
  out.append(el('p', { text: diff
    ? 'Expected count: ' + g6(r.expected.right) + ' for the right guess (N p), about ' + g6(r.expected.wrong) + ' for a wrong one.'
    : 'Expected |bias|: ' + g6(r.expected.right) + ' for the right guess, about ' + g6(r.expected.wrong) + ' for a wrong one (1 / (2 \u221aN)).' }));
  const right = revealed ? revealed.keys[r.round_key_index] & r.target_bits : null;
  const winner = r.candidates[0];
  const second = r.candidates[1];
  if (r.recovered) {
    const verdict = right === null ? '' : right === r.subkey ? ' \u2014 the right guess.' : ' \u2014 not the right guess, ' + hex(w, right) + '.';
    out.append(el('p', { id: 'attack-winner', class: 'winner', text: 'Winner: ' + key + ' & ' + hex(w, r.target_bits) + ' = ' + hex(w, r.subkey) +
      (diff ? ' (count ' + winner.count + (second ? ', next ' + second.count : '') + ')' : ' (bias ' + g6(winner.bias) + (second ? ', next ' + g6(second.bias) : '') + ')') + verdict }));
  } else {
    out.append(el('p', { id: 'attack-winner', text: 'Nothing recovered: ' + noWinner(r, key) + (right === null ? '' : ' The right guess, ' + hex(w, right) + ', is ' +
      (r.tied.includes(right) ? 'among the tied.' : 'not among the tied.')) }));
  }
  addShortage(out, r, diff ? 'chosen' : 'known', diff ? 'characteristic\u2019s probability' : 'trail\u2019s bias');
  if (r.ties) out.append(el('p', { class: 'note', text: 'This trail\u2019s end leaves guesses tied whatever the pairs: the winner may be the right guess\u2019s twin.' }));
  // The counters by guess (or the best 64 when there are more than 256 guesses).
  const many = r.candidates.length > 256;
  const shown = many ? r.candidates.slice(0, 64) : r.candidates.slice().sort((a, b) => a.subkey - b.subkey);
  const levels = diff ? [{ value: r.expected.right, text: 'right: N p' }, { value: r.expected.wrong, text: 'wrong: s / 16^k' }]
                      : [{ value: r.expected.right, text: 'right: |bias|' }, { value: r.expected.wrong, text: 'wrong: 1/(2\u221aN)' }];
  barChart(out, shown.map((c) => ({
    label: hex(w, c.subkey), value: diff ? c.count : Math.abs(c.bias),
    text: hex(w, c.subkey) + ': ' + (diff ? 'count ' + c.count : 'bias ' + g6(c.bias)),
    cls: r.recovered && c.subkey === r.subkey ? 'winner' : c.subkey === right ? 'right' : '',
  })), { title: (many ? 'The best 64 of ' + r.candidates.length + ' guesses' : 'Every guess of ' + key + ' & ' + hex(w, r.target_bits)) + (diff ? ': its count' : ': its |bias|'),
         xLabel: many ? 'guesses by rank' : 'guess', yLabel: diff ? 'count' : '|bias|', levels, integer: diff });
  const top = r.candidates.slice(0, 10).map((c, i) => diff ? [String(i + 1), hex(w, c.subkey), String(c.count)] : [String(i + 1), hex(w, c.subkey), String(c.count), g6(c.bias)]);
  place(out, table(diff ? ['rank', 'subkey', 'count'] : ['rank', 'subkey', 'count', 'bias'], top, { id: 'attack-table' }));
  addPairFiles(out, diff ? '--differential ' + hex(w, t.input_difference) : '--linear');
}

// Why a last-round attack has no winner: no pair kept, no pair counted, or the guesses tied at
// the top (the first 16 of them).
function noWinner(r, key) {
  const w = conf.width;
  const diff = r.method === 'differential';
  const top = r.candidates[0];
  if (diff && r.kept === 0) return 'no pair was kept by the filter, so every guess counts 0.';
  if (diff ? top.count === 0 : top.bias === 0) {
    return diff ? 'no pair kept gives the characteristic\u2019s difference under any guess, so every guess counts 0.' : 'every guess has bias 0.';
  }
  const listed = r.tied.slice(0, 16).map((g) => hex(w, g)).join(', ') + (r.tied.length > 16 ? ' and ' + (r.tied.length - 16) + ' more' : '');
  return 'a tie between ' + r.tied.length + ' guesses of ' + key + ' & ' + hex(w, r.target_bits) + ' at ' +
    (diff ? 'count ' + top.count : '|bias| ' + g6(Math.abs(top.bias))) + ': ' + listed + '.';
}

// Beside the result, when fewer pairs are given than the attack needs by its own estimate.
function addShortage(out, r, kind, by) {
  if (r.pairs >= r.pairs_needed) return;
  out.append(el('p', { id: 'attack-shortage', class: 'note', text: 'Fewer pairs than the attack needs: ' + r.pairs + ' ' + kind + ' pairs given, about ' + r.pairs_needed + ' needed by the ' + by + '.' }));
}

// The pairs of the attack as spnlab's files of blocks, to run the same attack with spnlab.
function addPairFiles(out, option) {
  out.append(el('p', { class: 'note', text: 'The same attack with spnlab: save the pairs, then spnlab attack ' + option + ' plain.bin cipher.bin (with the configuration\u2019s files).' }));
  out.append(download('plain.bin', lastFiles.plain), download('cipher.bin', lastFiles.cipher));
}

const RATE_FIELDS = { trials: 'rate-trials', pairs: 'rate-pairs', seed: 'rate-seed' };
// A piece of the success rate is sized to take about this long in the worker.
const PIECE_MS = 200;

async function runRate(job) {
  $('rate-message').textContent = '';
  unmark(Object.values(RATE_FIELDS));
  const out = job.output;
  const request = {
    command: 'experiment', statistic: $('rate-kind').value, trials: $('rate-trials').value.trim(),
    pairs: $('rate-pairs').value.trim().split(/[\s,]+/).filter(Boolean), seed: $('rate-seed').value.trim(),
  };
  const points = [];
  let first = null;
  let done = 0;
  let piece = 1;
  let total = 0;
  // An empty list is still asked for, for the library's message.
  for (let p = 0; p < Math.max(1, request.pairs.length); ++p) {
    let state;
    let point = null;
    while (!point || point.trials < Number(request.trials)) {
      const left = Number(request.trials) - (point ? point.trials : 0);
      const count = first ? Math.min(piece, left) : 1;
      const started = performance.now();
      const r = await job.ask(Object.assign({}, request, { point: p, count: String(count), state }));
      if (!r) {
        if (job.reason === 'user' && first) showRate(out, first, points, request.trials, 'Cancelled after ' + done + ' of ' + total + ' trials: the points finished are shown.');
        return;
      }
      if (r.error) {
        refusal(r.error, RATE_FIELDS, 'rate-message');
        out.replaceChildren();
        return;
      }
      if (!first) {
        // The seed drawn for a blank field, for the pieces that follow.
        first = r;
        request.seed = r.seed;
        total = Number(request.trials) * request.pairs.length;
        job.meter.max = total;
      }
      const got = r.points[0];
      point = point ? { pairs: got.pairs, trials: point.trials + got.trials, successes: point.successes + got.successes } : got;
      state = r.state;
      done += got.trials;
      // The next piece as long as PIECE_MS, by this one's pace, growing at most fourfold.
      const took = Math.max(1, performance.now() - started);
      piece = Math.max(1, Math.min(4 * count, Math.round(count * PIECE_MS / took)));
      job.meter.value = done;
      job.status.textContent = done + ' of ' + total + ' trials (' + point.pairs + ' pairs: ' + point.trials + ' of ' + request.trials + ')';
    }
    points.push(point);
    showRate(out, first, points, request.trials, null, job.progress);
  }
  showRate(out, first, points, request.trials, null);
}

// The best trail over R rounds: one request, the search in the worker, which cannot leave it
// halfway; the time limit bounds it (a search it stops answers with the bound it proved), and
// Cancel stops the page waiting for the answer, which the worker finishes and the page drops.

const ROUNDS_FIELDS = { network: 'rounds-network', rounds: 'rounds-count', seconds: 'rounds-seconds' };

// A weight in bits: whole as it is, else with three decimals (3 - log2 3 is 1.415).
function bitsText(w) { return Math.abs(w - Math.round(w)) < 1e-9 ? String(Math.round(w)) : w.toFixed(3); }

async function runRounds(job) {
  $('rounds-message').textContent = '';
  unmark(Object.values(ROUNDS_FIELDS));
  const request = {
    command: 'rounds', network: $('rounds-network').value, statistic: $('rounds-kind').value,
    rounds: $('rounds-count').value.trim(), seconds: $('rounds-seconds').value.trim(),
  };
  job.status.textContent = 'Searching the best ' + (request.statistic === 'linear' ? 'linear trail' : 'characteristic') +
    ' of 1 to ' + request.rounds + ' rounds\u2026';
  const r = await job.ask(request);
  if (!r) return;
  if (r.error) {
    refusal(r.error, ROUNDS_FIELDS, 'rounds-message');
    job.output.replaceChildren();
    return;
  }
  showRounds(job.output, r);
}

function showRounds(out, r) {
  const diff = r.statistic === 'differential';
  const best = r.rows[r.rows.length - 1];
  const name = r.network || r.cipher;
  const what = diff ? 'characteristic' : 'linear trail';
  const proof = (row) => row.optimal ? 'optimal, proved by the search'
    : 'not proved: the time limit stopped the search; every ' + row.rounds + '-round trail weighs ' + (row.lower_bound_strict ? 'more than ' : 'at least ') + bitsText(row.lower_bound);
  let summary = 'No ' + what + ' of ' + best.rounds + ' rounds found: ' + proof(best).slice('not proved: '.length) + '.';
  if (best.found) {
    const t = best.trail;
    const value = diff ? 'probability 2^-' + bitsText(best.weight) : 'correlation ' + (t.correlation < 0 ? '\u2212' : '') + '2^-' + bitsText(best.weight);
    summary = 'The best ' + what + ' over ' + best.rounds + ' rounds of ' + name + ': weight ' + bitsText(best.weight) + ', ' + value + ' (' + g6(diff ? t.probability : t.correlation) + '); ' + proof(best) + '.';
  }
  out.replaceChildren(el('p', { id: 'rounds-summary', text: summary }));
  place(out, table(['rounds', 'weight', 'proved', 'seconds'], r.rows.map((row) => [
    String(row.rounds), row.found ? bitsText(row.weight) : '\u2265 ' + bitsText(row.lower_bound), row.optimal ? 'optimal' : 'no', row.seconds.toFixed(3),
  ]), { id: 'rounds-table' }));
  if (!best.found) return;
  const t = best.trail;
  const w = r.drawn.width;
  const boxText = (b) => 'S' + b.position + ' ' + b.in.toString(16).toUpperCase() + '\u2192' + b.out.toString(16).toUpperCase() + ' ' +
    (diff ? b.count + '/16' : (b.lat > 0 ? '+' : '') + b.lat);
  out.append(el('h4', { text: 'The ' + what + ', round by round' }));
  place(out, table(['round', diff ? 'difference' : 'mask', 'weight', 'active S-boxes'], t.rounds.map((round, i) => [
    String(i + 1), hex(w, round.in), bitsText(round.weight), round.sboxes.map(boxText).join(', '),
  ]), { id: 'rounds-trail' }));
  out.append(el('p', { class: 'note', text: (diff ? 'Output difference ' : 'Output mask ') + hex(w, diff ? t.output_difference : t.output_mask) + ' after round ' + best.rounds + '\u2019s P-layer.' }));
  // The drawing: the steps of the R rounds, the trail's value after each, the active S-boxes.
  const steps = r.drawn.steps;
  const sLayers = [];
  steps.forEach((s, k) => { if (s.kind === 'S') sLayers.push(k); });
  const boxes = steps.map(() => undefined);
  t.rounds.forEach((round, i) => {
    const k = sLayers[i];
    boxes[k] = {};
    for (const b of round.sboxes) {
      const io = b.in.toString(16).toUpperCase() + '\u2192' + b.out.toString(16).toUpperCase();
      boxes[k][b.position] = { text: io + ' ' + (diff ? b.count + '/16' : (b.lat > 0 ? '+' : '') + b.lat), short: io };
    }
  });
  const rows = [{ label: 'input', value: r.drawn.input }].concat(r.drawn.path.map((v) => ({ label: '', value: v })));
  const title = (diff ? 'Characteristic ' : 'Linear trail ') + hex(w, diff ? t.input_difference : t.input_mask) + ' \u2192 ' +
    hex(w, diff ? t.output_difference : t.output_mask) + ' over ' + best.rounds + ' rounds, weight ' + bitsText(best.weight);
  const figure = el('div', { class: 'figure sized', id: 'rounds-figure' });
  out.append(el('h4', { text: title }), figure);
  const model = { width: w, pbox: r.drawn.pbox, rows, steps, marks: [r.drawn.input].concat(r.drawn.path), boxes, mode: 'mask', title };
  sized(figure, (width) => networkSvg(model, width));
}

// The 95 % Wilson score interval of a share of successes in trials: a sampled rate is shown
// with its sample's size and its interval, not as the rate itself.
function wilson(successes, trials) {
  const z = 1.959963984540054;
  const p = successes / trials;
  const d = 1 + z * z / trials;
  const centre = (p + z * z / (2 * trials)) / d;
  const half = (z / d) * Math.sqrt(p * (1 - p) / trials + z * z / (4 * trials * trials));
  return [Math.max(0, centre - half), Math.min(1, centre + half)];
}
function interval(successes, trials) {
  const [low, high] = wilson(successes, trials);
  return (100 * low).toFixed(1) + '–' + (100 * high).toFixed(1) + NBSP + '%';
}

// The run so far: its trail, the points finished, and the progress while it runs or a note
// once cancelled.
function showRate(out, r, points, trials, note, progress) {
  const w = conf.width;
  const diff = r.method === 'differential';
  const t = r.trail;
  out.replaceChildren();
  out.append(el('p', { text: (diff ? 'Characteristic ' : 'Approximation ') + hex(w, diff ? t.input_difference : t.input_mask) + ' \u2192 ' +
    hex(w, diff ? t.output_difference : t.output_mask) + ', ' + (diff ? 'probability ' : 'bias ') + t.fraction + '; ' + plural(Number(trials), 'trial', 'trials') + ' a point, seed ' + r.seed + '.' }));
  if (progress) out.append(progress);
  if (note) out.append(el('p', { class: 'note', id: 'rate-stopped', text: note }));
  if (!points.length) return;
  barChart(out, points.map((p) => {
    const [low, high] = wilson(p.successes, p.trials);
    return { label: String(p.pairs), value: p.successes / p.trials, low, high,
             text: p.pairs + ' pairs: ' + p.successes + ' of ' + p.trials + ' (95' + NBSP + '% interval ' + interval(p.successes, p.trials) + ')' };
  }), { title: 'Share of trials whose winner is the right guess, with its 95 % interval', xLabel: 'pairs', yLabel: 'success', max: 1, percent: true });
  place(out, table(['pairs', 'successes', 'trials', 'rate', '95' + NBSP + '% interval'], points.map((p) =>
    [String(p.pairs), String(p.successes), String(p.trials), percent(p.successes / p.trials), interval(p.successes, p.trials)]), { id: 'rate-table' }));
}

// A bar chart, one bar an item, its value's height, with dashed levels, under its title. It
// takes the width of its box, its text at 11 pixels, never scaled: its left margin fits the
// axis' numbers and its right margin the levels' names, clear of the bars. The axis ends at
// a round number: 1, 2, 2.5 or 5 times a power of ten a step (powers of two on a log scale).
function barChart(parent, items, o) {
  const area = el('div', { class: 'sized chart' });
  const box = el('div', { class: 'figure' }, el('p', { class: 'chart-title', text: o.title }), area);
  parent.append(box);
  sized(area, (width) => chartSvg(items, o, width));
  return box;
}

function axis(items, o) {
  const max = Math.max(0, ...items.map((i) => i.value), ...(o.levels || []).map((l) => l.value));
  if (o.log2) {
    const top = Math.max(1, Math.ceil(Math.log2(Math.max(1, max)) - 1e-9));
    const step = [1, 2, 4, 8].find((s) => top / s <= 4) || 16;
    const end = Math.ceil(top / step) * step;
    const ticks = [];
    for (let e = 0; e <= end; e += step) ticks.push({ at: e / end, text: String(2 ** e) });
    return { scale: (v) => Math.log2(Math.max(1, v)) / end, ticks };
  }
  const top = o.max || max || 1;
  const raw = top / 4;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const steps = o.integer ? [1, 2, 5, 10] : [1, 2, 2.5, 5, 10];
  let step = steps.map((m) => m * magnitude).find((s) => s >= raw * (1 - 1e-9));
  if (o.integer) step = Math.max(1, step);
  const end = Math.ceil(top / step - 1e-9) * step;
  const ticks = [];
  for (let k = 0; k * step <= end * (1 + 1e-9); ++k) {
    const v = Number((k * step).toPrecision(6));
    ticks.push({ at: v / end, text: o.percent ? g6(100 * v) + NBSP + '%' : String(v) });
  }
  return { scale: (v) => v / end, ticks };
}

function chartSvg(items, o, available) {
  const font = 11;
  const textW = (s) => Math.ceil(String(s).length * MONO * font);
  const n = items.length;
  const a = axis(items, o);
  const levels = o.levels || [];
  const left = Math.max(...a.ticks.map((t) => textW(t.text))) + 10;
  const right = levels.length ? Math.max(...levels.map((l) => textW(l.text))) + 10 : 8;
  const plotW = Math.max(120, Math.min(760, available - left - right, Math.max(n * 24, 300)));
  const W = left + plotW + right;
  const top = 20;
  const plotH = 120;
  const base = top + plotH;
  const H = base + 38;
  const barW = plotW / Math.max(n, 1);
  const svg = sv('svg', { viewBox: '0 0 ' + W + ' ' + H, width: W, height: H, role: 'img', 'aria-label': o.title });
  svg.append(sv('title', {}, o.title));
  svg.append(sv('text', { x: 2, y: 11, 'font-size': font, fill: 'var(--muted)' }, o.yLabel + ' \u2191'));
  for (const t of a.ticks) {
    const y = base - t.at * plotH;
    svg.append(sv('line', { x1: left, y1: y, x2: left + plotW, y2: y, stroke: t.at === 0 ? 'var(--ink)' : 'var(--zero)' }));
    svg.append(sv('text', { class: 'tick', x: left - 5, y: y + 4, 'text-anchor': 'end', 'font-size': font, fill: 'var(--muted)' }, t.text));
  }
  // The labels under the bars, every k-th where they would not fit side by side.
  const labelW = n ? Math.max(...items.map((i) => textW(i.label))) + 4 : 0;
  const every = n <= 32 && labelW > 0 ? Math.ceil(labelW / barW) : 0;
  items.forEach((it, i) => {
    const h = Math.max(0, a.scale(it.value) * plotH);
    const fill = it.cls === 'winner' ? 'var(--good)' : it.cls === 'right' ? 'var(--hot)' : 'var(--accent)';
    const r = sv('rect', { x: left + i * barW + barW * 0.1, y: base - h, width: Math.max(barW * 0.8, 1), height: Math.max(h, 0.5), fill, class: 'bar ' + (it.cls || '') });
    r.append(sv('title', {}, it.text));
    svg.append(r);
    if (it.low !== undefined) {
      const cx = left + (i + 0.5) * barW;
      const y0 = base - a.scale(it.low) * plotH;
      const y1 = base - a.scale(it.high) * plotH;
      const arm = Math.min(6, barW * 0.25);
      svg.append(sv('path', { class: 'interval', d: `M${cx - arm},${y0}H${cx + arm}M${cx},${y0}V${y1}M${cx - arm},${y1}H${cx + arm}`, stroke: 'var(--ink)', 'stroke-width': 1.5, fill: 'none' }));
    }
    if (every && i % every === 0) svg.append(sv('text', { x: left + (i + 0.5) * barW, y: base + 14, 'text-anchor': 'middle', 'font-size': font, fill: 'var(--ink)' }, it.label));
  });
  svg.append(sv('text', { x: left + plotW, y: base + 32, 'text-anchor': 'end', 'font-size': font, fill: 'var(--muted)' }, o.xLabel + ' \u2192'));
  // The levels' names right of the plot, at their line's height, kept a line apart.
  const placed = levels.map((l) => ({ l, y: base - Math.min(1, a.scale(l.value)) * plotH })).sort((p, q) => p.y - q.y);
  let last = -Infinity;
  for (const p of placed) {
    svg.append(sv('line', { class: 'level', x1: left, y1: p.y, x2: left + plotW, y2: p.y, stroke: 'var(--hot)', 'stroke-dasharray': '4 3' }));
    const y = Math.max(p.y + 4, last + 13);
    last = y;
    svg.append(sv('text', { class: 'level-name', x: left + plotW + 6, y, 'font-size': font, fill: 'var(--hot)' }, p.l.text));
  }
  return svg;
}

// The text tab.

async function encipherMessage() {
  $('text-message').textContent = '';
  const r = await call({ command: 'text', direction: 'encipher', bytes: utf8($('message').value) });
  if (r.error) {
    $('text-message').textContent = r.error.message;
    return;
  }
  $('ciphertext').value = spaced(r.bytes);
  $('deciphered').textContent = '';
  $('search-result').replaceChildren();
}

const NOT_HEX = 'the ciphertext is not bytes in hexadecimal (two digits a byte)';

async function decipherMessage() {
  $('text-message').textContent = '';
  const digits = hexDigits($('ciphertext').value);
  if (digits === null) {
    $('text-message').textContent = NOT_HEX;
    return;
  }
  const r = await call({ command: 'text', direction: 'decipher', bytes: digits }, ['bytes']);
  if (r.error) {
    $('text-message').textContent = r.error.message;
    return;
  }
  $('deciphered').textContent = 'Deciphered under the configuration\u2019s key: ' + fromUtf8(r.bytes);
}

async function searchCiphertext(job) {
  $('text-message').textContent = '';
  unmark(['ciphertext']);
  const out = job.output;
  const digits = hexDigits($('ciphertext').value);
  if (digits === null) {
    $('text-message').textContent = NOT_HEX;
    $('ciphertext').setAttribute('aria-invalid', 'true');
    out.replaceChildren();
    return;
  }
  const r = await job.ask({ command: 'search', cipher: digits }, ['plain']);
  if (!r) return;
  if (r.error) {
    refusal(r.error, { cipher: 'ciphertext' }, 'text-message');
    out.replaceChildren();
    return;
  }
  out.replaceChildren();
  out.append(el('p', { text: 'Ciphertext-only search on ' + r.bytes + ' bytes: every one of the ' + r.tried + ' keys scored by its decipherment\u2019s bytes in English and French text, the best ' +
    r.rescored + ' again by their bytes and byte pairs (spnlab attack). Scores: the mean log2 probability of a byte, in bits.' }));
  place(out, table(['key', 'score', 'bytes', 'pairs'], r.candidates.map((c) => [keyHex(c.key), c.score.toFixed(3), c.byte_score.toFixed(3), c.pair_score.toFixed(3)]), { id: 'search-table' }));
  const best = r.candidates[0].key;
  const others = r.equivalent_here.length - 1;
  let more = others > 0 ? keyHex(best) + ' and ' + plural(others, 'other key deciphers', 'other keys decipher') + ' every byte value of this ciphertext alike. ' : '';
  if (r.tied_other_case > 0) {
    more += plural(r.tied_other_case, 'other key scores', 'other keys score') + ' as ' + keyHex(best) + ' does but ' + (r.tied_other_case === 1 ? 'deciphers' : 'decipher') + ' it otherwise, as a rule with letters in the other case. ';
  }
  if (more) out.append(el('p', { id: 'search-alike', text: more.trim() }));
  out.append(el('p', { id: 'search-plain', text: 'Under ' + keyHex(best) + ': ' + fromUtf8(r.plain) }));
  const bars = (hist, title) => barChart(out, hist.map((v, b) => ({ label: '', value: v, text: '0x' + b.toString(16).padStart(2, '0') + ': ' + v })), { title, xLabel: 'byte 0x00 to 0xFF', yLabel: 'count', integer: true });
  bars(r.histogram, 'Byte frequencies of the ciphertext');
  bars(r.plain_histogram, 'Byte frequencies of its decipherment under ' + keyHex(best));
}

// The modes tab: a picture's colours through ECB and CBC in the worker, as spnlab
// picture-cipher enciphers a PNG's.

let modesPicture = null; // the ImageData enciphered: the sample, or a picture opened here
let modesLatest = 0;
const MODES_MAX = 512; // a picture opened is scaled to fit 512 x 512 pixels

// The sample picture, drawn here: large flat areas of a few colours (a frame, a padlock, the
// letters SPN, a band), as docs/modes-picture.py draws examples/picture.png for spnlab. 240
// pixels a row, 720 bytes, a whole number of blocks of every width.
function samplePicture() {
  const c = document.createElement('canvas');
  c.width = 240;
  c.height = 160;
  const g = c.getContext('2d', { willReadFrequently: true });
  g.fillStyle = '#1c305c';
  g.fillRect(0, 0, 240, 160);
  g.fillStyle = '#faf8f0';
  g.fillRect(8, 8, 224, 144);
  g.strokeStyle = '#18968c';
  g.lineWidth = 10;
  g.beginPath();
  g.arc(60, 72, 27, Math.PI, 2 * Math.PI);
  g.stroke();
  g.fillStyle = '#ec781c';
  g.fillRect(28, 72, 64, 60);
  g.fillStyle = '#faf8f0';
  g.beginPath();
  g.arc(60, 94, 7, 0, 2 * Math.PI);
  g.fill();
  g.fillRect(56, 94, 8, 22);
  g.fillStyle = '#1c305c';
  g.font = 'bold 44px sans-serif';
  g.textBaseline = 'alphabetic';
  g.fillText('SPN', 112, 100);
  g.fillStyle = '#f6c428';
  g.fillRect(112, 112, 112, 12);
  return g.getImageData(0, 0, 240, 160);
}

function showPixels(id, picture) {
  const canvas = $(id);
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(picture, 0, 0);
}

function modesCaption(r) {
  const counted = (n, one, many) => n.toLocaleString('en-US') + ' ' + (n === 1 ? one : many);
  const what = counted(r.blocks, 'block', 'blocks') + ' of ' + counted(r.block_bytes, 'byte', 'bytes');
  const left = r.colour_bytes - r.enciphered;
  const rest = left > 0 ? '; the last ' + counted(left, 'byte', 'bytes') + ', less than a block, as they were' : '';
  return r.mode === 'ecb'
    ? 'ECB, each block on its own: ' + what + rest
    : 'CBC, IV ' + r.iv + (r.iv_drawn ? ' (drawn)' : '') + ', each block XORed with the one before: ' + what + rest;
}

async function renderModes() {
  stale.modes = false;
  const id = ++modesLatest;
  if (!modesPicture) modesPicture = samplePicture();
  const picture = modesPicture;
  showPixels('modes-plain', picture);
  $('modes-plain-caption').textContent = 'The picture, ' + picture.width + ' \u00d7 ' + picture.height + ' pixels';
  $('modes-message').textContent = '';
  unmark(['modes-iv']);
  const pixels = new Uint8Array(picture.data.buffer, picture.data.byteOffset, picture.data.length);
  for (const mode of ['ecb', 'cbc']) {
    const r = await call({
      command: 'picture', mode, width: picture.width, height: picture.height, pixels,
      iv: mode === 'cbc' ? $('modes-iv').value.trim() : '',
    }, ['pixels']);
    if (id !== modesLatest) return;
    if (r.error) {
      refusal(r.error, { iv: 'modes-iv' }, 'modes-message');
      return;
    }
    showPixels('modes-' + mode, new ImageData(new Uint8ClampedArray(r.pixels.buffer, r.pixels.byteOffset, r.pixels.length), picture.width, picture.height));
    $('modes-' + mode + '-caption').textContent = modesCaption(r);
  }
}

// A picture from the disk, read by the browser and never sent: scaled to fit 512 x 512.
async function openPicture(e) {
  const file = e.target.files && e.target.files[0];
  if (!file) return;
  let bitmap;
  hold();
  try {
    bitmap = await createImageBitmap(file);
  } catch (err) {
    $('modes-message').textContent = file.name + ': not a picture this browser can read';
    return;
  } finally {
    release();
  }
  const scale = Math.min(1, MODES_MAX / bitmap.width, MODES_MAX / bitmap.height);
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(bitmap.width * scale));
  c.height = Math.max(1, Math.round(bitmap.height * scale));
  const g = c.getContext('2d', { willReadFrequently: true });
  g.drawImage(bitmap, 0, 0, c.width, c.height);
  bitmap.close();
  modesPicture = g.getImageData(0, 0, c.width, c.height);
  renderModes();
}

// Start-up.

// Enter applies a field; in a text area of several lines, Ctrl+Enter (a table's field, which
// wraps its one line of numbers, takes Enter).
function onEnter(id, f) {
  $(id).addEventListener('keydown', (e) => {
    const lines = e.target.tagName === 'TEXTAREA' && !e.target.classList.contains('table-field');
    if (e.key === 'Enter' && (!lines || e.ctrlKey)) {
      e.preventDefault();
      f();
    }
  });
}

// f, once the calls have stopped for ms; the page is not at rest while it waits. now()
// runs f at once instead, as Enter or leaving the field does.
function debounce(f, ms) {
  let timer = null;
  const later = () => {
    if (timer === null) hold(); else clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      f();
      release();
    }, ms);
  };
  later.now = () => {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
      release();
    }
    return f();
  };
  return later;
}

async function start() {
  performance.mark('spnlab-ready');
  setupTabs();
  const later = debounce(applyConfig, 300);
  for (const id of ['sbox', 'pbox', 'keys']) {
    $(id).addEventListener('input', later);
    $(id).addEventListener('change', later.now);
  }
  onEnter('sbox', later.now);
  onEnter('pbox', later.now);
  $('network').addEventListener('change', networkChanged);
  $('use-seed').addEventListener('click', useSeed);
  onEnter('seed', useSeed);
  const traceLater = debounce(renderTrace, 200);
  $('block').addEventListener('input', traceLater);
  onEnter('block', traceLater.now);
  $('trail-kind').addEventListener('change', renderTrails);
  $('trail-top').addEventListener('change', renderTrails);
  onEnter('trail-top', renderTrails);
  $('new-secret').addEventListener('click', newSecret);
  $('reveal').addEventListener('click', revealSecret);
  onEnter('known-plain', jobButton('run-known', 'known-result', runKnown));
  jobButton('run-attack', 'attack-result', runAttack);
  jobButton('run-rate', 'rate-result', runRate);
  jobButton('search', 'search-result', searchCiphertext);
  onEnter('rounds-count', jobButton('run-rounds', 'rounds-result', runRounds));
  $('encipher').addEventListener('click', encipherMessage);
  $('decipher').addEventListener('click', decipherMessage);
  $('modes-run').addEventListener('click', renderModes);
  $('modes-sample').addEventListener('click', () => { modesPicture = null; $('modes-file').value = ''; renderModes(); });
  $('modes-file').addEventListener('change', openPicture);
  onEnter('modes-iv', renderModes);
  // Tables too wide for their box after a change of the window's width are laid out again.
  window.addEventListener('resize', debounce(() => refit(document), 100));
  // On a narrow screen the configuration starts folded, under the views.
  if (window.matchMedia('(max-width: 56rem)').matches) $('config-details').open = false;
  $('network').value = 'whitened';
  fillFields(SAMPLE);
  await applyConfig();
  document.body.dataset.ready = 'true';
}

document.body.dataset.busy = 'true';
startWorker();
