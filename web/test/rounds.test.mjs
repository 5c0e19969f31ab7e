// The best trail over R rounds in the Trails tab against spnlab differential and linear
// --rounds R --table --json: every row's weight and proof, the trail round by round and its
// drawing, for PRESENT and GIFT-64 and for the configuration's network; a time limit that stops
// the search says so with its bound; the fields refuse in spnlab's words; and the search runs
// in the worker, the page's thread free, with Cancel.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { byName, desktop, nativeJson, refusalReason, rows, setConfig, settled, showTab, useBrowser, withPage } from './common.mjs';

useBrowser();

const bits = (w) => (Math.abs(w - Math.round(w)) < 1e-9 ? String(Math.round(w)) : w.toFixed(3));
const hexOf = (width, v) => (typeof v === 'string' ? v : '0x' + v.toString(16).toUpperCase().padStart(width / 4, '0'));

async function search(page, network, kind, rounds, seconds = '30') {
  await page.selectOption('#rounds-network', network);
  await page.selectOption('#rounds-kind', kind);
  await page.fill('#rounds-count', String(rounds));
  await page.fill('#rounds-seconds', seconds);
  await page.click('#run-rounds');
  await settled(page);
}

// What the page shows against spnlab's JSON for the same search.
async function assertAsNative(page, args, width) {
  const expected = nativeJson([...args, '--table']);
  const diff = expected.statistic === 'differential';
  const shown = await rows(page, '#rounds-table');
  assert.deepEqual(shown.map((r) => r.slice(0, 3)),
    expected.rows.map((r) => [String(r.rounds), bits(r.weight), r.optimal ? 'optimal' : 'no']));
  const best = expected.rows[expected.rows.length - 1];
  const trail = await rows(page, '#rounds-trail');
  assert.deepEqual(trail, best.trail.rounds.map((r, i) => [String(i + 1), hexOf(width, r.in), bits(r.weight),
    r.sboxes.map((b) => 'S' + b.position + ' ' + b.in.toString(16).toUpperCase() + '\u2192' + b.out.toString(16).toUpperCase() + ' ' +
      (diff ? b.count + '/16' : (b.lat > 0 ? '+' : '') + b.lat)).join(', ')]));
  const summary = await page.textContent('#rounds-summary');
  assert.ok(summary.includes('weight ' + bits(best.weight) + ', '), summary);
  assert.ok(summary.endsWith('optimal, proved by the search.'), summary);
  return best;
}

describe('the best trail over R rounds', () => {
  test('PRESENT, GIFT-64 and the configuration\u2019s network as spnlab finds them, drawn', async () => {
    await withPage(desktop, async (page) => {
      await showTab(page, 'trails');
      const cases = [
        { network: 'present80', kind: 'differential', rounds: 5, steps: 5 * 3 + 1 },
        { network: 'gift64', kind: 'linear', rounds: 6, steps: 6 * 4 },
      ];
      for (const c of cases) {
        await search(page, c.network, c.kind, c.rounds);
        await assertAsNative(page, [c.kind, '--network', c.network, '--rounds', String(c.rounds)], 64);
        // A row for the input and one after every step of the rounds (a cut PRESENT's last key too).
        assert.equal(await page.locator('#rounds-figure g.row').count(), c.steps + 1, c.network);
      }
      // Heys' cipher of the configuration, its last round without a P-layer.
      await setConfig(page, byName('heys, seed 3'));
      await showTab(page, 'trails');
      await search(page, '', 'differential', 4);
      const heys = byName('heys, seed 3');
      await assertAsNative(page, ['differential', ...heys.net, '--rounds', '4'], 16);
    });
  });

  test('a time limit stops the search with the bound it proved; the fields refuse as spnlab does', async () => {
    await withPage(desktop, async (page) => {
      await showTab(page, 'trails');
      // GIFT-64's linear trails to 28 rounds take seconds on one core.
      await search(page, 'gift64', 'linear', 28, '0.2');
      const summary = await page.textContent('#rounds-summary');
      assert.match(summary, /the time limit stopped the search; every 28-round trail weighs (at least|more than) [0-9.]+\.$/);
      assert.ok(!summary.includes('optimal'), summary);
      const bound = Number(/weighs (?:at least|more than) ([0-9.]+)\.$/.exec(summary)[1]);
      assert.ok(bound <= 79, `a bound of ${bound} above the best weight, 79`);
      assert.ok((await rows(page, '#rounds-table')).some((r) => r[2] === 'no'));
      for (const [network, rounds] of [['gift64', '29'], ['present80', '0']]) {
        await search(page, network, 'differential', rounds);
        assert.equal(await page.textContent('#rounds-message'),
          refusalReason(['differential', '--network', network, '--rounds', rounds], '--rounds'));
        assert.equal(await page.getAttribute('#rounds-count', 'aria-invalid'), 'true');
      }
      await search(page, 'present80', 'differential', 3, 'soon');
      assert.equal(await page.textContent('#rounds-message'),
        refusalReason(['differential', '--network', 'present80', '--rounds', '3', '--limit-seconds', 'soon'], '--limit-seconds'));
    });
  });

  test('the search holds no task of the page\u2019s thread, and Cancel stops the page waiting', async () => {
    await withPage(desktop, async (page) => {
      await showTab(page, 'trails');
      await page.evaluate(() => {
        window.longestTask = 0;
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
        }).observe({ type: 'longtask' });
      });
      await page.selectOption('#rounds-network', 'gift64');
      await page.selectOption('#rounds-kind', 'linear');
      await page.fill('#rounds-count', '28');
      await page.fill('#rounds-seconds', '1');
      await page.click('#run-rounds');
      await page.locator('#rounds-result button.cancel').waitFor();
      assert.equal(await page.getAttribute('#run-rounds', 'aria-disabled'), 'true');
      await page.click('#rounds-result button.cancel');
      assert.equal(await page.textContent('#rounds-result'), 'Cancelled.');
      assert.equal(await page.getAttribute('#run-rounds', 'aria-disabled'), 'false');
      await settled(page);
      // The next search follows once the worker is done with the one cancelled.
      await search(page, 'present80', 'linear', 4);
      await assertAsNative(page, ['linear', '--network', 'present80', '--rounds', '4'], 64);
      const longest = await page.evaluate(() => window.longestTask);
      assert.ok(longest < 50, `a task of ${longest} ms on the page's thread`);
    });
  });
});
