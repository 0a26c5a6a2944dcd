// SPDX-License-Identifier: MIT
// The site in build-web/site/ under headless Chromium, against the native programs:
//   node page_test.mjs SITE_DIR NATIVE_BIN_DIR SOURCE_DIR [CHROMIUM]
// Still views equal quor-frames pixel for pixel, the record view's hash equals quor-xm render's
// PCM, the running intro writes frame-rate lines of about 60, and the player plays a module and
// refuses what quor-xm refuses, with its reason; it plays one pass as quor-xm play does, shows
// quor-xm info's duration and warnings, and plays a file again; the example page, built on
// quor-xm.mjs alone, gives the render's samples too. No page asks for a file the site does not
// have. Every wait has a time limit.
import {execFileSync, spawnSync} from "node:child_process";
import {createHash} from "node:crypto";
import {copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync} from "node:fs";
import {tmpdir} from "node:os";
import {join, resolve} from "node:path";

import {Browser, serve, within} from "./browser.mjs";
import {pngRgb} from "./png.mjs";

const [siteArg, binArg, sourceArg, chromium = "/usr/bin/chromium"] = process.argv.slice(2);
if (!siteArg || !binArg || !sourceArg) {
  console.error("usage: node page_test.mjs SITE_DIR NATIVE_BIN_DIR SOURCE_DIR [CHROMIUM]");
  process.exit(2);
}
// Chromium is handed files by absolute name only.
const [site, bin, source] = [siteArg, binArg, sourceArg].map((p) => resolve(p));
if (!["quor-frames", "quor-xm", "quor-xm-modules"].every((p) => existsSync(join(bin, p)))) {
  console.log(`${bin}: no native build to compare with (cmake --preset release && cmake --build --preset release)`);
  process.exit(process.env.QUOR_REQUIRE_NATIVE === "1" ? 1 : 77);
}
const work = mkdtempSync(join(tmpdir(), "quor-page-"));
const failures = [];
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures.push(what);
}

function native(program, args, options = {}) {
  return execFileSync(join(bin, program), args, {maxBuffer: 1 << 28, timeout: 120000, ...options});
}

// SHA-256 of the PCM bytes quor-xm render --blocks n writes after its 44-byte header.
function renderHash(blocks) {
  const wav = join(work, `render_${blocks}.wav`);
  native("quor-xm", ["render", join(source, "assets/song.xm"), "-o", wav, "--blocks", String(blocks)]);
  return createHash("sha256").update(readFileSync(wav).subarray(44)).digest("hex");
}

// Pixels (of w x h RGB) that differ, and the first of them.
function compare(a, b, w, h) {
  let differ = 0, first = null;
  for (let i = 0; i < w * h; ++i) {
    if (a[3 * i] !== b[3 * i] || a[3 * i + 1] !== b[3 * i + 1] || a[3 * i + 2] !== b[3 * i + 2]) {
      if (first === null) first = `(${i % w}, ${Math.floor(i / w)}) page ${a.subarray(3 * i, 3 * i + 3).join(",")} native ${b.subarray(3 * i, 3 * i + 3).join(",")}`;
      ++differ;
    }
  }
  return {differ, first};
}

async function shown(page, url) {
  await page.goto(url);
  await page.waitFor("document.documentElement.dataset.quor === 'shown'", 120000, `${url} to be shown`);
  const shot = pngRgb(await page.screenshot({x: 0, y: 0, width: 640, height: 480}));
  if (shot.width !== 640 || shot.height !== 480) throw new Error(`screenshot of ${shot.width}x${shot.height}`);
  return shot.rgb;
}

