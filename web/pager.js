// SPDX-License-Identifier: MIT
// The pager page: runs pager.wasm on a file (a bundled sample, one picked or dropped)
// with the display and the "Unix text" the page's controls choose. The screen is
// painted by pager-screen.js and fitted to the window by pager-layout.js;
// pager-keys.js turns keys, the wheel and touch swipes into PC keys. index.html
// loads those three before this.
'use strict';

const PagerPage = (() => {
  // The module's export that gives the display bits of each display the page offers.
  const DISPLAY_EXPORTS = {vga: 'display_ega_vga', cga40: 'display_colour40', cga: 'display_colour80',
    mono: 'display_mono'};

  const params = new URLSearchParams(location.search);
  let moduleReady = null;
  let canvas, searchForm;
  let run = null;
  let file = null;            // {name, bytes}

  function displayKind() { return document.getElementById('display').value; }

  // The equipment word of the run's display, as the module makes it.
  function equipmentWord(r) { return r.ex.display_equipment(r.ex[DISPLAY_EXPORTS[r.display]]()); }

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
    r.onPaint = (now) => { if (run === r) PagerScreen.onPaint(now); };
    r.onEnd = () => { if (run === r) ended(r); };
    r.onLineInput = (limit) => { if (run === r) PagerKeys.lineInput(limit); };
    await r.instantiate();
    PagerKeys.lineInput(null);
    run = r;
    PagerScreen.show(r);
    PagerKeys.feed(r);
    document.getElementById('ended').hidden = true;
    document.getElementById('pager-news').textContent = '';
    document.getElementById('file-name').textContent = file.name + ' (' + file.bytes.length + ' bytes)';
    const tail = new TextEncoder().encode(' ' + r.file.name);
    new Uint8Array(r.memory.buffer, r.ex.command_tail(), tail.length).set(tail);
    r.run('start_program', equipmentWord(r), r.unixText ? 1 : 0, tail.length);
    // A program that ended at once (a file it cannot open) has moved the focus on.
    if (r.state === 'waiting' && !searchForm.contains(document.activeElement)) canvas.focus({preventScroll: true});
    return r;
  }

  // Esc ends the program as on the PC: the screen goes blank and the page offers to
  // open a file again. What the program wrote to standard output is shown.
  function ended(r) {
    PagerKeys.lineInput(null);
    PagerScreen.blank();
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

  // The page's controls: a file picked or dropped anywhere on the page, Open again,
  // the display and "Unix text" (a change runs the file again), the samples; and the
  // display and "Unix text" that ?display= and ?unix=1 ask for.
  function listenControls() {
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
    const display = document.getElementById('display');
    if ([...display.options].some((o) => o.value === params.get('display'))) display.value = params.get('display');
    if (params.get('unix') === '1') document.getElementById('unix-text').checked = true;
  }

  async function init() {
    canvas = document.getElementById('screen');
    searchForm = document.getElementById('search-form');
    PagerScreen.init();
    PagerLayout.init();
    PagerKeys.init();
    moduleReady = WebAssembly.compileStreaming(fetch('pager.wasm'));
    // The first file is asked for at once, beside the module and the font.
    if (SAMPLES.includes(firstName)) firstFetch = fetch('samples/' + encodeURIComponent(firstName));
    await PagerScreen.loadFont();
    PagerKeys.listen();
    PagerScreen.blink();
    PagerLayout.offerFullscreen();
    listenControls();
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
    const {cells, columns} = PagerScreen.visible();
    const bytes = new Uint8Array(cells.buffer.slice(cells.byteOffset, cells.byteOffset + cells.length * 2));
    let hex = '';
    for (const b of bytes) hex += (b < 16 ? '0' : '') + b.toString(16);
    return {hex, columns, state: run.state, exitCode: run.exitCode, output: latin(run.output),
      pending: run.keys.length, paints: PagerStats.paints, presses: PagerStats.presses, lineOpen: PagerKeys.lineOpen};
  }

  return {init, openFirst, start, openSample, openLocal, snapshot, stats: PagerStats, press: (b) => PagerKeys.press(b),
    paint: PagerScreen.paint, fit: PagerLayout.fit, get run() { return run; }};
})();
