// SPDX-License-Identifier: MIT
// The sound of both pages: an AudioContext at 44100 Hz whose AudioWorklet runs the player
// module (sound-worklet.js, quor-sound.wasm). The page only sends commands and receives the
// song time, levels and position record, which it shows when the output actually plays them. Without an
// AudioWorklet (a page not served over https or from localhost) the player runs on the page's
// thread from a ScriptProcessor instead.

// The player's files are found beside this one, whatever page imports it.
const defaultWasm = new URL("quor-sound.wasm", import.meta.url).href;
const workletUrl = new URL("sound-worklet.js", import.meta.url).href;
const compiled = new Map();  // wasm address -> Promise of its compiled module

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

export class Sound {
  // Made from a user's gesture where the browser wants one: the context is created and resumed
  // at once, the rest follows. A caller's own context (at 44100 Hz) and player module may be
  // given instead.
  constructor({context = null, wasmUrl = defaultWasm} = {}) {
    const Context = window.AudioContext || window.webkitAudioContext;
    this.context = context || (Context ? new Context({sampleRate: 44100, latencyHint: "playback"}) : null);
    if (this.context) this.context.resume().catch(() => {});
    this.wasmUrl = wasmUrl;
    this.node = null;
    this.blocks = [];  // {at, time, levels, position} not yet heard, oldest first
    this.heardBlock = {time: 0, levels: 0, position: null};
    this.onrecord = null;
    this.onended = null;  // told when a single pass has been handed over to its end
    this.generation = 0;  // a newer play replaces one still starting
    this.receive = () => {};
    this.send = () => {};
    this.abandon = () => {};
  }

  // Whether the browser lets sound start now (it may want a gesture first).
  running() {
    return this.context !== null && this.context.state === "running";
  }

  // Resolves once the context runs or after ms milliseconds, whichever is first.
  async waitRunning(ms) {
    if (this.context === null || this.running()) return this.running();
    await Promise.race([this.context.resume().catch(() => {}), new Promise((r) => setTimeout(r, ms))]);
    return this.running();
  }

  // Plays bytes (an ArrayBuffer holding a module) or, without them, the built-in song; once: only
  // one pass of it, as quor-xm play does, else round and round. Resolves with {title, warning,
  // passFrames, capped}: what quor-xm warns of for the file ("" when nothing), and with once or
  // facts the length of the pass and whether it was cut at an hour. With facts also {facts,
  // channels, orders, patterns}: quor-xm info's text, the order table and each pattern's {rows,
  // cells} (5 bytes a cell, null for an empty pattern). Rejects with the player's reason when
  // the module does not play.
  async play(bytes, {recordBlocks = 0, once = false, facts = false} = {}) {
    if (this.context === null) throw new Error("this browser has no Web Audio");
    const mine = ++this.generation;
    const module = await playerModule(this.wasmUrl);
    this.stop();
    if (mine !== this.generation) throw new Error("replaced by a newer song");
    const started = new Promise((resolve, reject) => {
      this.abandon = reject;
      this.receive = (m) => {
        if (m.type === "playing") resolve(m);
        else if (m.type === "error") reject(new Error(m.reason));
        else if (m.type === "block") this.queue(m);
        else if (m.type === "ended") {
          this.queue({at: m.at, time: this.lastTime(), levels: 0, position: null, ended: true});
          if (this.onended) this.onended(m.at);
        }
        else if (m.type === "record" && this.onrecord) this.onrecord(m.hex, m.blocks);
      };
    });
    const {node, send} = this.context.audioWorklet ? await this.workletNode(module, recordBlocks)
                                                   : await this.scriptNode(module, recordBlocks);
    if (mine !== this.generation) throw new Error("replaced by a newer song");
    this.node = node;
    this.send = send;
    this.blocks = [];
    this.heardBlock = {time: 0, levels: 0, position: null};
    this.node.connect(this.context.destination);
    this.send(bytes ? {type: "play", bytes, once, facts} : {type: "play", once, facts}, bytes ? [bytes] : []);
    try {
      return await started;
    } catch (e) {
      this.stop();
      throw e;
    }
  }

