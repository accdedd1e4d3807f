// The service worker: on the first visit it keeps the whole site (every
// program, the terminal, the manual pages) in a cache named after the
// site's version, so that a reload, or a program never opened, works
// without a connection. Files come from that cache first; the network is
// asked only for what it lacks. A new version of the site is a new worker
// (its file list and version differ), which fills its own cache and drops
// the old ones. scripts/web.sh writes the version and the file list.
//
// Each copy of the site on a host (a school's test copy at /drills2/ beside
// /drills/) has a worker of its own, whose scope is its folder: its caches
// are named for that scope, and it drops only its own.
'use strict';
const VERSION = 'unversioned';
const FILES = [];
const OWN = `drills ${self.registration.scope} `;
const CACHE = OWN + VERSION;
// Before caches were named for their scope, they were drills-VERSION; such
// a cache is this copy's when every file in it lies in this scope.
const UNSCOPED = /^drills-[0-9a-f]+$/;

async function isOwnUnscoped(name) {
  if (!UNSCOPED.test(name)) return false;
  const requests = await (await caches.open(name)).keys();
  return requests.every((request) => request.url.startsWith(self.registration.scope));
}

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      // Past any HTTP cache: the files must be this version's.
      .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then(async (names) => {
        for (const name of names) {
          if ((name.startsWith(OWN) && name !== CACHE) || (await isOwnUnscoped(name))) await caches.delete(name);
        }
      })
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  // index.html?program=NAME is the one page, whatever the program.
  event.respondWith(
    caches
      .open(CACHE)
      .then((cache) => cache.match(request, { ignoreSearch: true }))
      .then((kept) => kept || fetch(request)),
  );
});
