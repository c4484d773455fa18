// The page's own script, run before the program starts (emscripten's
// --pre-js, so that it is minified with the rest): the status that scripts
// see as window.intro, the one line of a failure, the seed from the address,
// full screen, and Escape from the keyboard, a finger or the mouse, queued
// for the program (page_library.js hands the queue over).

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
function showFailure(line) {
  var failure = byId('failure');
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
Module.arguments = introSeed === undefined ? [] : ['--seed', introSeed.replace(/[\x00-\x1f\x7f]/g, '\uFFFD')];
Module.printErr = function (line) {
  console.error(line);
  showFailure(line);
};
if (typeof WebAssembly != 'object') Module.printErr('intro: this browser cannot run WebAssembly');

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
  if (event.key == 'Escape') queueEscape(event, 1);  // repeats too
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
