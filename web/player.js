// SPDX-License-Identifier: MIT
// The player page, on quor-xm.mjs: XM, MOD, S3M and IT modules chosen or dropped play in turn through one player
// of the library in an AudioWorklet, one pass each as quor-xm play plays them (or on from the
// restart position with loop). What is heard now drives the page: song time against the pass's
// duration, the place (order, pattern, row, speed, BPM), the pattern's rows with the playing one
// centred, a meter per channel and per side. The seek bar and the keys go anywhere in the song,
// exactly; channels can be muted or heard alone. The file's facts are quor-xm info's, its WAV
// the bytes quor-xm render writes; a file that ends early gets quor-xm's warning.
// player.html?song=URL plays a module from this site.
import {QuorXm, clockText, readSong, renderWav} from "./quor-xm.mjs";

const $ = (id) => document.getElementById(id);
const drop = $("drop"), input = $("file"), error = $("error"), warning = $("warning"), notice = $("notice");
const title = $("title"), time = $("time"), duration = $("duration"), place = $("place"), seekBar = $("seek");
const left = $("left"), right = $("right"), tracker = $("tracker"), facts = $("facts"), playlist = $("playlist");
const playButton = $("play"), pauseButton = $("pause"), stopButton = $("stop");
const previousButton = $("previous"), nextButton = $("next"), loop = $("loop"), hexRows = $("hex");
const volume = $("volume"), volumeValue = $("volume-value"), saveButton = $("save"), saveStatus = $("save-status");

// The page's context runs at the rate quor-xm plays and renders, so that what it plays is, sample
// for sample, quor-xm's.
const RATE = 44100;
const VIEW_ROWS = 8;  // above and below the playing row
const ALL_CHANNELS = 0xFFFFFFFF;

let context = null;  // made at the first gesture
let made = null;  // Promise of the player on it
let xm = null;  // the player, once made
let playing = false;
let paused = false;
let attempt = 0;  // only the newest start may go on
let list = [];  // {name, bytes}: bytes an ArrayBuffer, null for the built-in song
let current = -1;  // the playlist's entry that plays or played last
let way = 1;  // the way through the list a file that fails is skipped: 1 on, -1 back
let song = null;  // the song playing: readSong's facts with its title, warning and pass
let pendingSeek = null;  // {ms, block, at}: a seek not yet heard (see soughtMs)
let dragging = false;
let muted = 0, solo = 0;  // the channels left out, and those heard alone (bit k: channel k + 1)

// The context wants a gesture: it is made at the first one, and the player on it. Resolves with
// the player; rejects where there is no Web Audio.
function soundReady() {
  if (context === null) {
    const Context = window.AudioContext || window.webkitAudioContext;
    context = Context ? new Context({sampleRate: RATE, latencyHint: "playback"}) : null;
    made = context === null ? Promise.reject(new Error("this browser has no Web Audio")) : QuorXm.create(context).then((x) => {
      xm = x;
      return x;
    });
    made.catch(() => {});
  }
  if (context !== null) context.resume().catch(() => {});
  return made;
}

// Whether the browser lets sound start now, within ms milliseconds (it may want a gesture first).
async function soundRunning(ms) {
  soundReady();
  if (context === null) return false;
  if (context.state !== "running") await Promise.race([context.resume().catch(() => {}), new Promise((r) => setTimeout(r, ms))]);
  return context.state === "running";
}

