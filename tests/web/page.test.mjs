// The page in a real browser (Debian's Chromium, headless): the example scenarios give the
// console and the phrases the PC build gives, keys and clicks reach the firmware, and bad
// input (a missing or damaged clip set, a bad or missing scenario) is told on the page.
//   node --test tests/web/page.test.mjs     (after make web; make test-web does both)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Browser } from './browser.mjs';
import { serve } from './serve.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const WEB = process.env.TORIVEL_WEB_DIR || join(ROOT, 'build/web');
const SIM = process.env.TORIVEL_SIM || join(ROOT, 'build/bin/torivel-sim');
const EXAMPLES = readdirSync(join(ROOT, 'examples')).filter((f) => f.endsWith('.scn')).sort();
// Generous bounds for a loaded 2-core machine: a run at full speed takes about a second.
const RUN_MS = 120000;

const clips = readFileSync(join(WEB, 'clips.bin'));
const EXTRA = {
  // The clip set missing, or cut short.
  '/noclips/clips.bin': null,
  '/damaged/clips.bin': clips.subarray(0, clips.length >> 1),
  '/wrong-said.scn': 'at 12s key E\nwait quiet\nexpect said "son las doce"\nend\n',
  '/bad.scn': 'at 12s key E\nfrobnicate 3\nwait quiet\n',
  '/no-end.scn': 'at 12s key E\nwait quiet\nexpect said "Has dado a cambiar hora"\n',
};
for (const f of readdirSync(WEB)) {
  if (f !== 'clips.bin') EXTRA[`/noclips/${f}`] = readFileSync(join(WEB, f));
  if (f !== 'clips.bin') EXTRA[`/damaged/${f}`] = readFileSync(join(WEB, f));
}

let browser, server, tmp;

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'torivel-web-'));
  server = await serve(WEB, EXTRA);
  browser = await Browser.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

// Opens the page at `path`, waits for the automated run's end and reads what it shows.
async function automatedRun(path) {
  const page = await browser.newPage();
  try {
    await page.goto(server.url + path);
    await page.waitFor("document.title === 'torivel: done'", RUN_MS);
    const r = await page.eval(`(() => {
      const t = (id) => document.getElementById(id).textContent;
      return { result: t('result'), report: t('report'), console: t('console'), said: t('said'),
               error: document.getElementById('error').hidden ? '' : t('error') };
    })()`);
    // The screenshots the scenario wrote, offered as downloads: name, width and height of each.
    r.written = await page.eval(`Promise.all([...document.querySelectorAll('#outputs-written a')].map(async (a) => {
      const b = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      const png = b.length > 24 && String.fromCharCode(...b.subarray(1, 4)) === 'PNG';
      const be32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
      return png ? a.download + ' ' + be32(16) + 'x' + be32(20) : a.download + ' not a PNG';
    }))`);
    return r;
  } finally {
    await page.close();
  }
}

// The PC build's console and phrase lines for a scenario (torivel-sim --headless).
function pcRun(scenario) {
  const name = basename(scenario, '.scn');
  const consoleFile = join(tmp, `${name}.console`), transcript = join(tmp, `${name}.transcript`);
  execFileSync(SIM, ['--headless', scenario, '--console', consoleFile, '--transcript', transcript, '--out', tmp],
               { stdio: ['ignore', 'ignore', 'pipe'] });
  const phrases = readFileSync(transcript, 'utf8').split('\n').filter((l) => / phrase /.test(l));
  return { console: new TextDecoder('utf-8').decode(readFileSync(consoleFile)), said: phrases.map((l) => l + '\n').join('') };
}

describe('scenarios in the page', () => {
  for (const example of EXAMPLES) {
    test(`${example} passes with the PC build's console and phrases`, async () => {
      const pc = pcRun(join(ROOT, 'examples', example));
      const page = await automatedRun(`/index.html?scenario=${example}`);
      assert.equal(page.error, '');
      assert.equal(page.result, 'PASS', page.report);
      assert.ok(pc.said.length > 0, 'the PC build said something');
      assert.equal(page.said, pc.said);
      assert.equal(page.console, pc.console);
      // Its screenshot steps, written as the PC build writes them (a 320 x 240 PNG each).
      const shots = [...readFileSync(join(ROOT, 'examples', example), 'utf8').matchAll(/^\s*(?:at \S+ )?screenshot (\S+)/gm)];
      assert.deepEqual(page.written, shots.map((m) => `${m[1]} 320x240`));
    });
  }

  const cases = [
    { name: 'a failed expectation is reported', file: 'wrong-said.scn', result: 'FAIL',
      report: /wrong-said\.scn:3: expected .*son las doce/ },
    { name: 'a line the language does not have is reported', file: 'bad.scn', result: 'ERROR',
      report: /bad\.scn:2: .*frobnicate/ },
    { name: 'a scenario without an end ends after its last step', file: 'no-end.scn', result: 'PASS', report: /^$/ },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await automatedRun(`/index.html?scenario=${c.file}`);
      assert.equal(page.result, c.result, page.report);
      assert.match(page.report, c.report);
    });
  }

  test('a scenario that cannot be fetched is told on the page', async () => {
    const page = await automatedRun('/index.html?scenario=no-such.scn');
    assert.match(page.error, /no-such\.scn could not be fetched \(HTTP 404\)/);
  });
});

