// What the browser scripts share: the site served on 127.0.0.1 at a free
// port (scripts/serve_site.js, as `scripts/web.sh serve` serves it),
// Debian's chromium and firefox-esr started headless by puppeteer-core, the
// native program's lines for a dialogue, and the list of named checks a
// test runs.
'use strict';
const { execFileSync } = require('child_process');
const path = require('path');
const puppeteer = require('../../web/node_modules/puppeteer-core');
const { serve } = require('../../scripts/serve_site');

// Flags for a closed network and a root user: no sandbox, no background
// connections, a fresh profile.
function launch(extraArgs = []) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      ...extraArgs,
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-default-apps',
    ],
  });
}

// Phone-like conditions: a CPU four times slower, 1.6 Mbit/s down and
// 750 kbit/s up, 150 ms round trips (Lighthouse's mobile profile).
const PHONE = { cpu: 4, latency: 150, download: (1.6 * 1024 * 1024) / 8, upload: (750 * 1024) / 8 };

// Puts a page (its CDP session, Network enabled) under `conditions` (PHONE).
async function throttle(client, conditions) {
  await client.send('Emulation.setCPUThrottlingRate', { rate: conditions.cpu });
  await client.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: conditions.latency,
    downloadThroughput: conditions.download,
    uploadThroughput: conditions.upload,
  });
}

// Opens `path` of the site in a fresh context (nothing cached), optionally
// under `conditions` (PHONE), and waits until `ready` holds in the page:
// the files the page fetched from the site, the bytes that crossed the
// network for them (headers included), each file's own (wire: its bytes,
// encoding: its Content-Encoding), the milliseconds it took, and what
// `figure` (a function, optional) evaluates to in the page then.
async function visit(browser, base, path, ready, conditions = null, context = null, figure = null) {
  const own = context === null;
  if (own) context = await browser.createBrowserContext();
  const page = await context.newPage();
  const client = await page.createCDPSession();
  await client.send('Network.enable');
  if (conditions) await throttle(client, conditions);
  const files = new Set();
  const each = new Map();
  const responses = new Map();
  let bytes = 0;
  client.on('Network.responseReceived', (event) => {
    if (event.response.url.startsWith(base) && event.response.status < 400) responses.set(event.requestId, event.response);
  });
  client.on('Network.loadingFinished', (event) => {
    const response = responses.get(event.requestId);
    if (!response) return;
    const file = new URL(response.url).pathname;
    files.add(file);
    const header = Object.entries(response.headers).find(([name]) => name.toLowerCase() === 'content-encoding');
    each.set(file, { wire: event.encodedDataLength, encoding: header ? header[1] : null });
    bytes += event.encodedDataLength;
  });
  const start = Date.now();
  await page.goto(`${base}${path}`);
  await page.waitForFunction(ready, { timeout: 60000, polling: 20 });
  const milliseconds = Date.now() - start;
  const figured = figure ? await page.evaluate(figure) : null;
  if (own) await context.close();
  else await page.close();
  return { files, bytes, each, milliseconds, figure: figured };
}

// dateplus's page up to its first read.
function firstPrompt(browser, base, conditions = null, context = null) {
  return visit(browser, base, 'index.html?program=dateplus', () => window.drills.waiting() !== null, conditions, context);
}

// Debian's Firefox ESR, driven over WebDriver BiDi.
function launchFirefox() {
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
  });
}

// The native program's lines, typed item by item at a pseudo-terminal (each
// item once it waits) by the harness's driver, tests/harness/type_at_waits,
// which prints the lines the terminal shows (Latin-1, as the programs
// write); down to the last that shows anything, as the page's screen() is.
//   nativeLines = nativeLinesBy(nativeBuild, typeAtWaits)
//   nativeLines(name, items)
function nativeLinesBy(nativeBuild, typeAtWaits) {
  return (name, items) => {
    const shown = execFileSync(typeAtWaits, [path.join(nativeBuild, name, name), ...items]);
    const lines = shown.toString('latin1').split('\n');
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  };
}

// The program's lines on the page, as its window.drills.screen() gives them.
const screen = (page) => page.evaluate(() => window.drills.screen());

// The suite's whole dialogues (suite_programs.hpp), as its suite_table
// prints them: [{ name, typed: [item, ...] }, ...].
function suiteTable(suiteTableProgram) {
  return JSON.parse(execFileSync(suiteTableProgram, { encoding: 'utf8' }));
}

// Named checks, each run once in order; a failure is reported and the rest
// still run. finish() prints the summary and sets the exit status. With
// CHECKS set to a regular expression, only the checks it finds run.
function checks(title) {
  const failures = [];
  const only = process.env.CHECKS ? new RegExp(process.env.CHECKS) : null;
  return {
    failures,
    async check(name, test) {
      if (only && !only.test(name)) return;
      try {
        await test();
        console.log(`ok   ${name}`);
      } catch (error) {
        failures.push(name);
        console.log(`FAIL ${name}\n${error.stack || error}`);
      }
    },
    finish() {
      if (failures.length > 0) {
        console.log(`${title}: ${failures.length} failed: ${failures.join('; ')}`);
        process.exitCode = 1;
      } else {
        console.log(`${title}: all passed`);
      }
    },
  };
}

// A test's main: serves the site, starts chromium and calls
// body({ check, failures, browser, base }); then closes both, prints the
// summary and sets the exit status.
function testMain(title, site, body) {
  (async () => {
    const server = await serve(site);
    const browser = await launch();
    const { check, failures, finish } = checks(title);
    try {
      await body({ check, failures, browser, base: server.url });
    } finally {
      await browser.close();
      await server.close();
    }
    finish();
  })().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = { PHONE, throttle, serve, launch, launchFirefox, visit, firstPrompt, nativeLinesBy, screen, suiteTable, testMain };
