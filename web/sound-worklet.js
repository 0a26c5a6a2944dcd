// SPDX-License-Identifier: MIT
// The player library in the page's sound. The page hands over the compiled module
// (quor-sound.wasm: include/quor-xm.h's qxm_ calls, the built-in song and the layout of the
// library's records); every call into it is one of those, made here, and every record is read at
// the offsets the module itself names. As an AudioWorklet module this file registers
// "quor-sound": a node holds one player, pulled with qxm_render in float at the context's rate
// whenever the output has room, whatever the page's own thread is doing or whether its tab is
// shown. Positions and events go back to the page as the library hands them out, with the
// output's latency counted (qxm_set_latency).
//
// Where a page has no AudioWorklet (a plain-http host: worklets need a secure context),
// quor-xm.mjs runs a Puller from this file on the page's own thread behind a ScriptProcessor;
// the player page's own players (save as WAV, the song's cells and orders) use Library too.

const ENOSYS = 52;
const FORMAT_S16 = 0;
const FORMAT_F32 = 1;
const STATE_NONE = 0;
const BLOCK = 1024;  // QXM_BLOCK
// A seek runs the song dry at most this many blocks per render callback (qxm_seek_step): a few
// tens of microseconds of the audio thread, so that no other node on the context waits on it.
export const SEEK_BLOCKS = 64;
const EVENTS_MAX = 256;
// The most frames one callback asks for (a ScriptProcessor's largest buffer).
const PULL_MAX = 4096;
// Positions are posted at least this often, in frames, while the song moves.
const POST_FRAMES = 512;
const EVENT_KINDS = [null, "row", "note", "noteoff", "dropped"];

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


// UTF-8 bytes as text (worklets have no TextDecoder everywhere).
function utf8(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i++];
    let c = b;
    if (b >= 0xF0) c = ((b & 7) << 18) | ((bytes[i++] & 63) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
    else if (b >= 0xE0) c = ((b & 15) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
    else if (b >= 0xC0) c = ((b & 31) << 6) | (bytes[i++] & 63);
    s += String.fromCodePoint(c);
  }
  return s;
}

// One instance of the module: the qxm_ calls as the header has them, and the records read and
// filled at the offsets quor_layout gives. Instances share nothing.
export class Library {
  // In an audio worklet, where nothing may wait.
  static sync(module) {
    const lib = new Library();
    return lib.attach(new WebAssembly.Instance(module, lib.imports));
  }

  static async instantiate(module) {
    const lib = new Library();
    return lib.attach(await WebAssembly.instantiate(module, lib.imports));
  }

  constructor() {
    this.x = null;
    this.imports = {
      env: {
        emscripten_notify_memory_growth: () => {},
        // The platform's sleep; a pulled player never sleeps.
        web_sleep_ms: () => {},
      },
      wasi_snapshot_preview1: {
        clock_time_get: (id, precision, out) => {
          new DataView(this.x.memory.buffer).setBigUint64(out, BigInt(Math.round(Date.now() * 1e6)), true);
          return 0;
        },
        // The player prints nothing; what a library might print is counted as written.
        fd_write: (fd, iovs, count, written) => {
          const v = new DataView(this.x.memory.buffer);
          let n = 0;
          for (let i = 0; i < count; ++i) n += v.getUint32(iovs + 8 * i + 4, true);
          v.setUint32(written, n, true);
          return 0;
        },
        fd_read: () => ENOSYS,
        fd_close: () => ENOSYS,
        fd_seek: () => ENOSYS,
        // Reached only through abort (the C++ runtime's last resort, as when memory runs out):
        // the call that got there ends with an error instead of going on.
        proc_exit: (code) => { throw new Error(`the player aborted (status ${code})`); },
      },
    };
  }

