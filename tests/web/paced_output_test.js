#!/usr/bin/env node
// The pacing of a run's output (web/run.js's PacedOutput): what is handed
// over is drawn whole and in order, in slices of at most 16384 characters,
// idle() waits for all of it, and clear() drops what is not drawn yet.
'use strict';
const assert = require('assert');
const { PacedOutput } = require('../../web/run.js');

const SLICE = 16384;
const long = (length) => 'x'.repeat(length);

// [texts handed over at once, the slices' lengths as drawn]
const rows = [
  [['Type 2 numbers: '], [16]],
  [['', 'a', ''], [1]],
  [['uno\n', 'dos\n'], [4, 4]],
  [[long(SLICE)], [SLICE]],
  [[long(SLICE + 1)], [SLICE, 1]],
  [[long(2 * SLICE + 5), 'y'], [SLICE, SLICE, 5, 1]],
];

// An idle() that never resolves fails, rather than leave the test waiting.
setTimeout(() => {
  console.log('FAIL: idle() never resolved');
  process.exit(1);
}, 20000);

async function main() {
  let failed = 0;
  const check = (what, test) => {
    try {
      test();
    } catch (error) {
      failed++;
      console.log(`FAIL: ${what}: ${error.message}`);
    }
  };
  for (const [texts, slices] of rows) {
    const drawn = [];
    const paced = new PacedOutput((text) => drawn.push(text));
    for (const text of texts) paced.add(text);
    await paced.idle();
    check(JSON.stringify(texts.map((text) => text.length)), () => {
      assert.deepStrictEqual(drawn.map((text) => text.length), slices);
      assert.strictEqual(drawn.join(''), texts.join(''));
    });
  }

  // idle() resolves once all is drawn, not before.
  {
    const drawn = [];
    const paced = new PacedOutput((text) => drawn.push(text));
    paced.add(long(3 * SLICE));
    const before = drawn.length;
    await paced.idle();
    check('idle', () => assert.deepStrictEqual([before, drawn.join('').length], [1, 3 * SLICE]));
  }

  // clear() drops what is not drawn yet; what comes after is drawn.
  {
    const drawn = [];
    const paced = new PacedOutput((text) => drawn.push(text));
    paced.add(long(3 * SLICE));
    paced.clear();
    paced.add('after');
    await paced.idle();
    check('clear', () => assert.deepStrictEqual(drawn.map((text) => text.length), [SLICE, 5]));
  }

  if (failed > 0) process.exit(1);
  console.log("ok: the pacing of a run's output");
  process.exit(0); // the channels the turns took keep node waiting
}
main();
