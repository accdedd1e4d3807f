// What the browser scripts share: the site served on 127.0.0.1 at a free
// port (scripts/serve_site.js, as `scripts/web.sh serve` serves it), and
// Debian's chromium started headless by puppeteer-core.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('../../web/node_modules/puppeteer-core');
const { serve } = require('../../scripts/serve_site');

// Flags for a closed network and a root user: no sandbox, no background
// connections, a fresh profile.
function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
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

// Opens the page of a program in a fresh context (nothing cached) and waits
// for its first read: the files the page fetched from the site, what they
// weigh gzipped, and the milliseconds it took.
async function firstPrompt(browser, base, site, program) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const files = new Set();
  page.on('requestfinished', (request) => {
    if (request.url().startsWith(base) && request.response().ok())
      files.add(new URL(request.url()).pathname);
  });
  const start = Date.now();
  await page.goto(`${base}index.html?program=${program}`);
  await page.waitForFunction(() => window.drills.waiting() !== null, { timeout: 10000 });
  const milliseconds = Date.now() - start;
  await context.close();
  let weight = 0;
  for (const file of files) weight += zlib.gzipSync(fs.readFileSync(path.join(site, file))).length;
  return { files, weight, milliseconds };
}

module.exports = { serve, launch, firstPrompt };
