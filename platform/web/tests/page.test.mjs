// The intro's web page in a real browser: Chromium, headless, driven by
// Playwright. Needs the page and intro-record built (INTRO_BUILD_DIR, by
// default the repository's build/) and Chromium (INTRO_CHROMIUM, or
// chromium on PATH).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { readCodePage437, readPalette, repoRoot, widen } from './core_tables.mjs';

const buildDir = process.env.INTRO_BUILD_DIR ?? join(repoRoot, 'build');
const pagePath = join(buildDir, 'platform/web/intro.html');
const recorderPath = join(buildDir, 'platform/headless/intro-record');
// 64 KiB for the whole page, its program inside it: what the page adds it
// must save elsewhere.
const kPageLimitBytes = 65_536;
const kSeed = 7;  // its logo is well in view a second in
const kCreditFrames = 143;  // the credit line's cycle, the press's frame included
// The built-in end screen's words (endscreen/end_screen_data.h): the
// board's number, operators, software, groups and features on rows 17 to 22,
// below its logo in block graphics.
const kEndScreenTextRows = [17, 22];
// A phone held upright, as a test's device.
const kPhone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const axePath = join(repoRoot, 'platform/web/node_modules/axe-core/axe.min.js');

const palette = readPalette();

function findChromium() {
  if (process.env.INTRO_CHROMIUM) return process.env.INTRO_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(dir, 'chromium'), constants.X_OK);
      return join(dir, 'chromium');
    } catch {}
  }
  throw new Error('chromium not found on PATH; set INTRO_CHROMIUM');
}

let browser;
let server;
let serverUrl;
let scratch;

before(async () => {
  browser = await chromium.launch({
    executablePath: findChromium(),
    // Chromium's own calls home would only be refused on a closed network.
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-quic', '--no-first-run'],
  });
  const html = readFileSync(pagePath);
  server = createServer((request, response) => {
    if (new URL(request.url, 'http://host').pathname !== '/intro.html') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  serverUrl = `http://127.0.0.1:${server.address().port}/intro.html`;
  scratch = mkdtempSync(join(tmpdir(), 'intro-web-test-'));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function fileUrl(query = '') {
  return pathToFileURL(pagePath).href + query;
}

// A fresh page, with every console error, uncaught exception and request
// noted; `device` is a viewport or a whole set of context options.
async function openPage(url, device = { width: 960, height: 720 }) {
  const context = await browser.newContext(device.viewport ? device : { viewport: device });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(url);
  return { page, context, errors, requests };
}

// The canvas's pixels as they stand, RGBA.
async function readCanvas(page, width, height) {
  const pixels = await page.evaluate(([w, h]) => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, w, h).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 8192) binary += String.fromCharCode(...data.subarray(i, i + 8192));
    return btoa(binary);
  }, [width, height]);
  return Buffer.from(pixels, 'base64');
}

// The canvas as it stands, with the count of the frame it shows.
async function readFrame(page) {
  const { frames, pixels } = await page.evaluate(() => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 8192) binary += String.fromCharCode(...data.subarray(i, i + 8192));
    return { frames: window.intro.frames, pixels: btoa(binary) };
  });
  return { frames, rgba: Buffer.from(pixels, 'base64') };
}

function rgbaAt(rgba, pixel) {
  return [rgba[4 * pixel], rgba[4 * pixel + 1], rgba[4 * pixel + 2], rgba[4 * pixel + 3]];
}

function shownColour(index) {
  const entry = palette[index] ?? [0, 0, 0];
  return [...entry.map(widen), 255];
}

const sameColour = (a, b) => a.every((v, i) => v === b[i]);

test('the page is one file within the size limit', () => {
  const size = statSync(pagePath).size;
  assert.ok(size <= kPageLimitBytes, `intro.html is ${size} bytes, more than ${kPageLimitBytes}`);
});