  // The player in the audio rendering thread.
  async workletNode(module, recordBlocks) {
    if (!this.workletLoaded) {
      await this.context.audioWorklet.addModule(workletUrl);
      this.workletLoaded = true;
    }
    const node = new AudioWorkletNode(this.context, "quor-sound", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: {module, recordBlocks},
    });
    node.port.onmessage = (e) => { if (this.node === node) this.receive(e.data); };
    return {node, send: (m, transfer = []) => node.port.postMessage(m, transfer)};
  }

  // Without an AudioWorklet: the same player on this thread, fed by a ScriptProcessor with its
  // largest buffer (4096 frames, about 93 ms), which it fills from the ring's 16 blocks ahead.
  // It plays on while the tab is hidden but may gap while this thread is busy.
  async scriptNode(module, recordBlocks) {
    const {Player} = await import("./sound-worklet.js");
    let node = null;
    const player = new Player(recordBlocks, (m) => { if (this.node === node) this.receive(m); });
    player.attach(await WebAssembly.instantiate(module, player.imports));
    node = this.context.createScriptProcessor(4096, 0, 2);
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer;
      if (!player.render([out.getChannelData(0), out.getChannelData(1)], e.playbackTime)) node.onaudioprocess = null;
    };
    return {node, send: (m) => player.command({...m, when: this.context.currentTime})};
  }

  pause() {
    if (this.node) this.send({type: "pause"});
  }

  resume() {
    if (this.node) this.send({type: "resume"});
  }

  // Song time ms (whole blocks, rounded down), reached exactly: heard once the blocks already
  // handed over have played.
  seek(ms) {
    if (this.node) this.send({type: "seek", ms});
  }

  // Whether the song ends after one pass (else it plays on from its restart position).
  once(on) {
    if (this.node) this.send({type: "once", on});
  }

  // 0..64, as the player's volume.
  volume(v) {
    if (this.node) this.send({type: "volume", volume: v});
  }

  stop() {
    this.abandon(new Error("stopped"));
    const node = this.node;
    if (node === null) return;
    this.node = null;
    this.send({type: "stop"});
    node.disconnect();
    this.receive = () => {};
    this.blocks = [];
    this.heardBlock = {time: 0, levels: 0, position: null};
  }

  // Blocks wait to be heard; a page that does not ask (a hidden tab) keeps only the latest.
  queue(block) {
    this.blocks.push(block);
    while (this.blocks.length > 256) this.heardBlock = this.blocks.shift();
  }

  // The song time of the newest block handed over.
  lastTime() {
    return this.blocks.length > 0 ? this.blocks[this.blocks.length - 1].time : this.heardBlock.time;
  }

  // The song time (ms), levels (left << 16 | right) and position record (see Player.position) of
  // what the speakers play now: the newest
  // block whose output time has been reached, output latency included. `ended` is set on it
  // once the last frame of a single pass has been heard.
  heard() {
    const c = this.context;
    if (c === null || this.node === null) return this.heardBlock;
    let now = c.currentTime - (c.outputLatency || 0) - (c.baseLatency || 0);
    if (c.getOutputTimestamp) {
      const stamp = c.getOutputTimestamp();
      if (stamp.contextTime > 0) now = stamp.contextTime;
    }
    while (this.blocks.length > 0 && this.blocks[0].at <= now) this.heardBlock = this.blocks.shift();
    return this.heardBlock;
  }
}

// A player instance on this thread, apart from the one that plays: its work never touches the
// sound, and the page gets a turn now and then while it goes on.
async function ownPlayer() {
  const {Player} = await import("./sound-worklet.js");
  const player = new Player(0, () => {});
  player.attach(await WebAssembly.instantiate(await playerModule(), player.imports));
  return player;
}
const breathe = () => new Promise((r) => setTimeout(r, 0));

// The bytes quor-xm render writes for a module (an ArrayBuffer; none: the built-in song), one
// pass at full volume. Resolves with a Blob of type audio/wav; `progress(done, all)` is told in
// blocks. Rejects with quor-xm's reason for a module that does not load.
export async function renderWav(bytes, progress = () => {}) {
  const parts = await (await ownPlayer()).wav(bytes, (done, all) => {
    progress(done, all);
    return breathe();
  });
  return new Blob(parts, {type: "audio/wav"});
}

// Where each order of a module's pass is reached: [{order, block}] (see Player.timeline).
export async function orderTimeline(bytes) {
  return (await ownPlayer()).timeline(bytes, breathe);
}
