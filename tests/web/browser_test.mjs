// The web build in a real browser: Debian's chromium, headless, WebGL 2 through
// SwiftShader, at a phone's viewport (800x360 CSS pixels, device pixel ratio 2)
// with touch emulation. Plays from the main menu into level 1 with touches,
// lets the built-in player win level 1, and checks the win is kept across a reload.
//
//   node --experimental-websocket tests/web/browser_test.mjs --web build/web --desktop-menu FILE.png
//        [--chromium PATH] [--seed N] [--speed N] [--shots DIR] [--save-out FILE]
// --save-out writes the save file the browser kept, for the desktop build to read.
// Exits non-zero when any step fails; prints one line per step and a closing tally.
import { createServer } from 'node:http';
import { readFileSync, writeFileSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { execFileSync } from 'node:child_process';
import { launch, newPage } from './cdp.mjs';
import { decodePng, cellMeans, regionMean } from './png.mjs';

const opts = { web: 'build/web', chromium: '', seed: '1', speed: '8', shots: '', desktopMenu: '', saveOut: '' };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '').replace(/-(\w)/g, (_, c) => c.toUpperCase());
  if (!(key in opts) || i + 1 >= process.argv.length) { console.error(`browser test: bad option ${process.argv[i]}`); process.exit(2); }
  opts[key] = process.argv[i + 1];
}
if (!opts.chromium) {
  try { opts.chromium = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser']).toString().trim(); }
  catch { console.error('browser test: no chromium on PATH (scripts/install-deps --web)'); process.exit(2); }
}
const webRoot = resolve(opts.web);
for (const f of ['index.html', 'brask.js', 'brask.wasm', 'brask.data'])
  if (!existsSync(join(webRoot, f))) { console.error(`browser test: ${join(webRoot, f)} missing (scripts/build-web)`); process.exit(2); }

// The build folder served on loopback, as any static server would.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png' };
const server = createServer((req, res) => {
  const path = normalize(join(webRoot, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
  if (!path.startsWith(webRoot + sep) || !existsSync(path) || !statSync(path).isFile()) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
  res.end(readFileSync(path));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/index.html`;

const kSteps = 8;  // every step below must pass
let passed = 0, failed = 0;
const figures = {};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
class StepFailure extends Error {}
function check(cond, what) { if (!cond) throw new StepFailure(what); }

const { browser, close } = await launch(opts.chromium);
const page = await newPage(browser);
await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 360, deviceScaleFactor: 2, mobile: true });
await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });

async function status() {
  const text = await page.evaluate("window.braskReady ? Module.ccall('brask_status', 'string') : ''");
  return text ? JSON.parse(text) : null;
}
async function waitFor(what, seconds, pred) {
  const end = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < end) {
    last = await status();
    if (last && pred(last)) return last;
    await sleep(200);
  }
  const brief = last ? { scene: last.scene, frames: last.frames, result: last.result, shots: last.shots } : 'page not ready';
  throw new StepFailure(`${what}: not within ${seconds} s (last: ${JSON.stringify(brief)}; console: ${page.console.slice(-5).join(' | ')})`);
}
const button = (s, call, int) => s.buttons.find((b) => b.calls.some((c) => c.call === call && (int === undefined || c.int === int)));
async function touch(type, points) {
  await page.send('Input.dispatchTouchEvent', { type, touchPoints: points.map((p, id) => ({ x: p[0], y: p[1], id })) });
}
async function tap(x, y) {
  await touch('touchStart', [[x, y]]);
  await sleep(80);
  await touch('touchEnd', []);
}
async function tapButton(call, int, seconds = 20) {
  const s = await waitFor(`button ${call} shown`, seconds, (st) => !!button(st, call, int));
  const b = button(s, call, int);
  await tap(b.x, b.y);
}
async function screenshot(name) {
  const shot = await page.send('Page.captureScreenshot', { format: 'png' });
  const bytes = Buffer.from(shot.data, 'base64');
  if (opts.shots) { mkdirSync(opts.shots, { recursive: true }); writeFileSync(join(opts.shots, name), bytes); }
  return decodePng(bytes);
}
async function step(name, fn) {
  const t = Date.now();
  try {
    await fn();
    passed++;
    console.log(`ok    ${name} (${((Date.now() - t) / 1000).toFixed(1)} s)`);
  } catch (e) {
    failed++;
    console.log(`FAIL  ${name}: ${e instanceof StepFailure ? e.message : e.stack}`);
    if (page.console.length) console.log('      the page said: ' + page.console.slice(-8).join(' | '));
    throw e;
  }
}
const isSky = (c) => c[2] > c[0] + 20 && c[2] > 120;
const isGreen = (c) => c[1] > c[0] + 15 && c[1] > c[2] + 15;

try {
  await step('the page loads and the main menu draws', async () => {
    const t0 = Date.now();
    await page.send('Page.navigate', { url: `${base}?fullscreen=0` });
    const s = await waitFor('main menu running', 60, (st) => st.scene === 'main_menu' && st.frames > 10);
    figures.mainMenuSeconds = (Date.now() - t0) / 1000;
    check(s.screen[0] === 1600 && s.screen[1] === 720, `drawn at ${s.screen} pixels, not 1600x720 (800x360 at ratio 2)`);
    check(!!button(s, 'MainMenuManager.CampaingButton'), 'no Campaign button');
    // Shot at the same game time as the desktop's picture.
    await waitFor('main menu at 2 s', 30, (st) => st.game_time >= 2);
    const img = await screenshot('main_menu.png');
    check(img.width === 1600 && img.height === 720, `screenshot ${img.width}x${img.height}`);
    const top = regionMean(img, 1100, 10, 1590, 60);
    check(isSky(top), `the sky at the top right is ${top.map(Math.round)}, not blue`);
    const b = button(s, 'MainMenuManager.CampaingButton');
    const inButton = regionMean(img, Math.round((b.x - b.w * 0.45) * 2), Math.round((b.y - b.h * 0.4) * 2),
      Math.round((b.x - b.w * 0.3) * 2), Math.round((b.y + b.h * 0.4) * 2));
    check(isGreen(inButton), `the Campaign button is ${inButton.map(Math.round)}, not green`);
    if (opts.desktopMenu) {
      const desk = decodePng(readFileSync(opts.desktopMenu));
      const a = cellMeans(img, 16, 8), d = cellMeans(desk, 16, 8);
      let sum = 0, worst = 0;
      for (let i = 0; i < a.length; i++) {
        const diff = (Math.abs(a[i][0] - d[i][0]) + Math.abs(a[i][1] - d[i][1]) + Math.abs(a[i][2] - d[i][2])) / 3;
        sum += diff; worst = Math.max(worst, diff);
      }
      figures.menuMeanDiff = +(sum / a.length).toFixed(1);
      figures.menuWorstCellDiff = +worst.toFixed(1);
      check(sum / a.length < 12 && worst < 60,
        `differs from the desktop's main menu: mean ${figures.menuMeanDiff}, worst cell ${figures.menuWorstCellDiff} of 255`);
    }
  });

  await step('the canvas follows a resize at the device pixel ratio', async () => {
    await page.send('Emulation.setDeviceMetricsOverride', { width: 640, height: 360, deviceScaleFactor: 2, mobile: true });
    await waitFor('640x360 at ratio 2', 10, (st) => st.screen[0] === 1280 && st.screen[1] === 720);
    await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 360, deviceScaleFactor: 2, mobile: true });
    await waitFor('back to 800x360', 10, (st) => st.screen[0] === 1600 && st.screen[1] === 720);
  });

  await step('a tap on Campaign opens the map, and the sound starts with it', async () => {
    const audio = "(typeof AL !== 'undefined' && AL.currentCtx) ? AL.currentCtx.audioCtx.state : 'none'";
    // Headless chromium lets sound start without a gesture, so only the state after one is held to.
    figures.soundBeforeTouch = await page.evaluate(audio);
    await tapButton('MainMenuManager.CampaingButton');
    await waitFor('the map', 30, (st) => st.scene === 'campaign_map' && st.map_stars && st.scene_frames > 1);
    const after = await page.evaluate(audio);
    check(after === 'running', `the sound is "${after}" after the first touch`);
  });

  await step('a tap on level 1 and OK starts the battle', async () => {
    await tapButton('Map1_Manager.LevelButton', 1);
    await tapButton('Map1_Manager.StartLevelOkButton');
    await waitFor('level 1', 60, (st) => st.scene === 'level1' && st.frames > 0);
  });

  await step('a drag and a tap on fire shoot a shell', async () => {
    const before = await waitFor('the fire button', 30, (st) => st.buttons.some((b) => b.name === 'FireButton') && st.aim);
    // One finger drags the aim cursor across the field, then fire.
    await touch('touchStart', [[400, 200]]);
    for (let k = 1; k <= 10; k++) { await touch('touchMove', [[400, 200 - 6 * k]]); await sleep(40); }
    await touch('touchEnd', []);
    await sleep(300);
    const moved = await status();
    const d = Math.hypot(moved.aim[0] - before.aim[0], moved.aim[2] - before.aim[2]);
    check(d > 1, `the drag moved the aim cursor ${d.toFixed(2)} m`);
    const fire = moved.buttons.find((b) => b.name === 'FireButton');
    check(!!fire, 'the fire button went away');
    const shots = moved.shots.reduce((a, b) => a + b, 0);
    await tap(fire.x, fire.y);
    await waitFor('a shell fired', 20, (st) => st.shots.reduce((a, b) => a + b, 0) > shots);
    // Two fingers at once reach the game without breaking it.
    await touch('touchStart', [[300, 150], [500, 150]]);
    await touch('touchMove', [[310, 150], [490, 150]]);
    await touch('touchEnd', []);
    const s = await status();
    check(s.scene === 'level1', 'the battle ended after a two-finger touch');
    await sleep(1000);
    const img = await screenshot('level1.png');
    const sky = regionMean(img, 700, 10, 900, 40);
    check(isSky(sky) || sky[0] + sky[1] + sky[2] > 150, `level 1 draws nothing: ${sky.map(Math.round)}`);
  });

  await step(`the built-in player wins level 1 (seed ${opts.seed}, ${opts.speed} steps a frame)`, async () => {
    await page.send('Page.navigate', { url: `${base}?fullscreen=0&autoplay=1&seed=${opts.seed}&speed=${opts.speed}` });
    // The player goes on from the map to the next levels: the run's results say how level 1 ended.
    let frames = 0, fpsSum = 0, msSum = 0;
    const end = Date.now() + 600 * 1000;
    let last = null;
    while (Date.now() < end) {
      last = await status();
      const r = last && last.results.level1;
      if (r === 'victory') break;
      if (r) throw new StepFailure(`level 1 lost (${r})`);
      if (last && last.scene === 'level1' && last.game_time > 5) { frames++; fpsSum += last.fps; msSum += last.frame_ms; }
      await sleep(250);
    }
    check(last && last.results.level1 === 'victory',
      `no victory in 10 minutes (last: ${last && JSON.stringify({ scene: last.scene, t: last.game_time, shots: last.shots })})`);
    if (frames) { figures.autoplayFps = +(fpsSum / frames).toFixed(1); figures.autoplayFrameMs = +(msSum / frames).toFixed(1); }
    // Every save is copied to IndexedDB as it is written; wait for the copy to finish.
    const stored = '(function (s) { return !!s && s.writes > 0 && s.synced === s.writes && !s.busy; })(Module.braskSync)';
    const end2 = Date.now() + 20000;
    while (Date.now() < end2 && !(await page.evaluate(stored))) await sleep(100);
    check(await page.evaluate(stored), `the save never reached the browser storage: ${JSON.stringify(await page.evaluate('Module.braskSync'))}`);
    figures.storage = await page.evaluate('Module.braskSync');
  });

  await step('after a reload the map shows level 1 won', async () => {
    const listing = "JSON.stringify(Module.FS.readdir('/save/data').filter(f => f[0] !== '.' || f.length > 2).map(f => [f, Module.FS.stat('/save/data/' + f).size]))";
    const before = await page.evaluate(listing) + ' ' + JSON.stringify(await page.evaluate('Module.braskSync')) + ' ' + (await status()).scene;
    await page.send('Page.navigate', { url: `${base}?fullscreen=0` });
    await waitFor('main menu after the reload', 60, (st) => st.scene === 'main_menu' && st.frames > 5);
    await tapButton('MainMenuManager.CampaingButton');
    const s = await waitFor('the map', 30, (st) => st.scene === 'campaign_map' && st.map_stars && st.scene_frames > 1);
    check(s.map_stars[1] !== '000',
      `level 1 reads as ${s.map_stars[1]} after the reload (the files before: ${before}; after: ${await page.evaluate(listing)})`);
    await sleep(1000);
    await screenshot('campaign_map.png');
    if (opts.saveOut) {
      const bytes = await page.evaluate("Array.from(Module.FS.readFile('/save/data/Brask_Howitzer_save.xml'))");
      writeFileSync(opts.saveOut, Buffer.from(bytes));
    }
  });

  await step('without WebGL 2 the page says so', async () => {
    const other = await launch(opts.chromium, ['--disable-webgl2']);
    try {
      const p = await newPage(other.browser);
      await p.send('Page.navigate', { url: base });
      let text = '';
      for (let i = 0; i < 50 && !/WebGL 2/.test(text); i++) {
        await sleep(100);
        text = await p.evaluate("document.getElementById('note').textContent + (window.Module ? ' [loaded]' : '')");
      }
      check(/needs WebGL 2/.test(text) && !/\[loaded\]/.test(text), `the page shows "${text}"`);
    } finally {
      await other.close();
    }
  });
} catch (e) {
  if (!(e instanceof StepFailure) && failed === 0) { failed++; console.log('FAIL  ' + e.stack); }
} finally {
  await close();
  server.close();
}
console.log('figures: ' + JSON.stringify(figures));
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed === kSteps ? 0 : 1);
