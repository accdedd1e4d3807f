// Prints a program of the web build's first screen: what it writes before
// it first waits for its user, byte for byte, run as the page runs it (the
// page's own run and input queue, web/run.js and web/input_queue.js) under
// node. The bytes come out as a JavaScript string literal of their Latin-1
// characters, all but printable ASCII escaped, which scripts/web.sh writes
// into the page so that it draws that screen before the program arrives.
//   node scripts/first_screen.js <program.js>
'use strict';
const path = require('path');
const { InputQueue } = require('../web/input_queue.js');
const { startRun } = require('../web/run.js');

const [modulePath] = process.argv.slice(2);
if (!modulePath) {
  console.error('usage: node scripts/first_screen.js <program.js>');
  process.exit(2);
}

const written = [];
// A read waits until what was written before it is shown (run.js), so at
// the first read that finds the queue empty, the first screen is whole.
const queue = new InputQueue({
  starved() {
    const text = Buffer.concat(written).toString('latin1');
    const literal = JSON.stringify(text).replace(
      /[^\x20-\x7e]|</g,
      (ch) => `\\u${ch.charCodeAt(0).toString(16).padStart(4, '0')}`,
    );
    process.stdout.write(`${literal}\n`);
    process.exit(0);
  },
});
const screen = {
  // Standard output and standard error alike, as the page's terminal shows both.
  write(fd, bytes) {
    written.push(Buffer.from(bytes));
  },
  idle: () => new Promise((resolve) => setImmediate(resolve)),
  clear() {},
};
const createProgram = require(path.resolve(modulePath));
startRun((host) => createProgram({ drillsHost: host }), { screen, queue }).done.then(
  () => {
    console.error(`first_screen: ${modulePath} ended without waiting for its user`);
    process.exit(1);
  },
  (error) => {
    console.error(`first_screen: ${error && error.stack ? error.stack : error}`);
    process.exit(1);
  },
);
