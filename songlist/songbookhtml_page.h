// The fixed parts of the song book page: everything before the data block,
// and the script after it. The script reads the data block, builds its search
// strings once, and answers every keystroke synchronously.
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
.song{display:grid;grid-template-columns:5.2em 1fr;column-gap:12px;padding:10px 0;border-bottom:1px solid var(--line)}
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
 .song{grid-template-columns:6em minmax(0,3fr) minmax(0,2fr) 6em;align-items:baseline}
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

// From the end of the data blocks to the end of the page.
constexpr const char kTail[] = R"PAGE(<script>
(function () {
'use strict';
var D = JSON.parse(Array.prototype.map.call(document.querySelectorAll('script.book-data'),
  function (block) { return block.textContent; }).join(''));
// What is typed is folded with the table the book was written with: each
// character that folds to something else replaced, then lower case.
var fold = D.fold;
var foldKeys = Object.keys(fold).filter(function (k) { return k.charCodeAt(0) > 127; });
var foldRe = foldKeys.length ? new RegExp('[' + foldKeys.map(function (k) {
  return k.replace(/[\\\]\[^-]/g, '\\$&'); }).join('') + ']', 'gu') : null;
function foldOne(m) { return fold[m]; }
function foldText(t) { return (foldRe ? t.replace(foldRe, foldOne) : t).toLowerCase(); }
function ints(text, n) {
  var out = new Int32Array(n), parts = n ? text.split(',') : [];
  for (var i = 0; i < n; i++) out[i] = +parts[i];
  return out;
}
// Where each line of a text starts (one past the end for the last).
function lineStarts(text, n) {
  var starts = new Int32Array(n + 1), p = 0;
  for (var i = 0; i < n; i++) {
    starts[i] = p;
    var e = text.indexOf('\n', p);
    p = e < 0 ? text.length + 1 : e + 1;
  }
  starts[n] = text.length + 1;
  return starts;
}
// A column's search keys, one a line: the folded texts with the book's own
// keys where the table alone would not make them.
function keys(text, exceptions) {
  var folded = foldText(text), at = Object.keys(exceptions);
  if (!at.length) return folded;
  var lines = folded.split('\n');
  at.forEach(function (k) { lines[+k] = exceptions[k]; });
  return lines.join('\n');
}
var count = D.n ? D.n.split(',').length : 0;
var N = ints(D.n, count), S = ints(D.s, count), T = D.t.split('\n'), SG = D.singers.split('\n');
// The search strings of words and initials: made right after the page
// opens (numbers are answered without them), or at the first word typed.
var tbig, sbig, ibig, toff, soff, ioff;
function wordsReady() {
  if (tbig !== undefined) return;
  tbig = keys(D.t, D.tk); sbig = keys(D.singers, D.sk); ibig = ' ' + D.i.replace(/\n/g, '\n ');
  toff = lineStarts(tbig, count); soff = lineStarts(sbig, SG.length); ioff = lineStarts(ibig, count);
  document.documentElement.setAttribute('data-words', '1');
  performance.mark('book-words');
}
function countryOf(i) { var x = D.c.charCodeAt(i) - 48; return x >= 0 ? x : -1; }
var SHOW = 50, CAP = 2000;
var MAXNO = 1000000, byNo = new Int32Array(MAXNO).fill(-1), otherNo = new Map();
for (var i2 = 0; i2 < count; i2++) {
  if (N[i2] >= 0 && N[i2] < MAXNO) byNo[N[i2]] = i2; else otherNo.set(N[i2], i2);
}
var mark = new Uint8Array(count);
var singerOrder = null;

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
  r.appendChild(el('div', 'title', T[i] || '\u2014'));
  r.appendChild(el('div', 'singer', SG[S[i]] || '\u2014'));
  r.appendChild(el('div', 'land', countryOf(i) >= 0 ? D.countries[countryOf(i)] : ''));
  return r;
}

// ---- Search ----
var found = [], shown = 0, exactNo = -1;
function add(i) {
  if (mark[i] || !inCountry(i)) return true;
  mark[i] = 1; found.push(i);
  return found.length < CAP;
}
// Calls back with each line of `text` holding `needle`, in order, until
// the callback returns false; false then.
function scanLines(text, starts, needle, each) {
  var p = 0, i = 0;
  while ((p = text.indexOf(needle, p)) !== -1) {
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
// words each hold the last one's (typing on) looks only among them.
var lastWords = null, lastSongs = null;
function holds(text, starts, line, word) {
  return text.substring(starts[line], starts[line + 1] - 1).indexOf(word) >= 0;
}
function narrows(words) {
  if (!lastSongs || lastWords.length !== words.length) return false;
  for (var k = 0; k < words.length; k++) if (words[k].indexOf(lastWords[k]) < 0) return false;
  return true;
}
// The first line from `line` on that holds `word`; `lines` when none does.
function nextLine(text, starts, lines, line, word) {
  var p = text.indexOf(word, starts[line]);
  if (p < 0) return lines;
  var lo = line, hi = lines - 1;
  while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (starts[mid] <= p) lo = mid; else hi = mid - 1; }
  return lo;
}
function wordMatches(words) {
  var songs = [], complete = true, i;
  if (narrows(words)) {
    for (var c = 0; c < lastSongs.length; c++) {
      var all = true;
      i = lastSongs[c];
      for (var w = 0; w < words.length && all; w++)
        all = holds(tbig, toff, i, words[w]) || holds(sbig, soff, S[i], words[w]);
      if (all) songs.push(i);
    }
    lastWords = words; lastSongs = songs;
    for (var k = 0; k < songs.length && complete; k++) complete = add(songs[k]);
    return complete;
  }
  // Singers are few: each word's singers are marked at once; titles are
  // searched on from one hit to the next as the songs are walked.
  var inSinger = words.map(function (word) {
    var s = new Uint8Array(SG.length);
    scanLines(sbig, soff, word, function (j) { s[j] = 1; });
    return s;
  });
  var titleAt = words.map(function () { return -1; });
  for (i = 0; i < count && complete; i++) {
    var every = true;
    for (var w2 = 0; w2 < words.length && every; w2++) {
      if (titleAt[w2] < i) titleAt[w2] = nextLine(tbig, toff, count, i, words[w2]);
      every = titleAt[w2] === i || inSinger[w2][S[i]] === 1;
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
  for (var m = 0; m < found.length; m++) mark[found[m]] = 0;
  found = []; exactNo = -1;
  var f = foldText(q.value).trim();
  var words = f.split(/\s+/).filter(Boolean);
  list.textContent = '';
  if (!words.length) { status.textContent = count + ' songs. Type a number, a title or a singer.'; return; }
  var more = true;
  if (words.length === 1 && /^[0-9]+$/.test(words[0]) && words[0].length <= 9) more = numbers(words[0]);
  if (more) { wordsReady(); more = wordMatches(words); }
  if (more) scanLines(ibig, ioff, ' ' + words.join(''), add);
  status.textContent = found.length === 0 ? 'No song matches \u201c' + q.value.trim() + '\u201d.'
    : (found.length >= CAP ? 'More than ' + CAP + ' songs' : found.length === 1 ? '1 song' : found.length + ' songs');
  shown = 0; showMore();
}
function showMore() {
  var old = list.querySelector('.more'); if (old) old.remove();
  var frag = document.createDocumentFragment(), end = Math.min(found.length, shown + SHOW);
  for (; shown < end; shown++) frag.appendChild(songRow(found[shown], found[shown] === exactNo));
  if (shown < found.length) { var b = el('button', 'more', 'Show more'); b.onclick = showMore; frag.appendChild(b); }
  list.appendChild(frag);
}

// ---- Lists by title and by singer ----
var view = 'search', group = -1, groupRows = [], groupShown = 0, lastSinger = -1;
var LISTS = {
  title: { order: null, heads: D.th },
  singer: { order: null, heads: D.sh }
};
function listRows(kind, g) {
  var L = LISTS[kind];
  if (kind === 'singer' && !L.order) L.order = ints(D.so, count);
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
    if (view === 'singer' && S[i] !== lastSinger) { lastSinger = S[i]; frag.appendChild(el('div', 'who', SG[S[i]] || '\u2014')); }
    frag.appendChild(songRow(i, false));
  }
  if (groupShown < groupRows.length) { var b = el('button', 'more', 'Show more'); b.onclick = showGroupMore; frag.appendChild(b); }
  list.appendChild(frag);
}
function setView(v) {
  view = v;
  Array.prototype.forEach.call(tabs.children, function (b) { b.setAttribute('aria-pressed', String(b.dataset.view === v)); });
  letters.textContent = '';
  if (v === 'search') { search(); return; }
  var heads = LISTS[v].heads;
  for (var g = 0; 2 * g < heads.length; g++) {
    var b = el('button', '', heads[2 * g + 1]);
    b.onclick = showGroup.bind(null, g);
    letters.appendChild(b);
  }
  if (heads.length) showGroup(0); else { list.textContent = ''; status.textContent = 'No songs.'; }
}
var names = { search: 'Search', title: 'By title', singer: 'By singer' };
['search'].concat(D.lists).forEach(function (v) {
  var b = el('button', '', names[v]); b.type = 'button'; b.dataset.view = v;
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
setTimeout(wordsReady, 0);
})();
</script>
</body>
</html>
)PAGE";

} // namespace songbookhtml_page