  attach(instance) {
    this.x = (instance.instance || instance).exports;
    this.x._initialize();
    const layout = new Map();
    for (const line of this.text(this.x.quor_layout()).split("\n")) {
      const [name, value] = line.split(" ");
      if (name) layout.set(name, Number(value));
    }
    const at = (name) => {
      if (!layout.has(name)) throw new Error(`quor-sound.wasm does not lay out ${name}`);
      return layout.get(name);
    };
    const record = (name, fields) => Object.fromEntries([["bytes", at(name)], ...fields.map((f) => [f, at(`${name}.${f}`)])]);
    this.sizeT = at("size_t");
    this.config = record("qxm_config", ["size", "rate", "format", "channels"]);
    this.infoRecord = record("qxm_info", ["size", "title", "tracker", "channels", "header_channels", "patterns", "instruments",
      "song_length", "restart_position", "speed", "bpm", "linear_frequencies", "duration_frames", "duration_capped", "truncated",
      "warning", "rate", "format"]);
    this.positionRecord = record("qxm_position", ["size", "frame", "time_ms", "order", "pattern", "row", "tick", "speed", "bpm",
      "channels", "channel", "levels"]);
    this.channelRecord = record("qxm_channel", ["note", "instrument", "volume", "level"]);
    this.eventRecord = record("qxm_event", ["kind", "frame", "order", "pattern", "row", "channel", "note", "instrument"]);
    this.cellRecord = record("qxm_cell", ["note", "instrument", "volume", "effect", "parameter"]);
    // One scratch record of each, for the calls below.
    this.scratch = this.x.malloc(Math.max(this.infoRecord.bytes, this.positionRecord.bytes, this.config.bytes, this.cellRecord.bytes));
    if (this.scratch === 0) throw new Error("out of memory");
    return this;
  }

  view() {
    return new DataView(this.x.memory.buffer);
  }

  // The NUL-ended text at address (within room bytes, when given).
  text(address, room = Infinity) {
    const all = new Uint8Array(this.x.memory.buffer);
    let end = address;
    while (end < all.length && end - address < room && all[end] !== 0) ++end;
    return utf8(all.subarray(address, end));
  }

  setSize(at, value) {
    if (this.sizeT === 8) this.view().setBigUint64(at, BigInt(value), true);
    else this.view().setUint32(at, value, true);
  }

  // Why the last call on the player failed; qxm_error(NULL) without one.
  error(player = 0) {
    return this.text(this.x.qxm_error(player));
  }

  // A new player at rate, in format (FORMAT_F32 or FORMAT_S16), stereo. Throws the library's
  // words when it refuses.
  create(rate, format) {
    const c = this.config, at = this.scratch;
    this.x.qxm_config_init(at);
    const v = this.view();
    v.setInt32(at + c.rate, rate, true);
    v.setInt32(at + c.format, format, true);
    v.setInt32(at + c.channels, 2, true);
    const player = this.x.qxm_create(at);
    if (player === 0) throw new Error(this.error(0));
    return player;
  }

  // Loads a module's bytes (an ArrayBuffer; null: the built-in song). Throws the library's reason
  // when it does not load.
  load(player, bytes) {
    const x = this.x;
    let ok;
    if (bytes === null) {
      ok = x.qxm_load_memory(player, x.quor_song(), x.quor_song_size());
    } else {
      const at = x.malloc(Math.max(1, bytes.byteLength));
      if (at === 0) throw new Error("out of memory");
      new Uint8Array(x.memory.buffer, at, bytes.byteLength).set(new Uint8Array(bytes));
      ok = x.qxm_load_memory(player, at, bytes.byteLength);
      x.free(at);
    }
    if (ok < 0) throw new Error(this.error(player));
  }

  // qxm_get_info as an object, the names of the instruments and their samples included.
  info(player) {
    const r = this.infoRecord, at = this.scratch;
    new Uint8Array(this.x.memory.buffer, at, r.bytes).fill(0);
    this.setSize(at + r.size, r.bytes);
    if (this.x.qxm_get_info(player, at) < 0) throw new Error(this.error(player));
    const v = this.view();
    const int = (f) => v.getInt32(at + r[f], true);
    const info = {
      title: this.text(at + r.title, 64), tracker: this.text(at + r.tracker, 64), channels: int("channels"),
      headerChannels: int("header_channels"), patterns: int("patterns"), instruments: int("instruments"),
      songLength: int("song_length"), restartPosition: int("restart_position"), speed: int("speed"), bpm: int("bpm"),
      linearFrequencies: int("linear_frequencies") !== 0, durationFrames: Number(v.getBigInt64(at + r.duration_frames, true)),
      durationCapped: int("duration_capped") !== 0, truncated: int("truncated"), warning: this.text(at + r.warning, 64),
      rate: int("rate"), format: ["xm", "mod", "s3m", "it"][int("format")] || "xm",
    };
    info.instrumentList = [];
    for (let i = 1; i <= info.instruments; ++i) {
      const n = this.x.qxm_instrument_samples(player, i);
      const samples = [];
      for (let k = 1; k <= n; ++k) samples.push(this.text(this.x.qxm_sample_name(player, i, k)));
      info.instrumentList.push({name: this.text(this.x.qxm_instrument_name(player, i)), samples});
    }
    return info;
  }

