// What the page's tests and figures share: the page served from loopback, Debian's Chromium
// under puppeteer-core, and runs of the native apply to compare with.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {spawn, spawnSync} = require('node:child_process');

function argValue(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing ${name} VALUE`);
  return process.argv[i + 1];
}

const puppeteer = require(path.resolve(argValue('--modules'), 'puppeteer-core'));

// Debian's chromium, else the first chromium on PATH; null when there is none.
function findChromium() {
  const candidates = ['/usr/bin/chromium'];
  for (const dir of (process.env.PATH || '').split(':')) {
    if (dir) candidates.push(path.join(dir, 'chromium'), path.join(dir, 'chromium-browser'));
  }
  return candidates.find((p) => {
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return true;
    } catch (e) {
      return false;
    }
  }) || null;
}

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'apply-page-'));
}

// A static server for the page's folder on a loopback port the system picks.
function serve(folder) {
  const root = path.resolve(folder);
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403);
      res.end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({url: `http://127.0.0.1:${server.address().port}`, close: () => server.close()});
  }));
}

// Chromium with a profile of its own and nothing reaching out of the machine: headless, or
// (headless: false) in a window on $DISPLAY. Puppeteer starts it in a session of its own;
// inSession: true starts it in ours instead (so that what counts a session's CPU counts it).
async function launch(executablePath, extraArgs = [], {headless = true, inSession = false} = {}) {
  const profile = tempDir();
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...extraArgs];
  if (headless) args.unshift('--headless');
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  let browser;
  if (inSession) {
    const child = spawn(executablePath, [...args, '--remote-debugging-port=0', 'about:blank'],
                        {stdio: ['ignore', 'ignore', 'pipe']});
    const endpoint = await new Promise((resolve, reject) => {
      let text = '';
      child.stderr.on('data', (d) => {
        text += d;
        const m = /DevTools listening on (ws:\S+)/.exec(text);
        if (m) resolve(m[1]);
      });
      child.once('exit', (code) => reject(new Error(`chromium ended (${code}): ${text}`)));
    });
    browser = await puppeteer.connect({browserWSEndpoint: endpoint, protocolTimeout: 300000});
  } else {
    browser = await puppeteer.launch({executablePath, headless, args, protocolTimeout: 300000});
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// The native headless apply with a script (and further options), in a directory of its own
// (its shots, music.wav and answer files land there).
function runNative(apply, script, options = []) {
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  const run = spawnSync(path.resolve(apply),
                        ['--frontend', 'headless', '--script', 'script.txt', '--wav', 'music.wav', ...options],
                        {cwd: dir, encoding: 'latin1'});
  if (run.error) throw run.error;
  if (run.status !== 0 && run.status !== 255) throw new Error(`native apply: exit ${run.status}: ${run.stderr}`);
  return {
    exitCode: run.status,
    file: (name) => fs.readFileSync(path.join(dir, name)),
    remove: () => fs.rmSync(dir, {recursive: true, force: true}),
  };
}

// The samples of a 16-bit mono WAV file.
function readWav(buffer) {
  let at = 12;
  while (at + 8 <= buffer.length) {
    const id = buffer.toString('latin1', at, at + 4);
    const size = buffer.readUInt32LE(at + 4);
    if (id === 'data') {
      const samples = [];
      for (let i = 0; i + 1 < size; i += 2) samples.push(buffer.readInt16LE(at + 8 + i));
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk in the WAV file');
}

// Defines window.decodePng(base64) in a page: the RGBA pixels of a PNG, decoded by the browser.
const kPageHelpers = `
window.decodePng = async (b64) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                                         {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
};
// How many pixels of a canvas differ from the RGBA pixels want (alpha aside).
window.differingPixels = (canvas, want) => {
  const got = canvas.getContext('2d').getImageData(0, 0, 720, 400).data;
  let differ = 0;
  for (let i = 0; i < got.length; i += 4) {
    if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) differ++;
  }
  return differ;
};
`;

module.exports = {argValue, findChromium, tempDir, serve, launch, runNative, readWav, kPageHelpers};
