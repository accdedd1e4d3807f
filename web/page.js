// The page: a chooser of the programs, and one program at a time running in
// a terminal. index.html?program=NAME starts that program at once.
//
// The chooser loads no terminal and no program. A run loads the terminal
// and the program's own script (programs/NAME.js) at the same time; each run
// is a fresh instance of the program, with clean static state. The terminal
// shows exactly what the program writes, its bytes read as Latin-1, and what
// its line reads echo; keys go to the program's input queue. The page's own
// texts follow the browser's language (Spanish or English) until the learner
// picks one.
(function () {
  'use strict';

  const programs = window.DRILLS_PROGRAMS;
  const asked = new URLSearchParams(location.search).get('program');
  const chosen = programs.find((program) => program.name === asked);

  // For tests and for anyone scripting the page.
  //   screen()     every row of the terminal, scrollback included, each
  //                with its trailing blanks trimmed, down to the last row
  //                that shows anything
  //   columns()    the terminal's width in columns
  //   waiting()    'key' or 'line' while the program waits for its user
  //                (with all its output on the screen), otherwise null
  //   exitStatus() null while a run goes on; its exit status once it has
  //                ended; 'stopped' when it was stopped
  //   stop()       stops the run
  //   liveRuns()   how many runs' program instances are still alive (call
  //                it after a garbage collection)
  const drills = {
    screen: () => [],
    columns: () => 0,
    waiting: () => null,
    exitStatus: () => null,
    stop: () => {},
    liveRuns: () => 0,
  };
  window.drills = drills;

  const language = texts();
  if (chosen) startProgram();
  else showChooser();
  keepForOffline();

  // The page's texts in the learner's language, and the switch between the
  // two. setStatus and the chooser ask it for their texts.
  function texts() {
    const all = window.DRILLS_TEXTS;
    // Storage can be refused (a private window, a locked-down school
    // browser): the choice then lasts as long as the page.
    const storage = {
      get: () => {
        try {
          return localStorage.getItem('drills-language');
        } catch {
          return null;
        }
      },
      set: (code) => {
        try {
          localStorage.setItem('drills-language', code);
        } catch {
          // kept for this page only
        }
      },
    };
    const stored = storage.get();
    const preferred = (navigator.languages || [navigator.language])
      .map((tag) => String(tag).slice(0, 2).toLowerCase())
      .find((code) => code in all);
    const state = { code: stored in all ? stored : preferred || 'en', listeners: [] };
    const text = (key, name = '', reason = '') =>
      all[state.code][key].replace('{name}', name).replace('{reason}', reason);
    const apply = () => {
      const own = all[state.code];
      document.documentElement.lang = state.code;
      for (const element of document.querySelectorAll('[data-text]'))
        element.textContent = own[element.dataset.text];
      document.querySelector('meta[name="description"]').content = own.description;
      document.title = chosen ? `${chosen.name} - ${own.title}` : own.title;
      const other = state.code === 'es' ? 'en' : 'es';
      const button = document.getElementById('language');
      button.textContent = own.switchTo;
      button.lang = other;
      for (const listener of state.listeners) listener();
    };
    document.getElementById('language').addEventListener('click', () => {
      state.code = state.code === 'es' ? 'en' : 'es';
      storage.set(state.code);
      apply();
    });
    apply();
    return {
      text,
      describe: (program) => all[state.code].programs[program.name] || program.description,
      onChange: (listener) => {
        state.listeners.push(listener);
        listener();
      },
    };
  }

  function showChooser() {
    const chooser = document.getElementById('chooser');
    chooser.hidden = false;
    const unknown = document.getElementById('unknown');
    const list = document.getElementById('program-list');
    language.onChange(() => {
      unknown.hidden = asked === null;
      unknown.textContent = asked === null ? '' : language.text('unknown', asked);
      list.replaceChildren(
        ...programs.map((program) => {
          const item = document.createElement('li');
          const link = document.createElement('a');
          link.href = `index.html?program=${encodeURIComponent(program.name)}`;
          link.textContent = program.name;
          link.className = 'program';
          const manual = document.createElement('a');
          manual.href = `man/${program.name}.1.html`;
          manual.hreflang = 'en';
          manual.textContent = language.text('manual');
          item.append(link, ` ${language.describe(program)} (`, manual, ')');
          return item;
        }),
      );
    });
  }

  // Once the page has what it came for, the service worker keeps the whole
  // site for a visit without a connection (not from the folder, where
  // browsers allow none and nothing needs keeping).
  function keepForOffline() {
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    const register = () => navigator.serviceWorker.register('sw.js').catch(() => {});
    if (document.readyState === 'complete') register();
    else window.addEventListener('load', register, { once: true });
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => resolve();
      script.onerror = () => reject(new Error(`${src} did not load`));
      document.head.appendChild(script);
    });
  }

  function loadStyle(href) {
    return new Promise((resolve, reject) => {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = href;
      link.onload = () => resolve();
      link.onerror = () => reject(new Error(`${href} did not load`));
      document.head.appendChild(link);
    });
  }

  // The program's factory of runs: its script, and its WebAssembly
  // compiled once, while the rest loads. Resolves to host => instance.
  function loadProgram(name) {
    const script = loadScript(`programs/${name}.js`).then(() => window.createDrillsProgram);
    const compiled = compileProgram(name);
    return Promise.all([script, compiled]).then(([create, module]) => (host) => {
      let failed;
      const failure = new Promise((resolve, reject) => {
        failed = reject;
      });
      const instance = create({
        drillsHost: host,
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(module, imports).then((made) => receive(made, module), failed);
          return {};
        },
      });
      return Promise.race([instance, failure]);
    });
  }

  function compileProgram(name) {
    // From the folder a page may fetch nothing: the WebAssembly comes as a
    // script that holds it.
    if (location.protocol === 'file:')
      return loadScript(`programs/${name}.wasm.js`).then(() =>
        WebAssembly.compile(Uint8Array.from(atob(window.drillsWasm[name]), (ch) => ch.charCodeAt(0))),
      );
    const url = `programs/${name}.wasm`;
    // A host that does not call it application/wasm: compiled once loaded.
    const whole = () =>
      fetch(url)
        .then((response) => {
          if (!response.ok) throw new Error(`${url} did not load`);
          return response.arrayBuffer();
        })
        .then((bytes) => WebAssembly.compile(bytes));
    return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetch(url)).catch(whole) : whole();
  }

  async function startProgram() {
    // Everything a run needs, asked for at once: the program does not wait
    // for the terminal to arrive.
    const program = loadProgram(chosen.name);
    const terminal = Promise.all([
      loadScript('xterm/xterm.js'),
      loadScript('xterm/addon-fit.js'),
      loadScript('input_queue.js'),
      loadStyle('xterm/xterm.css'),
    ]);
    program.catch(() => {});

    document.getElementById('run').hidden = false;
    document.getElementById('manual').href = `man/${chosen.name}.1.html`;
    const title = document.getElementById('run-title');
    language.onChange(() => {
      title.textContent = `${chosen.name}: ${language.describe(chosen)}`;
    });
    const statusLine = document.getElementById('status');
    const stopButton = document.getElementById('stop');
    let status = 'loading';
    let reason = '';
    const setStatus = (next, why = '') => {
      status = next;
      reason = why;
      statusLine.textContent = language.text(status, chosen.name, reason);
      stopButton.disabled = status !== 'running';
    };
    language.onChange(() => setStatus(status, reason));

    try {
      await terminal;
    } catch (error) {
      setStatus('broken', error.message);
      return;
    }
    await openConsole(program, setStatus, language);
  }

  // A turn for the page: what follows runs in a task of its own, so that a
  // phone never goes long without answering its learner.
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  }

  // The terminal and its runs, made in three turns.
  async function openConsole(programFactory, setStatus, language) {
    const box = document.getElementById('terminal');
    const runAgain = document.getElementById('run-again');
    const stopButton = document.getElementById('stop');
    const screenReader = document.getElementById('screen-reader');

    const term = new window.Terminal({
      cols: 80,
      rows: 25,
      scrollback: 5000,
      convertEol: true, // the programs end lines with \n, as at a POSIX terminal
      cursorBlink: false,
      fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace',
      fontSize: narrow() ? 14 : 15,
    });
    const fit = new window.FitAddon.FitAddon();
    term.loadAddon(fit);
    await nextTask();
    term.open(box);
    await nextTask();
    const input = box.querySelector('.xterm-helper-textarea');
    // A phone's own keyboard: plain text with an Enter key, nothing changed
    // behind the learner's back.
    input.setAttribute('inputmode', 'text');
    input.setAttribute('enterkeyhint', 'enter');
    input.setAttribute('autocapitalize', 'off');
    input.setAttribute('autocomplete', 'off');
    language.onChange(() => input.setAttribute('aria-label', language.text('terminalInput')));
    term.attachCustomKeyEventHandler(pageKeys);
    const output = new Output(term);

    let run = null;
    const instances = []; // weak references: they keep nothing alive

    drills.screen = () => {
      const buffer = term.buffer.active;
      const rows = [];
      for (let row = 0; row < buffer.length; row++) rows.push(buffer.getLine(row).translateToString().trimEnd());
      while (rows.length > 0 && rows[rows.length - 1] === '') rows.pop();
      return rows;
    };
    drills.columns = () => term.cols;
    drills.waiting = () => (run && run.ready ? run.queue.waiting() : null);
    drills.exitStatus = () => (run ? run.exitStatus : null);
    drills.stop = () => stop();
    drills.liveRuns = () => instances.filter((instance) => instance.deref() !== undefined).length;

    term.onData((data) => {
      if (!run || run.exitStatus !== null) return; // a result stays until Run again
      if (data === '\x03') stop();
      else run.queue.type(data);
    });
    runAgain.addEventListener('click', () => {
      start();
      term.focus();
    });
    stopButton.addEventListener('click', () => {
      stop();
      term.focus();
    });
    screenReader.addEventListener('change', () => {
      term.options.screenReaderMode = screenReader.checked;
      term.focus();
    });

    fitToScreen();
    const viewport = window.visualViewport || window;
    viewport.addEventListener('resize', () => {
      fitToScreen();
      showCursor();
    });
    let showing = false;
    term.onCursorMove(() => {
      if (showing) return;
      showing = true;
      requestAnimationFrame(() => {
        showing = false;
        showCursor();
      });
    });

    start();
    term.focus();

    function narrow() {
      return Math.min(window.innerWidth, screen.width || Infinity) < 600;
    }

    // As many columns as fit, up to the programs' 80, and as many rows as
    // the visible part of the window holds (less when a phone's keyboard
    // takes half of it), up to 25; long lines wrap.
    function fitToScreen() {
      const visible = window.visualViewport ? window.visualViewport.height : window.innerHeight;
      box.style.height = `${Math.max(120, visible - 16)}px`;
      const proposed = fit.proposeDimensions();
      box.style.height = '';
      if (!proposed || !proposed.cols || !proposed.rows) return;
      const cols = Math.max(20, Math.min(80, proposed.cols));
      const rows = Math.max(6, Math.min(25, proposed.rows));
      if (cols !== term.cols || rows !== term.rows) term.resize(cols, rows);
    }

    // Scrolls the page, not the terminal, so that the row with the cursor
    // is on the screen.
    function showCursor() {
      const screenBox = box.querySelector('.xterm-screen').getBoundingClientRect();
      const rowHeight = screenBox.height / term.rows;
      const top = screenBox.top + term.buffer.active.cursorY * rowHeight;
      const view = window.visualViewport;
      const viewTop = view ? view.offsetTop : 0;
      const viewBottom = viewTop + (view ? view.height : window.innerHeight);
      if (top + rowHeight > viewBottom) window.scrollBy(0, top + rowHeight - viewBottom + 8);
      else if (top < viewTop) window.scrollBy(0, top - viewTop - 8);
    }

    // The keys that belong to the page, as on every page and in Windows
    // Terminal: Tab moves the focus (the programs never need it), Ctrl+V
    // pastes, Ctrl+C copies what is selected (and otherwise reaches the
    // program, which stops the run), Ctrl+Shift+C copies. Returning false
    // keeps a key from the program; its browser default then happens.
    function pageKeys(event) {
      if (event.key === 'Tab') return false;
      const control = event.ctrlKey && !event.altKey && !event.metaKey;
      if (!control) return true;
      const key = event.key.toLowerCase();
      if (key === 'v') return false; // the browser's paste, which xterm takes as typed
      if (key === 'c' && (event.shiftKey || term.hasSelection())) {
        if (event.type === 'keydown') {
          event.preventDefault();
          copySelection();
        }
        return false;
      }
      return true;
    }

    function copySelection() {
      const text = term.getSelection();
      if (text === '') return;
      if (navigator.clipboard) {
        navigator.clipboard.writeText(text).then(() => term.clearSelection(), () => {});
      } else {
        // An older browser: its copy command, whose event xterm answers
        // with the selection.
        document.execCommand('copy');
        term.clearSelection();
      }
    }

    async function start() {
      stop();
      output.clear();
      if (run !== null) term.reset();
      const queue = new window.DrillsInput.InputQueue({ echo: (text) => output.show(text) });
      const current = { queue, exitStatus: null, ready: false };
      run = current;
      const going = () => run === current && current.exitStatus === null;
      // A stopped run is never answered: its wait is a promise that nothing
      // holds, so the run and its memory can go.
      const forever = () => new Promise(() => {});
      const host = {
        write(fd, bytes) {
          if (going()) output.show(latin1(bytes));
        },
        drain: () => (going() ? output.idle() : forever()),
        readKey: () => whenShown(() => queue.readKey()),
        readLine: (size) => whenShown(() => queue.readLine(size)),
      };
      // A read waits until everything written before it is on the screen.
      async function whenShown(read) {
        await output.idle();
        current.ready = true;
        return going() ? read() : forever();
      }
      setStatus('running');
      try {
        const create = await programFactory;
        const program = await create(host);
        instances.push(new WeakRef(program));
        const status = await program.ccall('main', 'number', ['number', 'number'], [0, 0], {
          async: true,
        });
        await output.idle();
        if (!going()) return;
        current.exitStatus = status;
        setStatus(status === 0 ? 'finished' : 'failed');
      } catch (error) {
        if (!going()) return;
        current.exitStatus = 'failed';
        setStatus('broken', error.message || String(error));
      }
    }

    function stop() {
      if (!run || run.exitStatus !== null) return;
      run.exitStatus = 'stopped';
      output.clear();
      setStatus('stopped');
    }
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
    const SLICE = 16384; // characters handed to the terminal between two turns
    let queued = [];
    let busy = false;
    let idleWaiters = [];

    async function pump() {
      busy = true;
      while (queued.length > 0) {
        let slice = queued.shift();
        if (slice.length > SLICE) {
          queued.unshift(slice.slice(SLICE));
          slice = slice.slice(0, SLICE);
        }
        await new Promise((resolve) => terminal.write(slice, resolve));
        await nextTask();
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
})();
