// The page's own script, in the page before the program's (the build strips
// its comments and indentation, see page/make_page.py): the status that
// scripts see as window.intro, the one line of a failure, the seed from the
// address, full screen, Escape from the keyboard, a finger or the mouse,
// queued for the program (page_library.js hands the queue over), and the
// program's start. Whole lines of comments only: a comment after code stays.

// What the page shows: the frames so far, and 'Loading' until the first
// frame, then the program's quit state ('Running', 'Leaving', 'Done'), or
// 'Failed' once a failure's line is shown instead.
var introStatus = {frames: 0, quitState: 'Loading'};
Object.defineProperty(window, 'intro', {value: Object.freeze({
  get frames() { return introStatus.frames; },
  get quitState() { return introStatus.quitState; },
})});

function byId(id) {
  return document.getElementById(id);
}

// The first failure is the one shown: what follows it is its consequence.
// The console has each.
function showFailure(line) {
  var failure = byId('failure');
  console.error(line);
  if (!failure.hidden) return;
  failure.textContent = line;
  failure.hidden = false;
  byId('screen').hidden = true;
  byId('display').hidden = true;
  introStatus.quitState = 'Failed';
}

// ?seed=N fixes the random source's seed, for tests; given more than once,
// the last one counts, as a later option does on a command line. A control
// character is passed on as U+FFFD: a NUL would cut the argument short and a
// new line split the failure's one line.
var introSeed = new URLSearchParams(location.search).getAll('seed').pop();
if (introSeed !== undefined) introSeed = introSeed.replace(/[\x00-\x1f\x7f]/g, '\uFFFD');

// Escape's presses (1) and releases (0), while the program takes the
// keyboard (null otherwise). More than 32 between two frames are dropped,
// which loses nothing, since an Escape press already queued counts.
var introKeys = null;
var introFullScreen = byId('full-screen');

function queueEscape(event, press) {
  if (!introKeys) return;
  event.preventDefault();
  if (introKeys.length < 32) introKeys.push(press ? 1 : 0);
}

// The whole page, or back; where the browser has no full screen for a page
// the button is not shown.
function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(function () {});
}
introFullScreen.hidden = !document.fullscreenEnabled;
introFullScreen.onclick = toggleFullScreen;

// Of the keys only Escape is taken from the browser, and f (without Ctrl,
// Alt or the command key) toggles full screen; every other key, with its
// shortcuts, stays the browser's.
addEventListener('keydown', function (event) {
  // Escape's repeats count too.
  if (event.key == 'Escape') queueEscape(event, 1);
  else if (/^f$/i.test(event.key) && !event.ctrlKey && !event.altKey && !event.metaKey && !event.repeat) toggleFullScreen();
});
addEventListener('keyup', function (event) {
  if (event.key == 'Escape') queueEscape(event, 0);
});
// A finger or the main mouse button anywhere on the page but on the full
// screen button presses Escape while the intro plays, and lifting it (or the
// browser taking the finger for a gesture) releases it: a phone has no Escape
// key, and on a phone's tall screen the picture covers a third of it. Once
// the intro has ended, the mouse selects the end screen's text again.
['pointerdown', 'pointerup', 'pointercancel'].forEach(function (type) {
  addEventListener(type, function (event) {
    if (event.button < 1 && event.target != introFullScreen) queueEscape(event, type == 'pointerdown');
  });
});

// The program: the build deflates the WebAssembly and writes it here in
// base64, in under half the bytes of the WebAssembly itself in base64; the
// browser inflates it, and then emscripten's runtime (a function of the
// page's Module object, see page/CMakeLists.txt) starts the program.
(function (deflated) {
  if (typeof WebAssembly != 'object') return showFailure('intro: this browser cannot run WebAssembly');
  if (typeof DecompressionStream != 'function') return showFailure('intro: this browser cannot inflate the page\'s program');
  var bytes = Uint8Array.from(atob(deflated), function (c) { return c.charCodeAt(0); });
  new Response(new Response(bytes).body.pipeThrough(new DecompressionStream('deflate'))).arrayBuffer()
    .then(function (wasm) { introProgram({wasm: wasm}); });
})('@WASM_DEFLATED_BASE64@');
