// SPDX-License-Identifier: MIT
// The player page: an XM module chosen or dropped plays through the player module in an
// AudioWorklet, one pass of it, as quor-xm play plays it. Title, song time and a level bar per
// side follow what is heard, beside the pass's duration as quor-xm info gives it; a file that
// ends early gets quor-xm's warning. Space pauses and resumes, + and - step the volume, Escape
// stops, as in quor-xm play; once stopped or ended, play (or space) plays the same file again.
import {Sound} from "./sound.js";

const $ = (id) => document.getElementById(id);
const drop = $("drop"), input = $("file"), error = $("error"), warning = $("warning"), title = $("title");
const time = $("time"), duration = $("duration"), left = $("left"), right = $("right");
const playButton = $("play"), pauseButton = $("pause"), stopButton = $("stop");
const volume = $("volume"), volumeValue = $("volume-value");

let sound = null;
let playing = false;
let paused = false;
let attempt = 0;  // only the newest choice of file may start playing
let chosen = null;  // {name, bytes} of the module that plays or played last, for playing again

// The context wants a gesture: it is made at the first one.
function soundReady() {
  if (sound === null) sound = new Sound();
  else if (sound.context) sound.context.resume().catch(() => {});
  return sound;
}

// M:SS.s of a number of frames at 44100 Hz, to the nearest tenth of a second, as quor-xm prints it.
function clockText(frames) {
  const tenths = Math.floor((frames * 10 + 22050) / 44100);
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, "0")}.${tenths % 10}`;
}

// how: "stopped", or "ended" after the whole pass.
function showStopped(how = "stopped") {
  playing = false;
  paused = false;
  pauseButton.textContent = "pause";
  pauseButton.disabled = true;
  stopButton.disabled = true;
  playButton.disabled = chosen === null;
  playButton.title = chosen === null ? "" : `play ${chosen.name} again`;
  title.textContent = "";
  time.textContent = "0:00.000";
  duration.textContent = "0:00.0";
  meter(left, 0);
  meter(right, 0);
  document.documentElement.dataset.quor = how;
}

async function play(file) {
  const mine = ++attempt;
  const s = soundReady();
  error.textContent = "";
  warning.textContent = "";
  chosen = null;
  s.stop();
  showStopped();
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (e) {
    if (mine !== attempt) return;
    error.textContent = `${file.name}: cannot read: ${e.message}`;
    return;
  }
  if (mine !== attempt) return;
  start({name: file.name, bytes});
}

// Plays the module from its start; the page keeps its bytes (the player is handed a copy).
async function start(module) {
  const mine = ++attempt;
  const s = soundReady();
  s.stop();
  chosen = module;
  showStopped();
  playButton.disabled = true;
  error.textContent = "";
  try {
    const song = await s.play(module.bytes.slice(0), {once: true});
    if (mine !== attempt) return;
    title.textContent = song.title.length > 0 ? song.title : "(no title)";
    duration.textContent = clockText(song.passFrames) +
      (song.capped ? " (cut at one hour of song time: the first pass does not end before)" : "");
    // The words are the ones quor-xm info writes for the same file.
    warning.textContent = song.warning.length > 0 ? `${module.name}: ${song.warning}` : "";
    playing = true;
    pauseButton.disabled = false;
    stopButton.disabled = false;
    s.volume(Number(volume.value));
    document.documentElement.dataset.quor = "playing";
  } catch (e) {
    if (mine !== attempt) return;
    // The reason is the one quor-xm gives for the same file; there is nothing to play again.
    chosen = null;
    showStopped();
    error.textContent = `${module.name}: ${e.message}`;
    document.documentElement.dataset.quor = "refused";
  }
}

function playAgain() {
  if (!playing && chosen !== null) start(chosen);
}

function togglePause() {
  if (!playing) {
    playAgain();
    return;
  }
  paused = !paused;
  if (paused) sound.pause();
  else sound.resume();
  pauseButton.textContent = paused ? "resume" : "pause";
}

function stop() {
  ++attempt;
  if (sound !== null) sound.stop();
  showStopped();
}

function setVolume(v) {
  volume.value = String(Math.max(0, Math.min(64, v)));
  volumeValue.textContent = volume.value;
  if (sound !== null) sound.volume(Number(volume.value));
}

// A level bar over the 48 dB below full scale: the lit part of the full-width gradient.
function meter(bar, level) {
  const db = level === 0 ? -96 : 20 * Math.log10(level / 32768);
  const lit = Math.max(0, Math.min(100, (db + 48) / 48 * 100));
  bar.style.clipPath = `inset(0 ${100 - lit}% 0 0)`;
  bar.dataset.level = lit.toFixed(1);
}

function show() {
  if (playing) {
    const {time: ms, levels, ended} = sound.heard();
    if (ended) {
      // The pass has been heard to its end: the player has stopped itself.
      ++attempt;
      sound.stop();
      showStopped("ended");
      requestAnimationFrame(show);
      return;
    }
    time.textContent = `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}.${String(ms % 1000).padStart(3, "0")}`;
    meter(left, levels >>> 16);
    meter(right, levels & 0xFFFF);
  }
  requestAnimationFrame(show);
}

input.addEventListener("click", soundReady);
input.addEventListener("change", () => {
  if (input.files.length > 0) play(input.files[0]);
});
drop.addEventListener("dragover", (e) => {
  e.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  if (e.dataTransfer.files.length > 0) play(e.dataTransfer.files[0]);
});
// A file dropped anywhere else would make the browser leave the page.
window.addEventListener("dragover", (e) => e.preventDefault());
window.addEventListener("drop", (e) => e.preventDefault());
playButton.addEventListener("click", () => {
  soundReady();
  playAgain();
});
pauseButton.addEventListener("click", togglePause);
stopButton.addEventListener("click", stop);
volume.addEventListener("input", () => setVolume(Number(volume.value)));
window.addEventListener("keydown", (e) => {
  if (e.target === volume && (e.key.startsWith("Arrow") || e.key === "Home" || e.key === "End")) return;
  if (e.key === " ") togglePause();
  else if (e.key === "+" || e.key === "=") setVolume(Number(volume.value) + 4);
  else if (e.key === "-" || e.key === "_") setVolume(Number(volume.value) - 4);
  else if (e.key === "Escape" || e.key === "q" || e.key === "Q") stop();
  else return;
  e.preventDefault();
});

showStopped();
requestAnimationFrame(show);
