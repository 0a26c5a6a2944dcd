// SPDX-License-Identifier: MIT
// The player inside the audio rendering thread. The page hands over the compiled player module
// (quor-sound.wasm); it is instantiated here, so every block is rendered right when the output
// has left it, whatever the page's own thread is doing or whether its tab is shown. Song time,
// levels and the position record go back to the page with the output time at which they are
// handed over.
//
// Where a page has no AudioWorklet (a plain-http host: worklets need a secure context), sound.js
// imports Player from this file and runs it from a ScriptProcessor on the page's own thread; the
// player page's own instances (save as WAV, the orders' places) use it too.

const ENOSYS = 52;

// SHA-256 over the bytes handed to the output, for the page's record view.
class Sha256 {
  constructor() {
    this.h = new Uint32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
    this.block = new Uint8Array(64);
    this.fill = 0;
    this.length = 0;
    this.w = new Uint32Array(64);
  }

  update(bytes) {
    for (let i = 0; i < bytes.length; ) {
      const n = Math.min(64 - this.fill, bytes.length - i);
      this.block.set(bytes.subarray(i, i + n), this.fill);
      this.fill += n;
      i += n;
      if (this.fill === 64) {
        this.compress();
        this.fill = 0;
      }
    }
    this.length += bytes.length;
  }

  hex() {
    const bits = this.length * 8;
    const tail = new Uint8Array(((this.fill < 56 ? 56 : 120) - this.fill) + 8);
    tail[0] = 0x80;
    const view = new DataView(tail.buffer);
    view.setUint32(tail.length - 8, Math.floor(bits / 0x100000000));
    view.setUint32(tail.length - 4, bits >>> 0);
    const length = this.length;
    this.update(tail);
    this.length = length;
    return Array.from(this.h, (v) => v.toString(16).padStart(8, "0")).join("");
  }

  compress() {
    const w = this.w, b = this.block, h = this.h;
    for (let i = 0; i < 16; ++i) w[i] = (b[4 * i] << 24) | (b[4 * i + 1] << 16) | (b[4 * i + 2] << 8) | b[4 * i + 3];
    for (let i = 16; i < 64; ++i) {
      const x = w[i - 15], y = w[i - 2];
      const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
      const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
      w[i] = (w[i - 16] + s0 + w[i - 7] + s1) | 0;
    }
    let [a, bb, c, d, e, f, g, hh] = h;
    for (let i = 0; i < 64; ++i) {
      const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const ch = (e & f) ^ (~e & g);
      const t1 = (hh + S1 + ch + K[i] + w[i]) | 0;
      const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const maj = (a & bb) ^ (a & c) ^ (bb & c);
      const t2 = (S0 + maj) | 0;
      hh = g; g = f; f = e; e = (d + t1) | 0;
      d = c; c = bb; bb = a; a = (t1 + t2) | 0;
    }
    h[0] += a; h[1] += bb; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
  }
}

const K = new Uint32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

const BLOCK_BYTES = 4096;
const RING_BLOCKS = 16;

// The player module's instance and what the output asks of it: every call into the module is
// made here. `post(message, transfer)` sends a message to the page; render's `when` is the output
// time of the first frame asked for.
export class Player {
  constructor(recordBlocks, post) {
    this.post = post;
    this.x = null;
    this.imports = {
      env: {emscripten_notify_memory_growth: () => {}},
      wasi_snapshot_preview1: {
        // The player prints nothing; what a library might print is counted as written.
        fd_write: (fd, iovs, count, written) => {
          const v = new DataView(this.x.memory.buffer);
          let n = 0;
          for (let i = 0; i < count; ++i) n += v.getUint32(iovs + 8 * i + 4, true);
          v.setUint32(written, n, true);
          return 0;
        },
        // Reached only through abort (the C++ runtime's last resort, as when memory runs out):
        // the call that got there ends with an error instead of going on.
        proc_exit: (code) => { throw new Error(`the player aborted (status ${code})`); },
        fd_read: () => ENOSYS,
        fd_close: () => ENOSYS,
        fd_seek: () => ENOSYS,
      },
    };
    this.playing = false;
    this.paused = false;
    this.ended = false;
    this.pass = -1;  // frames of one pass when the song ends after it, else -1
    this.passFrames = -1;  // frames of one pass when it was timed
    this.record = recordBlocks > 0 ? {want: recordBlocks, got: 0, sha: new Sha256()} : null;
  }

