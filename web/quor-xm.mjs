// SPDX-License-Identifier: MIT
// The XM player for any web page, as an ES module: the C library's API (include/quor-xm.h) on an
// AudioContext. Each QuorXm is one player (qxm_create) with a node of its own, at the context's
// rate, whatever it is; make as many as you like on one context. It plays in an AudioWorklet (a
// ScriptProcessor where a page has none), pulling the library in float. Keep it beside
// sound-worklet.js and quor-sound.wasm, which it finds next to itself.
//
//   import {QuorXm} from "./quor-xm.mjs";
//   const xm = await QuorXm.create(new AudioContext());
//   const info = await xm.load(await (await fetch("song.xm")).arrayBuffer());
//   xm.setLoopCount(0);                        // one pass, then "ended"
//   await xm.play();
//   xm.addEventListener("row", (e) => console.log(e.order, e.row));
//   xm.addEventListener("ended", () => console.log("done"));
//   requestAnimationFrame(function draw() { const p = xm.position(); ...; requestAnimationFrame(draw); });
//
// Refusals: every call that the player answers returns a promise, and a refused one rejects with
// an Error whose message says why in words, as qxm_error does ("no song is loaded: load one
// first", "seek wants a number of seconds, not NaN", the reason a module does not load). The
// calls that only set something (setVolume, setMuted, ...) throw such an Error at once for a value
// that is not a number, and otherwise take effect from the next block the player renders.
import {Library, Puller, SEEK_BLOCKS} from "./sound-worklet.js";

export {SEEK_BLOCKS};
export const BLOCK = 1024;

// The player's files are found beside this one, whatever page imports it.
const defaultWasm = new URL("quor-sound.wasm", import.meta.url).href;
const workletUrl = new URL("sound-worklet.js", import.meta.url).href;
const compiled = new Map();  // wasm address -> Promise of its compiled module
const worklets = new WeakMap();  // context -> Promise of its worklet module added

