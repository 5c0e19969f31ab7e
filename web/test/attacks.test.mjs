// The Attacks tab against spnlab: the differential and linear last-round attacks on the pairs
// the page makes under its hidden keys, once revealed, give spnlab's winner, counters and
// expected counts on the same pairs, whose files the page saves as spnlab chosen writes them;
// the known-plaintext search gives spnlab's keys; the success rates are those of each trial
// redone with spnlab, with their intervals; the fields refuse what is out of range with
// spnlab's words where spnlab has the same field, and an empty known plaintext is refused.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  NBSP, ask, assertSubset, blocksFile, byName, close, desktop, downloaded, enter, hex, keyHex, native, nativeJson, refusalReason,
  onOnePage, pageValue, rows, setConfig, settled, showTab, splitmix64, useBrowser, withPage,
} from './common.mjs';

useBrowser();

// The numbers of a chart's axis, bottom to top.
const ticks = (page, chart) => page.$$eval(chart + ' svg text.tick', (ts) => ts.map((t) => t.textContent));

// An axis that ends at a round number: from 0 in equal steps of 1, 2, 2.5 or 5 times a power
// of ten (no 2.5 for counts), its end the first step at or above the largest value drawn.
function assertRoundAxis(labels, largest, counts) {
  const v = labels.map(Number);
  assert.equal(v[0], 0, labels.join(' '));
  const step = v[1] - v[0];
  v.forEach((x, i) => assert.ok(Math.abs(x - i * step) <= 1e-9 * step, `unequal steps: ${labels.join(' ')}`));
  const power = 10 ** Math.floor(Math.log10(step) + 1e-9);
  const mantissa = Number((step / power).toPrecision(6));
  assert.ok((counts ? [1, 2, 5] : [1, 2, 2.5, 5]).includes(mantissa), `a step of ${step}`);
  // The page rounds as it draws, to a part in 10^9: a value of 0.08000000000000002 ends at 0.08.
  const end = v[v.length - 1];
  assert.ok(end >= largest * (1 - 1e-9) && end - step < largest, `the axis ends at ${end} for a largest value of ${largest}`);
}

// The 95 % score interval of k successes in n trials (Wilson's), as "23.1–88.2 %": the
// interval of p where |k - n p| <= z sqrt(n p (1 - p)), the roots of its square.
function wilsonText(k, n) {
  const z = 1.959963984540054;
  const a = n * n + n * z * z;
  const b = -(2 * n * k + z * z * n);
  const c = k * k;
  const root = Math.sqrt(Math.max(0, b * b - 4 * a * c));
  const low = Math.max(0, (-b - root) / (2 * a));
  const high = Math.min(1, (-b + root) / (2 * a));
  return (100 * low).toFixed(1) + '\u2013' + (100 * high).toFixed(1) + NBSP + '%';
}