  // The order table and every pattern's cells: 5 bytes a cell (note, instrument, volume column,
  // effect, parameter), rows of `channels` cells.
  cells(player, info) {
    const x = this.x, c = this.cellRecord, at = this.scratch;
    const orders = [];
    for (let o = 0; o < info.songLength; ++o) orders.push(x.qxm_order_pattern(player, o));
    const patterns = [];
    for (let p = 0; p < info.patterns; ++p) {
      const rows = Math.max(0, x.qxm_pattern_rows(player, p));
      const cells = new Uint8Array(rows * info.channels * 5);
      for (let row = 0, i = 0; row < rows; ++row) {
        for (let k = 0; k < info.channels; ++k, i += 5) {
          if (x.qxm_get_cell(player, p, row, k, at) < 0) continue;
          const b = new Uint8Array(x.memory.buffer, at, c.bytes);
          cells[i] = b[c.note];
          cells[i + 1] = b[c.instrument];
          cells[i + 2] = b[c.volume];
          cells[i + 3] = b[c.effect];
          cells[i + 4] = b[c.parameter];
        }
      }
      patterns.push({rows, cells});
    }
    return {orders, patterns};
  }

  // Where each order position is first heard in one pass: [{order, frame}] by frame, those the
  // pass never plays left out.
  orderFrames(player, info) {
    const frames = [];
    for (let o = 0; o < info.songLength; ++o) {
      const frame = Number(this.x.qxm_order_frame(player, o));
      if (frame >= 0) frames.push({order: o, frame});
    }
    return frames.sort((a, b) => a.frame - b.frame || a.order - b.order);
  }

  // qxm_get_position as an object, or null when nothing is heard yet.
  position(player) {
    const r = this.positionRecord, ch = this.channelRecord, at = this.scratch;
    this.setSize(at + r.size, r.bytes);
    if (this.x.qxm_get_position(player, at) < 0) return null;
    const v = this.view();
    const int = (f) => v.getInt32(at + r[f], true);
    const channels = Math.min(int("channels"), 32);
    const channel = [];
    for (let k = 0; k < channels; ++k) {
      const c = at + r.channel + k * ch.bytes;
      channel.push({note: v.getUint8(c + ch.note), instrument: v.getUint8(c + ch.instrument), volume: v.getUint8(c + ch.volume),
                    level: v.getUint8(c + ch.level)});
    }
    return {frame: Number(v.getBigInt64(at + r.frame, true)), timeMs: v.getUint32(at + r.time_ms, true), order: int("order"),
            pattern: int("pattern"), row: int("row"), tick: int("tick"), speed: int("speed"), bpm: int("bpm"), channels,
            channel, levels: v.getUint32(at + r.levels, true)};
  }

  // qxm_poll_events into a buffer of max records at `at`, as objects.
  events(player, at, max) {
    const n = this.x.qxm_poll_events(player, at, max);
    if (n <= 0) return [];
    const r = this.eventRecord, v = this.view(), out = [];
    for (let i = 0; i < n; ++i) {
      const e = at + i * r.bytes;
      const kind = EVENT_KINDS[v.getInt32(e + r.kind, true)] || "unknown";
      if (kind === "dropped") {
        out.push({kind, count: v.getInt32(e + r.note, true)});
        continue;
      }
      const event = {kind, frame: Number(v.getBigInt64(e + r.frame, true)), order: v.getInt32(e + r.order, true),
                     pattern: v.getInt32(e + r.pattern, true), row: v.getInt32(e + r.row, true)};
      if (kind !== "row") {
        event.channel = v.getInt32(e + r.channel, true);
        if (kind === "note") event.note = v.getInt32(e + r.note, true);
        event.instrument = v.getInt32(e + r.instrument, true);
      }
      out.push(event);
    }
    return out;
  }
}

