// Measures the page in headless chromium: its size, the time from the start of loading to the
// first trace drawn (performance marks first-trace, when the drawing is in the page, and
// first-trace-painted, once the frame that shows it has been painted), and the time of the
// differential attack on 5000 chosen pairs on Heys' cipher (the measure attack: making the
// pairs, enciphering them, the attack and its drawing). Each is the median of many fresh
// loads (or runs), with the range.
//
// Run in web/, once the page is built and npm ci has run:  node timings.mjs [runs]
import { statSync } from 'node:fs';
import { launch, openPage, pagePath } from './test/browser.mjs';

const runs = Number(process.argv[2] ?? 15);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const summary = (xs) => `${median(xs).toFixed(0)} ms (${Math.min(...xs).toFixed(0)}\u2013${Math.max(...xs).toFixed(0)})`;

const browser = await launch();
const ready = [];
const drawn = [];
const painted = [];
const attack = [];
const library = [];
try {
  for (let i = 0; i < runs; ++i) {
    const { context, page } = await openPage(browser, { width: 1280, height: 800 });
    await page.waitForFunction(() => performance.getEntriesByName('first-trace-painted').length === 1);
    const marks = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])));
    ready.push(marks['spnlab-ready']);
    drawn.push(marks['first-trace']);
    painted.push(marks['first-trace-painted']);
    await page.selectOption('#network', 'heys');
    await page.click('#tab-attacks');
    await page.fill('#attack-pairs', '5000');
    await page.fill('#attack-seed', String(100 + i));
    await page.click('#run-attack');
    await page.locator('#attack-winner').waitFor();
    attack.push(await page.evaluate(() => performance.getEntriesByName('attack').at(-1).duration));
    // The library's call alone, on the same request.
    library.push(await page.evaluate((seed) => {
      const t0 = performance.now();
      call({ command: 'attack', statistic: 'differential', pairs: 5000, seed: String(seed) });
      return performance.now() - t0;
    }, 100 + i));
    await context.close();
  }
} finally {
  await browser.close();
}
console.log(`page: ${pagePath}, ${statSync(pagePath).size} bytes`);
console.log(`runs: ${runs}, chromium headless, 1280x800`);
console.log(`load to the library ready: ${summary(ready)}`);
console.log(`load to the first trace drawn: ${summary(drawn)}, painted: ${summary(painted)}`);
console.log(`5000-pair differential attack on Heys' cipher, drawn: ${summary(attack)}; the library's call alone: ${summary(library)}`);
