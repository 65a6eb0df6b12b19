// The browser half of bench_songbook_html: opens the song book page in
// headless Chromium with the CPU slowed 4x (DevTools CPU throttling) and
// prints, as JSON, the times from the start of navigation until the search
// field answers numbers and until it answers words, and the time of each of 50 keystrokes until its results are drawn
// (from the input's beforeinput event to the first frame after the results,
// measured in the page).
//   node webbook_browser.js PAGE.html [chromium]
'use strict';
const path = require('node:path');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'browser', 'node_modules', 'puppeteer-core'));

(async () => {
  const file = path.resolve(process.argv[2]);
  const browser = await puppeteer.launch({
    executablePath: process.argv[3] || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await page.goto('file://' + file, { waitUntil: 'domcontentloaded', timeout: 120000 });
    await page.waitForSelector('html[data-ready="1"]', { timeout: 120000 });
    // Opened: the page marks when its field answers numbers (book-ready)
    // and when it answers words too (book-words).
    await page.waitForSelector('html[data-words="1"]', { timeout: 120000 });
    const marks = await page.evaluate(() => ({
      ready: performance.getEntriesByName('book-ready')[0].startTime,
      words: performance.getEntriesByName('book-words')[0].startTime,
    }));
    await page.evaluate(() => {
      const q = document.getElementById('q');
      q.value = '';
      q.dispatchEvent(new Event('input', { bubbles: true }));
      window.__lat = [];
      let down = 0;
      window.addEventListener('beforeinput', (e) => { down = e.timeStamp; }, true);
      window.addEventListener('input', () => {
        const t0 = down;
        requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
      }, true);
    });
    // Queries as guests type them: words of titles and singers, accents and
    // none, numbers, Korean initials, a miss, and corrections.
    const keys = [];
    for (const word of ['love', 'đêm', 'tinh yeu', '12345', 'ㅅㄹ', 'zzq', 'night']) {
      for (const ch of word) keys.push(ch);
      for (let i = 0; i < 2; i++) keys.push('Backspace');
    }
    keys.length = Math.min(keys.length, 50);
    while (keys.length < 50) keys.push('a');
    for (let k = 0; k < keys.length; k++) {
      if (keys[k] === 'Backspace') await page.keyboard.press('Backspace');
      else await page.keyboard.sendCharacter(keys[k]);
      await page.waitForFunction((n) => window.__lat.length >= n, { timeout: 60000 }, k + 1);
    }
    const lat = await page.evaluate(() => window.__lat.slice());
    console.log(JSON.stringify({ readyMs: marks.ready, wordsMs: marks.words, keystrokes: lat }));
  } finally {
    await browser.close();
  }
})().catch((e) => { console.error(e); process.exit(1); });