const msText = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}.${String(ms % 1000).padStart(3, "0")}`;
// The block of 1024 frames heard, whose place the position gives.
const heardBlock = (p) => (p.row !== undefined ? p.block : -1);
// The song time of what is heard: the start of the block heard, from the song's start, so that
// the time, the place and the rows shown are of one block.
const heardMs = (p) => (p.row !== undefined ? Math.floor(p.block * 1024 * 1000 / RATE) : 0);
const passMs = () => (song === null ? 0 : Math.floor(song.passFrames * 1000 / RATE));

// ---------------------------------------------------------------------------------------------
// The pattern view: a cell as trackers write it, "C#4 01 40 A0F"; dots where there is nothing.
// The volume column as a volume 00..40, or a command's sign and its nibble. As the format's
// tracker writes it: MOD's notes in ProTracker's octaves (C-1 for XM's C-3), S3M's commands as
// letters (1 is A) and its note cut as "^^^".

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

// IT's volume column, stored one up (0 for none): 00..64 in decimal, a pan as P and its
// sixteenth, the commands as Impulse Tracker's letters and their digit.
function itVolumeText(stored) {
  const v = stored - 1;
  if (stored === 0) return "..";
  if (v <= 64) return String(v).padStart(2, "0");
  if (v >= 128 && v <= 192) return "P" + Math.floor((v - 128) * 15 / 64).toString(16).toUpperCase();
  if (v >= 65 && v <= 124) return "ABCDEF"[Math.floor((v - 65) / 10)] + ((v - 65) % 10);
  if (v >= 193 && v <= 212) return "GH"[Math.floor((v - 193) / 10)] + ((v - 193) % 10);
  return "??";
}

function itNoteText(note) {
  if (note === 0) return "...";
  if (note <= 120) return NOTES[(note - 1) % 12] + Math.floor((note - 1) / 12);
  return note === 255 ? "===" : note === 254 ? "^^^" : "~~~";
}

function cellText(c, at, format) {
  const note = c[at], instrument = c[at + 1], effect = c[at + 3], param = c[at + 4];
  const octave = Math.floor((note - 1) / 12) - (format === "mod" ? 2 : 0);
  const it = format === "it";
  const n = it ? itNoteText(note) : note === 0 ? "..." : format === "s3m" && note > 97 ? "^^^" : note >= 97 ? "===" : NOTES[(note - 1) % 12] + octave;
  const letters = format === "s3m" || it;
  const letter = letters ? (effect >= 1 && effect <= 26 ? EFFECTS[effect + 9] : "?") : EFFECTS[effect] || "?";
  const e = effect === 0 && param === 0 ? "..." : letter + hex2(param);
  return `${n} ${instrument === 0 ? ".." : hex2(instrument)} ${it ? itVolumeText(c[at + 2]) : volumeText(c[at + 2])} ${e}`;
}

// Row numbers in decimal, as quor-xm play shows them, or in hex with the switch: the same base in
// the pattern and the place line.
const rowNumber = (row) => (hexRows.checked ? hex2(row) : String(row));

// A row of the pattern as the view shows it: its number, then every channel's cell.
function rowText(pattern, row) {
  const p = song.patterns[pattern];
  let s = rowNumber(row).padStart(3);
  for (let k = 0; k < song.channels; ++k) s += " " + (p.cells === null ? EMPTY_CELL : cellText(p.cells, 5 * (row * song.channels + k), song.format));
  return s;
}

let viewLines = [], channelMeters = [], channelHeads = [], shownPlace = "";

// The view's frame for the song just started: a heading per channel with its meter, which mutes
// the channel when clicked (and with shift hears it alone), and the rows.
function buildView() {
  tracker.textContent = "";
  viewLines = [];
  channelMeters = [];
  channelHeads = [];
  shownPlace = "";
  if (song === null) return;
  const head = document.createElement("div");
  head.className = "channels";
  head.append(Object.assign(document.createElement("span"), {className: "rownum"}));
  for (let k = 0; k < song.channels; ++k) {
    const c = document.createElement("button");
    c.type = "button";
    c.className = "channel";
    c.title = `channel ${k + 1}: click to mute or hear it again, shift-click to hear it alone${k < 9 ? ` (${k + 1})` : ""}`;
    c.addEventListener("click", (e) => (e.shiftKey ? soloChannel(k) : muteChannel(k)));
    const bar = document.createElement("span");
    bar.className = "level";
    c.append(String(k + 1), bar);
    head.append(c);
    channelMeters.push(bar);
    channelHeads.push(c);
  }
  tracker.append(head);
  drawMasks();
  for (let i = -VIEW_ROWS; i <= VIEW_ROWS; ++i) {
    const line = document.createElement("div");
    line.className = i === 0 ? "row now" : "row";
    tracker.append(line);
    viewLines.push(line);
  }
}

// Draws the place of the position p (xm.position()): rows only when the place has moved, meters
// always.
function drawView(heard) {
  if (song === null || viewLines.length === 0) return;
  const p = heard.row !== undefined ? heard : null;
  for (let k = 0; k < channelMeters.length; ++k) {
    const level = p && k < p.channel.length ? p.channel[k].level : 0;
    const width = `${(level * 100 / 128).toFixed(1)}%`;
    if (channelMeters[k].style.width !== width) channelMeters[k].style.width = width;
    channelMeters[k].dataset.level = String(level);
  }
  // The block heard, with the place: what the page shows can be checked against the song.
  const block = p ? String(heardBlock(p)) : "";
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
// Mute and solo, as quor-xm play has them: they stay from song to song.

function drawMasks() {
  channelHeads.forEach((c, k) => {
    c.classList.toggle("muted", ((muted >>> k) & 1) !== 0);
    c.classList.toggle("solo", ((solo >>> k) & 1) !== 0);
    c.setAttribute("aria-pressed", String(((muted >>> k) & 1) !== 0));
  });
  tracker.dataset.muted = (muted >>> 0).toString(16);
  tracker.dataset.solo = (solo >>> 0).toString(16);
}

function setMasks(m, s) {
  muted = m >>> 0;
  solo = s >>> 0;
  drawMasks();
  if (xm !== null) {
    xm.setMuted(muted).catch(() => {});
    xm.setSolo(solo).catch(() => {});
  }
}

const muteChannel = (k) => setMasks(muted ^ (1 << k), solo);
// That channel alone; again: all of them.
const soloChannel = (k) => setMasks(muted, solo === ((1 << k) >>> 0) ? 0 : 1 << k);
// Every channel off; with any off or alone: all heard again.
const muteAll = () => (muted !== 0 || solo !== 0 ? setMasks(0, 0) : setMasks(ALL_CHANNELS, 0));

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

// Plays the module from its start; the page keeps its bytes (the player is handed a copy). Its
// cells, facts and orders are read apart from the sound, by a player of the page's own.
async function start(module, keepError = false) {
  const mine = ++attempt;
  const ready = soundReady();
  if (xm !== null) xm.stop().catch(() => {});
  showStopped();
  playButton.disabled = true;
  if (!keepError) error.textContent = "";
  warning.textContent = "";
  notice.textContent = "";
  facts.textContent = "";
  // Each step goes on only while this start is the newest.
  const still = async (promise) => {
    const value = await promise;
    if (mine !== attempt) throw null;
    return value;
  };
  try {
    const x = await still(ready);
    const [info, read] = await still(Promise.all([x.load(module.bytes), readSong(module.bytes, RATE)]));
    await still(Promise.all([x.setLoopCount(loop.checked ? -1 : 0), x.setVolume(Number(volume.value)), x.setMuted(muted), x.setSolo(solo)]));
    const passText = await still(clockText(info.durationFrames, RATE));
    await still(x.play());
    song = {...read, title: info.title, warning: info.warning, passFrames: info.durationFrames, capped: info.durationCapped,
            channels: info.channels, format: info.format};
    // A module without a title goes by its file's name.
    title.textContent = info.title !== "" ? info.title : module.name;
    title.classList.toggle("untitled", info.title === "");
    duration.textContent = passText +
      (song.capped ? " (cut at one hour of song time: the first pass does not end before)" : "");
    // The words are the ones quor-xm info writes for the same file.
    warning.textContent = info.warning.length > 0 ? `${module.name}: warning: ${info.warning}` : "";
    facts.textContent = read.text;
    seekBar.max = String(Math.max(0, passMs() - 1));
    seekBar.disabled = false;
    buildView();
    playing = true;
    pauseButton.disabled = false;
    stopButton.disabled = false;
    mediaStarted(title.textContent);
    document.documentElement.dataset.quor = "playing";
  } catch (e) {
    if (mine !== attempt || e === null) return;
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
  (paused ? xm.pause() : xm.resume()).catch(() => {});
  pauseButton.textContent = paused ? "resume" : "pause";
  if ("mediaSession" in navigator) navigator.mediaSession.playbackState = paused ? "paused" : "playing";
}

function stop() {
  ++attempt;
  if (xm !== null) xm.stop().catch(() => {});
  showStopped();
}

function setVolume(v) {
  volume.value = String(Math.max(0, Math.min(64, v)));
  volumeValue.textContent = volume.value;
  if (xm !== null) xm.setVolume(Number(volume.value)).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Seeking: to a song time within the pass, exactly (whole blocks, rounded down), or to an order's
// first frame.

// The song time of the last seek while it is not yet heard, else null. It is heard once the
// block sought (or one of the next few: the page draws at its own rate) is the one played; a
// seek while paused shows at once where it went, and the song stands there. Playing, the old
// place is heard on while the seek runs and the output plays out what it holds, so after a
// second the seek counts as heard in any case.
function soughtMs(heard) {
  if (pendingSeek === null) return null;
  const block = heardBlock(heard);
  if ((block >= pendingSeek.block && block <= pendingSeek.block + 3) || (!paused && performance.now() - pendingSeek.at > 1000)) {
    pendingSeek = null;
    return null;
  }
  return pendingSeek.ms;
}

// The song time a relative seek starts from: where the last seek went, until it is heard, so
// that quick presses add up.
function hereMs() {
  const heard = xm.position();
  const sought = soughtMs(heard);
  return sought !== null ? sought : heardMs(heard);
}

function seekFrame(frame) {
  const ms = Math.floor(frame * 1000 / RATE);
  pendingSeek = {ms, frame, block: Math.floor(frame / 1024), at: performance.now()};
  xm.seekFrame(frame).catch(() => {});
  seekBar.value = String(ms);
}

function seekTo(ms) {
  if (!playing) return;
  ms = Math.max(0, Math.min(passMs() - 1, Math.round(ms)));
  seekFrame(Math.floor(ms * RATE / 1024000) * 1024);
  pendingSeek.ms = ms;
  seekBar.value = String(ms);
}

// The previous or next order (step -1 or 1) from the one heard, as the song's pass reaches them.
function seekOrder(step) {
  if (!playing || song.orderFrames.length === 0) return;
  const heard = xm.position();
  const frame = soughtMs(heard) !== null ? pendingSeek.frame : heard.frame;
  const orders = song.orderFrames;
  let i = 0;
  while (i + 1 < orders.length && orders[i + 1].frame <= frame) ++i;
  seekFrame(orders[Math.max(0, Math.min(orders.length - 1, i + step))].frame);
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
    const heard = xm.position();
    const ms = heardMs(heard);
    if (heard.ended) {
      // The pass has been heard to its end.
      ++attempt;
      xm.stop().catch(() => {});
      way = 1;
      if (!advance(false)) showStopped("ended");
      requestAnimationFrame(show);
      return;
    }
    time.textContent = msText(ms);
    // The thumb stays where a seek went until it is heard, rather than jump back meanwhile.
    const sought = soughtMs(heard);
    if (!dragging) seekBar.value = String(Math.min(sought !== null ? sought : ms, Number(seekBar.max)));
    meter(left, heard.left);
    meter(right, heard.right);
    drawView(heard);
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
  if (await soundRunning(500)) {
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
loop.addEventListener("change", () => { if (xm !== null) xm.setLoopCount(loop.checked ? -1 : 0).catch(() => {}); });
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
    link.download = (module.bytes ? module.name.replace(/\.(xm|mod|s3m|it)$/i, "") : "quor") + ".wav";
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
  "m": muteAll,
};
for (let k = 0; k < 9; ++k) keys[String(k + 1)] = () => soloChannel(k);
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
