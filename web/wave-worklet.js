// SPDX-License-Identifier: MIT
// The PC speaker as an AudioWorklet: wave.wasm renders the speaker operations of a
// run of bravolt.wasm with the Linux player's square wave, one render quantum at a
// time. It reports the samples played, and stops at the end or when told to.
'use strict';

class PcSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.ex = new WebAssembly.Instance(new WebAssembly.Module(o.wasm), {}).exports;
    this.ex.__wasm_call_ctors();
    const count = Math.min(o.operations.length, this.ex.player_room());
    new Uint32Array(this.ex.memory.buffer, this.ex.player_operations(), count).set(o.operations.subarray(0, count));
    this.ex.player_start(sampleRate, count);
    this.block = new Int16Array(this.ex.memory.buffer, this.ex.player_block(), 128);
    this.stopped = false;
    this.lastReport = 0;
    this.calls = 0;
    this.port.onmessage = (e) => { if (e.data === 'stop') this.stopped = true; };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.stopped) return false;
    this.calls++;
    const n = this.ex.player_render(out.length);
    for (let i = 0; i < n; i++) out[i] = this.block[i] / 32768;
    out.fill(0, n);
    const done = this.ex.player_samples_done();
    if (n < out.length) {
      this.port.postMessage({done, ended: true, calls: this.calls, frame: currentFrame});
      return false;
    }
    if (currentFrame - this.lastReport >= sampleRate / 20) {
      this.lastReport = currentFrame;
      this.port.postMessage({done, ended: false, calls: this.calls, frame: currentFrame});
    }
    return true;
  }
}

registerProcessor('pc-speaker', PcSpeaker);
