// The Modes tab against spnlab: the sample picture's colour bytes (RGB, row by row, the alpha
// left out) enciphered in ECB and in CBC as spnlab encipher --mode enciphers the same bytes, on
// 8, 16 and 64 bits; ECB's equal rows equal, CBC's not; a picture opened from the disk read in
// the page; a wrong IV and a file that is no picture refused in words.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  byName, desktop, native, setConfig, settled, showTab, unfold, useBrowser, withPage, work,
} from './common.mjs';

useBrowser();

// The pixels of a canvas of the page, as RGBA bytes.
async function pixelsOf(page, id) {
  const r = await page.evaluate((i) => {
    const c = document.getElementById(i);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let k = 0; k < d.length; ++k) s += d[k].toString(16).padStart(2, '0');
    return { width: c.width, height: c.height, hex: s };
  }, id);
  return { width: r.width, height: r.height, data: Buffer.from(r.hex, 'hex') };
}

function colours(p) {
  const out = [];
  for (let i = 0; i < p.data.length; i += 4) out.push(p.data[i], p.data[i + 1], p.data[i + 2]);
  return Buffer.from(out);
}

function rowsOf(p, from, to) {
  const rows = [];
  for (let y = from; y < to; ++y) rows.push(p.data.subarray(4 * p.width * y, 4 * p.width * (y + 1)).toString('hex'));
  return rows;
}

async function choose(page, network, key) {
  await unfold(page);
  await page.selectOption('#network', network);
  await settled(page);
  await page.fill('#keys', key);
  await page.press('#keys', 'Tab');
  await settled(page);
  assert.match(await page.textContent('#config-status'), /^Shown:/);
}

