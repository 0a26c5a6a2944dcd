// SPDX-License-Identifier: MIT
// The player page: XM modules chosen or dropped play in turn through the player module in an
// AudioWorklet, one pass each as quor-xm play plays them (or on from the restart position with
// loop). What is heard now drives the page: song time against the pass's duration, the place
// (order, pattern, row, speed, BPM), the pattern's rows with the playing one centred, a meter per
// channel and per side. The seek bar and the keys go anywhere in the song, exactly. The file's
// facts are quor-xm info's, its WAV the bytes quor-xm render writes; a file that ends early gets
// quor-xm's warning. player.html?song=URL plays a module from this site.
import {Sound, orderTimeline, renderWav} from "./quor-xm.mjs";

const $ = (id) => document.getElementById(id);
const drop = $("drop"), input = $("file"), error = $("error"), warning = $("warning"), notice = $("notice");
const title = $("title"), time = $("time"), duration = $("duration"), place = $("place"), seekBar = $("seek");
const left = $("left"), right = $("right"), tracker = $("tracker"), facts = $("facts"), playlist = $("playlist");
const playButton = $("play"), pauseButton = $("pause"), stopButton = $("stop");
const previousButton = $("previous"), nextButton = $("next"), loop = $("loop"), hexRows = $("hex");
const volume = $("volume"), volumeValue = $("volume-value"), saveButton = $("save"), saveStatus = $("save-status");

const RATE = 44100;
const VIEW_ROWS = 8;  // above and below the playing row

let sound = null;
let playing = false;
let paused = false;
let attempt = 0;  // only the newest start may go on
let list = [];  // {name, bytes}: bytes an ArrayBuffer, null for the built-in song
let current = -1;  // the playlist's entry that plays or played last
let way = 1;  // the way through the list a file that fails is skipped: 1 on, -1 back
let song = null;  // what the player said of the song playing: see Sound.play
let timeline = null;  // [{order, block}] of the song playing, once known
let pendingSeek = null;  // {ms, block, at}: a seek not yet heard (see soughtMs)
let dragging = false;

// The context wants a gesture: it is made at the first one.
function soundReady() {
  if (sound === null) sound = new Sound();
  else if (sound.context) sound.context.resume().catch(() => {});
  return sound;
}

// M:SS.s of a number of frames at 44100 Hz, to the nearest tenth of a second, as quor-xm prints it.
function clockText(frames) {
  const tenths = Math.floor((frames * 10 + RATE / 2) / RATE);
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, "0")}.${tenths % 10}`;
}

const msText = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}.${String(ms % 1000).padStart(3, "0")}`;
// The song time at which a block starts, rounded up so that the seek lands in that block.
const msOfBlock = (block) => Math.ceil(block * 1024 * 1000 / RATE);
// The song time of what is heard: the start of the block being played, from the song's start.
// (The player's own song clock, music_get_time_ms, adds whole milliseconds per stretch and runs
// a little slow; seeks and the duration count frames.)
const heardMs = (h) => (h.position ? Math.floor(h.position.block * 1024 * 1000 / RATE) : 0);
const passMs = () => (song === null ? 0 : Math.floor(song.passFrames * 1000 / RATE));

// ---------------------------------------------------------------------------------------------
// The pattern view: a cell as trackers write it, "C#4 01 40 A0F"; dots where there is nothing.
// The volume column as a volume 00..40, or a command's sign and its nibble.

const NOTES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"];
const hex2 = (v) => v.toString(16).toUpperCase().padStart(2, "0");
const EFFECTS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const VOLUME_COMMANDS = "-+DUSVPLRM";  // 6x..Fx: slide down, up, fine down, fine up, vibrato speed, vibrato, panning, slides left, right, tone portamento
const EMPTY_CELL = "... .. .. ...";

