// The page: a chooser of the programs, and one program at a time running in
// a terminal. index.html?program=NAME starts that program at once.
//
// The chooser loads no terminal and no program. A program's page loads the
// terminal, the program's own script and its WebAssembly at the same time;
// each run is a fresh instance of the program, with clean static state.
// The terminal shows exactly what the program writes and what its line
// reads echo; keys go to the program's input queue. The page is made of
// parts, each a script that adds itself to window.drillsPage:
//   texts.js, programs.js   the page's texts; the programs and their first
//                           screens (scripts/web.sh writes it)
//   language.js             the texts in the learner's language, and the switch
//   key_table.js            the bytes a terminal sends for each key
//   keys.js                 the keys, the page's own keys and the clipboard,
//                           from the first paint on
//   loading.js              scripts, style sheets, and the programs
//   terminal_view.js        the terminal: the dialogue as text
//   terminal_lines.js       the terminal's lines, as the program wrote them
//   input_queue.js          the queue that keys and lines share, with the line editing
//   run.js                  a run of a program, and its host; the pacing of
//                           its output
// and this file, which puts them together. All but terminal_view.js,
// terminal_lines.js, input_queue.js and run.js are in index.html itself (scripts/web.sh
// writes them in): the page needs no request of its own before its first
// paint and before the program's files.
(function (page) {
  'use strict';

  const programs = page.programs;
  const asked = new URLSearchParams(location.search).get('program');
  const chosen = programs.find((program) => program.name === asked);

  // For tests and for anyone scripting the page.
  //   screen()     the program's lines as it wrote them and its line
  //                reads echoed them (the last 5000), each with its
  //                trailing blanks trimmed, down to the last line that shows
  //                anything: the lines, not the rows the page wraps them
  //                into for the screen's width
  //   columns()    how many characters a row of the terminal holds
  //   waiting()    the run's waiting(), as run.js describes it; null
  //                with no run
  //   exitStatus() the run's exitStatus, as run.js describes it; null
  //                with no run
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

  // The page is drawn once its HTML is parsed, by the script at the end of
  // index.html's body, before the first paint (which waits for it): the
  // texts in the learner's language, and a program's page with its
  // terminal and the program's first screen.
  let language;
  page.draw = () => {
    language = page.language(page.texts, chosen ? chosen.name : null);
    if (chosen) startProgram();
    else showChooser();
    keepForOffline();
  };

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

  async function startProgram() {
    // Everything a run needs, asked for at once: the program does not wait
    // for the terminal to arrive.
    const program = page.loadProgram(chosen.name);
    const terminal = Promise.all([
      page.loadScript('terminal_view.js'),
      page.loadScript('terminal_lines.js'),
      page.loadScript('input_queue.js'),
      page.loadScript('run.js'),
    ]);
    program.catch(() => {});

    document.getElementById('run').hidden = false;
    const box = document.getElementById('terminal');
    drawFirstScreen(box, chosen.firstScreen);
    // Keys go to the terminal's input at once, unless the learner has put
    // the focus elsewhere already.
    if (document.activeElement === document.body)
      document.querySelector('#terminal .terminal-input').focus({ preventScroll: true });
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

    let view;
    try {
      await terminal;
      view = page.openTerminal(box, chosen.firstScreen);
    } catch (error) {
      setStatus('broken', error.message);
      return;
    }
    runInTerminal(view, program, setStatus);
  }

  // A line as the page draws it, here and in terminal_view.js: a word
  // joiner (U+2060, which takes no room) between two hyphens, where
  // browsers would otherwise break a narrow row, cutting the menus' `--` in
  // two. Copies leave it out.
  const unbroken = (page.unbroken = (line) => line.replace(/-(?=-)/g, '-\u2060'));

  // The program's first screen, what it writes before its first read
  // (scripts/web.sh took it from the program), drawn as the terminal view
  // draws lines, the ended ones in a block above the cursor's, until the
  // view takes it over in the same place.
  function drawFirstScreen(box, text) {
    const transcript = box.querySelector('.transcript');
    const input = transcript.querySelector('.terminal-input');
    const lines = text.split('\n');
    const last = lines.pop();
    if (lines.length > 0) {
      const block = document.createElement('div');
      block.className = 'lines';
      block.textContent = lines.map(unbroken).join('\n');
      transcript.insertBefore(block, input);
    }
    const line = document.createElement('div');
    line.className = 'line';
    const cursor = document.createElement('span');
    cursor.className = 'cursor';
    cursor.setAttribute('aria-hidden', 'true');
    cursor.textContent = '\u00a0';
    line.append(unbroken(last), cursor);
    transcript.insertBefore(line, input);
  }

  // Runs the program in the terminal, again at each Run again.
  function runInTerminal(view, programFactory, setStatus) {
    let run = null;
    let queue = null;
    const instances = []; // weak references: they keep nothing alive
    const create = (host) =>
      programFactory
        .then((make) => make(host))
        .then((instance) => {
          instances.push(new WeakRef(instance));
          return instance;
        });

    // Standard output and standard error alike: the terminal shows both.
    const screen = { write: (fd, bytes) => view.output(bytes), idle: view.idle, clear: view.clear };
    const start = () => {
      stop();
      view.clear();
      if (run !== null) view.reset();
      queue = new page.InputQueue({ echo: view.echo });
      run = page.startRun(create, { screen, queue });
      setStatus('running');
      run.done.then(
        (exitStatus) => setStatus(exitStatus === 0 ? 'finished' : 'failed'),
        (error) => setStatus('broken', error.message || String(error)),
      );
    };
    const stop = () => {
      if (!run || run.exitStatus !== null) return;
      run.stop();
      setStatus('stopped');
    };

    drills.screen = view.screen;
    drills.columns = view.columns;
    drills.waiting = () => (run ? run.waiting() : null);
    drills.exitStatus = () => (run ? run.exitStatus : null);
    drills.stop = stop;
    drills.liveRuns = () => instances.filter((instance) => instance.deref() !== undefined).length;

    document.getElementById('run-again').addEventListener('click', () => {
      start();
      view.focus();
    });
    document.getElementById('stop').addEventListener('click', () => {
      stop();
      view.focus();
    });
    const screenReader = document.getElementById('screen-reader');
    screenReader.addEventListener('change', () => {
      view.setScreenReader(screenReader.checked);
      view.focus();
    });

    start();
    view.focus();
    // From here on keys go to the run; those typed before it, since the
    // first paint, come first, in order, as type-ahead.
    view.onKeys((data) => {
      if (!run || run.exitStatus !== null) return; // a result stays until Run again
      if (data === '\x03') stop();
      else queue.type(data);
    });
  }
})((self.drillsPage = self.drillsPage || {}));