test('the page plays from file:// and from a web server, loads nothing else, logs no error and fits the window at 4:3', async (t) => {
  const cases = [
    { name: 'file://, a wide window', url: () => fileUrl(), viewport: { width: 1000, height: 600 }, canvas: [800, 600] },
    { name: 'web server, a tall window', url: () => serverUrl, viewport: { width: 600, height: 900 }, canvas: [600, 450] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, errors, requests } = await openPage(c.url(), c.viewport);
      await page.waitForFunction(() => window.intro.frames >= 35);
      const box = await page.evaluate(() => {
        const canvas = document.getElementById('screen');
        const rect = canvas.getBoundingClientRect();
        return { width: rect.width, height: rect.height, pixels: [canvas.width, canvas.height],
          rendering: getComputedStyle(canvas).imageRendering };
      });
      await context.close();
      assert.deepEqual(errors, []);
      assert.deepEqual(requests, [c.url()]);
      assert.deepEqual(box.pixels, [320, 200]);
      assert.ok(Math.abs(box.width - c.canvas[0]) <= 1 && Math.abs(box.height - c.canvas[1]) <= 1,
        `canvas shown at ${box.width}x${box.height}, expected ${c.canvas.join('x')}`);
      assert.equal(box.rendering, 'pixelated');
    });
  }
});

