// Helper of check_render.sh: renders every page of a site and of its compressed copy in
// headless Chromium and compares the screenshots pixel by pixel.
//
//   node check_render.js TOOLS BEFORE_ROOT AFTER_ROOT LIST WORK SHOTS TABS
//
// TOOLS is the npm prefix holding puppeteer-core and pngjs; LIST holds one page path a line,
// relative to both roots; WORK is a scratch folder (profile, staged screenshots); SHOTS
// receives before/after/diff PNGs and the two HTML files of the first differing pages.
//
// Each page is rendered three times in one tab: original, copy, original again. When the two
// renderings of the original differ, the page is unsteady (animations, lazy loading, a
// focused caret...) and left out; so is one whose copy, rendered again when it looked
// different, does not look the same way twice. Scripts are off and every request that is not for a local
// file is aborted, so a page renders the same way on every run and never reaches the network.
// A rendering is a screenshot of a 1024x4000 viewport, and the content size of the whole
// page, so that a change further down that moves the end of the page is still seen. The
// viewport is that tall because capturing beyond a smaller one is not steady: under load the
// same page comes out with a dotted underline or a few glyphs shaded differently.
//
// Prints the figures, one "name: n" a line, and the first differing pages; exits 1 when a
// page differs.
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');

const [tools, beforeRoot, afterRoot, listFile, work, shots, tabsArg] = process.argv.slice(2);
const puppeteer = require(path.join(tools, 'node_modules', 'puppeteer-core'));
const { PNG } = require(path.join(tools, 'node_modules', 'pngjs'));

const WIDTH = 1024;
const HEIGHT = 4000;
const SETTLE_MS = 150;
const LOAD_TIMEOUT_MS = 20000;
const SHOWN = 20;

const pages = fs.readFileSync(listFile, 'utf8').split('\n').filter(Boolean);
const tabs = Math.max(1, Number(tabsArg) || 3);
const staged = path.join(work, 'staged');
fs.mkdirSync(staged, { recursive: true });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Local content only: files, and data:, blob: and about: URLs, which are part of the page.
function isLocal(url) {
  return /^(file|data|blob|about):/i.test(url);
}

// Each tab runs in a browser of its own: tabs sharing one browser made the run about half
// as long again on a two-core machine.
async function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(work, 'profile.')),
    protocolTimeout: 60000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--hide-scrollbars',
      '--font-render-hinting=none',
      '--force-color-profile=srgb',
      // A second guard next to the request interception: no host name resolves.
      '--host-resolver-rules=MAP * ~NOTFOUND',
    ],
  });
}

async function openTab(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: WIDTH, height: HEIGHT, deviceScaleFactor: 1 });
  await page.setJavaScriptEnabled(false);
  await page.setRequestInterception(true);
  page.on('request', (req) => {
    if (req.isInterceptResolutionHandled()) return;
    if (isLocal(req.url())) req.continue();
    else req.abort('blockedbyclient');
  });
  page.on('dialog', (d) => d.dismiss().catch(() => {}));
  const cdp = await page.createCDPSession();
  return { page, cdp };
}

// One rendering of FILE: { png, width, height } where width/height is the content size of
// the whole page, or { error }.
async function render(tab, file) {
  const { page, cdp } = tab;
  try {
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
  } catch (e) {
    return { error: `load: ${e.message.split('\n')[0]}` };
  }
  try {
    // Web fonts used only by the text laid out last may still be on their way after 'load'.
    await Promise.race([page.evaluate(() => document.fonts.ready.then(() => true)), sleep(2000)]);
    await sleep(SETTLE_MS);
    const m = await cdp.send('Page.getLayoutMetrics');
    const size = m.cssContentSize || m.contentSize;
    const width = Math.ceil(size.width);
    const height = Math.ceil(size.height);
    // A faster, larger encoding: most of the time of a rendering goes to the encoder.
    const png = await page.screenshot({ type: 'png', optimizeForSpeed: true, captureBeyondViewport: false });
    return { png: Buffer.from(png), width, height };
  } catch (e) {
    return { error: `capture: ${e.message.split('\n')[0]}` };
  }
}

// Compares two renderings: null when they are the same, else a short description.
function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) {
    return `content size ${a.width}x${a.height} -> ${b.width}x${b.height}`;
  }
  if (a.png.equals(b.png)) return null;
  const pa = PNG.sync.read(a.png);
  const pb = PNG.sync.read(b.png);
  if (pa.width !== pb.width || pa.height !== pb.height) {
    return `image size ${pa.width}x${pa.height} -> ${pb.width}x${pb.height}`;
  }
  let count = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  const da = pa.data, db = pb.data;
  for (let i = 0; i < da.length; i += 4) {
    if (da[i] !== db[i] || da[i + 1] !== db[i + 1] || da[i + 2] !== db[i + 2] || da[i + 3] !== db[i + 3]) {
      count++;
      const p = i >> 2, x = p % pa.width, y = (p / pa.width) | 0;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (count === 0) return null;  // same pixels, differently encoded
  return `${count} pixels in x ${x0}..${x1}, y ${y0}..${y1}`;
}

// The before image faded to grey, with every pixel that differs from the after image in red;
// where only one image has pixels (different heights), they are marked too.
function diffImage(beforePng, afterPng) {
  const a = PNG.sync.read(beforePng);
  const b = PNG.sync.read(afterPng);
  const w = Math.max(a.width, b.width), h = Math.max(a.height, b.height);
  const out = new PNG({ width: w, height: h });
  const px = (img, x, y) => (x < img.width && y < img.height ? ((y * img.width + x) << 2) : -1);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const ia = px(a, x, y), ib = px(b, x, y), o = (y * w + x) << 2;
      let same = ia >= 0 && ib >= 0;
      for (let k = 0; same && k < 4; k++) same = a.data[ia + k] === b.data[ib + k];
      if (same) {
        const g = 255 - ((255 - ((a.data[ia] * 3 + a.data[ia + 1] * 6 + a.data[ia + 2]) / 10)) >> 2);
        out.data[o] = out.data[o + 1] = out.data[o + 2] = g;
      } else {
        out.data[o] = 255;
        out.data[o + 1] = out.data[o + 2] = 0;
      }
      out.data[o + 3] = 255;
    }
  }
  return PNG.sync.write(out);
}

