// The page's side of the web platform: the canvas that shows the frame and
// then the text mode, the transparent layer of the text page's characters
// over it (so that the end screen can be selected, copied and read aloud),
// the queue of Escape's presses and releases, the status that scripts see as
// window.intro, the seed from the address and the line of a failure (all kept
// by page_script.js).
mergeInto(LibraryManager.library, {
  $introPage: {
    context: null,
    image: null,
  },

  intro_page_open_canvas__deps: ['$introPage'],
  intro_page_open_canvas: function (rgba) {
    var canvas = byId('screen');
    var context = canvas.getContext('2d', {alpha: false});
    if (!context) return 0;
    introPage.context = context;
    // The image data lies over the platform's pixels: no copy per frame.
    introPage.image = new ImageData(
      new Uint8ClampedArray(HEAPU8.buffer, rgba, canvas.width * canvas.height * 4),
      canvas.width, canvas.height);
    byId('text-layer').hidden = true;
    canvas.hidden = false;
    return 1;
  },

  intro_page_show_frame__deps: ['$introPage'],
  intro_page_show_frame: function () {
    introPage.context.putImageData(introPage.image, 0, 0);
  },

  // The text mode's 720x400 dots on the same canvas, shown at 4:3 like the
  // frame. At 4:3 a dot spans a different number of screen pixels across
  // than down, rarely a whole one: copied crisp, the nearest pixel would
  // make one stroke of a letter twice as thick as the next (a phone held
  // upright shows a dot 1.6 pixels wide). So the dots are smoothed unless
  // each spans at least 3 pixels both ways, where the difference is slight.
  $introPageFitDots: function () {
    var canvas = byId('screen');
    var box = canvas.getBoundingClientRect();
    var scale = devicePixelRatio || 1;
    var crisp = box.width * scale >= 3 * 720 && box.height * scale >= 3 * 400;
    canvas.style.imageRendering = crisp ? 'pixelated' : 'auto';
  },

  intro_page_open_text_mode__deps: ['$introPage', '$introPageFitDots'],
  intro_page_open_text_mode: function (rgba) {
    var canvas = byId('screen');
    canvas.width = 720;
    canvas.height = 400;
    introPage.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 720 * 400 * 4), 720, 400);
    introPageFitDots();
    addEventListener('resize', introPageFitDots);
  },

  // One line of text for each row, so that a copy keeps the rows apart; the
  // blanks at the end of a row are left out. The layer's font is sized so
  // that 80 characters span the picture's width (see shell.html). A row with
  // block or line graphics in it is art, which a screen reader skips: it
  // reads the rows of words (the board's number, its operators, its groups).
  // The picture's label and the polite status line say that the end screen
  // has come.
  intro_page_show_text: function (characters) {
    var layer = byId('text-layer');
    layer.hidden = false;  // shown, so that the probe below is laid out
    var probe = document.createElement('span');
    probe.className = 'probe';
    probe.textContent = 'M';
    layer.appendChild(probe);
    layer.style.setProperty('--advance', probe.getBoundingClientRect().width / 100);
    layer.removeChild(probe);
    var rows = [];
    for (var row = 0; row < 25; ++row) {
      var at = (characters >> 1) + row * 80;
      var line = String.fromCharCode.apply(null, HEAPU16.subarray(at, at + 80));
      var div = document.createElement('div');
      div.textContent = line.replace(/[ \u00A0]+$/, '');
      if (/[\u2500-\u25A0]/.test(line)) div.setAttribute('aria-hidden', true);
      rows.push(div);
    }
    layer.replaceChildren.apply(layer, rows);
    var label = "The 7k7 bulletin board's end screen; its text follows";
    byId('screen').setAttribute('aria-label', label);
    byId('status').textContent = label;
  },

  // The seed's text from the address in UTF-8: its length in bytes (-1 when
  // the address gives none), and a copy of it ending in a NUL.
  intro_page_seed_bytes: function () {
    return introSeed === undefined ? -1 : lengthBytesUTF8(introSeed);
  },

  intro_page_copy_seed: function (text, bytes) {
    stringToUTF8(introSeed, text, bytes);
  },

  intro_page_fail: function (line) {
    showFailure(UTF8ToString(line));
  },

  intro_page_publish: function (frames, quitState) {
    introStatus.frames = frames >>> 0;
    introStatus.quitState = ['Running', 'Leaving', 'Done'][quitState];
  },

  // From TakeKeyboard to ReleaseKeyboard the page queues Escape's presses
  // and releases and keeps them from the browser.
  intro_page_take_keys: function (taken) {
    introKeys = taken ? [] : null;
  },

  // The next of them, 1 a press and 0 a release, or -1 when none waits.
  intro_page_next_key: function () {
    return introKeys && introKeys.length ? introKeys.shift() : -1;
  },
});
