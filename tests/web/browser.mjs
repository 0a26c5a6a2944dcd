// SPDX-License-Identifier: MIT
// Headless Chromium driven through its DevTools protocol on a pipe (--remote-debugging-pipe:
// commands in on descriptor 3, answers and events out on descriptor 4, each a JSON text ended
// by a NUL byte), and a static file server on a free loopback port. Nothing here waits without
// a time limit.
import {spawn} from "node:child_process";
import {mkdtempSync, rmSync, readFileSync, statSync} from "node:fs";
import {createServer} from "node:http";
import {tmpdir} from "node:os";
import {join, extname, normalize} from "node:path";

const types = {
  ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".png": "image/png",
};

// Serves dir on 127.0.0.1 at a port the system picks. Resolves with {url, close, missing}: missing
// lists the paths asked for that are not there, in the order asked.
export function serve(dir) {
  const missing = [];
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(dir, path.endsWith("/") ? path + "index.html" : path);
    try {
      if (!statSync(file).isFile()) throw new Error("not a file");
      res.writeHead(200, {"content-type": types[extname(file)] || "application/octet-stream", "cache-control": "no-store"});
      res.end(readFileSync(file));
    } catch {
      missing.push(req.url);
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const {port} = server.address();
      resolve({url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)), missing});
    });
  });
}

export function timeout(ms, what) {
  let timer;
  const p = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms); });
  p.cancel = () => clearTimeout(timer);
  return p;
}

// Resolves with the value of promise, or rejects once ms have passed.
export async function within(ms, what, promise) {
  const t = timeout(ms, what);
  try {
    return await Promise.race([promise, t]);
  } finally {
    t.cancel();
  }
}

