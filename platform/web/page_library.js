// The page's side of the web platform: the canvas that shows the frame and
// then the text mode, the transparent layer of the text page's characters
// over it (so that the end screen can be selected and copied), and the
// read-only status that scripts see as window.intro (the frame count and the
// quit state).
mergeInto(LibraryManager.library, {
  $introPage: {
    context: null,
    image: null,
    frames: 0,
    quitState: 'Running',
  },
  $introPage__postset:
    "Object.defineProperty(window, 'intro', {value: Object.freeze({" +
    "get frames() { return introPage.frames; }, " +
    "get quitState() { return introPage.quitState; }})});",

  intro_page_open_canvas__deps: ['$introPage'],
  intro_page_open_canvas: function (rgba) {
    var canvas = document.getElementById('screen');
    var context = canvas.getContext('2d', {alpha: false});
    if (!context) return 0;
    introPage.context = context;
    // The image data lies over the platform's pixels: no copy per frame.
    introPage.image = new ImageData(
      new Uint8ClampedArray(HEAPU8.buffer, rgba, canvas.width * canvas.height * 4),
      canvas.width, canvas.height);
    document.getElementById('text-layer').hidden = true;
    canvas.hidden = false;
    return 1;
  },

  intro_page_show_frame__deps: ['$introPage'],
  intro_page_show_frame: function () {
    introPage.context.putImageData(introPage.image, 0, 0);
  },

  // The text mode's 720x400 dots on the same canvas, shown at 4:3 like the
  // frame. Dots are kept crisp where the canvas is shown at least at their
  // size; smaller, they are smoothed, so that no column of a letter drops out.
  $introPageFitDots: function () {
    var canvas = document.getElementById('screen');
    var box = canvas.getBoundingClientRect();
    var scale = window.devicePixelRatio || 1;
    var crisp = box.width * scale >= canvas.width && box.height * scale >= canvas.height;
    canvas.style.imageRendering = crisp ? 'pixelated' : 'auto';
  },

  intro_page_open_text_mode__deps: ['$introPage', '$introPageFitDots'],
  intro_page_open_text_mode: function (rgba) {
    var canvas = document.getElementById('screen');
    canvas.width = 720;
    canvas.height = 400;
    introPage.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 720 * 400 * 4), 720, 400);
    introPageFitDots();
    window.addEventListener('resize', introPageFitDots);
  },

  // One line of text for each row, so that a copy keeps the rows apart; the
  // blanks at the end of a row are left out. The layer's font is sized so
  // that 80 characters span the picture's width (see shell.html).
  intro_page_show_text: function (characters) {
    var layer = document.getElementById('text-layer');
    layer.hidden = false;  // shown, so that the probe below is laid out
    var probe = document.createElement('span');
    probe.className = 'probe';
    probe.textContent = 'M';
    layer.appendChild(probe);
    layer.style.setProperty('--advance', probe.getBoundingClientRect().width / 100);
    layer.removeChild(probe);
    var rows = [];
    for (var row = 0; row < 25; ++row) {
      var line = '';
      for (var column = 0; column < 80; ++column) {
        line += String.fromCharCode(HEAPU16[(characters >> 1) + row * 80 + column]);
      }
      var div = document.createElement('div');
      div.textContent = line.replace(/[ \u00A0]+$/, '');
      rows.push(div);
    }
    layer.replaceChildren.apply(layer, rows);
  },

  intro_page_publish__deps: ['$introPage'],
  intro_page_publish: function (frames, quitState) {
    introPage.frames = frames >>> 0;
    introPage.quitState = ['Running', 'Leaving', 'Done'][quitState];
  },
});