describe('the clip set', () => {
  const cases = [
    { name: 'missing', folder: 'noclips', error: /clip set could not be loaded: clips\.bin \(HTTP 404/ },
    { name: 'damaged', folder: 'damaged', error: /clip set \/clips\/clips\.bin refused: / },
  ];
  for (const c of cases) {
    test(`a ${c.name} clip set gives a message on the page and on the board, not a blank canvas`, async () => {
      const page = await browser.newPage();
      try {
        await page.goto(`${server.url}/${c.folder}/index.html?scenario=set-the-clock.scn`);
        await page.waitFor("document.title === 'torivel: done'", RUN_MS);
        const shown = await page.eval(`(() => {
          const e = document.getElementById('error');
          const c = document.getElementById('board'), l = window.torivel.layout().lcd;
          const px = c.getContext('2d').getImageData(l.x, l.y, l.w, l.h).data;
          let dark = 0;
          for (let i = 0; i < px.length; i += 4) if (px[i] < 128) ++dark;
          return { error: e.hidden ? '' : e.textContent, dark, result: document.getElementById('result').textContent };
        })()`);
        assert.match(shown.error, c.error);
        assert.ok(shown.dark > 200, `the LCD area shows the reason (${shown.dark} dark pixels)`);
        assert.equal(shown.result, '');
      } finally {
        await page.close();
      }
    });
  }
});

describe('input from the page', () => {
  test('clicks and keys reach the firmware, each held long enough to be read', async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${server.url}/index.html`);
      await page.waitFor('window.torivel && window.torivel.module._torivel_running()', RUN_MS);
      // Past the welcome, at a few times real time.
      await page.eval(`(() => { const s = document.getElementById('speed'); s.value = '4';
                                s.dispatchEvent(new Event('change')); })()`);
      await page.waitFor('window.torivel.module._torivel_now_seconds() > 7', RUN_MS);
      const centre = async (what) => page.eval(`(() => {
        const l = window.torivel.layout(), r = ${what}, c = document.getElementById('board').getBoundingClientRect();
        const k = c.width / l.width;
        return { x: c.left + (r.x + r.w / 2) * k, y: c.top + (r.y + r.h / 2) * k };
      })()`);
      const consoleHas = (text) => `document.getElementById('console').textContent.includes(${JSON.stringify(text)})`;
      const presses = [
        // A click of 20 ms of wall time: 80 ms of board time, too short for the keypad task
        // on its own; the page holds it for 300 ms as the window does.
        { name: 'a click on key 7', act: async () => { const p = await centre('l.keys[7]'); await page.click(p.x, p.y, 20); },
          console: '(Task 5) Tecla pulsada: 7' },
        { name: 'a click on IZQ', act: async () => { const p = await centre('l.buttons[0]'); await page.click(p.x, p.y, 20); },
          console: '(INT) Se ha pulsado algún pushbutton' },
        { name: 'the key 9 typed', act: async () => {
            await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key: '9', code: 'Digit9', text: '9' });
            await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key: '9', code: 'Digit9' });
          }, console: '(Task 5) Tecla pulsada: 9' },
      ];
      const boardNow = 'window.torivel.module._torivel_now_seconds()';
      for (const p of presses) {
        const t = await page.eval(boardNow);
        await p.act();
        await page.waitFor(consoleHas(p.console), 20000).catch((e) => { throw new Error(`${p.name}: ${e.message}`); });
        // Whatever the press made the clock say (it starts within a second or two of board
        // time) is over before the next one.
        await page.waitFor(`${boardNow} > ${t + 3} && document.getElementById('subtitle').textContent === ''`, 30000);
      }
      assert.equal(await page.eval("document.getElementById('error').hidden"), true);
    } finally {
      await page.close();
    }
  });

  // Each new run ends the session before it, and the firmware's fiber with it, where it waits.
  test('the scenario box runs an example after the clock, and the clock starts afresh after it', async () => {
    const page = await browser.newPage();
    try {
      await page.goto(`${server.url}/index.html`);
      await page.waitFor('window.torivel && window.torivel.module._torivel_now_seconds() > 1', RUN_MS);
      await page.eval(`(async () => {
        const ex = document.getElementById('example');
        ex.value = 'chronometer.scn';
        ex.dispatchEvent(new Event('change'));
      })()`);
      await page.waitFor("document.getElementById('scenario-text').value.includes('key C')", 10000);
      await page.eval("document.getElementById('run').click()");
      await page.waitFor("document.getElementById('result').textContent !== ''", RUN_MS);
      const ran = await page.eval(`({ result: document.getElementById('result').textContent,
        said: document.getElementById('said').textContent })`);
      assert.equal(ran.result, 'PASS');
      assert.equal(ran.said, pcRun(join(ROOT, 'examples', 'chronometer.scn')).said);

      await page.eval("document.getElementById('restart').click()");
      await page.waitFor("document.getElementById('result').textContent === '' && " +
                         'window.torivel.module._torivel_running()', RUN_MS);
      const t = await page.eval('window.torivel.module._torivel_now_seconds()');
      assert.ok(t < 30, `the clock starts again from board time 0 (at ${t} s)`);
      await page.waitFor("document.getElementById('said').textContent.includes('bienbenido')", RUN_MS);
      assert.equal(await page.eval("document.getElementById('error').hidden"), true);
    } finally {
      await page.close();
    }
  });
});
