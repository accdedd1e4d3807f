// The terminal view: the programs' dialogue as the page's own text, its
// lines wrapped at spaces by the browser as any text is (only a word longer
// than a whole row is cut), laid out again by the browser at every width.
// The dialogues only print lines and read keys and lines, so a terminal
// emulator would add nothing but weight; as plain text, the lines are what
// screen readers, selection and the clipboard get, and a phone's keyboard
// and input methods type into a text field as on any page. The lines
// themselves are terminal_lines.js's, the keys key_table.js's and keys.js's,
// the pacing of the output run.js's; this file draws and scrolls.
//   const view = drillsPage.openTerminal(box, firstScreen)
//                         takes over the box and the first screen that the
//                         page drew in it before the program arrived (what
//                         the program writes before its first read): the
//                         program's writing it again shows nothing more
//   view.output(bytes)    the program's output (standard output and standard
//                         error alike), its bytes read as Latin-1
//   view.echo(text)       text as it is (a line read's echo)
//   view.idle()           resolves once everything handed over is drawn
//   view.clear()          drops what is not drawn yet
//   view.reset()          a blank terminal
//   view.onKeys(handler)  what the learner types, as a terminal sends it,
//                         from the page's first paint on (keys.js)
//   view.focus(), view.setScreenReader(on)
//   view.screen()         the lines as the program wrote them and its line
//                         reads echoed them (the last 5000), trailing blanks
//                         trimmed, down to the last line that shows
//                         anything: never the rows the view wraps them into
//   view.columns()        how many characters a row holds
//   view.close()          stops listening, scrolling and drawing
(function (page) {
  'use strict';

  const KEPT_LINES = 5000; // as a terminal's scrollback
  // Only the cursor's line ever changes, so the lines above it are text
  // appended to blocks of BLOCK lines and trimmed from the first: a long
  // run's output costs the browser its new lines alone, never a layout of
  // everything kept.
  const BLOCK = 100;

  // The terminal's box holds its transcript and input from the page's own
  // HTML (index.html), where keys.js listens from the first paint on.
  page.openTerminal = function (box, firstScreen = '') {
    const transcript = box.querySelector('.transcript');
    const input = box.querySelector('.terminal-input');
    const lines = new page.TerminalLines(KEPT_LINES);
    const paced = new page.PacedOutput(drawAndFollow);
    const cursorLine = element('div', 'line');
    const cursor = element('span', 'cursor', true);
    const measure = element('span', 'measure', true);
    measure.textContent = '0'.repeat(10);

    const state = {
      // The blocks drawn for the lines above the cursor's:
      // { element, text, count } each.
      blocks: [],
      // What of the first screen the program has not written yet, and
      // what it has: its own output, which the screen already shows.
      ahead: firstScreen,
      matched: '',
      // Whether the end of the transcript is to stay in view, and where
      // the view last scrolled it (see onScroll).
      following: true,
      placed: 0,
      // The frame asked for to scroll, or null.
      frame: null,
    };

    // The first screen drawn again as the view's own lines, in the same
    // place: nothing moves.
    for (const drawn of transcript.querySelectorAll('.lines, .line')) drawn.remove();
    transcript.insertBefore(cursorLine, input);
    draw(firstScreen);

    // Output that parts from the first screen (never, as the page's first
    // screens are the programs') is drawn whole, from the program's first
    // byte.
    function output(bytes) {
      let text = latin1(bytes);
      if (state.ahead !== '') {
        const ahead = state.ahead;
        let same = 0;
        while (same < text.length && same < ahead.length && text[same] === ahead[same]) same++;
        if (same === text.length || same === ahead.length) {
          state.matched += text.slice(0, same);
          state.ahead = ahead.slice(same);
          text = text.slice(same);
        } else {
          text = state.matched + text;
          reset();
        }
      }
      paced.add(text);
    }

    function reset() {
      state.ahead = state.matched = '';
      for (const block of state.blocks) block.element.remove();
      state.blocks = [];
      lines.reset();
      drawCursorLine();
    }

    // Text at the cursor, drawn now; with drawAndFollow, the end scrolled
    // into view at the next frame too.
    function draw(text) {
      const ended = lines.write(text);
      if (ended.length > 0) {
        appendLines(ended);
        trimLines(lines.count() - 1);
        // The cursor's line goes below the lines it pushed down as a line
        // of its own, not as one that moved: the browser counts a shown
        // element that moves as the page jumping.
        const next = cursorLine.nextSibling;
        cursorLine.remove();
        transcript.insertBefore(cursorLine, next);
      }
      drawCursorLine();
    }

    function drawAndFollow(text) {
      draw(text);
      if (state.frame === null) state.frame = requestAnimationFrame(onFrame);
    }

    // A block's lines are one text, an LF between two lines: the end of a
    // block is the end of a line, to the clipboard and screen readers too.
    // (An empty last line still takes its row: see .lines in page.css.)
    function appendLines(ended) {
      let at = 0;
      while (at < ended.length) {
        let block = state.blocks[state.blocks.length - 1];
        if (!block || block.count === BLOCK) {
          const blockElement = element('div', 'lines');
          const text = document.createTextNode('');
          blockElement.append(text);
          transcript.insertBefore(blockElement, cursorLine);
          block = { element: blockElement, text, count: 0 };
          state.blocks.push(block);
        }
        const taken = ended.slice(at, at + BLOCK - block.count);
        block.text.appendData((block.count > 0 ? '\n' : '') + taken.map(unbroken).join('\n'));
        block.count += taken.length;
        at += taken.length;
      }
    }

    // Down to `count` lines above the cursor's: whole blocks go, the first
    // one kept loses its first lines.
    function trimLines(count) {
      const blocks = state.blocks;
      let excess = blocks.reduce((sum, block) => sum + block.count, 0) - count;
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

    function drawCursorLine() {
      const line = lines.current();
      const column = lines.column();
      cursor.textContent = line[column] || '\u00a0';
      cursorLine.replaceChildren(unbroken(line.slice(0, column)), cursor, unbroken(line.slice(column + 1)));
    }

    // The end of the transcript stays in view as lines come, unless the
    // learner has scrolled away from it to read. The view scrolls once a
    // frame, not at each write: reading where it stands forces a layout,
    // and a long run's writes come many to a frame. So its own scroll is
    // seen a frame later, the lines below grown meanwhile: a scroll to
    // where it put the view is its own, any other the learner's. (Hence no
    // scroll anchoring in page.css: the browser would move the view by what
    // the first lines took as they go, a scroll that is no one's.)
    function onScroll() {
      const top = transcript.scrollTop;
      if (Math.abs(top - state.placed) >= 1)
        state.following = top + transcript.clientHeight >= transcript.scrollHeight - 4;
    }

    function onFrame() {
      state.frame = null;
      followEnd();
    }

    function followEnd() {
      if (state.following) {
        transcript.scrollTop = transcript.scrollHeight;
        state.placed = transcript.scrollTop;
      }
      scrollToCursor(cursor);
    }

    // A new width or height (a phone turned, its keyboard up, the font
    // zoomed): the browser lays the lines out again; the end comes in view.
    function onResize() {
      state.following = true;
      followEnd();
    }

    // A copy gets the lines as the program wrote them (not the view's word
    // joiners); one that takes the cursor's line, down to the last that
    // shows anything, as screen() has them: not the cursor's blank, nor the
    // empty line it waits on.
    function onCopy(event) {
      const selection = window.getSelection();
      if (!event.clipboardData) return;
      event.preventDefault();
      let text = selection.toString().replace(/\u2060/g, '');
      if (selection.containsNode(cursor, true)) text = text.replace(/[\s\u00a0]+$/, '');
      event.clipboardData.setData('text/plain', text);
    }

    function columns() {
      transcript.append(measure);
      const width = measure.getBoundingClientRect().width / 10;
      measure.remove();
      const style = getComputedStyle(transcript);
      const inner = transcript.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return width > 0 ? Math.floor(inner / width) : 0;
    }

    const resizes = new ResizeObserver(onResize);
    transcript.addEventListener('copy', onCopy);
    transcript.addEventListener('scroll', onScroll);
    resizes.observe(transcript);

    function close() {
      transcript.removeEventListener('copy', onCopy);
      transcript.removeEventListener('scroll', onScroll);
      resizes.disconnect();
      if (state.frame !== null) cancelAnimationFrame(state.frame);
      state.frame = null;
      paced.clear();
      page.keys.take(null);
    }

    return {
      output,
      echo: (text) => paced.add(text),
      idle: () => paced.idle(),
      clear: () => paced.clear(),
      reset,
      onKeys: (handler) => page.keys.take(handler),
      focus: () => input.focus({ preventScroll: true }),
      // Screen readers announce each new output as it comes, as a console's
      // reader does; the switch quiets them (a long run's flood) and they
      // still read the text as it is.
      setScreenReader: (on) => transcript.setAttribute('aria-live', on ? 'polite' : 'off'),
      screen: () => lines.screen(),
      columns,
      close,
    };
  };

  function element(tag, className, hidden = false) {
    const made = document.createElement(tag);
    made.className = className;
    if (hidden) made.setAttribute('aria-hidden', 'true');
    return made;
  }

  // Scrolls the page, as little as it can, so that the cursor is on the
  // screen (above a phone's keyboard too).
  function scrollToCursor(cursor) {
    const box = cursor.getBoundingClientRect();
    const view = window.visualViewport;
    const viewTop = view ? view.offsetTop : 0;
    const viewBottom = viewTop + (view ? view.height : window.innerHeight);
    if (box.bottom > viewBottom) window.scrollBy(0, box.bottom - viewBottom + 8);
    else if (box.top < viewTop) window.scrollBy(0, box.top - viewTop - 8);
  }

  // Hyphens joined as the first screen's were (page.js, which comes first).
  const unbroken = (line) => page.unbroken(line);

  function latin1(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    return text;
  }
})((self.drillsPage = self.drillsPage || {}));