// Runs the attack a on the page under its hidden keys, reveals them, and runs spnlab's attack on
// the pairs the page saves (which must be those spnlab chosen writes, or the known plaintexts
// drawn from the seed, enciphered by spnlab under the keys revealed): the page's answer, and
// spnlab's JSON, which it must hold; with the right guess, now that the keys are known.
async function attackAgainstSpnlab(page, c, a) {
  const w = c.width;
  await setConfig(page, c);
  await showTab(page, 'attacks');
  await page.selectOption('#attack-kind', a.kind);
  await page.fill('#attack-pairs', String(a.pairs));
  await page.fill('#attack-seed', a.seed);
  await page.click('#run-attack');
  await settled(page);
  // The hidden keys, revealed, make the oracle's files for spnlab.
  await page.click('#reveal');
  await settled(page);
  const secret = await page.textContent('#secret-shown');
  const dir = join(c.dir, `attack-${a.kind}-${a.pairs}-${a.seed}`);
  mkdirSync(dir, { recursive: true });
  // The key file in the configuration's form: raw (two bytes) for --raw.
  const raw = c.net.includes('--raw');
  const keyArgs = c.tool ? ['-k', raw ? 'secret.bin' : 'secret.txt'] : ['--keys', 'secret.txt'];
  writeFileSync(join(dir, 'secret.txt'), c.tool ? /key (0x[0-9A-F]{4})/.exec(secret)[1] + '\n'
    : Array.from(secret.matchAll(/= (0x[0-9A-F]{4})/g), (m) => m[1]).join('\n') + '\n');
  if (raw) {
    const k = Number(readFileSync(join(dir, 'secret.txt'), 'utf8').trim());
    writeFileSync(join(dir, 'secret.bin'), Buffer.from([k >> 8, k & 0xff]));
  }
  if (c.tables) writeFileSync(join(dir, 'network.txt'), readFileSync(join(c.dir, 'network.txt')));
  const net = c.net.map((x) => (x === '.' ? c.dir : x));
  const answer = await pageValue(page, 'lastAttack');
  const plainPage = await downloaded(page, '#attack-result a[download="plain.bin"]');
  const cipherPage = await downloaded(page, '#attack-result a[download="cipher.bin"]');
  if (a.kind === 'differential') {
    native(['chosen', ...net, '--difference', String(answer.input_difference), '--pairs', String(a.pairs), '--seed', a.seed, 'plain.bin'], dir);
  } else {
    // Known plaintexts: the low bits of SplitMix64's words from the seed.
    const state = { v: BigInt(a.seed) };
    const blocks = Array.from({ length: a.pairs }, () => Number(splitmix64(state) & BigInt((1 << w) - 1)));
    writeFileSync(join(dir, 'plain.bin'), blocksFile(blocks, w));
  }
  assert.deepEqual(plainPage, readFileSync(join(dir, 'plain.bin')), 'the plaintexts');
  native(['encipher', ...net, ...keyArgs, 'plain.bin', 'cipher.bin'], dir);
  assert.deepEqual(cipherPage, readFileSync(join(dir, 'cipher.bin')), 'the ciphertexts under the hidden keys');
  const attack = a.kind === 'differential' ? ['--differential', String(answer.input_difference)] : ['--linear'];
  const expected = nativeJson(['attack', ...net, ...attack, 'plain.bin', 'cipher.bin'], dir);
  assertSubset(expected, answer, 'attack');
  let right = null;
  if (expected.algorithm !== 1) {
    const names = await page.evaluate(() => conf.key_names);
    const keys = readFileSync(join(dir, 'secret.txt'), 'utf8').trim().split('\n').map(Number);
    const roundKeys = c.tool ? [keys[0] >> 8, keys[0] & 0xff] : keys;
    right = roundKeys[names.indexOf(expected.round_key)] & expected.target_bits;
  }
  return { expected, right };
}

// What the attack tab says of a result that is not one, spnlab's JSON giving what it must say:
// no pair kept, a tie at the top (its guesses listed), no majority; and fewer pairs than the
// attack's own estimate, beside the result.
async function assertVerdictShown(page, c, expected, right) {
  const w = c.width;
  const shown = await page.textContent('#attack-winner');
  const diff = expected.method === 'differential';
  const short = page.locator('#attack-shortage');
  if (expected.pairs < expected.pairs_needed) {
    assert.equal(await short.textContent(), `Fewer pairs than the attack needs: ${expected.pairs} ${diff ? 'chosen' : 'known'} pairs given, about ` +
      `${expected.pairs_needed} needed by the ${diff ? 'characteristic\u2019s probability' : 'trail\u2019s bias'}.`);
  } else {
    assert.equal(await short.count(), 0, 'no shortage of pairs');
  }
  if (expected.algorithm === 1) {
    assert.ok(shown.includes(`= 0 for ${expected.count} of them`), shown);
    if (expected.recovered) assert.ok(shown.includes(`parity ${expected.key_parity.value}`), shown);
    else assert.ok(shown.startsWith('No majority: ') && shown.includes('exactly half, so the parity of') && !shown.includes('have parity'), shown);
    return;
  }
  const target = `${expected.round_key} & ${hex(w, expected.target_bits)}`;
  if (expected.recovered) {
    assert.ok(shown.includes(`${target} = ${hex(w, expected.subkey)}`), shown);
    if (diff) assert.ok(shown.includes(`count ${expected.candidates[0].count}`), shown);
    assert.ok(shown.endsWith(right === expected.subkey ? 'the right guess.' : `not the right guess, ${hex(w, right)}.`), shown);
  } else {
    assert.ok(shown.startsWith('Nothing recovered: '), shown);
    assert.ok(!shown.includes('Winner'), shown);
    const top = expected.candidates[0];
    if (diff && expected.kept === 0) {
      assert.ok(shown.includes('no pair was kept by the filter, so every guess counts 0.'), shown);
    } else if (diff ? top.count > 0 : top.bias !== 0) {
      const at = diff ? `count ${top.count}` : `|bias| ${Number(Math.abs(top.bias).toPrecision(6))}`;
      const listed = expected.tied.slice(0, 16).map((g) => hex(w, g)).join(', ') + (expected.tied.length > 16 ? ` and ${expected.tied.length - 16} more` : '');
      assert.ok(shown.includes(`a tie between ${expected.tied.length} guesses of ${target} at ${at}: ${listed}.`), shown);
    }
    assert.ok(shown.endsWith(`The right guess, ${hex(w, right)}, is ${expected.tied.includes(right) ? 'among' : 'not among'} the tied.`), shown);
  }
  // The winner's bar, when there is one.
  assert.equal(await page.locator('#attack-result rect.bar.winner').count(), expected.recovered ? 1 : 0);
}

