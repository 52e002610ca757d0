// SPDX-License-Identifier: MIT
// The bravolt page: runs bravolt.wasm (the tune, or one's own music strings) to get
// its speaker operations, plays them through the worklet of wave-worklet.js with a
// piano roll of them, and saves one's own strings as a WAV file or as the MIDI file
// that bravolt.wasm makes of their notes. As one's own strings are typed, it shows
// what the same interpreter skips or ignores in them.
'use strict';

const BravoltPage = (() => {
  const RATE = 48000;
  let bravoltModule = null;
  let waveBytes = null;
  let playing = null;     // {context, node}
  const stats = {reports: [], contexts: []};

  // Writes the strings into the module of the run `r` for its entry play_strings or
  // midi_strings: their count, and what was cut to fit, for the status line.
  function giveStrings(r, strings) {
    const ex = r.ex;
    let message = '';
    const room = ex.string_room(), most = ex.most_strings();
    const texts = new Uint8Array(r.memory.buffer, ex.string_text(), room);
    const lengths = new Uint16Array(r.memory.buffer, ex.string_lengths(), most);
    let at = 0, count = 0;
    for (const s of strings) {
      if (count === most) { message = 'only the first ' + most + ' strings are played; '; break; }
      let bytes = toCp437(s);
      if (bytes.length > 0xFFFF) { bytes = bytes.subarray(0, 0xFFFF); message += 'a string is cut at 65,535 characters; '; }
      if (at + bytes.length > room) { message += 'the strings are cut at ' + room + ' characters; '; break; }
      texts.set(bytes, at);
      lengths[count++] = bytes.length;
      at += bytes.length;
    }
    return {count, message};
  }

  // The speaker operations of one run: of the tune (strings null) or of the strings.
  async function operations(strings) {
    const r = new ProgramRun(await bravoltModule);
    await r.instantiate();
    const ex = r.ex;
    let message = '';
    if (strings === null) {
      r.run('start_program', 0, 0, 0);
    } else {
      const given = giveStrings(r, strings);
      message = given.message;
      r.run('play_strings', given.count);
    }
    if (r.state !== 'ended') throw new Error('bravolt did not end: ' + (r.error || r.state));
    const count = ex.sound_operation_count();
    const list = new Uint32Array(r.memory.buffer, ex.sound_operations(), count).slice();
    if (ex.sound_overflow()) message += 'the music is too long: only its first part is played; ';
    return {list, units: ex.sound_units(), message};
  }

  // The MIDI file of the strings, as bravolt.wasm hands it over: the bytes of the
  // Linux bravolt's -o FILE.mid for them, from the same code.
  async function midiBytes(strings) {
    const r = new ProgramRun(await bravoltModule);
    await r.instantiate();
    const given = giveStrings(r, strings);
    r.run('midi_strings', given.count);
    if (r.state !== 'ended') throw new Error('bravolt did not end: ' + (r.error || r.state));
    const out = new Uint8Array(r.midi.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of r.midi) {
      out.set(part, at);
      at += part.length;
    }
    return {bytes: out, message: given.message};
  }

  // The sample at which the whole piece ends, on the Linux player's grid (the
  // renderer's own arithmetic).
  let grid = null;
  function totalSamples(units, rate) { return grid.player_sample_at_units(units, rate); }

  function describe(samples, rate) {
    const s = Math.round(samples / rate);
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  async function speakerNode(context, ops) {
    await context.audioWorklet.addModule('wave-worklet.js');
    return new AudioWorkletNode(context, 'pc-speaker', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: {wasm: waveBytes, operations: ops.list}});
  }

  // One tune at a time: each start of a play takes a new number, and a play whose
  // number is no longer the latest (a second click, a Stop meanwhile) stops itself
  // wherever it has got to, so no two can ever sound together.
  let latest = 0;
  function stop() {
    latest++;
    if (!playing) return;
    const {context, node} = playing;
    playing = null;
    node.port.postMessage('stop');
    node.disconnect();
    context.close();
    document.getElementById('stop').disabled = true;
    roll.position = null;
  }

  // The worklet's reports of how far the play of `total` samples has got: the
  // progress bar and the status line (after `message`) follow them, and the end stops
  // the play. Returns the play's length as the status line gives it.
  function followReports(node, context, message, total) {
    const status = document.getElementById('sound-status');
    const bar = document.getElementById('progress');
    bar.max = total;
    bar.value = 0;
    const length = describe(total, context.sampleRate);
    node.port.onmessage = (e) => {
      stats.reports.push(e.data);
      bar.value = e.data.done;
      status.textContent = message + describe(e.data.done, context.sampleRate) + ' of ' + length +
        (e.data.ended ? ' — done.' : '');
      if (e.data.ended && playing && playing.node === node) stop();
    };
    return length;
  }

  // Plays the tune or the strings: only from a click, as browsers allow sound.
  async function play(strings) {
    stop();
    const mine = latest;
    const status = document.getElementById('sound-status');
    const ops = await operations(strings);
    if (mine !== latest) return null;
    const context = new AudioContext({sampleRate: RATE});
    stats.contexts.push(context);
    const total = totalSamples(ops.units, context.sampleRate);
    if (total === 0) {
      status.textContent = ops.message + 'nothing to play: the music has no notes or pauses.';
      context.close();
      return null;
    }
    const node = await speakerNode(context, ops);
    if (mine !== latest) {
      context.close();
      return null;
    }
    playing = {context, node};
    stats.reports = [];
    const length = followReports(node, context, ops.message, total);
    document.getElementById('stop').disabled = false;
    showRoll(ops.list, total);
    node.connect(context.destination);
    await context.resume();
    if (mine !== latest) return null;
    status.textContent = ops.message + '0:00 of ' + length;
    requestAnimationFrame(() => follow(context));
    return {total, operations: ops.list.length, context};
  }

  // ---- The piano roll ---------------------------------------------------------------

  // The notes of a run, from its speaker operations (the interpreter's own output):
  // the speaker on with a divisor is a note of 1,193,182 / divisor Hz, from where it
  // starts to where the speaker goes off or the divisor changes; times in samples.
  const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  function notesOf(list) {
    const notes = [];
    let units = 0, divisor = 65536, on = false, from = 0;
    const end = () => { if (on && units > from) notes.push({from, to: units, divisor}); };
    for (const op of list) {
      const value = op & 0xFFFF;
      switch (op >>> 16) {
        case 2: end(); divisor = value === 0 ? 65536 : value; from = units; break;
        case 3: if (!on) { on = true; from = units; } break;
        case 4: end(); on = false; break;
        case 5: units += value; break;
      }
    }
    end();
    return notes.map((n) => {
      const hz = 1193182 / n.divisor;
      const key = Math.round(69 + 12 * Math.log2(hz / 440));   // 69 is A at 440 Hz
      // In music strings the octave of that A is O2: their octaves are two below.
      const name = 'O' + (Math.floor(key / 12) - 3) + ' ' + NAMES[((key % 12) + 12) % 12];
      return {start: totalSamples(n.from, RATE), end: totalSamples(n.to, RATE), key, hz, name};
    });
  }

  const roll = {notes: [], total: 0, position: null, current: null, low: 0, high: 0};
  const WINDOW = 6 * RATE;   // samples across the roll

  function showRoll(list, total) {
    roll.notes = notesOf(list);
    roll.total = total;
    roll.position = 0;
    roll.low = Math.min(...roll.notes.map((n) => n.key), 60) - 2;
    roll.high = Math.max(...roll.notes.map((n) => n.key), 72) + 2;
    drawRoll();
  }

  function noteAt(position) {
    let lo = 0, hi = roll.notes.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1, n = roll.notes[mid];
      if (position < n.start) hi = mid - 1;
      else if (position >= n.end) lo = mid + 1;
      else return n;
    }
    return null;
  }

  function drawRoll() {
    const canvas = document.getElementById('roll');
    const g = canvas.getContext('2d');
    const w = canvas.width, h = canvas.height;
    g.fillStyle = '#101018';
    g.fillRect(0, 0, w, h);
    if (roll.position === null) return;
    const left = roll.position - WINDOW / 4;
    const x = (s) => (s - left) * w / WINDOW;
    const row = h / (roll.high - roll.low + 1);
    const y = (key) => h - (key - roll.low + 1) * row;
    const current = noteAt(roll.position);
    for (const n of roll.notes) {
      if (n.end < left || n.start > left + WINDOW) continue;
      g.fillStyle = n === current ? '#ffff55' : '#55ffff';
      g.fillRect(x(n.start), y(n.key), Math.max(1, x(n.end) - x(n.start) - 1), Math.max(2, row));
    }
    g.fillStyle = '#ff5555';
    g.fillRect(Math.round(x(roll.position)), 0, 2, h);
    roll.current = current;
    const now = document.getElementById('now-note');
    now.textContent = current ? current.name + ' (' + Math.round(current.hz) + ' Hz)' : 'pause';
  }

  // The play-head follows the audio clock while the tune plays.
  function follow(context) {
    if (!playing || playing.context !== context) return;
    roll.position = Math.min(roll.total, Math.round(context.currentTime * context.sampleRate));
    drawRoll();
    requestAnimationFrame(() => follow(context));
  }

  // ---- WAV files ----------------------------------------------------------------------

  // The strings rendered by wave.wasm, as the Linux bravolt -o renders them: the same
  // operations and square wave, 48 kHz, 16-bit mono, the canonical 44-byte header.
  async function wavBytes(strings) {
    const ops = await operations(strings);
    const total = totalSamples(ops.units, RATE);
    const count = Math.min(ops.list.length, grid.player_room());
    new Uint32Array(grid.memory.buffer, grid.player_operations(), count).set(ops.list.subarray(0, count));
    grid.player_start(RATE, count);
    const out = new Uint8Array(44 + total * 2);
    const view = new DataView(out.buffer);
    const text = (at, s) => { for (let i = 0; i < s.length; i++) out[at + i] = s.charCodeAt(i); };
    text(0, 'RIFF');
    view.setUint32(4, 36 + total * 2, true);
    text(8, 'WAVEfmt ');
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);           // PCM
    view.setUint16(22, 1, true);           // mono
    view.setUint32(24, RATE, true);
    view.setUint32(28, RATE * 2, true);
    view.setUint16(32, 2, true);
    view.setUint16(34, 16, true);
    text(36, 'data');
    view.setUint32(40, total * 2, true);
    const block = new Int16Array(grid.memory.buffer, grid.player_block(), 128);
    let at = 44;
    for (;;) {
      const n = grid.player_render(128);
      for (let i = 0; i < n && at < out.length; i++, at += 2) view.setInt16(at, block[i], true);
      if (n < 128) break;
    }
    return {bytes: out, message: ops.message, complete: at === out.length};
  }

  // Offers the file of one's own strings that `make` makes ({bytes, message}) as a
  // download named `name`.
  async function save(make, name, type) {
    const status = document.getElementById('sound-status');
    const strings = ownStrings();
    if (strings.length === 0) {
      status.textContent = 'No strings to save: write one a line first.';
      return;
    }
    const file = await make(strings);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([file.bytes], {type}));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    status.textContent = file.message + 'saved as ' + name + ' (' + file.bytes.length + ' bytes).';
  }

  async function renderOffline(strings) {
    const ops = await operations(strings);
    const total = totalSamples(ops.units, RATE);
    if (total === 0) return {samples: new Int16Array(0), ops};
    const context = new OfflineAudioContext(1, total, RATE);
    const node = await speakerNode(context, ops);
    node.connect(context.destination);
    const buffer = await context.startRendering();
    const data = buffer.getChannelData(0);
    const samples = new Int16Array(data.length);
    for (let i = 0; i < data.length; i++) samples[i] = Math.round(data[i] * 32768);
    return {samples, ops};
  }

  // ---- What the interpreter skips or ignores in one's own strings ------------------

  // The findings of the strings, from a run of bravolt.wasm's check_strings: the same
  // interpreter and the same messages as bravolt --check. Each is {string, offset,
  // kind, message}, string counting the strings given from 0 and offset the bytes of
  // that string from 0 (one a character, code page 437).
  async function findings(strings) {
    const r = new ProgramRun(await bravoltModule);
    await r.instantiate();
    const given = giveStrings(r, strings);
    r.run('check_strings', given.count);
    if (r.state !== 'ended') throw new Error('bravolt did not end: ' + (r.error || r.state));
    return r.findings;
  }

  // The lines of the text box that are strings (an empty one is none): where each
  // begins in the box's text, its number among the box's lines from 1, and its text.
  function stringLines(text) {
    const lines = [];
    let start = 0, number = 1;
    for (const line of text.split('\n')) {
      if (line.length > 0) lines.push({start, number, text: line});
      start += line.length + 1;
      number++;
    }
    return lines;
  }

  // Where the character of byte `offset` lies in a line's text, which counts one
  // beyond U+FFFF as two: [from, to).
  function placeOf(text, offset) {
    let at = 0, n = 0;
    for (const ch of text) {
      if (n === offset) return [at, at + ch.length];
      at += ch.length;
      n++;
    }
    return [at, at];
  }

  const MOST_SHOWN = 100;   // findings listed and underlined at most
  const shown = {text: null, key: null, places: []};
  let checks = 0;           // the number of the latest check begun
  let checkTimer = null;

  // Checks the text box and shows what was found: each place underlined in the copy
  // of the text over the box (aria-hidden), and below it a summary and a list of
  // the messages, a live region that changes only when the findings do, each with a
  // button that selects its place in the box.
  async function showFindings() {
    const box = document.getElementById('strings');
    const text = box.value;
    if (text === shown.text) {   // an edit that changed nothing: the marks back
      drawMarks();
      return;
    }
    const mine = ++checks;
    const lines = stringLines(text);
    const found = lines.length > 0 ? await findings(lines.map((l) => l.text)) : [];
    if (mine !== checks) return;   // a newer text is being checked
    shown.text = text;
    shown.places = found.map((f) => {
      const line = lines[f.string];
      const [from, to] = placeOf(line.text, f.offset);
      return {line: line.number, column: f.offset + 1, from: line.start + from, to: line.start + to,
        message: f.message};
    });
    drawMarks();
    const key = JSON.stringify(shown.places.map((p) => [p.line, p.column, p.message]));
    if (key === shown.key) return;
    shown.key = key;
    listFindings(box);
  }

  // The summary and the list of the places shown, each with a button that selects
  // its place in the box `box`.
  function listFindings(box) {
    const count = shown.places.length;
    document.getElementById('findings-summary').textContent = count === 0
      ? 'Nothing skipped or ignored: every symbol plays as written.'
      : (count === 1 ? '1 place' : count + ' places') + ' where the strings do not do what they seem to say:';
    const list = document.getElementById('findings-list');
    const items = shown.places.slice(0, MOST_SHOWN).map((p, i) => {
      const item = document.createElement('li');
      const go = document.createElement('button');
      go.type = 'button';
      go.textContent = 'line ' + p.line + ', column ' + p.column;
      go.addEventListener('click', () => {
        const place = shown.places[i];
        box.focus();
        box.setSelectionRange(place.from, place.to);
      });
      const message = document.createElement('span');
      message.className = 'message';
      message.textContent = p.message;
      item.append(go, ': ', message);
      return item;
    });
    if (count > MOST_SHOWN) {
      const more = document.createElement('li');
      more.textContent = 'and ' + (count - MOST_SHOWN) + ' more';
      items.push(more);
    }
    list.replaceChildren(...items);
  }

  // The copy of the text with the places found marked, laid over the box.
  function drawMarks() {
    const marks = document.getElementById('strings-marks');
    const text = shown.text || '';
    const parts = [];
    let at = 0;
    for (const p of shown.places.slice(0, MOST_SHOWN)) {
      if (p.from < at || p.to <= p.from) continue;
      parts.push(document.createTextNode(text.slice(at, p.from)));
      const mark = document.createElement('mark');
      mark.textContent = text.slice(p.from, p.to);
      mark.dataset.from = p.from;
      parts.push(mark);
      at = p.to;
    }
    // The box shows a line behind a last line feed; so must the copy.
    parts.push(document.createTextNode(text.slice(at) + '\u200b'));
    marks.replaceChildren(...parts);
    placeMarks();
  }

  // The copy leaves out the room of the box's scroll bars and takes its scrolling.
  function placeMarks() {
    const box = document.getElementById('strings');
    const marks = document.getElementById('strings-marks');
    const style = getComputedStyle(box);
    const across = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
    const down = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
    marks.style.right = Math.max(0, box.offsetWidth - box.clientWidth - across) + 'px';
    marks.style.bottom = Math.max(0, box.offsetHeight - box.clientHeight - down) + 'px';
    marks.scrollTop = box.scrollTop;
    marks.scrollLeft = box.scrollLeft;
  }

  // As the user types: the box grows with its text (3 to 12 rows), the old marks go
  // at once, and the new ones come when the typing pauses.
  function textChanged() {
    const box = document.getElementById('strings');
    box.rows = 3;
    while (box.rows < 12 && box.scrollHeight > box.clientHeight) box.rows++;
    document.getElementById('strings-marks').replaceChildren();
    clearTimeout(checkTimer);
    checkTimer = setTimeout(showFindings, 150);
  }

  function ownStrings() {
    return stringLines(document.getElementById('strings').value).map((l) => l.text);
  }

  async function init() {
    bravoltModule = WebAssembly.compileStreaming(fetch('bravolt.wasm'));
    waveBytes = await (await fetch('wave.wasm')).arrayBuffer();
    grid = (await WebAssembly.instantiate(waveBytes, {})).instance.exports;
    grid.__wasm_call_ctors();
    document.getElementById('play-tune').addEventListener('click', () => play(null));
    document.getElementById('play-strings').addEventListener('click', () => play(ownStrings()));
    document.getElementById('stop').addEventListener('click', stop);
    document.getElementById('save-wav').addEventListener('click', () => save(wavBytes, 'bravolt.wav', 'audio/wav'));
    document.getElementById('save-midi').addEventListener('click', () => save(midiBytes, 'bravolt.mid', 'audio/midi'));
    const box = document.getElementById('strings');
    box.addEventListener('input', textChanged);
    box.addEventListener('scroll', placeMarks);
    new ResizeObserver(placeMarks).observe(box);
    drawRoll();
    await showFindings();
  }

  return {init, play, stop, operations, renderOffline, wavBytes, midiBytes, notesOf, totalSamples, stats, roll,
    findings, showFindings, get shownFindings() { return shown; }, get playing() { return playing; }};
})();
