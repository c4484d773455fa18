// The page's side of the web platform: the canvas that shows the frame, the
// grid of cells that shows the text page, and the read-only status that
// scripts see as window.intro (the frame count and the quit state).
mergeInto(LibraryManager.library, {
  $introPage: {
    context: null,
    image: null,
    cells: null,
    cursor: null,
    cursorRow: 0,
    cursorColumn: 0,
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
    document.getElementById('text-page').hidden = true;
    canvas.hidden = false;
    return 1;
  },

  intro_page_show_frame__deps: ['$introPage'],
  intro_page_show_frame: function () {
    introPage.context.putImageData(introPage.image, 0, 0);
  },

  $introPageBuildGrid__deps: ['$introPage'],
  $introPageBuildGrid: function (page) {
    var grid = document.getElementById('text-grid');
    // The font's full block, measured: its advance is the cell's width, and
    // the grid is stretched so that the block fills a cell twice as tall,
    // whatever monospace font the browser picked, and block graphics join.
    var probe = document.createElement('span');
    probe.className = 'probe';
    probe.textContent = '\u2588';
    grid.appendChild(probe);
    var box = probe.getBoundingClientRect();
    grid.removeChild(probe);
    page.style.setProperty('--advance', box.width / 100);
    page.style.setProperty('--glyph-height', box.height / 100);
    var cells = [];
    for (var i = 0; i < 80 * 25; ++i) {
      var cell = document.createElement('span');
      cell.className = 'cell';
      grid.appendChild(cell);
      cells.push(cell);
    }
    var cursor = document.createElement('span');
    cursor.className = 'cursor';
    grid.appendChild(cursor);
    introPage.cells = cells;
    introPage.cursor = cursor;
  },

  $introPagePaintCursor__deps: ['$introPage'],
  $introPagePaintCursor: function () {
    var cursor = introPage.cursor;
    if (!cursor) return;
    // Both lines given: an absolutely placed item's missing end line would
    // be the grid's far edge.
    cursor.style.gridRow = (introPage.cursorRow + 1) + ' / span 1';
    cursor.style.gridColumn = (introPage.cursorColumn + 1) + ' / span 1';
    // In the colour of the text under it, as on the PC.
    cursor.style.backgroundColor =
      introPage.cells[introPage.cursorRow * 80 + introPage.cursorColumn].style.color;
  },

  intro_page_show_text__deps: ['$introPage', '$introPageBuildGrid', '$introPagePaintCursor'],
  intro_page_show_text: function (cells, colours) {
    var page = document.getElementById('text-page');
    document.getElementById('screen').hidden = true;
    page.hidden = false;
    if (!introPage.cells) introPageBuildGrid(page);
    var css = [];
    for (var c = 0; c < 16; ++c) {
      var at = colours + 3 * c;
      css.push('rgb(' + HEAPU8[at] + ', ' + HEAPU8[at + 1] + ', ' + HEAPU8[at + 2] + ')');
    }
    for (var i = 0; i < introPage.cells.length; ++i) {
      var packed = HEAPU32[(cells >> 2) + i];
      var cell = introPage.cells[i];
      cell.textContent = String.fromCharCode(packed & 0xFFFF);
      cell.style.color = css[(packed >> 16) & 15];
      cell.style.backgroundColor = css[(packed >> 20) & 7];
      cell.classList.toggle('blink', (packed & 0x800000) !== 0);
    }
    introPagePaintCursor();
  },

  intro_page_place_cursor__deps: ['$introPage', '$introPagePaintCursor'],
  intro_page_place_cursor: function (row, column) {
    introPage.cursorRow = row;
    introPage.cursorColumn = column;
    introPagePaintCursor();
  },

  intro_page_publish__deps: ['$introPage'],
  intro_page_publish: function (frames, quitState) {
    introPage.frames = frames >>> 0;
    introPage.quitState = ['Running', 'Leaving', 'Done'][quitState];
  },
});
