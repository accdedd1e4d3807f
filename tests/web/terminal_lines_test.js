#!/usr/bin/env node
// The page terminal's lines (web/terminal_lines.js), as a terminal holds
// them: what each write leaves on the screen, where the cursor stands, and
// which lines it ended for the view to draw.
'use strict';
const assert = require('assert');
const { TerminalLines } = require('../../web/terminal_lines.js');

// [writes, kept, screen, cursor's line, column, lines the last write ended]
const rows = [
  [['Type 2 numbers: '], 10, ['Type 2 numbers:'], 'Type 2 numbers: ', 16, []],
  [['uno\ndos\n'], 10, ['uno', 'dos'], '', 0, ['uno', 'dos']],
  [['uno\n', 'dos'], 10, ['uno', 'dos'], 'dos', 3, []],
  // CR back to the start, then over what is there.
  [['abcdef\rXY'], 10, ['XYcdef'], 'XYcdef', 2, []],
  // Backspace one back, never before the start.
  [['ab\b\b\bZ'], 10, ['Zb'], 'Zb', 1, []],
  [['abc\b\bX\n'], 10, ['aXc'], '', 0, ['aXc']],
  // Blank lines inside kept; trailing blanks and blank lines at the end not.
  [['a  \n\nb\n\n  '], 10, ['a', '', 'b'], '  ', 2, ['a  ', '', 'b', '']],
  // The last `kept` lines, the cursor's among them.
  [['1\n2\n3\n4\n5'], 3, ['3', '4', '5'], '5', 1, ['3', '4']],
  [['1\n2\n', '3\n4\n'], 3, ['3', '4'], '', 0, ['3', '4']],
  [['1\n2\n3\n4'], 3, ['2', '3', '4'], '4', 1, ['2', '3']],
  [['\n'.repeat(5)], 3, [], '', 0, ['', '']],
];

let failed = 0;
for (const [writes, kept, screen, current, column, ended] of rows) {
  const lines = new TerminalLines(kept);
  let last = [];
  for (const text of writes) last = lines.write(text);
  const got = { screen: lines.screen(), current: lines.current(), column: lines.column(), ended: last };
  try {
    assert.deepStrictEqual(got, { screen, current, column, ended });
    assert.ok(lines.count() <= kept, `${lines.count()} lines kept`);
  } catch (error) {
    failed++;
    console.log(`FAIL: ${JSON.stringify(writes)} (${kept} kept): ${error.message}`);
  }
}

// A reset leaves one empty line, the cursor at its start.
const lines = new TerminalLines(10);
lines.write('uno\ndos');
lines.reset();
lines.write('x');
try {
  assert.deepStrictEqual([lines.screen(), lines.count(), lines.column()], [['x'], 1, 1]);
} catch (error) {
  failed++;
  console.log(`FAIL: reset: ${error.message}`);
}

if (failed > 0) process.exit(1);
console.log("ok: the terminal's lines");
