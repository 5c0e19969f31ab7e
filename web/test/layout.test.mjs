// The page's layout at a desktop's size (1280x800) and a phone's (360x740): every number can
// be read without zooming, in every tab filled with what it shows at its widest (Heys'
// cipher with a bit flipped, its linear trails with their key bits, the attacks' charts and
// tables, the text search): no text under 11 px, drawings never scaled down, nothing cut
// sideways (an element's content no wider than its visible width), the levels' names of a
// chart clear of its bars, an S-box's label inside its box, every network's name whole in its
// selector, numbers kept with their unit. Then the page at 200 % zoom, the keyboard, and one
// file that fetches nothing.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pagePath } from './browser.mjs';
import {
  byName, desktop, phone, setConfig, settled, showTab, unfold, useBrowser, withPage, work,
} from './common.mjs';

useBrowser();

const LEGIBLE = 11; // px

// What cannot be read inside the element where, as a list of sentences, with what was
// measured. Runs in the page.
function inspect({ where, legible }) {
  const root = document.querySelector(where);
  const problems = [];
  const name = (e) => e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ')[0] : '') +
    (e.closest('[id]') ? ' in #' + e.closest('[id]').id : '');
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden' && !e.closest('.sr-only');
  const box = (e) => e.getBoundingClientRect();
  const scaleOf = (svg) => box(svg).width / svg.viewBox.baseVal.width;
  let smallest = Infinity;
  // Text no smaller than legible, as drawn: an SVG's text at its drawing's scale.
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const node = walker.currentNode;
    const e = node.parentElement;
    if (!node.textContent.trim() || !shown(e) || e.closest('title, option')) continue;
    const size = parseFloat(getComputedStyle(e).fontSize) * (e instanceof SVGElement ? scaleOf(e.ownerSVGElement) : 1);
    smallest = Math.min(smallest, size);
    if (size < legible - 0.01) problems.push(`${name(e)}: "${node.textContent.trim().slice(0, 30)}" at ${size.toFixed(1)} px`);
    // A number and its unit together: no plain space before a per cent sign.
    if (/\d %/.test(node.textContent)) problems.push(`${name(e)}: "${node.textContent.trim().slice(0, 40)}" can break before its %`);
  }
  // The names beside the values of a table laid out as blocks.
  for (const td of root.querySelectorAll('table.stacked td')) {
    if (!shown(td)) continue;
    const size = parseFloat(getComputedStyle(td, '::before').fontSize);
    smallest = Math.min(smallest, size);
    if (size < legible - 0.01) problems.push(`${name(td)}: its column's name at ${size.toFixed(1)} px`);
  }
  // Nothing cut sideways: what scrolls or clips shows all of its width.
  for (const e of root.querySelectorAll('*')) {
    if (!shown(e) || e.matches('input, textarea, select, option')) continue;
    const o = getComputedStyle(e).overflowX;
    if (o !== 'visible' && e.scrollWidth > e.clientWidth + 1) problems.push(`${name(e)}: ${e.scrollWidth} px of content in ${e.clientWidth} px`);
  }
  // Tables and drawings inside their boxes.
  for (const e of root.querySelectorAll('table.data, table.heat, svg')) {
    if (!shown(e)) continue;
    const parent = e.parentElement;
    const inner = box(parent).right - parseFloat(getComputedStyle(parent).borderRightWidth);
    if (box(e).right > inner + 1) problems.push(`${name(e)}: ends at ${box(e).right.toFixed(0)} px, its box at ${inner.toFixed(0)} px`);
  }
  const figures = [];
  for (const svg of root.querySelectorAll('svg')) {
    if (!shown(svg)) continue;
    const scale = scaleOf(svg);
    if (scale < 0.999) problems.push(`${name(svg)}: drawn at ${(100 * scale).toFixed(0)} %`);
    figures.push(`${name(svg)} ${box(svg).width.toFixed(0)}/${svg.parentElement.clientWidth} px`);
    // Every text inside its drawing; an S-box's label inside its S-box.
    for (const t of svg.querySelectorAll('text')) {
      const b = box(t);
      const s = box(svg);
      if (b.left < s.left - 0.5 || b.right > s.right + 0.5) problems.push(`${name(svg)}: "${t.textContent}" runs out of the drawing`);
    }
    for (const rect of svg.querySelectorAll('rect.sbox')) {
      const label = rect.nextElementSibling;
      if (label && label.tagName === 'text' && box(label).width > box(rect).width) problems.push(`${name(svg)}: S-box label "${label.textContent}" wider than its box`);
    }
    // A chart's levels named clear of its bars and of each other.
    const bars = Array.from(svg.querySelectorAll('rect.bar'), box);
    const names = Array.from(svg.querySelectorAll('text.level-name'));
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    names.forEach((n, i) => {
      if (bars.some((b) => meets(box(n), b))) problems.push(`${name(svg)}: "${n.textContent}" over a bar`);
      for (const m of names.slice(i + 1)) if (meets(box(n), box(m))) problems.push(`${name(svg)}: "${n.textContent}" over "${m.textContent}"`);
    });
  }
  const tables = [];
  for (const t of root.querySelectorAll('table.data, table.heat')) {
    if (shown(t)) tables.push(`${name(t)} ${box(t).width.toFixed(0)}/${t.parentElement.clientWidth} px${t.classList.contains('stacked') ? ' as blocks' : ''}`);
  }
  return { problems, smallest: Number(smallest.toFixed(1)), figures, tables };
}

