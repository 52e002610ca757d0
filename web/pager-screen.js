// SPDX-License-Identifier: MIT
// The pager's text screen: painted on the canvas from the video memory the logic
// writes, with the cursor and blinking text, and mirrored as text for screen readers.
'use strict';

// The pager page's figures, which the tests and scripts/bench read (PagerPage.stats):
// the paints (the screen's), the key presses (pager-keys.js), the scale and layout the
// screen is shown at (pager-layout.js).
const PagerStats = {paints: 0, presses: 0, lastPaintEnd: 0, firstPaint: null, keyTimes: [], scale: 1,
  layout: 'roomy'};

const PagerScreen = (() => {
  const COLOURS = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF];
  const MONO_NORMAL = 0xAAAAAA, MONO_BRIGHT = 0xFFFFFF;
  // Pixels of the canvas as little-endian RGBA words.
  const rgba = (rgb) => (0xFF000000 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF)) >>> 0;
  const PALETTE = COLOURS.map(rgba);
  // The glyphs of the font, 8 pixels wide and 16 high; the canvas (index.html) holds a
  // wide screen's row of them across and the screen's rows down.
  const GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16;

  // The cursor and blinking text blink unless ?blink=off, or the user asks for less
  // motion; the latter is followed as it changes.
  const blinkWanted = new URLSearchParams(location.search).get('blink') !== 'off';
  const lessMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  const blinks = () => blinkWanted && !lessMotion.matches;

  let canvas, ctx, image, pixels, screenText, screenStatus;
  let font = null;
  let run = null;             // the run whose video memory is shown
  let painted = null;         // the cells last painted, with the cursor and blink phase
  let paintScheduled = false;
  let blinkTick = 0;

  // The memory the display shows, its columns and rows, as the module decides them.
  function visible() {
    const ex = run.ex;
    const columns = ex.screen_columns(), rows = ex.screen_rows();
    const cells = new Uint16Array(run.memory.buffer, ex.video_shown(), columns * rows);
    return {cells, columns, rows, mono: ex.video_shown_mono() === 1};
  }

  // How the monochrome display shows each attribute, from the module's rule.
  let monoLooks = null;
  function monoLook(attr) {
    if (!monoLooks) monoLooks = Array.from({length: 256}, (_, a) => run.ex.mono_rendition(a));
    return monoLooks[attr];
  }

  // The glyph's lines the cursor covers, or null where it is hidden: the start and end
  // lines of its shape (bit 5 of the start hides it) in a monochrome cell of 14 lines
  // or a colour one of 8, scaled to the glyph's height.
  function cursorLines(shape, mono) {
    const start = shape >> 8, end = shape & 0x1F;
    if (start & 0x20 || (start & 0x1F) > end) return null;
    const basis = mono ? 14 : 8;
    return [Math.floor((start & 0x1F) * GLYPH_HEIGHT / basis),
      Math.min(GLYPH_HEIGHT - 1, Math.floor((end + 1) * GLYPH_HEIGHT / basis) - 1)];
  }

  // The foreground, background and underline of a cell's attribute.
  function looks(attr, mono) {
    if (!mono) return {fg: PALETTE[attr & 0x0F], bg: PALETTE[attr >> 4 & 0x07], underline: false};
    const look = monoLook(attr);   // bits: shown, reverse, underline, bright, blink
    if (!(look & 1)) return {fg: PALETTE[0], bg: PALETTE[0], underline: false};
    if (look & 2) return {fg: PALETTE[0], bg: rgba(MONO_NORMAL), underline: false};
    return {fg: rgba(look & 8 ? MONO_BRIGHT : MONO_NORMAL), bg: PALETTE[0], underline: (look & 4) !== 0};
  }

  // One cell's glyph into the pixels, at its column and row, `width` canvas pixels
  // wide (one or two a font pixel), the cursor's lines lit where it is.
  function paintCell(i, cell, columns, width, mono, textOn, cursorLit) {
    const attr = cell >> 8;
    let {fg, bg, underline} = looks(attr, mono);
    if (attr & 0x80 && !textOn) fg = bg;
    const glyph = (cell & 0xFF) * GLYPH_HEIGHT;
    const x0 = (i % columns) * width, y0 = Math.floor(i / columns) * GLYPH_HEIGHT;
    for (let y = 0; y < GLYPH_HEIGHT; y++) {
      let bits = font[glyph + y];
      if (underline && y === 14) bits = 0xFF;
      if (cursorLit && y >= cursorLit[0] && y <= cursorLit[1]) bits = 0xFF;
      let at = (y0 + y) * canvas.width + x0;
      for (let x = 0; x < GLYPH_WIDTH; x++) {
        const p = bits & (0x80 >> x) ? fg : bg;
        pixels[at++] = p;
        if (width === 2 * GLYPH_WIDTH) pixels[at++] = p;
      }
    }
  }

  function paint() {
    paintScheduled = false;
    if (!run || !run.ex || run.state === 'ended' || run.state === 'failed') return;
    const {cells, columns, rows, mono} = visible();
    const blinking = blinks();
    const textOn = !blinking || (blinkTick >> 1) % 2 === 0;
    const cursorOn = !blinking || blinkTick % 2 === 0;
    const lines = cursorLines(run.ex.cursor_shape(), mono);
    const cursorAt = lines && cursorOn ? run.ex.cursor_row() * columns + run.ex.cursor_column() : -1;
    const full = !painted || painted.columns !== columns || painted.mono !== mono;
    const width = canvas.width / columns;   // 8 or 16 canvas pixels a glyph of 8 font pixels
    for (let i = 0; i < columns * rows; i++) {
      const cell = cells[i];
      const cursorHere = i === cursorAt;
      if (!full && painted.cells[i] === cell && !cursorHere && painted.cursorAt !== i &&
          !(cell & 0x8000 && painted.textOn !== textOn)) continue;
      paintCell(i, cell, columns, width, mono, textOn, cursorHere ? lines : null);
    }
    ctx.putImageData(image, 0, 0);
    painted = {cells: cells.slice(), columns, mono, cursorAt, textOn};
    PagerStats.paints++;
    PagerStats.lastPaintEnd = performance.now();
    if (PagerStats.firstPaint === null) PagerStats.firstPaint = PagerStats.lastPaintEnd;
    mirror(cells, columns, rows);
  }

  // The screen as text for screen readers: its rows in a visually hidden block, and
  // the row where the pager's messages go in a polite live region.
  let mirrored = '', statusText = '';
  function mirror(cells, columns, rows) {
    const lines = [];
    for (let r = 0; r < rows; r++) {
      let line = '';
      for (let c = 0; c < columns; c++) {
        const ch = cells[r * columns + c] & 0xFF;
        line += ch === 0 ? ' ' : CP437.chars[ch];
      }
      lines.push(line.trimEnd());
    }
    const text = lines.join('\n');
    if (text !== mirrored) {
      mirrored = text;
      screenText.textContent = text;
    }
    setStatus(lines[run.ex.message_row()].trim());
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

  // The screen shows the run `r` from its first frame on.
  function show(r) {
    run = r;
    painted = null;
  }

  function init() {
    canvas = document.getElementById('screen');
    screenText = document.getElementById('screen-text');
    screenStatus = document.getElementById('screen-status');
    ctx = canvas.getContext('2d', {alpha: false});
    image = ctx.createImageData(canvas.width, canvas.height);
    pixels = new Uint32Array(image.data.buffer);
  }

  // The glyphs of code page 437, and a blank screen until the first run paints.
  async function loadFont() {
    font = new Uint8Array(await (await fetch('cp437-8x16.bin')).arrayBuffer());
    blank();
  }

  // The cursor and blinking text blink while the pager waits for a key.
  function blink() {
    // Less motion asked for while the cursor or text is in its dark phase: shown steady at once.
    lessMotion.addEventListener('change', () => { if (run && run.state === 'waiting') onPaint(false); });
    setInterval(() => {
      if (!blinks() || !run || run.state !== 'waiting') return;
      blinkTick++;
      const {cells, mono} = visible();
      const cursor = cursorLines(run.ex.cursor_shape(), mono) !== null;
      if (cursor || cells.some((c) => c & 0x8000)) onPaint(false);
    }, 133);
  }

  return {init, loadFont, blink, show, paint, onPaint, blank, visible};
})();
