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

// Page-side source: `context`, an OfflineAudioContext of `frames` frames, and `node`, the sound
// worklet's node on it, connected to its output.
function offlineNode(frames) {
  return `const context = new OfflineAudioContext(2, ${frames}, 44100);
    const module = await WebAssembly.compile(await (await fetch("quor-sound.wasm")).arrayBuffer());
    await context.audioWorklet.addModule("sound-worklet.js");
    const node = new AudioWorkletNode(context, "quor-sound", {numberOfInputs: 0, numberOfOutputs: 1,
      outputChannelCount: [2], processorOptions: {module, recordBlocks: 0}});
    node.connect(context.destination);`;
}

// What the worklet hands to the output, rendered by an OfflineAudioContext as fast as it goes:
// the samples of quor-xm render, through every wrap of the ring and every refill after it.
async function heard(browser, url) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const blocks = 431;
  const frames = blocks * 1024;
  const hex = await page.evaluate(`(async () => {
    ${offlineNode(frames)}
    const playing = new Promise((resolve) => { node.port.onmessage = (e) => { if (e.data.type === "playing") resolve(); }; });
    node.port.postMessage({type: "play"});
    await playing;
    const out = await context.startRendering();
    const l = out.getChannelData(0), r = out.getChannelData(1);
    const pcm = new Int16Array(2 * ${frames});
    for (let i = 0; i < ${frames}; ++i) {
      pcm[2 * i] = Math.round(l[i] * 32768);
      pcm[2 * i + 1] = Math.round(r[i] * 32768);
    }
    const digest = await crypto.subtle.digest("SHA-256", pcm.buffer);
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  })()`);
  check(hex === renderHash(blocks), `the output carries the samples of quor-xm render --blocks ${blocks}, ring wraps and refills included`);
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
// end posted at the output time of that frame.
async function onePass(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const file = join(modules, "drums.xm");
  const frames = 6 * 44100;
  const got = await page.evaluate(`(async () => {
    const bytes = ${moduleBytes(file)};
    ${offlineNode(frames)}
    let ended = null;
    const playing = new Promise((resolve) => {
      node.port.onmessage = (e) => {
        if (e.data.type === "playing") resolve(e.data);
        else if (e.data.type === "ended") ended = e.data.at;
      };
    });
    node.port.postMessage({type: "play", bytes, once: true}, [bytes]);
    const {passFrames} = await playing;
    const out = await context.startRendering();
    for (let i = 0; i < 50 && ended === null; ++i) await new Promise((r) => setTimeout(r, 20));
    const l = out.getChannelData(0), r = out.getChannelData(1);
    const n = passFrames > 0 ? Math.min(passFrames, ${frames}) : 0;
    const pcm = new Int16Array(2 * n);
    for (let i = 0; i < n; ++i) {
      pcm[2 * i] = Math.round(l[i] * 32768);
      pcm[2 * i + 1] = Math.round(r[i] * 32768);
    }
    let after = 0;
    for (let i = n; i < ${frames}; ++i) if (l[i] !== 0 || r[i] !== 0) ++after;
    const digest = await crypto.subtle.digest("SHA-256", pcm.buffer);
    return {passFrames, ended, after, hex: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("")};
  })()`);
  const wavFile = join(work, "drums.wav");
  native("quor-xm", ["render", file, "-o", wavFile]);
  const wav = readFileSync(wavFile);
  const blocks = (wav.length - 44) / 4096;
  const hex = createHash("sha256").update(wav.subarray(44, 44 + 4 * got.passFrames)).digest("hex");
  check(got.passFrames > 0 && Math.ceil(got.passFrames / 1024) === blocks,
    `the page's pass of drums.xm (${got.passFrames} frames) is quor-xm render's (${blocks} blocks)`);
  const known = got.passFrames > 0;
  check(known && got.hex === hex, "one pass carries quor-xm render's samples up to its last frame");
  check(known && got.after === 0, `and silence after it (${got.after} frames not silent)`);
  check(got.ended !== null && Math.abs(got.ended - got.passFrames / 44100) < 1e-6,
    `the end is posted at the output time of the pass's last frame (${got.ended} s)`);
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

// A seek in the page's sound, through the AudioWorklet as an OfflineAudioContext renders it:
// the blocks the output had left are the old place's, everything after them equals quor-xm
// render --start from the block sought. Cases: the built-in song near its start and deep in,
// inside a pattern loop, across a jump back, past one pass.
async function seekExact(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const blocks = 80;
  for (const [name, ms] of [["assets/song.xm", 500], ["assets/song.xm", 95300], ["pass_loop.xm", 20500],
    ["pass_jump_back.xm", 50000], ["pass_jump_back.xm", 80000]]) {
    const file = name.startsWith("assets/") ? join(source, name) : join(modules, name);
    const builtin = name === "assets/song.xm";
    const hex = await page.evaluate(`(async () => {
      const bytes = ${builtin ? "null" : moduleBytes(file)};
      ${offlineNode(blocks * 1024)}
      let told = null;
      const message = (type) => new Promise((resolve) => { told = (m) => { if (m.type === type) resolve(m); }; });
      node.port.onmessage = (e) => told(e.data);
      let wait = message("playing");
      node.port.postMessage(bytes ? {type: "play", bytes} : {type: "play"}, bytes ? [bytes] : []);
      await wait;
      wait = message("seeking");
      node.port.postMessage({type: "seek", ms: ${ms}});
      await wait;
      const out = await context.startRendering();
      const l = out.getChannelData(0), r = out.getChannelData(1);
      const pcm = new Int16Array(2 * ${(blocks - 2) * 1024});
      for (let i = 0; i < ${(blocks - 2) * 1024}; ++i) {
        pcm[2 * i] = Math.round(l[i + 2048] * 32768);
        pcm[2 * i + 1] = Math.round(r[i + 2048] * 32768);
      }
      const digest = await crypto.subtle.digest("SHA-256", pcm.buffer);
      return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
    })()`);
    const wav = join(work, "seek.wav");
    native("quor-xm", ["render", file, "-o", wav, "--start", String(ms / 1000), "--blocks", String(blocks - 2)]);
    const want = createHash("sha256").update(readFileSync(wav).subarray(44)).digest("hex");
    check(hex === want, `${name}: after a seek to ${ms / 1000} s the page's samples are quor-xm render --start's`);
  }
  check(page.errors.length === 0, `seeking throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// Seeks while paused, through the worklet under an OfflineAudioContext that stops at the pause
// and at the resume: before the pause the song from its start, silence while paused, and from
// the first frame after the resume quor-xm render --start from the block the last seek went to
// (no frame of the old place), or without a seek the song on from where it stood. While paused
// the record posted is the sought block's.
async function seekPaused(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const pauseFrame = 172 * 128, resumeFrame = 400 * 128, tailBlocks = 30;
  const frames = resumeFrame + tailBlocks * 1024;
  for (const [name, seeks] of [["assets/song.xm", []], ["assets/song.xm", [30000]], ["pass_jump_back.xm", [50000, 20000]]]) {
    const file = name.startsWith("assets/") ? join(source, name) : join(modules, name);
    const got = await page.evaluate(`(async () => {
      const bytes = ${name.startsWith("assets/") ? "null" : moduleBytes(file)};
      ${offlineNode(frames)}
      // A message the worklet posts; null when it has not come within two seconds.
      const waiting = new Map();
      const message = (type) => new Promise((resolve) => {
        waiting.set(type, resolve);
        setTimeout(() => resolve(null), 2000);
      });
      let lastBlock = null;
      node.port.onmessage = (e) => {
        if (e.data.type === "block" && e.data.position) lastBlock = e.data.position.block;
        const f = waiting.get(e.data.type);
        if (f) {
          waiting.delete(e.data.type);
          f(e.data);
        }
      };
      const wait = message("playing");
      node.port.postMessage(bytes ? {type: "play", bytes} : {type: "play"}, bytes ? [bytes] : []);
      await wait;
      // Where the pause and the resume took effect: the output time the worklet was at.
      const frameOf = (m) => (m ? Math.round(m.at * 44100) : -1);
      let pausedAt = -1, resumedAt = -1, shown = null;
      context.suspend(${pauseFrame} / 44100).then(async () => {
        const paused = message("paused");
        node.port.postMessage({type: "pause"});
        pausedAt = frameOf(await paused);
        for (const ms of ${JSON.stringify(seeks)}) {
          const seeking = message("seeking");
          node.port.postMessage({type: "seek", ms});
          await seeking;
        }
        context.resume();
      });
      context.suspend(${resumeFrame} / 44100).then(async () => {
        shown = lastBlock;
        const resumed = message("resumed");
        node.port.postMessage({type: "resume"});
        resumedAt = frameOf(await resumed);
        context.resume();
      });
      const out = await context.startRendering();
      const l = out.getChannelData(0), r = out.getChannelData(1);
      const hash = async (from, to) => {
        const pcm = new Int16Array(2 * Math.max(0, to - from));
        for (let i = from; i < to; ++i) {
          pcm[2 * (i - from)] = Math.round(l[i] * 32768);
          pcm[2 * (i - from) + 1] = Math.round(r[i] * 32768);
        }
        const digest = await crypto.subtle.digest("SHA-256", pcm.buffer);
        return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
      };
      let loud = 0;
      for (let i = ${pauseFrame}; i < ${resumeFrame}; ++i) if (l[i] !== 0 || r[i] !== 0) ++loud;
      return {pausedAt, resumedAt, loud, shown, head: await hash(0, ${pauseFrame}),
              tail: await hash(${resumeFrame}, ${resumeFrame + tailBlocks * 1024})};
    })()`);
    const pcm = (args, from, count) => {
      const wav = join(work, "seek_paused.wav");
      native("quor-xm", ["render", file, "-o", wav, ...args]);
      return createHash("sha256").update(readFileSync(wav).subarray(44 + 4 * from, 44 + 4 * (from + count))).digest("hex");
    };
    const what = `${name}${seeks.length ? ` sought to ${seeks.map((ms) => `${ms / 1000} s`).join(", then ")} while paused` : " paused"}`;
    const frame = pauseFrame;
    check(got.pausedAt === pauseFrame && got.resumedAt === resumeFrame && got.loud === 0,
      `${what}: paused at frame ${got.pausedAt}, resumed at ${got.resumedAt} (want ${pauseFrame}, ${resumeFrame}), silent between (${got.loud} frames not)`);
    check(got.head === pcm(["--blocks", String(Math.ceil(frame / 1024))], 0, frame), `${what}: before the pause, the song from its start`);
    const last = seeks[seeks.length - 1];
    const tail = seeks.length === 0 ? pcm(["--blocks", String(Math.ceil((frame + tailBlocks * 1024) / 1024))], frame, tailBlocks * 1024)
                                    : pcm(["--start", String(last / 1000), "--blocks", String(tailBlocks)], 0, tailBlocks * 1024);
    check(got.tail === tail, seeks.length === 0 ? `${what}: resumed, the song goes on from the frame it stood at`
                                                : `${what}: resumed, from its first frame quor-xm render --start ${last / 1000}'s samples`);
    if (seeks.length > 0) {
      const block = Math.floor(last * 44100 / 1024000);
      check(got.shown === block, `${what}: while paused the record is the sought block's (${got.shown}, want ${block})`);
    }
  }
  check(page.errors.length === 0, `seeking while paused throws nothing${page.errors.length ? `: ${page.errors[0]}` : ""}`);
  await page.close();
}

// One pass with a seek in it: the end moves with the seek. drums.xm sought to 2 s: the blocks the
// output had left, then quor-xm render --start 2 up to the pass's last frame, silence, and the end
// posted at that frame's output time.
async function seekOnePass(browser, url, modules) {
  const page = await browser.page();
  await page.goto(`${url}player.html`);
  const file = join(modules, "drums.xm");
  const frames = 3 * 44100;
  const got = await page.evaluate(`(async () => {
    const bytes = ${moduleBytes(file)};
    ${offlineNode(frames)}
    let ended = null, told = null;
    const message = (type) => new Promise((resolve) => { told = (m) => { if (m.type === type) resolve(m); }; });
    node.port.onmessage = (e) => { if (e.data.type === "ended") ended = e.data.at; else told(e.data); };
    let wait = message("playing");
    node.port.postMessage({type: "play", bytes, once: true}, [bytes]);
    const {passFrames} = await wait;
    wait = message("seeking");
    node.port.postMessage({type: "seek", ms: 2000});
    await wait;
    const out = await context.startRendering();
    for (let i = 0; i < 50 && ended === null; ++i) await new Promise((r) => setTimeout(r, 20));
    const l = out.getChannelData(0), r = out.getChannelData(1);
    return {passFrames, ended, l: Array.from(l), r: Array.from(r)};
  })()`);
  const block = Math.floor(2 * 44100 / 1024);
  const tail = got.passFrames - block * 1024;  // frames of the pass from the block sought
  const wav = join(work, "seek_pass.wav");
  native("quor-xm", ["render", file, "-o", wav, "--start", "2"]);
  const want = readFileSync(wav).subarray(44);
  let differ = 0, after = 0;
  for (let i = 0; i < tail; ++i) {
    const [l, r] = [Math.round(got.l[2048 + i] * 32768), Math.round(got.r[2048 + i] * 32768)];
    if (l !== want.readInt16LE(4 * i) || r !== want.readInt16LE(4 * i + 2)) ++differ;
  }
  for (let i = 2048 + tail; i < frames; ++i) if (got.l[i] !== 0 || got.r[i] !== 0) ++after;
  check(got.passFrames > 0 && differ === 0 && after === 0,
    `drums.xm sought to 2 s in one pass: render --start 2's samples to the pass's end (${differ} differ), then silence (${after} not silent)`);
  check(got.ended !== null && Math.abs(got.ended - (2048 + tail) / 44100) < 1e-6,
    `the end is posted at the output time of the pass's last frame (${got.ended} s)`);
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
  for (const file of [null, join(modules, "song8.xm"), join(modules, "drums.xm"), cut]) {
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
  const otherRate = await page.evaluate(`import("./quor-xm.mjs").then(({QuorXm}) =>
    QuorXm.create(new AudioContext({sampleRate: 48000})).then(() => "accepted", (e) => e.message))`);
  check(otherRate === "the player wants an AudioContext at 44100 Hz, not 48000", `a context at 48000 Hz is refused ("${otherRate}")`);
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
    await seekExact(browser, server.url, modules);
    await seekOnePass(browser, server.url, modules);
    await seekPaused(browser, server.url, modules);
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
