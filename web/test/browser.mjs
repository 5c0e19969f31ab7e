// The page in Debian's chromium, driven by playwright-core: opened from file://, with every
// host name answered "not found" so that nothing leaves the machine. The tests, the
// screenshots and the timings share it.
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '../..');
export const pagePath = resolve(process.env.PAGE ?? resolve(root, 'build/web/spnlab.html'));

export async function launch() {
  if (!existsSync(pagePath)) throw new Error(`no page at ${pagePath}: cmake --workflow --preset web builds it`);
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // Chromium looks hosts up even with nothing to fetch; this answers every lookup locally.
    args: ['--host-resolver-rules=MAP * ~NOTFOUND'],
    // Chromium's sandbox does not run as root.
    chromiumSandbox: process.getuid() !== 0,
  });
}

// A new page at the viewport, once the page has drawn its first trace and is at rest. errors
// collects the page's uncaught errors and console errors, requests every URL it asked for;
// the page's longTasks, every task of its main thread over 50 ms from the start of loading
// (the long-task observer's entries: startTime and duration, in ms).
export async function openPage(browser, viewport, options = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true, ...options });
  await context.addInitScript(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: 'longtask', buffered: true });
  });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(pathToFileURL(pagePath).href);
  await page.locator('body[data-ready=true][data-busy=false]').waitFor({ timeout: 60_000 });
  return { context, page, errors, requests };
}
