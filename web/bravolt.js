// SPDX-License-Identifier: MIT
// The bravolt page: runs bravolt.wasm (the tune, or one's own music strings) to get
// its speaker operations, and plays them through the worklet of wave-worklet.js.
'use strict';

const BravoltPage = (() => {
  const RATE = 48000;
  let bravoltModule = null;
  let waveBytes = null;
  let playing = null;     // {context, node}
  const stats = {reports: []};

  // The speaker operations of one run: of the tune (strings null) or of the strings.
  async function operations(strings) {
    const r = new ProgramRun(await bravoltModule);
    await r.instantiate();
    const ex = r.ex;
    let message = '';
    if (strings === null) {
      r.run('start_program', 0, 0, 0);
    } else {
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
      r.run('play_strings', count);
    }
    if (r.state !== 'ended') throw new Error('bravolt did not end: ' + (r.error || r.state));
    const count = ex.sound_operation_count();
    const list = new Uint32Array(r.memory.buffer, ex.sound_operations(), count).slice();
    if (ex.sound_overflow()) message += 'the music is too long: only its first part is played; ';
    return {list, units: ex.sound_units(), message};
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

  function stop() {
    if (!playing) return;
    const {context, node} = playing;
    playing = null;
    node.port.postMessage('stop');
    node.disconnect();
    context.close();
    document.getElementById('stop').disabled = true;
  }

  // Plays the tune or the strings: only from a click, as browsers allow sound.
  async function play(strings) {
    stop();
    const status = document.getElementById('sound-status');
    const bar = document.getElementById('progress');
    const ops = await operations(strings);
    const context = new AudioContext({sampleRate: RATE});
    const total = totalSamples(ops.units, context.sampleRate);
    if (total === 0) {
      status.textContent = ops.message + 'nothing to play: the music has no notes or pauses.';
      context.close();
      return null;
    }
    const node = await speakerNode(context, ops);
    playing = {context, node};
    stats.reports = [];
    bar.max = total;
    bar.value = 0;
    document.getElementById('stop').disabled = false;
    const length = describe(total, context.sampleRate);
    node.port.onmessage = (e) => {
      stats.reports.push(e.data);
      bar.value = e.data.done;
      status.textContent = ops.message + describe(e.data.done, context.sampleRate) + ' of ' + length +
        (e.data.ended ? ' — done.' : '');
      if (e.data.ended && playing && playing.node === node) stop();
    };
    node.connect(context.destination);
    await context.resume();
    status.textContent = ops.message + '0:00 of ' + length;
    return {total, operations: ops.list.length, context};
  }

  // The same worklet rendered without a device: the samples as 16-bit values.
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

  function ownStrings() {
    return document.getElementById('strings').value.split('\n').filter((s) => s.length > 0);
  }

  async function init() {
    bravoltModule = WebAssembly.compileStreaming(fetch('bravolt.wasm'));
    waveBytes = await (await fetch('wave.wasm')).arrayBuffer();
    grid = (await WebAssembly.instantiate(waveBytes, {})).instance.exports;
    document.getElementById('play-tune').addEventListener('click', () => play(null));
    document.getElementById('play-strings').addEventListener('click', () => play(ownStrings()));
    document.getElementById('stop').addEventListener('click', stop);
  }

  return {init, play, stop, operations, renderOffline, totalSamples, stats, get playing() { return playing; }};
})();
