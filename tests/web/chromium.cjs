// A headless Chromium for the project's browser tests, driven by puppeteer-core from the build tree's npm
// packages: Debian's chromium, else the first on PATH; a profile of its own each time, and the flags that keep
// it off the network.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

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

// Chromium with a profile of its own, headless; modules: the npm packages' node_modules folder. Its close()
// removes the profile too.
async function launch(modules, executablePath, extraArgs = []) {
  const puppeteer = require(path.resolve(modules, 'puppeteer-core'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chromium-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...extraArgs];
  // Chromium will not start as root with its sandbox; nobody else needs it off
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath, headless: true, args,
                                          defaultViewport: {width: 800, height: 600}});
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// The RGBA pixels of a PNG (a screenshot), decoded by the browser itself in a blank page.
async function pixelsOf(browser, png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (base64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return {width: image.width, height: image.height,
              rgba: Array.from(context.getImageData(0, 0, image.width, image.height).data)};
    }, Buffer.from(png).toString('base64'));
  } finally {
    await page.close();
  }
}

module.exports = {findChromium, launch, pixelsOf};
