// The web page as learners meet it:
//  - the chooser loads no terminal and no program, says so when the program
//    asked for does not exist, and the site can be installed (manifest);
//  - on an emulated phone 320 and 412 px wide, by touch and the phone's own
//    keyboard (which then takes half the screen): the whole dateplus
//    dialogue, with no sideways scrolling, text of at least 14 px, the
//    cursor's row on the screen, every word whole in a row and the native
//    program's lines;
//  - on the 412 px phone, "15" composed by an input method shows while it
//    is composed and reaches the program once;
//  - every program's lines (prompts, results, the echoed input, the longest
//    numbers) at every width from 320 to 480 px, 4 px apart (less than a
//    character, so every count of characters a row holds): each word and
//    number whole in one row, each line its rows in order, nothing lost or
//    doubled; the same at 180 px, a 360 px phone zoomed to 200%; the
//    width changed between the keys of a dialogue, a line half typed, keeps
//    the dialogue going and its lines;
//  - a program's page on a 412 px phone under phone-like conditions (a CPU
//    four times slower, a slow network) shows the program's first screen in
//    its first frame, before the program has arrived, and moves nothing as
//    it opens: no layout shift up to the first prompt, the program's taking
//    over that screen included;
//  - on the same slow phone, the whole dateplus dialogue typed from the
//    page's first paint on, before the program has arrived: every key kept
//    for the read it belongs to, the screen the native program's;
//  - the keyboard alone: Tab leaves the terminal and the program gets
//    nothing, Ctrl+V pastes a line, Ctrl+C copies a selection and the run
//    goes on (and stops it without one), Enter after the closing key keeps
//    the result, Ctrl+Shift+C of the whole transcript copies its lines
//    without the cursor's blank line, Run again and the screen-reader
//    switch give the focus back to the terminal;
//  - the page's language under a Spanish and an English browser, the
//    terminal always Spanish, and the switch between the two;
//  - axe-core finds nothing on the chooser, mid-dialogue (in light and in
//    the system's dark mode, where the page is dark) and a manual page;
//    mid-dialogue, the terminal is one log with a name, and no node of the
//    accessibility tree is a stray zero-width space;
//  - after one visit, with the server stopped, dateplus and a program never
//    opened reach their first prompt;
//  - two copies of the site on one host, in /drills/ and /drills2/ and of
//    two versions: after a visit to each, the first still works offline;
//  - a manual page carries the site's icon (the host is asked for nothing it
//    lacks) and a link back to the chooser;
//  - from the folder (file://), the chooser, a program and a manual page log
//    no error;
//  - fifteen runs stopped mid-output leave only the current one alive;
//  - the whole dateplus dialogue in Firefox ESR as in Chromium, typed at
//    once and typed as soon as the page shows, the terminal's script held
//    back until all is typed, and the longest lines whole at 360, 390 and
//    412 px;
//  - in WebKitGTK (WebKitWebDriver under Xvfb, tests/web/webkit.js): the
//    whole dateplus dialogue, typed at once and typed as soon as the page
//    shows, its terminal's script held back, the same phones (their widths in a frame,
//    typed at the keyboard), the longest lines whole at 360, 390 and
//    412 px, and the keyboard alone, the clipboard being the system's.
//
//   node learner_test.js <site> <native build> <suite_table> <type_at_waits>
'use strict';
const assert = require('assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { AxePuppeteer } = require('../../web/node_modules/@axe-core/puppeteer');
const { PHONE, throttle, serve, launchFirefox, nativeLinesBy, screen, suiteTable, testMain } = require('./browser');
const { launchWebKit } = require('./webkit');

const [site, nativeBuild, suiteTableProgram, typeAtWaits] = process.argv.slice(2);
// A program's lines as the native program prints them, for any width.
const nativeLines = nativeLinesBy(nativeBuild, typeAtWaits);
const dateplus = suiteTable(suiteTableProgram).find((program) => program.name === 'dateplus');
const PHONE_AGENT =
  'Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';

// A page of its own context on a slow 412 px phone: its CPU and network
// throttled, its window and agent a phone's.
async function slowPhone(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate({
    viewport: { width: 412, height: 915, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    userAgent: PHONE_AGENT,
  });
  const client = await page.createCDPSession();
  await client.send('Network.enable');
  await throttle(client, PHONE);
  return { context, page };
}

const waitFor = (page, test, arg) => page.waitForFunction(test, { timeout: 15000 }, arg);
const focusInTerminal = (page) => page.evaluate(() => document.getElementById('terminal').contains(document.activeElement));

// The dialogues with the longest lines: dateplus's result and pointgap's
// widest distance.
const LONGEST = [
  { name: 'dateplus', typed: ['15 12 2003\n', '2', '2', '1', '80\n', ' '] },
  { name: 'pointgap', typed: ['-2147483648 2147483647\n', '2147483647 -2147483648\n', ' '] },
];

// Types an item of a dialogue as a phone's keyboard sends it: characters
// as text put in, a line end as the Enter key.
async function typeOnPhone(page, item) {
  for (const ch of item) {
    if (ch === '\n') await page.keyboard.press('Enter');
    else await page.keyboard.sendCharacter(ch);
  }
}

// Where the page stands on a small screen: how far it scrolls sideways,
// the terminal's font size, and whether the cursor's row is inside the
// part of the window that shows.
const layout = (page) =>
  page.evaluate(() => {
    const cursor = document.querySelector('#terminal .cursor');
    const box = cursor && cursor.getBoundingClientRect();
    const view = window.visualViewport;
    return {
      overflow: document.documentElement.scrollWidth - window.innerWidth,
      fontSize: parseFloat(getComputedStyle(document.querySelector('#terminal .transcript')).fontSize),
      cursorShown: Boolean(box) && box.top >= view.offsetTop && box.bottom <= view.offsetTop + view.height,
    };
  });

// The rows of text the terminal shows, top to bottom, from where the
// browser draws each character (a row ends where the next character is
// drawn lower, or back to the left): not the page's own idea of its rows.
// Its input field, anything unseen, line breaks (which WebKit gives a
// place at the start of the next row) and the word joiners that keep
// hyphens together are left out; rows without a
// character are not rows. WebKit gives the first character of a wrapped
// row the row above's top: its left says where it is.
const shownRows = (page) =>
  page.evaluate(() => {
    const walker = document.createTreeWalker(document.getElementById('terminal'), NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    const rows = [];
    let top = -Infinity;
    let left = Infinity;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (parent.closest('textarea') || getComputedStyle(parent).visibility !== 'visible') continue;
      for (let at = 0; at < node.length; at++) {
        if (node.data[at] === '\n' || node.data[at] === '\u2060') continue;
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        const box = range.getBoundingClientRect();
        if (box.height === 0) continue;
        if (box.top >= top + box.height / 2 || box.left < left - 1) {
          rows.push('');
          top = Math.max(box.top, top + box.height * 0.9);
        }
        left = box.left;
        rows[rows.length - 1] += node.data[at];
      }
    }
    return rows.map((row) => row.trimEnd());
  });

// Where the shown rows part from the program's lines: each line must be
// its rows one after the other, a row ending only at a space. Says what
// it found (at most five places), or nothing.
function wordsCut(rows, lines) {
  const found = [];
  const shown = rows.filter((row) => row !== '');
  let row = 0;
  for (const line of lines.filter((line) => line !== '')) {
    let at = 0;
    while (at < line.length && found.length < 5) {
      const text = shown[row] === undefined ? '' : at > 0 ? shown[row].trimStart() : shown[row];
      if (text === '' || !line.startsWith(text, at)) {
        found.push(`row ${row} ${JSON.stringify(shown[row])} where the line ${JSON.stringify(line)} goes on with ${JSON.stringify(line.slice(at))}`);
        return found;
      }
      at += text.length;
      row++;
      if (at < line.length && line[at] !== ' ' && line[at - 1] !== ' ')
        found.push(`${JSON.stringify(line.slice(0, at))} / ${JSON.stringify(line.slice(at))} (rows ${row - 1} and ${row})`);
      while (line[at] === ' ') at++;
    }
  }
  if (row < shown.length) found.push(`rows from ${row} on that no line has: ${JSON.stringify(shown.slice(row, row + 3))}`);
  return found;
}

async function assertWordsWhole(page, lines, where) {
  const cut = wordsCut(await shownRows(page), lines);
  assert.deepEqual(cut, [], `${where}: words cut or lines not as shown:\n  ${cut.join('\n  ')}`);
}

// Waits for the program at its closing key, all its `lines` shown.
const atClosingKey = (page, lines) =>
  waitFor(
    page,
    (lines) => window.drills.waiting() === 'key' && window.drills.screen().join('\n') === lines,
    lines.join('\n'),
  );

// The page laid out again: two frames after a change of size.
const settled = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

async function chooser(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const fetched = [];
  page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
  await page.goto(`${base}index.html?program=nosuch`);
  await page.waitForSelector('#program-list li');
  const notice = await page.$eval('#unknown', (element) => (element.hidden ? '' : element.textContent));
  assert.match(notice, /“nosuch”/);
  const heavy = fetched.filter((file) => file === '/terminal_view.js' || file.startsWith('/programs/'));
  assert.deepEqual(heavy, [], 'the chooser loads no terminal and no program');
  const client = await page.createCDPSession();
  const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
  // A fresh context is incognito, where nothing installs; the rest counts.
  const errors = installabilityErrors.map((error) => error.errorId).filter((id) => id !== 'in-incognito');
  assert.deepEqual(errors, [], 'the site can be installed');
  await context.close();
}

// A phone of that size: Chromium emulates one, touch included; WebKit's
// window holds the page in a frame of that size, typed at by keys.
async function chromiumPhone(browser, width, height) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const viewport = { width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  await page.emulate({ viewport, userAgent: PHONE_AGENT });
  return {
    page,
    open: (url) => page.goto(url),
    tap: (selector) => page.tap(selector),
    resize: (newHeight) => page.setViewport({ ...viewport, height: newHeight }),
    type: (item) => typeOnPhone(page, item),
    close: () => context.close(),
  };
}

function webkitPhone(page, width, height) {
  return {
    page,
    open: (url) => page.inFrame(url, width, height),
    tap: (selector) => page.click(selector),
    resize: (newHeight) => page.frameHeight(newHeight),
    type: (item) => page.keyboard.type(item),
    close: () => {},
  };
}

async function onPhone(phone, base, width, height) {
  const page = phone.page;
  await phone.open(`${base}index.html?program=dateplus`);
  await waitFor(page, () => window.drills.waiting() === 'line');
  await phone.tap('#terminal');
  // The phone's keyboard comes up and takes half the screen.
  await phone.resize(Math.round(height / 2));
  const items = dateplus.typed;
  for (const [at, item] of items.slice(0, -1).entries()) {
    await phone.type(item);
    const seen = await layout(page);
    assert.ok(seen.overflow <= 0, `${width} px, item ${at}: the page scrolls ${seen.overflow} px sideways`);
  }
  await waitFor(page, (last) => window.drills.waiting() === 'key' && window.drills.screen().at(-1) === last, nativeLines('dateplus', items).at(-1));
  const seen = await layout(page);
  assert.ok(seen.overflow <= 0, `${width} px: the page scrolls ${seen.overflow} px sideways`);
  assert.ok(seen.fontSize >= 14, `${width} px: terminal text of ${seen.fontSize} px`);
  await waitFor(page, () => {
    const cursor = document.querySelector('#terminal .cursor');
    const box = cursor && cursor.getBoundingClientRect();
    return box && box.bottom <= visualViewport.offsetTop + visualViewport.height && box.top >= visualViewport.offsetTop;
  });
  const columns = await page.evaluate(() => window.drills.columns());
  assert.ok(columns < 80, `${width} px: ${columns} columns`);
  assert.deepEqual(await screen(page), nativeLines('dateplus', items), `${width} px: the lines`);
  await assertWordsWhole(page, nativeLines('dateplus', items), `${width} px`);
  await phone.type(items[items.length - 1]);
  await waitFor(page, () => window.drills.exitStatus() === 0);
  await phone.close();
}

// dateplus on a 412 px phone whose keyboard composes: "15" composed by
// an input method shows in the input while it is composed, then goes to
// the program once, the rest typed as characters.
async function composedOnPhone(browser, base) {
  const phone = await chromiumPhone(browser, 412, 915);
  const page = phone.page;
  await phone.open(`${base}index.html?program=dateplus`);
  await waitFor(page, () => window.drills.waiting() === 'line');
  await phone.tap('#terminal');
  const client = await page.createCDPSession();
  await client.send('Input.imeSetComposition', { text: '15', selectionStart: 2, selectionEnd: 2 });
  const composing = await page.$eval('#terminal .terminal-input', (input) => ({
    value: input.value,
    opacity: getComputedStyle(input).opacity,
    width: input.getBoundingClientRect().width,
  }));
  assert.ok(
    composing.value === '15' && composing.opacity === '1' && composing.width > 20,
    `while "15" is composed, the input is ${JSON.stringify(composing)}`,
  );
  await client.send('Input.insertText', { text: '15' });
  const items = dateplus.typed;
  for (const item of [items[0].slice(2), ...items.slice(1)]) await phone.type(item);
  await waitFor(page, () => window.drills.exitStatus() !== null);
  assert.deepEqual(await screen(page), nativeLines('dateplus', items), 'the dialogue with "15" composed');
  await phone.close();
}

// dateplus opened on a slow phone: the first frame drawn shows the
// program's first screen (from the page itself, the program still on its
// way), and the page's layout shifts, as the browser reports them, up to a
// moment after the first prompt, the program's taking over that screen
// among them, are none.
async function noLayoutShift(browser, base) {
  const { context, page } = await slowPhone(browser);
  await page.evaluateOnNewDocument(() => {
    window.shifts = [];
    const keep = (entries) => {
      for (const shift of entries)
        window.shifts.push({
          value: shift.value,
          moved: shift.sources.map((source) => (source.node ? source.node.id || source.node.nodeName : '?')),
        });
    };
    const observer = new PerformanceObserver((list) => keep(list.getEntries()));
    observer.observe({ type: 'layout-shift', buffered: true });
    // Shifts reported but not yet handed to the observer's callback too.
    window.allShifts = () => {
      keep(observer.takeRecords());
      return window.shifts;
    };
    // The first frame's callbacks run just before it is painted.
    requestAnimationFrame(() => {
      const transcript = document.querySelector('#terminal .transcript');
      window.firstFrame = {
        shown: transcript ? transcript.innerText : '',
        programArrived: window.createDrillsProgram !== undefined,
      };
    });
  });
  // The program's script is held until the first frame is drawn, however
  // loaded the machine: that frame must show its first screen all the same.
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/programs/dateplus.js')) released.then(() => request.continue());
    else request.continue();
  });
  const loaded = page.goto(`${base}index.html?program=dateplus`);
  await page.waitForFunction(() => window.firstFrame !== undefined, { timeout: 60000 });
  release();
  await loaded;
  await page.waitForFunction(() => window.drills.waiting() === 'line', { timeout: 60000 });
  // A moment after the prompt: thirty frames drawn, however slowly.
  const shifts = await page.evaluate(async () => {
    for (let frame = 0; frame < 30; frame++) await new Promise((resolve) => requestAnimationFrame(resolve));
    return window.allShifts();
  });
  const firstFrame = await page.evaluate(() => window.firstFrame);
  await context.close();
  const lines = (text) => {
    const all = text.split('\n').map((line) => line.replace(/\u00a0/g, ' ').replace(/\u2060/g, '').trimEnd());
    while (all.length > 0 && all[all.length - 1] === '') all.pop();
    return all;
  };
  const native = execFileSync(typeAtWaits, ['--first-screen', path.join(nativeBuild, 'dateplus', 'dateplus')]);
  assert.deepEqual(
    { ...firstFrame, shown: lines(firstFrame.shown) },
    { programArrived: false, shown: lines(native.toString('latin1')) },
    `the first frame drawn: ${JSON.stringify(firstFrame)}`,
  );
  assert.deepEqual(shifts, [], `the page moved as it opened: ${JSON.stringify(shifts)}`);
}

