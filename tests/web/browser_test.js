// The web page in a real browser (headless chromium):
//  - each program's whole dialogue from the suite's table, typed at once as
//    real key events, with a Backspace edit, a paste and an arrow key, shows
//    the same lines as the native program typed item by item at a
//    pseudo-terminal;
//  - ¿ and ñ show as such, from the folder (file://) as from a server;
//  - each program's manual page is one link away;
//  - Run again starts a fresh run;
//  - a countgen run that writes without end leaves the page drawing its
//    output as it goes, and Stop ends it: nothing shows after it; the view
//    keeps its last 5000 lines, and the place a learner scrolls to;
//  - each program's first screen is in the page itself: with no program and
//    no terminal script, it shows the native program's bytes up to its
//    first read, and the same bytes, nothing twice, once the program waits
//    there;
//  - countgen's 3000 lines, written in large blocks, show as the native
//    program's;
//  - what reaches dateplus's first prompt weighs at most 200 KB on the wire,
//    the server compressing its text and WebAssembly for the browser's own
//    Accept-Encoding, and only its own program loads.
//
//   node browser_test.js <site> <native build> <suite_table> <type_at_waits>
'use strict';
const assert = require('assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { firstPrompt, nativeLinesBy, screen, suiteTable, testMain } = require('./browser');

const [site, nativeBuild, suiteTableProgram, typeAtWaits] = process.argv.slice(2);
const nativeLines = nativeLinesBy(nativeBuild, typeAtWaits);
const BUDGET = 200 * 1024;
const ENTER = '\n';
const BACKSPACE = '\x7f';
const ARROW_UP = '\x1b[A';

// The dialogue as the test types it: the first line's second half pasted
// after a typo that Backspace erases, and an arrow key as the closing key.
// Each item is what the native program is typed at one wait; the web page
// gets them all at once, the paste as a paste.
function dialogueOf(program) {
  const items = [...program.typed];
  items[items.length - 1] = ARROW_UP;
  const first = items.findIndex((item) => item.endsWith(ENTER));
  const line = items[first].slice(0, -1);
  const half = Math.max(1, Math.floor(line.length / 2));
  const typed = line.slice(0, half) + 'x' + BACKSPACE;
  const pasted = line.slice(half) + ENTER;
  const events = items.map((item) => ({ keys: item }));
  events.splice(first, 1, { keys: typed }, { paste: pasted });
  items[first] = typed + pasted;
  return { items, events };
}

async function typeEvents(page, events) {
  for (const event of events) {
    if (event.paste !== undefined) {
      await page.evaluate((text) => {
        const data = new DataTransfer();
        data.setData('text/plain', text);
        document.activeElement.dispatchEvent(
          new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
        );
      }, event.paste);
      continue;
    }
    let rest = event.keys;
    while (rest.length > 0) {
      if (rest.startsWith(ARROW_UP)) {
        await page.keyboard.press('ArrowUp');
        rest = rest.slice(ARROW_UP.length);
        continue;
      }
      const ch = rest[0];
      rest = rest.slice(1);
      if (ch === ENTER) await page.keyboard.press('Enter');
      else if (ch === BACKSPACE) await page.keyboard.press('Backspace');
      else await page.keyboard.type(ch);
    }
  }
}

const status = (page) => page.evaluate(() => window.drills.exitStatus());

async function open(page, url) {
  await page.goto(url);
  // Keys go to the terminal once it has the focus.
  await page.waitForFunction(() => document.getElementById('terminal').contains(document.activeElement));
}

async function runs(page, base, program) {
  const { items, events } = dialogueOf(program);
  await open(page, `${base}index.html?program=${program.name}`);
  const expected = nativeLines(program.name, items);
  await typeEvents(page, events);
  await page.waitForFunction(() => window.drills.exitStatus() !== null, { timeout: 10000 });
  assert.equal(await status(page), 0, `${program.name}: exit status`);
  assert.deepEqual(await screen(page), expected, `${program.name}: the lines`);
  const manual = await page.$eval('#manual', (link) => link.href);
  const title = await page.evaluate((url) => fetch(url).then((response) => response.text()), manual);
  assert.match(title, new RegExp(`<title>${program.name.toUpperCase()}\\(1\\)</title>`));
  return expected;
}

async function showsLatin1(page, base, dateplusScreen) {
  const shown = dateplusScreen.join('\n');
  assert.ok(shown.includes('¿') && shown.includes('ñ'), 'dateplus shows ¿ and ñ');
  // From the folder itself: the same first prompt.
  await open(page, `${base}index.html?program=dateplus`);
  await page.waitForFunction(() => window.drills.waiting() === 'line', { timeout: 10000 });
  await page.keyboard.type('1 1 2004\n2');
  await page.waitForFunction((second) => window.drills.screen().includes(second), {}, dateplusScreen.filter((line) => line.startsWith('¿'))[1]);
}

async function runsAgain(page, base) {
  await open(page, `${base}index.html?program=rationals`);
  await page.keyboard.type('1');
  await page.waitForFunction(() => window.drills.waiting() === 'line');
  await page.keyboard.type('2 1 3\n ');
  await page.waitForFunction(() => window.drills.exitStatus() === 0);
  const first = await screen(page);
  await page.click('#run-again');
  await page.waitForFunction(() => window.drills.waiting() === 'key');
  await page.keyboard.type('1');
  await page.waitForFunction(() => window.drills.waiting() === 'line');
  await page.keyboard.type('2 1 3\n ');
  await page.waitForFunction(() => window.drills.exitStatus() === 0);
  assert.deepEqual(await screen(page), first, 'a second run shows what the first did');
}

// The page's own turns, which a page whose main thread is held never has:
// what a check waits for instead of time. A generous deadline stands for
// "never", and only a page that stopped answering reaches it.
const NEVER_MS = 60000;
const LATE = Symbol('late');

// What `promise` resolves to, or LATE if it has not by `deadline` (a held
// page answers nothing, so the test reports it rather than hang).
function byDeadline(promise, deadline) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, Math.max(0, deadline - Date.now()), LATE);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The output's last row as the page's next animation frame finds it.
const nextFrame = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(window.drills.screen().at(-1)))));