  // The instance made from this.imports.
  attach(instance) {
    this.x = instance.exports;
    this.x._initialize();
    this.left = this.x.quor_audio_left();
    this.right = this.x.quor_audio_right();
    return this;
  }

  // The module's bytes into the player's memory (none: the built-in song).
  load(bytes) {
    if (!bytes) return;
    const at = this.x.quor_audio_buffer(bytes.byteLength);
    if (at !== 0) new Uint8Array(this.x.memory.buffer, at, bytes.byteLength).set(new Uint8Array(bytes));
  }

  // What the page shows of the loaded song besides its sound: quor-xm info's text for the file
  // (the built-in song's, or one of size bytes), the order table and every pattern's cells (5
  // bytes each, rows of `channels`).
  song(builtin, size) {
    const x = this.x, memory = this.x.memory.buffer;
    const channels = x.quor_audio_channels();
    const patterns = [];
    for (let p = 0; p < x.quor_audio_patterns(); ++p) {
      const rows = x.quor_audio_pattern_rows(p);
      const at = x.quor_audio_pattern_cells(p);
      patterns.push({rows, cells: at === 0 ? null : new Uint8Array(memory, at, rows * channels * 5).slice()});
    }
    const orders = Array.from(new Uint8Array(memory, x.quor_audio_orders(), x.quor_audio_song_length()));
    return {facts: this.text(x.quor_audio_facts(builtin, size)), channels, orders, patterns};
  }

  // The position record of what the output plays now (music/position.h), or null.
  position() {
    const at = this.x.quor_audio_position();
    if (at === 0) return null;
    const v = new DataView(this.x.memory.buffer, at, 20 + 4 * 32);
    const channel = [];
    for (let k = 0, n = Math.min(v.getUint16(18, true), 32); k < n; ++k) {
      channel.push({note: v.getUint8(20 + 4 * k), instrument: v.getUint8(21 + 4 * k), volume: v.getUint8(22 + 4 * k),
                    level: v.getUint8(23 + 4 * k)});
    }
    return {block: v.getUint32(0, true), time: v.getUint32(4, true), order: v.getUint8(8), pattern: v.getUint8(9),
            row: v.getUint16(10, true), tick: v.getUint16(12, true), speed: v.getUint16(14, true),
            bpm: v.getUint16(16, true), channel};
  }

