// SPDX-License-Identifier: MIT
// The intro page: a start screen (browsers let sound start only after a gesture), then the
// splash and the frame loop with the song, as the program runs them; Escape comes back here.
// Test views: ?frame=N and ?splash=T show one picture still, ?record=S reports the sound's hash.
import {Sound} from "./sound.js";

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
    else if (sound.context) sound.context.resume().catch(() => {});
    // Without sound the intro runs silent, as the program does without a sound device.
    const blocks = record !== null ? Math.ceil(record * 44100 / 1024) : 0;
    sound.onrecord = (hex, n) => console.log(`pcm-sha256 ${hex} blocks ${n}`);
    sound.play(null, {recordBlocks: blocks}).catch((e) => console.warn(`no sound: ${e.message}`));
    intro._quor_intro_begin();
    loop = requestAnimationFrame(tick);
  }

  function stop() {
    if (!live) return;
    live = false;
    cancelAnimationFrame(loop);
    if (sound !== null) {
      sound.stop();
      // Nothing to play until the next start.
      if (sound.context) sound.context.suspend().catch(() => {});
    }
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