// Waits for `count` animation frames, each asked for once the one before
// answered, that show output the frame before did not: the page draws as
// the output goes on. Fails with what it saw by the deadline.
async function framesWithNewOutput(page, count, what, deadline = Date.now() + NEVER_MS) {
  const start = deadline - NEVER_MS;
  let frames = 0;
  let fresh = 0;
  let lastRow;
  while (fresh < count) {
    const row = await byDeadline(nextFrame(page), deadline);
    assert.ok(
      row !== LATE,
      `${what}: in ${Date.now() - start} ms the page drew ${frames} frames, ${fresh} of them with new output (${count} wanted)`,
    );
    if (frames > 0 && row !== lastRow) fresh++;
    frames++;
    lastRow = row;
  }
}

// `turns` turns of the page's event loop, each a task queued behind what
// the page had queued before it, then two animation frames: whatever the
// page still had in hand is shown by then.
const pageTurns = (page, turns) =>
  page.evaluate(
    (turns) =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        let left = turns;
        channel.port1.onmessage = () => {
          if (--left > 0) channel.port2.postMessage(null);
          else requestAnimationFrame(() => requestAnimationFrame(resolve));
        };
        channel.port2.postMessage(null);
      }),
    turns,
  );

const sameRows = (one, other) => one.length === other.length && one.every((row, at) => row === other[at]);
const lastRows = (rows) => `${rows.length} lines ending ${JSON.stringify(rows.slice(-2))}`;

