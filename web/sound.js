// The sound of both pages: an AudioContext at 44100 Hz whose AudioWorklet runs the player
// module (sound-worklet.js, quor-sound.wasm). The page only sends commands and receives the
// song time and levels, which it shows when the output actually plays them.

let compiled = null;

function playerModule() {
  if (compiled === null) {
    compiled = fetch("quor-sound.wasm").then((r) => {
      if (!r.ok) throw new Error(`quor-sound.wasm: ${r.status} ${r.statusText}`);
      return r.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

export class Sound {
  // Made from a user's gesture where the browser wants one: the context is created and resumed
  // at once, the rest follows.
  constructor() {
    const Context = window.AudioContext || window.webkitAudioContext;
    this.context = Context ? new Context({sampleRate: 44100, latencyHint: "playback"}) : null;
    if (this.context) this.context.resume().catch(() => {});
    this.node = null;
    this.blocks = [];  // {at, time, levels} not yet heard, oldest first
    this.heardBlock = {time: 0, levels: 0};
    this.onrecord = null;
    this.onstop = null;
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

  // Plays bytes (an ArrayBuffer holding a module) or, without them, the built-in song. Resolves
  // with the title; rejects with the player's reason when the module does not play.
  async play(bytes, {recordBlocks = 0} = {}) {
    if (this.context === null) throw new Error("this browser has no Web Audio");
    if (!this.context.audioWorklet) throw new Error("this browser has no AudioWorklet (the page needs https or localhost)");
    const module = await playerModule();
    if (!this.workletLoaded) {
      await this.context.audioWorklet.addModule("sound-worklet.js");
      this.workletLoaded = true;
    }
    this.stop();
    const node = new AudioWorkletNode(this.context, "quor-sound", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: {module, recordBlocks},
    });
    this.node = node;
    this.blocks = [];
    this.heardBlock = {time: 0, levels: 0};
    const started = new Promise((resolve, reject) => {
      node.port.onmessage = (e) => {
        const m = e.data;
        if (m.type === "playing") resolve(m.title);
        else if (m.type === "error") reject(new Error(m.reason));
        else if (m.type === "block") this.queue(m);
        else if (m.type === "record" && this.onrecord) this.onrecord(m.hex, m.blocks);
      };
    });
    node.connect(this.context.destination);
    node.port.postMessage(bytes ? {type: "play", bytes} : {type: "play"}, bytes ? [bytes] : []);
    try {
      return await started;
    } catch (e) {
      this.stop();
      throw e;
    }
  }

  // Blocks wait to be heard; a page that does not ask (a hidden tab) keeps only the latest.
  queue(block) {
    this.blocks.push(block);
    while (this.blocks.length > 256) this.heardBlock = this.blocks.shift();
  }

  pause() {
    if (this.node) this.node.port.postMessage({type: "pause"});
  }

  resume() {
    if (this.node) this.node.port.postMessage({type: "resume"});
  }

  // 0..64, as the player's volume.
  volume(v) {
    if (this.node) this.node.port.postMessage({type: "volume", volume: v});
  }

  stop() {
    const node = this.node;
    if (node === null) return;
    this.node = null;
    node.port.postMessage({type: "stop"});
    node.disconnect();
    node.port.onmessage = null;
    this.blocks = [];
    this.heardBlock = {time: 0, levels: 0};
  }

  // The song time (ms) and levels (left << 16 | right) of what the speakers play now: the newest
  // block whose output time has been reached, output latency included.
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