describe('the modes tab', () => {
  const cases = [
    { name: 'whitened, seed 7', width: 8, iv: '5A' },
    { name: 'heys, seed 3', width: 16, iv: '0F0F' },
    { name: 'present80', width: 64, iv: '0123456789ABCDEF', key: '00000000000000000000' },
  ];
  for (const k of cases) {
    test(`the sample picture in ECB and CBC on ${k.name}, as spnlab enciphers its bytes`, async () => {
      const dir = k.key ? join(work, 'modes-present80') : byName(k.name).dir;
      mkdirSync(dir, { recursive: true });
      const net = k.key ? ['--network', 'present80', '--key', k.key] : [...byName(k.name).net, ...byName(k.name).keyed];
      await withPage(desktop, async (page) => {
        if (k.key) await choose(page, 'present80', k.key); else await setConfig(page, byName(k.name));
        await showTab(page, 'modes');
        await page.fill('#modes-iv', k.iv);
        await page.press('#modes-iv', 'Enter');
        await settled(page);
        assert.equal(await page.textContent('#modes-message'), '');
        const plain = await pixelsOf(page, 'modes-plain');
        assert.deepEqual([plain.width, plain.height], [240, 160]);
        writeFileSync(join(dir, 'picture.rgb'), colours(plain));
        native(['encipher', '--force', ...net, 'picture.rgb', 'picture.ecb'], dir);
        native(['encipher', '--force', ...net, '--mode', 'cbc', '--iv', k.iv, 'picture.rgb', 'picture.cbc'], dir);
        const ecb = await pixelsOf(page, 'modes-ecb');
        const cbc = await pixelsOf(page, 'modes-cbc');
        assert.ok(colours(ecb).equals(readFileSync(join(dir, 'picture.ecb'))), 'ECB as spnlab encipher');
        assert.ok(colours(cbc).equals(readFileSync(join(dir, 'picture.cbc'))), 'CBC as spnlab encipher --mode cbc');
        for (const p of [ecb, cbc]) for (let i = 3; i < p.data.length; i += 4) assert.equal(p.data[i], 255);
        // Rows 10 to 29 of the sample are alike (the frame's sides and paper between): alike in
        // ECB, all different in CBC on 16 and 64 bits. On 8 bits CBC's chaining value has 256
        // values, and over a flat area it runs round a cycle: rows can come out alike again.
        assert.equal(new Set(rowsOf(plain, 10, 30)).size, 1);
        assert.equal(new Set(rowsOf(ecb, 10, 30)).size, 1);
        if (k.width > 8) assert.equal(new Set(rowsOf(cbc, 10, 30)).size, 20);
        const bytes = k.width / 8;
        const blocks = (115200 / bytes).toLocaleString('en-US');
        assert.equal(await page.textContent('#modes-ecb-caption'), `ECB, each block on its own: ${blocks} blocks of ${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`);
        assert.equal(await page.textContent('#modes-cbc-caption'), `CBC, IV 0x${k.iv}, each block XORed with the one before: ${blocks} blocks of ${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`);
        // Without an IV, each run draws one: on 64 bits two runs differ (two draws meet with
        // probability 2^-64; on 8 bits it would be 1/256).
        await page.fill('#modes-iv', '');
        await page.click('#modes-run');
        await settled(page);
        const first = await pixelsOf(page, 'modes-cbc');
        await page.click('#modes-run');
        await settled(page);
        if (k.width === 64) assert.ok(!first.data.equals((await pixelsOf(page, 'modes-cbc')).data), 'a fresh IV each run');
        assert.match(await page.textContent('#modes-cbc-caption'), /^CBC, IV 0x[0-9A-F]+ \(drawn\)/);
      });
    });
  }

  test('a picture opened from the disk, a wrong IV and a file that is no picture', async () => {
    const c = byName('whitened, seed 7');
    await withPage(desktop, async (page) => {
      await setConfig(page, c);
      await showTab(page, 'modes');
      // A picture of 7 x 3 pixels: 63 colour bytes, every one enciphered on 8 bits.
      const png = await page.evaluate(() => {
        const canvas = document.createElement('canvas');
        canvas.width = 7;
        canvas.height = 3;
        const g = canvas.getContext('2d');
        g.fillStyle = '#336699';
        g.fillRect(0, 0, 7, 3);
        g.fillStyle = '#ff0000';
        g.fillRect(2, 1, 3, 1);
        return canvas.toDataURL('image/png').split(',')[1];
      });
      await page.setInputFiles('#modes-file', { name: 'small.png', mimeType: 'image/png', buffer: Buffer.from(png, 'base64') });
      await settled(page);
      const plain = await pixelsOf(page, 'modes-plain');
      assert.deepEqual([plain.width, plain.height], [7, 3]);
      assert.equal(await page.textContent('#modes-plain-caption'), 'The picture, 7 \u00d7 3 pixels');
      writeFileSync(join(c.dir, 'small.rgb'), colours(plain));
      native(['encipher', '--force', ...c.net, 'small.rgb', 'small.ecb'], c.dir);
      assert.ok(colours(await pixelsOf(page, 'modes-ecb')).equals(readFileSync(join(c.dir, 'small.ecb'))));
      // An IV of the wrong width, in the library's words, the field marked.
      await page.fill('#modes-iv', '0x123');
      await page.press('#modes-iv', 'Enter');
      await settled(page);
      assert.equal(await page.textContent('#modes-message'), '0x123: not a block of 8 bits: give 2 hexadecimal digits');
      assert.equal(await page.getAttribute('#modes-iv', 'aria-invalid'), 'true');
      // A file that is no picture.
      await page.setInputFiles('#modes-file', { name: 'notes.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
      await settled(page);
      assert.equal(await page.textContent('#modes-message'), 'notes.png: not a picture this browser can read');
      // The sample again.
      await page.fill('#modes-iv', '');
      await page.click('#modes-sample');
      await settled(page);
      assert.equal(await page.textContent('#modes-message'), '');
      assert.deepEqual([(await pixelsOf(page, 'modes-plain')).width], [240]);
    });
  });
});
