// SPDX-License-Identifier: MIT
// The intro page: a start screen (browsers let sound start only after a gesture), then the
// splash and the frame loop with the song, as the program runs them; Escape comes back here.
// Test views: ?frame=N and ?splash=T show one picture still, ?record=S reports the sound's hash.
import {QuorXm} from "./quor-xm.mjs";

const canvas = document.getElementById("screen");
const startScreen = document.getElementById("start");
const message = document.getElementById("message");
const params = new URLSearchParams(location.search);

function say(text) {
  message.textContent = text;
  message.hidden = false;
  console.error(text);
}

// The largest whole scale that fits the window; below 640x480, scaled down to fit.
function layout() {
  if (document.body.classList.contains("still")) return;
  const w = window.innerWidth, h = window.innerHeight;
  const fit = Math.min(w / 640, h / 480);
  const k = fit >= 1 ? Math.floor(fit) : fit;
  canvas.style.width = `${640 * k}px`;
  canvas.style.height = `${480 * k}px`;
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

// A whole number in text, or NaN.
function whole(text) {
  return /^[0-9]{1,9}$/.test(text) ? Number(text) : NaN;
}

// Seconds as a plain decimal number, or NaN.
function seconds(text) {
  return /^[0-9]+(\.[0-9]+)?$/.test(text) ? Number(text) : NaN;
}

function nextFrame() {
  return new Promise((r) => requestAnimationFrame(r));
}

async function stillView(intro) {
  document.body.classList.add("still");
  if (intro._quor_intro_open() === 0) return say("the canvas cannot be used");
  intro._quor_still_begin();
  let what;
  if (params.has("frame")) {
    const n = whole(params.get("frame"));
    if (!(n >= 1)) return say("frame wants a whole number N >= 1");
    // A long way in is composed in slices, so that the page stays responsive meanwhile.
    while (intro._quor_still_frames(n, 0.05) === 0) await new Promise((r) => setTimeout(r, 0));
    what = `frame ${n}`;
  } else {
    const t = seconds(params.get("splash"));
    if (!(t >= 0 && t < 8)) return say("splash wants seconds T with 0 <= T < 8");
    intro._quor_still_splash(t);
    what = `splash ${params.get("splash")}`;
  }
  // A tab hidden while the picture was drawn shows it once it is shown.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") intro._quor_present();
  });
  await nextFrame();
  document.documentElement.dataset.quor = "shown";
  console.log(`${what} shown`);
}

// The intro's sound: the song round and round from its start, on a context at 44100 Hz, the
// program's own rate. The context is made at once (it may wait for a gesture), the player on it
// at the first start.
class Sound {
  constructor() {
    const Context = window.AudioContext || window.webkitAudioContext;
    this.context = Context ? new Context({sampleRate: 44100, latencyHint: "playback"}) : null;
    this.xm = null;
    this.live = 0;  // a stop or a newer start ends an older one
  }

  // Resolves once the context runs or after ms milliseconds, whichever is first.
  async waitRunning(ms) {
    if (this.context === null) return false;
    if (this.context.state !== "running") {
      await Promise.race([this.context.resume().catch(() => {}), new Promise((r) => setTimeout(r, ms))]);
    }
    return this.context.state === "running";
  }

  // The song from its start; record > 0: the hash of that many blocks is logged.
  async start(record) {
    if (this.context === null) throw new Error("this browser has no Web Audio");
    const mine = ++this.live;
    this.context.resume().catch(() => {});
    if (this.xm === null) {
      this.xm = await QuorXm.create(this.context);
      this.xm.addEventListener("record", (e) => console.log(`pcm-sha256 ${e.hex} blocks ${e.blocks}`));
    }
    await this.xm.stop();
    if (mine !== this.live) return;
    await this.xm.load(null);
    await this.xm.setLoopCount(-1);
    if (mine === this.live) await this.xm.play({record});
  }

  stop() {
    ++this.live;
    if (this.xm !== null) this.xm.stop().catch(() => {});
    // Nothing to play until the next start.
    if (this.context) this.context.suspend().catch(() => {});
  }
}

function running(intro) {
  let sound = null;
  let loop = 0;
  let live = false;
  const record = params.has("record") ? seconds(params.get("record")) : null;
  if (record !== null && !(record > 0)) {
    say("record wants seconds S > 0");
    return;
  }

  function tick() {
    if (!live) return;
    intro._quor_intro_tick();
    loop = requestAnimationFrame(tick);
  }

  function start() {
    if (live) return;
    if (intro._quor_intro_open() === 0) return say("the canvas cannot be used");
    live = true;
    startScreen.hidden = true;
    if (sound === null) sound = new Sound();
    // Without sound the intro runs silent, as the program does without a sound device.
    const blocks = record !== null ? Math.ceil(record * 44100 / 1024) : 0;
    sound.start(blocks).catch((e) => console.warn(`no sound: ${e.message}`));
    intro._quor_intro_begin();
    loop = requestAnimationFrame(tick);
  }

  function stop() {
    if (!live) return;
    live = false;
    cancelAnimationFrame(loop);
    if (sound !== null) sound.stop();
    intro._quor_intro_close();
    startScreen.hidden = false;
  }

  startScreen.addEventListener("click", start);
  startScreen.addEventListener("touchend", (e) => {
    e.preventDefault();
    start();
  });
  window.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      stop();
    } else if (e.key === "f" || e.key === "F") {
      toggleFullscreen();
      start();
    } else if (!live && !e.ctrlKey && !e.altKey && !e.metaKey) {
      start();
    } else {
      return;
    }
    e.preventDefault();
  });
  window.addEventListener("dblclick", toggleFullscreen);
  // A record view in a browser that wants a gesture for sound: any click lets it start.
  window.addEventListener("pointerdown", () => {
    if (sound !== null && sound.context && sound.context.state === "suspended") sound.context.resume().catch(() => {});
  });

  // Where the browser allows sound without a gesture (or for a record), the intro starts at once.
  sound = new Sound();
  sound.waitRunning(300).then((allowed) => {
    if (allowed || record !== null) start();
    else if (!live) startScreen.hidden = false;
  });
}

window.addEventListener("resize", layout);
document.addEventListener("fullscreenchange", layout);
layout();

QuorIntro({canvas}).then((intro) => {
  if (params.has("frame") || params.has("splash")) stillView(intro);
  else running(intro);
}, (e) => say(`the intro did not load: ${e}`));
