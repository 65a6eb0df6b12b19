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

// The opening of each data block; the data's JSON text runs on through the
// blocks in their order.
constexpr const char kDataOpen[] = R"PAGE(<script type="application/json" class="book-data">)PAGE";

// The page's script, between the two parts of the data: it answers song
// numbers as soon as the first part is read, reads the second part once the
// page is complete, and then makes its search strings of words and initials
// a piece at a time, so that the field keeps answering while they are made.
constexpr const char kScript[] = R"PAGE(<script>
(function () {
'use strict';
// The data blocks read so far, as one JSON text: the first part now, the
// second (the blocks after this script) once the page is complete.
var blocksRead = 0;
function readBlocks() {
  var blocks = document.querySelectorAll('script.book-data'), texts = [];
  for (var b = blocksRead; b < blocks.length; b++) texts.push(blocks[b].textContent);
  blocksRead = blocks.length;
  return JSON.parse(texts.join(''));
}
var D = readBlocks();
// What is typed is folded with the table the book was written with: each
// character that folds to something else replaced, then lower case.
var fold = D.fold;
var foldKeys = Object.keys(fold).filter(function (k) { return k.charCodeAt(0) > 127; });
var foldRe = foldKeys.length ? new RegExp('[' + foldKeys.map(function (k) {
  return k.replace(/[\\\]\[^-]/g, '\\$&'); }).join('') + ']', 'gu') : null;
function foldOne(m) { return fold[m]; }
function foldText(t) { return (foldRe ? t.replace(foldRe, foldOne) : t).toLowerCase(); }
// Song numbers: decimal, joined by commas.
function numbersOf(text, n) {
  var out = new Int32Array(n), p = 0, len = text.length;
  for (var i = 0; i < n; i++) {
    var v = 0, sign = 1, ch = text.charCodeAt(p);
    if (ch === 45) { sign = -1; p++; }
    while (p < len && (ch = text.charCodeAt(p)) !== 44) { v = v * 10 + ch - 48; p++; }
    out[i] = sign * v; p++;
  }
  return out;
}
// Positions: base-64 digits, each of `width` digits.
var DIGITS = new Int32Array(128);
'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_'.split('').forEach(function (ch, v) { DIGITS[ch.charCodeAt(0)] = v; });
function positions(text, width) {
  var n = width ? Math.floor(text.length / width) : 0, out = new Int32Array(n);
  for (var i = 0, p = 0; i < n; i++) {
    var v = 0;
    for (var k = 0; k < width; k++) v = v * 64 + DIGITS[text.charCodeAt(p++) & 127];
    out[i] = v;
  }
  return out;
}
// The titles and the singers stay one text each, cut into lines only for
// the rows drawn. Where each line starts (one past the end for the last) is
// found as far as it is needed: the page answers before it has gone through
// the whole text.
function Column(text, n) {
  this.text = text; this.n = n; this.starts = new Int32Array(n + 1); this.known = 0; this.p = 0;
}
// The line starts, found at least up to line `upTo` (up to the end past it).
Column.prototype.find = function (upTo) {
  var n = this.n, text = this.text, starts = this.starts, p = this.p, i = this.known;
  for (var end = Math.min(n, upTo); i < end; i++) {
    starts[i] = p;
    var e = text.indexOf('\n', p);
    p = e < 0 ? text.length + 1 : e + 1;
  }
  this.known = i; this.p = p;
  if (i === n) starts[n] = text.length + 1;
  return starts;
};
Column.prototype.line = function (i) {
  if (this.known < Math.min(this.n, i + 2)) this.find(i + 2);
  return this.text.substring(this.starts[i], this.starts[i + 1] - 1);
};
var count = D.count;
var N = numbersOf(D.n, count), S = positions(D.s, D.sw);
var T = new Column(D.t, count), SG = new Column(D.singers, D.singerCount);
function countryOf(i) { var x = D.c.charCodeAt(i) - 48; return x >= 0 ? x : -1; }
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
// singers likewise, and each song's initials with a space before each.
// They are made a piece at a time once the page is complete.
var W = null, waiting = false;
function Lines(column, transform, exceptions) {
  this.column = column; this.transform = transform; this.ex = exceptions || {};
  this.parts = []; this.starts = new Int32Array(column.n + 1); this.at = 0; this.length = 0;
}
// Makes the next piece; true once all are made.
Lines.prototype.step = function () {
  var n = this.column.n, end = Math.min(n, this.at + 10000), from = this.column.find(end + 1);
  if (this.at < end) {
    var out = this.transform(this.column.text.substring(from[this.at], from[end] - 1)).split('\n');
    for (var k = 0; k < out.length; k++) {
      var line = this.at + k;
      if (Object.prototype.hasOwnProperty.call(this.ex, line)) out[k] = this.ex[line];
      this.starts[line] = this.length;
      this.length += out[k].length + 1;
    }
    this.parts.push(out.join('\n'));
    this.at = end;
  }
  if (this.at < n) return false;
  this.starts[n] = this.length;
  this.text = this.parts.join('\n');
  return true;
};
function spaced(text) { return ' ' + text.replace(/\n/g, '\n '); }
function makeWords() {
  var M = readBlocks();
  LISTS.singer.order = positions(M.so, M.sow);
  Array.prototype.forEach.call(tabs.children, function (b) { b.disabled = false; });
  var steps = [new Lines(T, foldText, M.tk), new Lines(SG, foldText, M.sk),
    new Lines(new Column(M.i, count), spaced, null)], made = [];
  // Each piece in a task of its own: a keystroke waits for one piece at most.
  var channel = new MessageChannel();
  channel.port1.onmessage = function () {
    if (steps[0].step()) made.push(steps.shift());
    if (steps.length) { channel.port2.postMessage(0); return; }
    W = { t: made[0].text, toff: made[0].starts, s: made[1].text, soff: made[1].starts,
      i: made[2].text, ioff: made[2].starts };
    document.documentElement.setAttribute('data-words', '1');
    performance.mark('book-words');
    if (waiting && view === 'search') search();
  };
  channel.port2.postMessage(0);
}

// ---- Search ----
var found = [], shown = 0, exactNo = -1;
function add(i) {
  if (mark[i] || !inCountry(i)) return true;
  mark[i] = 1; found.push(i);
  return found.length < CAP;
}
// Calls back with each line of `text` holding `needle` (where a word starts,
// or anywhere), in order, until the callback returns false; false then.
function scanLines(text, starts, needle, anywhere, each) {
  var p = 0, i = 0;
  while ((p = anywhere ? text.indexOf(needle, p) : findWord(text, needle, p)) !== -1) {
    while (starts[i + 1] <= p) i++;
    if (each(i) === false) return false;
    p = starts[i + 1];
  }
  return true;
}
// Songs whose title or singer holds every word, in title order, handed to
// add() until it has enough: a first letter, found in most songs, stops
// after the first few thousand instead of going through the whole book. The
// songs of the last query are kept when all of them were found: a query whose
// words each begin with the last one's (typing on) looks only among them.
var lastWords = null, lastSongs = null;
function holds(text, starts, line, word) {
  return findWord(text.substring(starts[line], starts[line + 1] - 1), word, 0) >= 0;
}
function narrows(words) {
  if (!lastSongs || lastWords.length !== words.length) return false;
  for (var k = 0; k < words.length; k++) if (words[k].indexOf(lastWords[k]) !== 0) return false;
  return true;
}
// The first line from `line` on where `word` starts a word; `lines` when none.
function nextLine(text, starts, lines, line, word) {
  var p = findWord(text, word, starts[line]);
  if (p < 0) return lines;
  var lo = line, hi = lines - 1;
  while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (starts[mid] <= p) lo = mid; else hi = mid - 1; }
  return lo;
}
// The singers holding `word`: 1 for those that do, 2 for those that do not
// past the singers marked at once (`known`), 0 for those not yet looked at.
function singersOf(word) {
  var marks = new Uint8Array(SG.n), hits = 0, known = SG.n;
  scanLines(W.s, W.soff, word, false, function (j) {
    marks[j] = 1;
    if (++hits < 3000) return true;
    known = j + 1;
    return false;
  });
  return { marks: marks, known: known, none: hits === 0 };
}
function singerHolds(m, j, word) {
  if (j >= m.known && m.marks[j] === 0) m.marks[j] = holds(W.s, W.soff, j, word) ? 1 : 2;
  return m.marks[j] === 1;
}
function wordMatches(words) {
  var songs = [], complete = true, i, w;
  if (narrows(words)) {
    for (var c = 0; c < lastSongs.length; c++) {
      var all = true;
      i = lastSongs[c];
      for (w = 0; w < words.length && all; w++)
        all = holds(W.t, W.toff, i, words[w]) || holds(W.s, W.soff, S[i], words[w]);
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
      if (titleAt[w] < i) titleAt[w] = nextLine(W.t, W.toff, count, i, words[w]);
      if (inSinger[w].none && titleAt[w] > i) { i = titleAt[w] - 1; every = false; }
      else every = titleAt[w] === i || singerHolds(inSinger[w], S[i], words[w]);
    }
    if (every) { songs.push(i); complete = add(i); }
  }
  lastWords = words; lastSongs = complete ? songs : null;
  return complete;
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
    if (more) scanLines(W.i, W.ioff, ' ' + words.join(''), true, add);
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
setTimeout(warmFonts, 0);
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', makeWords);
else makeWords();
})();
</script>
)PAGE";

// From the end of the second part of the data to the end of the page.
constexpr const char kTail[] = R"PAGE(</body>
</html>
)PAGE";

} // namespace songbookhtml_page
