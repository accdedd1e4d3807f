// The keys at the terminal, from the page's first paint on. scripts/web.sh
// writes this part into index.html itself, so that it listens before any
// other script has arrived: what the learner types, taps or pastes while
// the terminal and the program are still on their way is kept, in order,
// and handed to the terminal once it takes keys, as a terminal keeps
// type-ahead for the program that reads it. A tap on the terminal puts
// the focus in its input (a phone's keyboard comes up) at any moment, the
// input being in the page's own HTML.
//   drillsPage.keys.take(handler)  hands the keys kept so far to
//                                  handler(data), as a terminal sends them,
//                                  and from then on each key as it comes
(function (page) {
  'use strict';

  // A program's page only (index.html's first script marks it): the
  // chooser's keys are the page's.
  if (!document.documentElement.dataset.program) return;

  let handler = null;
  const kept = [];
  page.keys = {
    take(next) {
      handler = next;
      for (const data of kept.splice(0)) handler(data);
    },
  };

  const terminal = () => document.getElementById('terminal');
  const field = () => document.querySelector('#terminal .terminal-input');
  const isField = (target) => target instanceof Element && target.matches('#terminal .terminal-input');
  // Keys at the terminal; and until the terminal takes keys, those at the
  // page itself too (nothing has the focus yet), which are the learner's
  // answer typed as soon as the page showed.
  const atTerminal = (target) => {
    const box = terminal();
    if (box && box.contains(target)) return true;
    return handler === null && (target === document.body || target === document.documentElement);
  };
  const send = (data) => {
    const input = field();
    if (input && input.getClientRects().length > 0 && document.activeElement !== input)
      input.focus({ preventScroll: true });
    if (handler) handler(data);
    else kept.push(data);
  };

  document.addEventListener('keydown', (event) => {
    if (!atTerminal(event.target)) return;
    const data = keyData(event);
    if (data === null) return;
    event.preventDefault();
    send(data);
  });
  // Text put in: a phone's keyboard, an input method, a character typed
  // where no key event says which.
  document.addEventListener('beforeinput', (event) => {
    if (!isField(event.target) || event.isComposing || event.inputType === 'insertCompositionText') return;
    const data = { insertLineBreak: '\r', insertParagraph: '\r', deleteContentBackward: '\x7f' }[event.inputType];
    if (data !== undefined) {
      event.preventDefault();
      send(data);
    }
  });
  const sendValue = (input) => {
    const text = input.value;
    input.value = '';
    if (text !== '') send(text);
  };
  document.addEventListener('input', (event) => {
    if (isField(event.target) && !event.isComposing) sendValue(event.target);
  });
  // While an input method composes, what it composes shows in the input
  // (page.css), as on any page; once it is done, it is sent, once.
  document.addEventListener('compositionstart', (event) => {
    if (isField(event.target)) event.target.classList.add('composing');
  });
  document.addEventListener('compositionend', (event) => {
    if (!isField(event.target)) return;
    event.target.classList.remove('composing');
    sendValue(event.target);
  });
  document.addEventListener('paste', (event) => {
    if (!atTerminal(event.target)) return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text !== '') send(text.replace(/\r?\n/g, '\r'));
  });
  // A tap or a click that selects nothing brings the focus (and a phone's
  // keyboard) to the input; a selection stays for the copy.
  document.addEventListener('click', (event) => {
    const box = terminal();
    if (box && box.contains(event.target) && window.getSelection().isCollapsed) {
      const input = field();
      if (input) input.focus({ preventScroll: true });
    }
  });

  // The bytes a terminal sends for a key (xterm's, in its normal modes), or
  // null for a key that is the page's: Tab, the clipboard's keys, a key
  // that puts text in (the input event takes that).
  const NAMED = {
    Enter: '\r',
    Backspace: '\x7f',
    Escape: '\x1b',
    ArrowUp: '\x1b[A',
    ArrowDown: '\x1b[B',
    ArrowRight: '\x1b[C',
    ArrowLeft: '\x1b[D',
    Home: '\x1b[H',
    End: '\x1b[F',
    Insert: '\x1b[2~',
    Delete: '\x1b[3~',
    PageUp: '\x1b[5~',
    PageDown: '\x1b[6~',
    F1: '\x1bOP',
    F2: '\x1bOQ',
    F3: '\x1bOR',
    F4: '\x1bOS',
    F5: '\x1b[15~',
    F6: '\x1b[17~',
    F7: '\x1b[18~',
    F8: '\x1b[19~',
    F9: '\x1b[20~',
    F10: '\x1b[21~',
    F11: '\x1b[23~',
    F12: '\x1b[24~',
  };

  // The keys that belong to the page, as on every page and in Windows
  // Terminal: Tab moves the focus (the programs never need it), Ctrl+V
  // pastes, Ctrl+C copies what is selected (and otherwise reaches the
  // program, which stops the run), Ctrl+Shift+C copies.
  function keyData(event) {
    if (event.isComposing || event.key === 'Tab' || event.metaKey) return null;
    const control = event.ctrlKey && !event.altKey;
    const key = event.key;
    if (control) {
      const letter = key.toLowerCase();
      if (letter === 'v') return null; // the browser's paste
      if (letter === 'c' && (event.shiftKey || !window.getSelection().isCollapsed)) {
        if (event.shiftKey) {
          event.preventDefault();
          document.execCommand('copy');
        }
        return null; // the browser's copy of the selection
      }
      if (letter.length === 1 && letter >= '@' && letter <= '_') return String.fromCharCode(letter.charCodeAt(0) & 0x1f);
      if (letter.length === 1 && letter >= 'a' && letter <= 'z') return String.fromCharCode(letter.charCodeAt(0) - 0x60);
      return NAMED[key] || null;
    }
    if (key in NAMED) return (event.altKey ? '\x1b' : '') + NAMED[key];
    if ([...key].length !== 1) return null; // Shift, Dead, Unidentified (a phone's keyboard), ...
    return event.altKey ? '\x1b' + key : key;
  }
})((self.drillsPage = self.drillsPage || {}));
