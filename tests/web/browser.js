// What the browser scripts share: the site served on 127.0.0.1 at a free
// port, and Debian's chromium started headless by puppeteer-core.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('../../web/node_modules/puppeteer-core');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
};

// Serves the folder's files as a plain static host does, no special headers.
// Resolves to { url, close() }.
function serve(folder) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      const type = TYPES[path.extname(file)] || 'application/octet-stream';
      response.writeHead(200, { 'Content-Type': type }).end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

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