function volumeText(v) {
  if (v === 0) return "..";
  if (v >= 0x10 && v <= 0x50) return hex2(v - 0x10);
  if (v >= 0x60) return VOLUME_COMMANDS[(v >> 4) - 6] + (v & 15).toString(16).toUpperCase();
  return "??";  // 51..5F: the replay does nothing with them
}

function cellText(c, at) {
  const note = c[at], instrument = c[at + 1], effect = c[at + 3], param = c[at + 4];
  const n = note === 0 ? "..." : note >= 97 ? "===" : NOTES[(note - 1) % 12] + Math.floor((note - 1) / 12);
  const e = effect === 0 && param === 0 ? "..." : (EFFECTS[effect] || "?") + hex2(param);
  return `${n} ${instrument === 0 ? ".." : hex2(instrument)} ${volumeText(c[at + 2])} ${e}`;
}

// Row numbers in decimal, as quor-xm play shows them, or in hex with the switch: the same base in
// the pattern and the place line.
const rowNumber = (row) => (hexRows.checked ? hex2(row) : String(row));

// A row of the pattern as the view shows it: its number, then every channel's cell.
function rowText(pattern, row) {
  const p = song.patterns[pattern];
  let s = rowNumber(row).padStart(3);
  for (let k = 0; k < song.channels; ++k) s += " " + (p.cells === null ? EMPTY_CELL : cellText(p.cells, 5 * (row * song.channels + k)));
  return s;
}

let viewLines = [], channelMeters = [], shownPlace = "";

// The view's frame for the song just started: a heading with a meter per channel, and the rows.
function buildView() {
  tracker.textContent = "";
  viewLines = [];
  channelMeters = [];
  shownPlace = "";
  if (song === null) return;
  const head = document.createElement("div");
  head.className = "channels";
  head.append(Object.assign(document.createElement("span"), {className: "rownum"}));
  for (let k = 0; k < song.channels; ++k) {
    const c = document.createElement("span");
    c.className = "channel";
    const bar = document.createElement("span");
    bar.className = "level";
    c.append(String(k + 1), bar);
    head.append(c);
    channelMeters.push(bar);
  }
  tracker.append(head);
  for (let i = -VIEW_ROWS; i <= VIEW_ROWS; ++i) {
    const line = document.createElement("div");
    line.className = i === 0 ? "row now" : "row";
    tracker.append(line);
    viewLines.push(line);
  }
}

// Draws the place of the position record p: rows only when the place has moved, meters always.
function drawView(p) {
  if (song === null || viewLines.length === 0) return;
  for (let k = 0; k < channelMeters.length; ++k) {
    const level = p && k < p.channel.length ? p.channel[k].level : 0;
    const width = `${(level * 100 / 128).toFixed(1)}%`;
    if (channelMeters[k].style.width !== width) channelMeters[k].style.width = width;
    channelMeters[k].dataset.level = String(level);
  }
  // The block heard, with the place: what the page shows can be checked against the song.
  const block = p ? String(p.block) : "";
  if (tracker.dataset.block !== block) tracker.dataset.block = block;
  const key = p ? `${p.order},${p.pattern},${p.row}` : "";
  if (key === shownPlace) return;
  shownPlace = key;
  tracker.dataset.place = key;
  const pattern = p && p.pattern < song.patterns.length ? p.pattern : -1;
  const rows = pattern < 0 ? 0 : song.patterns[pattern].rows;
  for (let i = 0; i < viewLines.length; ++i) {
    const row = p ? p.row + i - VIEW_ROWS : -1;
    viewLines[i].textContent = row >= 0 && row < rows ? rowText(pattern, row) : "";
  }
  // Each field whole: a narrow window breaks the line between them only.
  const fields = p ? [`order ${p.order}/${song.orders.length}`, `pattern ${p.pattern}`, `row ${rowNumber(p.row)}/${rowNumber(rows)}`,
    `speed ${p.speed}`, `bpm ${p.bpm}`] : [];
  place.replaceChildren(...fields.flatMap((f, i) => [...(i > 0 ? ["  "] : []), Object.assign(document.createElement("span"), {textContent: f})]));
}

