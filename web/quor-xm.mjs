// SPDX-License-Identifier: MIT
// The XM player for any web page, as an ES module: load a module's bytes, play, pause, seek and
// read what is heard now. It plays in an AudioWorklet (a ScriptProcessor where a page has none)
// and gives the samples quor-xm render writes. Keep it beside sound.js, sound-worklet.js and
// quor-sound.wasm, which it finds next to itself.
//
//   import {QuorXm} from "./quor-xm.mjs";
//   const xm = await QuorXm.create(new AudioContext({sampleRate: 44100}));
//   xm.load(await (await fetch("song.xm")).arrayBuffer());
//   const {title} = await xm.play();
//   xm.addEventListener("ended", () => console.log("done"));
//   requestAnimationFrame(function draw() { const p = xm.position(); ...; requestAnimationFrame(draw); });
//
// One player per QuorXm; each plays one song at a time. The player page is built on it too.
import {Sound, orderTimeline, playerModule, renderWav} from "./sound.js";

export {Sound, orderTimeline, renderWav};

export class QuorXm extends EventTarget {
  // An audio context at 44100 Hz (the player's rate: any other would change the song's pitch
  // and tempo); wasmUrl: where quor-sound.wasm is, when not beside this file. Rejects when the
  // context is at another rate or the player module cannot be fetched.
  static async create(audioContext, {wasmUrl} = {}) {
    if (!audioContext || audioContext.sampleRate !== 44100) {
      throw new Error(`the player wants an AudioContext at 44100 Hz${audioContext ? `, not ${audioContext.sampleRate}` : ""}`);
    }
    const sound = new Sound({context: audioContext, ...(wasmUrl ? {wasmUrl: new URL(wasmUrl, document.baseURI).href} : {})});
    await playerModule(sound.wasmUrl);
    return new QuorXm(sound);
  }

  constructor(sound) {
    super();
    this.sound = sound;
    this.bytes = null;
    this.watch = 0;
    sound.onrecord = (hex, blocks) => this.dispatchEvent(Object.assign(new Event("record"), {hex, blocks}));
    sound.onended = () => this.awaitEnd();
  }

  // The module to play next: an ArrayBuffer or a typed array (copied, the caller keeps it), or
  // null for the built-in song. Whether it plays is known from play().
  load(bytes) {
    if (bytes === null || bytes === undefined) this.bytes = null;
    else if (bytes instanceof ArrayBuffer) this.bytes = bytes.slice(0);
    else if (ArrayBuffer.isView(bytes)) this.bytes = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    else throw new TypeError("load wants an ArrayBuffer, a typed array or null");
  }

  // Plays the loaded module from its start, in place of what plays. loop: round and round from
  // its restart position, else one pass and an "ended" event once its last frame is heard.
  // record: the first that many blocks (of 1024 frames) handed to the output are hashed (SHA-256
  // of their 16-bit PCM) and told in a "record" event {hex, blocks}, to check a browser against
  // quor-xm render --blocks. Resolves with {title, warning, passFrames}; rejects with quor-xm's
  // reason when the module does not play.
  async play({loop = false, record = 0} = {}) {
    clearInterval(this.watch);
    const bytes = this.bytes === null ? null : this.bytes.slice(0);
    const {title, warning, passFrames} = await this.sound.play(bytes, {once: !loop, recordBlocks: record});
    return {title, warning, passFrames};
  }

  pause() { this.sound.pause(); }
  resume() { this.sound.resume(); }

  stop() {
    clearInterval(this.watch);
    this.sound.stop();
  }

  // Song time in seconds, to the block (1024 frames) at or before it; exact: what follows is
  // what quor-xm render --start gives from there.
  seek(seconds) { this.sound.seek(Math.max(0, seconds) * 1000); }

  // Loop on or off while it plays.
  loop(on) { this.sound.once(!on); }

  // 0 (silent) to 1 (full), in the player's 65 steps.
  volume(v) { this.sound.volume(Math.round(Math.min(1, Math.max(0, Number(v) || 0)) * 64)); }

  // What the speakers play now, output latency counted: {seconds, order, pattern, row, tick,
  // speed, bpm, channel: [{note, instrument, volume, level}], left, right, ended}; the place is
  // absent before the first block is heard and once a pass has ended. left and right are mean
  // levels, 0..32767.
  position() {
    const h = this.sound.heard();
    return {seconds: h.time / 1000, ...(h.position || {}), left: h.levels >>> 16, right: h.levels & 0xffff,
            ended: h.ended === true};
  }

  // The end is posted when it is handed over; the event waits until it is heard.
  awaitEnd() {
    clearInterval(this.watch);
    this.watch = setInterval(() => {
      if (!this.sound.heard().ended) return;
      clearInterval(this.watch);
      this.dispatchEvent(new Event("ended"));
    }, 20);
  }
}
