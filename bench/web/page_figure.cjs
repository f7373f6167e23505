// The page's figures in Debian's Chromium (scripts/web-figure runs them):
//   title --site DIR --modules NODE_MODULES [--runs N]
//       time from load to the title: a fresh browser each run, the start clicked as soon as the
//       program is loaded; prints each run and the median
//   hold --site DIR --modules NODE_MODULES [--headless] [--opl CHIP]
//       the page running in a browser window (on $DISPLAY) until SIGTERM, for scripts/cpu-figure;
//       --opl names the chip's emulation as apply's --opl does
'use strict';
const {argValue, findChromium, serve, launch} = require('../../tests/web/page_harness.cjs');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i < 0 ? fallback : process.argv[i + 1];
}

async function openAndStart(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  const readyMs = await page.evaluate(() => window.applyPage.ready.then(() => performance.now()));
  await page.click('#start');
  return {page, readyMs};
}

async function title(chromium, server) {
  const runs = Number(option('--runs', '5'));
  const totals = [];
  for (let run = 1; run <= runs; ++run) {
    const browser = await launch(chromium);
    const {page, readyMs} = await openAndStart(browser, `${server.url}/index.html`);
    await page.waitForFunction(() => window.applyPage.firstPictureMs !== null, {polling: 'raf', timeout: 60000});
    const titleMs = await page.evaluate(() => window.applyPage.firstPictureMs);
    totals.push(titleMs);
    console.log(`run ${run}: the title ${titleMs.toFixed(0)} ms after the load began ` +
                `(the program loaded at ${readyMs.toFixed(0)} ms, the click, then the title)`);
    await browser.close();
  }
  totals.sort((a, b) => a - b);
  console.log(`load to title: median ${totals[Math.floor(totals.length / 2)].toFixed(0)} ms of ${runs} runs ` +
              `(${totals[0].toFixed(0)}-${totals[totals.length - 1].toFixed(0)} ms)`);
}

async function hold(chromium, server) {
  const headless = process.argv.includes('--headless');
  const browser = await launch(chromium, headless ? [] : ['--window-size=800,600'], {headless, inSession: true});
  const opl = option('--opl', '');
  const {page} = await openAndStart(browser, `${server.url}/index.html${opl ? '?opl=' + encodeURIComponent(opl) : ''}`);
  const state = await page.evaluate(() => window.applyPage.soundState());
  console.log(`the page runs (sound: ${state})`);
  await new Promise((resolve) => process.once('SIGTERM', resolve));
  await browser.close();
}

(async () => {
  const chromium = findChromium();
  if (!chromium) throw new Error('no Chromium here (apt-get install chromium)');
  const server = await serve(argValue('--site'));
  try {
    if (process.argv[2] === 'title') await title(chromium, server);
    else if (process.argv[2] === 'hold') await hold(chromium, server);
    else throw new Error('usage: page_figure.cjs title|hold --site DIR --modules NODE_MODULES');
  } finally {
    server.close();
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