describe('the attacks on pairs made in the page', () => {
  const attacks = [
    { config: 'heys, seed 3', kind: 'differential', pairs: 5000, seed: '11' },
    { config: 'heys, seed 3', kind: 'linear', pairs: 2000, seed: '12' },
    { config: 'whitened, seed 7', kind: 'differential', pairs: 300, seed: '13' },
    { config: 'whitened, seed 7', kind: 'linear', pairs: 300, seed: '15' },
    { config: 'final, seed 12', kind: 'linear', pairs: 400, seed: '14' },
  ];
  test('each attack, on one page', async (t) => {
    await onOnePage(t, desktop, attacks.map((a) => [`${a.kind}, ${a.pairs} pairs, on ${a.config}`, a]), async (page, a) => {
      const c = byName(a.config);
      const w = c.width;
      const { expected, right } = await attackAgainstSpnlab(page, c, a);
      await assertVerdictShown(page, c, expected, right);
      if (expected.algorithm === 1) return;
      const diff = a.kind === 'differential';
      const top = await rows(page, '#attack-table');
      expected.candidates.slice(0, 10).forEach((cand, i) => {
        assert.deepEqual(top[i].slice(0, 3), [String(i + 1), hex(w, cand.subkey), String(cand.count)]);
        if (!diff) assert.ok(close(Number(top[i][3]), cand.bias));
      });
      const text = await page.textContent('#attack-result');
      const g6 = (x) => Number(x.toPrecision(6)).toString();
      assert.ok(text.includes(g6(expected.expected.right)) && text.includes(g6(expected.expected.wrong)), 'the expected counts');
      if (diff) assert.ok(text.includes(`${expected.kept} kept by the filter`));
      // The counters' axis ends at a round number past the largest counter and level drawn.
      const drawn = expected.candidates.length > 256 ? expected.candidates.slice(0, 64) : expected.candidates;
      const heights = drawn.map((cand) => (diff ? cand.count : Math.abs(cand.bias)));
      assertRoundAxis(await ticks(page, '#attack-result'), Math.max(...heights, expected.expected.right, expected.expected.wrong), diff);
      // One bar a guess (at most 256 guesses, else the best 64).
      assert.equal(await page.locator('#attack-result rect.bar').count(), Math.min(expected.candidates.length, expected.candidates.length > 256 ? 64 : 256));
    });
  });

  // The hidden keys are drawn afresh for every page: a fixture is a number of pairs and the first
  // seed, among a few dozen, whose pairs give the result wanted under them (asked of the page's
  // library, then run through the tab as a learner runs it).
  const nothing = [
    { name: 'no pair kept by the filter', config: 'heys, seed 3', kind: 'differential', pairs: 2,
      wanted: (r) => r.kept === 0 },
    { name: 'a tie at the top of the counters', config: 'heys, seed 3', kind: 'differential', pairs: 40,
      wanted: (r) => !r.recovered && r.kept > 0 && r.candidates[0].count > 0 },
    { name: 'a linear tie', config: 'heys, seed 3', kind: 'linear', pairs: 200,
      wanted: (r) => !r.recovered && r.candidates[0].bias !== 0 },
    { name: 'no majority (Matsui\u2019s first algorithm)', config: 'final, seed 12', kind: 'linear', pairs: 2,
      wanted: (r) => !r.recovered },
  ];
  test('an attack that singles out nothing says so', async (t) => {
    await onOnePage(t, desktop, nothing.map((a) => [a.name, a]), async (page, a) => {
      const c = byName(a.config);
      await setConfig(page, c);
      let seed = null;
      for (let s = 1; s <= 64 && seed === null; ++s) {
        const r = await ask(page, { command: 'attack', statistic: a.kind, pairs: String(a.pairs), input: '', seed: String(s) });
        if (a.wanted(r)) seed = String(s);
      }
      assert.ok(seed !== null, 'no seed of 64 gives the fixture');
      const { expected, right } = await attackAgainstSpnlab(page, c, { ...a, seed });
      assert.equal(expected.recovered, false, 'spnlab recovers nothing either');
      assert.equal(expected.subkey ?? null, null);
      if (expected.algorithm === 1) assert.equal(expected.key_parity.value, null);
      await assertVerdictShown(page, c, expected, right);
    });
  });

  // The note of too few pairs at its edge: none with exactly the pairs the attack needs by its
  // own estimate, the note with one fewer; the estimate the page's library gives for the
  // network's best trail, and spnlab's on the same pairs.
  const edges = [['heys, seed 3', 'differential'], ['heys, seed 3', 'linear'], ['final, seed 12', 'linear']];
  test('the pairs an attack needs, and one fewer', async (t) => {
    const cases = edges.flatMap(([config, kind]) => [0, 1].map((fewer) =>
      [`${kind} on ${config}, ${fewer ? 'one pair fewer than' : 'exactly'} the pairs needed`, { config, kind, fewer }]));
    await onOnePage(t, desktop, cases, async (page, a) => {
      const c = byName(a.config);
      await setConfig(page, c);
      const probe = await ask(page, { command: 'attack', statistic: a.kind, pairs: '16', input: '', seed: '1' });
      const pairs = probe.pairs_needed - a.fewer;
      const { expected, right } = await attackAgainstSpnlab(page, c, { ...a, pairs, seed: '21' });
      assert.equal(expected.pairs, pairs);
      assert.equal(expected.pairs_needed, probe.pairs_needed);
      await assertVerdictShown(page, c, expected, right);
      assert.equal(await page.locator('#attack-shortage').count(), a.fewer, 'the note of too few pairs');
    });
  });

  test('the known-plaintext search on a message enciphered under the hidden key', async () => {
    const c = byName('whitened, seed 7');
    const message = 'Attack at dawn, not at dusk';
    await withPage(desktop, async (page) => {
      await setConfig(page, c);
      await showTab(page, 'attacks');
      await page.fill('#known-plain', message);
      await page.click('#run-known');
      await settled(page);
      await page.click('#reveal');
      await settled(page);
      const key = /key (0x[0-9A-F]{4})/.exec(await page.textContent('#secret-shown'))[1];
      const dir = join(c.dir, 'known');
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, 'secret.txt'), key + '\n');
      writeFileSync(join(dir, 'plain.txt'), message);
      native(['encipher', '-c', c.dir, '-k', 'secret.txt', 'plain.txt', 'cipher.bin'], dir);
      const expected = nativeJson(['attack', '-c', c.dir, '--known', 'plain.txt', 'cipher.bin'], dir);
      const shown = await page.textContent('#known-keys');
      assert.ok(shown.includes(`; ${expected.fitting_keys.length} fit`), shown);
      assert.ok(shown.includes(expected.fitting_keys.map(keyHex).slice(0, 64).join(' ')), shown);
      assert.ok(expected.fitting_keys.includes(Number(key)), 'the hidden key fits');
      assert.ok((await page.textContent('#known-result')).includes('Keys left after each distinct pair: ' + expected.left_after.join(', ') + '.'));
      const cipher = readFileSync(join(dir, 'cipher.bin')).toString('hex').replace(/(..)(?!$)/g, '$1 ');
      assert.ok((await page.textContent('#known-result')).includes(cipher));
      assertSubset(expected, await ask(page, { command: 'known', plain: Buffer.from(message).toString('hex') }), 'known');
      // Keys left on a log scale: its axis in powers of two, 4 steps at most, up to the first
      // at or above the most keys left.
      const axis = (await ticks(page, '#known-result')).map(Number);
      const most = Math.max(...expected.left_after);
      assert.equal(axis[0], 1);
      const ratio = axis[1] / axis[0];
      assert.ok([2, 4, 16, 256].includes(ratio), axis.join(' '));
      axis.forEach((x, i) => assert.equal(x, ratio ** i, axis.join(' ')));
      assert.ok(axis.length <= 5 && axis.at(-1) >= most && axis.at(-1) / ratio < most, `${axis.join(' ')} for ${most} keys`);
    });
  });

  test('the success rate against the number of pairs, trial by trial against spnlab', async () => {
    const c = byName('heys, seed 3');
    const counts = [40, 150];
    const trials = 3;
    const seed = 9;
    await withPage(desktop, async (page) => {
      await setConfig(page, c);
      await showTab(page, 'attacks');
      await page.selectOption('#rate-kind', 'differential');
      await page.fill('#rate-trials', String(trials));
      await page.fill('#rate-pairs', counts.join(' '));
      await page.fill('#rate-seed', String(seed));
      await page.click('#run-rate');
      await settled(page);
      const shown = await rows(page, '#rate-table');
      const input = /^Characteristic (0x[0-9A-F]{4})/.exec(await page.textContent('#rate-result p'))[1];
      // Each trial, as the experiment draws it from the seed: the five round keys, then the
      // first block of every pair, its partner that xor the input difference.
      const dir = join(c.dir, 'rate');
      mkdirSync(dir, { recursive: true });
      counts.forEach((pairs, p) => {
        const state = { v: BigInt(seed) };
        let successes = 0;
        for (let t = 0; t < trials; ++t) {
          const keys = Array.from({ length: 5 }, () => Number(splitmix64(state) & 0xffffn));
          const blocks = [];
          for (let i = 0; i < 2 * pairs; ++i) blocks.push(i % 2 ? blocks[i - 1] ^ Number(input) : Number(splitmix64(state) & 0xffffn));
          writeFileSync(join(dir, 'keys.txt'), keys.map((k) => hex(16, k)).join('\n') + '\n');
          writeFileSync(join(dir, 'plain.bin'), blocksFile(blocks, 16));
          // Every trial enciphers into the one file: --force replaces the last trial's.
          native(['encipher', '--force', '--network', 'heys', '--keys', 'keys.txt', 'plain.bin', 'cipher.bin'], dir);
          const r = nativeJson(['attack', '--network', 'heys', '--differential', input, 'plain.bin', 'cipher.bin'], dir);
          const [first, second] = r.candidates;
          if (first.subkey === (keys[4] & r.target_bits) && (!second || first.count > second.count)) ++successes;
        }
        assert.deepEqual(shown[p].slice(0, 3), [String(pairs), String(successes), String(trials)], `${pairs} pairs`);
        // The rate, a sampled share: with its 95 % score interval (Wilson's), computed here.
        assert.equal(shown[p][3], (100 * successes / trials).toFixed(1) + NBSP + '%');
        assert.equal(shown[p][4], wilsonText(successes, trials));
      });
      assert.deepEqual(await ticks(page, '#rate-result'), ['0', '25', '50', '75', '100'].map((x) => x + NBSP + '%'));
    });
  });
});