// A float sample as the 16-bit value the library writes for it at full volume: the float is the
// mix over 32768, so the mix comes back exactly, and is clipped and rounded to nearest, ties to
// even, as the library rounds.
function s16(f) {
  let x = f * 32768;
  x = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
  let r = Math.round(x);
  if (r - x === 0.5 && (r & 1) !== 0) r -= 1;
  return r;
}

// One player pulled by an audio callback (a worklet node's, or a ScriptProcessor's), at the
// output's rate, in float. Commands come as messages ({type, id, ...}: load, play, pause,
// resume, stop, seek, loop, volume, gain, mute, solo, latency, close) and are answered with
// {type: "reply", id, ...} or {type: "error", id, reason}. Unasked it posts "position" (what is
// heard now, and the events handed out since), "ended" (the end of the last pass, once heard)
// and "record". `post(message)` sends to the page.
export class Puller {
  constructor(lib, rate, post) {
    this.lib = lib;
    this.x = lib.x;
    this.rate = rate;
    this.post = post;
    this.player = lib.create(rate, FORMAT_F32);
    this.buffer = this.x.malloc(PULL_MAX * 2 * 4);
    this.eventBuffer = this.x.malloc(EVENTS_MAX * lib.eventRecord.bytes);
    if (this.buffer === 0 || this.eventBuffer === 0) throw new Error("out of memory");
    this.loaded = false;
    this.closed = false;
    // Frames rendered but not yet handed to the output (a seek done while standing), interleaved.
    this.pending = new Float32Array(PULL_MAX * 2);
    this.pendingFrames = 0;
    // The output's own latency (the page measures it), and how much of it holds song frames.
    this.device = 0;
    this.inDevice = 0;
    this.lastFrames = 0;
    this.sincePost = Infinity;
    this.forget();
  }

  // What belongs to the song standing in the player.
  forget() {
    this.playing = false;
    this.paused = false;
    this.ended = false;  // the last pass has been rendered to its end
    this.endPosted = false;
    this.endAt = 0;
    this.fresh = true;  // nothing rendered since the start
    this.pendingFrames = 0;
    this.record = null;
    this.dropSeek("dropped: the song was stopped or another loaded");
    this.arrived = null;
  }

  dropSeek(reason) {
    if (this.seek) for (const id of this.seek.ids) this.post({type: "error", id, reason});
    this.seek = null;
  }

