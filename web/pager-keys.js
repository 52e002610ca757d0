// SPDX-License-Identifier: MIT
// The pager's keys: the browser's keys, the key bar, the search field, the wheel and
// touch swipes become the PC's keys, the bytes the pager reads. The scan codes and
// key bytes are the module's (platform/pc.h), taken from the first run.
'use strict';

const PagerKeys = (() => {
  // Keys that are no character: their PC scan codes (sent behind a 00h), plain and
  // with Shift (the cursor and editing keys give the same code with Shift); and the
  // keys that are characters of their own, by their bytes. Filled in from the module.
  let SCAN = null, SHIFT_SCAN = null, BYTES = null;
  let pageRows = 0;           // the pager's page: the rows of text it moves by

  // The browser's names of the editing and cursor keys, in the module's order
  // (EditingKeyIndex of platform/pc.h).
  const EDITING_KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown',
    'Insert', 'Delete'];

  // Keys the pager does nothing with and the browser has a use for (reload, full
  // screen, the developer tools): they reach the pager, as any key of the PC's does,
  // and the browser as well.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);

  let run = null;             // the run the keys go to
  let canvas, searchForm, searchField;

  // The keyboard's facts, from the exports `ex` of a module.
  function learn(ex) {
    if (ex.editing_key_count() !== EDITING_KEYS.length) throw new Error('the module has other editing keys');
    SCAN = {Clear: ex.scan_keypad_five()};
    SHIFT_SCAN = {Tab: ex.scan_shift_tab()};
    EDITING_KEYS.forEach((name, i) => { SCAN[name] = ex.scan_editing(i); });
    for (let i = 0; i < ex.function_key_count(); i++) {
      SCAN['F' + (i + 1)] = ex.scan_function(i);
      SHIFT_SCAN['F' + (i + 1)] = ex.scan_shift_function(i);
    }
    BYTES = {Escape: ex.key_esc(), Enter: ex.key_enter(), NumpadEnter: ex.key_enter(),
      Backspace: ex.key_backspace(), Tab: ex.key_tab()};
    pageRows = ex.text_rows();
  }

  // The keys go to the run `r` from now on. The keyboard's facts are the same in every
  // instance of the module: the first run's are kept.
  function feed(r) {
    if (!SCAN) learn(r.ex);
    run = r;
  }

  // Every key, from the keyboard, the key bar, a swipe, the wheel or the search field,
  // comes here. For the figures: when each key came, when its screen was painted,
  // and when the next animation frame began.
  let fromKeyboard = true;    // the last key came from a keyboard, not a touch or a button
  function press(bytes, event, keyboard = true) {
    if (!run) return;
    fromKeyboard = keyboard;
    const stats = PagerStats;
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
    if (run) press(barKey(button.dataset.key), event, false);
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
    PagerLayout.fit();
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

  // The wheel: a line a key, a page (of the browser's) the pager's page of text.
  let wheelRest = 0, wheelSideways = 0;
  function onWheel(event) {
    event.preventDefault();
    if (!run) return;
    const unit = (d) => event.deltaMode === 1 ? d : event.deltaMode === 2 ? d * pageRows : d / 33;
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
    if (!run) return;
    const rect = canvas.getBoundingClientRect();
    const row = rect.height / run.ex.screen_rows(), column = rect.width / run.ex.screen_columns();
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

  // The key bar shows where ?keys=on asks for it, or where the pointer is a finger.
  function init() {
    canvas = document.getElementById('screen');
    searchForm = document.getElementById('search-form');
    searchField = document.getElementById('search-field');
    const coarse = window.matchMedia('(pointer: coarse)');
    const wanted = new URLSearchParams(location.search).get('keys');
    showKeyBar(wanted === 'on' || (wanted !== 'off' && coarse.matches));
    // A tablet that gets a mouse, or loses it: the bar follows, unless asked for by name.
    coarse.addEventListener('change', () => { if (wanted === null) showKeyBar(coarse.matches); });
  }

  // The keys, the wheel, swipes, the key bar and the search field reach the pager.
  function listen() {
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
    searchField.addEventListener('input', onSearchInput);
    searchForm.addEventListener('submit', onSearchSubmit);
  }

  return {init, listen, feed, press, lineInput, get lineOpen() { return lineOpen; }};
})();
