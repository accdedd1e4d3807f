// Serves a folder over HTTP as a static host does: text compressed with
// gzip for browsers that take it, an ETag and Last-Modified on every file
// (a repeat request is answered 304), and cache headers: the pages and the
// service worker are checked at every visit, the rest may be kept for ten
// minutes. Used by `scripts/web.sh serve`, the browser tests and the
// benchmark.
//   node scripts/serve_site.js <folder> [port]   serves on 127.0.0.1 until Ctrl-C
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};
const COMPRESSIBLE = new Set(['.html', '.js', '.css', '.webmanifest', '.json', '.svg', '.wasm']);
// Checked at every visit: a new release must reach the page and its worker.
const ALWAYS_CHECKED = new Set(['.html', '.webmanifest']);

// Each file read and compressed once, again only when it changes on disk.
function fileCache() {
  const entries = new Map();
  return (file) => {
    const stat = fs.statSync(file);
    if (!stat.isFile()) throw new Error('not a file');
    const known = entries.get(file);
    if (known && known.mtimeMs === stat.mtimeMs && known.size === stat.size) return known;
    const data = fs.readFileSync(file);
    const extension = path.extname(file);
    const entry = {
      mtimeMs: stat.mtimeMs,
      size: stat.size,
      modified: stat.mtime.toUTCString(),
      extension,
      data,
      gzipped: COMPRESSIBLE.has(extension) ? zlib.gzipSync(data, { level: 9 }) : null,
      etag: `"${crypto.createHash('sha256').update(data).digest('base64url').slice(0, 22)}"`,
    };
    entries.set(file, entry);
    return entry;
  };
}

// Resolves to { url, port, close() }; close() also ends open connections,
// so a page sees the server gone at once.
function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const read = fileCache();
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root + path.sep) || !['GET', 'HEAD'].includes(request.method)) {
      response.writeHead(file.startsWith(root + path.sep) ? 405 : 403).end();
      return;
    }
    let entry;
    try {
      entry = read(file);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const worker = path.basename(file) === 'sw.js';
    const headers = {
      'Content-Type': TYPES[entry.extension] || 'application/octet-stream',
      'Cache-Control':
        worker || ALWAYS_CHECKED.has(entry.extension) ? 'no-cache' : 'public, max-age=600',
      ETag: entry.etag,
      'Last-Modified': entry.modified,
      'X-Content-Type-Options': 'nosniff',
    };
    if (entry.gzipped) headers.Vary = 'Accept-Encoding';
    if (request.headers['if-none-match'] === entry.etag) {
      response.writeHead(304, headers).end();
      return;
    }
    let body = entry.data;
    if (entry.gzipped && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
      headers['Content-Encoding'] = 'gzip';
      body = entry.gzipped;
    }
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const actual = server.address().port;
      resolve({
        url: `http://127.0.0.1:${actual}/`,
        port: actual,
        close: () =>
          new Promise((done) => {
            server.close(done);
            server.closeAllConnections();
          }),
      });
    });
  });
}

if (require.main === module) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node scripts/serve_site.js <folder> [port]');
    process.exit(2);
  }
  serve(folder, Number(port || 8000)).then(
    (site) => console.log(`The drills are at ${site.url} (Ctrl-C stops the server)`),
    (error) => {
      console.error(`cannot serve ${folder}: ${error.message}`);
      process.exit(1);
    },
  );
}

module.exports = { serve };
