// The page never freezes: the library runs in a worker, and no action holds the page's main
// thread over 100 ms (its tasks as the long-task observer sees them, from the start of
// loading), at the defaults and at the largest inputs the page takes; a long computation
// shows how far it is and stops on Cancel; a second press while one runs starts no second.
// CTest runs this file alone (RUN_SERIAL), as other browsers on the same CPUs would lengthen
// the page's tasks.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { byName, desktop, setConfig, settled, showTab, unfold, useBrowser, withPage, work } from './common.mjs';

useBrowser();

const LIMIT = 100; // ms

// Runs each action and its consequences to rest, and the longest main-thread task from its
// start: every one under LIMIT.
async function measured(page, t, actions) {
  const figures = [];
  for (const [what, act] of actions) {
    const start = await page.evaluate(() => performance.now());
    await act();
    await settled(page);
    const tasks = await page.evaluate((from) => longTasks.filter((e) => e.start >= from).map((e) => e.duration), start);
    const longest = tasks.length ? Math.max(...tasks) : 0;
    figures.push([what, longest]);
    t.diagnostic(`${what}: longest main-thread task ${longest ? longest.toFixed(0) + ' ms' : 'under 50 ms'}`);
  }
  for (const [what, longest] of figures) assert.ok(longest < LIMIT, `${what}: a main-thread task of ${longest.toFixed(0)} ms`);
}

// The requests the page makes from now on, in window.asked.
async function countRequests(page) {
  await page.evaluate(() => {
    if (!window.asked) {
      const real = call;
      call = (request, binary) => {
        window.asked.push(request);
        return real(request, binary);
      };
    }
    window.asked = [];
  });
}

const heys = byName('heys, seed 3');
const whitened = byName('whitened, seed 7');
const click = (page, selector) => () => page.click(selector);

describe('no action holds the page', () => {
  test('at the defaults', async (t) => {
    await withPage(desktop, async (page) => {
      const loading = await page.evaluate(() => longTasks.map((e) => e.duration));
      t.diagnostic(`loading: longest main-thread task ${loading.length ? Math.max(...loading).toFixed(0) + ' ms' : 'under 50 ms'}`);
      assert.ok(loading.every((d) => d < LIMIT), `loading: ${loading}`);
      await measured(page, t, [
        ['Heys\u2019 cipher chosen', () => setConfig(page, heys)],
        ['an input bit flipped', click(page, '#trace-figure [data-bit="10"]')],
        ['the S-box tables', () => showTab(page, 'sbox')],
        ['the best 10 characteristics', () => showTab(page, 'trails')],
        ['the best 10 linear trails', () => page.selectOption('#trail-kind', 'linear')],
        ['the attacks\u2019 tab', () => showTab(page, 'attacks')],
        ['the differential attack, 5000 pairs', click(page, '#run-attack')],
        ['the linear attack, 5000 pairs', async () => { await page.selectOption('#attack-kind', 'linear'); await page.click('#run-attack'); }],
        ['the differential success rate, 6 points of 20 trials', click(page, '#run-rate')],
        // Pressed twice 300 ms apart, as it once ran twice and held the page 4 s.
        ['the linear success rate, 6 points of 20 trials, pressed twice', async () => {
          await countRequests(page);
          await page.selectOption('#rate-kind', 'linear');
          await page.click('#run-rate');
          await page.waitForTimeout(300);
          await page.$eval('#run-rate', (b) => b.click());
        }],
        ['the whitened cipher chosen', async () => {
          // The success rate above ran once, to its end.
          const runs = await page.evaluate(() => asked.filter((r) => r.command === 'experiment' && r.state === undefined && r.point === 0).length);
          assert.equal(runs, 1, 'runs of the success rate started');
          assert.equal(await page.locator('#rate-table tbody tr').count(), 6);
          await setConfig(page, whitened);
        }],
        ['the known-plaintext search', click(page, '#run-known')],
        ['the text tab', () => showTab(page, 'text')],
        ['the message enciphered', click(page, '#encipher')],
        ['the ciphertext-only search', click(page, '#search')],
        ['the ciphertext deciphered', click(page, '#decipher')],
        ['the modes tab, the sample picture in ECB and CBC', () => showTab(page, 'modes')],
      ]);
    });
  });

  test('at the largest inputs the page takes', async (t) => {
    // 65,536 characters of three bytes each: 196,608 bytes of text.
    const longest = '\u20ac'.repeat(65536);
    await withPage(desktop, async (page) => {
      await setConfig(page, heys);
      await showTab(page, 'trails');
      await measured(page, t, [
        ['the best 100 characteristics', async () => { await page.fill('#trail-top', '100'); await page.press('#trail-top', 'Enter'); }],
        ['the best 100 linear trails', () => page.selectOption('#trail-kind', 'linear')],
        ['the attacks\u2019 tab', () => showTab(page, 'attacks')],
        ['the differential attack, 1,048,576 pairs', async () => { await page.fill('#attack-pairs', '1048576'); await page.click('#run-attack'); }],
        ['the linear attack, 1,048,576 pairs (65,536 counters)', async () => { await page.selectOption('#attack-kind', 'linear'); await page.click('#run-attack'); }],
        ['the linear success rate, 32 points of 1000 trials of 65,536 pairs, 1.5 s of it', async () => {
          await page.selectOption('#rate-kind', 'linear');
          await page.fill('#rate-trials', '1000');
          await page.fill('#rate-pairs', Array(32).fill('65536').join(' '));
          await page.click('#run-rate');
          await page.waitForTimeout(1500);
          await page.click('#rate-result button.cancel');
        }],
        ['the whitened cipher chosen', () => setConfig(page, whitened)],
        ['the known-plaintext search, 196,608 bytes', async () => { await page.fill('#known-plain', longest); await page.click('#run-known'); }],
        ['the text tab', () => showTab(page, 'text')],
        ['196,608 bytes enciphered', async () => { await page.fill('#message', longest); await page.click('#encipher'); }],
        ['their ciphertext-only search', click(page, '#search')],
        ['their deciphering', click(page, '#decipher')],
      ]);
      assert.equal(await page.textContent('#deciphered'), 'Deciphered under the configuration\u2019s key: ' + longest);
    });
  });

  test('the largest picture the modes tab takes, on PRESENT-80', async (t) => {
    await withPage(desktop, async (page) => {
      // A picture of 700 x 700 pixels of noise, made before anything is measured, and given to
      // the file field as a file on the disk (as a learner's would be).
      const large = join(work, 'large.png');
      writeFileSync(large, Buffer.from(await page.evaluate(() => {
        const c = document.createElement('canvas');
        c.width = 700;
        c.height = 700;
        const g = c.getContext('2d');
        const d = g.createImageData(700, 700);
        for (let i = 0; i < d.data.length; ++i) d.data[i] = (i * 2654435761) >>> 24;
        g.putImageData(d, 0, 0);
        return c.toDataURL('image/png').split(',')[1];
      }), 'base64'));
      await measured(page, t, [
        ['PRESENT-80 chosen', async () => {
          await page.selectOption('#network', 'present80');
          await settled(page);
        }],
        ['the modes tab on PRESENT-80', () => showTab(page, 'modes')],
        ['a picture of 700 x 700 pixels opened, scaled to 512 x 512, in ECB and CBC on PRESENT-80', async () => {
          await page.setInputFiles('#modes-file', large);
          await settled(page);
          assert.equal(await page.textContent('#modes-plain-caption'), 'The picture, 512 \u00d7 512 pixels');
        }],
      ]);
    });
  });
});

