// The page in a real headless Chromium, served from loopback, beside the native headless apply:
// the same key script on the emulated clock gives the same pictures, samples and answer file;
// on the wall clock the page stays responsive, takes real keys, and holds while its tab is hidden.
//
// node page_test.cjs --site DIR --apply NATIVE_APPLY --modules NODE_MODULES
// Exit code 77 (a skip for ctest) when there is no Chromium to run.
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  argValue, findChromium, serve, launch, runNative, readWav, kPageHelpers, tempDir,
} = require('./page_harness.cjs');

const site = argValue('--site');
const nativeApply = argValue('--apply');
const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no Chromium here (install Debian\'s chromium: apt-get install chromium)');
  process.exit(77);
}

// A tour on the emulated clock: the menu, the viewer in the middle of a PgDn glide, the form
// saving an answer file, and EXiT. The native run also takes the closing screen once the
// program has ended, for the canvas to show then.
const kTour = [
  'wait 4500ms', 'shot menu.png',
  'press Enter', 'wait 3500ms', 'press PgDn', 'wait 150ms', 'shot scroll.png', 'wait 1500ms',
  'press Esc', 'wait 3500ms', 'press Right', 'press Enter', 'wait 2500ms',
  'type Web', 'press Down', 'type Page', 'press Esc', 'wait 2500ms',
  'press Esc', 'wait 6s',
].join('\n') + '\n';

let server, browser;
before(async () => {
  server = await serve(site);
  browser = await launch(chromium);
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function openPage(query) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.log('page error:', e.message));
  await page.goto(`${server.url}/index.html${query}`);
  await page.evaluate(() => window.applyPage.ready.then(() => true));
  await page.evaluate(kPageHelpers);
  return page;
}

// The samples the page handed to its worklet, as the floats it handed (little-endian Float32).
async function handedSamples(page) {
  return Buffer.from(await page.evaluate(() => {
    let text = '';
    for (const chunk of window.applyPage.handed) {
      const bytes = new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }), 'base64');
}

// The worklet takes each sample as a float, the 16-bit value over 32768 (exactly).
function assertSamplesAre(handed, wav) {
  assert.equal(handed.length / 4, wav.length, 'samples handed against samples in the WAV');
  let firstDiffering = -1, loudest = 0;
  for (let i = 0; i < wav.length; ++i) {
    if (firstDiffering < 0 && handed.readFloatLE(4 * i) * 32768 !== wav[i]) firstDiffering = i;
    loudest = Math.max(loudest, Math.abs(wav[i]));
  }
  assert.equal(firstDiffering, -1, `the first sample that differs is #${firstDiffering}`);
  assert.ok(loudest > 1000, `the tune is not silent (its loudest sample: ${loudest})`);
}

test('on the emulated clock the page shows, plays and saves what the native run does', async () => {
  const native = runNative(nativeApply, kTour + 'shot end.png\n');
  const page = await openPage('?clock=emulated&script=' + encodeURIComponent(kTour));
  const downloads = tempDir();
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});

  // Each shot is compared in the page, against the native PNG decoded by the browser.
  const expected = {};
  for (const name of ['menu.png', 'scroll.png', 'end.png']) expected[name] = native.file(name).toString('base64');
  await page.evaluate(async (pngs) => {
    window.testShots = {};
    const want = {};
    for (const [name, b64] of Object.entries(pngs)) want[name] = await window.decodePng(b64);
    window.applyPage.onCapture = (c) => {
      window.testShots[c.name] = window.differingPixels(c.canvas, want[c.name]);
    };
  }, expected);
  await page.click('#start');
  await page.waitForFunction(() => window.applyPage.exitCode !== null, {timeout: 120000, polling: 200});

  const result = await page.evaluate(() => ({
    exitCode: window.applyPage.exitCode,
    shots: window.testShots,
    files: window.applyPage.files.map((f) => f.name),
  }));
  assert.equal(result.exitCode, native.exitCode);
  assert.deepEqual(result.shots, {'menu.png': 0, 'scroll.png': 0}, 'pixels that differ, by shot');
  assert.deepEqual(result.files, ['We-APPLY.VTX']);

  // The closing screen stays on the canvas.
  const staying = await page.evaluate(async (b64) =>
    window.differingPixels(document.getElementById('screen'), await window.decodePng(b64)), expected['end.png']);
  assert.equal(staying, 0, 'pixels of the canvas after the end that differ from the closing screen');

  // The samples handed to the worklet are the native WAV's, and they hold the tune.
  assertSamplesAre(await handedSamples(page), readWav(native.file('music.wav')));

  // The answer file, downloaded from the page, and kept in the browser for the next visit.
  await page.click('#files a[download="We-APPLY.VTX"]');
  const downloaded = path.join(downloads, 'We-APPLY.VTX');
  for (let i = 0; i < 100 && !fs.existsSync(downloaded); ++i) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(fs.readFileSync(downloaded), native.file('We-APPLY.VTX'));
  await page.reload();
  const kept = await page.evaluate(async () => {
    const link = document.querySelector('#files a[download="We-APPLY.VTX"]');
    return link ? Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())) : null;
  });
  assert.deepEqual(Buffer.from(kept), native.file('We-APPLY.VTX'));
  await page.close();
  native.remove();
});

