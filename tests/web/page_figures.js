// The web page's figures for the benchmark, under phone-like conditions
// (a CPU four times slower, 1.6 Mbit/s, 150 ms round trips), each visit in
// a fresh context with nothing cached:
//  - dateplus's first prompt against a floor page from the same server
//    that only loads xterm.js and opens an empty terminal (the terminal the
//    page once had; the floor is kept so that the figures compare across
//    time), as medians of A B pairs and the median of their ratios;
//  - the time to the first paint that shows that prompt, which the page
//    draws from its own HTML before the program reads, against a static
//    page of the same texts, the program's first screen and page.css from
//    the same server, as medians of A B pairs and of their ratios;
//  - the bytes on the wire to that first prompt;
//  - the same first prompt on a repeat visit with the server stopped (the
//    service worker answers), against the first visit.
//   node page_figures.js <site> [pairs]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { PHONE, serve, launch, visit, firstPrompt } = require('./browser');

const [site, pairsArgument] = process.argv.slice(2);
const pairs = Number(pairsArgument || 7);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const FLOOR = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>floor</title>
<link rel="stylesheet" href="xterm/xterm.css"></head>
<body><div id="terminal"></div>
<script src="xterm/xterm.js"></script>
<script>
new window.Terminal({ cols: 80, rows: 25 }).open(document.getElementById('terminal'));
window.floorReady = true;
</script></body></html>
`;

// The site's page as a static page: its header, dateplus's title and help
// and its first screen (taken from the site's index.html), with page.css.
function staticPage(site) {
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const first = JSON.parse(html.match(/name: 'dateplus', .*firstScreen: ("(?:[^"\\]|\\.)*")/)[1]);
  const lines = first.split('\n');
  const last = lines.pop();
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>static</title>
<link rel="stylesheet" href="page.css"></head><body>
<header><div id="title-row"><h1><a href="index.html">Arithmetic drills</a></h1><button type="button">Español</button></div>
<p>Seven small console programs for arithmetic exercises, with prompts in Spanish.
They run here in the page, as they run at a terminal; nothing is sent anywhere.</p></header>
<main><section id="run"><h2 id="run-title">dateplus: add years, months and days to a date</h2>
<p>Type at the terminal: a number ends with Enter, a question takes one key. Tab leaves the terminal.
Ctrl+C stops the program, or copies the text you have selected; Ctrl+V pastes.</p>
<div id="terminal" lang="es"><div class="transcript"><div class="lines">${lines.join('\n')}</div><div class="line">${last}<span class="cursor">&nbsp;</span></div></div></div>
</section></main></body></html>
`;
}

// The first paint's time, as the page's own clock has it: a poll from
// outside answers only once the page's main thread is free again.
const painted = () => performance.getEntriesByName('first-contentful-paint').length > 0;
const paintedAt = () => performance.getEntriesByName('first-contentful-paint')[0].startTime;

async function repeatVisit(browser) {
  const server = await serve(site);
  const context = await browser.createBrowserContext();
  try {
    const first = await firstPrompt(browser, server.url, PHONE, context);
    const page = await context.newPage();
    await page.goto(`${server.url}index.html`);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.close();
    await server.close();
    const again = await firstPrompt(browser, server.url, PHONE, context);
    return [first.milliseconds, again.milliseconds];
  } finally {
    await server.close();
    await context.close();
  }
}

async function main() {
  // The site with the floor page beside it, so both come from one server.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drills-figures-'));
  fs.cpSync(site, folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'floor.html'), FLOOR);
  fs.writeFileSync(path.join(folder, 'static.html'), staticPage(site));
  fs.writeFileSync(path.join(folder, 'page.css'), fs.readFileSync(path.join(__dirname, '../../web/page.css')));
  const xterm = path.join(__dirname, '../../web/node_modules/@xterm/xterm');
  fs.mkdirSync(path.join(folder, 'xterm'));
  const script = fs.readFileSync(path.join(xterm, 'lib/xterm.js'), 'utf8').replace(/^\/\/# sourceMappingURL=.*$/m, '');
  fs.writeFileSync(path.join(folder, 'xterm/xterm.js'), script);
  fs.copyFileSync(path.join(xterm, 'css/xterm.css'), path.join(folder, 'xterm/xterm.css'));
  const server = await serve(folder);
  const browser = await launch();
  try {
    const prompt = [];
    const floor = [];
    const ratios = [];
    let bytes = 0;
    for (let pair = 0; pair < pairs; pair++) {
      const run = await firstPrompt(browser, server.url, PHONE);
      const base = await visit(browser, server.url, 'floor.html', () => window.floorReady === true, PHONE);
      prompt.push(run.milliseconds);
      floor.push(base.milliseconds);
      ratios.push(run.milliseconds / base.milliseconds);
      bytes = run.bytes;
    }
    const drawn = [];
    const still = [];
    const drawnRatios = [];
    for (let pair = 0; pair < pairs; pair++) {
      const run = await visit(browser, server.url, 'index.html?program=dateplus', painted, PHONE, null, paintedAt);
      const base = await visit(browser, server.url, 'static.html', painted, PHONE, null, paintedAt);
      drawn.push(Math.round(run.figure));
      still.push(Math.round(base.figure));
      drawnRatios.push(run.figure / base.figure);
    }
    const firsts = [];
    const repeats = [];
    for (let pair = 0; pair < Math.min(pairs, 3); pair++) {
      const [first, again] = await repeatVisit(browser);
      firsts.push(first);
      repeats.push(again);
    }
    console.log(`  web page: dateplus's first prompt weighs ${(bytes / 1024).toFixed(1)} KB on the wire`);
    console.log(
      `  web page: first prompt on a phone ${median(prompt)} ms against the floor page's ` +
        `${median(floor)} ms: ${median(ratios).toFixed(3)} (medians of ${pairs} pairs, goal 1.25)`,
    );
    console.log(
      `  web page: first prompt drawn on a phone ${median(drawn)} ms against a static page's ` +
        `${median(still)} ms: ${median(drawnRatios).toFixed(3)} (medians of ${pairs} pairs, goal 1.1)`,
    );
    console.log(
      `  web page: again with the server stopped ${median(repeats)} ms, the first visit ` +
        `${median(firsts)} ms (medians of ${repeats.length})`,
    );
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