describe('long computations', () => {
  test('the success rate shows how far it is, and Cancel stops it between two pieces', async () => {
    await withPage(desktop, async (page) => {
      await setConfig(page, heys);
      await showTab(page, 'attacks');
      await page.selectOption('#rate-kind', 'linear');
      await page.fill('#rate-trials', '1000');
      await page.fill('#rate-pairs', '65536 65536');
      await page.click('#run-rate');
      const progress = () => page.$eval('#rate-result progress', (p) => ({ value: p.value, max: p.max }));
      const status = page.locator('#rate-result .progress [role=status], #rate-result .progress');
      await page.waitForFunction(() => document.querySelector('#rate-result progress')?.value > 0);
      const first = await progress();
      assert.equal(first.max, 2000);
      await page.waitForFunction((v) => document.querySelector('#rate-result progress').value > v, first.value);
      const second = await progress();
      assert.ok(second.value > first.value && second.value < 2000, `${first.value}, then ${second.value} of 2000 trials`);
      assert.match(await status.first().textContent(), /\d+ of 2000 trials \(65536 pairs: \d+ of 1000\)/);
      assert.equal(await page.getAttribute('#run-rate', 'aria-disabled'), 'true');
      const asked = Date.now();
      await page.click('#rate-result button.cancel');
      await settled(page);
      const stopped = Date.now() - asked;
      assert.ok(stopped < 1000, `stopped ${stopped} ms after Cancel`);
      assert.match(await page.textContent('#rate-stopped'), /^Cancelled after \d+ of 2000 trials: the points finished are shown\.$/);
      assert.equal(await page.locator('#rate-result progress').count(), 0);
      assert.equal(await page.getAttribute('#run-rate', 'aria-disabled'), 'false');
      // Runs again once stopped.
      await page.fill('#rate-trials', '2');
      await page.fill('#rate-pairs', '40');
      await page.click('#run-rate');
      await settled(page);
      assert.equal(await page.locator('#rate-table tbody tr').count(), 1);
    });
  });

  test('an attack pressed twice runs once; Cancel stops the page waiting for it; the next follows', async () => {
    await withPage(desktop, async (page) => {
      await setConfig(page, whitened);
      await showTab(page, 'attacks');
      await countRequests(page);
      // The longest single request: the differential attack on 1,048,576 pairs of the
      // whitened cipher, its button pressed twice from the keyboard.
      await page.fill('#attack-pairs', '1048576');
      await page.focus('#run-attack');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => asked.filter((r) => r.command === 'attack').length), 1, 'attacks asked for');
      await page.locator('#attack-result button.cancel').click();
      assert.equal(await page.textContent('#attack-result'), 'Cancelled.');
      assert.equal(await page.getAttribute('#run-attack', 'aria-disabled'), 'false');
      await page.fill('#attack-pairs', '300');
      await page.click('#run-attack');
      await settled(page);
      assert.match(await page.textContent('#attack-result'), /300 chosen pairs/);
    });
  });
});
