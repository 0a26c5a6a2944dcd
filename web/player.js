// The player page: an XM module chosen or dropped plays through the player module in an
// AudioWorklet. Title, song time and a level bar per side follow what is heard; space pauses and
// resumes, + and - step the volume, Escape stops, as in quor-xm play.
import {Sound} from "./sound.js";

const $ = (id) => document.getElementById(id);
const drop = $("drop"), input = $("file"), error = $("error"), title = $("title"), time = $("time");
const left = $("left"), right = $("right"), pauseButton = $("pause"), stopButton = $("stop");
const volume = $("volume"), volumeValue = $("volume-value");

let sound = null;
let playing = false;
let paused = false;
let attempt = 0;  // only the newest choice of file may start playing

// The context wants a gesture: it is made at the first one.
function soundReady() {
  if (sound === null) sound = new Sound();
  else if (sound.context) sound.context.resume().catch(() => {});
  return sound;
}

function showStopped() {
  playing = false;
  paused = false;
  pauseButton.textContent = "pause";
  pauseButton.disabled = true;
  stopButton.disabled = true;
  title.textContent = "";
  time.textContent = "0:00.000";
  meter(left, 0);
  meter(right, 0);
  document.documentElement.dataset.quor = "stopped";
}

async function play(file) {
  const mine = ++attempt;
  const s = soundReady();
  error.textContent = "";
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
  try {
    const name = await s.play(bytes);
    if (mine !== attempt) return;
    title.textContent = name.length > 0 ? name : "(no title)";
    playing = true;
    pauseButton.disabled = false;
    stopButton.disabled = false;
    s.volume(Number(volume.value));
    document.documentElement.dataset.quor = "playing";
  } catch (e) {
    if (mine !== attempt) return;
    // The reason is the one quor-xm gives for the same file.
    error.textContent = `${file.name}: ${e.message}`;
    document.documentElement.dataset.quor = "refused";
  }
}

function togglePause() {
  if (!playing) return;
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
    const {time: ms, levels} = sound.heard();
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
