// doorhost --web and its page in a real headless Chromium: the backdrop and the animation's frames in the
// terminal's buffer and on the screen, a key that ends the door, the page's word on how the line ended, and the
// server's log. Without a browser the run says so and counts as skipped (exit code 77), never as passed.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import chromium from '../web/chromium.cjs';

const executable = chromium.findChromium();
if (!executable) {
  console.log('SKIPPED: no chromium on PATH (Debian: apt-get install chromium)');
  process.exit(77);
}

const { DOORHOST, KLAVO_MODULE, FIXTURES, NODE_MODULES } = process.env;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// doorhost --web on a loopback port the system picks, with a log of its own.
async function startServer(fixture, options = []) {
  const dir = mkdtempSync(path.join(tmpdir(), 'doorhost-web-'));
  const log = path.join(dir, 'door.log');
  const child = spawn(DOORHOST, ['--web', '127.0.0.1:0', '--log', log, '--strict', ...options, '--home',
                                 path.join(FIXTURES, fixture), KLAVO_MODULE, '24', '1', 'BACKDROP.ANS'],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const server = {
    child, exited,
    log: () => { try { return readFileSync(log, 'utf8'); } catch { return ''; } },
    stderr: () => stderr,
    async waitForLog(pattern, timeout = 10000) {
      for (const until = Date.now() + timeout; Date.now() < until; await sleep(50)) {
        const match = server.log().match(pattern);
        if (match) return match;
      }
      assert.fail(`the log never said ${pattern}:\n${server.log()}${stderr}`);
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      const end = await exited;
      rmSync(dir, { recursive: true, force: true });
      return end;
    },
  };
  const [, port] = await server.waitForLog(/listening for web callers on http:\/\/127\.0\.0\.1:(\d+)\//);
  server.url = `http://127.0.0.1:${port}/`;
  return server;
}

let browser;
before(async () => { browser = await chromium.launch(NODE_MODULES, executable); });
after(async () => { await browser?.close(); });

async function openPage(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  page.errors = errors;
  return page;
}

const row = (page, y) => page.evaluate((y) => window.door.terminal.buffer.active.getLine(y).translateToString(true), y);
const state = (page) => page.evaluate(() => [window.door.state, document.getElementById('status').textContent,
                                              !document.getElementById('again').hidden]);

async function waitFor(page, what, predicate, timeout = 10000) {
  for (const until = Date.now() + timeout; Date.now() < until; await sleep(20))
    if (await predicate()) return;
  assert.fail(`${what}: never; the page says ${JSON.stringify(await state(page))}`);
}

// The cells of the terminal on a screenshot: where its first cell is and how large a cell is.
async function screenOf(page) {
  const shot = await page.screenshot();
  const { left, top } = await page.evaluate(() => {
    const r = document.querySelector('.xterm-screen').getBoundingClientRect();
    return { left: r.left, top: r.top };
  });
  const dims = await page.evaluate(() => window.door.terminal._core._renderService.dimensions.css.cell);
  const image = await chromium.pixelsOf(browser, shot);
  const pixel = (x, y) => {
    const i = (y * image.width + x) * 4;
    return '#' + [0, 1, 2].map((k) => image.rgba[i + k].toString(16).padStart(2, '0')).join('').toUpperCase();
  };
  // the colours of a cell's dots, each colour once
  const cell = (column, line) => {
    const colours = new Set();
    for (let y = 0; y < dims.height; ++y)
      for (let x = 0; x < dims.width; ++x)
        colours.add(pixel(Math.round(left) + column * dims.width + x, Math.round(top) + line * dims.height + y));
    return [...colours].sort();
  };
  return { cell, dims };
}

test('the door plays in the page, a key ends it, and the page offers to call again', async () => {
  const server = await startServer('pingpong');
  const page = await openPage(server.url);
  await waitFor(page, 'the backdrop', async () => (await row(page, 0)) === 'FIXTURE BACKDROP');
  assert.deepEqual(await state(page), ['on line', 'On line. A key ends the door.', false]);
  assert.equal(await row(page, 1), '████▓▒░');

  // the frames at the door's row 24, column 10, in their ping-pong order
  const frames = [];
  for (const until = Date.now() + 3000; Date.now() < until && frames.length < 8; await sleep(10)) {
    const text = await row(page, 23);
    if (text && text !== frames.at(-1)) frames.push(text);
  }
  const words = frames.map((f) => f.match(/^ {9}. (\w+)$/)?.[1]);
  const order = ['ONE', 'TWO', 'THREE', 'FOUR', 'THREE', 'TWO'];
  const at = order.indexOf(words[0]);
  assert.ok(at >= 0, JSON.stringify(frames));
  words.forEach((w, i) => assert.equal(w, order[(at + i) % order.length], JSON.stringify(frames)));

  // on the screen: the VGA's glyphs in the PC's colours, 9x16 cells, blocks that meet without a gap
  const screen = await screenOf(page);
  assert.deepEqual(screen.dims, { width: 9, height: 16 });
  for (let column = 0; column < 4; ++column) assert.deepEqual(screen.cell(column, 1), ['#0000AA'], `block ${column}`);
  assert.deepEqual(screen.cell(0, 0), ['#000000', '#FFFF55']);  // F, bright yellow on black
  assert.deepEqual(screen.cell(4, 1), ['#000000', '#0000AA']);  // ▓: dots, and the 9th column blank
  assert.deepEqual(screen.cell(79, 24), ['#000000']);
  // the frame at the door's row: its block in the frame's bright colour (█ whole, ▓ ▒ ░ dots on black)
  const frameCell = JSON.stringify(screen.cell(9, 23));
  assert.ok([['#55FF55'], ['#000000', '#FFFF55'], ['#000000', '#FF5555'], ['#000000', '#55FFFF']]
              .some((colours) => JSON.stringify(colours) === frameCell), frameCell);

  await page.keyboard.press('x');
  await waitFor(page, 'the end', async () => (await state(page))[0] === 'ended');
  assert.deepEqual(await state(page), ['ended', 'The door has ended.', true]);
  assert.equal(await row(page, 0), '');  // the door's end steps clear the screen
  await server.waitForLog(/node 1: the call from 127\.0\.0\.1:\d+ ended clean/);
  assert.match(server.log(), /node 1: a call from 127\.0\.0\.1:\d+ \(web, .*HeadlessChrome/);
  assert.match(server.log(), /the door ended after a key/);
  assert.match(server.log(), /the caller's window is 80x25/);

  // calling again opens a fresh line to a fresh door
  await page.click('#again');
  await waitFor(page, 'the second call', async () => (await row(page, 0)) === 'FIXTURE BACKDROP');
  await page.close();  // the browser's window closed: for the door, a hang-up
  await server.waitForLog(/the door ended: hung up/);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

test('the page says when the line dropped, when all nodes are busy and when the board shuts down', async () => {
  const server = await startServer('static', ['--max-callers', '1']);
  const first = await openPage(server.url);
  await waitFor(first, 'the frame', async () => (await row(first, 23)).includes('STILL'));
  // the page is served while no node is free; the line is not
  const second = await openPage(server.url);
  await waitFor(second, 'the busy line', async () => (await state(second))[0] === 'ended');
  assert.deepEqual(await state(second), ['ended', 'All nodes busy.', true]);
  assert.equal(await row(second, 0), 'all nodes busy');
  await server.waitForLog(/turned away: all nodes busy/);

  const [, pid] = await server.waitForLog(/node 1: a call from \S+ \(web, .*\) \(process (\d+)\)/);
  await first.bringToFront();  // (a page behind another draws no frames, and puppeteer's click waits for one)
  process.kill(Number(pid), 'SIGKILL');
  await waitFor(first, 'the drop', async () => (await state(first))[0] === 'dropped');
  assert.deepEqual(await state(first), ['dropped', 'The line dropped.', true]);

  await first.click('#again');
  await waitFor(first, 'the call again', async () => (await row(first, 23)).includes('STILL'));
  server.child.kill('SIGTERM');
  await waitFor(first, 'the shutdown', async () => (await state(first))[0] === 'ended');
  assert.deepEqual(await state(first), ['ended', 'The board has closed the line: it is shutting down.', true]);
  assert.deepEqual(await server.exited, { code: 1, signal: null });  // --strict: the killed call was not clean
  assert.match(server.log(), /ended after [\d.]+ s by SIGKILL/);
  assert.match(server.log(), /node 1: the call from \S+ ended clean/);
  await server.stop();
});