test('a seed that is not a whole number from 0 to 2^64-1 shows one line, within the window, and plays nothing', async (t) => {
  // The query, and the seed as the line quotes it: control characters as
  // U+FFFD; of two seeds the last counts.
  const cases = [['7&seed=abc', 'abc'], ['abc', 'abc'], ['-1', '-1'], ['0x', '0x'], ['%2B7', '+7'], ['18446744073709551616', '18446744073709551616'], ['7x', '7x'],
    ['', ''], ['7%0A', '7\uFFFD'], ['a%0Ab', 'a\uFFFDb'], ['7%00x', '7\uFFFDx'], ['9'.repeat(300), '9'.repeat(300)],
    // two, three and four bytes of UTF-8 each, handed over whole
    ['%C3%A97%E2%80%8B%F0%9F%98%80', '\u00E97\u200B\u{1F600}']];
  for (const [query, quoted] of cases) {
    await t.test(`?seed=${query.slice(0, 20)}`, async () => {
      const { page, context, errors } = await openPage(fileUrl(`?seed=${query}`));
      const failure = page.locator('#failure');
      await failure.waitFor({ state: 'visible' });
      await page.waitForTimeout(100);
      const state = await page.evaluate(() => {
        const box = document.getElementById('failure').getBoundingClientRect();
        return {
          frames: window.intro.frames,
          quitState: window.intro.quitState,
          canvasShown: !document.getElementById('screen').hidden,
          inside: box.left >= 0 && box.right <= window.innerWidth,
        };
      });
      const line = await failure.textContent();
      await context.close();
      assert.match(line, /^intro: --seed takes a whole number from 0 to 18446744073709551615, decimal or hexadecimal after 0x, not '/);
      assert.ok(line.endsWith(`not '${quoted}'`), line);
      assert.deepEqual(errors, [line]);
      assert.deepEqual(state, { frames: 0, quitState: 'Failed', canvasShown: false, inside: true });
    });
  }
});

test('a browser without WebAssembly, or without a way to inflate the page\'s program, is told so in one line, and nothing plays', async (t) => {
  const cases = [
    ['WebAssembly', 'intro: this browser cannot run WebAssembly'],
    ['DecompressionStream', 'intro: this browser cannot inflate the page\'s program'],
  ];
  for (const [missing, expected] of cases) {
    await t.test(`without ${missing}`, async () => {
      const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
      await context.addInitScript((name) => { delete globalThis[name]; }, missing);
      const page = await context.newPage();
      await page.goto(fileUrl());
      const failure = page.locator('#failure');
      await failure.waitFor({ state: 'visible' });
      await page.waitForTimeout(100);
      const line = await failure.textContent();
      const state = await page.evaluate(() => ({
        canvasShown: !document.getElementById('screen').hidden,
        quitState: window.intro.quitState,
      }));
      await context.close();
      assert.equal(line, expected);
      assert.deepEqual(state, { canvasShown: false, quitState: 'Failed' });
    });
  }
});

test('a second in, the canvas shows the striped background and both colours of the logo', async () => {
  const { page, context } = await openPage(fileUrl(`?seed=${kSeed}`));
  await page.waitForFunction(() => window.intro.frames >= 1);
  await page.waitForTimeout(1000);
  const { rgba } = await readFrame(page);
  await context.close();
  const stripe = shownColour(1);
  const black = shownColour(0);
  const blueBall = Array.from({ length: 32 }, (_, i) => shownColour(32 + i));
  const redBall = Array.from({ length: 32 }, (_, i) => shownColour(64 + i));
  let background = 0;
  let blue = 0;
  let red = 0;
  for (let pixel = 0; pixel < 64000; ++pixel) {
    const colour = rgbaAt(rgba, pixel);
    if (sameColour(colour, pixel % 2 === 0 ? stripe : black)) ++background;
    if (blueBall.some((c) => sameColour(c, colour))) ++blue;
    if (redBall.some((c) => sameColour(c, colour))) ++red;
  }
  assert.ok(background > 64000 * 0.6, `only ${background} pixels of background`);
  assert.ok(blue > 300, `only ${blue} pixels of blue balls`);
  assert.ok(red > 300, `only ${red} pixels of red balls`);
});

test('the intro runs at 70 frames a second', async (t) => {
  const { page, context } = await openPage(fileUrl());
  const session = await context.newCDPSession(page);
  await session.send('Performance.enable');
  await page.waitForFunction(() => window.intro.frames >= 35);
  // Seconds the main thread spent on tasks, and on script alone, so far.
  const busySeconds = async () => {
    const { metrics } = await session.send('Performance.getMetrics');
    const value = (name) => metrics.find((m) => m.name === name).value;
    return { tasks: value('TaskDuration'), script: value('ScriptDuration') };
  };
  const busyBefore = await busySeconds();
  const run = await page.evaluate(async () => {
    const frames = window.intro.frames;
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 5000));
    return { frames: window.intro.frames - frames, ms: performance.now() - start };
  });
  const busyAfter = await busySeconds();
  await context.close();
  const perSecond = run.frames / (run.ms / 1000);
  const msPerFrame = (seconds) => (seconds * 1000 / run.frames).toFixed(3);
  t.diagnostic(`${perSecond.toFixed(2)} frames a second; main thread busy ` +
    `${msPerFrame(busyAfter.tasks - busyBefore.tasks)} ms a frame, ` +
    `${msPerFrame(busyAfter.script - busyBefore.script)} ms of it in script`);
  assert.ok(Math.abs(perSecond - 70) <= 2, `${run.frames} frames in ${run.ms.toFixed(0)} ms`);
});

test('back in front after a while behind another tab, the intro goes on without racing through the time missed', async () => {
  const { page, context } = await openPage(fileUrl());
  await page.waitForFunction(() => window.intro.frames >= 35);
  // Every animation callback's time and the frame count then.
  await page.evaluate(() => {
    window.callbacks = [];
    const note = (time) => {
      window.callbacks.push([time, window.intro.frames]);
      requestAnimationFrame(note);
    };
    requestAnimationFrame(note);
  });
  const other = await context.newPage();
  await other.bringToFront();
  await other.waitForTimeout(2000);
  await page.bringToFront();
  await page.waitForTimeout(1500);
  const callbacks = await page.evaluate(() => window.callbacks);
  await context.close();
  let gap = { ms: 0, frames: 0 };
  for (let i = 1; i < callbacks.length; ++i) {
    const ms = callbacks[i][0] - callbacks[i - 1][0];
    if (ms > gap.ms) gap = { ms, frames: callbacks[i][1] - callbacks[i - 1][1] };
  }
  assert.ok(gap.ms >= 500, `the browser never held the page back (longest pause ${gap.ms.toFixed(0)} ms)`);
  // One frame on resuming, give or take one for the order of the callbacks.
  assert.ok(gap.frames <= 3, `${gap.frames} frames right after a pause of ${gap.ms.toFixed(0)} ms`);
  const [lastTime, lastFrames] = callbacks.at(-1);
  const halfSecondAgo = callbacks.find(([time]) => time >= lastTime - 500);
  assert.ok(lastFrames - halfSecondAgo[1] >= 25, 'not back at full pace in front');
});