// dateplus on a slow 412 px phone, its whole dialogue typed from the
// page's first paint on, before the program has arrived: at the keyboard,
// or on the phone's own keyboard after a tap on the terminal at the first
// paint, the terminal's script held back until the first key is typed (by
// touch, until all are). Every key must be kept, in order, for the read it belongs to, and
// the screen must be the native program's, the typed date after its
// prompt. What the learner typed reaches the program or is lost, so the
// check waits for the dialogue to end or to wait with nothing left to take.
async function typedFromFirstPaint(browser, base, byTouch) {
  const { context, page } = await slowPhone(browser);
  await page.evaluateOnNewDocument(() => {
    new PerformanceObserver(() => (window.painted = true)).observe({ type: 'paint', buffered: true });
  });
  // The terminal's script is held until the first key is typed (by touch,
  // until everything is): the first key meets the page alone however loaded
  // the machine, the rest race the program's start as a learner's do.
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url().endsWith('/terminal_view.js')) released.then(() => request.continue());
    else request.continue();
  });
  // Not waiting for the page to load: the learner starts at its first paint.
  const loaded = page.goto(`${base}index.html?program=dateplus`);
  await page.waitForFunction(() => window.painted === true, { timeout: 60000, polling: 'raf' });
  if (byTouch) {
    await page.waitForFunction(() => document.getElementById('terminal').getBoundingClientRect().height > 0, {
      timeout: 60000,
      polling: 'raf',
    });
    await page.tap('#terminal');
    const focused = await page.evaluate(() => document.activeElement.matches('#terminal .terminal-input'));
    assert.ok(focused, 'a tap on the terminal at the first paint leaves the focus elsewhere');
  }
  // The program has not begun its first read when the first key goes:
  // else the check would prove nothing.
  const early = await page.evaluate(() => !window.drills || window.drills.waiting() === null);
  const items = dateplus.typed;
  for (const [at, item] of items.entries()) {
    if (byTouch) await typeOnPhone(page, item);
    else await page.keyboard.type(at === 0 ? item[0] : item);
    if (at === 0 && !byTouch) {
      release();
      await page.keyboard.type(item.slice(1));
    }
  }
  release();
  await page.waitForFunction(() => window.drills && (window.drills.exitStatus() !== null || window.drills.waiting() !== null), {
    timeout: 60000,
  });
  await loaded;
  const shown = await screen(page);
  const exitStatus = await page.evaluate(() => window.drills.exitStatus());
  await context.close();
  assert.ok(early, 'the program was reading before the first key was typed');
  assert.deepEqual(
    { exitStatus, lines: shown },
    { exitStatus: 0, lines: nativeLines('dateplus', items) },
    'the dialogue typed from the first paint',
  );
}