async function check(page, t, where, what) {
  await settled(page);
  const r = await page.evaluate(inspect, { where, legible: LEGIBLE });
  t.diagnostic(`${what}: smallest text ${r.smallest} px; ${r.figures.join(', ') || 'no drawing'}; ${r.tables.join(', ') || 'no table'}`);
  assert.deepEqual(r.problems, [], what);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${what}: the page scrolls sideways`);
}

const shots = join(work, 'screenshots');
mkdirSync(shots, { recursive: true });
const pngSize = (buf) => ({ width: buf.readUInt32BE(16), height: buf.readUInt32BE(20) });

describe('every number can be read without zooming', () => {
  for (const vp of [desktop, phone]) {
    test(`at ${vp.width}\u00d7${vp.height}`, async (t) => {
      await withPage(vp, async (page) => {
        const at = `${vp.width} px`;
        const file = join(shots, `page-${vp.width}x${vp.height}.png`);
        await page.screenshot({ path: file });
        assert.deepEqual(pngSize(readFileSync(file)), vp);
        // Every tab usable, none wider than the screen; on a phone the configuration starts
        // folded, under the views.
        for (const tab of ['sbox', 'trails', 'attacks', 'modes', 'text', 'trace']) {
          await showTab(page, tab);
          const wide = await page.evaluate(() => document.documentElement.scrollWidth);
          assert.ok(wide <= vp.width, `${tab}: the page is ${wide}px wide in ${vp.width}px`);
        }
        assert.equal(await page.evaluate(() => document.getElementById('config-details').open), vp.width >= 900);
        await check(page, t, 'main', `${at}, trace of the whitened cipher`);
        // Unfolded on a phone, its fields show.
        await setConfig(page, byName('heys, seed 3'));
        assert.ok(await page.isVisible('#sbox'));
        await page.click('#trace-figure [data-bit="10"]');
        await check(page, t, 'main', `${at}, Heys' trace with bit 10 flipped`);
        // Every network's name whole in the selector, the configuration unfolded.
        await unfold(page);
        const cut = await page.$eval('#network', (s) => {
          const out = [];
          const room = s.getBoundingClientRect().width;
          const first = s.value;
          for (const o of s.options) {
            s.value = o.value;
            s.style.width = 'auto';
            s.style.maxWidth = 'none';
            const natural = s.getBoundingClientRect().width;
            s.style.width = '';
            s.style.maxWidth = '';
            if (natural > room + 0.5) out.push(`${o.text}: ${natural.toFixed(0)} px in ${room.toFixed(0)} px`);
          }
          s.value = first;
          return out;
        });
        assert.deepEqual(cut, [], 'the network selector cuts a name');
        await check(page, t, '#config', `${at}, the configuration`);
        await showTab(page, 'sbox');
        await check(page, t, 'main', `${at}, S-box tables`);
        await showTab(page, 'trails');
        await page.selectOption('#trail-kind', 'linear');
        await check(page, t, 'main', `${at}, Heys' linear trails`);
        await showTab(page, 'attacks');
        await page.click('#run-attack');
        await check(page, t, 'main', `${at}, the differential attack's 256 counters`);
        await page.selectOption('#attack-kind', 'linear');
        await page.fill('#attack-pairs', '2000');
        await page.click('#run-attack');
        await page.fill('#rate-trials', '2');
        await page.fill('#rate-pairs', '50 100 200 500 1000 2000 5000 10000 20000 50000 65536');
        await page.click('#run-rate');
        await check(page, t, 'main', `${at}, the linear attack's best 64 counters and a success rate of 11 points`);
        await setConfig(page, byName('whitened, seed 7'));
        await page.click('#run-known');
        await check(page, t, 'main', `${at}, the known-plaintext search`);
        await showTab(page, 'text');
        await page.click('#encipher');
        await settled(page);
        await page.click('#search');
        await check(page, t, 'main', `${at}, the ciphertext-only search`);
        await showTab(page, 'modes');
        await check(page, t, 'main', `${at}, the modes tab`);
      });
    });
  }
});

