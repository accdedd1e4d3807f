// The terminal view: an xterm.js terminal fitted to the screen, with the
// keys that belong to the page and the clipboard, showing the programs'
// bytes as Latin-1.
//   const view = await drillsPage.openTerminal(box, language)
//   view.write(bytes)     a program's output, its bytes read as Latin-1
//   view.show(text)       text as it is (a line read's echo)
//   view.idle()           resolves once everything handed over is shown
//   view.clear()          drops what is not shown yet
//   view.reset()          a blank terminal
//   view.onKeys(handler)  what the learner types, as the terminal sends it
//   view.focus(), view.setScreenReader(on)
//   view.screen()         every row, scrollback included, trailing blanks
//                         trimmed, down to the last row that shows anything
//   view.columns()
(function (page) {
  'use strict';

  // Made in three turns, so that a phone never goes long without answering
  // its learner.
  page.openTerminal = async function (box, language) {
    const term = new window.Terminal({
      cols: 80,
      rows: 25,
      scrollback: 5000,
      convertEol: true, // the programs end lines with \n, as at a POSIX terminal
      cursorBlink: false,
      fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace',
      fontSize: Math.min(window.innerWidth, screen.width || Infinity) < 600 ? 14 : 15,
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
    term.attachCustomKeyEventHandler((event) => pageKeys(term, event));
    const output = new Output(term);

    fitToScreen(term, fit, box);
    const viewport = window.visualViewport || window;
    viewport.addEventListener('resize', () => {
      fitToScreen(term, fit, box);
      showCursor(term, box);
    });
    let showing = false;
    term.onCursorMove(() => {
      if (showing) return;
      showing = true;
      requestAnimationFrame(() => {
        showing = false;
        showCursor(term, box);
      });
    });

    return {
      write: (bytes) => output.show(latin1(bytes)),
      show: output.show,
      idle: output.idle,
      clear: output.clear,
      reset: () => term.reset(),
      onKeys: (handler) => term.onData(handler),
      focus: () => term.focus(),
      setScreenReader: (on) => {
        term.options.screenReaderMode = on;
      },
      screen: () => {
        const buffer = term.buffer.active;
        const rows = [];
        for (let row = 0; row < buffer.length; row++) rows.push(buffer.getLine(row).translateToString().trimEnd());
        while (rows.length > 0 && rows[rows.length - 1] === '') rows.pop();
        return rows;
      },
      columns: () => term.cols,
    };
  };

  // A turn for the page: what follows runs in a task of its own.
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  }

  // As many columns as fit, up to the programs' 80, and as many rows as
  // the visible part of the window holds (less when a phone's keyboard
  // takes half of it), up to 25; long lines wrap.
  function fitToScreen(term, fit, box) {
    const visible = window.visualViewport ? window.visualViewport.height : window.innerHeight;
    box.style.height = `${Math.max(120, visible - 16)}px`;
    const proposed = fit.proposeDimensions();
    box.style.height = '';
    if (!proposed || !proposed.cols || !proposed.rows) return;
    const cols = Math.max(20, Math.min(80, proposed.cols));
    const rows = Math.max(6, Math.min(25, proposed.rows));
    if (cols !== term.cols || rows !== term.rows) term.resize(cols, rows);
  }

  // Scrolls the page, not the terminal, so that the row with the cursor is
  // on the screen.
  function showCursor(term, box) {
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
  function pageKeys(term, event) {
    if (event.key === 'Tab') return false;
    const control = event.ctrlKey && !event.altKey && !event.metaKey;
    if (!control) return true;
    const key = event.key.toLowerCase();
    if (key === 'v') return false; // the browser's paste, which xterm takes as typed
    if (key === 'c' && (event.shiftKey || term.hasSelection())) {
      if (event.type === 'keydown') {
        event.preventDefault();
        copySelection(term);
      }
      return false;
    }
    return true;
  }

  function copySelection(term) {
    const text = term.getSelection();
    if (text === '') return;
    if (navigator.clipboard) {
      navigator.clipboard.writeText(text).then(() => term.clearSelection(), () => {});
    } else {
      // An older browser: its copy command, whose event xterm answers with
      // the selection.
      document.execCommand('copy');
      term.clearSelection();
    }
  }

  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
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
})((self.drillsPage = self.drillsPage || {}));