// rationals by the keyboard alone, with the clipboard's keys. The
// clipboard: put(text) puts text in it, read() reads it.
async function keyboardAlone(page, base, clipboard) {
  const chord = async (modifiers, key) => {
    for (const modifier of modifiers) await page.keyboard.down(modifier);
    await page.keyboard.press(key);
    for (const modifier of modifiers.reverse()) await page.keyboard.up(modifier);
  };
  await page.goto(`${base}index.html?program=rationals`);
  await waitFor(page, () => window.drills.waiting() === 'key');
  assert.ok(await focusInTerminal(page), 'the terminal has the focus at the start');
  const menu = await screen(page);

  // Tab and Shift+Tab move the focus; the menu's key read gets nothing.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'run-again', 'Tab leaves the terminal');
  await chord(['Shift'], 'Tab');
  assert.ok(await focusInTerminal(page), 'Shift+Tab comes back to the terminal');
  assert.equal(await page.evaluate(() => window.drills.waiting()), 'key', 'the program got no key');
  assert.deepEqual(await screen(page), menu);

  // Ctrl+V pastes the line the menu's choice asks for.
  await page.keyboard.press('2');
  await waitFor(page, () => window.drills.waiting() === 'line');
  await clipboard.put('12 5\n');
  await chord(['Control'], 'v');
  await waitFor(page, (last) => window.drills.screen().at(-1) === last, nativeLines('rationals', ['2', '12 5\n', ' ']).at(-1));
  assert.ok((await screen(page)).includes('12 5'), 'the pasted line is echoed as typed');

  // Ctrl+C with a selection copies it, and the run goes on.
  const rows = await page.evaluate(() => {
    const first = document.createTreeWalker(document.getElementById('terminal'), NodeFilter.SHOW_TEXT).nextNode();
    const range = document.createRange();
    range.setStart(first, 0);
    range.setEnd(first, 1);
    const box = range.getBoundingClientRect();
    return { x: box.x, y: box.y, rowHeight: box.height };
  });
  await page.mouse.move(rows.x + 1, rows.y + rows.rowHeight / 2);
  await page.mouse.down();
  await page.mouse.move(rows.x + 200, rows.y + rows.rowHeight / 2, { steps: 5 });
  await page.mouse.up();
  await chord(['Control'], 'c');
  const copied = await clipboard.read();
  assert.ok(copied.length > 3 && menu[0].startsWith(copied.trim()), `Ctrl+C copied ${JSON.stringify(copied)}`);
  assert.equal(await page.evaluate(() => window.drills.exitStatus()), null, 'the run goes on after the copy');
  assert.equal(await page.evaluate(() => window.drills.waiting()), 'key');

  // The closing key, then Enter and a held Enter: the result stays.
  await page.keyboard.press('Space');
  await waitFor(page, () => window.drills.exitStatus() === 0);
  const result = await screen(page);
  await page.keyboard.press('Enter');
  await page.keyboard.down('Enter');
  await page.keyboard.down('Enter'); // auto-repeat
  await page.keyboard.up('Enter');
  await page.keyboard.press('x');
  assert.deepEqual(await screen(page), result, 'keys after the end change nothing');
  assert.equal(await page.evaluate(() => window.drills.exitStatus()), 0);
  assert.ok(await focusInTerminal(page));

  // Ctrl+Shift+C of the whole transcript copies its lines, down to the last
  // that shows anything: not the cursor's blank line.
  await page.evaluate(() => {
    const transcript = document.querySelector('#terminal .transcript');
    transcript.focus();
    window.getSelection().selectAllChildren(transcript);
  });
  await chord(['Control', 'Shift'], 'c');
  const whole = await clipboard.read();
  assert.equal(JSON.stringify(whole), JSON.stringify(result.join('\n')), 'Ctrl+Shift+C of the whole transcript');
  await page.evaluate(() => {
    window.getSelection().removeAllRanges();
    document.querySelector('#terminal .terminal-input').focus();
  });

  // Run again by the keyboard gives the focus back to the terminal, and
  // Ctrl+C with nothing selected stops the run.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.drills.waiting() === 'key' && window.drills.exitStatus() === null);
  assert.ok(await focusInTerminal(page), 'the focus is back in the terminal after Run again');
  await chord(['Control'], 'c');
  await waitFor(page, () => window.drills.exitStatus() === 'stopped');

  // New output is announced from the start; the switch, by the keyboard,
  // quiets it and gives the focus back.
  const announced = () => page.$eval('#terminal .transcript', (log) => log.getAttribute('aria-live'));
  assert.equal(await announced(), 'polite', 'new output is announced from the start');
  await page.focus('#screen-reader');
  await page.keyboard.press('Space');
  assert.ok(!(await page.$eval('#screen-reader', (box) => box.checked)), 'the switch is off after Space');
  assert.equal(await announced(), 'off', 'the switch quiets the announcements');
  assert.ok(await focusInTerminal(page), 'the focus is back in the terminal after the switch');
}

