#!/usr/bin/env node
// The bytes the page's terminal sends for each key (web/key_table.js), as
// xterm sends them in its normal modes, and the keys it leaves to the page.
'use strict';
const assert = require('assert');
const { keyBytes } = require('../../web/key_table.js');

const key = (name, mods = '') => ({
  key: name,
  ctrlKey: mods.includes('ctrl'),
  altKey: mods.includes('alt'),
  shiftKey: mods.includes('shift'),
  metaKey: mods.includes('meta'),
  isComposing: mods.includes('composing'),
});

// [key, modifiers, selection, bytes]
const rows = [
  ['a', '', false, 'a'],
  ['ñ', '', false, 'ñ'],
  ['Enter', '', false, '\r'],
  ['Backspace', '', false, '\x7f'],
  ['Escape', '', false, '\x1b'],
  ['ArrowUp', '', false, '\x1b[A'],
  ['ArrowLeft', '', false, '\x1b[D'],
  ['Home', '', false, '\x1b[H'],
  ['Delete', '', false, '\x1b[3~'],
  ['F1', '', false, '\x1bOP'],
  ['F5', '', false, '\x1b[15~'],
  ['F12', '', false, '\x1b[24~'],
  ['ArrowUp', 'alt', false, '\x1b\x1b[A'],
  ['x', 'alt', false, '\x1bx'],
  ['c', 'ctrl', false, '\x03'],
  ['C', 'ctrl', false, '\x03'],
  ['d', 'ctrl', false, '\x04'],
  ['z', 'ctrl', false, '\x1a'],
  ['[', 'ctrl', false, '\x1b'],
  ['@', 'ctrl', false, '\x00'],
  ['ArrowUp', 'ctrl', false, '\x1b[A'],
  ['x', 'ctrl alt', false, '\x1bx'],
  // The page's keys.
  ['c', 'ctrl', true, null],
  ['C', 'ctrl shift', false, 'copy'],
  ['C', 'ctrl shift', true, 'copy'],
  ['v', 'ctrl', false, null],
  ['Tab', '', false, null],
  ['a', 'meta', false, null],
  ['a', 'composing', false, null],
  ['Shift', 'shift', false, null],
  ['Unidentified', '', false, null],
  ['Dead', '', false, null],
  ['1', 'ctrl', false, null],
];

let failed = 0;
for (const [name, mods, selected, bytes] of rows) {
  try {
    assert.strictEqual(keyBytes(key(name, mods), selected), bytes);
  } catch (error) {
    failed++;
    console.log(`FAIL: ${mods ? mods + '+' : ''}${name}${selected ? ' (selection)' : ''}: ` +
      `${JSON.stringify(keyBytes(key(name, mods), selected))}, not ${JSON.stringify(bytes)}`);
  }
}
if (failed > 0) process.exit(1);
console.log('ok: the key table');
