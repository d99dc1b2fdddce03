// Frames of level 1 in headless chromium (WebGL 2 through SwiftShader) at a
// phone's size, 800x360 CSS pixels at ratio 2 (1600x720 drawn), the built-in
// player playing in real time. Prints the time to the main menu (on loopback,
// and over a link held to 1.5 MB/s with 40 ms latency, the files gzip-compressed
// as scripts/serve-web sends them), the frames a second and the frame time, and
// the memory of the page.
//   node --experimental-websocket bench/web/level1_frames.mjs [build/web] [seconds]
import { createServer } from 'node:http';
import { gzipSync } from 'node:zlib';
import { readFileSync, existsSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { launch, newPage } from '../../tests/web/cdp.mjs';

const root = resolve(process.argv[2] ?? 'build/web'), seconds = Number(process.argv[3] ?? 30);
const packed = {};
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((req, res) => {
  const p = join(root, new URL(req.url, 'http://x').pathname);
  if (!p.startsWith(root) || !existsSync(p)) { res.writeHead(404); res.end(); return; }
  const zipped = /gzip/.test(req.headers['accept-encoding'] ?? '');
  const body = zipped ? (packed[p] ??= gzipSync(readFileSync(p), { level: 6 })) : readFileSync(p);
  res.writeHead(200, { 'Content-Type': types[extname(p)] ?? 'application/octet-stream', 'Cache-Control': 'no-store',
    ...(zipped ? { 'Content-Encoding': 'gzip' } : {}) });
  res.end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/index.html?fullscreen=0`;
const chromium = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const { browser, close } = await launch(chromium);
const page = await newPage(browser);
await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 360, deviceScaleFactor: 2, mobile: true });
await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const status = async () => {
  const r = await page.send('Runtime.evaluate', { expression: "window.braskReady ? Module.ccall('brask_status','string') : ''", returnByValue: true });
  return r.result.value ? JSON.parse(r.result.value) : null;
};

async function toMainMenu() {
  const t0 = Date.now();
  await page.send('Page.navigate', { url: base });
  for (;;) { const s = await status(); if (s && s.scene === 'main_menu' && s.frames > 0) break; await sleep(20); }
  return (Date.now() - t0) / 1000;
}
await page.send('Network.enable');
await page.send('Network.setCacheDisabled', { cacheDisabled: true });
await page.send('Network.emulateNetworkConditions', { offline: false, latency: 40, downloadThroughput: 1.5e6, uploadThroughput: 0.5e6 });
const slowSeconds = await toMainMenu();
await page.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
const menuSeconds = await toMainMenu();

await page.send('Page.navigate', { url: `${base}&scene=level1&autoplay=1&seed=1` });
for (;;) { const s = await status(); if (s && s.scene === 'level1' && s.game_time > 5) break; await sleep(100); }
const start = await status();
const t0 = Date.now();
await sleep(seconds * 1000);
const end = await status();
const wall = (Date.now() - t0) / 1000;
const frames = end.frames - start.frames;
const mem = (await page.send('Runtime.evaluate', {
  expression: 'JSON.stringify({wasm: HEAPU8.length, js: performance.memory ? performance.memory.usedJSHeapSize : 0})', returnByValue: true })).result.value;
const m = JSON.parse(mem);
const metrics = (await page.send('Performance.enable'), await page.send('Performance.getMetrics')).metrics;
console.log(`time to the main menu: ${menuSeconds.toFixed(2)} s (page load to its first frame, loopback), ` +
  `${slowSeconds.toFixed(2)} s at 1.5 MB/s and 40 ms (gzip)`);
console.log(`level 1, ${seconds} s of play from 5 s on: ${frames} frames, ${(frames / wall).toFixed(1)} fps, ` +
  `${(1000 * wall / frames).toFixed(1)} ms a frame (result so far: "${end.result}")`);
console.log(`memory: wasm heap ${(m.wasm / 1048576).toFixed(0)} MiB, JS heap ${(m.js / 1048576).toFixed(1)} MiB` +
  `, page JS heap total ${(metrics.find((x) => x.name === 'JSHeapTotalSize').value / 1048576).toFixed(1)} MiB`);
await close();
server.close();