// Chromium's clipboard, which the page's context may read and write.
async function keyboardAloneInChromium(browser, base) {
  const context = await browser.createBrowserContext();
  await context.overridePermissions(base.slice(0, -1), ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await context.newPage();
  await keyboardAlone(page, base, {
    put: (text) => page.evaluate((text) => navigator.clipboard.writeText(text), text),
    read: () => page.evaluate(() => navigator.clipboard.readText()),
  });
  await context.close();
}

async function languages(browser, base) {
  const under = async (acceptLanguage) => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const client = await page.createCDPSession();
    await client.send('Emulation.setUserAgentOverride', { userAgent: await browser.userAgent(), acceptLanguage });
    return { context, page };
  };
  const seen = (page) =>
    page.evaluate(() => ({
      page: document.documentElement.lang,
      terminal: document.getElementById('terminal').lang,
      choose: document.getElementById('chooser-title').textContent,
      runAgain: document.getElementById('run-again').textContent,
      description: document.querySelector('meta[name="description"]').content,
    }));

  const spanish = await under('es-ES,es;q=0.9,en;q=0.5');
  await spanish.page.goto(`${base}index.html`);
  let shown = await seen(spanish.page);
  assert.equal(shown.page, 'es');
  assert.equal(shown.choose, 'Elige un programa');
  const items = await spanish.page.$$eval('#program-list li', (list) => list.map((item) => item.textContent));
  assert.ok(items[0].startsWith('dateplus suma años'), `the chooser in Spanish: ${items[0]}`);
  await spanish.page.goto(`${base}index.html?program=dateplus`);
  await waitFor(spanish.page, () => window.drills.waiting() === 'line');
  shown = await seen(spanish.page);
  assert.deepEqual([shown.page, shown.terminal, shown.runAgain], ['es', 'es', 'Empezar de nuevo']);
  // The switch, and the choice kept for the next visit.
  await spanish.page.click('#language');
  shown = await seen(spanish.page);
  assert.deepEqual([shown.page, shown.terminal, shown.runAgain], ['en', 'es', 'Run again']);
  await spanish.page.reload();
  assert.equal((await seen(spanish.page)).page, 'en', 'the choice is kept');
  await spanish.context.close();

  const english = await under('en-GB,en;q=0.9');
  await english.page.goto(`${base}index.html?program=dateplus`);
  await waitFor(english.page, () => window.drills.waiting() === 'line');
  shown = await seen(english.page);
  assert.deepEqual([shown.page, shown.terminal, shown.runAgain], ['en', 'es', 'Run again']);
  await english.context.close();
}