// ---------------------------------------------------------------------------------------------
// The playlist.

function drawList() {
  playlist.textContent = "";
  list.forEach((m, i) => {
    const item = document.createElement("li");
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = m.name;
    b.addEventListener("click", () => {
      soundReady();
      startEntry(i, 1);
    });
    item.append(b);
    if (i === current) item.setAttribute("aria-current", "true");
    if (m.failed) item.className = "failed";
    playlist.append(item);
  });
  previousButton.disabled = playable(current - 1, -1) < 0;
  nextButton.disabled = current < 0 || playable(current + 1, 1) < 0;
}

// The first entry from i on, going the way step, that has not failed; -1 when there is none.
function playable(i, step) {
  for (; i >= 0 && i < list.length; i += step) if (!list[i].failed) return i;
  return -1;
}

// The modules chosen or dropped become the playlist, played from the first.
async function choose(files) {
  soundReady();
  stop();
  const mine = ++attempt;
  error.textContent = "";
  const read = [];
  for (const file of files) {
    try {
      read.push({name: file.name, bytes: await file.arrayBuffer()});
    } catch (e) {
      error.textContent = `${file.name}: cannot read: ${e.message}`;
    }
  }
  if (mine !== attempt || read.length === 0) return;
  list = read;
  startEntry(0, 1);
}

// Plays entry i; a file that fails is skipped the way `step` goes.
function startEntry(i, step, keepError = false) {
  if (i < 0 || i >= list.length) return;
  current = i;
  way = step;
  drawList();
  start(list[i], keepError);
}

// The previous or next file (step -1 or 1) that has not failed, as the terminal player goes:
// the files known to fail are passed over.
function stepFile(step) {
  const i = playable(current + step, step);
  if (i >= 0) startEntry(i, step);
}

