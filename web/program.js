// SPDX-License-Identifier: MIT
// One run of a program's WebAssembly module: a fresh instance, the imports of the
// browser backend (platform/web/), and the suspension of the key wait. The module's
// read_key is wrapped by asyncify: when no key is queued the program is unwound and
// the call returns; a key later rewinds it to the same wait with that key.
'use strict';

const PROGRAM_END = {reason: 'EndProgram'};

class ProgramRun {
  constructor(module) {
    this.module = module;
    this.keys = [];            // key bytes not yet taken
    this.state = 'new';        // new, running, waiting, ended, failed
    this.exitCode = null;
    this.output = [];          // bytes written to standard output
    this.midi = [];            // the MIDI file's bytes, in the parts they came in
    this.findings = [];        // {string, offset, kind, message} the interpreter told of
    this.file = null;          // {name, bytes} the program may open
    this.onPaint = null;       // (now) => paints video memory; now: before a key wait
    this.onEnd = null;
    this.onLineInput = null;   // (limit) when line input begins, (null) when it ends
    this.rewinding = false;
    this.resumeKey = 0;
    this.error = null;
  }

  async instantiate() {
    const env = {
      read_key: () => this.readKey(),
      discard_keys: () => { this.keys.length = 0; },
      line_input_begin: (limit) => { if (this.onLineInput) this.onLineInput(limit); },
      line_input_end: () => { if (this.onLineInput) this.onLineInput(null); },
      schedule_paint: () => { if (this.onPaint) this.onPaint(false); },
      write_text: (at, length) => { this.output.push(...this.bytes(at, length)); },
      midi_bytes: (at, length) => { this.midi.push(this.bytes(at, length)); },
      finding: (string, offset, kind, at, length) => {
        this.findings.push({string, offset, kind, message: cp437Text(this.bytes(at, length))});
      },
      end_program: (code) => { this.exitCode = code; throw PROGRAM_END; },
      file_open: (at, length) => this.file !== null && latin(this.bytes(at, length)) === this.file.name,
      file_read: (position, to, count) => {
        const bytes = this.file ? this.file.bytes : new Uint8Array(0);
        const part = bytes.subarray(Math.min(position, bytes.length), Math.min(position + count, bytes.length));
        new Uint8Array(this.memory.buffer, to, part.length).set(part);
        return part.length;
      },
    };
    this.instance = await WebAssembly.instantiate(this.module, {env});
    this.ex = this.instance.exports;
    this.memory = this.ex.memory;
    this.ex.__wasm_call_ctors();
  }

  bytes(at, length) { return new Uint8Array(this.memory.buffer, at, length).slice(); }

  // Calls an entry of the module; it runs until the program ends or waits for a key.
  run(name, ...args) {
    this.entry = [name, args];
    this.state = 'running';
    this.call();
  }

  call() {
    try {
      this.ex[this.entry[0]](...this.entry[1]);
    } catch (e) {
      if (e === PROGRAM_END) {
        this.state = 'ended';
      } else {
        this.state = 'failed';
        this.error = e;
      }
      if (this.onEnd) this.onEnd(this);
      return;
    }
    if (this.ex.asyncify_get_state && this.ex.asyncify_get_state() === 1) {
      this.ex.asyncify_stop_unwind();
      this.state = 'waiting';
    } else {
      this.state = 'ended';
      if (this.onEnd) this.onEnd(this);
    }
  }

  readKey() {
    if (this.rewinding) {
      this.ex.asyncify_stop_rewind();
      this.rewinding = false;
      return this.resumeKey;
    }
    if (this.keys.length > 0) return this.keys.shift();
    if (this.onPaint) this.onPaint(true);
    const data = this.ex.suspension_buffer();
    const words = new Uint32Array(this.memory.buffer, data, 2);
    words[0] = data + 8;
    words[1] = data + this.ex.suspension_size();
    this.ex.asyncify_start_unwind(data);
    return 0;
  }

  // Queues key bytes; a program waiting for a key goes on at once.
  press(bytes) {
    if (this.state === 'ended' || this.state === 'failed') return;
    this.keys.push(...bytes);
    if (this.state !== 'waiting' || this.keys.length === 0) return;
    this.resumeKey = this.keys.shift();
    this.rewinding = true;
    this.state = 'running';
    this.ex.asyncify_start_rewind(this.ex.suspension_buffer());
    this.call();
  }
}

function latin(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return s;
}

// Code page 437: the character each byte shows, and the byte of each character.
const CP437 = (() => {
  const low = '\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c' +
    '\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc';
  const high = '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
    '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192' +
    '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
    '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
    '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
    '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
    '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
    '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0';
  const chars = [];
  for (let i = 0; i < 32; i++) chars.push(low[i]);
  for (let i = 32; i < 127; i++) chars.push(String.fromCharCode(i));
  chars.push('\u2302');
  for (let i = 0; i < 128; i++) chars.push(high[i]);
  const byChar = new Map();
  for (let i = 32; i < 256; i++) if (!byChar.has(chars[i])) byChar.set(chars[i], i);
  return {chars, byChar};
})();

// Code page 437 bytes as the characters they show (a message of the module, a symbol
// of the text in it as the character that was typed).
function cp437Text(bytes) {
  let s = '';
  for (const b of bytes) s += CP437.chars[b];
  return s;
}

// A text as code page 437 bytes; a character the code page lacks becomes '?'.
function toCp437(text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    const b = code < 0x20 ? code : CP437.byChar.get(ch);
    out.push(b === undefined ? 0x3F : b);
  }
  return new Uint8Array(out);
}
