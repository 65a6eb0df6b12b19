// The fixed parts of the song book page: everything before the data, the
// opening of a data block, the script that lies between the data's two parts,
// and the end of the page.
#pragma once

namespace songbookhtml_page {

// Up to the opening of the title element; the title follows, escaped.
constexpr const char kHead[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'">
<meta name="referrer" content="no-referrer">
<title>)PAGE";

// From the end of the title to the opening of the data block.
constexpr const char kBody[] = R"PAGE(</title>
<style>
:root{--fg:#111;--muted:#555;--line:#ddd;--accent:#0b57d0;--bg:#fff;--soft:#f3f5f8}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif;color:var(--fg);background:var(--bg);font-size:17px;line-height:1.35}
header{padding:12px 14px 6px}
h1{font-size:1.35rem;margin:0}
.sub{color:var(--muted);font-size:.9rem;margin-top:2px}
.bar{position:sticky;top:0;background:var(--bg);padding:8px 14px 10px;border-bottom:1px solid var(--line);z-index:2}
.row{display:flex;gap:8px;align-items:center}
#q{flex:1;min-width:0;font-size:1.3rem;padding:10px 12px;border:2px solid #888;border-radius:10px}
#q:focus{outline:none;border-color:var(--accent)}
select{font-size:1rem;padding:9px 6px;border:1px solid #888;border-radius:8px;background:#fff;max-width:45%}
nav{display:flex;gap:6px;margin-top:8px}
nav button{flex:1;font-size:1rem;padding:8px 4px;border:1px solid #999;border-radius:8px;background:#fff;color:var(--fg)}
nav button[aria-pressed=true]{background:var(--accent);border-color:var(--accent);color:#fff}
#letters{display:flex;flex-wrap:wrap;gap:4px;margin-top:8px}
#letters:empty{display:none}
#letters button{min-width:2.4em;font-size:1rem;padding:6px 4px;border:1px solid #bbb;border-radius:6px;background:var(--soft);color:var(--fg)}
#letters button[aria-pressed=true]{background:var(--fg);color:#fff}
#status{color:var(--muted);padding:8px 14px 0;font-size:.95rem}
main{padding:4px 14px 40px}
.song{display:grid;grid-template-columns:6.4rem 1fr;column-gap:12px;padding:10px 0;border-bottom:1px solid var(--line)}
.no{grid-row:span 3;font-size:1.6rem;font-weight:700;font-variant-numeric:tabular-nums;text-align:right;color:var(--accent);align-self:start}
.title,.singer,.land{grid-column:2}
.title{font-size:1.3rem;font-weight:600;overflow-wrap:anywhere}
.singer{font-size:1.1rem;color:var(--muted);overflow-wrap:anywhere}
.land{font-size:.8rem;color:var(--muted)}
.group{font-size:1.6rem;font-weight:700;margin:16px 0 2px;border-bottom:2px solid var(--fg)}
.who{font-size:1.15rem;font-weight:700;margin:12px 0 0}
.more{display:block;width:100%;margin:14px 0;font-size:1.1rem;padding:12px;border:1px solid #999;border-radius:10px;background:var(--soft)}
.exact{background:#fff7d6}
@media (max-height:500px){.bar{position:static}header{padding-top:6px}}
@media (min-width:760px){
 body{font-size:18px}
 header,.bar,#status,main{padding-left:max(24px,calc(50% - 520px));padding-right:max(24px,calc(50% - 520px))}
 .song{grid-template-columns:7rem minmax(0,3fr) minmax(0,2fr) 6em;align-items:baseline}
 .no{grid-row:auto}
 .title,.singer,.land{grid-column:auto}
 .singer{font-size:1.2rem}
 .land{text-align:right}
 nav{max-width:520px}
}
</style>
</head>
<body>
<header><h1 id="heading"></h1><div class="sub" id="sub"></div></header>
<div class="bar">
<div class="row"><input id="q" type="search" inputmode="search" autocomplete="off" autocapitalize="off" spellcheck="false" enterkeyhint="search" placeholder="Song number, title or singer" aria-label="Search" disabled>
<select id="country" aria-label="Country"></select></div>
<nav id="tabs"></nav>
<div id="letters"></div>
</div>
<div id="status" role="status" aria-live="polite"></div>
<main id="list"></main>
)PAGE";

// The opening of the block of the data's JSON text.
constexpr const char kDataOpen[] = R"PAGE(<script type="application/json" id="book-data">)PAGE";

// The opening of a column's block up to its name; the name, `">`, the
// column's text and "</script>" follow. A column runs on through its blocks
// in their order.
constexpr const char kColumnOpen[] = R"PAGE(<script type="text/plain" data-column=")PAGE";

// The page's script, between the two parts of the data: it answers song
// numbers as soon as the first part is read, folds the titles and the
// singers into its search strings while the rest of the page is read (each
// in a task of its own), and answers words too once it has read the search
// initials at the start of the second part.
constexpr const char kScript[] = R"PAGE(<script>
(function () {
'use strict';
// The data: one JSON text of what is small, and the columns, each a text
// in blocks of its own (those after this script once they are read). In
// the text columns a character named by the data stands for "<".
var D = JSON.parse(document.getElementById('book-data').textContent);
function column(name) {
  var blocks = document.querySelectorAll('script[data-column="' + name + '"]'), texts = [];
  for (var b = 0; b < blocks.length; b++) texts.push(blocks[b].textContent);
  var text = texts.join('');
  return D.lt && name !== 'n' && name !== 's' && name !== 'c' && name !== 'so' ? text.split(D.lt).join('<') : text;
}
// Texts are folded with the table the book was written with: each
// character that folds to something else replaced, ASCII letters lowered.
// A whole column goes through it at once, a code unit at a time into a
// buffer; what is typed is lowered as a whole after it as well.
// ONE holds what a code unit folds to when that is one code unit; OTHER
// marks the units that begin a longer or shorter replacement, found in MANY.
var fold = D.fold, ONE = new Uint16Array(65536), OTHER = new Uint8Array(65536), MANY = {};
Object.keys(fold).forEach(function (k) {
  var v = fold[k];
  if (k.length === 1 && k.charCodeAt(0) < 128) return;
  if (k.length === 1 && v.length === 1 && v.charCodeAt(0) !== 0) ONE[k.charCodeAt(0)] = v.charCodeAt(0);
  else { MANY[k] = v; OTHER[k.charCodeAt(0)] = 1; }
});
var decoder = typeof TextDecoder === 'function' ? new TextDecoder('utf-16le') : null;
function foldColumn(text) {
  var n = text.length, cap = n + 64, out = new Uint16Array(cap), o = 0;
  for (var p = 0; p < n; p++) {
    var c = text.charCodeAt(p);
    if (c < 128) { out[o++] = c >= 65 && c <= 90 ? c + 32 : c; continue; }
    var f = ONE[c];
    if (f) { out[o++] = f; continue; }
    var key = OTHER[c] ? (c >= 0xd800 && c < 0xdc00 ? text.substr(p, 2) : text.charAt(p)) : '';
    if (!key || !Object.prototype.hasOwnProperty.call(MANY, key)) { out[o++] = c; continue; }
    var v = MANY[key];
    p += key.length - 1;
    if (o + v.length + n - p > cap) {
      var grown = new Uint16Array(cap = 2 * cap + v.length);
      grown.set(out.subarray(0, o)); out = grown;
    }
    for (var k = 0; k < v.length; k++) out[o++] = v.charCodeAt(k);
  }
  out = out.subarray(0, o);
  if (decoder) return decoder.decode(out);
  var parts = [];
  for (var at = 0; at < o; at += 8192) parts.push(String.fromCharCode.apply(null, out.subarray(at, at + 8192)));
  return parts.join('');
}
function foldText(t) { return foldColumn(t).toLowerCase(); }
// Whole numbers: base-64 digits, each of `width` digits, plus `base`.
var DIGITS = new Int32Array(128);
'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_'.split('').forEach(function (ch, v) { DIGITS[ch.charCodeAt(0)] = v; });
function positions(text, width, base) {
  var n = width ? Math.floor(text.length / width) : 0, out = new Int32Array(n);
  base = base || 0;
  for (var i = 0, p = 0; i < n; i++) {
    var v = 0;
    for (var k = 0; k < width; k++) v = v * 64 + DIGITS[text.charCodeAt(p++) & 127];
    out[i] = v + base;
  }
  return out;
}
// The titles, the singers and the search strings stay one text each, a
// line a song or singer, cut into lines only where needed. Where each line
// starts is found as far as it is needed (starts[k] is known for every k up
// to `known`; starts[n] is one past the end): the page answers before it has
// gone through the whole text.
function Column(text, n) {
  this.text = text; this.n = n; this.starts = new Int32Array(n + 1); this.known = 0;
}
// The line starts, found at least up to start `upTo`.
Column.prototype.find = function (upTo) {
  var text = this.text, starts = this.starts, i = this.known, p = starts[i];
  for (var end = Math.min(this.n, upTo); i < end; i++) {
    var e = text.indexOf('\n', p);
    starts[i + 1] = p = e < 0 ? text.length + 1 : e + 1;
  }
  this.known = i;
  return starts;
};
Column.prototype.line = function (i) {
  if (this.known <= i) this.find(i + 1);
  return this.text.substring(this.starts[i], this.starts[i + 1] - 1);
};
// The line holding position `p` of the text, `from` or one after it.
Column.prototype.lineAt = function (p, from) {
  var starts = this.starts;
  while (this.known < this.n && starts[this.known] <= p) this.find(this.known + 4096);
  var lo = from, hi = this.known - 1;
  while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (starts[mid] <= p) lo = mid; else hi = mid - 1; }
  return lo;
};
var count = D.count;
var N = positions(column('n'), D.nw, D.nb), S = positions(column('s'), D.sw);
var C = positions(column('c'), D.cw);
var T = new Column(column('t'), count), SG = new Column(column('singers'), D.singerCount);
function countryOf(i) { return C[i] - 1; }
var SHOW = 50, CAP = 2000;
var MAXNO = 1000000, byNo = new Int32Array(MAXNO).fill(-1), otherNo = new Map();
for (var i2 = 0; i2 < count; i2++) {
  if (N[i2] >= 0 && N[i2] < MAXNO) byNo[N[i2]] = i2; else otherNo.set(N[i2], i2);
}
var mark = new Uint8Array(count);

var $ = function (id) { return document.getElementById(id); };
var q = $('q'), countrySel = $('country'), list = $('list'), status = $('status');
var letters = $('letters'), tabs = $('tabs');
$('heading').textContent = D.heading;
$('sub').textContent = D.sub;
document.title = D.heading;
function option(text, value) { var o = document.createElement('option'); o.textContent = text; o.value = value; return o; }
countrySel.appendChild(option('All countries', '-1'));
D.countries.forEach(function (name, index) { countrySel.appendChild(option(name, String(index))); });
if (D.countries.length < 2) countrySel.hidden = true;
var country = -1;
function inCountry(i) { return country < 0 || countryOf(i) === country; }

function el(tag, cls, text) { var e = document.createElement(tag); if (cls) e.className = cls; if (text !== undefined) e.textContent = text; return e; }
function songRow(i, exact) {
  var r = el('div', exact ? 'song exact' : 'song');
  r.appendChild(el('div', 'no', String(N[i])));
  r.appendChild(el('div', 'title', T.line(i) || '\u2014'));
  r.appendChild(el('div', 'singer', SG.line(S[i]) || '\u2014'));
  r.appendChild(el('div', 'land', countryOf(i) >= 0 ? D.countries[countryOf(i)] : ''));
  return r;
}

// ---- Words ----
// A word of the query matches where a word of a text starts: at the start
// of the text, after a character that is no letter or digit, or at any
// character of the scripts written without spaces between words (Chinese,
// Japanese, Thai, Lao, Khmer, Burmese), where every character may begin one.
var LETTER, NOSPACE = /[\u0e00-\u0eff\u1000-\u109f\u1780-\u17ff\u2e80-\u2fdf\u3005-\u3007\u3021-\u3029\u3040-\u30ff\u31f0-\u31ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff66-\uff9f\ud800-\udfff]/;
try { LETTER = new RegExp('[\\p{L}\\p{N}\\p{M}]', 'u'); } catch (e) {
  LETTER = /[0-9a-z\u00aa\u00b5\u00ba\u00c0-\u02af\u0300-\u052f\u0531-\u058f\u05d0-\u05ea\u0620-\u065f\u0900-\u0dff\u10a0-\u10ff\u1100-\u11ff\u1e00-\u1fff\u3130-\u318f\ua960-\ua97f\uac00-\ud7ff]/;
}
function startsWord(text, p) {
  if (p === 0) return true;
  var c = text.charCodeAt(p - 1);
  if (c < 128) {
    if (!((c >= 48 && c <= 57) || (c >= 97 && c <= 122) || (c >= 65 && c <= 90))) return true;
    return text.charCodeAt(p) >= 128 && NOSPACE.test(text.charAt(p));
  }
  return NOSPACE.test(text.charAt(p)) || NOSPACE.test(text.charAt(p - 1)) || !LETTER.test(text.charAt(p - 1));
}
// Where `word` first starts a word of `text` from `from` on; -1 when nowhere.
function findWord(text, word, from) {
  for (var p = text.indexOf(word, from); p !== -1; p = text.indexOf(word, p + 1))
    if (startsWord(text, p)) return p;
  return -1;
}

// The search strings, one line a song or singer: the folded titles with the
// book's own keys where the table alone would not make them, the folded
// singers likewise, and the initials of each song and of each singer
// (written with a space before each). The titles and the singers are folded
// whole, each in a task of its own posted once the first part is read, while
// the browser reads on; the initials are read as soon as they are there.
var W = null, waiting = false, made = {};
function folded(texts, exceptions) {
  var text = foldColumn(texts.text), lines = Object.keys(exceptions);
  if (lines.length) {
    var out = text.split('\n');
    lines.forEach(function (k) { out[Number(k)] = exceptions[k]; });
    text = out.join('\n');
  }
  return new Column(text, texts.n);
}
function afterTask(f) {
  var channel = new MessageChannel();
  channel.port1.onmessage = f;
  channel.port2.postMessage(0);
}
function foldColumns() {
  afterTask(function () {
    made.t = folded(T, D.tk);
    afterTask(function () { made.s = folded(SG, D.sk); wordsMade(); });
  });
}
// The initials are read as soon as they are there (a script after them
// calls), the order by singer, which the words do not need, once the page
// is complete.
function readInitials() {
  if (made.i) return;
  made.i = new Column(column('i'), count);
  made.si = new Column(column('si'), D.singerCount);
  wordsMade();
}
window.bookInitialsRead = readInitials;
function readSecondPart() {
  readInitials();
  LISTS.singer.order = positions(column('so'), D.sow);
  Array.prototype.forEach.call(tabs.children, function (b) { b.disabled = false; });
}
function wordsMade() {
  if (!made.t || !made.s || !made.i) return;
  W = made;
  document.documentElement.setAttribute('data-words', '1');
  performance.mark('book-words');
  if (waiting && view === 'search') search();
  setTimeout(findAhead, 0);
}
// The line starts of every text found ahead, a piece at a time, so that a
// search through a whole text does not find them itself; then the fonts.
var ahead = [];
function findAhead() {
  if (!ahead.length) ahead = [W.s, W.si, W.t, W.i, T, SG];
  while (ahead.length && ahead[0].known >= ahead[0].n) ahead.shift();
  if (!ahead.length) { warmFonts(); return; }
  ahead[0].find(ahead[0].known + 8000);
  setTimeout(findAhead, 0);
}

// ---- Search ----
var found = [], shown = 0, exactNo = -1;
function add(i) {
  if (mark[i] || !inCountry(i)) return true;
  mark[i] = 1; found.push(i);
  return found.length < CAP;
}
// Calls back with each line of the column holding `needle` (where a word
// starts, or anywhere), in order, until the callback returns false; false
// then.
function scanLines(column, needle, anywhere, each) {
  var text = column.text, p = 0, i = 0;
  while ((p = anywhere ? text.indexOf(needle, p) : findWord(text, needle, p)) !== -1) {
    i = column.lineAt(p, i);
    if (each(i) === false) return false;
    p = column.starts[i + 1];
  }
  return true;
}
// Songs whose title or singer holds every word, in title order, handed to
// add() until it has enough: a first letter, found in most songs, stops
// after the first few thousand instead of going through the whole book. The
// songs of the last query are kept when all of them were found: a query whose
// words each begin with the last one's (typing on) looks only among them.
var lastWords = null, lastSongs = null;
function holds(column, line, word) {
  return findWord(column.line(line), word, 0) >= 0;
}
function narrows(words) {
  if (!lastSongs || lastWords.length !== words.length) return false;
  for (var k = 0; k < words.length; k++) if (words[k].indexOf(lastWords[k]) !== 0) return false;
  return true;
}
// The first line from `line` on where `word` starts a word; the count of
// lines when none.
function nextLine(column, line, word) {
  if (column.known < line) column.find(line);
  var p = findWord(column.text, word, column.starts[line]);
  return p < 0 ? column.n : column.lineAt(p, line);
}
// The singers holding `word`: 1 for those that do, 2 for those that do not
// past the singers marked at once (`known`), 0 for those not yet looked at.
function singersOf(word) {
  var marks = new Uint8Array(SG.n), hits = 0, known = SG.n;
  scanLines(W.s, word, false, function (j) {
    marks[j] = 1;
    if (++hits < 3000) return true;
    known = j + 1;
    return false;
  });
  return { marks: marks, known: known, none: hits === 0 };
}
function singerHolds(m, j, word) {
  if (j >= m.known && m.marks[j] === 0) m.marks[j] = holds(W.s, j, word) ? 1 : 2;
  return m.marks[j] === 1;
}
function wordMatches(words) {
  var songs = [], complete = true, i, w;
  if (narrows(words)) {
    for (var c = 0; c < lastSongs.length; c++) {
      var all = true;
      i = lastSongs[c];
      for (w = 0; w < words.length && all; w++)
        all = holds(W.t, i, words[w]) || holds(W.s, S[i], words[w]);
      if (all) songs.push(i);
    }
    lastWords = words; lastSongs = songs;
    for (var k = 0; k < songs.length && complete; k++) complete = add(songs[k]);
    return complete;
  }
  // Singers are few: each word's singers are marked at once, up to a few
  // thousand (a first letter); the singers past those are looked at as the
  // walk meets them. Titles are searched on from one hit to the next as the
  // songs are walked. A word no singer holds is looked for in titles only,
  // so the walk leaps to its next title.
  var inSinger = words.map(singersOf), titleAt = words.map(function () { return -1; });
  for (i = 0; i < count && complete; i++) {
    var every = true;
    for (w = 0; w < words.length && every; w++) {
      if (titleAt[w] < i) titleAt[w] = nextLine(W.t, i, words[w]);
      if (inSinger[w].none && titleAt[w] > i) { i = titleAt[w] - 1; every = false; }
      else every = titleAt[w] === i || singerHolds(inSinger[w], S[i], words[w]);
    }
    if (every) { songs.push(i); complete = add(i); }
  }
  lastWords = words; lastSongs = complete ? songs : null;
  return complete;
}
// Songs whose initials or whose singer's initials begin with the letters
// typed (`needle`, a space before them), in title order, handed to add().
// A song's line that starts with "!" holds its singer initials itself: its
// singer's line is not its own.
function sharesSinger(i) {
  var column = W.i;
  if (column.known < i) column.find(i);
  return column.text.charCodeAt(column.starts[i]) !== 33;
}
function initials(needle) {
  var hit = new Uint8Array(SG.n), any = false;
  scanLines(W.si, needle, true, function (j) { hit[j] = 1; any = true; });
  if (!any) return scanLines(W.i, needle, true, add);
  var text = W.i.text, p = 0, next = -1;
  for (var i = 0; i < count; i++) {
    if (next < i && p >= 0) {
      p = text.indexOf(needle, p);
      if (p >= 0) { next = W.i.lineAt(p, i); p = W.i.starts[next + 1]; } else next = count;
    }
    if ((next === i || (hit[S[i]] && sharesSinger(i))) && !add(i)) return false;
  }
  return true;
}
function numbers(digits) {
  var v = Number(digits);
  var at = v < MAXNO ? byNo[v] : (otherNo.has(v) ? otherNo.get(v) : -1);
  if (at >= 0 && inCountry(at)) exactNo = at;
  if (at >= 0 && !add(at)) return false;
  if (digits.charAt(0) === '0' && digits.length > 1) return true;
  for (var scale = 10; v * scale < MAXNO; scale *= 10) {
    var hi = Math.min((v + 1) * scale, MAXNO);
    for (var n = v * scale; n < hi; n++) if (byNo[n] >= 0 && !add(byNo[n])) return false;
  }
  return true;
}
function search() {
  drawing++;
  for (var m = 0; m < found.length; m++) mark[found[m]] = 0;
  found = []; exactNo = -1; waiting = false;
  var f = foldText(q.value).trim();
  var words = f.split(/\s+/).filter(Boolean);
  list.textContent = '';
  if (!words.length) { status.textContent = count + ' songs. Type a number, a title or a singer.'; return; }
  var more = true;
  if (words.length === 1 && /^[0-9]+$/.test(words[0]) && words[0].length <= 9) more = numbers(words[0]);
  // Until the search strings are made, numbers are answered and the words
  // once the strings are there.
  if (more && !W) waiting = true;
  else if (more) {
    more = wordMatches(words);
    if (more) initials(' ' + words.join(''));
  }
  status.textContent = waiting ? (found.length ? found.length + (found.length === 1 ? ' song' : ' songs') + ', looking through the titles and singers\u2026'
    : 'Looking through the titles and singers\u2026')
    : found.length === 0 ? 'No song matches \u201c' + q.value.trim() + '\u201d.'
    : (found.length >= CAP ? 'More than ' + CAP + ' songs' : found.length === 1 ? '1 song' : found.length + ' songs');
  // A screenful of rows at once, the rest of the first fifty after that
  // frame is drawn, so a keystroke's answer shows without waiting for rows
  // below the screen.
  shown = 0; upTo = SHOW; drawRows(16);
  var drawn = drawing;
  requestAnimationFrame(function () { setTimeout(function () { if (drawn === drawing) drawRows(upTo); }, 0); });
}
var upTo = 0, drawing = 0;
function drawRows(end) {
  var old = list.querySelector('.more'); if (old) old.remove();
  var frag = document.createDocumentFragment();
  end = Math.min(found.length, end);
  for (; shown < end; shown++) frag.appendChild(songRow(found[shown], found[shown] === exactNo));
  if (shown < found.length && shown >= upTo) { var b = el('button', 'more', 'Show more'); b.onclick = showMore; frag.appendChild(b); }
  list.appendChild(frag);
}
function showMore() { upTo = shown + SHOW; drawRows(upTo); }

// ---- Lists by title and by singer ----
var view = 'search', group = -1, groupRows = [], groupShown = 0, lastSinger = -1;
var LISTS = {
  title: { order: null, heads: D.th },
  singer: { order: null, heads: D.sh }
};
function listRows(kind, g) {
  var L = LISTS[kind];
  var start = L.heads[2 * g], end = 2 * g + 2 < L.heads.length ? L.heads[2 * g + 2] : count, rows = [];
  for (var p = start; p < end; p++) { var i = L.order ? L.order[p] : p; if (inCountry(i)) rows.push(i); }
  return rows;
}
function showGroup(g) {
  group = g;
  Array.prototype.forEach.call(letters.children, function (b, x) { b.setAttribute('aria-pressed', String(x === g)); });
  groupRows = listRows(view, g); groupShown = 0; lastSinger = -1;
  list.textContent = '';
  list.appendChild(el('div', 'group', LISTS[view].heads[2 * g + 1]));
  status.textContent = groupRows.length === 1 ? '1 song' : groupRows.length + ' songs';
  showGroupMore();
}
function showGroupMore() {
  var old = list.querySelector('.more'); if (old) old.remove();
  var frag = document.createDocumentFragment(), end = Math.min(groupRows.length, groupShown + 200);
  for (; groupShown < end; groupShown++) {
    var i = groupRows[groupShown];
    if (view === 'singer' && S[i] !== lastSinger) { lastSinger = S[i]; frag.appendChild(el('div', 'who', SG.line(S[i]) || '\u2014')); }
    frag.appendChild(songRow(i, false));
  }
  if (groupShown < groupRows.length) { var b = el('button', 'more', 'Show more'); b.onclick = showGroupMore; frag.appendChild(b); }
  list.appendChild(frag);
}
function setView(v) {
  view = v;
  Array.prototype.forEach.call(tabs.children, function (b) { b.setAttribute('aria-pressed', String(b.dataset.view === v)); });
  letters.textContent = '';
  drawing++;
  if (v === 'search') { search(); return; }
  var heads = LISTS[v].heads;
  for (var g = 0; 2 * g < heads.length; g++) {
    var b = el('button', '', heads[2 * g + 1]);
    b.onclick = showGroup.bind(null, g);
    letters.appendChild(b);
  }
  if (heads.length) showGroup(0); else { list.textContent = ''; status.textContent = 'No songs.'; }
}
// The list by singer opens once its order (in the second part) is read.
var names = { search: 'Search', title: 'By title', singer: 'By singer' };
['search'].concat(D.lists).forEach(function (v) {
  var b = el('button', '', names[v]); b.type = 'button'; b.dataset.view = v;
  b.disabled = v === 'singer';
  b.onclick = function () { setView(v); };
  tabs.appendChild(b);
});
if (tabs.children.length < 2) tabs.hidden = true;
q.addEventListener('input', function () { if (view !== 'search') setView('search'); else search(); });
countrySel.addEventListener('change', function () {
  country = Number(countrySel.value);
  if (view === 'search') search(); else showGroup(group);
});
q.disabled = false;
setView('search');
q.focus();
document.documentElement.setAttribute('data-ready', '1');
performance.mark('book-ready');
// The book's characters beyond ASCII laid out once, unseen, as titles and
// singers, a few hundred at a time: the fonts that draw them are found now
// rather than at the first results that show them.
var glyphsAt = 0;
function warmFonts() {
  if (glyphsAt >= D.glyphs.length) return;
  var text = D.glyphs.substr(glyphsAt, 400), warm = el('div', 'song');
  glyphsAt += 400;
  warm.setAttribute('aria-hidden', 'true');
  warm.style.cssText = 'position:absolute;top:0;left:-10000px;width:' + list.clientWidth + 'px';
  warm.appendChild(el('div', 'title', text));
  warm.appendChild(el('div', 'singer', text));
  document.body.appendChild(warm);
  void warm.offsetHeight;
  warm.remove();
  setTimeout(warmFonts, 0);
}
foldColumns();
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', readSecondPart);
else readSecondPart();
})();
</script>
)PAGE";

// After the initials in the second part of the data: the page reads them
// now, before the rest of the page is read.
constexpr const char kInitialsRead[] = R"PAGE(<script>bookInitialsRead()</script>
)PAGE";

// From the end of the second part of the data to the end of the page.
constexpr const char kTail[] = R"PAGE(</body>
</html>
)PAGE";

} // namespace songbookhtml_page
