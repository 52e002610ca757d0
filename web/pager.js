// SPDX-License-Identifier: MIT
// The pager page: runs pager.wasm on a file, paints the text screen from the video
// memory the logic writes, and turns keys, the wheel and touch swipes into PC keys.
'use strict';

const PagerPage = (() => {
  const COLOURS = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
  const MONO_NORMAL = 0xAAAAAA, MONO_BRIGHT = 0xFFFFFF;
  // Pixels of the canvas as little-endian RGBA words.
  const rgba = (rgb) => (0xFF000000 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF)) >>> 0;
  const PALETTE = COLOURS.map(rgba);
  // The displays by their bits in the equipment word; the module makes the word.
  const DISPLAY_BITS = {vga: 0b00, cga40: 0b01, cga: 0b10, mono: 0b11};

  // Keys that are no character: their PC scan codes (sent behind a 00h), plain and
  // with Shift (the cursor and editing keys give the same code with Shift).
  const SCAN = {ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4B, ArrowRight: 0x4D, PageUp: 0x49,
    PageDown: 0x51, Home: 0x47, End: 0x4F, Insert: 0x52, Delete: 0x53, Clear: 0x4C,
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
    F11: 0x85, F12: 0x86};
  const SHIFT_SCAN = {F1: 0x54, F2: 0x55, F3: 0x56, F4: 0x57, F5: 0x58, F6: 0x59, F7: 0x5A, F8: 0x5B,
    F9: 0x5C, F10: 0x5D, F11: 0x87, F12: 0x88, Tab: 0x0F};
  const BYTES = {Escape: 0x1B, Enter: 0x0D, NumpadEnter: 0x0D, Backspace: 0x08, Tab: 0x09};

  // Keys the pager does nothing with and the browser has a use for (reload, full
  // screen, the developer tools): they reach the pager, as any key of the PC's does,
  // and the browser as well.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);

  const params = new URLSearchParams(location.search);
  // The cursor and blinking text blink unless ?blink=off, or the user asks for less
  // motion; the latter is followed as it changes.
  const blinkWanted = params.get('blink') !== 'off';
  const lessMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  const blinks = () => blinkWanted && !lessMotion.matches;

  let moduleReady = null;
  let canvas, ctx, image, pixels, screenText, screenStatus, searchForm, searchField;
  let font = null;
  let run = null;
  let file = null;            // {name, bytes}
  let painted = null;         // the cells last painted, with the cursor and blink phase
  let paintScheduled = false;
  let blinkTick = 0;
  const stats = {paints: 0, presses: 0, lastPaintEnd: 0, firstPaint: null, keyTimes: [], scale: 1,
    layout: 'roomy'};

  function displayKind() { return document.getElementById('display').value; }

  // ---- Painting ----------------------------------------------------------------------

  // The memory the display shows and its columns, as the module decides them.
  function visible() {
    const ex = run.ex;
    const columns = ex.screen_columns();
    const cells = new Uint16Array(run.memory.buffer, ex.video_shown(), columns * 25);
    return {cells, columns, mono: ex.video_shown_mono() === 1};
  }

  // How the monochrome display shows each attribute, from the module's rule.
  let monoLooks = null;
  function monoLook(attr) {
    if (!monoLooks) monoLooks = Array.from({length: 256}, (_, a) => run.ex.mono_rendition(a));
    return monoLooks[attr];
  }

  function cursorLines(shape, mono) {
    const start = shape >> 8, end = shape & 0x1F;
    if (start & 0x20 || (start & 0x1F) > end) return null;
    const basis = mono ? 14 : 8;
    return [Math.floor((start & 0x1F) * 16 / basis), Math.min(15, Math.floor((end + 1) * 16 / basis) - 1)];
  }

  function paint() {
    paintScheduled = false;
    if (!run || !run.ex || run.state === 'ended' || run.state === 'failed') return;
    const {cells, columns, mono} = visible();
    const blinking = blinks();
    const textOn = !blinking || (blinkTick >> 1) % 2 === 0;
    const cursorOn = !blinking || blinkTick % 2 === 0;
    const lines = cursorLines(run.ex.cursor_shape(), mono);
    const cursorAt = lines && cursorOn ? run.ex.cursor_row() * columns + run.ex.cursor_column() : -1;
    const full = !painted || painted.columns !== columns || painted.mono !== mono;
    const width = 640 / columns;   // 8 or 16 canvas pixels a glyph column... of 8 font pixels
    for (let i = 0; i < columns * 25; i++) {
      const cell = cells[i];
      const attr = cell >> 8;
      const cursorHere = i === cursorAt;
      if (!full && painted.cells[i] === cell && !cursorHere && painted.cursorAt !== i &&
          !(attr & 0x80 && painted.textOn !== textOn)) continue;
      let fg, bg, underline = false;
      if (mono) {
        const look = monoLook(attr);   // bits: shown, reverse, underline, bright, blink
        if (!(look & 1)) { fg = bg = PALETTE[0]; }
        else if (look & 2) { fg = PALETTE[0]; bg = rgba(MONO_NORMAL); }
        else { fg = rgba(look & 8 ? MONO_BRIGHT : MONO_NORMAL); bg = PALETTE[0]; underline = (look & 4) !== 0; }
      } else {
        fg = PALETTE[attr & 0x0F];
        bg = PALETTE[attr >> 4 & 0x07];
      }
      if (attr & 0x80 && !textOn) fg = bg;
      const glyph = (cell & 0xFF) * 16;
      const x0 = (i % columns) * width, y0 = Math.floor(i / columns) * 16;
      for (let y = 0; y < 16; y++) {
        let bits = font[glyph + y];
        if (underline && y === 14) bits = 0xFF;
        if (cursorHere && y >= lines[0] && y <= lines[1]) bits = 0xFF;
        let at = (y0 + y) * 640 + x0;
        for (let x = 0; x < 8; x++) {
          const p = bits & (0x80 >> x) ? fg : bg;
          pixels[at++] = p;
          if (width === 16) pixels[at++] = p;
        }
      }
    }
    ctx.putImageData(image, 0, 0);
    painted = {cells: cells.slice(), columns, mono, cursorAt, textOn};
    stats.paints++;
    stats.lastPaintEnd = performance.now();
    if (stats.firstPaint === null) stats.firstPaint = stats.lastPaintEnd;
    mirror(cells, columns);
  }

  // The screen as text for screen readers: the 25 rows in a visually hidden block,
  // and row 24, where the pager's messages go, in a polite live region.
  let mirrored = '', statusText = '';
  function mirror(cells, columns) {
    const rows = [];
    for (let r = 0; r < 25; r++) {
      let row = '';
      for (let c = 0; c < columns; c++) {
        const ch = cells[r * columns + c] & 0xFF;
        row += ch === 0 ? ' ' : CP437.chars[ch];
      }
      rows.push(row.trimEnd());
    }
    const text = rows.join('\n');
    if (text !== mirrored) {
      mirrored = text;
      screenText.textContent = text;
    }
    setStatus(rows[24].trim());
  }

  function setStatus(text) {
    if (text === statusText) return;
    statusText = text;
    screenStatus.textContent = text;
  }

  // A frame of video memory: painted now before a key wait, at the next animation
  // frame otherwise.
  function onPaint(now) {
    if (now) {
      paint();
    } else if (!paintScheduled) {
      paintScheduled = true;
      requestAnimationFrame(paint);
    }
  }

  function blank() {
    pixels.fill(PALETTE[0]);
    ctx.putImageData(image, 0, 0);
    painted = null;
    mirrored = '';
    screenText.textContent = '';
    setStatus('');
  }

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
    const width = Math.min(area.clientWidth, Math.max(height - reserved - 4, 100) * 1.6);
    if (canvasTop() + width / 1.6 + reserved + 4 <= height) {
      layout = 'roomy';
      return;
    }
    layout = height < SHORT_WINDOW ? 'screen-first' : 'compact';
    root.classList.add(layout);
    if (layout !== 'compact') return;
    // A narrower area can take more rows of keys: narrowed again until they stay.
    for (let i = 0; i < 3; i++) {
      reserved = reservedHeight();
      const room = Math.max(160, Math.floor((height - canvasTop() - reserved - 4) * 1.6));
      if (room >= area.clientWidth) return;
      area.style.maxWidth = room + 'px';
      area.style.marginLeft = area.style.marginRight = 'auto';
    }
  }

  // The canvas keeps 640 x 400 pixels. It is shown as large as the room allows: the
  // width of the screen's area, and the height of the window less the key bar and
  // the search field, so that no row or column is ever cut. Where a whole number of
  // device pixels per canvas pixel fills at least nine tenths of that room, it is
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
    const room = Math.max(1, Math.floor(Math.min(width, Math.max(height, 100) * 1.6) * ratio));
    const upright = window.innerHeight > window.innerWidth;
    const whole = Math.floor(room / 640);
    const shown = !upright && whole >= 1 && whole * 640 >= WHOLE_SCALE_SHARE * room ? whole * 640 : room;
    canvas.style.width = (shown / ratio) + 'px';
    canvas.style.height = (shown * 400 / 640 / ratio) + 'px';
    canvas.classList.toggle('smooth', shown < 640);
    stats.scale = shown / 640;
    stats.layout = layout;
  }

  // ---- Runs ----------------------------------------------------------------------------

  function tailName(name) {
    let s = '';
    for (const ch of name) {
      const c = ch.codePointAt(0);
      s += c > 0x20 && c < 0x7F ? ch : '_';
    }
    return (s || 'FILE').slice(0, 100);
  }

  async function start(newFile) {
    if (newFile) file = newFile;
    const module = await moduleReady;
    const r = new ProgramRun(module);
    r.display = displayKind();
    r.unixText = document.getElementById('unix-text').checked;
    r.file = {name: tailName(file.name), bytes: file.bytes};
    r.onPaint = (now) => { if (run === r) onPaint(now); };
    r.onEnd = () => { if (run === r) ended(r); };
    r.onLineInput = (limit) => { if (run === r) lineInput(limit); };
    await r.instantiate();
    lineInput(null);
    run = r;
    painted = null;
    document.getElementById('ended').hidden = true;
    document.getElementById('pager-news').textContent = '';
    document.getElementById('file-name').textContent = file.name + ' (' + file.bytes.length + ' bytes)';
    const tail = new TextEncoder().encode(' ' + r.file.name);
    new Uint8Array(r.memory.buffer, r.ex.command_tail(), tail.length).set(tail);
    r.run('start_program', r.ex.display_equipment(DISPLAY_BITS[r.display]), r.unixText ? 1 : 0, tail.length);
    // A program that ended at once (a file it cannot open) has moved the focus on.
    if (r.state === 'waiting' && !searchForm.contains(document.activeElement)) canvas.focus({preventScroll: true});
    return r;
  }

  // Esc ends the program as on the PC: the screen goes blank and the page offers to
  // open a file again. What the program wrote to standard output is shown.
  function ended(r) {
    lineInput(null);
    blank();
    const text = latin(r.output).replace(/\r/g, '').trim();
    document.getElementById('ended-text').textContent =
      r.state === 'failed' ? 'The pager stopped: ' + r.error :
        (text ? text + ' — ' : '') + 'The pager has ended (exit code ' + r.exitCode + ').';
    document.getElementById('ended').hidden = false;
    // Said once, politely, and the focus goes where the next step is.
    document.getElementById('pager-news').textContent =
      (r.state === 'failed' ? 'The pager stopped.' : 'The pager has ended.') + ' Open a file to view it.';
    document.getElementById('open-again').focus();
  }

  async function openSample(name) {
    if (!SAMPLES.includes(name)) {
      document.getElementById('ended-text').textContent = 'There is no bundled sample called ' + name + '.';
      document.getElementById('ended').hidden = false;
      return null;
    }
    const response = await (name === firstName && firstFetch ? firstFetch : fetch('samples/' + encodeURIComponent(name)));
    firstFetch = null;
    return start({name, bytes: new Uint8Array(await response.arrayBuffer())});
  }

  async function openLocal(localFile) {
    if (!localFile) return null;
    return start({name: localFile.name, bytes: new Uint8Array(await localFile.arrayBuffer())});
  }

  // ---- Input ----------------------------------------------------------------------------

  // Every key, from the keyboard, the key bar, a swipe, the wheel or the search field,
  // comes here. For the figures: when each key came, when its screen was painted,
  // and when the next animation frame began.
  let fromKeyboard = true;    // the last key came from a keyboard, not a touch or a button
  function press(bytes, event, keyboard = true) {
    if (!run) return;
    fromKeyboard = keyboard;
    const paintsBefore = stats.paints;
    run.press(bytes);
    stats.presses++;
    if (!event) return;
    const record = {key: event.timeStamp, painted: stats.paints > paintsBefore ? stats.lastPaintEnd : null, frame: null};
    if (stats.keyTimes.length < 10000) stats.keyTimes.push(record);
    requestAnimationFrame((t) => { record.frame = t; record.painted = record.painted || stats.lastPaintEnd; });
  }

  // A key as the PC's keyboard gives it: a byte, or 00h and a scan code. Keys with
  // Ctrl, Alt or Meta are the browser's shortcuts and stay the browser's.
  function keyBytes(event) {
    if (event.ctrlKey || event.metaKey || (event.altKey && !event.getModifierState('AltGraph'))) return null;
    const named = event.code in SCAN ? event.code : event.key;
    if (event.shiftKey && named in SHIFT_SCAN) return [0x00, SHIFT_SCAN[named]];
    if (named in SCAN) return [0x00, SCAN[named]];
    if (event.key in SCAN) return [0x00, SCAN[event.key]];
    if (event.code in BYTES) return [BYTES[event.code]];
    if (event.key.length === 1 || [...event.key].length === 1) {
      const code = CP437.byChar.get(event.key);
      if (code !== undefined) return [code];
    }
    return null;
  }

  // Whether a key pressed while `target` has the focus is the pager's. Lists and
  // text fields keep their keys, and Enter and Space press a button or a box; every
  // other key is the pager's wherever the focus is, so that no key ever scrolls the
  // page instead of the pager.
  function pagerOwns(target, event) {
    if (target.closest && target.closest('select, textarea, form')) return false;
    if (target.tagName === 'INPUT' && !['checkbox', 'file', 'button'].includes(target.type)) return false;
    if (target === canvas || target === document.body || target === document.documentElement) return true;
    return !(event.key === 'Enter' || event.key === ' ');
  }

  function onKey(event) {
    if (!run || run.state === 'ended' || run.state === 'failed' || !pagerOwns(event.target, event)) return;
    const bytes = keyBytes(event);
    if (!bytes) return;
    // Tab reaches the pager, as on the PC, and moves the focus as well, so that the
    // keyboard never gets stuck on the screen; the browser's keys keep their use too.
    if (event.key !== 'Tab' && !BROWSER_KEYS.has(event.key)) event.preventDefault();
    press(bytes, event, true);
  }

  // The key bar's keys, by the names keydown gives them.
  function barKey(name) {
    if (name in SCAN) return [0x00, SCAN[name]];
    if (name in BYTES) return [BYTES[name]];
    return [CP437.byChar.get(name)];
  }

  function onBar(event) {
    const button = event.target.closest('button[data-key]');
    if (!button) return;
    event.preventDefault();
    press(barKey(button.dataset.key), event, false);
  }

  // The key bar follows the pager: while it reads the search line, the bar has the
  // keys the line takes, Backspace and Enter, in place of the pager's own (the line
  // ignores Esc, the cursor keys and F10, and would take / as a character).
  let keyBarOn = false;
  function showKeyBar(on) {
    keyBarOn = on;
    document.getElementById('key-bar-toggle').setAttribute('aria-pressed', on ? 'true' : 'false');
    showKeys();
  }

  function showKeys() {
    document.getElementById('key-bar').hidden = !keyBarOn || lineOpen;
    document.getElementById('line-keys').hidden = !keyBarOn || !lineOpen;
    searchForm.classList.toggle('with-keys', keyBarOn && lineOpen);
    fit();
  }

  // A line key. While the search field holds the line, Backspace takes its last
  // character from the field, and the change reaches the pager as typing there does;
  // the field keeps the focus, so that a phone's keyboard stays up.
  function onLineKey(event) {
    const button = event.target.closest('button[data-key]');
    if (!button || !lineOpen) return;
    event.preventDefault();
    if (button.dataset.key === 'Backspace' && !searchForm.hidden) {
      searchField.value = [...searchField.value].slice(0, -1).join('');
      onSearchInput(event);
      searchField.focus({preventScroll: true});
      return;
    }
    press(barKey(button.dataset.key), event, false);
  }

  // The search field: while the pager reads a line that a touch or a button began,
  // the field takes the typing (a phone's own keyboard comes up for it). What it
  // holds goes to the pager as typed: the characters that changed are taken back
  // with Backspace and the new ones typed, and Enter ends the line.
  let lineOpen = false, sent = '';
  function lineInput(limit) {
    if (limit === null) {
      if (!lineOpen) return;
      lineOpen = false;
      const hadFocus = searchForm.contains(document.activeElement);
      searchForm.hidden = true;
      searchField.value = '';
      sent = '';
      showKeys();
      if (hadFocus) canvas.focus({preventScroll: true});
      return;
    }
    lineOpen = true;
    sent = '';
    if (fromKeyboard) {
      showKeys();
      return;
    }
    searchField.value = '';
    searchField.maxLength = Math.max(0, limit);
    searchForm.hidden = false;
    showKeys();
    searchField.focus({preventScroll: true});
  }

  function onSearchInput(event) {
    if (!lineOpen) return;
    const value = [...searchField.value];
    const before = [...sent];
    let same = 0;
    while (same < value.length && same < before.length && value[same] === before[same]) same++;
    const bytes = [];
    for (let i = same; i < before.length; i++) bytes.push(BYTES.Backspace);
    for (const ch of value.slice(same)) {
      const code = CP437.byChar.get(ch);
      bytes.push(code === undefined ? 0x3F : code);
    }
    sent = value.join('');
    for (const b of bytes) press([b], event, false);
  }

  function onSearchSubmit(event) {
    event.preventDefault();
    if (lineOpen) press([BYTES.Enter], event, false);
  }

  let wheelRest = 0, wheelSideways = 0;
  function onWheel(event) {
    event.preventDefault();
    const unit = (d) => event.deltaMode === 1 ? d : event.deltaMode === 2 ? d * 23 : d / 33;
    if (Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
      wheelSideways += unit(event.deltaX);
      while (wheelSideways >= 1) { press([0x00, SCAN.ArrowRight], event, false); wheelSideways -= 1; }
      while (wheelSideways <= -1) { press([0x00, SCAN.ArrowLeft], event, false); wheelSideways += 1; }
      return;
    }
    wheelRest += unit(event.deltaY);
    while (wheelRest >= 1) { press([0x00, SCAN.ArrowDown], event, false); wheelRest -= 1; }
    while (wheelRest <= -1) { press([0x00, SCAN.ArrowUp], event, false); wheelRest += 1; }
  }

  // A swipe moves the text with the finger: a row up is Down, a column to the left is
  // Right. A swipe goes one way, the first by a row or a column decides which.
  let touch = null;   // {x, y, axis}
  function onTouch(event) {
    if (event.touches.length !== 1) { touch = null; return; }
    event.preventDefault();
    const {clientX: x, clientY: y} = event.touches[0];
    if (event.type === 'touchstart' || touch === null) { touch = {x, y, axis: null}; return; }
    const rect = canvas.getBoundingClientRect();
    const row = rect.height / 25, column = rect.width / (run && run.display === 'cga40' ? 40 : 80);
    if (touch.axis === null) {
      if (Math.abs(touch.y - y) >= row) touch.axis = 'y';
      else if (Math.abs(touch.x - x) >= column) touch.axis = 'x';
    }
    if (touch.axis === 'y') {
      while (touch.y - y >= row) { press([0x00, SCAN.ArrowDown], event, false); touch.y -= row; }
      while (y - touch.y >= row) { press([0x00, SCAN.ArrowUp], event, false); touch.y += row; }
    } else if (touch.axis === 'x') {
      while (touch.x - x >= column) { press([0x00, SCAN.ArrowRight], event, false); touch.x -= column; }
      while (x - touch.x >= column) { press([0x00, SCAN.ArrowLeft], event, false); touch.x += column; }
    }
  }

  async function init() {
    canvas = document.getElementById('screen');
    screenText = document.getElementById('screen-text');
    screenStatus = document.getElementById('screen-status');
    searchForm = document.getElementById('search-form');
    searchField = document.getElementById('search-field');
    ctx = canvas.getContext('2d', {alpha: false});
    image = ctx.createImageData(640, 400);
    pixels = new Uint32Array(image.data.buffer);
    const coarse = window.matchMedia('(pointer: coarse)');
    const wanted = params.get('keys');
    showKeyBar(wanted === 'on' || (wanted !== 'off' && coarse.matches));
    // A tablet that gets a mouse, or loses it: the bar follows, unless asked for by name.
    coarse.addEventListener('change', () => { if (wanted === null) showKeyBar(coarse.matches); });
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
    moduleReady = WebAssembly.compileStreaming(fetch('pager.wasm'));
    // The first file is asked for at once, beside the module and the font.
    if (SAMPLES.includes(firstName)) firstFetch = fetch('samples/' + encodeURIComponent(firstName));
    font = new Uint8Array(await (await fetch('cp437-8x16.bin')).arrayBuffer());
    blank();

    document.addEventListener('keydown', onKey);
    canvas.addEventListener('wheel', onWheel, {passive: false});
    for (const t of ['touchstart', 'touchmove']) canvas.addEventListener(t, onTouch, {passive: false});
    canvas.addEventListener('touchend', () => { touch = null; });
    document.getElementById('key-bar').addEventListener('click', onBar);
    const lineKeys = document.getElementById('line-keys');
    lineKeys.addEventListener('click', onLineKey);
    // A press on a line key leaves the focus where it is (in the search field).
    lineKeys.addEventListener('mousedown', (e) => e.preventDefault());
    document.getElementById('key-bar-toggle').addEventListener('click', () => showKeyBar(!keyBarOn));
    // Less motion asked for while the cursor or text is in its dark phase: shown steady at once.
    lessMotion.addEventListener('change', () => { if (run && run.state === 'waiting') onPaint(false); });
    searchField.addEventListener('input', onSearchInput);
    searchForm.addEventListener('submit', onSearchSubmit);

    const area = document.getElementById('screen-area');
    const fullscreen = document.getElementById('fullscreen');
    if (document.fullscreenEnabled && area.requestFullscreen) {
      fullscreen.hidden = false;
      fullscreen.addEventListener('click', () => area.requestFullscreen().then(() => canvas.focus()).catch(() => {}));
      document.addEventListener('fullscreenchange', fit);
    }

    const picker = document.getElementById('file-picker');
    picker.addEventListener('change', () => openLocal(picker.files[0]));
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      if (e.dataTransfer.files.length > 0) openLocal(e.dataTransfer.files[0]);
    });
    document.getElementById('open-again').addEventListener('click', () => start());
    for (const id of ['display', 'unix-text']) document.getElementById(id).addEventListener('change', () => file && start());
    const choice = document.getElementById('sample');
    for (const name of SAMPLES) choice.add(new Option(name, name));
    choice.addEventListener('change', () => openSample(choice.value));
    if (params.get('display') in DISPLAY_BITS) document.getElementById('display').value = params.get('display');
    if (params.get('unix') === '1') document.getElementById('unix-text').checked = true;

    setInterval(() => {
      if (!blinks() || !run || run.state !== 'waiting') return;
      blinkTick++;
      const {cells, mono} = visible();
      const cursor = cursorLines(run.ex.cursor_shape(), mono) !== null;
      if (cursor || cells.some((c) => c & 0x8000)) onPaint(false);
    }, 133);
  }

  // The first file: a sample by ?file=, the welcome text otherwise.
  const firstName = params.get('file') || SAMPLES[0];
  let firstFetch = null;
  function openFirst() {
    document.getElementById('sample').value = firstName;
    return openSample(firstName);
  }

  // What tests and figures read: the visible cells as pager-sim dumps them
  // (character, attribute), and the state of the run.
  function snapshot() {
    if (!run || !run.ex) return null;
    const {cells, columns} = visible();
    const bytes = new Uint8Array(cells.buffer.slice(cells.byteOffset, cells.byteOffset + cells.length * 2));
    let hex = '';
    for (const b of bytes) hex += (b < 16 ? '0' : '') + b.toString(16);
    return {hex, columns, state: run.state, exitCode: run.exitCode, output: latin(run.output),
      pending: run.keys.length, paints: stats.paints, presses: stats.presses, lineOpen};
  }

  return {init, openFirst, start, openSample, openLocal, snapshot, stats, press: (b) => press(b), paint, fit,
    get run() { return run; }};
})();