async function stills(browser, url) {
  const page = await browser.page();
  for (const n of [1, 30, 64, 601, 750]) {
    const raw = native("quor-frames", ["--frames", String(n), "--raw"]);
    const rgb = Buffer.alloc(640 * 480 * 3);
    for (let i = 0; i < 640 * 480; ++i) {
      rgb[3 * i] = raw[4 * i + 2];
      rgb[3 * i + 1] = raw[4 * i + 1];
      rgb[3 * i + 2] = raw[4 * i];
    }
    const {differ, first} = compare(await shown(page, `${url}index.html?frame=${n}`), rgb, 640, 480);
    check(differ === 0, `?frame=${n} equals quor-frames --frames ${n}${differ ? `: ${differ} pixels differ, first ${first}` : ""}`);
  }
  for (const t of ["0.5", "2", "3.3", "5.75", "6.5", "7.99"]) {
    const file = join(work, `splash_${t}.png`);
    native("quor-frames", ["--splash", t, "--out", file]);
    const {differ, first} = compare(await shown(page, `${url}index.html?splash=${t}`), pngRgb(readFileSync(file)).rgb, 640, 480);
    check(differ === 0, `?splash=${t} equals quor-frames --splash ${t}${differ ? `: ${differ} pixels differ, first ${first}` : ""}`);
  }
  check(page.errors.length === 0, `the still views throw nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// The record view of the site at origin: whether it prints the hash of the native render.
// A null origin: the page is there already.
async function recorded(page, origin, seconds) {
  if (origin !== null) await page.goto(`${origin}index.html?record=${seconds}`);
  const line = await page.waitForConsole(/^pcm-sha256 /, 60000);
  const blocks = Math.ceil(seconds * 44100 / 1024);
  return {ok: line.text === `pcm-sha256 ${renderHash(blocks)} blocks ${blocks}`, text: line.text, blocks};
}

async function record(browser, url) {
  const page = await browser.page();
  const r = await recorded(page, url, 3);
  check(r.ok, `?record=3 gives the hash of quor-xm render --blocks ${r.blocks} (${r.text})`);
  await page.close();
}

// Page-side source for the evaluated scripts below: a module file's bytes as an ArrayBuffer.
const moduleBytes = (file) =>
  `Uint8Array.from(atob(${JSON.stringify(readFileSync(file).toString("base64"))}), (c) => c.charCodeAt(0)).buffer`;

// Page-side source: `QuorXm` (quor-xm.mjs), `context`, an OfflineAudioContext of `frames`
// frames at `rate`, and `hash(l, r, from, to)`: the SHA-256 of the 16-bit PCM that the float
// samples l and r stand for from frame `from` to `to`. At full volume the library's float is its
// mix over 32768, and its 16-bit value that mix clipped and rounded to nearest, ties to even.
function offline(frames, {rate = 44100, channels = 2} = {}) {
  return `const {QuorXm} = await import("./quor-xm.mjs");
    const context = new OfflineAudioContext(${channels}, ${frames}, ${rate});
    const s16 = (f) => {
      const x = Math.min(32767, Math.max(-32768, f * 32768));
      const r = Math.round(x);
      return r - x === 0.5 && r % 2 !== 0 ? r - 1 : r;
    };
    const hash = async (l, r, from, to) => {
      const pcm = new Int16Array(2 * Math.max(0, to - from));
      for (let i = from; i < to; ++i) {
        pcm[2 * (i - from)] = s16(l[i]);
        pcm[2 * (i - from) + 1] = s16(r[i]);
      }
      const digest = await crypto.subtle.digest("SHA-256", pcm.buffer);
      return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
    };`;
}

// The PCM bytes quor-xm render writes (after its header) for a file and arguments, and the
// SHA-256 of `count` frames of them from frame `from`.
function renderPcm(file, args) {
  const wav = join(work, "render_pcm.wav");
  native("quor-xm", ["render", file, "-o", wav, ...args], {stdio: ["ignore", "ignore", "ignore"]});
  return readFileSync(wav).subarray(44);
}
const pcmHash = (pcm, from, count) => createHash("sha256").update(pcm.subarray(4 * from, 4 * (from + count))).digest("hex");

// What the worklet hands to the output, rendered by an OfflineAudioContext as fast as it goes:
// the samples of quor-xm render, through many blocks and callbacks of every size the library is
// pulled in.
async function heard(browser, url) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const blocks = 431;
  const frames = blocks * 1024;
  const got = await page.evaluate(`(async () => {
    ${offline(frames)}
    const xm = await QuorXm.create(context);
    await xm.load(null);
    await xm.play();
    const out = await context.startRendering();
    return {rate: xm.rate, hex: await hash(out.getChannelData(0), out.getChannelData(1), 0, ${frames})};
  })()`);
  check(got.rate === 44100 && got.hex === renderHash(blocks), `the output carries the samples of quor-xm render --blocks ${blocks}`);
  await page.close();
}

// A host that is not this machine, over plain http, is no secure context: no AudioWorklet, so
// the player runs from a ScriptProcessor on the page's thread, and the record's hash is the same.
async function plainHttp(url) {
  const port = new URL(url).port;
  const b = await Browser.launch({chromium, extra: ["--host-resolver-rules=MAP quor.example 127.0.0.1"]});
  try {
    const page = await b.page();
    const r = await recorded(page, `http://quor.example:${port}/`, 2);
    const insecure = await page.evaluate("!window.isSecureContext && !('audioWorklet' in new OfflineAudioContext(1, 1, 44100))");
    check(insecure && r.ok, `over plain http from another host (no AudioWorklet) the sound still plays: ${r.text}`);
    check(page.errors.length === 0, `over plain http the page throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  } finally {
    await b.close();
  }
}

// Where sound wants a gesture, the start screen waits for one and a click starts the intro; a
// record view starts at once, its sound once clicked.
async function gesture() {
  const b = await Browser.launch({chromium, autoplay: false});
  try {
    const page = await b.page();
    await page.goto(`${serverUrl}index.html`);
    await page.waitFor("!document.getElementById('start').hidden", 10000, "the start screen");
    await new Promise((r) => setTimeout(r, 1500));
    const waiting = await page.evaluate("!document.getElementById('start').hidden");
    check(waiting, "without autoplay the start screen waits");
    const since = page.console.length;
    await page.click("#start");
    await page.waitFor("document.getElementById('start').hidden", 5000, "a click to start the intro");
    const line = await page.waitForConsole(/^[0-9]+$/, 15000, since).catch(() => null);
    check(line !== null, `a click starts the intro (frame-rate line ${line ? line.text : "none"})`);

    await page.goto(`${serverUrl}index.html?record=1`);
    await new Promise((r) => setTimeout(r, 2000));
    const early = page.console.find((l) => /^pcm-sha256 /.test(l.text));
    await page.click("#screen");
    const r = await recorded(page, null, 1);
    check(early === undefined && r.ok, `without autoplay a record's sound waits for a click, then gives the render's hash (${r.text})`);
    check(page.errors.length === 0, `without autoplay the page throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  } finally {
    await b.close();
  }
}

// After the eight-second splash, a line a second; the first may count a part second.
async function frameRate(browser, url) {
  const page = await browser.page();
  await page.goto(`${url}index.html`);
  const lines = [];
  const deadline = Date.now() + 30000;
  while (lines.length < 5 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 250));
    lines.splice(0, lines.length, ...page.console.filter((l) => /^[0-9]+$/.test(l.text)));
  }
  const counts = lines.map((l) => Number(l.text));
  const steady = counts.slice(1);
  check(counts.length >= 5 && steady.every((n) => n >= 54 && n <= 66),
    `the running intro writes frame-rate lines of about 60 (${counts.join(" ")})`);
  const gaps = lines.slice(2).map((l, i) => l.time - lines[i + 1].time);
  check(gaps.length > 0 && gaps.every((g) => g >= 900 && g <= 1500), `one line a second (${gaps.join(" ")} ms apart)`);
  const started = await page.evaluate("document.getElementById('start').hidden");
  check(started, "with autoplay allowed the intro starts without the start screen");

  // The page frozen for three seconds (as a hidden tab gets no animation callbacks), then shown
  // again: the loop takes up with one frame and its steady pace, no burst of 180 frames.
  const away = page.console.length;
  await page.send("Page.setWebLifecycleState", {state: "frozen"});
  await new Promise((r) => setTimeout(r, 3000));
  await page.send("Page.setWebLifecycleState", {state: "active"});
  await browser.send("Target.activateTarget", {targetId: page.targetId});
  await page.send("Emulation.setFocusEmulationEnabled", {enabled: true});
  const deadline2 = Date.now() + 15000;
  let back = [];
  while (back.length < 3 && Date.now() < deadline2) {
    await new Promise((r) => setTimeout(r, 250));
    back = page.console.slice(away).filter((l) => /^[0-9]+$/.test(l.text)).map((l) => Number(l.text));
  }
  check(back.length >= 3 && back[0] <= 66 && back.slice(1).every((n) => n >= 54 && n <= 66),
    `after three seconds away, no burst of frames (lines ${back.join(" ")})`);

  // Escape: the start screen again, no more frames, no sound; a key starts from the splash.
  await page.send("Input.dispatchKeyEvent", {type: "keyDown", key: "Escape", code: "Escape", windowsVirtualKeyCode: 27});
  await page.waitFor("!document.getElementById('start').hidden", 5000, "the start screen after Escape");
  const before = page.console.length;
  await new Promise((r) => setTimeout(r, 2500));
  const after = page.console.slice(before).filter((l) => /^[0-9]+$/.test(l.text)).map((l) => l.text);
  check(after.length === 0, `after Escape the frame loop stands (lines after it: ${after.join(" ") || "none"})`);
  const restart = page.console.length;
  const pressed = Date.now();
  await page.send("Input.dispatchKeyEvent", {type: "keyDown", key: "x", code: "KeyX", text: "x", windowsVirtualKeyCode: 88});
  await page.waitFor("document.getElementById('start').hidden", 5000, "a key to start the intro again");
  const line = await page.waitForConsole(/^[0-9]+$/, 15000, restart).catch(() => null);
  const wait = line === null ? -1 : line.time - pressed;
  check(wait >= 8500 && wait <= 13000, `a key starts it again: the eight-second splash, then the frame loop (first line after ${wait} ms)`);
  check(page.errors.length === 0, `the running intro throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// The picture at the largest whole scale that fits, centred; scaled down below 640x480; the
// page never scrolls.
async function layout(browser, url) {
  for (const [w, h, want] of [[1400, 1000, [60, 20, 1280, 960]], [800, 600, [80, 60, 640, 480]], [500, 400, [0, 12.5, 500, 375]]]) {
    const page = await browser.page({width: w, height: h});
    await page.goto(`${url}index.html`);
    const got = await page.evaluate(`(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      const d = document.documentElement;
      return [r.x, r.y, r.width, r.height, d.scrollWidth <= innerWidth && d.scrollHeight <= innerHeight];
    })()`);
    check(got.slice(0, 4).every((v, i) => Math.abs(v - want[i]) < 0.01) && got[4],
      `in a ${w}x${h} window the picture is at ${want.join(", ")} without scrolling (${got.join(", ")})`);
    await page.close();
  }
}

async function player(browser, url) {
  const modules = join(work, "modules");
  mkdirSync(modules);
  native("quor-xm-modules", [modules]);
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const text = (id) => page.evaluate(`document.getElementById('${id}').textContent`);
  const song = join(source, "assets/song.xm");
  const title = /^title: +(.*)$/m.exec(native("quor-xm", ["info", song]).toString())[1];

  await page.setFile("#file", song);
  await page.waitFor("document.documentElement.dataset.quor === 'playing'", 20000, "the song to play");
  check((await text("title")) === title, `the player shows the title "${title}" (${await text("title")})`);
  const ms = async () => {
    const [m, s] = (await text("time")).split(":");
    return Number(m) * 60000 + Number(s) * 1000;
  };
  await new Promise((r) => setTimeout(r, 300));
  const t0 = await ms();
  await new Promise((r) => setTimeout(r, 1500));
  const t1 = await ms();
  check(t1 - t0 >= 1000 && t1 - t0 <= 2000, `the song time follows the output (${t0} ms, then ${t1} ms 1.5 s later)`);
  const bars = await page.evaluate("['left', 'right'].map((id) => Number(document.getElementById(id).dataset.level))");
  check(bars.every((w) => w > 0), `both level bars show sound (${bars.join("%, ")}%)`);
  await page.evaluate("document.getElementById('pause').click()");
  await new Promise((r) => setTimeout(r, 700));
  const p0 = await ms();
  await new Promise((r) => setTimeout(r, 1000));
  const p1 = await ms();
  check(p0 === p1, `paused, the song time stands (${p0} ms, ${p1} ms)`);
  await page.evaluate("document.getElementById('pause').click()");
  await new Promise((r) => setTimeout(r, 1000));
  const r1 = await ms();
  check(r1 > p1, `resumed, it goes on (${r1} ms)`);
  // Volume 0 silences what is rendered from then on: heard some 0.4 s later (the ring ahead).
  const levels = () => page.evaluate("['left', 'right'].map((id) => Number(document.getElementById(id).dataset.level))");
  const setVolume = (v) => page.evaluate(`(() => { const e = document.getElementById('volume'); e.value = '${v}';
    e.dispatchEvent(new Event('input')); })()`);
  await setVolume(0);
  await new Promise((r) => setTimeout(r, 1500));
  const silent = await levels();
  await setVolume(64);
  await new Promise((r) => setTimeout(r, 1500));
  const loud = await levels();
  check(silent.every((v) => v === 0) && loud.every((v) => v > 0), `volume 0 silences the song, 64 brings it back (${silent.join(", ")}; ${loud.join(", ")})`);
  // m mutes every channel and m again brings them back, as quor-xm play has it; 1 hears channel 1
  // alone and 1 again all; a channel's heading mutes it when clicked.
  const masks = () => page.evaluate(`(() => { const t = document.getElementById('tracker');
    return {muted: t.dataset.muted, solo: t.dataset.solo, classes: Array.from(t.querySelectorAll('.channel'), (c) => c.className)}; })()`);
  await key(page, "m");
  await new Promise((r) => setTimeout(r, 1500));
  const allMuted = [await levels(), await masks()];
  await key(page, "m");
  await new Promise((r) => setTimeout(r, 1500));
  const heardAgain = [await levels(), await masks()];
  check(allMuted[0].every((v) => v === 0) && allMuted[1].muted === "ffffffff" && allMuted[1].classes.every((c) => c.includes("muted")) &&
        heardAgain[0].every((v) => v > 0) && heardAgain[1].muted === "0",
    `m mutes every channel (levels ${allMuted[0].join(", ")}), m again brings them back (${heardAgain[0].join(", ")})`);
  await key(page, "1");
  const alone = await masks();
  await key(page, "1");
  const allAgain = await masks();
  await page.evaluate("document.querySelectorAll('#tracker .channel')[1].click()");
  const clicked = await masks();
  await page.evaluate("document.querySelectorAll('#tracker .channel')[1].click()");
  const unclicked = await masks();
  check(alone.solo === "1" && alone.classes[0].includes("solo") && allAgain.solo === "0" && clicked.muted === "2" &&
        clicked.classes[1].includes("muted") && unclicked.muted === "0",
    `1 hears channel 1 alone and 1 again all; a click on channel 2 mutes it and another brings it back (${JSON.stringify([alone, clicked])})`);

  await page.evaluate("document.getElementById('stop').click()");
  await new Promise((r) => setTimeout(r, 500));
  const stopped = await page.evaluate("document.getElementById('title').textContent === '' && document.documentElement.dataset.quor === 'stopped'");
  check(stopped && (await ms()) === 0, "stop ends the song");

  const dropped = join(modules, "song8.xm");
  const droppedTitle = /^title: +(.*)$/m.exec(native("quor-xm", ["info", dropped]).toString())[1];
  await page.drop("#drop", dropped);
  await page.waitFor(`document.getElementById('title').textContent === ${JSON.stringify(droppedTitle)}`, 20000, "the dropped module to play");
  const d0 = await ms();
  await new Promise((r) => setTimeout(r, 1000));
  check((await ms()) > d0, `a module dropped on the page plays ("${droppedTitle}")`);

  const notModule = join(work, "notes.txt");
  writeFileSync(notModule, "Notes for the party, not a module\n");
  for (const file of [notModule, ...["bad_17_samples.xm", "bad_adpcm_16bit.xm", "bad_huge.xm"].map((f) => join(modules, f))]) {
    let reason = "";
    try {
      native("quor-xm", ["info", file], {stdio: ["ignore", "ignore", "pipe"]});
    } catch (e) {
      reason = e.stderr.toString().trim().replace(`quor-xm: ${file}: `, "");
    }
    const name = file.split("/").pop();
    await page.setFile("#file", file);
    await page.waitFor("document.documentElement.dataset.quor === 'refused'", 20000, `${name} to be refused`);
    const shownReason = await text("error");
    check(reason !== "" && shownReason === `${name}: ${reason}`, `${name} is refused as quor-xm refuses it ("${shownReason}")`);
    const quiet = await page.evaluate("document.getElementById('title').textContent === '' && document.getElementById('pause').disabled");
    await new Promise((r) => setTimeout(r, 500));
    check(quiet && (await ms()) === 0, `${name}: nothing plays`);
  }
  check(page.errors.length === 0, `the player throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// What quor-xm info says of a file: its duration line and its warning, without the name.
