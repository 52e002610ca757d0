// SPDX-License-Identifier: MIT
// The pager's screen in the page: the page's layout for the window, and the size the
// canvas is shown at.
'use strict';

const PagerLayout = (() => {
  // The page's layout, so that the whole screen and its keys are in view when the
  // page opens, whatever the window: where room is short, they take it before the
  // header does. The header stays whole ("roomy") when the screen, as wide as the
  // page, fits beneath it with its keys. Otherwise it folds away: "compact" hides it
  // from sight (not from screen readers) and puts the pager's heading and controls in
  // a slim bar above the screen, whose area is then made as narrow as the room below
  // that bar allows; in a window under SHORT_WINDOW CSS px high (a phone on its side)
  // even that bar costs too much of the height, and "screen-first" puts it after the
  // screen and its keys, which start at the top of the page. style.css gives the keys
  // their size for such a window at the same height.
  const SHORT_WINDOW = 500;
  const KEY_ROWS = ['key-bar', 'line-keys', 'search-form'];
  let layout = 'roomy';
  let canvas = null;

  // The canvas's width over its height.
  const aspect = () => canvas.width / canvas.height;

  // The height the key rows and the search field take under the screen.
  function reservedHeight() {
    let reserved = 0;
    for (const id of KEY_ROWS) {
      const e = document.getElementById(id);
      if (!e.hidden) reserved += e.getBoundingClientRect().height;
    }
    return reserved;
  }

  // The top of the canvas in the page, not in the window.
  const canvasTop = () => canvas.getBoundingClientRect().top + window.scrollY;

  // Chooses the layout for the window as it is now, and in "compact" narrows the
  // screen's area to the room below the slim bar.
  function arrange(area) {
    const root = document.documentElement;
    const height = window.innerHeight;
    root.classList.remove('compact', 'screen-first');
    area.style.maxWidth = area.style.marginLeft = area.style.marginRight = '';
    let reserved = reservedHeight();
    const width = Math.min(area.clientWidth, Math.max(height - reserved - 4, 100) * aspect());
    if (canvasTop() + width / aspect() + reserved + 4 <= height) {
      layout = 'roomy';
      return;
    }
    layout = height < SHORT_WINDOW ? 'screen-first' : 'compact';
    root.classList.add(layout);
    if (layout !== 'compact') return;
    // A narrower area can take more rows of keys: narrowed again until they stay.
    for (let i = 0; i < 3; i++) {
      reserved = reservedHeight();
      const room = Math.max(160, Math.floor((height - canvasTop() - reserved - 4) * aspect()));
      if (room >= area.clientWidth) return;
      area.style.maxWidth = room + 'px';
      area.style.marginLeft = area.style.marginRight = 'auto';
    }
  }

  // The canvas keeps its 640 x 400 pixels. It is shown as large as the room allows:
  // the width of the screen's area, and the height of the window less the key bar
  // and the search field, so that no row or column is ever cut. Where a whole number
  // of device pixels per canvas pixel fills at least nine tenths of that room, it is
  // shown at that whole number (every glyph pixel the same size, crisp); otherwise,
  // and always in an upright window such as a phone held upright, it fills the room
  // exactly (nearest pixel above one device pixel a canvas pixel, smoothed below, so
  // that thin strokes do not vanish).
  const WHOLE_SCALE_SHARE = 0.9;
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const area = document.getElementById('screen-area');
    const full = document.fullscreenElement === area;
    if (full) area.style.maxWidth = area.style.marginLeft = area.style.marginRight = '';
    else arrange(area);
    const reserved = reservedHeight();
    const width = area.clientWidth;
    const height = (full ? area.clientHeight : window.innerHeight) - reserved - 4;
    const room = Math.max(1, Math.floor(Math.min(width, Math.max(height, 100) * aspect()) * ratio));
    const upright = window.innerHeight > window.innerWidth;
    const whole = Math.floor(room / canvas.width);
    const shown = !upright && whole >= 1 && whole * canvas.width >= WHOLE_SCALE_SHARE * room ? whole * canvas.width : room;
    canvas.style.width = (shown / ratio) + 'px';
    canvas.style.height = (shown * canvas.height / canvas.width / ratio) + 'px';
    canvas.classList.toggle('smooth', shown < canvas.width);
    PagerStats.scale = shown / canvas.width;
    PagerStats.layout = layout;
  }

  // The screen is fitted again whenever its room may have changed.
  function init() {
    canvas = document.getElementById('screen');
    window.addEventListener('resize', fit);
    // The area's width changes without a resize too, as when a scroll bar comes or goes.
    if (window.ResizeObserver) new ResizeObserver(fit).observe(document.getElementById('screen-area'));
    // And device pixels change size with the zoom or another monitor, the CSS width not.
    const watchRatio = () => {
      matchMedia('(resolution: ' + window.devicePixelRatio + 'dppx)').addEventListener('change', () => {
        fit();
        watchRatio();
      }, {once: true});
    };
    watchRatio();
  }

  // The full-screen button, where the browser can show the screen's area alone.
  function offerFullscreen() {
    const area = document.getElementById('screen-area');
    const fullscreen = document.getElementById('fullscreen');
    if (!document.fullscreenEnabled || !area.requestFullscreen) return;
    fullscreen.hidden = false;
    fullscreen.addEventListener('click', () => area.requestFullscreen().then(() => canvas.focus()).catch(() => {}));
    document.addEventListener('fullscreenchange', fit);
  }

  return {init, fit, offerFullscreen};
})();