  command(m, when) {
    const x = this.x, p = this.player, id = m.id;
    const reply = (fields = {}) => this.post({type: "reply", id, ...fields});
    const refuse = (reason) => this.post({type: "error", id, reason});
    if (this.closed) return refuse("the player is closed");
    const unloaded = "no song is loaded: load one first";
    try {
      if (m.type === "load") {
        this.forget();
        this.loaded = false;
        this.lib.load(p, m.bytes || null);
        const info = this.lib.info(p);
        // The rows of the pass, found now with the load rather than inside a render callback by
        // the first seek past the pass.
        x.qxm_order_frame(p, 0);
        this.loaded = true;
        reply({info});
      } else if (m.type === "play") {
        if (!this.loaded) return refuse(unloaded);
        // Played to its end: from the start again.
        if (this.ended && !this.seek) {
          x.qxm_restart(p);
          this.forget();
        }
        if (m.record > 0 && this.fresh) this.record = {want: m.record * BLOCK, got: 0, sha: new Sha256()};
        this.playing = true;
        this.paused = false;
        reply({at: when});
      } else if (m.type === "pause") {
        if (this.playing) this.paused = true;
        reply({at: when});
      } else if (m.type === "resume") {
        this.paused = false;
        reply({at: when});
      } else if (m.type === "stop") {
        if (this.loaded) x.qxm_restart(p);
        this.forget();
        reply({at: when});
      } else if (m.type === "seek") {
        if (!this.loaded) return refuse(unloaded);
        if (typeof m.frame !== "number" || !Number.isFinite(m.frame) || m.frame < 0) return refuse(`no frame to seek to: ${m.frame}`);
        const frame = Math.floor(m.frame);
        // A seek to another frame starts afresh; those asked before it are answered with it.
        const ids = this.seek ? [...this.seek.ids, id] : [id];
        if (this.seek && this.seek.frame === frame) this.seek.ids = ids;
        else this.seek = {frame, ids, callbacks: 0, asked: when};
      } else if (m.type === "loop") {
        if (x.qxm_set_loop_count(p, m.count) < 0) return refuse(this.lib.error(p));
        reply();
      } else if (m.type === "volume") {
        x.qxm_set_volume(p, m.volume);
        reply();
      } else if (m.type === "separation") {
        if (x.qxm_set_separation(p, m.percent) < 0) return refuse(this.lib.error(p));
        reply();
      } else if (m.type === "gain") {
        if (x.qxm_set_gain_db(p, m.db) < 0) return refuse(this.lib.error(p));
        reply();
      } else if (m.type === "mute") {
        x.qxm_set_muted(p, m.mask | 0);
        reply({mask: x.qxm_muted(p) >>> 0});
      } else if (m.type === "solo") {
        x.qxm_set_solo(p, m.mask | 0);
        reply({mask: x.qxm_solo(p) >>> 0});
      } else if (m.type === "latency") {
        this.device = Math.max(0, Math.round(m.frames) || 0);
        reply();
      } else if (m.type === "close") {
        this.forget();
        this.closed = true;
        x.qxm_destroy(p);
        reply();
      } else {
        refuse(`no such command: ${m.type}`);
      }
    } catch (e) {
      refuse(e.message);
    }
  }

  // Fills the output's channels (up to PULL_MAX frames); when is the output time of their first
  // frame. False once the player is closed.
  render(outs, when) {
    if (this.closed) return false;
    const frames = Math.min(outs[0].length, PULL_MAX);
    // What was handed last is in the output's own buffer now, or has left it.
    this.inDevice = this.lastFrames > 0 ? Math.min(this.device, this.inDevice + this.lastFrames)
                                        : Math.max(0, this.inDevice - frames);
    if (this.seek) this.seekStep(frames);
    const n = this.playing && !this.paused ? this.pull(outs, frames, when) : 0;
    for (const channel of outs) channel.fill(0, n);
    this.lastFrames = n;
    if (this.loaded) this.report(when, frames, n);
    return true;
  }

  // Up to `frames` frames of the song into the output: what a seek left ready, then the player's.
  pull(outs, frames, when) {
    const x = this.x;
    const left = outs[0], right = outs.length > 1 ? outs[1] : null;
    let n = 0;
    if (this.pendingFrames > 0) {
      n = Math.min(frames, this.pendingFrames);
      for (let i = 0; i < n; ++i) {
        left[i] = this.pending[2 * i];
        if (right) right[i] = this.pending[2 * i + 1];
      }
      this.pending.copyWithin(0, 2 * n, 2 * this.pendingFrames);
      this.pendingFrames -= n;
    }
    if (n < frames) {
      const got = Number(x.qxm_render(this.player, this.buffer, BigInt(frames - n)));
      if (got < 0) {
        this.playing = false;
        this.post({type: "error", reason: this.lib.error(this.player)});
        return n;
      }
      const f = new Float32Array(x.memory.buffer, this.buffer, 2 * got);
      for (let i = 0; i < got; ++i) {
        left[n + i] = f[2 * i];
        if (right) right[n + i] = f[2 * i + 1];
      }
      if (got > 0 && this.ended && n + got === frames) {
        // A seek back, or a loop count set again, after the end.
        this.ended = false;
        this.endPosted = false;
      }
      n += got;
      if (n < frames && !this.ended) {
        this.ended = true;
        this.endAt = when + n / this.rate;
      }
    }
    if (n > 0) this.fresh = false;
    this.recordFrames(left, right, n);
    return n;
  }

