// The terminal view: the programs' dialogue as the page's own text, its
// lines wrapped at spaces by the browser as any text is (only a word longer
// than a whole row is cut), laid out again by the browser at every width.
// The dialogues only print lines and read keys and lines, so a terminal
// emulator would add nothing but weight; as plain text, the lines are what
// screen readers, selection and the clipboard get, and a phone's keyboard
// and input methods type into a text field as on any page.
//   const view = drillsPage.openTerminal(box, firstScreen)
//                         takes over the box and the first screen that the
//                         page drew in it before the program arrived (what
//                         the program writes before its first read): the
//                         program's writing it again shows nothing more
//   view.write(fd, bytes) a program's output, its bytes read as Latin-1
//   view.show(text)       text as it is (a line read's echo)
//   view.idle()           resolves once everything handed over is shown
//   view.clear()          drops what is not shown yet
//   view.reset()          a blank terminal
//   view.onKeys(handler)  what the learner types, as a terminal sends it,
//                         from the page's first paint on (keys.js)
//   view.focus(), view.setScreenReader(on)
//   view.screen()         the lines as the program wrote them and its line
//                         reads echoed them (the last 5000), trailing blanks
//                         trimmed, down to the last line that shows
//                         anything: never the rows the view wraps them into
//   view.columns()        how many characters a row holds
(function (page) {
  'use strict';

  const KEPT_LINES = 5000; // as a terminal's scrollback

  // The terminal's box holds its transcript and input from the page's own
  // HTML (index.html), where keys.js listens from the first paint on.
  page.openTerminal = function (box, firstScreen = '') {
    const transcript = box.querySelector('.transcript');
    const input = box.querySelector('.terminal-input');
    // The first screen drawn again as the view's own lines, in the same
    // place: nothing moves.
    for (const drawn of transcript.querySelectorAll('.lines, .line')) drawn.remove();
    const lines = new Lines(transcript, input);
    lines.write(firstScreen);
    // What of the first screen the program has not written yet, and what
    // it has: its own output, which the screen already shows. Output that
    // parts from it (never, as the page's first screens are the programs')
    // is shown whole, from the program's first byte.
    let ahead = firstScreen;
    let matched = '';
    const write = (text) => {
      if (ahead !== '') {
        let same = 0;
        while (same < text.length && same < ahead.length && text[same] === ahead[same]) same++;
        if (same === text.length || same === ahead.length) {
          matched += text.slice(0, same);
          ahead = ahead.slice(same);
          text = text.slice(same);
        } else {
          lines.reset();
          text = matched + text;
          ahead = matched = '';
        }
      }
      output.show(text);
    };

    // A copy gets the lines as the program wrote them (not the view's word
    // joiners); one that takes the cursor's line, down to the last that
    // shows anything, as screen() has them: not the cursor's blank, nor the
    // empty line it waits on.
    transcript.addEventListener('copy', (event) => {
      const selection = window.getSelection();
      if (!event.clipboardData) return;
      event.preventDefault();
      let text = selection.toString().replace(/\u2060/g, '');
      if (selection.containsNode(lines.cursor(), true)) text = text.replace(/[\s\u00a0]+$/, '');
      event.clipboardData.setData('text/plain', text);
    });

    // The end of the transcript stays in view as lines come, unless the
    // learner has scrolled away from it to read. The view scrolls once a
    // frame, not at each write: reading where it stands forces a layout,
    // and a long run's writes come many to a frame. So its own scroll is
    // seen a frame later, the lines below grown meanwhile: a scroll to
    // where it put the view is its own, any other the learner's. (Hence no
    // scroll anchoring in page.css: the browser would move the view by what
    // the first lines took as they go, a scroll that is no one's.)
    let following = true;
    let placed = 0;
    transcript.addEventListener('scroll', () => {
      const top = transcript.scrollTop;
      if (Math.abs(top - placed) >= 1)
        following = top + transcript.clientHeight >= transcript.scrollHeight - 4;
    });
    const showEnd = () => {
      if (following) {
        transcript.scrollTop = transcript.scrollHeight;
        placed = transcript.scrollTop;
      }
      showCursor(lines.cursor());
    };
    let frame = false;
    const output = new Output((text) => {
      lines.write(text);
      if (frame) return;
      frame = true;
      requestAnimationFrame(() => {
        frame = false;
        showEnd();
      });
    });
    // A new width or height (a phone turned, its keyboard up, the font
    // zoomed): the browser lays the lines out again; the end comes in view.
    new ResizeObserver(() => {
      following = true;
      showEnd();
    }).observe(transcript);

    return {
      // Standard output and standard error alike: the terminal shows both.
      write: (fd, bytes) => write(latin1(bytes)),
      show: output.show,
      idle: output.idle,
      clear: output.clear,
      reset: () => {
        ahead = matched = '';
        lines.reset();
      },
      onKeys: (handler) => page.keys.take(handler),
      focus: () => input.focus({ preventScroll: true }),
      // Screen readers announce each new output as it comes, as a console's
      // reader does; the switch quiets them (a long run's flood) and they
      // still read the text as it is.
      setScreenReader: (on) => transcript.setAttribute('aria-live', on ? 'polite' : 'off'),
      screen: () => lines.screen(),
      columns: () => lines.columns(),
    };
  };

  // Scrolls the page, as little as it can, so that the cursor is on the
  // screen (above a phone's keyboard too).
  function showCursor(cursor) {
    if (!cursor) return;
    const box = cursor.getBoundingClientRect();
    const view = window.visualViewport;
    const viewTop = view ? view.offsetTop : 0;
    const viewBottom = viewTop + (view ? view.height : window.innerHeight);
    if (box.bottom > viewBottom) window.scrollBy(0, box.bottom - viewBottom + 8);
    else if (box.top < viewTop) window.scrollBy(0, box.top - viewTop - 8);
  }

  // The lines shown, as a terminal holds them: text written at the cursor
  // (over what is there), CR back to the line's start, LF to a new line
  // (the programs end lines with \n, as at a POSIX terminal), Backspace one
  // character back. Only the cursor's line ever changes, so the lines above
  // it are text appended to blocks of BLOCK lines and trimmed from the
  // first: a long run's output costs the browser its new lines alone, never
  // a layout of everything kept.
  function Lines(transcript, input) {
    const BLOCK = 100;
    let texts; // the kept lines, the cursor's last
    let blocks; // { element, text, count } for the lines above the cursor's
    let column;
    const current = document.createElement('div');
    current.className = 'line';
    const cursor = document.createElement('span');
    cursor.className = 'cursor';
    cursor.setAttribute('aria-hidden', 'true');
    const measure = document.createElement('span');
    measure.className = 'measure';
    measure.setAttribute('aria-hidden', 'true');
    measure.textContent = '0'.repeat(10);
    transcript.insertBefore(current, input);

    this.reset = () => {
      for (const block of blocks || []) block.element.remove();
      texts = [''];
      blocks = [];
      column = 0;
      drawCurrent();
    };

    this.write = (text) => {
      const ended = [];
      for (const part of text.split(/([\r\n\b])/)) {
        const last = texts.length - 1;
        if (part === '\n') {
          ended.push(texts[last]);
          texts.push('');
          column = 0;
        } else if (part === '\r') {
          column = 0;
        } else if (part === '\b') {
          column = Math.max(0, column - 1);
        } else if (part !== '') {
          const line = texts[last];
          texts[last] = line.slice(0, column) + part + line.slice(column + part.length);
          column += part.length;
        }
      }
      if (texts.length > KEPT_LINES) texts.splice(0, texts.length - KEPT_LINES);
      if (ended.length > 0) {
        append(ended.slice(-(KEPT_LINES - 1)));
        trim();
        // The cursor's line goes below the lines it pushed down as a line
        // of its own, not as one that moved: the browser counts a shown
        // element that moves as the page jumping.
        const next = current.nextSibling;
        current.remove();
        transcript.insertBefore(current, next);
      }
      drawCurrent();
    };

    // A block's lines are one text, an LF between two lines: the end of a
    // block is the end of a line, to the clipboard and screen readers too.
    // (An empty last line still takes its row: see .lines in page.css.)
    function append(ended) {
      let at = 0;
      while (at < ended.length) {
        let block = blocks[blocks.length - 1];
        if (!block || block.count === BLOCK) {
          const element = document.createElement('div');
          element.className = 'lines';
          const text = document.createTextNode('');
          element.append(text);
          transcript.insertBefore(element, current);
          block = { element, text, count: 0 };
          blocks.push(block);
        }
        const taken = ended.slice(at, at + BLOCK - block.count);
        block.text.appendData((block.count > 0 ? '\n' : '') + taken.map(unbroken).join('\n'));
        block.count += taken.length;
        at += taken.length;
      }
    }

    // Down to the kept lines: whole blocks go, the first one kept loses its
    // first lines.
    function trim() {
      let excess = blocks.reduce((sum, block) => sum + block.count, 0) + 1 - KEPT_LINES;
      while (excess > 0) {
        const first = blocks[0];
        if (first.count <= excess) {
          first.element.remove();
          blocks.shift();
          excess -= first.count;
        } else {
          const data = first.text.data;
          let end = -1;
          for (let line = 0; line < excess; line++) end = data.indexOf('\n', end + 1);
          first.text.deleteData(0, end + 1);
          first.count -= excess;
          excess = 0;
        }
      }
    }

    function drawCurrent() {
      const line = texts[texts.length - 1];
      cursor.textContent = line[column] || '\u00a0';
      current.replaceChildren(unbroken(line.slice(0, column)), cursor, unbroken(line.slice(column + 1)));
    }

    this.cursor = () => cursor;

    this.screen = () => {
      const shown = texts.map((line) => line.trimEnd());
      while (shown.length > 0 && shown[shown.length - 1] === '') shown.pop();
      return shown;
    };

    this.columns = () => {
      transcript.append(measure);
      const width = measure.getBoundingClientRect().width / 10;
      measure.remove();
      const style = getComputedStyle(transcript);
      const inner = transcript.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return width > 0 ? Math.floor(inner / width) : 0;
    };

    this.reset();
  }

  // A line as the view draws it: a word joiner (U+2060, which takes no
  // room) between two hyphens, where browsers would otherwise break a
  // narrow row, cutting the menus' `--` in two. Copies leave it out.
  const unbroken = (line) => line.replace(/-(?=-)/g, '-\u2060');

  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    return text;
  }

  // What goes to the screen, handed over in slices with a turn for the
  // page in between: a program that writes without end keeps the page
  // answering, and Stop drops what it had not shown yet.
  function Output(show) {
    const SLICE = 16384; // characters shown between two turns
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
        show(slice);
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

  // A turn for the page: what follows runs in a task of its own.
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
  }
})((self.drillsPage = self.drillsPage || {}));
