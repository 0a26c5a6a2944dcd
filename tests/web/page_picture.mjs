// SPDX-License-Identifier: MIT
// The player page's picture for the README and docs/web.md, from headless Chromium:
//   node page_picture.mjs SITE_DIR OUT.png [CHROMIUM]
// The built-in song, paused and sought to 62 s, which stands at the block sought, so that the
// picture is the same each time.
import {writeFileSync} from "node:fs";
import {resolve} from "node:path";

import {Browser, serve, within} from "./browser.mjs";

const [site, out, chromium = "/usr/bin/chromium"] = process.argv.slice(2);
if (!site || !out) {
  console.error("usage: node page_picture.mjs SITE_DIR OUT.png [CHROMIUM]");
  process.exit(2);
}
const [width, height] = [1200, 1000];
const server = await serve(resolve(site));
const browser = await Browser.launch({chromium, width, height});
try {
  await within(60000, "the picture", (async () => {
    const page = await browser.page({width, height});
    await page.goto(`${server.url}player.html`);
    await page.click("#builtin");
    await page.waitFor("document.documentElement.dataset.quor === 'playing'", 20000, "the built-in song to play");
    await page.evaluate("document.getElementById('pause').click()");
    await page.evaluate(`(() => { const s = document.getElementById('seek'); s.value = '62000';
      s.dispatchEvent(new Event('change')); })()`);
    await page.waitFor("document.getElementById('tracker').dataset.block === '2670'", 10000, "the seek to be shown");
    await new Promise((r) => setTimeout(r, 600));
    await page.evaluate("document.activeElement.blur()");
    writeFileSync(out, await page.screenshot({x: 0, y: 0, width, height}));
    if (page.errors.length > 0) throw new Error(page.errors[0]);
  })());
} finally {
  await browser.close();
  await server.close();
}
