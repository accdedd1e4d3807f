// The page: a chooser of the programs, and one program at a time running in
// a terminal. index.html?program=NAME starts that program at once.
//
// The program is its own script (programs/NAME.js), loaded only when it is
// chosen; each run is a fresh instance of it, with clean static state. The
// terminal shows exactly what the program writes, its bytes read as Latin-1,
// and what its line reads echo; keys go to the program's input queue.
(function () {
  'use strict';

  const programs = window.DRILLS_PROGRAMS;
  const chosen = programs.find(
    (program) => program.name === new URLSearchParams(location.search).get('program'),
  );

  // For tests and for anyone scripting the page.
  //   screen()     every row of the terminal, scrollback included, each
  //                with its trailing blanks trimmed, down to the last row
  //                that shows anything
  //   waiting()    'key' or 'line' while the program waits for its user
  //                (with all its output on the screen), otherwise null
  //   exitStatus() null while a run goes on; its exit status once it has
  //                ended; 'stopped' when it was stopped
  //   stop()       stops the run
  const drills = {
    screen: () => [],
    waiting: () => null,
    exitStatus: () => null,
    stop: () => {},
  };
  window.drills = drills;

  if (!chosen) {
    showChooser();
    return;
  }

  const never = new Promise(() => {});
  const SLICE = 16384; // characters handed to the terminal between two yields

  document.title = `${chosen.name} - Arithmetic drills`;
  document.getElementById('run').hidden = false;
  document.getElementById('run-title').textContent = `${chosen.name}: ${chosen.description}`;
  document.getElementById('manual').href = `man/${chosen.name}.1.html`;
  const statusLine = document.getElementById('status');
  const runAgain = document.getElementById('run-again');
  const stopButton = document.getElementById('stop');
  const screenReader = document.getElementById('screen-reader');

  const term = new window.Terminal({
    cols: 80,
    rows: 25,
    scrollback: 5000,
    convertEol: true, // the programs end lines with \n, as at a POSIX terminal
    cursorBlink: false,
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
    fontSize: 15,
  });
  term.open(document.getElementById('terminal'));
  const output = new Output(term);

  let run = null;
  let loading = null; // the program's script, loaded once

  drills.screen = () => {
    const buffer = term.buffer.active;
    const rows = [];
    for (let row = 0; row < buffer.length; row++) rows.push(buffer.getLine(row).translateToString().trimEnd());
    while (rows.length > 0 && rows[rows.length - 1] === '') rows.pop();
    return rows;
  };
  drills.waiting = () => (run && run.ready ? run.queue.waiting() : null);
  drills.exitStatus = () => (run ? run.exitStatus : null);
  drills.stop = () => stop();

  term.onData((data) => {
    if (!run || run.exitStatus !== null) return;
    if (data === '\x03') stop();
    else run.queue.type(data);
  });
  runAgain.addEventListener('click', () => start());
  stopButton.addEventListener('click', () => stop());
  screenReader.addEventListener('change', () => {
    term.options.screenReaderMode = screenReader.checked;
  });

  start();

  async function start() {
    stop();
    output.clear();
    term.reset();
    const queue = new window.DrillsInput.InputQueue({ echo: (text) => output.show(text) });
    const current = { queue, exitStatus: null, ready: false };
    run = current;
    const going = () => run === current && current.exitStatus === null;
    const host = {
      write(fd, bytes) {
        if (going()) output.show(latin1(bytes));
      },
      drain: () => (going() ? output.idle() : never),
      readKey: () => whenShown(() => queue.readKey()),
      readLine: (size) => whenShown(() => queue.readLine(size)),
    };
    // A read waits until everything written before it is on the screen.
    async function whenShown(read) {
      await output.idle();
      current.ready = true;
      return going() ? read() : never;
    }
    setStatus('running', true);
    term.focus();
    try {
      const create = await loadProgram(chosen.name);
      const program = await create({ drillsHost: host });
      const status = await program.ccall('main', 'number', ['number', 'number'], [0, 0], {
        async: true,
      });
      await output.idle();
      if (!going()) return;
      current.exitStatus = status;
      setStatus(`ended with exit status ${status}`, false);
    } catch (error) {
      if (!going()) return;
      current.exitStatus = 'failed';
      setStatus(`could not run: ${error.message || error}`, false);
    }
  }

  function stop() {
    if (!run || run.exitStatus !== null) return;
    run.exitStatus = 'stopped';
    output.clear();
    setStatus('stopped', false);
  }

  function setStatus(text, running) {
    statusLine.textContent = `${chosen.name}: ${text}`;
    stopButton.disabled = !running;
    if (!running) runAgain.focus();
  }

  function loadProgram(name) {
    if (!loading) {
      loading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = `programs/${name}.js`;
        script.onload = () => resolve(window.createDrillsProgram);
        script.onerror = () => reject(new Error(`programs/${name}.js did not load`));
        document.head.appendChild(script);
      });
    }
    return loading;
  }

  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192)
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    return text;
  }

  // What goes to the terminal, handed over in slices with a turn for the
  // page in between: a program that writes without end keeps the page
  // answering, and Stop drops what it had not shown yet.
  function Output(terminal) {
    let queued = [];
    let busy = false;
    let idleWaiters = [];

    const nextTurn = () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      });

    async function pump() {
      busy = true;
      while (queued.length > 0) {
        let slice = queued.shift();
        if (slice.length > SLICE) {
          queued.unshift(slice.slice(SLICE));
          slice = slice.slice(0, SLICE);
        }
        await new Promise((resolve) => terminal.write(slice, resolve));
        await nextTurn();
      }
      busy = false;
      const waiters = idleWaiters;
      idleWaiters = [];
      for (const resolve of waiters) resolve();
    }

    this.show = (text) => {
      if (text.length === 0) return;
      queued.push(text);
      if (!busy) pump();
    };
    this.idle = () =>
      !busy && queued.length === 0 ? Promise.resolve() : new Promise((resolve) => idleWaiters.push(resolve));
    this.clear = () => {
      queued = [];
    };
  }

  function showChooser() {
    document.getElementById('chooser').hidden = false;
    const list = document.getElementById('program-list');
    for (const program of programs) {
      const item = document.createElement('li');
      const link = document.createElement('a');
      link.href = `index.html?program=${encodeURIComponent(program.name)}`;
      link.textContent = program.name;
      const manual = document.createElement('a');
      manual.href = `man/${program.name}.1.html`;
      manual.textContent = 'manual';
      manual.className = 'manual';
      item.append(link, ` ${program.description} (`, manual, ')');
      list.appendChild(item);
    }
  }
})();
