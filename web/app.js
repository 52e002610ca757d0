// SPDX-License-Identifier: MIT
// The site as an app: both pages start, the service worker keeps the site for use
// offline, and a file handed to the installed app (opened with it, or shared to it)
// is read by the pager.
'use strict';

// A file shared to the app: the service worker keeps it under this name (sw.js).
const SHARED_FILE = 'shared-file';

async function firstFile() {
  const params = new URLSearchParams(location.search);
  if (params.has('shared') && 'caches' in window) {
    const cache = await caches.open(SHARED_FILE);
    const response = await cache.match(SHARED_FILE);
    if (response) {
      const name = decodeURIComponent(response.headers.get('X-File-Name') || 'shared.txt');
      await cache.delete(SHARED_FILE);
      return PagerPage.start({name, bytes: new Uint8Array(await response.arrayBuffer())});
    }
  }
  return PagerPage.openFirst();
}

// The pager's first screen comes first; bravolt's modules load after it.
window.pageReady = PagerPage.init().then(firstFile).then(() => BravoltPage.init()).then(() => undefined);

// Files the installed app is opened with: the first is read.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async (launch) => {
    if (!launch.files || launch.files.length === 0) return;
    await window.pageReady;
    PagerPage.openLocal(await launch.files[0].getFile());
  });
}

if ('serviceWorker' in navigator) {
  window.workerReady = navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready);
}