  // One step of the seek under way; once it is there, the position is the new place's.
  seekStep(frames) {
    const x = this.x, p = this.player, s = this.seek;
    s.callbacks += 1;
    const done = x.qxm_seek_step(p, BigInt(s.frame), BigInt(SEEK_BLOCKS));
    if (done === 0) return;
    this.seek = null;
    if (done < 0) {
      const reason = this.lib.error(p);
      for (const id of s.ids) this.post({type: "error", id, reason});
      return;
    }
    this.ended = false;
    this.endPosted = false;
    this.record = null;  // the record is of the output from the song's start
    this.fresh = false;
    this.pendingFrames = 0;
    if (!this.playing || this.paused) {
      // Standing: the first frames of the new place are rendered now, so that the position is
      // where the seek went, and handed over first when it plays. What the output still held of
      // the old place is not counted.
      this.inDevice = 0;
      const got = Math.max(0, Number(x.qxm_render(p, this.buffer, BigInt(frames))));
      this.pending.set(new Float32Array(x.memory.buffer, this.buffer, 2 * got));
      this.pendingFrames = got;
    }
    this.arrived = s;
  }

  // The latency as the output holds it now, the seek's answer, the position and the events.
  report(when, frames, n) {
    const x = this.x, p = this.player;
    let force = false;
    if (this.arrived) {
      const s = this.arrived;
      this.arrived = null;
      // The first frame of the new place: the first handed over in this callback, or the first
      // waiting to be.
      x.qxm_set_latency(p, BigInt(n + this.pendingFrames));
      const landed = this.lib.position(p);
      const heard = this.playing && !this.paused;
      for (const id of s.ids) {
        this.post({type: "reply", id, frame: landed ? landed.frame : null, at: heard ? when : null, callbacks: s.callbacks,
                   blocks: SEEK_BLOCKS});
      }
      force = true;
    }
    const latency = n + this.inDevice + this.pendingFrames;
    x.qxm_set_latency(p, BigInt(latency));
    this.sincePost += frames;
    const events = this.lib.events(p, this.eventBuffer, EVENTS_MAX);
    if (force || events.length > 0 || this.sincePost >= POST_FRAMES) {
      this.sincePost = 0;
      const position = this.lib.position(p);
      // The block whose place the record gives. With nothing waiting to be heard the frame is the
      // next one to be heard, which at a block's end is the next block's first.
      if (position) position.block = Math.floor((latency === 0 && position.frame > 0 ? position.frame - 1 : position.frame) / BLOCK);
      this.post({type: "position", at: when, position, events,
                 state: this.ended ? "ended" : !this.playing ? "standing" : this.paused ? "paused" : "playing"});
    }
    if (this.ended && !this.endPosted && n === 0 && this.inDevice === 0 && this.pendingFrames === 0) {
      this.endPosted = true;
      this.post({type: "ended", at: this.endAt});
    }
  }

  // The first frames handed over from the song's start, as 16-bit PCM, into the record's hash.
  recordFrames(left, right, n) {
    const r = this.record;
    if (r === null || r.got >= r.want || n === 0) return;
    const k = Math.min(n, r.want - r.got);
    const bytes = new Uint8Array(4 * k);
    const v = new DataView(bytes.buffer);
    for (let i = 0; i < k; ++i) {
      v.setInt16(4 * i, s16(left[i]), true);
      v.setInt16(4 * i + 2, s16(right ? right[i] : left[i]), true);
    }
    r.sha.update(bytes);
    r.got += k;
    if (r.got === r.want) this.post({type: "record", hex: r.sha.hex(), blocks: r.want / BLOCK});
  }
}

// In the audio rendering thread (this file as an AudioWorklet module): a node is one player at
// the context's rate. It posts "ready", or "error" with the library's words when it cannot be.
if (typeof AudioWorkletProcessor === "function") {
  class QuorSound extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const post = (m) => this.port.postMessage(m);
      this.puller = null;
      try {
        this.puller = new Puller(Library.sync(options.processorOptions.module), sampleRate, post);
        post({type: "ready", rate: sampleRate});
      } catch (e) {
        post({type: "error", reason: e.message});
      }
      this.port.onmessage = (e) => {
        if (this.puller !== null) this.puller.command(e.data, currentTime);
      };
    }

    process(inputs, outputs) {
      return this.puller !== null && this.puller.render(outputs[0], currentTime);
    }
  }

  registerProcessor("quor-sound", QuorSound);
}
