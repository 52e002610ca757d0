// SPDX-License-Identifier: MIT
// The site's service worker: it keeps every file of the site (the list and the
// version are filled in by make_worker.py) and answers from what it keeps, so that
// after one visit both programs work with no network. A file shared to the
// installed app (Web Share Target) arrives here as a form, is kept for the page
// and the page opened to read it.
'use strict';

const VERSION = '@VERSION@';
const FILES = '@FILES@';
const CACHE = 'site-' + VERSION;
const SHARED_FILE = 'shared-file';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n !== CACHE && n !== SHARED_FILE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

let opened = null;
async function kept(request) {
  if (!opened) opened = caches.open(CACHE);
  const cache = await opened;
  const hit = await cache.match(request, {ignoreSearch: true});
  return hit || fetch(request);
}

async function shared(request) {
  const form = await request.formData();
  const file = form.get('file');
  if (file && typeof file !== 'string') {
    const cache = await caches.open(SHARED_FILE);
    await cache.put(SHARED_FILE, new Response(file, {headers: {'X-File-Name': encodeURIComponent(file.name)}}));
  }
  return Response.redirect(new URL('./?shared=1', self.registration.scope).href, 303);
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  if (event.request.method === 'POST' && url.href === new URL('./share', self.registration.scope).href) {
    event.respondWith(shared(event.request));
  } else if (event.request.method === 'GET') {
    event.respondWith(kept(event.request));
  }
});
