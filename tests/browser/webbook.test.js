// The song book page in a real browser: the command-line tool writes it from
// a small real book, headless Chromium opens the file, and the tests type
// into the search field and read what is drawn. Nothing may be requested
// beyond the file itself, and no text of the book may run as script.
//
// Environment: ZEPHRA_CLI (the built zephra-hdd-cli), WEBBOOK_FIXTURE (the
// built webbook_fixture), CHROMIUM (default /usr/bin/chromium).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const cli = process.env.ZEPHRA_CLI;
const fixture = process.env.WEBBOOK_FIXTURE;
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const INJECTION = '</script><img src=x onerror=alert(1)>';

let work, page, browser, fileUrl;
const requests = [];
const problems = [];

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'webbook-'));
  const disk = path.join(work, 'disk');
  execFileSync(fixture, [disk]);
  const out = path.join(work, 'book.html');
  const printed = execFileSync(cli, ['songbook', disk, out, '--heading', 'Club <Lotus>'],
    { cwd: work, encoding: 'utf8' });
  assert.match(printed, /^14 songs written to .*book\.html/);
  fileUrl = 'file://' + out;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--lang=en-US'],
  });
  page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('dialog', async (d) => { problems.push('dialog: ' + d.message()); await d.dismiss(); });
  page.on('pageerror', (e) => problems.push('error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  await page.goto(fileUrl);
  await page.waitForSelector('html[data-ready="1"]');
  // Numbers answer first; the words once the search strings are made.
  await page.waitForSelector('html[data-words="1"]');
});

after(async () => {
  if (browser) await browser.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Types a query into the emptied search field (with the country chosen)
// and reads the drawn results: number, title and singer of each row.
async function searchFor(query, country = 'All countries') {
  await page.evaluate(() => { document.querySelector('nav button').click(); });
  await page.select('#country', await page.evaluate((name) => {
    const o = [...document.querySelectorAll('#country option')].find((x) => x.textContent === name);
    return o ? o.value : 'missing';
  }, country));
  await page.$eval('#q', (q) => { q.value = ''; });
  await page.type('#q', query);
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    rows: [...document.querySelectorAll('#list .song')].map((r) => ({
      no: Number(r.querySelector('.no').textContent),
      title: r.querySelector('.title').textContent,
      singer: r.querySelector('.singer').textContent,
      exact: r.classList.contains('exact'),
    })),
  }));
}

test('the search field finds songs by number, words, initials and country', async (t) => {
  const cases = [
    // [query, country, the numbers drawn, in order]
    ['1234', 'All countries', [1234, 12345]],
    ['12345', 'All countries', [12345]],
    ['１２３４５', 'All countries', [12345]],
    ['da khuc', 'All countries', [1234]],
    ['Dạ Khúc', 'All countries', [1234]],
    ['DẠ   KHÚC', 'All countries', [1234]],
    ['đêm', 'All countries', [2345]],
    ['dem dong', 'All countries', [2345]],
    ['my tam', 'All countries', [2345]],
    ['beatles yesterday', 'All countries', [6789]],
    ['sinatra', 'All countries', [12345]],
    ['full moon', 'All countries', [5678]],
    ['ｍｏｏｎ', 'All countries', [5678]],
    ['ㅅㄹㅎ', 'All countries', [3456]],
    ['ㄱㅈ', 'All countries', [3457]],
    ['ㅂㅂ', 'All countries', [3457, 3456]],
    // Songs of one singer kept with different singer initials.
    ['tl', 'All countries', [1234]],
    ['thl', 'All countries', [1235]],
    ['사랑', 'All countries', [3456]],
    ['가나', 'All countries', [3458]],
    ['arirang', 'All countries', [7001, 7002]],
    ['arirang', 'Korea', [7001]],
    ['arirang', 'English', [7002]],
    ['sinatra', 'Vietnam', []],
    ['800001', 'All countries', []],
    ['midi', 'All countries', []],
    ['zzzz', 'All countries', []],
  ];
  for (const [query, country, numbers] of cases) {
    await t.test(`${query} in ${country}`, async () => {
      const got = await searchFor(query, country);
      assert.deepEqual(got.rows.map((r) => r.no), numbers, got.status);
      if (numbers.length === 0) assert.match(got.status, /^No song matches/);
    });
  }
});