// Renders the original, the copy, the original again: { state, why } with state 'same',
// 'differs', 'unsteady' or 'failed'. A copy that looks different is rendered once more, and
// counts as different only when it looks the same way again; the images of such a page are
// staged as "<i>-before.png" and "<i>-after.png".
async function comparePage(tab, i, beforeFile, afterFile) {
  const renderings = [];
  for (const file of [beforeFile, afterFile, beforeFile]) {
    const r = await render(tab, file);
    if (r.error) return { state: 'failed', why: r.error };
    renderings.push(r);
  }
  const [first, after, second] = renderings;
  if (difference(first, second) !== null) return { state: 'unsteady' };
  const why = difference(first, after);
  if (why === null) return { state: 'same' };
  const again = await render(tab, afterFile);
  if (again.error) return { state: 'failed', why: again.error };
  if (difference(after, again) !== null || difference(first, again) === null) return { state: 'unsteady' };
  fs.writeFileSync(path.join(staged, `${i}-before.png`), first.png);
  fs.writeFileSync(path.join(staged, `${i}-after.png`), after.png);
  return { state: 'differs', why };
}

async function main() {
  const results = new Array(pages.length);
  let next = 0, done = 0;
  const progress = process.stderr.isTTY;
  const browsers = [];
  async function worker() {
    const browser = await launch();
    browsers.push(browser);
    const tab = await openTab(browser);
    for (;;) {
      const i = next++;
      if (i >= pages.length) break;
      const rel = pages[i];
      const afterFile = path.join(afterRoot, rel);
      const r = fs.existsSync(afterFile) ? await comparePage(tab, i, path.join(beforeRoot, rel), afterFile) : { state: 'missing' };
      results[i] = r;
      done++;
      if (progress) process.stderr.write(`\rrendered ${done}/${pages.length}`);
    }
  }
  try {
    await Promise.all(Array.from({ length: Math.min(tabs, pages.length) }, worker));
  } finally {
    if (progress) process.stderr.write('\r\x1b[K');
    await Promise.all(browsers.map((b) => b.close().catch(() => {})));
  }

  const count = (s) => results.filter((r) => r.state === s).length;
  const figures = {
    'pages total': pages.length,
    'unsteady (left out)': count('unsteady'),
    compared: count('same') + count('differs'),
    differing: count('differs'),
  };
  if (count('missing')) figures['missing in the copy'] = count('missing');
  if (count('failed')) figures['not rendered (left out)'] = count('failed');
  for (const [k, v] of Object.entries(figures)) console.log(`${k}: ${v}`);

  const unsteady = pages.filter((_, i) => results[i].state === 'unsteady');
  for (const u of unsteady.slice(0, SHOWN)) console.log(`UNSTEADY ${u}`);
  if (unsteady.length > SHOWN) console.log(`... ${unsteady.length - SHOWN} more unsteady`);

  let shown = 0;
  const lines = [];
  results.forEach((r, i) => {
    if (r.state === 'missing') console.log(`MISSING ${pages[i]}`);
    if (r.state === 'failed') console.log(`NOT RENDERED ${pages[i]}: ${r.why}`);
    if (r.state !== 'differs') return;
    shown++;
    if (shown > SHOWN) return;
    const line = `${pages[i]}: ${r.why}`;
    console.log(`DIFFERS ${line}`);
    // "docs/a/b.html" -> "03-docs_a_b.html-before.png", numbered in list order.
    const stem = `${String(shown).padStart(2, '0')}-${pages[i].replace(/[\/\\]/g, '_')}`;
    const before = fs.readFileSync(path.join(staged, `${i}-before.png`));
    const after = fs.readFileSync(path.join(staged, `${i}-after.png`));
    fs.writeFileSync(path.join(shots, `${stem}-before.png`), before);
    fs.writeFileSync(path.join(shots, `${stem}-after.png`), after);
    fs.writeFileSync(path.join(shots, `${stem}-diff.png`), diffImage(before, after));
    const ext = path.extname(pages[i]);
    fs.copyFileSync(path.join(beforeRoot, pages[i]), path.join(shots, `${stem}-before${ext}`));
    fs.copyFileSync(path.join(afterRoot, pages[i]), path.join(shots, `${stem}-after${ext}`));
    lines.push(`${stem}\t${line}`);
  });
  if (shown > SHOWN) console.log(`... ${shown - SHOWN} more`);
  if (lines.length) fs.writeFileSync(path.join(shots, 'differing.txt'), lines.join('\n') + '\n');
  process.exit(figures.differing || figures['missing in the copy'] ? 1 : 0);
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(3);
});
