// The real ciphers in the page against their designers' test vectors and against spnlab: a
// 64-bit block traced under a master key, the round keys its schedule gives, the trace table
// and the drawing, and the S-box tables of PRESENT and GIFT-64.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { desktop, enter, nativeJson, rows, settled, showTab, useBrowser, withPage } from './common.mjs';

useBrowser();

// The designers' known answers: plaintext, master key, ciphertext.
const vectors = [
  { network: 'present80', plain: '0000000000000000', key: '00000000000000000000', cipher: '5579C1387B228445' },
  { network: 'present80', plain: 'FFFFFFFFFFFFFFFF', key: 'FFFFFFFFFFFFFFFFFFFF', cipher: '3333DCD3213210D2' },
  { network: 'gift64', plain: '0000000000000000', key: '00000000000000000000000000000000', cipher: 'F62BC3EF34F775AC' },
  { network: 'gift64', plain: 'FEDCBA9876543210', key: 'FEDCBA9876543210FEDCBA9876543210', cipher: 'C1B71F66160FF587' },
];

async function unfold(page) {
  if (!(await page.locator('#config-details').evaluate((d) => d.open))) await page.click('#config-details summary');
}

async function choose(page, network, key) {
  await unfold(page);
  await page.selectOption('#network', network);
  await settled(page);
  await page.fill('#keys', key);
  await page.press('#keys', 'Tab');
  await settled(page);
  assert.match(await page.textContent('#config-status'), /^Shown:/);
  assert.equal(await page.textContent('#keys-message'), '');
}

describe('the real ciphers', () => {
  test('the known answers traced under the master key, with the round keys shown', async () => {
    await withPage(desktop, async (page) => {
      // The main thread's long tasks meanwhile: drawing a whole 64-bit cipher must not hold it.
      await page.evaluate(() => {
        window.longestTask = 0;
        new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
        }).observe({ type: 'longtask' });
      });
      for (const v of vectors) {
        await choose(page, v.network, v.key);
        await enter(page, '#block', '0x' + v.plain);
        const shown = await rows(page, '#trace-table');
        assert.equal(shown[0][1], '0x' + v.plain, v.network);
        assert.equal(shown[shown.length - 1][1], '0x' + v.cipher, v.network + ' under ' + v.key);
        // Every step as spnlab traces it, and the round keys spnlab's schedule gives.
        const expected = nativeJson(['trace', '--network', v.network, '--key', v.key, '0x' + v.plain]);
        assert.deepEqual(shown.slice(1).map((r) => [r[0], r[1]]), expected.traces[0].encipher.map((s) => [s.step, s.value]));
        const status = await page.textContent('#config-status');
        for (const [i, k] of expected.keys.entries()) assert.ok(status.includes('K' + (i + 1) + ' = ' + k), 'K' + (i + 1));
        const drawn = await page.$$eval('#trace-figure g.row', (gs) => gs.map((g) => g.lastChild.textContent));
        assert.equal(drawn.length, expected.traces[0].encipher.length + 1);
        assert.equal(drawn[drawn.length - 1], '0x' + v.cipher);
        assert.equal(await page.textContent('#deciphering'),
          'Deciphering 0x' + v.cipher + ': ' + expected.traces[0].decipher.map((s) => s.step + ' ' + s.value).join(', ') + '.');
      }
      const longest = await page.evaluate(() => window.longestTask);
      assert.ok(longest < 100, `a task of ${longest} ms on the main thread`);
      console.log(`longest main-thread task over the 64-bit traces: ${longest.toFixed(0)} ms`);
    });
  });

  test('the S-box tables of PRESENT and GIFT-64', async () => {
    await withPage(desktop, async (page) => {
      for (const network of ['present80', 'gift64']) {
        await choose(page, network, network === 'gift64' ? '0'.repeat(32) : '0'.repeat(20));
        await showTab(page, 'sbox');
        const expected = nativeJson(['sbox', '--network', network]);
        for (const name of ['ddt', 'lat']) {
          const cells = await page.$$eval(`#${name} tbody tr`, (trs) => trs.map((tr) => Array.from(tr.querySelectorAll('td'), (td) => Number(td.textContent))));
          assert.deepEqual(cells, expected[name], network + ' ' + name);
        }
        await showTab(page, 'trace');
      }
    });
  });

  test('a master key of the wrong length is refused in its field', async () => {
    await withPage(desktop, async (page) => {
      await unfold(page);
      await page.selectOption('#network', 'present80');
      await settled(page);
      await page.fill('#keys', '0123');
      await page.press('#keys', 'Tab');
      await settled(page);
      assert.equal(await page.textContent('#keys-message'), 'the PRESENT-80 key is 20 hexadecimal digits, not 4');
      assert.match(await page.textContent('#config-status'), /^Not applied/);
    });
  });
});
