// Times the web page's frames in Chromium, headless (not a test): each page
// given plays ?seed=7 for SECONDS while every animation callback is timed,
// page after page in turn, ROUNDS times, so that two builds of the page are
// compared in pairs in the same browser. The pages are served with the
// headers that isolate them, which gives performance.now() microseconds
// instead of a tenth of a millisecond. Prints each run's mean of the
// callbacks' milliseconds per intro frame (the frame's steps, the colours
// and the canvas's copy), over the middle half of them (other programs on
// the machine stretch some), then each page's median and the median of its
// ratio to the first page's time in the same round.
//
// usage: node bench/web-frame-time.mjs PAGE.html [PAGE.html ...] [--rounds N] [--seconds S]
//        (needs platform/web's npm ci, and chromium on PATH or INTRO_CHROMIUM)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { chromium } from '../platform/web/node_modules/playwright-core/index.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(args[at + 1]);
  args.splice(at, 2);
  return value;
};
const rounds = option('--rounds', 5);
const seconds = option('--seconds', 4);
if (args.length === 0 || !(rounds > 0) || !(seconds > 0)) {
  console.error('usage: node bench/web-frame-time.mjs PAGE.html [PAGE.html ...] [--rounds N] [--seconds S]');
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: process.env.INTRO_CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});

const pages = args.map((path) => readFileSync(path));
const server = createServer((request, response) => {
  const page = pages[Number(new URL(request.url, 'http://host').pathname.slice(1))];
  if (!page) return response.writeHead(404).end();
  response.writeHead(200, {
    'content-type': 'text/html; charset=utf-8',
    'cross-origin-opener-policy': 'same-origin',
    'cross-origin-embedder-policy': 'require-corp',
  }).end(page);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

async function timeFrames(index) {
  const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
  await context.addInitScript(() => {
    const request = window.requestAnimationFrame.bind(window);
    window.msPerFrame = [];
    window.requestAnimationFrame = (callback) => request((time) => {
      const frames = window.intro.frames;
      const start = performance.now();
      callback(time);
      const ms = performance.now() - start;
      if (window.intro.frames > frames) window.msPerFrame.push(ms / (window.intro.frames - frames));
    });
  });
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/${index}?seed=7`);
  if (!await page.evaluate(() => crossOriginIsolated)) throw new Error('the page is not isolated: its timer is coarse');
  await page.waitForFunction(() => window.intro.frames >= 35);
  const times = await page.evaluate(async (ms) => {
    window.msPerFrame = [];
    await new Promise((resolve) => setTimeout(resolve, ms));
    return window.msPerFrame;
  }, seconds * 1000);
  await context.close();
  const sorted = times.sort((a, b) => a - b);
  const middle = sorted.slice(Math.floor(sorted.length / 4), Math.ceil(sorted.length * 3 / 4));
  return middle.reduce((sum, ms) => sum + ms, 0) / middle.length;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = args.map(() => []);
for (let round = 0; round < rounds; ++round) {
  for (const [i, path] of args.entries()) {
    const ms = await timeFrames(i);
    results[i].push(ms);
    console.log(`round ${round + 1} ${path}: ${ms.toFixed(4)} ms a frame`);
  }
}
await browser.close();
server.close();
for (const [i, path] of args.entries()) {
  const ratio = median(results[i].map((ms, round) => ms / results[0][round]));
  console.log(`median ${path}: ${median(results[i]).toFixed(4)} ms a frame, ${ratio.toFixed(3)} times the first page's in its round`);
}