test('words match where words of titles and singers start', async (t) => {
  const cases = [
    // [query, the numbers drawn, in order]
    ['da', [1234]],
    ['yes', [6789]],
    ['terday', []],
    ['khuc', [1234]],
    ['huc', []],
    ['eatles', []],
    ['the bea', [6789]],
    ['ｍｏ', [5678]],
    ['oon', []],
    // After a character that is no letter or digit.
    ['img', [4567]],
    ['alert', [4567]],
    ['cript', []],
    // Korean is written with spaces: a word starts after one.
    ['랑해', []],
    // Chinese is not: any character may begin a word.
    ['月亮', [8888]],
    ['亮', [8888]],
    ['chen', [8888]],
    ['hen', []],
  ];
  for (const [query, numbers] of cases) {
    await t.test(query, async () => {
      const got = await searchFor(query);
      assert.deepEqual(got.rows.map((r) => r.no), numbers, got.status);
      if (numbers.length === 0) assert.match(got.status, /^No song matches/);
    });
  }
});

test('a letter put before a word already typed finds words starting with both', async () => {
  await searchFor('es');
  await page.keyboard.press('Home');
  await page.keyboard.type('y');
  const rows = await page.$$eval('#list .song .no', (e) => e.map((x) => Number(x.textContent)));
  assert.deepEqual(rows, [6789]);
});

test('a number is answered at once, its song first and marked', async () => {
  const got = await searchFor('1234');
  assert.deepEqual(got.rows[0], { no: 1234, title: 'Dạ Khúc', singer: 'Thanh Lam', exact: true });
  assert.equal(got.rows[1].exact, false);
});

test('markup in a title is shown as text and runs nothing', async () => {
  const got = await searchFor('onerror');
  assert.deepEqual(got.rows.map((r) => [r.no, r.title, r.singer]),
    [[4567, INJECTION, 'Hacker & Co']]);
  assert.equal(await page.$$eval('img', (x) => x.length), 0);
  assert.equal(await page.title(), 'Club <Lotus>');
  assert.equal(await page.$eval('h1', (h) => h.textContent), 'Club <Lotus>');
  assert.deepEqual(problems, []);
});

test('the lists by title and by singer keep the printed order and letter groups', async () => {
  await page.evaluate(() => [...document.querySelectorAll('nav button')]
    .find((b) => b.textContent === 'By title').click());
  const letters = await page.$$eval('#letters button', (b) => b.map((x) => x.textContent));
  assert.deepEqual(letters, ['A', 'D', 'F', 'M', 'X', 'Y', 'ㄱ', 'ㅅ', '我', '#']);
  const group = async (letter) => {
    await page.evaluate((l) => [...document.querySelectorAll('#letters button')]
      .find((b) => b.textContent === l).click(), letter);
    return page.$$eval('#list .group, #list .who, #list .song .no', (e) => e.map((x) => x.textContent));
  };
  assert.deepEqual(await group('D'), ['D', '1234', '2345']);
  assert.deepEqual(await group('#'), ['#', '4567']);

  await page.evaluate(() => [...document.querySelectorAll('nav button')]
    .find((b) => b.textContent === 'By singer').click());
  assert.deepEqual(await group('ㅂ'), ['ㅂ', '빅뱅', '3457', '3456']);
  assert.deepEqual(await group('F'), ['F', 'Folk Choir', '7001', 'Frank Sinatra', '12345']);
  // The country choice narrows a list as it does the search.
  await page.select('#country', await page.evaluate(() =>
    [...document.querySelectorAll('#country option')].find((o) => o.textContent === 'English').value));
  assert.deepEqual(await group('F'), ['F', 'Frank Sinatra', '12345']);
});