test('only Escape counts, and 143 frames after its press the canvas shows the end screen in the text mode, the cursor blinking, the text selectable, its words read aloud', async () => {
  const viewport = { width: 960, height: 720 };
  const { page, context, errors } = await openPage(fileUrl(`?seed=${kSeed}`), viewport);
  await page.waitForFunction(() => window.intro.frames >= 35);
  for (const key of ['a', 'Enter', 'Tab', 'ArrowUp', 'Shift']) await page.keyboard.press(key);
  await page.keyboard.up('Escape');  // a release alone is no press
  const framesAfterOtherKeys = await page.evaluate(() => window.intro.frames);
  await page.waitForFunction((f) => window.intro.frames >= f + 5, framesAfterOtherKeys);
  assert.equal(await page.evaluate(() => window.intro.quitState), 'Running');
  const playing = await spokenEndScreen(page);

  // The frame count when the press arrives: the watcher applies it at the
  // top of the next frame.
  await page.evaluate(() => window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && window.framesAtPress === undefined) window.framesAtPress = window.intro.frames;
  }, true));
  await page.keyboard.down('Escape');
  await page.keyboard.down('Escape');  // held: a repeat
  await page.keyboard.up('Escape');
  await page.waitForFunction(() => window.intro.quitState !== 'Running');
  assert.equal(await page.evaluate(() => window.intro.quitState), 'Leaving');
  await page.waitForFunction(() => !document.getElementById('text-layer').hidden);
  const end = await page.evaluate(() => ({
    framesAtPress: window.framesAtPress,
    frames: window.intro.frames,
    quitState: window.intro.quitState,
  }));
  assert.equal(end.quitState, 'Done');
  assert.equal(end.frames, end.framesAtPress + kCreditFrames);

  // The canvas now shows the text mode: the renderer's picture of the same
  // text page, with the cursor blinking under the end screen.
  const { page: textPage, picture, cursorHidden } = endScreenPictures();
  const shownPictures = [];
  for (let i = 0; i < 8; ++i) {
    shownPictures.push(await readCanvas(page, 720, 400));
    await page.waitForTimeout(110);
  }
  const differing = (rgba, want) => {
    let n = 0;
    for (let i = 0; i < want.length; ++i) n += rgba[i] !== want[i];
    return n;
  };
  const phases = shownPictures.map((rgba) =>
    differing(rgba, picture) === 0 ? 'shown' : differing(rgba, cursorHidden) === 0 ? 'hidden' : 'other');
  assert.ok(!phases.includes('other'), `the canvas differs from the text mode's picture: ${phases}`);
  assert.ok(phases.includes('shown') && phases.includes('hidden'), `the cursor does not blink: ${phases}`);

  const shown = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    return {
      canvas: { width: box.width, height: box.height, pixels: [canvas.width, canvas.height], hidden: canvas.hidden },
      rows: [...document.querySelectorAll('#text-layer div')].map((row) => row.textContent),
      colour: getComputedStyle(document.querySelector('#text-layer div')).color,
    };
  });
  await page.waitForTimeout(200);
  const framesLater = await page.evaluate(() => window.intro.frames);
  const ended = await spokenEndScreen(page);

  // The board's number, selected with the mouse where the picture shows it
  // (three clicks select its row), is copied as text.
  const numberRow = 17;
  await page.mouse.click(viewport.width / 2, (numberRow + 0.5) * shown.canvas.height / 25 +
    (viewport.height - shown.canvas.height) / 2, { clickCount: 3 });
  const selected = await page.evaluate(() => window.getSelection().toString());
  await context.close();

  assert.equal(framesLater, end.frames, 'frames went on after the end');
  assert.equal(shown.canvas.hidden, false);
  assert.deepEqual(shown.canvas.pixels, [720, 400]);
  assert.ok(Math.abs(shown.canvas.width - 960) <= 1 && Math.abs(shown.canvas.height - 720) <= 1,
    `the text mode shown at ${shown.canvas.width}x${shown.canvas.height}, not 4:3 in the window`);
  const cp437 = readCodePage437();
  const expectedRows = Array.from({ length: 25 }, (_, row) =>
    Array.from({ length: 80 }, (_, column) => cp437[textPage[2 * (row * 80 + column)]]).join('').replace(/[ \u00A0]+$/, ''));
  assert.deepEqual(shown.rows, expectedRows);
  assert.equal(shown.colour, 'rgba(0, 0, 0, 0)', 'the text layer is not transparent');
  assert.match(expectedRows[numberRow], /\+1 555 0147777/);
  assert.equal(selected.trim(), expectedRows[numberRow].trim());
  assert.deepEqual(errors, []);

  // A screen reader is told of the end screen by the picture's label and
  // the polite status line, which said nothing while the intro played, and
  // reads the rows of words, in order, as text; the block art it skips.
  assert.equal(playing.status, '');
  assert.notEqual(ended.label, playing.label);
  assert.match(ended.label, /end screen/);
  assert.equal(ended.status, ended.label);
  assert.equal(ended.live, 'polite');
  const spoken = (rows) => rows.map((row) => row.trim()).filter((row) => row !== '').join(' ').replace(/\s+/g, ' ');
  const [firstText, lastText] = kEndScreenTextRows;
  assert.equal(ended.text, `- text: ${spoken(expectedRows.slice(firstText, lastText + 1))}`);
});