// countgen's largest count: about 22 GB of output the page could never
// show. The page must keep drawing while it runs, and the output must stop
// once Stop is pressed.
async function stopsALongRun(page, base) {
  await open(page, `${base}index.html?program=countgen`);
  // A held page never acknowledges the Enter that starts the output.
  const deadline = Date.now() + NEVER_MS;
  await byDeadline(page.keyboard.type('2147483647\n'), deadline);
  await framesWithNewOutput(page, 10, 'while countgen writes', deadline);
  // The screen the moment Stop has done its work: a listener added after
  // the page's own runs right after it.
  await page.$eval('#stop', (button) =>
    button.addEventListener('click', () => (window.atStop = window.drills.screen()), { once: true }),
  );
  const pressed = Date.now();
  await page.click('#stop');
  const stopped = await page
    .waitForFunction(() => window.drills.exitStatus() === 'stopped', { timeout: NEVER_MS })
    .then(() => true, () => false);
  assert.ok(stopped, `Stop pressed ${Date.now() - pressed} ms ago, the run's status is ${JSON.stringify(await status(page))}`);
  const atStop = await page.evaluate(() => window.atStop);
  // What the page had queued before Stop would show within these turns.
  await pageTurns(page, 500);
  const after = await screen(page);
  assert.ok(sameRows(after, atStop), `no output after Stop: ${lastRows(atStop)} at Stop, ${lastRows(after)} 500 turns later`);
  await pageTurns(page, 500);
  const later = await screen(page);
  assert.ok(sameRows(later, after), `no output after Stop: ${lastRows(after)}, then ${lastRows(later)} 500 turns later`);
  const statusText = await page.$eval('#status', (element) => element.textContent);
  assert.match(statusText, /^countgen was stopped\./);
  // What the view shows is the lines kept, the last 5000.
  const shown = await page.$eval('#terminal .transcript', (element) => {
    const lines = element.innerText.split('\n').map((line) => line.trimEnd());
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  });
  assert.ok(after.length >= 4999 && after.length <= 5000, `${after.length} lines kept`);
  assert.deepEqual(shown, after, 'the view shows the lines kept');
}

// A learner who scrolls up in countgen's long output stays where they
// scrolled to; back at the end, the view stays at the end as lines come.
// Each place is judged after frames that drew new lines, any of which
// could have moved the view.
async function keepsThePlace(page, base) {
  const where = () =>
    page.$eval('#terminal .transcript', (element) => ({
      top: element.scrollTop,
      end: element.scrollHeight - element.clientHeight,
    }));
  const scrollTo = (share) =>
    page.$eval('#terminal .transcript', (element, share) => {
      element.scrollTop = element.scrollHeight * share;
      return element.scrollTop;
    }, share);
  await open(page, `${base}index.html?program=countgen`);
  await page.keyboard.type('2147483647\n');
  await page.waitForFunction(() => window.drills.screen().length > 1000, { timeout: NEVER_MS });
  const top = await scrollTo(0.25);
  await framesWithNewOutput(page, 5, 'scrolled up, the output goes on');
  const up = await where();
  assert.ok(Math.abs(up.top - top) < 1, `scrolled up to ${top} px, the view went to ${up.top} px (the end at ${up.end})`);
  await scrollTo(1);
  await framesWithNewOutput(page, 5, 'back at the end, the output goes on');
  const back = await where();
  assert.ok(back.end - back.top < 4, `back at the end, the view went to ${back.top} px (the end at ${back.end})`);
  await page.click('#stop');
}

// What the terminal shows as text, the cursor's blank and the word joiners
// that keep hyphens together left out: the lines above the cursor's, then
// the cursor's own.
const drawnText = (page) =>
  page.evaluate(() => {
    const transcript = document.querySelector('#terminal .transcript');
    const blocks = [...transcript.querySelectorAll('.lines')].map((block) => block.textContent);
    const line = transcript.querySelector('.line');
    const last = line ? line.textContent.replace(/\u00a0$/, '') : '';
    return (blocks.length > 0 ? `${blocks.join('\n')}\n${last}` : last).replace(/\u2060/g, '');
  });