test('results are large on a narrow screen and laid out in a row on a wide one', async () => {
  const layout = async (query = 'yesterday') => {
    await searchFor(query);
    return page.evaluate(() => {
      const row = document.querySelector('#list .song');
      const box = (s) => {
        const r = row.querySelector(s).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
      };
      // Where the number's digits end, beyond its column if they overflow it.
      const digits = document.createRange();
      digits.selectNodeContents(row.querySelector('.no'));
      return {
        title: box('.title'), singer: box('.singer'), digitsEnd: digits.getBoundingClientRect().right,
        titleSize: parseFloat(getComputedStyle(row.querySelector('.title')).fontSize),
        numberSize: parseFloat(getComputedStyle(row.querySelector('.no')).fontSize),
        overflow: document.scrollingElement.scrollWidth - window.innerWidth,
      };
    });
  };
  let got = await layout();
  assert.ok(got.singer.top >= got.title.bottom - 1, 'the singer under the title: ' + JSON.stringify(got));
  assert.ok(got.titleSize >= 20 && got.numberSize >= 24, JSON.stringify(got));
  assert.ok(got.overflow <= 0, 'no sideways scrolling');
  // Six digits stay clear of the title.
  got = await layout('765432');
  assert.ok(got.digitsEnd <= got.title.left, 'a six-digit number before its title: ' + JSON.stringify(got));
  await page.setViewport({ width: 1024, height: 700, deviceScaleFactor: 1 });
  got = await layout();
  assert.ok(got.singer.left >= got.title.right - 1, 'the singer beside the title');
  assert.ok(got.overflow <= 0, 'no sideways scrolling');
  got = await layout('765432');
  assert.ok(got.digitsEnd <= got.title.left, 'a six-digit number before its title: ' + JSON.stringify(got));
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
});

test('numbers answer before the words are ready, words once they are', async () => {
  // A second page whose search strings are held back: the page makes them
  // in tasks it posts to itself, which wait here until let go.
  const early = await browser.newPage();
  early.on('pageerror', (e) => problems.push('error: ' + e.message));
  await early.evaluateOnNewDocument(() => {
    const Channel = window.MessageChannel;
    window.heldTasks = [];
    window.MessageChannel = function () {
      const channel = new Channel();
      const post = channel.port2.postMessage.bind(channel.port2);
      channel.port2.postMessage = (m) => window.heldTasks.push(() => post(m));
      return channel;
    };
  });
  try {
    await early.goto(fileUrl);
    await early.waitForSelector('html[data-ready="1"]');
    const drawn = () => early.evaluate(() => ({
      status: document.getElementById('status').textContent,
      rows: [...document.querySelectorAll('#list .song .no')].map((x) => Number(x.textContent)),
    }));
    await early.type('#q', '6789');
    assert.deepEqual((await drawn()).rows, [6789]);
    await early.$eval('#q', (q) => { q.value = ''; });
    await early.type('#q', 'yes');
    let got = await drawn();
    assert.deepEqual(got.rows, []);
    assert.match(got.status, /^Looking through the titles and singers/);
    assert.equal(await early.$eval('html', (h) => h.hasAttribute('data-words')), false);
    // Let the held tasks run, and every task they post in turn.
    await early.evaluate(() => {
      const run = () => {
        window.heldTasks.splice(0).forEach((task) => task());
        if (!document.documentElement.hasAttribute('data-words')) setTimeout(run, 0);
      };
      run();
    });
    await early.waitForSelector('html[data-words="1"]');
    got = await drawn();
    assert.deepEqual(got.rows, [6789], got.status);
  } finally {
    await early.close();
  }
});

test('nothing is requested beyond the file', () => {
  // The file itself, loaded again where a change of the device reloads it.
  assert.ok(requests.length >= 1);
  assert.deepEqual([...new Set(requests)], [fileUrl]);
  assert.deepEqual(problems, []);
});