// What a screen reader is given of the picture and the end screen's text.
async function spokenEndScreen(page) {
  return {
    label: await page.getAttribute('#screen', 'aria-label'),
    status: await page.textContent('#status'),
    live: await page.getAttribute('#status', 'aria-live'),
    text: await page.locator('#text-layer').ariaSnapshot(),
  };
}

// The end screen as intro-record's text mode draws it (--text-png), decoded
// by ffmpeg into RGBA, and the same with the cursor hidden.
function endScreenPictures() {
  const textPagePath = join(scratch, 'end-screen.bin');
  const pngPath = join(scratch, 'end-screen.png');
  execFileSync(recorderPath, ['--seed', String(kSeed), '--escape-at', '1', '--text-page', textPagePath, '--text-png', pngPath]);
  const picture = execFileSync('ffmpeg', ['-v', 'error', '-i', pngPath, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
    { maxBuffer: 720 * 400 * 4 + 1 });
  assert.equal(picture.length, 720 * 400 * 4);
  // The cursor: rows 13 and 14 of the cell at row 23, column 0, a blank
  // cell on black.
  const cursorHidden = Buffer.from(picture);
  for (const y of [23 * 16 + 13, 23 * 16 + 14]) {
    for (let x = 0; x < 9; ++x) cursorHidden.set([0, 0, 0, 255], 4 * (y * 720 + x));
  }
  assert.ok(!cursorHidden.equals(picture), 'no cursor in the picture');
  return { page: readFileSync(textPagePath), picture, cursorHidden };
}

test('while the intro plays, a tap or a click anywhere on the page is Escape, but not another mouse button or the full screen button', async (t) => {
  // A wide window shows black beside the picture, a phone held upright black
  // above and below it.
  const desktop = { viewport: { width: 1000, height: 600 } };
  const cases = [
    { name: 'a click on the picture', device: desktop, act: (page) => page.mouse.click(500, 300), quitState: 'Leaving' },
    { name: 'a click on the black beside it', device: desktop, act: (page) => page.mouse.click(40, 300), quitState: 'Leaving' },
    { name: 'a right click', device: desktop, act: (page) => page.mouse.click(500, 300, { button: 'right' }), quitState: 'Running' },
    { name: 'a click on the full screen button', device: desktop, act: (page) => page.click('#full-screen'), quitState: 'Running' },
    { name: 'a tap on the picture', device: kPhone, act: (page) => page.touchscreen.tap(195, 422), quitState: 'Leaving' },
    { name: 'a tap on the black below it, up to the end screen', device: kPhone, act: (page) => page.touchscreen.tap(195, 780),
      quitState: 'Leaving', end: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context, errors } = await openPage(fileUrl(`?seed=${kSeed}`), c.device);
      await page.waitForFunction(() => window.intro.frames >= 35);
      await c.act(page);
      const frames = await page.evaluate(() => window.intro.frames);
      await page.waitForFunction((f) => window.intro.frames >= f + 10, frames);
      const quitState = await page.evaluate(() => window.intro.quitState);
      if (c.end) await page.locator('#text-layer').waitFor({ state: 'visible', timeout: 10_000 });
      await context.close();
      assert.equal(quitState, c.quitState);
      assert.deepEqual(errors, []);
    });
  }
});