// After an entry that ended (the way on) or was refused (the way it was come to): the next
// entry that has not failed; back past the list's start, on from there. False when there is none.
function advance(keepError) {
  let i = playable(current + way, way);
  if (i < 0 && way < 0) {
    way = 1;
    i = playable(current + 1, 1);
  }
  if (i < 0) return false;
  startEntry(i, way, keepError);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Playing.

// how: "stopped", or "ended" after the whole pass.
function showStopped(how = "stopped") {
  playing = false;
  paused = false;
  song = null;
  timeline = null;
  pendingSeek = null;
  pauseButton.textContent = "pause";
  pauseButton.disabled = true;
  stopButton.disabled = true;
  const chosen = list[current];
  playButton.disabled = chosen === undefined;
  playButton.title = chosen === undefined ? "" : `play ${chosen.name} again`;
  saveButton.disabled = chosen === undefined;
  title.textContent = "";
  title.classList.remove("untitled");
  time.textContent = "0:00.000";
  duration.textContent = "0:00.0";
  place.textContent = "";
  seekBar.disabled = true;
  seekBar.max = "0";
  seekBar.value = "0";
  meter(left, 0);
  meter(right, 0);
  buildView();
  delete tracker.dataset.place;
  if ("mediaSession" in navigator) navigator.mediaSession.playbackState = "none";
  document.documentElement.dataset.quor = how;
}

// Plays the module from its start; the page keeps its bytes (the player is handed a copy).
async function start(module, keepError = false) {
  const mine = ++attempt;
  const s = soundReady();
  s.stop();
  showStopped();
  playButton.disabled = true;
  if (!keepError) error.textContent = "";
  warning.textContent = "";
  notice.textContent = "";
  facts.textContent = "";
  try {
    const got = await s.play(module.bytes ? module.bytes.slice(0) : null, {once: !loop.checked, facts: true});
    if (mine !== attempt) return;
    song = got;
    // A module without a title (or one of spaces only) goes by its file's name.
    const named = got.title.trimEnd();
    title.textContent = named.length > 0 ? named : module.name;
    title.classList.toggle("untitled", named.length === 0);
    duration.textContent = clockText(got.passFrames) +
      (got.capped ? " (cut at one hour of song time: the first pass does not end before)" : "");
    // The words are the ones quor-xm info writes for the same file.
    warning.textContent = got.warning.length > 0 ? `${module.name}: ${got.warning}` : "";
    facts.textContent = got.facts;
    seekBar.max = String(Math.max(0, passMs() - 1));
    seekBar.disabled = false;
    buildView();
    playing = true;
    pauseButton.disabled = false;
    stopButton.disabled = false;
    s.volume(Number(volume.value));
    mediaStarted(title.textContent);
    document.documentElement.dataset.quor = "playing";
    // Where the orders are, for [ and ]: found apart from the sound, while it plays.
    orderTimeline(module.bytes).then((t) => { if (mine === attempt) timeline = t; }, () => {});
  } catch (e) {
    if (mine !== attempt) return;
    // The reason is the one quor-xm gives for the same file.
    module.failed = true;
    showStopped();
    drawList();
    error.textContent = `${module.name}: ${e.message}`;
    document.documentElement.dataset.quor = "refused";
    // A file that fails is reported and the next one plays.
    advance(true);
  }
}

function playAgain() {
  if (!playing && list[current] !== undefined) start(list[current]);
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
  if ("mediaSession" in navigator) navigator.mediaSession.playbackState = paused ? "paused" : "playing";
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

// ---------------------------------------------------------------------------------------------
// Seeking: to a song time within the pass, exactly (whole blocks, rounded down).

// The song time of the last seek while it is not yet heard, else null. It is heard once the
// block sought (or one of the next few: the page draws at its own rate) is the one played; a
// seek while paused is done at once, and the song stands in that block. Playing, the old place
// is heard out for two blocks first, so after a second the seek counts as heard in any case.
function soughtMs(heard) {
  if (pendingSeek === null) return null;
  const block = heard.position ? heard.position.block : -1;
  if ((block >= pendingSeek.block && block <= pendingSeek.block + 3) || (!paused && performance.now() - pendingSeek.at > 1000)) {
    pendingSeek = null;
    return null;
  }
  return pendingSeek.ms;
}

// The song time a relative seek starts from: where the last seek went, until it is heard, so
// that quick presses add up.
function hereMs() {
  const heard = sound.heard();
  const sought = soughtMs(heard);
  return sought !== null ? sought : heardMs(heard);
}

function seekTo(ms) {
  if (!playing) return;
  ms = Math.max(0, Math.min(passMs() - 1, Math.round(ms)));
  pendingSeek = {ms, block: Math.floor(ms * RATE / 1024000), at: performance.now()};
  sound.seek(ms);
  seekBar.value = String(ms);
}

// The previous or next order (step -1 or 1) from the one heard, as the song's pass reaches them.
function seekOrder(step) {
  if (!playing || timeline === null) return;
  const heard = sound.heard();
  const sought = soughtMs(heard);
  const block = sought !== null ? Math.floor(sought * RATE / 1024000) : heard.position ? heard.position.block : 0;
  let i = 0;
  while (i + 1 < timeline.length && timeline[i + 1].block <= block) ++i;
  const to = timeline[Math.max(0, Math.min(timeline.length - 1, i + step))];
  seekTo(msOfBlock(to.block));
}

// ---------------------------------------------------------------------------------------------
// Media keys.

function mediaStarted(shown) {
  if (!("mediaSession" in navigator)) return;
  try {
    navigator.mediaSession.metadata = new MediaMetadata({title: shown, album: "Quor XM player"});
  } catch {}
  navigator.mediaSession.playbackState = "playing";
}

function mediaKeys() {
  if (!("mediaSession" in navigator)) return;
  const actions = {
    play: () => (playing && paused ? togglePause() : playAgain()),
    pause: () => { if (playing && !paused) togglePause(); },
    stop,
    previoustrack: () => stepFile(-1),
    nexttrack: () => stepFile(1),
    seekbackward: (d) => seekTo(hereMs() - (d.seekOffset || 10) * 1000),
    seekforward: (d) => seekTo(hereMs() + (d.seekOffset || 10) * 1000),
    seekto: (d) => seekTo(d.seekTime * 1000),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {}
  }
}

// ---------------------------------------------------------------------------------------------
// The picture, at the display's rate.

// A level bar over the 48 dB below full scale: the lit part of the full-width gradient.
function meter(bar, level) {
  const db = level === 0 ? -96 : 20 * Math.log10(level / 32768);
  const lit = Math.max(0, Math.min(100, (db + 48) / 48 * 100));
  bar.style.clipPath = `inset(0 ${100 - lit}% 0 0)`;
  bar.dataset.level = lit.toFixed(1);
}

let mediaShownAt = 0;
function show(now) {
  if (playing) {
    const heard = sound.heard();
    const {levels, position, ended} = heard;
    const ms = heardMs(heard);
    if (ended) {
      // The pass has been heard to its end: the player has stopped itself.
      ++attempt;
      sound.stop();
      way = 1;
      if (!advance(false)) showStopped("ended");
      requestAnimationFrame(show);
      return;
    }
    time.textContent = msText(ms);
    // The thumb stays where a seek went until it is heard, rather than jump back meanwhile.
    const sought = soughtMs(heard);
    if (!dragging) seekBar.value = String(Math.min(sought !== null ? sought : ms, Number(seekBar.max)));
    meter(left, levels >>> 16);
    meter(right, levels & 0xFFFF);
    drawView(position);
    if ("mediaSession" in navigator && navigator.mediaSession.setPositionState && now - mediaShownAt > 1000 && passMs() > 0) {
      mediaShownAt = now;
      try {
        navigator.mediaSession.setPositionState({duration: passMs() / 1000, position: Math.min(ms, passMs()) / 1000, playbackRate: 1});
      } catch {}
    }
  }
  requestAnimationFrame(show);
}

// ---------------------------------------------------------------------------------------------
// A module from this site: player.html?song=URL.

async function fromAddress(address) {
  let url;
  try {
    url = new URL(address, location.href);
  } catch {
    error.textContent = `${address}: not a web address`;
    return;
  }
  // Another site's file would play under this page's name, and its host has not agreed to it.
  if (url.origin !== location.origin) {
    error.textContent = `${address}: refused: the player loads modules from this site only (${location.origin})`;
    document.documentElement.dataset.quor = "refused";
    return;
  }
  const name = decodeURIComponent(url.pathname.split("/").pop() || url.pathname);
  let bytes;
  try {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`${r.status} ${r.statusText}`.trim());
    bytes = await r.arrayBuffer();
  } catch (e) {
    error.textContent = `${address}: cannot load: ${e.message}`;
    document.documentElement.dataset.quor = "refused";
    return;
  }
  list = [{name, bytes}];
  current = 0;
  drawList();
  // Sound may want a gesture first: then the file waits for play, space or a click.
  if (await soundReady().waitRunning(500)) {
    startEntry(0, 1);
  } else {
    showStopped();
    notice.textContent = `${name} is ready: press play or space (the browser starts sound after a click or a key)`;
  }
}

// ---------------------------------------------------------------------------------------------

input.addEventListener("click", soundReady);
input.addEventListener("change", () => {
  if (input.files.length > 0) choose(Array.from(input.files));
});
// Files dropped anywhere on the page are taken (else the browser would leave the page for them);
// the drop zone is lit while they are over it.
window.addEventListener("dragover", (e) => {
  e.preventDefault();
  drop.classList.add("over");
});
window.addEventListener("dragleave", (e) => { if (e.relatedTarget === null) drop.classList.remove("over"); });
window.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  if (e.dataTransfer.files.length > 0) choose(Array.from(e.dataTransfer.files));
});
$("builtin").addEventListener("click", () => {
  soundReady();
  stop();
  list = [{name: "the built-in song", bytes: null}];
  startEntry(0, 1);
});
playButton.addEventListener("click", () => {
  soundReady();
  playAgain();
});
pauseButton.addEventListener("click", togglePause);
stopButton.addEventListener("click", stop);
previousButton.addEventListener("click", () => stepFile(-1));
nextButton.addEventListener("click", () => stepFile(1));
loop.addEventListener("change", () => { if (sound !== null) sound.once(!loop.checked); });
// The rows are drawn again in the other base.
hexRows.addEventListener("change", () => { shownPlace = ""; });
volume.addEventListener("input", () => setVolume(Number(volume.value)));
seekBar.addEventListener("input", () => {
  dragging = true;
  time.textContent = msText(Number(seekBar.value));
});
seekBar.addEventListener("change", () => {
  dragging = false;
  seekTo(Number(seekBar.value));
});
saveButton.addEventListener("click", async () => {
  const module = list[current];
  if (module === undefined) return;
  saveButton.disabled = true;
  delete document.documentElement.dataset.wav;
  saveStatus.textContent = "rendering…";
  try {
    const blob = await renderWav(module.bytes, (done, all) => { saveStatus.textContent = `rendering ${Math.floor(done * 100 / all)} %`; });
    let link = $("wav");
    if (link === null) {
      link = document.createElement("a");
      link.id = "wav";
      link.hidden = true;
      document.body.append(link);
    } else {
      URL.revokeObjectURL(link.href);
    }
    link.href = URL.createObjectURL(blob);
    link.download = (module.bytes ? module.name.replace(/\.xm$/i, "") : "quor") + ".wav";
    link.click();
    saveStatus.textContent = `${link.download}: ${blob.size} bytes`;
    document.documentElement.dataset.wav = "saved";
  } catch (e) {
    saveStatus.textContent = "";
    error.textContent = `${module.name}: ${e.message}`;
    document.documentElement.dataset.wav = "failed";
  } finally {
    saveButton.disabled = list[current] === undefined;
  }
});