export class Browser {
  static async launch({chromium = "/usr/bin/chromium", width = 800, height = 600, extra = [], autoplay = true} = {}) {
    const profile = mkdtempSync(join(tmpdir(), "quor-chromium-"));
    const args = [
      "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-breakpad", `--user-data-dir=${profile}`,
      ...(autoplay ? ["--autoplay-policy=no-user-gesture-required"] : []), "--force-color-profile=srgb", "--remote-debugging-pipe",
      `--window-size=${width},${height}`, ...extra, "about:blank",
    ];
    // Chromium's sandbox refuses to start as root.
    if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
    // A process group of its own, so that its helpers go with it if it has to be killed.
    const proc = spawn(chromium, args, {stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"], detached: true});
    const b = new Browser(proc, profile);
    const info = await within(30000, "Chromium to start", b.send("Browser.getVersion"));
    b.version = info.product;
    return b;
  }

  constructor(proc, profile) {
    this.proc = proc;
    this.profile = profile;
    this.next = 1;
    this.waiting = new Map();
    this.listeners = new Set();
    this.stderr = "";
    this.exited = new Promise((r) => proc.on("exit", r));
    proc.stderr.on("data", (d) => { this.stderr = (this.stderr + d).slice(-20000); });
    let pending = Buffer.alloc(0);
    proc.stdio[4].on("data", (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
        const m = JSON.parse(pending.subarray(0, end).toString("utf8"));
        pending = pending.subarray(end + 1);
        this.dispatch(m);
      }
    });
    this.exited.then(() => {
      for (const {reject} of this.waiting.values()) reject(new Error(`Chromium ended\n${this.stderr}`));
      this.waiting.clear();
    });
  }

  dispatch(m) {
    if (m.id !== undefined) {
      const w = this.waiting.get(m.id);
      if (!w) return;
      this.waiting.delete(m.id);
      if (m.error) w.reject(new Error(`${w.method}: ${m.error.message}`));
      else w.resolve(m.result);
    } else {
      for (const f of this.listeners) f(m);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const m = {id, method, params};
    if (sessionId) m.sessionId = sessionId;
    const answer = new Promise((resolve, reject) => {
      this.waiting.set(id, {resolve, reject, method});
      this.proc.stdio[3].write(JSON.stringify(m) + "\0");
    });
    return within(30000, `Chromium to answer ${method}`, answer).finally(() => this.waiting.delete(id));
  }

  // A fresh tab with its console and errors collected.
  async page({width = 800, height = 600} = {}) {
    const {targetId} = await this.send("Target.createTarget", {url: "about:blank"});
    const {sessionId} = await this.send("Target.attachToTarget", {targetId, flatten: true});
    const page = new Page(this, targetId, sessionId);
    await page.send("Runtime.enable");
    await page.send("Page.enable");
    await page.send("Emulation.setDeviceMetricsOverride", {width, height, deviceScaleFactor: 1, mobile: false});
    return page;
  }

  async close() {
    try {
      await within(5000, "Chromium to close", this.send("Browser.close"));
      await within(5000, "Chromium to end", this.exited);
    } catch {
      try {
        process.kill(-this.proc.pid, "SIGKILL");
      } catch {
        this.proc.kill("SIGKILL");
      }
      await within(5000, "Chromium to be killed", this.exited).catch(() => {});
    }
    rmSync(this.profile, {recursive: true, force: true});
  }
}

export class Page {
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
    this.console = [];  // {type, text, time}
    this.errors = [];
    this.consoleWaiters = new Set();
    browser.listeners.add((m) => {
      if (m.sessionId !== sessionId) return;
      if (m.method === "Runtime.consoleAPICalled") {
        const text = m.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || "")).join(" ");
        const line = {type: m.params.type, text, time: Date.now()};
        this.console.push(line);
        for (const w of this.consoleWaiters) w(line);
      } else if (m.method === "Runtime.exceptionThrown") {
        const d = m.params.exceptionDetails;
        this.errors.push(d.exception ? d.exception.description : d.text);
      }
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  async goto(url) {
    const loaded = new Promise((resolve) => {
      const f = (m) => {
        if (m.sessionId === this.sessionId && m.method === "Page.loadEventFired") {
          this.browser.listeners.delete(f);
          resolve();
        }
      };
      this.browser.listeners.add(f);
    });
    await this.send("Page.navigate", {url});
    await within(30000, `load of ${url}`, loaded);
  }

  async evaluate(expression) {
    const r = await this.send("Runtime.evaluate", {expression, awaitPromise: true, returnByValue: true});
    if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
    return r.result.value;
  }

  // Polls expression until it is truthy; returns its value.
  async waitFor(expression, ms, what = expression) {
    const end = Date.now() + ms;
    for (;;) {
      const v = await this.evaluate(expression);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  // The first console line (already seen from line `from` on, or to come) that matches re.
  waitForConsole(re, ms, from = 0) {
    const seen = this.console.slice(from).find((l) => re.test(l.text));
    if (seen) return Promise.resolve(seen);
    let f;
    const p = new Promise((resolve) => {
      f = (line) => { if (re.test(line.text)) resolve(line); };
      this.consoleWaiters.add(f);
    });
    return within(ms, `console line ${re}`, p).finally(() => this.consoleWaiters.delete(f));
  }

  // PNG bytes of the viewport's rectangle, at one pixel per CSS pixel.
  async screenshot(clip) {
    const r = await this.send("Page.captureScreenshot", {format: "png", clip: {...clip, scale: 1}, captureBeyondViewport: false});
    return Buffer.from(r.data, "base64");
  }

  // A click (a user's gesture) on the middle of the element.
  async click(selector) {
    const [x, y] = await this.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
    for (const type of ["mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", {type, x, y, button: "left", clickCount: 1});
    }
  }

  async setFile(selector, path) {
    await this.setFiles(selector, [path]);
  }

  // Several files chosen at once (an input that takes several).
  async setFiles(selector, paths) {
    const {root} = await this.send("DOM.getDocument", {depth: 0});
    const {nodeId} = await this.send("DOM.querySelector", {nodeId: root.nodeId, selector});
    await this.send("DOM.setFileInputFiles", {nodeId, files: paths});
  }

  // Drags the file from outside the page and drops it on the middle of the element.
  async drop(selector, path) {
    const box = await this.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
    const data = {items: [], files: [path], dragOperationsMask: 1};
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await this.send("Input.dispatchDragEvent", {type, x: box[0], y: box[1], data});
    }
  }

  async close() {
    await this.browser.send("Target.closeTarget", {targetId: this.targetId}).catch(() => {});
  }
}
