// The page's terminal as the programs see it: one ordered queue that key
// presses and typed lines share, as at a real terminal. A key read takes one
// key press and shows nothing; a line read takes keys up to Enter and echoes
// them as it takes them (Backspace edits), so a line typed ahead shows after
// its prompt. Used by the page and, with scripted input, by the tests under
// node.
(function (page) {
  'use strict';

  const CTRL_D = 0x04;
  const BACKSPACE = [0x7f, 0x08];

  // The bytes a program reads for a character: its Latin-1 byte where it has
  // one (the texts are Latin-1, and so is the terminal), otherwise the UTF-8
  // bytes that a native program reads for it at a UTF-8 terminal.
  function bytesOf(text) {
    const bytes = [];
    for (const ch of text) {
      const code = ch.codePointAt(0);
      if (code <= 0xff) bytes.push(code);
      else bytes.push(...new TextEncoder().encode(ch));
    }
    return Uint8Array.from(bytes);
  }

  // Splits what the terminal sends into key presses. An escape sequence (an
  // arrow, an F-key, Alt+key) arrives whole and is one key; anything else,
  // typed or pasted, is one key per character, with each line end one Enter.
  function splitKeys(data) {
    if (data.startsWith('\x1b')) return [data];
    const keys = [];
    for (const ch of data.replace(/\r\n|\n/g, '\r')) keys.push(ch);
    return keys;
  }

  // How a key that a line read takes shows: printable characters as they
  // are, control bytes as ^X (an arrow as ^[[A), as a terminal echoes them.
  function echoOf(text) {
    let shown = '';
    for (const ch of text) {
      const code = ch.codePointAt(0);
      if (code < 0x20) shown += '^' + String.fromCharCode(code + 0x40);
      else if (code === 0x7f) shown += '^?';
      else shown += ch;
    }
    return shown;
  }

  function columnsOf(shown) {
    return [...shown].length;
  }

  class InputQueue {
    // echo(text): shows what a line read takes. starved(kind): called when a
    // read finds the queue empty ('key' or 'line'), so a script can type.
    constructor({ echo = () => {}, starved = () => {} } = {}) {
      this.echo = echo;
      this.starved = starved;
      this.keys = [];
      this.line = []; // the keys of the line being edited, with their echo
      this.ready = null; // a finished line not yet handed over in full
      this.pending = null; // the read waiting: {kind, size, resolve}
    }

    // What the program waits for: 'key', 'line' or null.
    waiting() {
      return this.pending ? this.pending.kind : null;
    }

    type(data) {
      for (const key of splitKeys(data)) this.keys.push(key);
      this.serve();
    }

    // The first byte of the next key press.
    readKey() {
      return this.wait('key');
    }

    // Up to `size` bytes of the next line, with its line end; an empty
    // array at the end of input.
    readLine(size) {
      return this.wait('line', size);
    }

    wait(kind, size) {
      return new Promise((resolve) => {
        this.pending = { kind, size, resolve };
        this.serve();
        if (this.pending && this.keys.length === 0) this.starved(kind);
      });
    }

    serve() {
      while (this.pending) {
        const answer =
          this.pending.kind === 'key' ? this.takeKey() : this.takeLine(this.pending.size);
        if (answer === undefined) return;
        const { resolve } = this.pending;
        this.pending = null;
        resolve(answer);
      }
    }

    takeKey() {
      if (this.keys.length === 0) return undefined;
      return bytesOf(this.keys.shift())[0];
    }

    takeLine(size) {
      while (this.ready === null && this.keys.length > 0) this.edit(this.keys.shift());
      if (this.ready === null) return undefined;
      const chunk = this.ready.subarray(0, size);
      this.ready = this.ready.length > size ? this.ready.subarray(size) : null;
      return chunk;
    }

    // One key of a line being typed.
    edit(key) {
      const code = key.codePointAt(0);
      if (key === '\r') {
        this.echo('\r\n');
        this.finishLine('\n');
      } else if (key.length === 1 && BACKSPACE.includes(code)) {
        const erased = this.line.pop();
        if (erased) this.echo('\b \b'.repeat(columnsOf(erased.shown)));
      } else if (code === CTRL_D) {
        // At the start of a line, the end of input; elsewhere it hands over
        // what is typed so far, with no line end.
        this.finishLine('');
      } else {
        const shown = echoOf(key);
        this.echo(shown);
        this.line.push({ key, shown });
      }
    }

    finishLine(end) {
      const text = this.line.map((typed) => typed.key).join('') + end;
      this.line = [];
      this.ready = bytesOf(text);
    }
  }

  page.InputQueue = InputQueue;
})(typeof module === 'object' && module.exports ? module.exports : (self.drillsPage = self.drillsPage || {}));