test('f and the full screen button show the page full screen and back, and neither is Escape', async () => {
  const { page, context, errors } = await openPage(fileUrl(`?seed=${kSeed}`));
  await page.waitForFunction(() => window.intro.frames >= 35);
  const fullScreen = [];
  for (const act of [() => page.keyboard.press('f'), () => page.keyboard.press('F'),
    () => page.click('#full-screen'), () => page.click('#full-screen')]) {
    const before = await page.evaluate(() => document.fullscreenElement !== null);
    await act();
    await page.waitForFunction((b) => (document.fullscreenElement !== null) !== b, before);
    fullScreen.push(await page.evaluate(() => document.fullscreenElement?.tagName ?? null));
  }
  const frames = await page.evaluate(() => window.intro.frames);
  await page.waitForFunction((f) => window.intro.frames >= f + 10, frames);
  const quitState = await page.evaluate(() => window.intro.quitState);
  await context.close();
  assert.deepEqual(fullScreen, ['HTML', null, 'HTML', null]);
  assert.equal(quitState, 'Running');
  assert.deepEqual(errors, []);
});

test('until the first frame is shown the page says it is loading, then that the intro runs', async () => {
  const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
  // The browser's animation callbacks held back until the test lets them go.
  await context.addInitScript(() => {
    const held = [];
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => held.push(callback);
    window.releaseFrames = () => {
      window.requestAnimationFrame = request;
      held.forEach(request);
    };
  });
  const page = await context.newPage();
  await page.goto(fileUrl(`?seed=${kSeed}`));
  await page.waitForTimeout(300);
  const loading = await page.evaluate(() => ({ frames: window.intro.frames, quitState: window.intro.quitState }));
  await page.evaluate(() => window.releaseFrames());
  await page.waitForFunction(() => window.intro.frames >= 1);
  const running = await page.evaluate(() => window.intro.quitState);
  await context.close();
  assert.deepEqual(loading, { frames: 0, quitState: 'Loading' });
  assert.equal(running, 'Running');
});

test('the end screen\'s dots are smoothed unless each spans at least 3 screen pixels both ways, where they are crisp', async (t) => {
  const cases = [
    // 1.6 screen pixels a dot across, 2.2 down
    { name: 'a phone held upright', device: kPhone, rendering: 'auto' },
    // 1.3 and 1.8
    { name: 'a window of 960x720', device: { viewport: { width: 960, height: 720 } }, rendering: 'auto' },
    // 4 and 5.4
    { name: 'the same window on a screen of three pixels a point', device: { viewport: { width: 960, height: 720 }, deviceScaleFactor: 3 },
      rendering: 'pixelated' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await openPage(fileUrl(`?seed=${kSeed}`), c.device);
      await page.waitForFunction(() => window.intro.frames >= 1);
      await page.keyboard.press('Escape');
      await page.locator('#text-layer').waitFor({ state: 'visible', timeout: 10_000 });
      const rendering = await page.evaluate(() => getComputedStyle(document.getElementById('screen')).imageRendering);
      if (process.env.INTRO_SCREENSHOT_DIR) {
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(process.env.INTRO_SCREENSHOT_DIR, `end-screen ${c.name}.png`) });
      }
      await context.close();
      assert.equal(rendering, c.rendering);
    });
  }
});

