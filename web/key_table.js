// The bytes a terminal sends for a key (xterm's, in its normal modes). Pure
// code: keys.js asks it at each key from the page's first paint on (so
// scripts/web.sh writes it into index.html before keys.js), and the tests
// ask it under node.
//   drillsPage.keyBytes(key, selected)
//     key       what a keydown event says: key, ctrlKey, altKey, shiftKey,
//               metaKey, isComposing
//     selected  whether the page has a selection (Ctrl+C copies it)
//   returns the bytes as a string; 'copy' for Ctrl+Shift+C, which the page
//   copies itself; or null for any other key that is the page's: Tab, the
//   clipboard's keys, a key that puts text in (the input event takes that).
(function (page) {
  'use strict';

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
  page.keyBytes = function (key, selected) {
    if (key.isComposing || key.key === 'Tab' || key.metaKey) return null;
    const name = key.key;
    if (key.ctrlKey && !key.altKey) {
      const letter = name.toLowerCase();
      if (letter === 'v') return null; // the browser's paste
      if (letter === 'c' && key.shiftKey) return 'copy';
      if (letter === 'c' && selected) return null; // the browser's copy of the selection
      if (letter.length === 1 && letter >= '@' && letter <= '_') return String.fromCharCode(letter.charCodeAt(0) & 0x1f);
      if (letter.length === 1 && letter >= 'a' && letter <= 'z') return String.fromCharCode(letter.charCodeAt(0) - 0x60);
      return NAMED[name] || null;
    }
    if (name in NAMED) return (key.altKey ? '\x1b' : '') + NAMED[name];
    if ([...name].length !== 1) return null; // Shift, Dead, Unidentified (a phone's keyboard), ...
    return key.altKey ? '\x1b' + name : name;
  };
})(typeof module === 'object' && module.exports ? module.exports : (self.drillsPage = self.drillsPage || {}));