async function noAxeViolations(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const found = [];
  const analyse = async (where) => {
    const results = await new AxePuppeteer(page).analyze();
    for (const violation of results.violations)
      found.push(`${where}: ${violation.id} (${violation.impact}) ${violation.nodes.map((node) => node.target).join(' ')}`);
  };
  await page.goto(`${base}index.html`);
  await analyse('the chooser');
  await page.goto(`${base}index.html?program=dateplus`);
  await waitFor(page, () => window.drills.waiting() === 'line');
  await page.keyboard.type('15 12 2003\n1');
  await waitFor(page, () => window.drills.waiting() === 'line' && window.drills.screen().join('').includes('años'));
  await analyse('mid-dialogue');
  // In the system's dark mode, the page is dark, and as readable.
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await page.evaluate(() => {
    const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number);
    return { background: (r + g + b) / 3, colorScheme: getComputedStyle(document.documentElement).colorScheme };
  });
  if (dark.background > 64 || !/dark/.test(dark.colorScheme))
    found.push(`mid-dialogue in dark mode: a background of ${dark.background} in 255, color-scheme ${dark.colorScheme}`);
  await analyse('mid-dialogue in dark mode');
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  // The terminal as a screen reader meets it: a log with a name, and only
  // the dialogue's own text in it.
  const client = await page.createCDPSession();
  const { nodes } = await client.send('Accessibility.getFullAXTree');
  const logs = nodes.filter((node) => node.role && node.role.value === 'log').map((node) => node.name && node.name.value);
  if (logs.length !== 1 || !logs[0]) found.push(`mid-dialogue: the terminal's logs and their names: ${JSON.stringify(logs)}`);
  const stray = nodes.filter((node) => node.name && /\u200b/.test(node.name.value));
  if (stray.length > 0) found.push(`mid-dialogue: ${stray.length} nodes named with a zero-width space`);
  await page.goto(`${base}man/dateplus.1.html`);
  await analyse('a manual page');
  await context.close();
  assert.deepEqual(found, []);
}