const keys = {
  " ": togglePause,
  "+": () => setVolume(Number(volume.value) + 4),
  "=": () => setVolume(Number(volume.value) + 4),
  "-": () => setVolume(Number(volume.value) - 4),
  "_": () => setVolume(Number(volume.value) - 4),
  "Escape": stop,
  "q": stop,
  "ArrowLeft": () => seekTo(hereMs() - 10000),
  "h": () => seekTo(hereMs() - 10000),
  "ArrowRight": () => seekTo(hereMs() + 10000),
  "l": () => seekTo(hereMs() + 10000),
  "j": () => seekTo(hereMs() - 1000),
  "k": () => seekTo(hereMs() + 1000),
  "[": () => seekOrder(-1),
  "]": () => seekOrder(1),
  "p": () => stepFile(-1),
  "n": () => stepFile(1),
  "o": () => {
    loop.checked = !loop.checked;
    loop.dispatchEvent(new Event("change"));
  },
  "x": () => {
    hexRows.checked = !hexRows.checked;
    hexRows.dispatchEvent(new Event("change"));
  },
};
window.addEventListener("keydown", (e) => {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  // The volume slider keeps its own arrows; on the seek bar they seek as everywhere (its own
  // step would be a millisecond).
  if (e.target === volume && (e.key.startsWith("Arrow") || e.key === "Home" || e.key === "End")) return;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const action = keys[key];
  if (action === undefined) return;
  // The first key may be the gesture the sound waits for.
  soundReady();
  action();
  e.preventDefault();
});

mediaKeys();
showStopped();
requestAnimationFrame(show);
const asked = new URLSearchParams(location.search).get("song");
if (asked !== null && asked.trim() === "") {
  error.textContent = "?song=: no module named";
  document.documentElement.dataset.quor = "refused";
} else if (asked !== null) {
  fromAddress(asked);
}