test('on the wall clock the page stays responsive, takes real keys and holds while hidden', async () => {
  const native = runNative(nativeApply, 'wait 4500ms\nshot menu.png\npress Right\nwait 500ms\nshot apply.png\npress Esc\n');
  const page = await openPage('');
  await page.evaluate(async (menu, apply) => {
    window.want = {menu: await window.decodePng(menu), apply: await window.decodePng(apply)};
  }, native.file('menu.png').toString('base64'), native.file('apply.png').toString('base64'));
  native.remove();
  await page.click('#start');

  // While the program starts up (its fades poll the retrace) the page's own frames go on.
  const pageFrames = await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const until = performance.now() + 2000;
    const tick = () => (++n, performance.now() < until ? requestAnimationFrame(tick) : resolve(n));
    requestAnimationFrame(tick);
  }));
  assert.ok(pageFrames >= 20, `the page drew ${pageFrames} frames of its own in 2 s`);
  // Each step the page saw end at a frame presented one, and it waited when the program was ahead.
  const steps = await page.evaluate(() => [window.applyPage.steps, window.applyPage.frames]);
  assert.equal(steps[0].frames, steps[1], 'steps that ended at a frame against frames presented');
  assert.ok(steps[0].sleeps > 0, 'steps that ended before a wait');
  assert.equal(await page.evaluate(() => window.applyPage.soundState()), 'running');

  const shows = (name) => page.waitForFunction(
    (n) => window.differingPixels(document.getElementById('screen'), window.want[n]) === 0,
    {timeout: 30000, polling: 100}, name);
  await shows('menu');
  await page.keyboard.press('ArrowRight');
  await shows('apply');

  // A hidden tab holds the run and its sound; shown again, it goes on from where it stood.
  const other = await browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.hidden && window.applyPage.soundState() === 'suspended');
  const heldAt = await page.evaluate(() => window.applyPage.emulatedMs);
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await page.evaluate(() => window.applyPage.emulatedMs), heldAt, 'emulated time while hidden');
  await page.bringToFront();
  const shownAt = Date.now();
  await page.waitForFunction((t) => window.applyPage.emulatedMs > t + 300, {}, heldAt);
  const ranFor = await page.evaluate(() => window.applyPage.emulatedMs) - heldAt;
  assert.ok(ranFor <= Date.now() - shownAt + 300, `${ranFor} ms of emulated time in ${Date.now() - shownAt} ms`);
  assert.equal(await page.evaluate(() => window.applyPage.soundState()), 'running');
  await other.close();
  await page.close();
});

test('the canvas is placed as the window places its picture, at whole-number scales or 4:3', async () => {
  const page = await browser.newPage();
  const size = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const out = document.getElementById('output');
    return [c.style.width, c.style.height, out.clientWidth, out.clientHeight];
  });
  await page.setViewport({width: 1600, height: 1100});
  await page.goto(`${server.url}/index.html`);
  await page.evaluate(() => window.applyPage.ready.then(() => true));
  const [w, h, outW, outH] = await size();
  assert.deepEqual([w, h], ['1440px', '800px'], `in ${outW}x${outH}`);
  await page.setViewport({width: 1000, height: 700});
  await page.waitForFunction(() => document.getElementById('screen').style.width === '720px');
  await page.goto(`${server.url}/index.html?aspect=4:3`);
  await page.evaluate(() => window.applyPage.ready.then(() => true));
  // As large as fits in 4:3: as wide or as high as the output.
  const [cw, ch, cOutW, cOutH] = (await size()).map((v) => parseInt(v, 10));
  assert.ok(Math.abs(cw * 3 - ch * 4) < 4 && (cw === cOutW || ch >= cOutH - 1), `${cw}x${ch} in ${cOutW}x${cOutH}`);
  await page.close();
});

test('a bad script or chip in the address is reported and the program does not start', async () => {
  const cases = [
    {query: '?script=' + encodeURIComponent('wait 1s\npress Nowhere\n'), says: /^cannot start: script:2: /},
    {query: '?opl=opl3', says: /^cannot start: unknown chip emulation 'opl3'/},
  ];
  for (const c of cases) {
    const page = await openPage(c.query);
    await page.click('#start');
    await page.waitForFunction(() => window.applyPage.exitCode !== null);
    const seen = await page.evaluate(() => ({
      code: window.applyPage.exitCode, frames: window.applyPage.frames,
      status: document.getElementById('status').textContent,
    }));
    assert.deepEqual([seen.code, seen.frames], [2, 0], c.query);
    assert.match(seen.status, c.says);
    await page.close();
  }
});

test('a script\'s text capture is offered with the native text, and not kept as the last saved file', async () => {
  const script = 'wait 4500ms\ntext menu.txt\npress Esc\nwait 6s\n';
  const native = runNative(nativeApply, script);
  const page = await openPage('?clock=emulated&script=' + encodeURIComponent(script));
  await page.evaluate(() => localStorage.clear());
  await page.click('#start');
  await page.waitForFunction(() => window.applyPage.exitCode !== null, {timeout: 120000, polling: 200});
  const seen = await page.evaluate(async () => {
    const link = document.querySelector('#files a[download="menu.txt"]');
    return {text: link ? await (await fetch(link.href)).text() : null, kept: localStorage.getItem('apply.lastFile')};
  });
  assert.equal(seen.text, native.file('menu.txt').toString('utf8'));
  assert.equal(seen.kept, null);
  native.remove();
  await page.close();
});

test('with the chip\'s other emulation the page hands the worklet what the native run writes', async () => {
  const script = 'wait 4500ms\npress Enter\nwait 3500ms\npress Esc\nwait 3s\npress Esc\nwait 6s\n';
  const native = runNative(nativeApply, script, ['--opl', 'woody']);
  const page = await openPage('?clock=emulated&opl=woody&script=' + encodeURIComponent(script));
  await page.click('#start');
  await page.waitForFunction(() => window.applyPage.exitCode !== null, {timeout: 120000, polling: 200});
  assertSamplesAre(await handedSamples(page), readWav(native.file('music.wav')));
  native.remove();
  await page.close();
});