async function offline(browser) {
  const server = await serve(site);
  const base = server.url;
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto(`${base}index.html?program=dateplus`);
    await waitFor(page, () => window.drills.waiting() === 'line');
    // The worker is active once it has kept the whole site.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await server.close();
    await page.reload();
    await waitFor(page, () => window.drills.waiting() === 'line');
    await page.goto(`${base}index.html?program=pointgap`);
    await waitFor(page, () => window.drills.waiting() === 'line');
    await page.keyboard.type('0 0\n3 4\n');
    await waitFor(page, () => window.drills.screen().join('\n').includes('5.000'));
    await page.goto(`${base}man/pointgap.1.html`);
    assert.match(await page.title(), /POINTGAP\(1\)/);
  } finally {
    await server.close();
    await context.close();
  }
}

// Waits until the page's service worker is active, its old caches dropped.
const workerActivated = (page) =>
  page.evaluate(async () => {
    const worker = (await navigator.serviceWorker.ready).active;
    if (worker.state === 'activated') return;
    await new Promise((resolve) =>
      worker.addEventListener('statechange', () => worker.state === 'activated' && resolve()),
    );
  });

// A school keeps a test copy of another version beside the real one.
async function twoCopies(browser) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'drills-host-'));
  const context = await browser.createBrowserContext();
  let server = null;
  try {
    for (const copy of ['drills', 'drills2']) fs.cpSync(site, path.join(root, copy), { recursive: true });
    const worker = path.join(root, 'drills2', 'sw.js');
    const another = fs.readFileSync(worker, 'utf8').replace(/^const VERSION = .*$/m, "const VERSION = 'another';");
    fs.writeFileSync(worker, another);
    server = await serve(root);
    const page = await context.newPage();
    for (const copy of ['drills', 'drills2']) {
      await page.goto(`${server.url}${copy}/index.html?program=dateplus`);
      await waitFor(page, () => window.drills.waiting() === 'line');
      await workerActivated(page);
    }
    await server.close();
    await page.goto(`${server.url}drills/?program=dateplus`);
    await waitFor(page, () => window.drills.waiting() === 'line');
    await page.goto(`${server.url}drills/man/dateplus.1.html`);
    assert.match(await page.title(), /DATEPLUS\(1\)/);
  } finally {
    if (server) await server.close();
    await context.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

async function manualPage(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const lacking = [];
  page.on('response', (response) => {
    if (response.status() >= 400) lacking.push(`${response.status()} ${response.url()}`);
  });
  const icon = page.waitForResponse((response) => response.url() === `${base}icons/icon.svg`, { timeout: 15000 });
  await page.goto(`${base}man/dateplus.1.html`);
  await icon.catch(() => assert.fail(`no icon asked for; asked for and lacking: ${lacking.join(', ')}`));
  await Promise.all([page.waitForNavigation(), page.click('nav a')]);
  await page.waitForSelector('#program-list li');
  assert.equal(page.url(), `${base}index.html`);
  assert.deepEqual(lacking, [], 'files the host lacks');
  await context.close();
}

// In the browser's own profile, as a user opens the folder: an incognito
// context fetches no manifest.
async function fromTheFolder(browser) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => message.type() === 'error' && errors.push(`${page.url()}: ${message.text()}`));
  page.on('pageerror', (error) => errors.push(`${page.url()}: ${error.message}`));
  const folder = `file://${path.resolve(site)}/`;
  await page.goto(`${folder}index.html`, { waitUntil: 'networkidle0' });
  await page.waitForSelector('#program-list li');
  await page.goto(`${folder}index.html?program=dateplus`, { waitUntil: 'networkidle0' });
  await waitFor(page, () => window.drills.waiting() === 'line');
  await page.goto(`${folder}man/dateplus.1.html`, { waitUntil: 'networkidle0' });
  await page.close();
  assert.deepEqual(errors, []);
}

