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
// The bytes for each key are key_table.js's.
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

  function onKeyDown(event) {
    if (!atTerminal(event.target)) return;
    const data = page.keyBytes(event, !window.getSelection().isCollapsed);
    if (data === null) return;
    event.preventDefault();
    if (data === 'copy') document.execCommand('copy');
    else send(data);
  }
  // Text put in: a phone's keyboard, an input method, a character typed
  // where no key event says which.
  function onBeforeInput(event) {
    if (!isField(event.target) || event.isComposing || event.inputType === 'insertCompositionText') return;
    const data = { insertLineBreak: '\r', insertParagraph: '\r', deleteContentBackward: '\x7f' }[event.inputType];
    if (data !== undefined) {
      event.preventDefault();
      send(data);
    }
  }
  const sendValue = (input) => {
    const text = input.value;
    input.value = '';
    if (text !== '') send(text);
  };
  function onInput(event) {
    if (isField(event.target) && !event.isComposing) sendValue(event.target);
  }
  // While an input method composes, what it composes shows in the input
  // (page.css), as on any page; once it is done, it is sent, once.
  function onCompositionStart(event) {
    if (isField(event.target)) event.target.classList.add('composing');
  }
  function onCompositionEnd(event) {
    if (!isField(event.target)) return;
    event.target.classList.remove('composing');
    sendValue(event.target);
  }
  function onPaste(event) {
    if (!atTerminal(event.target)) return;
    event.preventDefault();
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text !== '') send(text.replace(/\r?\n/g, '\r'));
  }
  // A tap or a click that selects nothing brings the focus (and a phone's
  // keyboard) to the input; a selection stays for the copy.
  function onClick(event) {
    const box = terminal();
    if (box && box.contains(event.target) && window.getSelection().isCollapsed) {
      const input = field();
      if (input) input.focus({ preventScroll: true });
    }
  }

  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('beforeinput', onBeforeInput);
  document.addEventListener('input', onInput);
  document.addEventListener('compositionstart', onCompositionStart);
  document.addEventListener('compositionend', onCompositionEnd);
  document.addEventListener('paste', onPaste);
  document.addEventListener('click', onClick);
})((self.drillsPage = self.drillsPage || {}));