export function playerModule(url = defaultWasm) {
  if (!compiled.has(url)) {
    const name = url.replace(/^.*\//, "");
    const module = fetch(url).then((r) => {
      if (!r.ok) throw new Error(`${name}: ${r.status} ${r.statusText}`);
      return r.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    compiled.set(url, module);
    module.catch(() => { compiled.delete(url); });
  }
  return compiled.get(url);
}

function addWorklet(context) {
  if (!worklets.has(context)) {
    const added = context.audioWorklet.addModule(workletUrl);
    worklets.set(context, added);
    added.catch(() => worklets.delete(context));
  }
  return worklets.get(context);
}

// Bytes as an ArrayBuffer of their own (the caller keeps theirs); null for the built-in song.
function ownBytes(bytes) {
  if (bytes === null || bytes === undefined) return null;
  if (bytes instanceof ArrayBuffer) return bytes.slice(0);
  if (ArrayBuffer.isView(bytes)) return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  throw new TypeError("load wants an ArrayBuffer, a typed array or null (the built-in song)");
}

// A value as a refusal names it.
const shown = (value) => (typeof value === "string" ? JSON.stringify(value) : String(value));

function number(value, what) {
  if (typeof value !== "number" || Number.isNaN(value)) throw new TypeError(`${what} wants a number, not ${shown(value)}`);
  return value;
}

// An event of the song as the library hands it out, heard now: "row" {frame, order, pattern,
// row}, "note" {... channel, note, instrument}, "noteoff" {... channel, instrument}, "dropped"
// {count}.
export class QuorXmEvent extends Event {
  constructor(type, fields) {
    super(type);
    Object.assign(this, fields);
  }
}

export class QuorXm extends EventTarget {
  // A player on the audio context, its node connected to destination (the context's own by
  // default; null: the caller connects `node`). wasmUrl: where quor-sound.wasm is, when not
  // beside this file. Rejects with the library's words when the context's rate is outside 8000
  // to 192000, or when the player module cannot be fetched.
  static async create(context, {wasmUrl, destination} = {}) {
    if (!context || typeof context.createGain !== "function") throw new TypeError("QuorXm.create wants an AudioContext");
    const url = wasmUrl ? new URL(wasmUrl, document.baseURI).href : defaultWasm;
    const module = await playerModule(url);
    const xm = new QuorXm(context);
    if (context.audioWorklet) {
      await addWorklet(context);
      const node = new AudioWorkletNode(context, "quor-sound", {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: {module},
      });
      node.port.onmessage = (e) => xm.receive(e.data);
      xm.node = node;
      xm.send = (m, transfer = []) => node.port.postMessage(m, transfer);
    } else {
      // No worklet (not a secure context): the same player on this thread, fed by a
      // ScriptProcessor with its largest buffer (4096 frames, about 93 ms). It plays on while the
      // tab is hidden but may gap while this thread is busy.
      const lib = await Library.instantiate(module);
      let puller = null;
      const post = (m) => queueMicrotask(() => xm.receive(m));
      try {
        puller = new Puller(lib, context.sampleRate, post);
        post({type: "ready", rate: context.sampleRate});
      } catch (e) {
        post({type: "error", reason: e.message});
      }
      const node = context.createScriptProcessor(4096, 0, 2);
      node.onaudioprocess = (e) => {
        const out = e.outputBuffer;
        if (puller === null || !puller.render([out.getChannelData(0), out.getChannelData(1)], e.playbackTime)) {
          node.onaudioprocess = null;
        }
      };
      xm.node = node;
      xm.send = (m) => { if (puller !== null) puller.command(m, context.currentTime); };
    }
    await xm.ready;
    if (destination !== null) xm.node.connect(destination || context.destination);
    xm.watchLatency();
    return xm;
  }

  constructor(context) {
    super();
    this.context = context;
    this.node = null;
    this.rate = context.sampleRate;
    this.info = null;  // what the last load said of its song (see load)
    this.loaded = false;
    this.asked = new Map();  // id -> {resolve, reject}
    this.next = 1;
    this.heard = {position: null, state: "standing", ended: false};
    this.masks = {muted: 0, solo: 0};
    this.latencyTimer = 0;
    this.ready = new Promise((resolve, reject) => { this.settle = {resolve, reject}; });
  }

  receive(m) {
    if (m.type === "ready") {
      this.settle.resolve();
    } else if (m.type === "reply" || (m.type === "error" && m.id !== undefined)) {
      const asked = this.asked.get(m.id);
      if (!asked) return;
      this.asked.delete(m.id);
      if (m.type === "reply") asked.resolve(m);
      else asked.reject(new Error(m.reason));
    } else if (m.type === "error") {
      this.settle.reject(new Error(m.reason));
      this.dispatchEvent(new QuorXmEvent("error", {reason: m.reason}));
    } else if (m.type === "position") {
      this.heard = {position: m.position, state: m.state, ended: this.heard.ended && m.state === "ended", at: m.at};
      for (const e of m.events) this.dispatchEvent(new QuorXmEvent(e.kind, e));
    } else if (m.type === "ended") {
      this.heard = {...this.heard, ended: true};
      this.dispatchEvent(new QuorXmEvent("ended", {at: m.at}));
    } else if (m.type === "record") {
      this.dispatchEvent(new QuorXmEvent("record", {hex: m.hex, blocks: m.blocks}));
    }
  }

  // A command to the player; resolves with its answer, rejects with its refusal.
  ask(message, transfer = []) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.asked.set(id, {resolve, reject});
      this.send({...message, id}, transfer);
    });
  }

  // The output's latency, as the context measures it, for the player's positions and events.
  watchLatency() {
    const tell = () => {
      const c = this.context;
      const seconds = (c.outputLatency || 0) + (c.baseLatency || 0);
      const frames = Math.round(seconds * this.rate);
      if (frames !== this.latency) {
        this.latency = frames;
        this.send({type: "latency", frames});
      }
    };
    tell();
    if (typeof setInterval === "function") this.latencyTimer = setInterval(tell, 1000);
  }

  // The module (an ArrayBuffer or a typed array, copied; null: the built-in song) in place of
  // whatever was loaded, standing at its start. Resolves with qxm_get_info's facts: {title,
  // tracker, channels, headerChannels, patterns, instruments, songLength, restartPosition, speed,
  // bpm, linearFrequencies, durationFrames (one pass at this player's rate), durationCapped,
  // truncated, warning, rate, format ("xm", "mod", "s3m" or "it"), instrumentList: [{name, samples:
  // [name]}]}. Rejects with the library's reason when it does not load; nothing is loaded then.
  async load(bytes) {
    const own = ownBytes(bytes);
    this.loaded = false;
    this.info = null;
    this.heard = {position: null, state: "standing", ended: false};
    const {info} = await this.ask({type: "load", bytes: own}, own ? [own] : []);
    this.info = info;
    this.loaded = true;
    return info;
  }

  // Plays from where the song stands (its start, or where a seek put it; once it has ended, its
  // start again). record: the first that many blocks (1024 frames) handed to the output from
  // the song's start are hashed as 16-bit PCM (SHA-256) and told in a "record" event {hex,
  // blocks}, to check a browser against quor-xm render --blocks. Rejects before any load.
  async play({record = 0} = {}) {
    if (!this.loaded) throw new Error("no song is loaded: load one first");
    this.heard = {...this.heard, ended: false};
    await this.ask({type: "play", record});
  }

  pause() { return this.ask({type: "pause"}).then((m) => m.at); }
  resume() { return this.ask({type: "resume"}).then((m) => m.at); }

  // Back to the song's start, silent until play.
  async stop() {
    this.heard = {position: null, state: "standing", ended: false};
    await this.ask({type: "stop"});
  }

  // To a song frame (at this player's rate), exactly, as qxm_seek: what follows is what playing
  // from the start would give there. The old place plays on meanwhile; the seek runs at most
  // SEEK_BLOCKS blocks of the song dry per render callback, so it never holds up another player.
  // Resolves once it is done with {frame, at, callbacks}: the frame it went to (a frame past the
  // last pass lands at its end, one beyond a song's loop within the loop), the output time of
  // its first frame (null when standing: heard from the next play or resume) and the callbacks
  // it took. A later seek answers an earlier one still under way.
  async seekFrame(frame) {
    if (typeof frame !== "number" || !Number.isFinite(frame)) throw new Error(`seek wants a song frame, not ${shown(frame)}`);
    if (!this.loaded) throw new Error("no song is loaded: load one first");
    const m = await this.ask({type: "seek", frame: Math.max(0, Math.floor(frame))});
    return {frame: m.frame, at: m.at, callbacks: m.callbacks};
  }

  // The same in seconds of song time, to the frame at or before it.
  async seek(seconds) {
    if (typeof seconds !== "number" || !Number.isFinite(seconds)) throw new Error(`seek wants a number of seconds, not ${shown(seconds)}`);
    return this.seekFrame(Math.floor(Math.max(0, seconds) * this.rate));
  }

  // As qxm_set_loop_count: -1 forever (the default), 0 one pass, N one pass and N more turns of
  // the song's loop. Once the last pass has been heard, "ended".
  setLoopCount(count) {
    number(count, "setLoopCount");
    return this.ask({type: "loop", count: Math.trunc(count)});
  }

  // Master volume 0..64 (64 full scale), as quor-xm --volume; and a gain in dB (-100..+24).
  setVolume(volume) {
    number(volume, "setVolume");
    return this.ask({type: "volume", volume: Math.round(Math.min(64, Math.max(0, volume)))});
  }

  setGainDb(db) {
    number(db, "setGainDb");
    return this.ask({type: "gain", db});
  }

  // MOD's stereo separation in percent, 0..100 (50 by default), as qxm_set_separation: the next
  // load takes it; XM and S3M play their own panning.
  setSeparation(percent) {
    number(percent, "setSeparation");
    return this.ask({type: "separation", percent: Math.round(Math.min(100, Math.max(0, percent)))});
  }

  // Channels left out of the sound (bit k: channel k from 0), and channels heard alone while any
  // is set, as qxm_set_muted and qxm_set_solo; both stay from song to song.
  setMuted(mask) {
    this.masks.muted = number(mask, "setMuted") >>> 0;
    return this.ask({type: "mute", mask: this.masks.muted});
  }

  setSolo(mask) {
    this.masks.solo = number(mask, "setSolo") >>> 0;
    return this.ask({type: "solo", mask: this.masks.solo});
  }

  muted() { return this.masks.muted; }
  solo() { return this.masks.solo; }

  // The names of instrument i (1-based) and of its sample k, "" when there is none.
  instrumentName(i) {
    const entry = this.info && this.info.instrumentList[i - 1];
    return entry ? entry.name : "";
  }

  sampleName(i, k) {
    const entry = this.info && this.info.instrumentList[i - 1];
    return entry && k >= 1 && k <= entry.samples.length ? entry.samples[k - 1] : "";
  }

  // What is heard now, the output's latency counted, as qxm_get_position: {frame, seconds,
  // block, order, pattern, row, tick, speed, bpm, channels, channel: [{note, instrument,
  // volume, level}], left, right, state, ended}; the place is absent before anything is heard.
  // frame is the song frame to be heard next; the place (order to channel) is what sounds at
  // the end of the block of 1024 frames heard, `block`; left and right are that block's mean
  // levels (0..32768); state "playing", "paused", "standing" or "ended"; ended once the end of
  // the last pass has been heard.
  position() {
    const {position: p, state, ended} = this.heard;
    if (p === null) return {frame: 0, seconds: 0, left: 0, right: 0, state, ended};
    const {levels, timeMs, ...place} = p;
    return {...place, seconds: p.frame / this.rate, left: levels >>> 16, right: levels & 0xffff, state, ended};
  }

  // The player and its node go; the QuorXm is not used again.
  async destroy() {
    clearInterval(this.latencyTimer);
    try {
      await this.ask({type: "close"});
    } finally {
      this.node.disconnect();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Players on this thread, for work that is not heard: the page gets a turn now and then while it
// goes on.

let ownLibrary = null;
function library() {
  if (ownLibrary === null) {
    ownLibrary = playerModule().then((m) => Library.instantiate(m));
    ownLibrary.catch(() => { ownLibrary = null; });
  }
  return ownLibrary;
}
const breathe = () => new Promise((r) => setTimeout(r, 0));

// A player of its own for f(lib, player), destroyed after.
async function withPlayer(rate, format, f) {
  const lib = await library();
  const player = lib.create(rate, format);
  try {
    return await f(lib, player);
  } finally {
    lib.x.qxm_destroy(player);
  }
}

// What a page shows of a module besides its sound (an ArrayBuffer; null: the built-in song), at
// `rate`: {info (as QuorXm.load gives it), bytes (the file's size), orders, patterns: [{rows,
// cells}] (5 bytes a cell: note, instrument, volume column, effect, parameter; rows of
// info.channels cells), orderFrames: [{order, frame}] where each order position is first heard
// in one pass, text: quor-xm info's text for it}. Rejects with the library's reason for a module
// that does not load.
export async function readSong(bytes, rate = 44100) {
  const own = ownBytes(bytes);
  return withPlayer(rate, 1, (lib, player) => {
    lib.load(player, own);
    const info = lib.info(player);
    const {orders, patterns} = lib.cells(player, info);
    const size = own ? own.byteLength : lib.x.quor_song_size();
    return {info, bytes: size, orders, patterns, orderFrames: lib.orderFrames(player, info),
            text: lib.text(lib.x.quor_info_text(player, BigInt(size)))};
  });
}

// A number of frames at `rate` as M:SS.s, to the nearest tenth of a second, as quor-xm writes
// times. Resolves with the text.
export async function clockText(frames, rate = 44100) {
  const lib = await library();
  return lib.text(lib.x.quor_clock_text(BigInt(Math.max(0, Math.round(number(frames, "clockText")))), number(rate, "clockText")));
}

// The bytes quor-xm render writes for a module (an ArrayBuffer; null: the built-in song) by
// default: a RIFF WAVE file of one pass in whole blocks of 1024 frames, 44100 Hz 16-bit stereo,
// full volume, from a player made for it. Resolves with a Blob of type audio/wav;
// `progress(done, all)` is told in blocks. Rejects with the library's reason for a module that
// does not load.
export async function renderWav(bytes, progress = () => {}) {
  const own = ownBytes(bytes);
  const parts = await withPlayer(44100, 0, async (lib, player) => {
    const x = lib.x;
    lib.load(player, own);
    const {durationFrames} = lib.info(player);
    // Whole blocks, the last one's frames past the pass as the song goes on; a RIFF file counts
    // its size in 32 bits, as render limits it.
    const blocks = Math.min(Math.ceil(durationFrames / BLOCK), 1048575);
    x.qxm_set_loop_count(player, -1);
    const data = blocks * BLOCK * 4;
    // Gathered into parts of a few MB: the host keeps fewer, larger pieces.
    const per = 1024;
    const at = x.malloc(per * BLOCK * 4);
    if (at === 0) throw new Error("out of memory");
    const out = [];
    try {
      // quor-xm render's own header: 16-bit stereo at 44100 Hz.
      x.quor_wave_header(at, 44100, 2, 0, data);
      out.push(new Uint8Array(x.memory.buffer, at, 44).slice());
      for (let done = 0; done < blocks;) {
        const n = Math.min(per, blocks - done);
        const got = Number(x.qxm_render(player, at, BigInt(n * BLOCK)));
        if (got !== n * BLOCK) throw new Error(got < 0 ? lib.error(player) : "the song ended before its pass");
        out.push(new Uint8Array(x.memory.buffer, at, n * BLOCK * 4).slice());
        done += n;
        progress(done, blocks);
        await breathe();
      }
    } finally {
      x.free(at);
    }
    return out;
  });
  return new Blob(parts, {type: "audio/wav"});
}
