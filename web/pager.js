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
  const DISPLAYS = {vga: 0x00, cga: 0x20, cga40: 0x10, mono: 0x30};

  // Extended keys the pager acts on: their PC scan codes (sent behind a 00h).
  const SCAN = {ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4B, ArrowRight: 0x4D, PageUp: 0x49,
    PageDown: 0x51, Home: 0x47, End: 0x4F, F10: 0x44};
  const BYTES = {Escape: 0x1B, Enter: 0x0D, NumpadEnter: 0x0D, Backspace: 0x08};

  const params = new URLSearchParams(location.search);
  const blinking = params.get('blink') !== 'off';

  let moduleReady = null;
  let font = null;
  let canvas, ctx, image, pixels;
  let run = null;
  let file = null;            // {name, bytes}
  let painted = null;         // the cells last painted, with the cursor and blink phase
  let paintScheduled = false;
  let blinkTick = 0;
  const stats = {paints: 0, lastPaintEnd: 0, firstPaint: null, keyTimes: []};

  function displayKind() { return document.getElementById('display').value; }

  // ---- Painting ----------------------------------------------------------------------

  function visible() {
    const ex = run.ex;
    const equipment = DISPLAYS[run.display];
    const columns = (equipment & 0x30) === 0x10 ? 40 : 80;
    const segment = ex.video_segment();
    const mono = segment === 0xB000 || (segment === 0 && (equipment & 0x30) === 0x30);
    const cells = new Uint16Array(run.memory.buffer, mono ? ex.video_mono() : ex.video_colour(), columns * 25);
    return {cells, columns, mono};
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
        const low = attr & 0x77;
        if (low === 0x70) { fg = PALETTE[0]; bg = rgba(MONO_NORMAL); }
        else if (low === 0x00) { fg = bg = PALETTE[0]; }
        else { fg = rgba(attr & 0x08 ? MONO_BRIGHT : MONO_NORMAL); bg = PALETTE[0]; underline = (attr & 0x07) === 1; }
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
  }

  // The canvas keeps 640 x 400 pixels and is shown at a whole number of device
  // pixels per pixel, so that glyphs stay sharp at any zoom and pixel ratio.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = Math.max(320, document.getElementById('screen-box').clientWidth) * ratio;
    const scale = Math.max(1, Math.floor(room / 640));
    canvas.style.width = (640 * scale / ratio) + 'px';
    canvas.style.height = (400 * scale / ratio) + 'px';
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
    await r.instantiate();
    run = r;
    painted = null;
    document.getElementById('ended').hidden = true;
    document.getElementById('file-name').textContent = file.name + ' (' + file.bytes.length + ' bytes)';
    const tail = new TextEncoder().encode(' ' + r.file.name);
    new Uint8Array(r.memory.buffer, r.ex.command_tail(), tail.length).set(tail);
    r.run('start_program', DISPLAYS[r.display], r.unixText ? 1 : 0, tail.length);
    canvas.focus();
    return r;
  }

  // Esc ends the program as on the PC: the screen goes blank and the page offers to
  // open a file again. What the program wrote to standard output is shown.
  function ended(r) {
    blank();
    const text = latin(r.output).replace(/\r/g, '').trim();
    document.getElementById('ended-text').textContent =
      r.state === 'failed' ? 'The pager stopped: ' + r.error :
        (text ? text + ' — ' : '') + 'The pager has ended (exit code ' + r.exitCode + ').';
    document.getElementById('ended').hidden = false;
  }

  async function openSample(name) {
    if (!SAMPLES.includes(name)) {
      document.getElementById('ended-text').textContent = 'There is no bundled sample called ' + name + '.';
      document.getElementById('ended').hidden = false;
      return null;
    }
    const response = await fetch('samples/' + encodeURIComponent(name));
    return start({name, bytes: new Uint8Array(await response.arrayBuffer())});
  }

  async function openLocal(localFile) {
    if (!localFile) return null;
    return start({name: localFile.name, bytes: new Uint8Array(await localFile.arrayBuffer())});
  }

  // ---- Input ----------------------------------------------------------------------------

  // For the figures: when each key came, when its screen was painted, and when the
  // next animation frame began.
  function press(bytes, event) {
    if (!run) return;
    const paintsBefore = stats.paints;
    run.press(bytes);
    if (!event) return;
    const record = {key: event.timeStamp, painted: stats.paints > paintsBefore ? stats.lastPaintEnd : null, frame: null};
    if (stats.keyTimes.length < 10000) stats.keyTimes.push(record);
    requestAnimationFrame((t) => { record.frame = t; record.painted = record.painted || stats.lastPaintEnd; });
  }

  // A key as the PC's keyboard gives it: a byte, or 00h and a scan code. Keys the
  // pager has no use for (other function keys, Ctrl and Alt combinations, Tab) stay
  // the browser's.
  function keyBytes(event) {
    if (event.ctrlKey || event.metaKey || (event.altKey && !event.getModifierState('AltGraph'))) return null;
    const named = event.code in SCAN ? event.code : event.key;
    if (named in SCAN) return [0x00, SCAN[named]];
    if (event.code in BYTES) return [BYTES[event.code]];
    if (event.key.length === 1 || [...event.key].length === 1) {
      const code = CP437.byChar.get(event.key);
      if (code !== undefined) return [code];
    }
    return null;
  }

  function onKey(event) {
    const bytes = keyBytes(event);
    if (!bytes) return;
    event.preventDefault();
    press(bytes, event);
  }

  let wheelRest = 0;
  function onWheel(event) {
    event.preventDefault();
    const lines = event.deltaMode === 1 ? event.deltaY : event.deltaMode === 2 ? event.deltaY * 23 : event.deltaY / 33;
    wheelRest += lines;
    while (wheelRest >= 1) { press([0x00, SCAN.ArrowDown], event); wheelRest -= 1; }
    while (wheelRest <= -1) { press([0x00, SCAN.ArrowUp], event); wheelRest += 1; }
  }

  let touchY = null;
  function onTouch(event) {
    if (event.touches.length !== 1) { touchY = null; return; }
    event.preventDefault();
    const y = event.touches[0].clientY;
    if (event.type === 'touchstart' || touchY === null) { touchY = y; return; }
    const row = canvas.getBoundingClientRect().height / 25;
    while (touchY - y >= row) { press([0x00, SCAN.ArrowDown]); touchY -= row; }
    while (y - touchY >= row) { press([0x00, SCAN.ArrowUp]); touchY += row; }
  }

  async function init() {
    canvas = document.getElementById('screen');
    ctx = canvas.getContext('2d', {alpha: false});
    image = ctx.createImageData(640, 400);
    pixels = new Uint32Array(image.data.buffer);
    fit();
    window.addEventListener('resize', fit);
    moduleReady = WebAssembly.compileStreaming(fetch('pager.wasm'));
    font = new Uint8Array(await (await fetch('cp437-8x16.bin')).arrayBuffer());
    blank();

    canvas.addEventListener('keydown', onKey);
    canvas.addEventListener('wheel', onWheel, {passive: false});
    for (const t of ['touchstart', 'touchmove']) canvas.addEventListener(t, onTouch, {passive: false});
    canvas.addEventListener('touchend', () => { touchY = null; });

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
    if (params.get('display') in DISPLAYS) document.getElementById('display').value = params.get('display');
    if (params.get('unix') === '1') document.getElementById('unix-text').checked = true;

    setInterval(() => {
      if (!blinking || !run || run.state !== 'waiting') return;
      blinkTick++;
      const {cells, mono} = visible();
      const cursor = cursorLines(run.ex.cursor_shape(), mono) !== null;
      if (cursor || cells.some((c) => c & 0x8000)) onPaint(false);
    }, 133);

    const name = params.get('file') || SAMPLES[0];
    choice.value = name;
    await openSample(name);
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
      pending: run.keys.length, paints: stats.paints};
  }

  return {init, start, openSample, openLocal, snapshot, stats, press: (b) => press(b), paint,
    get run() { return run; }};
})();