function info(file) {
  const r = spawnSync(join(bin, "quor-xm"), ["info", file], {timeout: 120000});
  const duration = /^duration: +(.*)$/m.exec(r.stdout.toString());
  const warning = r.stderr.toString().trim().replace(`quor-xm: ${file}: `, "");
  return {status: r.status, duration: duration ? duration[1] : null, warning};
}

// One pass, as the output carries it (an OfflineAudioContext, as fast as it goes): the samples of
// quor-xm render's default of one pass up to the pass's last frame, silence after it, and the
// "ended" event telling the output time of that frame.
async function onePass(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const file = join(modules, "drums.xm");
  const frames = 6 * 44100;
  const got = await page.evaluate(`(async () => {
    ${offline(frames)}
    const xm = await QuorXm.create(context);
    let ended = null;
    xm.addEventListener("ended", (e) => { ended = e.at; });
    const {durationFrames: passFrames} = await xm.load(${moduleBytes(file)});
    await xm.setLoopCount(0);
    await xm.play();
    const out = await context.startRendering();
    for (let i = 0; i < 50 && ended === null; ++i) await new Promise((r) => setTimeout(r, 20));
    const l = out.getChannelData(0), r = out.getChannelData(1);
    const n = Math.min(passFrames, ${frames});
    let after = 0;
    for (let i = n; i < ${frames}; ++i) if (l[i] !== 0 || r[i] !== 0) ++after;
    return {passFrames, ended, after, hex: await hash(l, r, 0, n), state: xm.position().state};
  })()`);
  const wav = renderPcm(file, []);
  const blocks = wav.length / 4096;
  check(got.passFrames > 0 && Math.ceil(got.passFrames / 1024) === blocks,
    `the page's pass of drums.xm (${got.passFrames} frames) is quor-xm render's (${blocks} blocks)`);
  const known = got.passFrames > 0;
  check(known && got.hex === pcmHash(wav, 0, got.passFrames), "one pass carries quor-xm render's samples up to its last frame");
  check(known && got.after === 0, `and silence after it (${got.after} frames not silent)`);
  check(got.ended !== null && Math.abs(got.ended - got.passFrames / 44100) < 1e-6 && got.state === "ended",
    `"ended" tells the output time of the pass's last frame (${got.ended} s, ${got.state})`);
  check(page.errors.length === 0, `one pass throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// The player page as a user sees it: the duration quor-xm info gives, the end after one pass
// (drums.xm: 3.2 s) as quor-xm play ends, the file played again by the play button or space,
// and quor-xm's warning for a file that ends early.
async function playerPass(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  // null where the page has no such element.
  const text = (id) => page.evaluate(`document.getElementById('${id}')?.textContent ?? null`);
  const state = () => page.evaluate("document.documentElement.dataset.quor");
  const ms = async () => {
    const [m, sec] = (await text("time")).split(":");
    return Number(m) * 60000 + Number(sec) * 1000;
  };

  for (const file of [join(source, "assets/song.xm"), ...["drums.xm", "pass_hour.xm", "tone.xm"].map((f) => join(modules, f))]) {
    const name = file.split("/").pop();
    await page.setFile("#file", file);
    await page.waitFor(`document.documentElement.dataset.quor === 'playing' && document.getElementById('title').textContent !== ''`,
      20000, `${name} to play`);
    const want = info(file).duration;
    const shown = await text("duration");
    check(want !== null && shown === want, `${name}: the duration is quor-xm info's "${want}" ("${shown}")`);
    await page.evaluate("document.getElementById('stop').click()");
  }

  const drums = join(modules, "drums.xm");
  const drumsTitle = /^title: +(.*)$/m.exec(native("quor-xm", ["info", drums]).toString())[1];
  await page.setFile("#file", drums);
  await page.waitFor("document.documentElement.dataset.quor === 'playing'", 20000, "drums.xm to play");
  const started = Date.now();
  await page.waitFor("document.documentElement.dataset.quor === 'ended'", 10000, "drums.xm to end").catch(() => {});
  const endedAfter = Date.now() - started;
  await new Promise((r) => setTimeout(r, Math.max(0, 8000 - (Date.now() - started))));
  const at8 = await state();
  check(endedAfter >= 2900 && endedAfter <= 5000 && at8 === "ended",
    `drums.xm ends after its pass of 3.2 s (${endedAfter} ms) and is still ended at 8 s (${at8})`);
  const after = await page.evaluate(`(() => { const $ = (id) => document.getElementById(id);
    return [$('title').textContent, $('time').textContent, $('pause').disabled, $('stop').disabled, $('play')?.disabled ?? null]; })()`);
  check(after[0] === "" && after[1] === "0:00.000" && after[2] && after[3] && after[4] === false,
    `ended, the page shows no song and offers play (${JSON.stringify(after)})`);

  // Played again from its start, by the button and, after a stop, by space.
  for (const [how, again] of [["the play button", () => page.click("#play").catch(() => {})],
    ["space", () => page.send("Input.dispatchKeyEvent", {type: "keyDown", key: " ", code: "Space", text: " ", windowsVirtualKeyCode: 32})]]) {
    await again();
    const playing = await page.waitFor("document.documentElement.dataset.quor === 'playing'", 10000, `${how} to play again`).catch(() => false);
    await new Promise((r) => setTimeout(r, 1000));
    const t = await ms();
    const title = await text("title");
    check(playing && title === drumsTitle && t >= 500 && t <= 2000, `${how} plays drums.xm again from its start ("${title}", ${t} ms after 1 s)`);
    await page.evaluate("document.getElementById('stop').click()");
    await page.waitFor("document.documentElement.dataset.quor === 'stopped'", 5000, "stop");
  }

  // quor-xm's warning for a module cut short, and none for the whole file.
  const song8 = readFileSync(join(modules, "song8.xm"));
  for (const [name, size] of [["cut_patterns.xm", 400], ["cut_samples.xm", song8.length - 50], ["whole.xm", song8.length]]) {
    const file = join(work, name);
    writeFileSync(file, song8.subarray(0, size));
    const {status, warning} = info(file);
    await page.setFile("#file", file);
    await page.waitFor("document.documentElement.dataset.quor === 'playing'", 20000, `${name} to play`);
    const shown = await text("warning");
    const want = warning === "" ? "" : `${name}: ${warning}`;
    check(status === 0 && (size === song8.length) === (warning === "") && shown === want,
      `${name} (${size} bytes) is played with quor-xm's warning "${warning}" ("${shown}")`);
  }
  await page.evaluate("document.getElementById('stop').click()");
  check(page.errors.length === 0, `one pass on the player page throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// ---------------------------------------------------------------------------------------------
// The player page as a tracker's view: its rows against the module's own bytes, seeking (exact,
// as quor-xm render --start renders), the playlist, the file's facts and "save as WAV".

// The order table and each pattern's cells as the XM file holds them, unpacked here on their own.
function xmCells(file) {
  const b = readFileSync(file);
  const u16 = (at) => b.readUInt16LE(at), u32 = (at) => b.readUInt32LE(at);
  const length = u16(64), channels = u16(68), count = u16(70);
  const orders = Array.from(b.subarray(80, 80 + length));
  const patterns = [];
  let at = 60 + u32(60);
  for (let p = 0; p < count; ++p) {
    const rows = u16(at + 5), packed = u16(at + 7);
    const cells = new Uint8Array(rows * channels * 5);
    let i = at + u32(at), c = 0;
    const end = i + packed;
    while (packed > 0 && i < end && c < cells.length) {
      const first = b[i++];
      const flags = first & 0x80 ? first : 0x1F;
      if (!(first & 0x80)) cells[c] = first;
      for (let k = first & 0x80 ? 0 : 1; k < 5; ++k) if (flags & (1 << k)) cells[c + k] = b[i++];
      c += 5;
    }
    patterns.push({rows, cells});
    at = end;
  }
  return {channels, orders, patterns};
}

// A cell as the view writes it: note, instrument, volume column (a volume 00..40, or a command's
// sign and nibble), effect; dots for nothing.
function cellText(c) {
  const [note, instrument, vol, effect, param] = c;
  const hex = (v) => v.toString(16).toUpperCase().padStart(2, "0");
  const n = note === 0 ? "..." : note >= 97 ? "===" : ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"][(note - 1) % 12] + Math.floor((note - 1) / 12);
  const v = vol === 0 ? ".." : vol >= 0x10 && vol <= 0x50 ? hex(vol - 0x10) : vol >= 0x60 ? "-+DUSVPLRM"[(vol >> 4) - 6] + (vol & 15).toString(16).toUpperCase() : "??";
  const e = effect === 0 && param === 0 ? "..." : "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[effect] + hex(param);
  return `${n} ${instrument === 0 ? ".." : hex(instrument)} ${v} ${e}`;
}

// The 17 lines the view should show with row `row` of pattern `pattern` in the middle; row
// numbers in decimal, as quor-xm play writes them, or in hex.
function viewLines(xm, pattern, row, hex = false) {
  const p = xm.patterns[pattern];
  const lines = [];
  for (let r = row - 8; r <= row + 8; ++r) {
    if (r < 0 || r >= p.rows) {
      lines.push("");
      continue;
    }
    let s = (hex ? r.toString(16).toUpperCase().padStart(2, "0") : String(r)).padStart(3);
    for (let k = 0; k < xm.channels; ++k) s += " " + cellText(p.cells.subarray(5 * (r * xm.channels + k), 5 * (r * xm.channels + k) + 5));
    lines.push(s);
  }
  return lines;
}

const key = (page, k) => page.send("Input.dispatchKeyEvent", {type: "keyDown", key: k, text: k.length === 1 ? k : undefined,
  code: k === " " ? "Space" : undefined, windowsVirtualKeyCode: k === " " ? 32 : k.length === 1 ? k.toUpperCase().charCodeAt(0) : 0});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// song8.xm plays at speed 5 and 125 BPM (882 frames a tick, five ticks a row) through orders of
// 32 rows with no jump: at the end of block b the tick sounding is ((b + 1) * 1024 - 1) / 882.
async function trackerView(browser, url, modules) {
  const file = join(modules, "song8.xm");
  const xm = xmCells(file);
  check(xm.patterns.every((p) => p.rows === 32) && xm.channels === 8, "song8.xm: 8 channels, patterns of 32 rows");
  const page = await browser.page({width: 1400, height: 900});
  await page.goto(`${url}player.html`);
  const view = () => page.evaluate(`(() => { const t = document.getElementById('tracker');
    return {block: Number(t.dataset.block), place: t.dataset.place, now: t.querySelector('.row.now').textContent,
            lines: Array.from(t.querySelectorAll('.row'), (l) => l.textContent),
            meters: Array.from(t.querySelectorAll('.level'), (m) => Number(m.dataset.level))}; })()`);
  // What the view shows against what the song plays at the block it names.
  const matches = (v, what, hex = false) => {
    const tick = Math.floor(((v.block + 1) * 1024 - 1) / 882);
    const order = Math.floor(tick / 5 / 32), row = Math.floor(tick / 5) % 32;
    const want = viewLines(xm, xm.orders[order], row, hex);
    const same = v.place === `${order},${xm.orders[order]},${row}` && v.lines.length === 17 && v.lines.every((l, i) => l === want[i]);
    check(same, `${what}: block ${v.block} shows order ${order}, pattern ${xm.orders[order]}, row ${row} and its cells (${v.place}: "${v.now}"${same ? "" : `, wanted "${want[8]}"`})`);
    return {order, row};
  };
  const pause = async () => {
    await page.evaluate("document.getElementById('pause').click()");
    await sleep(400);
  };

  await page.setFile("#file", file);
  await page.waitFor("document.documentElement.dataset.quor === 'playing'", 20000, "song8.xm to play");
  await sleep(1200);
  await pause();
  const first = await view();
  const at = matches(first, "after 1.2 s");
  check(first.block >= 30 && first.block <= 75 && first.meters.length === 8 && first.meters.some((m) => m > 0),
    `the view follows the output, with a meter per channel (block ${first.block}, meters ${first.meters.join(" ")})`);

  // Seeks while paused show at once where they went, as the terminal's screen does: the time
  // (the start of the block sought), the place, the rows and the thumb; they stay there, the
  // next relative seek counts from there, and the resume plays from there: every block shown
  // after it is that one or later.
  const blockStart = (b) => Math.floor(b * 1024 * 1000 / 44100);
  const blockOf = (ms) => Math.floor(Math.max(0, Math.min(ms, 16000 - 1)) * 44100 / 1024000);
  const clock = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, "0")}.${String(ms % 1000).padStart(3, "0")}`;
  const shownPaused = () => page.evaluate(`[document.getElementById('time').textContent, Number(document.getElementById('seek').value),
    document.getElementById('place').textContent]`);
  let standing = first.block;
  for (const [k, what, ms] of [["l", "l while paused", 10000], ["h", "then h", -10000]]) {
    const want = blockOf(blockStart(standing) + ms);
    await key(page, k);
    await page.waitFor(`document.getElementById('tracker').dataset.block !== '${standing}'`, 2000, `${what} to show`).catch(() => {});
    await sleep(500);
    const v = await view();
    const [t, thumb, placeLine] = await shownPaused();
    const {row} = matches(v, what);
    check(v.block === want && t === clock(blockStart(want)) && thumb === blockStart(want) && placeLine.includes(`row ${row}/32`),
      `${what}: the page shows block ${want} at once and keeps it (block ${v.block}, time ${t}, thumb at ${thumb} ms, "${placeLine}")`);
    standing = v.block;
  }
  await page.evaluate(`window.shownBlocks = [];
    new MutationObserver(() => shownBlocks.push(Number(document.getElementById('tracker').dataset.block)))
      .observe(document.getElementById('tracker'), {attributes: true, attributeFilter: ['data-block']});`);
  await pause();
  await pause();
  const resumed = await page.evaluate("shownBlocks");
  check(resumed.length > 3 && resumed.every((b) => b >= standing && b <= standing + 40),
    `resumed after seeks while paused, it plays on from block ${standing} (shown ${resumed.join(" ")})`);
  const back = await view();

  // Seeks move it: 10 s on, to the next order's start, 1 s back; each asked while paused, then
  // half a second played. `blocks`: the blocks a seek moves, the half second not counted.
  let was = {block: back.block, ...matches(back, "paused again")};
  for (const [k, what, blocks] of [["l", "l: 10 s on", 431], ["]", "]: the next order", null], ["j", "j: 1 s back", -43]]) {
    await key(page, k);
    await pause();
    await sleep(100);
    await pause();
    const v = await view();
    const now = {block: v.block, ...matches(v, what)};
    const moved = v.block - was.block;
    check(blocks === null ? now.order === was.order + 1 && now.row <= 9 : moved >= blocks + 3 && moved <= blocks + 40,
      `${what} (from block ${was.block}, order ${was.order} row ${was.row} to block ${v.block}, order ${now.order} row ${now.row})`);
    was = now;
  }
  // The seek bar, by a click at a quarter of it and a drag from there to three quarters: the
  // place is the bar's time (within the width of its thumb), half a second played.
  const bar = await page.evaluate("(() => { const r = document.getElementById('seek').getBoundingClientRect(); return [r.x, r.y + r.height / 2, r.width]; })()");
  const mouse = (type, f) => page.send("Input.dispatchMouseEvent", {type, x: bar[0] + f * bar[2], y: bar[1], button: "left", clickCount: 1});
  const passMs = 16000;  // song8.xm's pass, as info gives it
  for (const [what, moves] of [["a click at a quarter", [["mousePressed", 0.25], ["mouseReleased", 0.25]]],
    ["a drag to three quarters", [["mousePressed", 0.25], ["mouseMoved", 0.5], ["mouseMoved", 0.75], ["mouseReleased", 0.75]]]]) {
    for (const [type, f] of moves) await mouse(type, f);
    const f = moves[moves.length - 1][1];
    await pause();
    await sleep(100);
    await pause();
    const v = await view();
    matches(v, what);
    const target = Math.floor(f * passMs * 44100 / 1024000);
    check(v.block >= target - 12 && v.block <= target + 45, `${what} of the seek bar goes to block ${target} (then ${v.block})`);
  }
  // x: row numbers in hex, in the rows and the place line alike, and back to decimal.
  for (const hex of [true, false]) {
    await key(page, "x");
    await sleep(200);
    const v = await view();
    const {row} = matches(v, `x: rows in ${hex ? "hex" : "decimal"}`, hex);
    const placeLine = await page.evaluate("document.getElementById('place').textContent");
    const number = (n) => (hex ? n.toString(16).toUpperCase().padStart(2, "0") : String(n));
    check(placeLine.includes(`  row ${number(row)}/${number(32)}  `), `x: the place line's row in ${hex ? "hex" : "decimal"} too ("${placeLine}")`);
  }
  check(page.errors.length === 0, `the tracker view throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// A seek in the page's sound, through the AudioWorklet as an OfflineAudioContext renders it: to
// the frame, run a few blocks at a time while the old place plays on, one callback after another
// until it is there; from its first frame everything is what rendering from the song's start
// gives at the frame sought. Cases: the built-in song near its start and deep in, inside a
// pattern loop, across a jump back, past one pass (the song's loop taken off).
// A MOD and an S3M file on the page: quor-xm info's format and tracker among the facts, and the
// pattern view's cells as each tracker writes them (ProTracker's octaves and hex effects, Scream
// Tracker's letters), the rows quor-xm play's screen shows for the same place.
async function otherFormats(browser, url, modules) {
  const page = await browser.page({width: 1400, height: 900});
  await page.goto(`${url}player.html`);
  // A MOD at another stereo separation, set before its load, as quor-xm render --separation.
  const mod = join(modules, "song4.mod");
  const sep = await page.evaluate(`(async () => {
    ${offline(40 * 1024)}
    const xm = await QuorXm.create(context);
    await xm.setSeparation(100);
    await xm.load(${moduleBytes(mod)});
    await xm.play();
    const out = await context.startRendering();
    return await hash(out.getChannelData(0), out.getChannelData(1), 0, ${40 * 1024});
  })()`);
  check(sep === pcmHash(renderPcm(mod, ["--blocks", "40", "--separation", "100"]), 0, 40 * 1024) &&
    sep !== pcmHash(renderPcm(mod, ["--blocks", "40"]), 0, 40 * 1024), "setSeparation(100) gives quor-xm render --separation 100's MOD");
  for (const [name, format, tracker] of [["song4.mod", "MOD", "ProTracker (M.K.)"], ["s3m_song8.s3m", "S3M", "Scream Tracker 3.20"]]) {
    const file = join(modules, name);
    await page.setFile("#file", file);
    await page.waitFor("document.documentElement.dataset.quor === 'playing' && document.getElementById('facts').textContent !== ''", 20000, `${name} to play`);
    const facts = await page.evaluate("document.getElementById('facts').textContent");
    check(facts.includes(`\nformat:       ${format}\n`) && facts.includes(`\ntracker:      ${tracker}\n`),
      `${name}: the facts name ${format} and ${tracker}`);
    await sleep(1500);
    await page.evaluate("document.getElementById('pause').click()");
    await sleep(600);
    const v = await page.evaluate(`(() => { const t = document.getElementById('tracker');
      return {place: t.dataset.place, lines: Array.from(t.querySelectorAll('.row'), (l) => l.textContent)}; })()`);
    const [, pattern, row] = v.place.split(",").map(Number);
    const channels = Number(/^channels: +(\d+)/m.exec(facts)[1]);
    // The screen's rows, "  3 |C-1 01 .. 102|...|" (">" marks the playing one), as the view's words.
    const words = (line) => line.replace(/[>|]/g, " ").trim().split(/\s+/).join(" ");
    const screen = native("quor_xm_cells", [file, String(pattern), String(row), String(channels)]).toString().trimEnd().split("\n").map(words);
    const want = [];
    for (let r = row - 8; r <= row + 8; ++r) want.push(r < 0 || r >= screen.length ? "" : screen[r]);
    const got = v.lines.map((l) => (l === "" ? "" : words(l)));
    const same = got.length === 17 && got.every((l, i) => l === want[i]);
    check(same && got[8] !== "", `${name}: the view at ${v.place} shows the screen's cells (${got[8]}${same ? "" : `, wanted ${want[8]}`})`);
    await page.evaluate("document.getElementById('stop').click()");
  }
  check(page.errors.length === 0, `MOD and S3M throw nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

async function seekExact(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const frames = 80 * 1024, tailFrames = 60 * 1024;
  for (const [name, seconds] of [["assets/song.xm", 0.5], ["assets/song.xm", 95.3], ["pass_loop.xm", 20.5],
    ["pass_jump_back.xm", 50], ["pass_jump_back.xm", 80]]) {
    const file = name.startsWith("assets/") ? join(source, name) : join(modules, name);
    const got = await page.evaluate(`(async () => {
      ${offline(frames)}
      const xm = await QuorXm.create(context);
      await xm.load(${name.startsWith("assets/") ? "null" : moduleBytes(file)});
      await xm.play();
      const sought = xm.seek(${seconds});
      // Answered after the seek: the seek is with the player before the first callback.
      await xm.setVolume(64);
      const out = await context.startRendering();
      const {frame, at, callbacks} = await sought;
      const l = out.getChannelData(0), r = out.getChannelData(1);
      const from = Math.round(at * 44100), to = Math.min(${frames}, from + ${tailFrames});
      return {frame, from, callbacks, count: to - from, head: await hash(l, r, 0, from), tail: await hash(l, r, from, to)};
    })()`);
    const want = Math.floor(seconds * 44100);
    const pcm = renderPcm(file, ["--blocks", String(Math.ceil((want + got.count) / 1024))]);
    const what = `${name}: a seek to ${seconds} s`;
    check(got.frame === want && got.from === (got.callbacks - 1) * 128 && got.count === tailFrames,
      `${what} lands on frame ${want} after ${got.callbacks} callbacks (frame ${got.frame}, heard from output frame ${got.from})`);
    check(got.head === pcmHash(pcm, 0, got.from), `${what}: the old place plays on while it runs`);
    check(got.tail === pcmHash(pcm, want, got.count), `${what}: from then on the samples are the song's from that frame`);
  }
  check(page.errors.length === 0, `seeking throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// Seeks while paused, through the worklet under an OfflineAudioContext that stops at the pause
// and at the resume: before the pause the song from its start, silence while paused, and from
// the first frame after the resume the song from the frame the last seek went to (no frame of
// the old place), or without a seek the song on from where it stood. While paused the position
// is the one sought.
async function seekPaused(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const pauseFrame = 172 * 128, resumeFrame = 400 * 128, tailFrames = 30 * 1024;
  const frames = resumeFrame + tailFrames;
  for (const [name, seeks] of [["assets/song.xm", []], ["assets/song.xm", [30]], ["pass_jump_back.xm", [50, 20]]]) {
    const file = name.startsWith("assets/") ? join(source, name) : join(modules, name);
    const got = await page.evaluate(`(async () => {
      ${offline(frames)}
      const xm = await QuorXm.create(context);
      await xm.load(${name.startsWith("assets/") ? "null" : moduleBytes(file)});
      await xm.play();
      // Where the pause and the resume took effect: the output time the worklet was at.
      let pausedAt = -1, resumedAt = -1, shown = null, landed = [];
      context.suspend(${pauseFrame} / 44100).then(async () => {
        pausedAt = Math.round(await xm.pause() * 44100);
        landed = Promise.all(${JSON.stringify(seeks)}.map((t) => xm.seek(t)));
        await xm.setVolume(64);
        context.resume();
      });
      context.suspend(${resumeFrame} / 44100).then(async () => {
        shown = xm.position().frame;
        resumedAt = Math.round(await xm.resume() * 44100);
        context.resume();
      });
      const out = await context.startRendering();
      const l = out.getChannelData(0), r = out.getChannelData(1);
      let loud = 0;
      for (let i = ${pauseFrame}; i < ${resumeFrame}; ++i) if (l[i] !== 0 || r[i] !== 0) ++loud;
      return {pausedAt, resumedAt, loud, shown, landed: await landed, head: await hash(l, r, 0, ${pauseFrame}),
              tail: await hash(l, r, ${resumeFrame}, ${frames})};
    })()`);
    const what = `${name}${seeks.length ? ` sought to ${seeks.map((t) => `${t} s`).join(", then ")} while paused` : " paused"}`;
    const to = seeks.length === 0 ? pauseFrame : Math.floor(seeks[seeks.length - 1] * 44100);
    const pcm = renderPcm(file, ["--blocks", String(Math.ceil((to + tailFrames) / 1024))]);
    check(got.pausedAt === pauseFrame && got.resumedAt === resumeFrame && got.loud === 0,
      `${what}: paused at frame ${got.pausedAt}, resumed at ${got.resumedAt} (want ${pauseFrame}, ${resumeFrame}), silent between (${got.loud} frames not)`);
    check(got.head === pcmHash(pcm, 0, pauseFrame), `${what}: before the pause, the song from its start`);
    check(got.tail === pcmHash(pcm, to, tailFrames), seeks.length === 0 ? `${what}: resumed, the song goes on from the frame it stood at`
                                                                      : `${what}: resumed, from its first frame the song from frame ${to}`);
    if (seeks.length > 0) {
      check(got.shown === to && got.landed.every((s) => s.frame === to && s.at === null),
        `${what}: every seek is answered with frame ${to}, and while paused the position is there (${got.shown}, ${JSON.stringify(got.landed)})`);
    }
  }
  check(page.errors.length === 0, `seeking while paused throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// One pass with a seek in it: the end moves with the seek. drums.xm sought to 2 s: the old place
// while the seek runs, then the song from its frame at 2 s up to the pass's last frame, silence,
// and "ended" at that frame's output time.
async function seekOnePass(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const file = join(modules, "drums.xm");
  const frames = 3 * 44100;
  const got = await page.evaluate(`(async () => {
    ${offline(frames)}
    const xm = await QuorXm.create(context);
    let ended = null;
    xm.addEventListener("ended", (e) => { ended = e.at; });
    const {durationFrames: passFrames} = await xm.load(${moduleBytes(file)});
    await xm.setLoopCount(0);
    await xm.play();
    const sought = xm.seek(2);
    await xm.setVolume(64);
    const out = await context.startRendering();
    for (let i = 0; i < 50 && ended === null; ++i) await new Promise((r) => setTimeout(r, 20));
    const {frame, at} = await sought;
    return {passFrames, ended, frame, from: Math.round(at * 44100), l: Array.from(out.getChannelData(0)), r: Array.from(out.getChannelData(1))};
  })()`);
  const s16 = (f) => {
    const x = Math.min(32767, Math.max(-32768, f * 32768));
    const r = Math.round(x);
    return r - x === 0.5 && r % 2 !== 0 ? r - 1 : r;
  };
  const to = 2 * 44100;
  const tail = got.passFrames - to;  // frames of the pass from the frame sought
  const want = renderPcm(file, []);
  let differ = 0, after = 0;
  for (let i = 0; i < tail; ++i) {
    const k = to + i;
    if (s16(got.l[got.from + i]) !== want.readInt16LE(4 * k) || s16(got.r[got.from + i]) !== want.readInt16LE(4 * k + 2)) ++differ;
  }
  for (let i = got.from + tail; i < frames; ++i) if (got.l[i] !== 0 || got.r[i] !== 0) ++after;
  check(got.passFrames > 0 && tail > 0 && differ === 0 && after === 0,
    `drums.xm sought to 2 s in one pass: the song from frame ${to} to the pass's end (${differ} differ), then silence (${after} not silent)`);
  check(got.frame === to, `the seek is answered with frame ${to} (${got.frame})`);
  check(got.ended !== null && Math.abs(got.ended - (got.from + tail) / 44100) < 1e-6,
    `"ended" tells the output time of the pass's last frame (${got.ended} s)`);
  await page.close();
}

// The float samples quor-xm render --rate R --format f32 writes for the first `frames` frames
// of a song, interleaved: the WAVE file's data chunk.
function nativeFloat(file, rate, frames) {
  const wav = join(work, "float.wav");
  native("quor-xm", ["render", file, "-o", wav, "--rate", String(rate), "--format", "f32", "--blocks", String(Math.ceil(frames / 1024))]);
  const b = readFileSync(wav);
  for (let at = 12; at + 8 <= b.length; at += 8 + b.readUInt32LE(at + 4) + (b.readUInt32LE(at + 4) & 1)) {
    if (b.toString("latin1", at, at + 4) === "data") return new Float32Array(Uint8Array.from(b.subarray(at + 8, at + 8 + 8 * frames)).buffer);
  }
  throw new Error(`${wav}: no data chunk`);
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// A context at 48000 Hz: its player renders at that rate, the song lasting as long as at 44100,
// and its float samples are the native library's at 48000, bit for bit.
async function otherRate(browser, url) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const frames = 2 * 48000;
  const got = await page.evaluate(`(async () => {
    ${offline(frames, {rate: 48000})}
    const xm = await QuorXm.create(context);
    const info = await xm.load(null);
    await xm.play();
    const out = await context.startRendering();
    const l = out.getChannelData(0), r = out.getChannelData(1);
    const both = new Float32Array(2 * ${frames});
    let loud = 0;
    for (let i = 0; i < ${frames}; ++i) {
      both[2 * i] = l[i];
      both[2 * i + 1] = r[i];
      if (l[i] !== 0) ++loud;
    }
    const digest = await crypto.subtle.digest("SHA-256", both.buffer);
    return {rate: xm.rate, infoRate: info.rate, duration: info.durationFrames, loud,
            hex: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("")};
  })()`);
  const song = join(source, "assets/song.xm");
  // One pass in blocks at 44100 Hz, as render writes it; ticks are whole frames at either rate.
  const pass44 = renderPcm(song, []).length / 4 / 44100;
  check(got.rate === 48000 && got.infoRate === 48000 && got.loud > frames / 4 && Math.abs(got.duration / 48000 / pass44 - 1) < 0.003,
    `a context at 48000 Hz plays, its player at 48000 Hz, one pass lasting ${(got.duration / 48000).toFixed(2)} s as at 44100 Hz (${pass44.toFixed(2)} s)`);
  const want = nativeFloat(song, 48000, frames);
  check(got.hex === sha256(new Uint8Array(want.buffer)), "at 48000 Hz the float samples are quor-xm render --rate 48000 --format f32's");
  check(page.errors.length === 0, `48000 Hz throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// Page-side source: two players (song8.xm and the built-in song) on one OfflineAudioContext of
// `frames` frames, each on two channels of its four: `a` on 0 and 1, `b` on 2 and 3.
function twoOnOne(frames, song8) {
  return `${offline(frames, {channels: 4})}
    context.destination.channelInterpretation = "discrete";
    const merger = context.createChannelMerger(4);
    merger.connect(context.destination);
    const players = [];
    for (const [k, bytes] of [[0, ${moduleBytes(song8)}], [1, null]]) {
      const xm = await QuorXm.create(context, {destination: null});
      const split = context.createChannelSplitter(2);
      xm.node.connect(split);
      split.connect(merger, 0, 2 * k);
      split.connect(merger, 1, 2 * k + 1);
      await xm.load(bytes);
      await xm.play();
      players.push(xm);
    }
    const [a, b] = players;`;
}

// Two players on one context, each its own song at once; and a long seek in one (3000 s into the
// built-in song, which loops) that runs over many callbacks while the other player's output goes
// on delivering, every one of those callbacks, the samples of its song.
async function twoPlayers(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const song8 = join(modules, "song8.xm"), song = join(source, "assets/song.xm");
  const blocks = 300, frames = blocks * 1024, seekAt = 40 * 1024;
  const target = Math.floor(3000 * 44100 / 1024) * 1024;
  const both = await page.evaluate(`(async () => {
    ${twoOnOne(blocks * 1024, song8)}
    const out = await context.startRendering();
    return [await hash(out.getChannelData(0), out.getChannelData(1), 0, ${frames}),
            await hash(out.getChannelData(2), out.getChannelData(3), 0, ${frames})];
  })()`);
  check(both[0] === renderHash8() && both[1] === renderHash(blocks),
    `two players on one context: each gives quor-xm render's samples of its song (song8.xm, the built-in song)`);

  const got = await page.evaluate(`(async () => {
    ${twoOnOne(frames, song8)}
    let sought = null;
    context.suspend(${seekAt} / 44100).then(async () => {
      sought = b.seekFrame(${target});
      await b.setVolume(64);
      context.resume();
    });
    const out = await context.startRendering();
    const {frame, at, callbacks} = await sought;
    const from = Math.round(at * 44100);
    const ch = [0, 1, 2, 3].map((k) => out.getChannelData(k));
    return {frame, from, callbacks, a: await hash(ch[0], ch[1], 0, ${frames}), bHead: await hash(ch[2], ch[3], 0, from),
            bTail: await hash(ch[2], ch[3], from, ${frames})};
  })()`);
  // Its first seek measures the song's pass (7336 blocks), keeping seek points as it goes, then
  // runs the song dry from the nearest point to the block it lands in, at most 64 blocks a
  // callback in all; the new place is heard from the first frame of the last.
  const pass = 7336;
  check(got.callbacks >= pass / 64 && got.from === seekAt + (got.callbacks - 1) * 128,
    `the seek 3000 s into the built-in song measures its pass of ${pass} blocks and lands on block ${Math.floor(got.frame / 1024)} over ${got.callbacks} callbacks (output frames ${seekAt} to ${got.from})`);
  check(got.a === renderHash8(), "meanwhile the other player delivers every callback: song8.xm's samples throughout");
  const head = renderPcm(song, ["--blocks", String(Math.ceil(got.from / 1024))]);
  const tail = renderPcm(song, ["--start", String(target / 44100), "--blocks", String(Math.ceil((frames - got.from) / 1024))]);
  check(got.bHead === pcmHash(head, 0, got.from) && got.bTail === pcmHash(tail, 0, frames - got.from),
    `the seeking player plays its old place until it is there, then quor-xm render --start 3000's samples (landed on frame ${got.frame} of the loop)`);
  check(page.errors.length === 0, `two players throw nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();

  function renderHash8() {
    return pcmHash(renderPcm(song8, ["--blocks", String(blocks)]), 0, frames);
  }
}

// Mute and solo through quor-xm.mjs, as qxm_set_muted and qxm_set_solo: a channel alone sounds
// as all the others muted, two alone as all but those two muted, a channel muted and alone is
// silent, and so is everything muted.
async function muteSolo(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const frames = 3 * 44100;
  const cases = [["all", 0, 0], ["channel 3 alone", 0, 1 << 2], ["all but channel 3 muted", ~(1 << 2), 0],
    ["channels 3 and 6 alone", 0, (1 << 2) | (1 << 5)], ["all but 3 and 6 muted", ~((1 << 2) | (1 << 5)), 0],
    ["channel 3 alone and muted", 1 << 2, 1 << 2], ["every channel muted", 0xFFFFFFFF, 0]];
  const got = {};
  for (const [what, muted, solo] of cases) {
    got[what] = await page.evaluate(`(async () => {
      ${offline(frames)}
      const xm = await QuorXm.create(context);
      await xm.load(${moduleBytes(join(modules, "song8.xm"))});
      await xm.setMuted(${muted});
      await xm.setSolo(${solo});
      await xm.play();
      const out = await context.startRendering();
      const l = out.getChannelData(0), r = out.getChannelData(1);
      let loud = 0;
      for (let i = 0; i < ${frames}; ++i) if (l[i] !== 0 || r[i] !== 0) ++loud;
      return {loud, masks: [xm.muted(), xm.solo()], hex: await hash(l, r, 0, ${frames})};
    })()`);
  }
  const g = (what) => got[what];
  check(g("channel 3 alone").loud > 0 && g("channel 3 alone").hex === g("all but channel 3 muted").hex &&
        g("channel 3 alone").hex !== g("all").hex, "a channel alone sounds as every other muted");
  check(g("channels 3 and 6 alone").hex === g("all but 3 and 6 muted").hex && g("channels 3 and 6 alone").hex !== g("channel 3 alone").hex,
    "two channels alone sound as all but those two muted");
  check(g("channel 3 alone and muted").loud === 0 && g("every channel muted").loud === 0,
    `a channel alone and muted is silent, and so is every channel muted (${g("channel 3 alone and muted").loud}, ${g("every channel muted").loud} frames not)`);
  check(g("all but channel 3 muted").masks[0] === (~(1 << 2)) >>> 0 && g("channel 3 alone").masks[1] === 4,
    `muted() and solo() give the masks set (${JSON.stringify(g("all but channel 3 muted").masks)})`);
  await page.close();
}

// Events as the library hands them out when they are heard: each row of song8.xm (speed 5 at 125
// BPM: 4410 frames a row) at its frame, order, pattern and row, then the notes and key-offs its
// cells start, channel by channel, as the module's own bytes have them.
async function songEvents(browser, url, modules) {
  const file = join(modules, "song8.xm");
  const xm = xmCells(file);
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const rows = 40;
  const got = await page.evaluate(`(async () => {
    ${offline((rows + 2) * 4410)}
    const xm = await QuorXm.create(context);
    const seen = [];
    for (const kind of ["row", "note", "noteoff", "dropped"]) {
      xm.addEventListener(kind, (e) => seen.push({kind: e.type, frame: e.frame, order: e.order, pattern: e.pattern, row: e.row,
        channel: e.channel, note: e.note, instrument: e.instrument, count: e.count}));
    }
    await xm.load(${moduleBytes(file)});
    await xm.play();
    await context.startRendering();
    await new Promise((r) => setTimeout(r, 300));
    return seen.filter((e) => e.frame < ${rows * 4410});
  })()`);
  const want = [];
  for (let r = 0; r < rows; ++r) {
    const order = Math.floor(r / 32), pattern = xm.orders[order], row = r % 32;
    want.push({kind: "row", frame: r * 4410, order, pattern, row});
    for (let k = 0; k < xm.channels; ++k) {
      const c = xm.patterns[pattern].cells.subarray(5 * (row * xm.channels + k), 5 * (row * xm.channels + k) + 5);
      if (c[0] >= 1 && c[0] <= 96) want.push({kind: "note", frame: r * 4410, order, pattern, row, channel: k, note: c[0], instrument: c[1]});
      else if (c[0] === 97) want.push({kind: "noteoff", frame: r * 4410, order, pattern, row, channel: k, instrument: c[1]});
    }
  }
  const clean = got.map((e) => Object.fromEntries(Object.entries(e).filter(([, v]) => v !== undefined && v !== null)));
  const first = clean.findIndex((e, i) => JSON.stringify(e) !== JSON.stringify(want[i]));
  check(clean.length === want.length && first < 0,
    `the events of song8.xm's first ${rows} rows come as the rows and notes of its cells (${clean.length} of ${want.length}${first >= 0 ? `; first differing: ${JSON.stringify(clean[first])}, wanted ${JSON.stringify(want[first])}` : ""})`);
  await page.close();
}

// What quor-xm.mjs refuses, with words: play and seek before any load, a seek to NaN or to no
// frame, a value that is no number, a context at a rate the library does not render; a module
// that does not load, with the library's reason. The player still plays after them.
async function refusals(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const got = await page.evaluate(`(async () => {
    ${offline(44100)}
    const said = async (f) => { try { await f(); return "accepted"; } catch (e) { return e.message; } };
    const xm = await QuorXm.create(context);
    const out = {};
    out.playUnloaded = await said(() => xm.play());
    out.seekUnloaded = await said(() => xm.seek(1));
    out.badModule = await said(() => xm.load(${moduleBytes(join(modules, "bad_17_samples.xm"))}));
    out.playAfterBad = await said(() => xm.play());
    await xm.load(null);
    out.seekNaN = await said(() => xm.seek(NaN));
    out.seekFrameInfinity = await said(() => xm.seekFrame(Infinity));
    out.seekText = await said(() => xm.seek("1"));
    out.volumeNaN = await said(() => xm.setVolume(NaN));
    out.loopBelow = await said(() => xm.setLoopCount(-2));
    out.lowRate = await said(() => QuorXm.create(new OfflineAudioContext(2, 128, 4000)));
    out.play = await said(() => xm.play());
    const rendered = await context.startRendering();
    let loud = 0;
    for (const v of rendered.getChannelData(0)) if (v !== 0) ++loud;
    out.loud = loud;
    return out;
  })()`);
  let reason = "";
  const bad = join(modules, "bad_17_samples.xm");
  try {
    native("quor-xm", ["info", bad], {stdio: ["ignore", "ignore", "pipe"]});
  } catch (e) {
    reason = e.stderr.toString().trim().replace(`quor-xm: ${bad}: `, "");
  }
  for (const [key, want, what] of [["playUnloaded", "no song is loaded: load one first", "play() before any load"],
    ["seekUnloaded", "no song is loaded: load one first", "seek() before any load"],
    ["badModule", reason, "a module that does not load"], ["playAfterBad", "no song is loaded: load one first", "play() after it"],
    ["seekNaN", "seek wants a number of seconds, not NaN", "seek(NaN)"],
    ["seekFrameInfinity", "seek wants a song frame, not Infinity", "seekFrame(Infinity)"],
    ["seekText", 'seek wants a number of seconds, not "1"', "seek(\"1\")"],
    ["volumeNaN", "setVolume wants a number, not NaN", "setVolume(NaN)"],
    ["loopBelow", "a loop count below -1", "setLoopCount(-2)"],
    ["lowRate", "the rate is not within 8000 to 192000 frames a second", "a context at 4000 Hz"]]) {
    check(reason !== "" && got[key] === want, `${what} is refused: "${got[key]}"`);
  }
  check(got.play === "accepted" && got.loud > 0, `after the refusals the song plays (${got.play}, ${got.loud} frames not silent)`);
  await page.close();
}

// Several files at once: a playlist that skips what fails, moves on after a pass, and goes
// back and forth by key and button.
async function playlist(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const titleOf = (f) => /^title: +(.*)$/m.exec(native("quor-xm", ["info", f]).toString())[1];
  const notModule = join(work, "playlist_notes.txt");
  writeFileSync(notModule, "not a module\n");
  const files = [notModule, join(modules, "drums.xm"), join(modules, "tone.xm")];
  const [drums, tone] = [titleOf(files[1]), titleOf(files[2])];
  const state = () => page.evaluate(`(() => ({title: document.getElementById('title').textContent,
    current: Array.from(document.querySelectorAll('#playlist li')).findIndex((l) => l.hasAttribute('aria-current')),
    error: document.getElementById('error').textContent}))()`);
  await page.setFiles("#file", files);
  const playing = (t) => page.waitFor(`document.getElementById('title').textContent === ${JSON.stringify(t)}`, 15000, `${t} to play`).then(() => true, () => false);
  const skipped = await playing(drums);
  const s0 = await state();
  const firstOff = await page.evaluate("document.getElementById('previous').disabled");
  check(skipped && s0.current === 1 && s0.error.startsWith("playlist_notes.txt: ") && firstOff,
    `a file that fails is reported and the next one plays; nothing before it plays, so previous is off (${JSON.stringify(s0)}, ${firstOff})`);
  const started = Date.now();
  const advanced = await playing(tone);
  const after = Date.now() - started;
  check(advanced && after >= 2900 && after <= 5000 && (await state()).current === 2,
    `after drums.xm's pass of 3.2 s the playlist goes on to tone.xm (${after} ms)`);
  await key(page, "p");
  const back = await playing(drums);
  await page.evaluate("document.getElementById('next').click()");
  const on = await playing(tone);
  const ends = await page.evaluate("[document.getElementById('next').disabled, document.getElementById('previous').disabled]");
  check(back && on && ends[0] && !ends[1], `p goes back, next goes on; at the list's end next is off (${ends})`);
  // Loop: the last song plays on past its pass instead of ending.
  await page.evaluate("document.getElementById('loop').click()");
  await page.waitFor("document.documentElement.dataset.quor === 'ended' || document.getElementById('time').textContent >= '0:10.5'",
    20000, "tone.xm past its pass").catch(() => {});
  const looped = await page.evaluate("[document.documentElement.dataset.quor, document.getElementById('time').textContent]");
  check(looped[0] === "playing", `with loop on, tone.xm plays on past its 9.6 s pass (${looped.join(", ")})`);

  // A file that fails is skipped both ways, as the terminal player skips it (loop stays on, so
  // that no pass ends meanwhile): n past it and p back past it, and then it is passed over
  // without a new try; one found to fail on the way back is skipped back.
  const [bad, badName] = [join(modules, "bad_17_samples.xm"), "bad_17_samples.xm"];
  await page.setFiles("#file", [files[1], notModule, files[2]]);
  const first = await playing(drums);
  await key(page, "n");
  const past = await playing(tone);
  const s1 = await state();
  await key(page, "p");
  const backPast = await playing(drums);
  const s2 = await state();
  await key(page, "n");
  const over = await playing(tone);
  const s3 = await state();
  check(first && past && s1.current === 2 && s1.error.startsWith("playlist_notes.txt: ") && backPast && s2.current === 0 &&
        over && s3.current === 2 && s3.error === "",
    `n skips a file that fails, p goes back past it, n then passes it over (${JSON.stringify([s1, s2, s3])})`);
  await page.setFiles("#file", [files[1], bad, files[2]]);
  await playing(drums);
  await page.evaluate("document.querySelector('#playlist li:nth-child(3) button').click()");
  const picked = await playing(tone);
  await key(page, "p");
  const skippedBack = await playing(drums);
  const s4 = await state();
  check(picked && skippedBack && s4.current === 0 && s4.error.startsWith(`${badName}: `),
    `p to a file that fails: it is reported and skipped back (${JSON.stringify(s4)})`);
  await page.evaluate("document.getElementById('stop').click()");
  check(page.errors.length === 0, `the playlist throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// The player page in a window 420 px wide: nothing sticks out sideways but the pattern, which
// scrolls in a box of its own, and the place line breaks only between its fields. A module
// without a title, or with one of spaces only, goes by its file's name; a file dropped anywhere
// on the page is taken, not only on the drop zone.
async function playerNarrow(browser, url, modules) {
  const page = await browser.page({width: 420, height: 800});
  await page.goto(`${url}player.html`);
  const song8 = readFileSync(join(modules, "song8.xm"));
  for (const [name, fill] of [["a-module-without-a-title-and-with-a-long-name.xm", 0], ["spaces.xm", 0x20]]) {
    const file = join(work, name);
    writeFileSync(file, Buffer.from(song8).fill(fill, 17, 37));
    await page.setFile("#file", file);
    await page.waitFor("document.documentElement.dataset.quor === 'playing' && document.getElementById('place').textContent !== ''",
      20000, `${name} to play`).catch(() => {});
    const shown = await page.evaluate("document.getElementById('title').textContent");
    check(shown === name, `${name}: no title, so the file's name is shown ("${shown}")`);
    const fit = await page.evaluate(`(() => {
      const wide = [];
      for (const e of document.querySelectorAll("body *")) {
        if (e.closest(".tracker")) continue;
        const r = e.getBoundingClientRect();
        const spills = getComputedStyle(e).overflowX === "visible" && e.scrollWidth > e.clientWidth + 1;
        if (r.width > 0 && (r.left < 0 || r.right > innerWidth || spills)) wide.push(e.id || e.className || e.tagName);
      }
      const broken = Array.from(document.querySelectorAll("#place span"), (f) => f.getClientRects().length).filter((n) => n !== 1).length;
      const view = document.querySelector(".tracker-view");
      return {page: document.documentElement.scrollWidth, wide, broken, view: view.getBoundingClientRect().right,
              scrolls: view.scrollWidth > view.clientWidth};
    })()`);
    check(fit.page <= 420 && fit.wide.length === 0 && fit.broken === 0 && fit.view <= 420 && fit.scrolls,
      `${name}: the page fits 420 px, the pattern scrolls in its box, the place line breaks between fields (${JSON.stringify(fit)})`);
  }
  const dropped = join(modules, "song8.xm");
  const droppedTitle = /^title: +(.*)$/m.exec(native("quor-xm", ["info", dropped]).toString())[1];
  await page.drop("h1", dropped);
  const taken = await page.waitFor(`document.getElementById('title').textContent === ${JSON.stringify(droppedTitle)}`, 10000,
    "the module dropped on the heading to play").then(() => true, () => false);
  check(taken, `a module dropped on the page's heading, not the drop zone, plays ("${droppedTitle}")`);
  await page.evaluate("document.getElementById('stop').click()");
  check(page.errors.length === 0, `the narrow page throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// quor-xm info's facts, and the bytes quor-xm render writes, for the built-in song (the button)
// and files; the song media keys name.
async function factsAndWav(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const cut = join(work, "facts_cut.xm");
  const song8 = readFileSync(join(modules, "song8.xm"));
  writeFileSync(cut, song8.subarray(0, song8.length - 50));
  for (const file of [null, join(modules, "song8.xm"), join(modules, "drums.xm"), cut, join(modules, "song4.mod"),
    join(modules, "s3m_song8.s3m")]) {
    const path = file ?? join(source, "assets/song.xm");
    const name = file === null ? "the built-in song" : file.split("/").pop();
    if (file === null) await page.click("#builtin");
    else await page.setFile("#file", file);
    await page.waitFor("document.documentElement.dataset.quor === 'playing' && document.getElementById('facts').textContent !== ''", 20000, `${name} to play`);
    const facts = await page.evaluate("document.getElementById('facts').textContent");
    check(facts === native("quor-xm", ["info", path], {stdio: ["ignore", "pipe", "ignore"]}).toString(),
      `${name}: the facts are quor-xm info's${facts.length < 2000 ? "" : ""}`);
    if (file === null) {
      const media = await page.evaluate("navigator.mediaSession.metadata ? navigator.mediaSession.metadata.title : null");
      check(media === "Quor", `the media keys' song is the one playing (${media})`);
    }
    await page.evaluate("document.getElementById('save').click()");
    await page.waitFor("document.documentElement.dataset.wav === 'saved' || document.documentElement.dataset.wav === 'failed'", 60000, `${name}'s WAV`);
    const hex = await page.evaluate(`(async () => {
      const bytes = await (await fetch(document.getElementById('wav').href)).arrayBuffer();
      const digest = await crypto.subtle.digest("SHA-256", bytes);
      return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
    })()`);
    const wav = join(work, "saved.wav");
    native("quor-xm", ["render", path, "-o", wav], {stdio: ["ignore", "ignore", "ignore"]});
    check(hex === createHash("sha256").update(readFileSync(wav)).digest("hex"), `${name}: "save as WAV" gives the bytes of quor-xm render`);
    await page.evaluate("document.getElementById('stop').click()");
  }
  check(page.errors.length === 0, `the facts and WAV throw nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// example.html, a page built on quor-xm.mjs alone: the built-in song's samples are quor-xm
// render's, what is heard now moves and stands paused, a file plays one pass to its "ended"
// event, and a file quor-xm refuses is refused with its reason.
async function example(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}example.html?record=3`);
  const r = await recorded(page, null, 3).catch(() => null);
  check(r !== null && r.ok, `example.html?record=3 gives the hash of quor-xm render --blocks ${r ? r.blocks : "?"} (${r ? r.text : "no hash"})`);
  const where = () => page.evaluate("document.getElementById('where').textContent");
  const seconds = async () => parseFloat(await where());
  await page.waitFor("/row \\d+/.test(document.getElementById('where').textContent)", 10000, "the example's place").catch(() => {});
  const t0 = await seconds();
  await new Promise((r) => setTimeout(r, 1000));
  const t1 = await seconds();
  check(t1 - t0 >= 0.5 && t1 - t0 <= 1.5 && /order \d+ {2}pattern \d+ {2}row \d+/.test(await where()),
    `position() follows the output (${t0} s, then ${t1} s 1 s later: "${await where()}")`);
  await page.evaluate("document.getElementById('pause').click()");
  await new Promise((r) => setTimeout(r, 500));
  const p0 = await seconds();
  await new Promise((r) => setTimeout(r, 700));
  const p1 = await seconds();
  await page.evaluate("document.getElementById('resume').click()");
  await new Promise((r) => setTimeout(r, 700));
  const p2 = await seconds();
  check(p0 === p1 && p2 > p1, `paused, the position stands (${p0} s, ${p1} s); resumed, it goes on (${p2} s)`);

  const drums = join(modules, "drums.xm");
  await page.setFile("#file", drums);
  const played = await page.waitFor("document.getElementById('title').textContent === 'drums'", 15000, "drums.xm to play").then(() => true, () => false);
  const ended = played && await page.waitFor("document.getElementById('state').textContent === 'ended'", 15000, "drums.xm to end").then(() => true, () => false);
  check(played && ended, `a chosen file plays one pass and its "ended" event comes (${await page.evaluate("document.getElementById('state').textContent")})`);

  const bad = join(modules, "bad_17_samples.xm");
  let reason = "";
  try {
    native("quor-xm", ["info", bad], {stdio: ["ignore", "ignore", "pipe"]});
  } catch (e) {
    reason = e.stderr.toString().trim().replace(`quor-xm: ${bad}: `, "");
  }
  await page.setFile("#file", bad);
  await page.waitFor("document.getElementById('error').textContent !== ''", 15000, "bad_17_samples.xm to be refused").catch(() => {});
  const shownReason = await page.evaluate("document.getElementById('error').textContent");
  check(reason !== "" && shownReason === reason, `bad_17_samples.xm is refused as quor-xm refuses it ("${shownReason}")`);
  // A context at 48000 Hz plays as it runs, its positions counted at its own rate.
  const at48 = await page.evaluate(`import("./quor-xm.mjs").then(async ({QuorXm}) => {
    const xm = await QuorXm.create(new AudioContext({sampleRate: 48000}));
    const info = await xm.load(null);
    await xm.play();
    await new Promise((r) => setTimeout(r, 300));
    const p0 = xm.position();
    await new Promise((r) => setTimeout(r, 1000));
    const p1 = xm.position();
    await xm.destroy();
    return {rate: xm.rate, info: info.rate, frames: p1.frame - p0.frame, seconds: p1.seconds - p0.seconds};
  })`);
  check(at48.rate === 48000 && at48.info === 48000 && at48.frames > 0.5 * 48000 && at48.frames < 1.5 * 48000 &&
        Math.abs(at48.seconds - at48.frames / 48000) < 1e-9,
    `a context at 48000 Hz plays: ${at48.frames} frames at 48000 Hz heard in a second (${JSON.stringify(at48)})`);
  check(page.errors.length === 0, `the example page throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// player.html?song=URL: a module from the site plays; another site's, or one not there, is
// refused with the reason. The site is served again with a module beside it.
async function songAddress(browser, modules) {
  const dir = join(work, "site_with_module");
  mkdirSync(dir);
  for (const f of readdirSync(site)) symlinkSync(join(site, f), join(dir, f));
  copyFileSync(join(modules, "drums.xm"), join(dir, "drums.xm"));
  const host = await serve(dir);
  try {
    const page = await browser.page();
    await page.goto(`${host.url}player.html?song=drums.xm`);
    const played = await page.waitFor("document.getElementById('title').textContent === 'drums'", 15000, "?song=drums.xm to play").then(() => true, () => false);
    check(played, "player.html?song=drums.xm plays the module from the site");
    for (const [address, want] of [["http://quor.example/drums.xm", `http://quor.example/drums.xm: refused: the player loads modules from this site only (${host.url.replace(/\/$/, "")})`],
      ["missing.xm", "missing.xm: cannot load: 404 Not Found"], ["", "?song=: no module named"]]) {
      await page.goto(`${host.url}player.html?song=${encodeURIComponent(address)}`);
      await page.waitFor("document.getElementById('error').textContent !== ''", 10000, `${address} to be refused`).catch(() => {});
      const shown = await page.evaluate("[document.getElementById('error').textContent, document.getElementById('title').textContent]");
      check(shown[0] === want && shown[1] === "", `?song=${address} is refused: "${shown[0]}"`);
    }
    check(page.errors.length === 0, `?song throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
    await page.close();
  } finally {
    await host.close();
  }
}

let browser = null, server = null, serverUrl = "";
try {
  await within(600000, "the whole test", (async () => {
    server = await serve(site);
    browser = await Browser.launch({chromium});
    console.log(`${browser.version}, site at ${server.url}`);
    await stills(browser, server.url);
    await record(browser, server.url);
    await heard(browser, server.url);
    await plainHttp(server.url);
    serverUrl = server.url;
    await gesture();
    await frameRate(browser, server.url);
    await layout(browser, server.url);
    await player(browser, server.url);
    const modules = join(work, "modules");
    await onePass(browser, server.url, modules);
    await playerPass(browser, server.url, modules);
    await trackerView(browser, server.url, modules);
    await otherFormats(browser, server.url, modules);
    await seekExact(browser, server.url, modules);
    await seekOnePass(browser, server.url, modules);
    await seekPaused(browser, server.url, modules);
    await otherRate(browser, server.url);
    await twoPlayers(browser, server.url, modules);
    await muteSolo(browser, server.url, modules);
    await songEvents(browser, server.url, modules);
    await refusals(browser, server.url, modules);
    await playlist(browser, server.url, modules);
    await playerNarrow(browser, server.url, modules);
    await factsAndWav(browser, server.url, modules);
    await songAddress(browser, modules);
    await example(browser, server.url, modules);
    // Asked by every page load until the pages named an icon of their own.
    check(server.missing.length === 0, `no page asks for a file the site does not have (${server.missing.join(" ") || "none asked"})`);
  })());
} catch (e) {
  failures.push(String(e.stack || e));
  console.log(`FAIL ${e.stack || e}`);
} finally {
  if (browser) await browser.close();
  if (server) await server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(failures.length === 0 ? "all passed" : `${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