// Each run is a WebAssembly instance with its own memory: once stopped,
// nothing may keep it.
async function stoppedRunsFreed(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(`${base}index.html?program=countgen`);
  for (let run = 0; run < 15; run++) {
    await waitFor(page, () => window.drills.waiting() === 'line');
    await page.keyboard.type('2147483647\n');
    await waitFor(page, () => window.drills.screen().length > 100);
    await page.click('#stop');
    await waitFor(page, () => window.drills.exitStatus() === 'stopped');
    await page.click('#run-again');
  }
  await waitFor(page, () => window.drills.waiting() === 'line');
  const client = await page.createCDPSession();
  await client.send('HeapProfiler.collectGarbage');
  const alive = await page.evaluate(() => window.drills.liveRuns());
  await context.close();
  assert.ok(alive <= 1, `${alive} program instances alive after 15 stopped runs`);
}

// The whole dateplus dialogue, typed at once, shows the native program's
// screen.
async function wholeDateplus(page, base) {
  await page.goto(`${base}index.html?program=dateplus`);
  await waitFor(page, () => window.drills.waiting() === 'line');
  for (const item of dateplus.typed) await page.keyboard.type(item);
  await waitFor(page, () => window.drills.exitStatus() === 0);
  assert.deepEqual(await screen(page), nativeLines('dateplus', dateplus.typed));
}

// Every program's whole dialogue, and the longest lines, at every width
// from 320 to 480 px, the closing key typed once all are seen.
async function everyWidth(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const viewport = { width: 320, height: 900, deviceScaleFactor: 1, isMobile: true, hasTouch: true };
  await page.emulate({ viewport, userAgent: PHONE_AGENT });
  for (const program of [...suiteTable(suiteTableProgram), ...LONGEST]) {
    await page.setViewport(viewport);
    await page.goto(`${base}index.html?program=${program.name}`);
    await waitFor(page, () => window.drills.waiting() !== null);
    for (const item of program.typed.slice(0, -1)) await page.keyboard.type(item);
    const lines = nativeLines(program.name, program.typed);
    await atClosingKey(page, lines);
    for (let width = 320; width <= 480; width += 4) {
      await page.setViewport({ ...viewport, width });
      await settled(page);
      await assertWordsWhole(page, lines, `${program.name} at ${width} px`);
      const seen = await layout(page);
      assert.ok(seen.overflow <= 0 && seen.fontSize >= 14, `${program.name} at ${width} px: ${JSON.stringify(seen)}`);
    }
    await page.keyboard.type(program.typed[program.typed.length - 1]);
    await waitFor(page, () => window.drills.exitStatus() !== null);
    assert.equal(await page.evaluate(() => window.drills.exitStatus()), 0, `${program.name}: exit status`);
    assert.deepEqual(await screen(page), nativeLines(program.name, program.typed), `${program.name}: the lines`);
  }
  await context.close();
}

// At 180 CSS px (a 360 px phone zoomed to 200%) every program's lines, and
// the longest, keep each word whole, the menus' `2  --  No` among them.
async function narrowestWidth(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate({
    viewport: { width: 180, height: 900, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    userAgent: PHONE_AGENT,
  });
  for (const program of [...suiteTable(suiteTableProgram), ...LONGEST]) {
    await page.goto(`${base}index.html?program=${program.name}`);
    await waitFor(page, () => window.drills.waiting() !== null);
    for (const item of program.typed.slice(0, -1)) await page.keyboard.type(item);
    const lines = nativeLines(program.name, program.typed);
    await atClosingKey(page, lines);
    await assertWordsWhole(page, lines, `${program.name} at 180 px`);
  }
  await context.close();
}

// The dateplus dialogue with the width changed before each key, and once
// with a line half typed: the dialogue goes on, its lines whole.
async function resizedMidDialogue(browser, base) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const viewport = { width: 412, height: 900, deviceScaleFactor: 1, isMobile: true, hasTouch: true };
  await page.emulate({ viewport, userAgent: PHONE_AGENT });
  await page.goto(`${base}index.html?program=dateplus`);
  await waitFor(page, () => window.drills.waiting() === 'line');
  const widths = [320, 480, 360, 412, 390, 344];
  const typed = LONGEST[0].typed;
  const keys = ['15 12', ...typed.slice(0, -1).map((item, at) => (at === 0 ? item.slice('15 12'.length) : item))];
  for (const [at, keysNow] of keys.entries()) {
    await page.setViewport({ ...viewport, width: widths[at % widths.length] });
    await settled(page);
    await page.keyboard.type(keysNow);
  }
  await waitFor(page, (last) => window.drills.waiting() === 'key' && window.drills.screen().at(-1) === last, nativeLines('dateplus', typed).at(-1));
  await page.setViewport({ ...viewport, width: 375 });
  await settled(page);
  await assertWordsWhole(page, nativeLines('dateplus', typed), 'dateplus at 375 px');
  await page.keyboard.type(typed[typed.length - 1]);
  await waitFor(page, () => window.drills.exitStatus() === 0);
  assert.deepEqual(await screen(page), nativeLines('dateplus', typed), 'the lines after the resizes');
  await context.close();
}

// The longest lines at three phones' widths: `sized(width)` gives a page
// of that width (a Firefox window, a WebKit frame) at `url`.
const PHONE_WIDTHS = [360, 390, 412];
async function longestLines(page, base, sized) {
  for (const width of PHONE_WIDTHS) {
    for (const program of LONGEST) {
      await sized(`${base}index.html?program=${program.name}`, width);
      await waitFor(page, () => window.drills.waiting() === 'line');
      await page.click('#terminal');
      for (const item of program.typed.slice(0, -1)) await page.keyboard.type(item);
      const lines = nativeLines(program.name, program.typed);
      await atClosingKey(page, lines);
      await assertWordsWhole(page, lines, `${program.name} at ${width} px`);
    }
  }
}

