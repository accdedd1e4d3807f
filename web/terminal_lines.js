// The lines of the page's terminal, as a terminal holds them: text written
// at the cursor (over what is there), CR back to the line's start, LF to a
// new line (the programs end lines with \n, as at a POSIX terminal),
// Backspace one character back; the last `kept` lines kept, as a
// terminal's scrollback. The one store of the lines: the view draws them
// and keeps no text of its own. Pure code, tested under node.
//   const lines = new drillsPage.TerminalLines(kept)
//   lines.write(text)  returns the lines that text ended, the last kept
//                      ones at most (only the cursor's line ever changes,
//                      so the view appends them and draws that line again)
//   lines.current()    the cursor's line; lines.column(), where the cursor
//                      stands in it
//   lines.count()      how many lines are kept, the cursor's with them
//   lines.screen()     the kept lines, trailing blanks trimmed, down to the
//                      last that shows anything
//   lines.reset()      none but an empty cursor's line
(function (page) {
  'use strict';

  class TerminalLines {
    constructor(kept) {
      this.kept = kept;
      this.reset();
    }

    reset() {
      this.texts = [''];
      this.at = 0;
    }

    write(text) {
      const ended = [];
      const texts = this.texts;
      for (const part of text.split(/([\r\n\b])/)) {
        const last = texts.length - 1;
        if (part === '\n') {
          ended.push(texts[last]);
          texts.push('');
          this.at = 0;
        } else if (part === '\r') {
          this.at = 0;
        } else if (part === '\b') {
          this.at = Math.max(0, this.at - 1);
        } else if (part !== '') {
          const line = texts[last];
          texts[last] = line.slice(0, this.at) + part + line.slice(this.at + part.length);
          this.at += part.length;
        }
      }
      if (texts.length > this.kept) texts.splice(0, texts.length - this.kept);
      return ended.slice(-(this.kept - 1));
    }

    current() {
      return this.texts[this.texts.length - 1];
    }

    column() {
      return this.at;
    }

    count() {
      return this.texts.length;
    }

    screen() {
      const shown = this.texts.map((line) => line.trimEnd());
      while (shown.length > 0 && shown[shown.length - 1] === '') shown.pop();
      return shown;
    }
  }

  page.TerminalLines = TerminalLines;
})(typeof module === 'object' && module.exports ? module.exports : (self.drillsPage = self.drillsPage || {}));
