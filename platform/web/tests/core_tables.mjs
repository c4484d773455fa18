// The core's own tables, read from its sources, so that the browser tests
// judge the page by the same palette and character set as the rest of the
// intro.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));

function source(path) {
  return readFileSync(repoRoot + path, 'utf8');
}

// The text between `opening` and the next "};", comments removed.
function initializer(text, opening) {
  const start = text.indexOf(opening);
  if (start < 0) throw new Error(`${opening} not found`);
  const body = text.slice(start + opening.length, text.indexOf('};', start));
  return body.replace(/\/\/.*$/gm, '');
}

function expectCount(list, count, what) {
  if (list.length !== count) throw new Error(`${what}: read ${list.length} entries, expected ${count}`);
  return list;
}

// 96 entries of [red, green, blue], each 0 to 63.
export function readPalette() {
  const numbers = initializer(source('data/palette.cpp'), 'kIntroPalette = {').match(/\d+/g).map(Number);
  expectCount(numbers, 96 * 3, 'palette components');
  return Array.from({ length: 96 }, (_, i) => numbers.slice(3 * i, 3 * i + 3));
}

// A 6-bit component on an 8-bit display: 0 stays 0, 63 becomes 255.
export function widen(component) {
  return (component << 2) | (component >> 4);
}

// Code page 437 as 256 one-character strings.
export function readCodePage437() {
  const body = initializer(source('data/code_page_437.h'), 'kCp437ToUnicode = {');
  const literals = [...body.matchAll(/U'(\\u[0-9A-Fa-f]{4}|\\.|[^'\\])'/gu)].map((m) => m[1]);
  return expectCount(literals, 256, 'code page 437').map((l) =>
    l.startsWith('\\u') ? String.fromCharCode(parseInt(l.slice(2), 16)) : l.startsWith('\\') ? l[1] : l);
}
