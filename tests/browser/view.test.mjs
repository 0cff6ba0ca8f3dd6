// ixcam view in headless Chromium: the page as a person uses it.
//   node view.test.mjs IXCAM_BINARY SCREENSHOT.png
// Chromium is the system's (CHROMIUM, or chromium on PATH); nothing is downloaded.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import assert from "node:assert/strict";
import puppeteer from "puppeteer-core";

const [ixcam, screenshot] = process.argv.slice(2);
assert.ok(ixcam && screenshot, "usage: node view.test.mjs IXCAM_BINARY SCREENSHOT.png");

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try { return execFileSync("sh", ["-c", "command -v " + name]).toString().trim(); } catch { /* next */ }
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}

// The server on a free port; resolves with its URL once it printed it.
function startServer(out) {
  // The acquisition ends on steady frames; its time limit is far beyond what
  // a loaded machine takes for those.
  const child = spawn(ixcam, ["view", "--camera", "sim", "--port", "0", "--test-hooks", "--timeout", "600", "--out", out],
    { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("ixcam view printed no address")), 10000);
    child.stdout.on("data", (d) => {
      text += d;
      const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) { clearTimeout(timer); resolve({ child, url: m[0] }); }
    });
    child.on("exit", (code) => reject(new Error("ixcam view exited with " + code)));
  });
}

const steps = [];
async function step(name, fn) {
  const t0 = Date.now();
  await fn();
  steps.push(name);
  console.log("ok   " + name + " (" + (Date.now() - t0) + " ms)");
}

// Strongly coloured pixels in the preview: the overlay's circle is red, green
// or blue; the near-infrared picture itself is grey.
const colouredPixels = () => {
  const c = document.getElementById("preview");
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) {
    const r = d[i], g = d[i + 1], b = d[i + 2];
    if (Math.max(r, g, b) - Math.min(r, g, b) > 80) n += 1;
  }
  return n;
};

// The corners of the preview beside the picture just inside them: 8 x 8 cells
// along the top and bottom edges (where a mark of the server's own would sit)
// against the cells 16 rows further in; the largest difference of means.
const cornerDifference = () => {
  const c = document.getElementById("preview");
  const w = c.width, h = c.height;
  const d = c.getContext("2d").getImageData(0, 0, w, h).data;
  const mean = (x0, y0) => {
    let sum = 0;
    for (let y = y0; y < y0 + 8; ++y) for (let x = x0; x < x0 + 8; ++x) {
      const i = (y * w + x) * 4;
      sum += (d[i] + d[i + 1] + d[i + 2]) / 3;
    }
    return sum / 64;
  };
  let worst = 0;
  for (const [x0, dir] of [[0, 1], [w - 192, 1]])
    for (const [y0, inward] of [[0, 16], [8, 16], [h - 8, -16], [h - 16, -16]])
      for (let x = x0; x < x0 + 192; x += 8) worst = Math.max(worst, Math.abs(mean(x, y0) - mean(x, y0 + inward * dir)));
  return worst;
};

const work = mkdtempSync(join(tmpdir(), "ixcam-browser-"));
const server = await startServer(join(work, "out"));
const child = server.child;
// The page as a person types its address: by the loopback name.
const url = server.url.replace("127.0.0.1", "localhost");
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-background-timer-throttling",
  "--disable-renderer-backgrounding", "--user-data-dir=" + join(work, "profile")];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, defaultViewport: { width: 1400, height: 1000 } });
