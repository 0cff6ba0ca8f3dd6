// ixcam view measured in headless Chromium, beside the camera's own rate:
// frames per second the page decodes, the latency from the grab to the
// decoded picture in the page, and the CPU of each server thread.
//   node bench/view_rate.mjs IXCAM_BINARY [SECONDS]
// Uses the puppeteer-core that tests/browser pins (make browser-deps).
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(new URL("../tests/browser/package.json", import.meta.url));
const puppeteer = require("puppeteer-core");
const [ixcam, secondsText = "10"] = process.argv.slice(2);
const seconds = Number(secondsText);
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString());

// utime + stime of every thread, by thread name.
function threadTicks(pid) {
  const out = {};
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    out[name] = (out[name] || 0) + Number(f[11]) + Number(f[12]);
  }
  return out;
}

const work = mkdtempSync(join(tmpdir(), "ixcam-bench-"));
const child = spawn(ixcam, ["view", "--camera", "sim", "--port", "0", "--out", join(work, "out")],
  { stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((resolve) => {
  let text = "";
  child.stdout.on("data", (d) => {
    text += d;
    const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
    if (m) resolve(m[0]);
  });
});
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-background-timer-throttling",
  "--disable-renderer-backgrounding", "--user-data-dir=" + join(work, "profile")];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const executablePath = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
const browser = await puppeteer.launch({ executablePath, headless: true, args });
const page = await browser.newPage();
await page.goto(url, { waitUntil: "load" });
await page.waitForFunction(() => window.ixview.frames >= 30 && window.ixview.synced, { timeout: 20000 });

const before = threadTicks(child.pid);
const start = await page.evaluate(() => ({ frames: window.ixview.frames, at: performance.now(),
  camera: window.ixstate.frame, latencies: window.ixview.latencies.length }));
await page.evaluate(() => { window.ixview.latencies = []; });
await new Promise((r) => setTimeout(r, seconds * 1000));
const end = await page.evaluate(() => ({ frames: window.ixview.frames, at: performance.now(),
  camera: window.ixstate.frame, latencies: window.ixview.latencies.slice() }));
const after = threadTicks(child.pid);

const elapsed = (end.at - start.at) / 1000;
const lat = end.latencies.sort((a, b) => a - b);
const mean = lat.reduce((a, b) => a + b, 0) / lat.length;
console.log(`over ${elapsed.toFixed(1)} s at 640x480, rgb24, compressed transfer, paced simulated camera:`);
console.log(`  camera grabs      ${((end.camera - start.camera) / elapsed).toFixed(1)} frames/s`);
console.log(`  page decodes      ${((end.frames - start.frames) / elapsed).toFixed(1)} frames/s`);
console.log(`  grab to page      mean ${mean.toFixed(1)} ms, median ${lat[lat.length >> 1].toFixed(1)} ms, ` +
  `95% ${lat[Math.floor(lat.length * 0.95)].toFixed(1)} ms (${lat.length} frames)`);
let server = 0;
for (const name of Object.keys(after)) {
  const pct = ((after[name] - (before[name] || 0)) / ticksPerSecond / elapsed) * 100;
  console.log(`  cpu ${name.padEnd(14)} ${pct.toFixed(1)} % of one core`);
  if (name !== "ixcam-camera") server += pct;
}
console.log(`  server's own (JPEG + HTTP, all but the camera thread) ${server.toFixed(1)} % of one core`);
await browser.close();
child.kill("SIGTERM");
await new Promise((r) => child.once("exit", r));
rmSync(work, { recursive: true, force: true });