describe('the attacks\u2019 fields refuse what is out of range', () => {
  test('the pairs of the last-round attack, in spnlab chosen\u2019s words', async () => {
    const cases = ['2.5', '0', '-4', '1048577', '1e3'].map((v) =>
      [v, refusalReason(['chosen', '--network', 'heys', '--difference', '1', '--pairs', v, 'never.bin'], '--pairs')]);
    cases.push(['', 'the number of pairs is empty: give one from 1 to 1048576']);
    await withPage(desktop, async (page) => {
      await showTab(page, 'attacks');
      for (const [value, message] of cases) {
        await page.fill('#attack-pairs', value);
        await page.click('#run-attack');
        await settled(page);
        assert.equal(await page.textContent('#attack-message'), message, JSON.stringify(value));
        assert.equal(await page.getAttribute('#attack-pairs', 'aria-invalid'), 'true');
        assert.equal(await page.locator('#attack-result *').count(), 0, 'no attack for a refused count');
      }
      await page.fill('#attack-pairs', '300');
      await page.click('#run-attack');
      await settled(page);
      assert.equal(await page.textContent('#attack-message'), '');
      assert.equal(await page.getAttribute('#attack-pairs', 'aria-invalid'), 'false');
      assert.match(await page.textContent('#attack-result'), /300 chosen pairs/);
    });
  });

  test('the trials and the numbers of pairs of the success rate', async () => {
    const many = Array.from({ length: 33 }, (_, i) => String(i + 1)).join(' ');
    const cases = [
      // trials, numbers of pairs; the field refused, its message
      ['0', '50 100', 'rate-trials', '0 is not a number of trials from 1 to 1000'],
      ['5000', '50 100', 'rate-trials', '5000 is not a number of trials from 1 to 1000'],
      ['2.5', '50 100', 'rate-trials', '2.5 is not a number of trials from 1 to 1000'],
      ['', '50 100', 'rate-trials', 'the number of trials is empty: give one from 1 to 1000'],
      ['3', '', 'rate-pairs', 'the numbers of pairs are empty: give 1 to 32 numbers from 1 to 65536, separated by blanks'],
      ['3', '50 0', 'rate-pairs', '0 is not a number of pairs from 1 to 65536'],
      ['3', '50 65537', 'rate-pairs', '65537 is not a number of pairs from 1 to 65536'],
      ['3', '50 2.5', 'rate-pairs', '2.5 is not a number of pairs from 1 to 65536'],
      ['3', many, 'rate-pairs', '33 numbers of pairs: give 1 to 32 numbers from 1 to 65536, separated by blanks'],
    ];
    await withPage(desktop, async (page) => {
      await showTab(page, 'attacks');
      for (const [trials, pairs, field, message] of cases) {
        await page.fill('#rate-trials', trials);
        await page.fill('#rate-pairs', pairs);
        await page.click('#run-rate');
        await settled(page);
        assert.equal(await page.textContent('#rate-message'), message, `${trials} trials, pairs ${pairs}`);
        assert.equal(await page.getAttribute('#' + field, 'aria-invalid'), 'true');
        assert.equal(await page.locator('#rate-result *').count(), 0, 'no run for refused fields');
      }
      await page.fill('#rate-trials', '2');
      await page.fill('#rate-pairs', '40');
      await page.click('#run-rate');
      await settled(page);
      assert.equal(await page.textContent('#rate-message'), '');
      assert.deepEqual((await rows(page, '#rate-table')).map((r) => r.slice(0, 1).concat(r[2])), [['40', '2']]);
    });
  });

  test('an empty known plaintext is refused as the ciphertext-only search refuses an empty file', async () => {
    await withPage(desktop, async (page) => {
      await showTab(page, 'attacks');
      await page.fill('#known-plain', '');
      await page.click('#run-known');
      await settled(page);
      assert.equal(await page.textContent('#known-message'), 'the known plaintext is empty: no bytes to try keys on');
      assert.equal(await page.getAttribute('#known-plain', 'aria-invalid'), 'true');
      assert.equal(await page.locator('#known-result *').count(), 0, 'no search, no chart');
    });
  });
});
