// Runs one program of the web build under node, as the page runs it (the
// page's own run and host, web/run.js, and its input queue), with the
// user's part scripted: each time the program waits at the empty queue,
// the next input line is typed (or Ctrl-D once they are used up, as at a
// terminal), or the next key is pressed. Standard output and standard error
// are the program's bytes; the exit status is the program's.
//   node --no-experimental-fetch run_dialogue.js <program.js> [key ...] < input
// A key wait with no key left ends the run with status 125, and keys left
// unread at the end with 124.
'use strict';
const fs = require('fs');
const path = require('path');
const { InputQueue } = require('../../web/input_queue.js');
const { startRun } = require('../../web/run.js');

const [modulePath, ...keys] = process.argv.slice(2);
const input = fs.readFileSync(0, 'latin1');

// The input as typed line by line: a last line with no line end is handed
// over with Ctrl-D, as a terminal does.
const lines = input.match(/[^\n]*\n|[^\n]+$/g) || [];
const typed = lines.map((line) => (line.endsWith('\n') ? line : line + '\x04'));

const queue = new InputQueue({
  starved(kind) {
    if (kind === 'line') {
      queue.type(typed.length > 0 ? typed.shift() : '\x04');
    } else if (keys.length > 0) {
      queue.type(keys.shift());
    } else {
      process.stderr.write('run_dialogue: a key wait with no key left\n');
      process.exit(125);
    }
  },
});

// The screen is standard output and standard error, where everything
// written is shown at once; the echo of the lines typed is not the
// program's, so it goes nowhere.
const screen = {
  write(fd, bytes) {
    fs.writeSync(fd === 2 ? 2 : 1, bytes);
  },
  idle: () => new Promise((resolve) => setImmediate(resolve)),
  clear() {},
};

const createProgram = require(path.resolve(modulePath));
startRun((host) => createProgram({ drillsHost: host }), { screen, queue }).done.then(
  (status) => {
    if (keys.length > 0) {
      process.stderr.write(`run_dialogue: ${keys.length} keys left unread\n`);
      process.exit(124);
    }
    process.exit(status);
  },
  (error) => {
    process.stderr.write(`run_dialogue: ${error && error.stack ? error.stack : error}\n`);
    process.exit(126);
  },
);