let failed = null;
try {
  const page = await browser.newPage();
  page.on("pageerror", (e) => { failed = failed || e; });
  await page.goto(url, { waitUntil: "load" });
  assert.equal(await page.evaluate(() => location.hostname), "localhost");

  await step("preview is 640 x 480 and at least 30 distinct frames arrive", async () => {
    await page.waitForFunction(() => window.ixview.frames > 0 && window.ixview.width === 640 &&
      window.ixview.height === 480, { timeout: 30000 });
    await page.waitForFunction(() => window.ixview.frames >= 30, { timeout: 60000 });
  });

  await step("overlay off makes the marks disappear", async () => {
    await page.evaluate("window.colouredPixels = " + colouredPixels.toString());
    await page.waitForFunction(() => window.colouredPixels() > 200, { timeout: 10000 });
    await page.click("#c-overlay");
    await page.waitForFunction(() => window.ixstate && window.ixstate.settings.overlay === 0, { timeout: 5000 });
    await page.waitForFunction(() => window.colouredPixels() < 20, { timeout: 15000 });
  });

  await step("the picture's corners are the camera's picture, with no marks of the server's", async () => {
    await page.evaluate("window.cornerDifference = " + cornerDifference.toString());
    const frame = await page.evaluate(() => window.ixview.last);
    await page.waitForFunction((n) => window.ixview.last > n + 2, { timeout: 30000 }, frame);
    const worst = await page.evaluate(() => window.cornerDifference());
    console.log("     largest corner cell difference: " + worst.toFixed(1) + " levels");
    // The realistic eye's skin varies by a few tens of levels over 16 rows; a
    // stamp's black or white cells stand a hundred or more off it.
    assert.ok(worst < 60, "a corner cell differs by " + worst.toFixed(1) + " levels from the picture beside it");
    await page.click("#c-overlay");
    await page.waitForFunction(() => window.ixstate.settings.overlay === 1, { timeout: 5000 });
  });

  await step("exposure fields show the live values while automatic, the typed ones when not", async () => {
    const fields = () => ["illumination", "gain", "shutter"].map((n) => {
      const el = document.getElementById("c-" + n);
      return { name: n, readOnly: el.readOnly, shown: el.value, live: String(window.ixstate[n]),
        typed: String(window.ixstate.settings[n]) };
    });
    await page.evaluate("window.exposureFields = " + fields.toString());
    // Automatic: read-only, each showing what the exposure control chose
    // (which is not the page's default, 20, for the illumination).
    await page.waitForFunction(() => window.ixstate.settings.agc === 1 && window.ixstate.illumination !== 20 &&
      window.exposureFields().every((f) => f.readOnly && f.shown === f.live), { timeout: 10000 });
    await page.focus("#c-illumination");
    await page.keyboard.type("7");
    await page.keyboard.press("Tab");
    assert.ok((await page.evaluate(() => window.exposureFields())).every((f) => f.readOnly && f.shown === f.live));
    assert.equal(await page.$eval("#r-illumination", (el) => el.textContent), "");
    // Off: editable, starting from what was in effect, then the typed value.
    await page.click("#c-agc");
    await page.waitForFunction(() => window.ixstate.settings.agc === 0 &&
      window.exposureFields().every((f) => !f.readOnly && f.shown === f.typed && f.typed === f.live), { timeout: 5000 });
    await page.click("#c-illumination", { clickCount: 3 });
    await page.keyboard.type("7");
    await page.keyboard.press("Tab");
    await page.waitForFunction(() => window.ixstate.illumination === 7 &&
      document.getElementById("c-illumination").value === "7" &&
      document.getElementById("s-illumination").textContent === "7" &&
      document.getElementById("r-illumination").textContent === "", { timeout: 5000 });
    await page.click("#c-agc");  // the library's exposure control again, for the acquisition
    await page.waitForFunction(() => window.ixstate.settings.agc === 1 &&
      window.exposureFields().every((f) => f.readOnly && f.shown === f.live), { timeout: 5000 });
  });

  await step("Acquire shows the still, the iris image and the figures", async () => {
    await page.click("#acquire");
    await page.waitForFunction(() => {
      const iris = document.getElementById("acqIris"), still = document.getElementById("acqStill");
      return !document.getElementById("acqResult").hidden && iris.complete && iris.naturalWidth === 640 &&
        still.complete && still.naturalWidth === 640;
    }, { timeout: 120000 });
    const figures = await page.$$eval("#figures tr", (rows) => Object.fromEntries(rows.map((r) =>
      [r.cells[0].textContent, r.cells[1].textContent])));
    assert.equal(figures["iris found"], "yes");
    for (const k of ["focus", "signal/noise", "contrast", "pupil radius"]) assert.match(figures[k], /^\d+$/, k);
    const links = await page.$$eval("#downloads a", (as) => as.map((a) => a.textContent));
    for (const f of ["iris.bmp", "still.bmp", "full.bmp", "result.json"]) assert.ok(links.includes(f), f);
    const json = await page.evaluate(async () => (await fetch(document.querySelector("#downloads a[href$='result.json']").href)).json());
    assert.equal(json.irisFound, true);
    // libixiso's segmented picture and the ISO/IEC 29794-6 figures beside the library's own.
    await page.waitForFunction(() => {
      const seg = document.getElementById("acqSegmented");
      return !seg.hidden && seg.complete && seg.naturalWidth === 640;
    }, { timeout: 10000 });
    const iso = await page.$$eval("#isoFigures tbody tr", (rows) => Object.fromEntries(rows.map((r) =>
      [r.cells[0].textContent, [r.cells[1].textContent, r.cells[2].textContent]])));
    assert.equal(iso.segmentation[0], "found");
    assert.match(iso["usable iris area"][0], /^\d+\.\d\d$/);
    assert.match(iso["usable iris area"][1], /^(pass|FAIL)$/);
    assert.match(iso["sharpness"][1], /^(pass|FAIL|–)$/);
    assert.match(iso.overall[0], /^\d+\.\d$/);
    for (const f of ["iris-segmented.png", "iris.iir"]) assert.ok(links.includes(f), f);
  });

  await step("a POST without the token is refused and changes nothing", async () => {
    await page.waitForFunction(() => window.ixstate.capturing && window.ixstate.settings.overlay === 1, { timeout: 10000 });
    const status = await page.evaluate(async () => (await fetch("/api/control", { method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: "name=overlay&value=0" })).status);
    assert.equal(status, 403);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.evaluate(() => window.ixstate.settings.overlay), 1);
  });

  await step("a pulled cable shows camera disconnected; reconnect opens it again", async () => {
    const hook = (path) => page.evaluate(async (path) => (await fetch(path, { method: "POST", body: "",
      headers: { "X-Ixcam-Token": document.querySelector('meta[name="ixcam-token"]').content } })).status, path);
    assert.equal(await hook("/api/test/unplug"), 200);
    await page.waitForFunction(() => {
      const lost = document.getElementById("lost");
      return lost.className === "on" && getComputedStyle(lost).display !== "none" &&
        lost.textContent.includes("camera disconnected");
    }, { timeout: 5000 });
    await page.click("#reconnect");  // the cable is still out
    await page.waitForFunction(() => document.getElementById("lostWhy").textContent.includes("IX_ERROR_NOT_CONNECTED"), { timeout: 5000 });
    assert.equal(await hook("/api/test/replug"), 200);
    const before = await page.evaluate(() => window.ixview.frames);
    await page.click("#reconnect");
    await page.waitForFunction((n) => getComputedStyle(document.getElementById("lost")).display === "none" &&
      window.ixview.frames > n + 10, { timeout: 30000 }, before);
  });

  const figures = await page.evaluate(() => {
    const l = window.ixview.latencies, mean = l.reduce((a, b) => a + b, 0) / Math.max(1, l.length);
    return { frames: window.ixview.frames, fps: window.ixview.fps, latencyMs: mean, samples: l.length };
  });
  console.log(`page: ${figures.frames} frames, ${figures.fps.toFixed(1)} fps now, latency grab to page ` +
    `${figures.latencyMs.toFixed(1)} ms mean over ${figures.samples} frames`);
  mkdirSync(dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log("screenshot: " + screenshot);
} catch (e) {
  failed = failed || e;
} finally {
  await browser.close();
  child.kill("SIGTERM");
  await new Promise((r) => child.once("exit", r));
  rmSync(work, { recursive: true, force: true });
}
if (failed) {
  console.error("FAILED: " + (failed.stack || failed));
  process.exit(1);
}
console.log(`${steps.length} passed, 0 failed`);