// A server in front of the site's that holds the terminal's script back
// until release(): a slow network, in an engine that cannot be throttled.
// The page is drawn, the terminal's input in it, long before the program
// could read.
async function holdingTheTerminal(base) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const server = http.createServer(async (request, response) => {
    if (request.url.endsWith('/terminal_view.js')) await released;
    const upstream = http.get(new URL(request.url, base), { headers: request.headers }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    upstream.on('error', () => response.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    release,
    close: () => {
      release();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// The dateplus dialogue typed at the keyboard as soon as the page shows its
// terminal, its script held back: every key kept for the read it belongs
// to. `open(url)` starts the page's navigation and returns without waiting
// for it to load (the held script holds its load back).
async function typedBeforeTheTerminal(page, base, open) {
  const held = await holdingTheTerminal(base);
  try {
    await open(`${held.url}index.html?program=dateplus`);
    await waitFor(page, () => {
      const input = document.querySelector('#terminal .terminal-input');
      return Boolean(input) && input.getClientRects().length > 0 && document.activeElement === input;
    });
    const early = await page.evaluate(() => window.drills.waiting() === null && window.drills.screen().length === 0);
    for (const item of dateplus.typed) await page.keyboard.type(item);
    held.release();
    await waitFor(page, () => window.drills.exitStatus() !== null || window.drills.waiting() !== null);
    const shown = await screen(page);
    const exitStatus = await page.evaluate(() => window.drills.exitStatus());
    assert.ok(early, 'the program was reading before the first key was typed');
    assert.deepEqual(
      { exitStatus, lines: shown },
      { exitStatus: 0, lines: nativeLines('dateplus', dateplus.typed) },
      'the dialogue typed before the terminal had arrived',
    );
  } finally {
    await held.close();
  }
}

async function inFirefox(base) {
  const browser = await launchFirefox();
  try {
    const page = await browser.newPage();
    await wholeDateplus(page, base);
    await typedBeforeTheTerminal(page, base, async (url) => {
      // From a blank page: the terminal of the page before must not answer
      // for the new one's.
      await page.goto('about:blank');
      page.goto(url).catch(() => {});
    });
    await longestLines(page, base, async (url, width) => {
      await page.setViewport({ width, height: 800 });
      await page.goto(url);
    });
  } finally {
    await browser.close();
  }
}

const PHONES = [
  [320, 568],
  [412, 915],
];

testMain('learner test', site, async ({ check, browser, base }) => {
  await check('the chooser', () => chooser(browser, base));
  for (const [width, height] of PHONES)
    await check(`a ${width} px phone by touch`, async () =>
      onPhone(await chromiumPhone(browser, width, height), base, width, height),
    );
  await check('the first screen at the first paint, no layout shift, on a slow 412 px phone', () =>
    noLayoutShift(browser, base),
  );
  await check('keys typed from the first paint on a slow phone', () => typedFromFirstPaint(browser, base, false));
  await check('a tap and the phone\'s keys from the first paint on a slow phone', () =>
    typedFromFirstPaint(browser, base, true),
  );
  await check('a composed input on a 412 px phone', () => composedOnPhone(browser, base));
  await check('every word whole at every width from 320 to 480 px', () => everyWidth(browser, base));
  await check('every word whole at 180 px', () => narrowestWidth(browser, base));
  await check('the width changed mid-dialogue', () => resizedMidDialogue(browser, base));
  await check('the keyboard alone', () => keyboardAloneInChromium(browser, base));
  await check('Spanish and English', () => languages(browser, base));
  await check('axe-core, and the terminal in the accessibility tree', () => noAxeViolations(browser, base));
  await check('offline after one visit', () => offline(browser));
  await check('two copies on one host', () => twoCopies(browser));
  await check('a manual page', () => manualPage(browser, base));
  await check('from the folder', () => fromTheFolder(browser));
  await check('stopped runs are freed', () => stoppedRunsFreed(browser, base));
  await check('dateplus in Firefox ESR, typed before the terminal arrives too, the longest lines whole', () =>
    inFirefox(base),
  );

  // WebKitGTK starts with its first check, once for all of them.
  let webkit = null;
  const inWebKit = (test) => async () => {
    webkit = webkit || launchWebKit();
    return test(await (await webkit).page());
  };
  try {
    await check('dateplus in WebKitGTK', inWebKit((page) => wholeDateplus(page, base)));
    // A driver of its own, which does not wait for a page to load: the
    // held script holds the load back.
    await check('dateplus typed before the terminal arrives, in WebKitGTK', async () => {
      const unwaiting = await launchWebKit({ pageLoadStrategy: 'none' });
      try {
        const page = await unwaiting.page();
        await typedBeforeTheTerminal(page, base, (url) => page.goto(url));
      } finally {
        await unwaiting.close();
      }
    });
    for (const [width, height] of PHONES)
      await check(
        `a ${width} px phone's width in WebKitGTK`,
        inWebKit((page) => onPhone(webkitPhone(page, width, height), base, width, height)),
      );
    await check(
      'the longest lines whole in WebKitGTK',
      inWebKit((page) => longestLines(page, base, (url, width) => page.inFrame(url, width, 800))),
    );
    await check('the keyboard alone in WebKitGTK', inWebKit((page) => keyboardAlone(page, base, page.clipboard)));
  } finally {
    if (webkit) await webkit.then((launched) => launched.close(), () => {});
  }
});