  // "Save as WAV", on an instance of its own: the bytes quor-xm render writes for the module
  // (none: the built-in song) by default, one pass, made block by block. `each(done, all)` is
  // called now and then and may wait (to let the page breathe). Resolves with the file's parts;
  // rejects with quor-xm's reason for a module that does not load.
  async wav(bytes, each = async () => {}) {
    const x = this.x;
    this.load(bytes);
    const blocks = x.quor_render_open(bytes ? 0 : 1, bytes ? bytes.byteLength : 0);
    if (blocks < 0) throw new Error(this.text(x.quor_audio_error()));
    const data = blocks * BLOCK_BYTES;
    const header = new DataView(new ArrayBuffer(44));
    const tag = (at, s) => { for (let i = 0; i < 4; ++i) header.setUint8(at + i, s.charCodeAt(i)); };
    tag(0, "RIFF");
    header.setUint32(4, 36 + data, true);
    tag(8, "WAVE");
    tag(12, "fmt ");
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);  // PCM
    header.setUint16(22, 2, true);
    header.setUint32(24, 44100, true);
    header.setUint32(28, 44100 * 4, true);
    header.setUint16(32, 4, true);
    header.setUint16(34, 16, true);
    tag(36, "data");
    header.setUint32(40, data, true);
    const parts = [new Uint8Array(header.buffer)];
    // Blocks are gathered into parts of a few MB: the host keeps fewer, larger pieces.
    const per = 1024;
    try {
      for (let done = 0; done < blocks; ) {
        const n = Math.min(per, blocks - done);
        const part = new Uint8Array(n * BLOCK_BYTES);
        for (let k = 0; k < n; ++k) {
          const at = x.quor_render_block();
          part.set(new Uint8Array(x.memory.buffer, at, BLOCK_BYTES), k * BLOCK_BYTES);
        }
        parts.push(part);
        done += n;
        await each(done, blocks);
      }
    } finally {
      x.quor_render_close();
    }
    return parts;
  }

  // Where each order is reached in one pass of the module (none: the built-in song), on an
  // instance of its own: [{order, block}] for every change of order position, the block being
  // the first whose end stands in it (a seek there lands at or just before the order's start).
  async timeline(bytes, each = async () => {}) {
    const x = this.x;
    this.load(bytes);
    const blocks = x.quor_render_open(bytes ? 0 : 1, bytes ? bytes.byteLength : 0);
    if (blocks < 0) throw new Error(this.text(x.quor_audio_error()));
    const entries = [{order: 0, block: 0}];
    try {
      for (let block = 0; block < blocks; ++block) {
        const order = x.quor_timeline_step();
        if (order !== entries[entries.length - 1].order) entries.push({order, block});
        if (block % 1024 === 1023) await each(block + 1, blocks);
      }
    } finally {
      x.quor_render_close();
    }
    return entries;
  }

  text(address) {
    const bytes = new Uint8Array(this.x.memory.buffer, address);
    let s = "";
    for (let i = 0; bytes[i] !== 0; ++i) s += String.fromCharCode(bytes[i]);
    return s;
  }

  command(m) {
    const x = this.x;
    if (m.type === "play") {
      let ok = 0;
      const builtin = m.bytes ? 0 : 1;
      const size = m.bytes ? m.bytes.byteLength : 0;
      this.load(m.bytes);
      // Once: the song ends after one pass, as quor-xm play ends it; timed before it starts, as
      // it is for the file's facts.
      const timed = m.once || m.facts;
      const pass = timed ? x.quor_audio_pass(builtin, size) : -1;
      this.passFrames = pass;
      this.pass = m.once ? pass : -1;
      const capped = timed && x.quor_audio_pass_capped() !== 0;
      ok = x.quor_audio_play(builtin, size);
      this.playing = ok !== 0;
      this.paused = false;
      if (!this.playing) {
        this.post({type: "error", reason: this.text(x.quor_audio_error())});
        return;
      }
      const playing = {type: "playing", title: this.text(x.quor_audio_title()), warning: this.text(x.quor_audio_warning()),
                       passFrames: Math.max(pass, 0), capped};
      let transfer = [];
      if (m.facts) {
        Object.assign(playing, this.song(builtin, size));
        transfer = playing.patterns.filter((p) => p.cells !== null).map((p) => p.cells.buffer);
      }
      this.post(playing, transfer);
      this.recorded(RING_BLOCKS);
      this.report(m.when || 0);
    } else if (m.type === "seek") {
      if (!this.playing) return;
      // The record is of the output from the song's start: a seek ends it.
      this.record = null;
      x.quor_audio_seek(Math.max(0, Math.floor(m.ms)));
      // Done by the next render: the output's next call carries it. Paused, it is done now.
      if (this.paused) this.seekInPause(m.when || 0);
      this.post({type: "seeking", ms: m.ms});
    } else if (m.type === "stop") {
      x.quor_audio_stop();
      this.playing = false;
      // A stopped player is not played again: its host may go.
      this.ended = true;
      this.post({type: "stopped"});
    } else if (m.type === "once") {
      // Loop off again: the song ends at its pass's end, at once when that has been heard.
      if (this.passFrames >= 0) this.pass = m.on ? this.passFrames : -1;
    } else if (m.type === "pause") {
      x.quor_audio_pause();
      this.paused = true;
      this.post({type: "paused", at: m.when || 0});
    } else if (m.type === "resume") {
      x.quor_audio_resume();
      this.paused = false;
      this.post({type: "resumed", at: m.when || 0});
    } else if (m.type === "volume") {
      x.quor_audio_volume(m.volume);
    }
  }

  // A seek while paused, done at once: the song stands at the first frame of the block sought,
  // so that its record is the one shown while paused and the resume plays from that frame. The
  // blocks the output had left of the old place (the one it stood in and the next) are dropped
  // unheard.
  seekInPause(when) {
    const x = this.x;
    // A render of no frames does the seek and moves nothing.
    if (x.quor_audio_render(0) === 0) return;
    const into = x.quor_audio_song_frame() % 1024;
    x.quor_audio_resume();
    x.quor_audio_render(2 * 1024 - into);
    x.quor_audio_pause();
    this.report(when);
  }

  // The song time and levels of the block now handed over, with the output time it starts at.
  report(when) {
    this.post({type: "block", at: when, time: this.x.quor_audio_time_ms(), levels: this.x.quor_audio_levels(),
               position: this.position()});
  }

  // The last n blocks rendered go into the record, in the order they were rendered.
  recorded(n) {
    const r = this.record;
    if (r === null || r.got >= r.want) return;
    const ring = this.x.quor_audio_ring();
    const next = this.x.quor_audio_write_block();
    for (let k = n; k > 0 && r.got < r.want; --k) {
      const block = (next - k + RING_BLOCKS * 2) % RING_BLOCKS;
      r.sha.update(new Uint8Array(this.x.memory.buffer, ring + block * BLOCK_BYTES, BLOCK_BYTES));
      r.got += 1;
    }
    if (r.got === r.want) this.post({type: "record", hex: r.sha.hex(), blocks: r.got});
  }

  // Fills the output's channels (at most 4096 frames); false once the player has stopped. `rate`
  // is the output's sample rate, for the time at which a pass ends.
  render(out, when, rate = 44100) {
    if (this.ended) return false;
    const frames = out[0].length;
    const rendered = this.x.quor_audio_render(frames);
    const memory = this.x.memory.buffer;
    out[0].set(new Float32Array(memory, this.left, frames));
    if (out.length > 1) out[1].set(new Float32Array(memory, this.right, frames));
    if (rendered > 0 && this.playing) {
      this.recorded(rendered);
      this.report(when);
    }
    if (this.pass >= 0 && this.playing) {
      // The pass ends on its last frame: what the ring holds beyond it is not heard. Counted in
      // song frames, so that a seek moves the end with it.
      const beyond = this.x.quor_audio_song_frame() - this.pass;
      if (beyond >= 0) {
        const heard = Math.max(0, frames - beyond);
        for (const channel of out) channel.fill(0, heard);
        this.x.quor_audio_stop();
        this.playing = false;
        this.ended = true;
        this.post({type: "ended", at: when + heard / rate});
      }
    }
    return true;
  }
}

// In the audio rendering thread (this file as an AudioWorklet module).
if (typeof AudioWorkletProcessor === "function") {
  class QuorSound extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const opts = options.processorOptions;
      this.player = new Player(opts.recordBlocks, (m, transfer = []) => this.port.postMessage(m, transfer));
      this.player.attach(new WebAssembly.Instance(opts.module, this.player.imports));
      this.port.onmessage = (e) => this.player.command({...e.data, when: currentTime});
    }

    process(inputs, outputs) {
      return this.player.render(outputs[0], currentTime, sampleRate);
    }
  }

  registerProcessor("quor-sound", QuorSound);
}