// Each program's first screen, what it writes before its first read, is in
// the page itself: with the program, the terminal and their scripts
// refused (and no service worker to answer for the host), the page shows
// the native program's bytes; and once the program has started and waits
// at its first read, it shows them still, nothing twice.
async function firstScreensFromThePage(browser, base, table) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setBypassServiceWorker(true);
  await page.setRequestInterception(true);
  let refusing = true;
  const refused = /\/(programs\/|terminal_view\.js|terminal_lines\.js|input_queue\.js|run\.js)/;
  page.on('request', (request) => (refusing && refused.test(request.url()) ? request.abort() : request.continue()));
  const differ = [];
  for (const { name } of table) {
    const native = execFileSync(typeAtWaits, ['--first-screen', path.join(nativeBuild, name, name)]).toString('latin1');
    for (const alone of [true, false]) {
      refusing = alone;
      await page.goto(`${base}index.html?program=${name}`);
      if (!alone) await page.waitForFunction(() => window.drills.waiting() !== null, { timeout: NEVER_MS });
      const drawn = await drawnText(page);
      if (drawn !== native)
        differ.push(`${name} ${alone ? 'from the page alone' : 'at its first read'}: the page ${JSON.stringify(drawn)}, the program ${JSON.stringify(native)}`);
    }
  }
  await context.close();
  assert.deepEqual(differ, [], `first screens that are not the program's:\n  ${differ.join('\n  ')}`);
}

async function weighsLittle(browser, base) {
  const { files, bytes: weight, each } = await firstPrompt(browser, base);
  const programs = [...files].filter((file) => file.startsWith('/programs/')).sort();
  assert.deepEqual(programs, ['/programs/dateplus.js', '/programs/dateplus.wasm'], 'only the chosen program loads');
  assert.ok(weight <= BUDGET, `dateplus's first prompt takes ${weight} bytes on the wire`);
  // The browser asks with its own Accept-Encoding: the text and the
  // WebAssembly come compressed, at well under their size.
  const loose = [];
  for (const file of ['/index.html', '/terminal_view.js', '/programs/dateplus.js', '/programs/dateplus.wasm']) {
    const size = fs.statSync(path.join(site, file)).size;
    const got = each.get(file) || { wire: null, encoding: null };
    if (got.encoding !== 'gzip' || !(got.wire < size * 0.7))
      loose.push(`${file}: ${got.wire} bytes on the wire (${got.encoding || 'no'} encoding) for its ${size}`);
  }
  assert.deepEqual(loose, [], 'files the server sent uncompressed');
}

// How two lists of lines part: the first line where they differ, both
// versions of it, and the two lengths; nothing when they are the same.
function whereTheyPart(actual, expected) {
  const length = Math.max(actual.length, expected.length);
  for (let at = 0; at < length; at++) {
    if (actual[at] !== expected[at])
      return (
        `part at line ${at + 1}: the page ${JSON.stringify(actual[at])}, the program ${JSON.stringify(expected[at])}; ` +
        `the page ${actual.length} lines, the program ${expected.length}`
      );
  }
  return null;
}

// A long output, written in blocks far larger than anything else the
// programs write, shows on the page as the native program wrote it.
async function longOutput(page, base) {
  const items = ['3000\n', ' '];
  await open(page, `${base}index.html?program=countgen`);
  await page.keyboard.type(items.join(''));
  await page.waitForFunction(() => window.drills.exitStatus() !== null, { timeout: NEVER_MS });
  assert.equal(await status(page), 0, 'exit status');
  const parted = whereTheyPart(await screen(page), nativeLines('countgen', items));
  assert.equal(parted, null, `countgen 3000: ${parted}`);
}

testMain('browser test', site, async ({ check, failures, browser, base }) => {
  const table = suiteTable(suiteTableProgram);
  const page = await browser.newPage();
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  let dateplusScreen = [];
  for (const program of table) {
    await check(`${program.name}: the dialogue typed at once`, async () => {
      const shown = await runs(page, base, program);
      if (program.name === 'dateplus') dateplusScreen = shown;
    });
  }
  await check('¿ and ñ, from a server and from the folder', async () => {
    await showsLatin1(page, 'file://' + path.resolve(site) + '/', dateplusScreen);
  });
  await check('Run again', () => runsAgain(page, base));
  await check('Stop during a long run', () => stopsALongRun(page, base));
  await check('the place scrolled to in a long run', () => keepsThePlace(page, base));
  await check('countgen 3000 as the native program prints it', () => longOutput(page, base));
  await check('the weight of the first prompt', () => weighsLittle(browser, base));
  await check('each program\'s first screen from the page alone, and at its first read', () => firstScreensFromThePage(browser, base, table));
});