describe('layout, keyboard and loading', () => {
  test('at 200 % zoom the page reflows into one column', async () => {
    await withPage({ width: 640, height: 400 }, async (page) => {
      for (const tab of ['trace', 'sbox', 'trails', 'attacks', 'modes', 'text']) {
        await showTab(page, tab);
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 640, tab);
      }
      const config = await page.locator('#config').boundingBox();
      const main = await page.locator('main').boundingBox();
      assert.ok(main.y >= config.y + config.height, 'the views come under the configuration');
      await page.screenshot({ path: join(shots, 'page-zoom-200.png') });
    }, { deviceScaleFactor: 2 });
  });

  test('the tabs by the arrow keys, round from the last to the first, and the focus visible', async () => {
    await withPage(desktop, async (page) => {
      const focused = () => page.evaluate(() => document.activeElement.id);
      await page.focus('#tab-trace');
      await page.keyboard.press('ArrowRight');
      await settled(page);
      assert.equal(await focused(), 'tab-sbox');
      assert.equal(await page.getAttribute('#tab-sbox', 'aria-selected'), 'true');
      assert.ok(await page.isVisible('#ddt'));
      await page.keyboard.press('End');
      await settled(page);
      assert.equal(await focused(), 'tab-text');
      assert.ok(await page.isVisible('#message'));
      // ArrowRight from the last tab goes round to the first, ArrowLeft from the first back.
      await page.keyboard.press('ArrowRight');
      await settled(page);
      assert.equal(await focused(), 'tab-trace');
      assert.equal(await page.getAttribute('#tab-trace', 'aria-selected'), 'true');
      assert.ok(await page.isVisible('#trace-figure'));
      assert.ok(await page.isHidden('#panel-text'));
      await page.keyboard.press('ArrowLeft');
      await settled(page);
      assert.equal(await focused(), 'tab-text');
      assert.ok(await page.isVisible('#message'));
      await page.keyboard.press('Home');
      await settled(page);
      assert.ok(await page.isVisible('#trace-figure'));
      // Tab from the last tab reaches the panel's first control; the focus ring shows.
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'block');
      const ring = await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return { style: s.outlineStyle, width: parseFloat(s.outlineWidth) };
      });
      assert.equal(ring.style, 'solid');
      assert.ok(ring.width >= 2);
      // A button reached by the keyboard and pressed by it.
      await showTab(page, 'attacks');
      await page.focus('#reveal');
      await page.keyboard.press('Enter');
      await settled(page);
      assert.match(await page.textContent('#secret-shown'), /^key 0x[0-9A-F]{4}/);
    });
  });

  test('one file: nothing fetched, the WebAssembly inside, the worker started from the page', async () => {
    await withPage(desktop, async (page, opened) => {
      // The worker's script is a blob: URL the page makes of its own text.
      const foreign = opened.requests.filter((u) => !u.startsWith('file:') && !u.startsWith('data:') && !u.startsWith('blob:'));
      assert.deepEqual(foreign, []);
      assert.equal(opened.requests.filter((u) => u.startsWith('file:')).length, 1);
      assert.ok(readFileSync(pagePath, 'utf8').includes('data:application/octet-stream;base64,'));
      assert.equal(page.workers().length, 1, 'the library runs in a worker');
      const marks = await page.evaluate(() => performance.getEntriesByName('first-trace').length);
      assert.equal(marks, 1);
    });
  });
});