test('axe-core finds nothing wrong with the page while the intro plays, at the end screen or with a failure', async (t) => {
  const cases = [
    { name: 'playing', query: `?seed=${kSeed}`, ready: (page) => page.waitForFunction(() => window.intro.frames >= 35) },
    { name: 'the end screen', query: `?seed=${kSeed}`, ready: async (page) => {
      await page.waitForFunction(() => window.intro.frames >= 1);
      await page.keyboard.press('Escape');
      await page.locator('#text-layer').waitFor({ state: 'visible', timeout: 10_000 });
    } },
    { name: 'the end screen on a phone', device: kPhone, query: `?seed=${kSeed}`, ready: async (page) => {
      await page.waitForFunction(() => window.intro.frames >= 1);
      await page.touchscreen.tap(195, 780);
      await page.locator('#text-layer').waitFor({ state: 'visible', timeout: 10_000 });
    } },
    { name: 'a bad seed', query: '?seed=x', ready: (page) => page.locator('#failure').waitFor({ state: 'visible' }) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await openPage(fileUrl(c.query), c.device);
      await c.ready(page);
      await page.addScriptTag({ path: axePath });
      const violations = await page.evaluate(async () =>
        (await window.axe.run(document, { resultTypes: ['violations'] })).violations.map((v) =>
          `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
      await context.close();
      assert.deepEqual(violations, []);
    });
  }
});

test('frames read back from the canvas equal the same frames of intro-record with the same seed and Escape', async () => {
  // The seed in hexadecimal here and in decimal for intro-record: one seed.
  // Of two seeds the last counts; the first, were it read, would fail.
  const { page, context } = await openPage(fileUrl(`?seed=x&seed=0x${kSeed.toString(16)}`));
  await page.waitForFunction(() => window.intro.frames >= 70);
  const running = await readFrame(page);
  await page.evaluate(() => window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && window.framesAtPress === undefined) window.framesAtPress = window.intro.frames;
  }, true));
  await page.keyboard.press('Escape');
  const framesAtPress = await page.evaluate(() => window.framesAtPress);
  await page.waitForFunction((f) => window.intro.frames >= f + 12, framesAtPress);
  const leaving = await readFrame(page);
  await context.close();

  const rawPath = join(scratch, 'frames.raw');
  execFileSync(recorderPath, ['--seed', String(kSeed), '--escape-at', String(framesAtPress + 1),
    '--frames', String(leaving.frames), '--raw', rawPath]);
  const raw = readFileSync(rawPath);
  for (const shown of [running, leaving]) {
    const indices = raw.subarray((shown.frames - 1) * 64000, shown.frames * 64000);
    assert.equal(indices.length, 64000, `intro-record wrote no frame ${shown.frames}`);
    let mismatches = 0;
    let firstMismatch = '';
    for (let pixel = 0; pixel < 64000; ++pixel) {
      const got = rgbaAt(shown.rgba, pixel);
      const want = shownColour(indices[pixel]);
      if (sameColour(got, want)) continue;
      if (mismatches++ === 0) {
        firstMismatch = `(${pixel % 320}, ${Math.floor(pixel / 320)}): ${got} instead of ${want}`;
      }
    }
    assert.equal(mismatches, 0, `frame ${shown.frames}: ${mismatches} pixels differ, first at ${firstMismatch}`);
  }
});
