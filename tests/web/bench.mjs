// The page's speed at full speed beside the PC build's: the same scenarios run by torivel-sim
// --headless (its default speed, max) and by the page in headless Chromium
// (index.html?scenario=...), as board seconds per wall second. The PC figure is the whole
// process; the page's is its run, from opening the session (clip set installed) to the end.
// Also the page's size. make bench runs it after make web.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Browser } from './browser.mjs';
import { serve } from './serve.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const WEB = process.env.TORIVEL_WEB_DIR || join(ROOT, 'build/web');
const SIM = process.env.TORIVEL_SIM || join(ROOT, 'build/bin/torivel-sim');
const ROUNDS = 3;

// A run of no board time (what starting and ending cost on each side), the examples, and the
// clock left alone for an hour (the tick, the display, no speech), where that cost weighs little.
const IDLE = 'idle-1h.scn', START = 'start-up.scn';
const scenarios = readdirSync(join(ROOT, 'examples')).filter((f) => f.endsWith('.scn')).sort();
scenarios.unshift(START);
scenarios.push(IDLE);
const tmp = mkdtempSync(join(tmpdir(), 'torivel-web-bench-'));
const idleText = 'wait 1h\nend\n';
writeFileSync(join(tmp, IDLE), idleText);
writeFileSync(join(tmp, START), 'end\n');
const pathOf = (s) => (s === IDLE || s === START ? join(tmp, s) : join(ROOT, 'examples', s));

function pcRun(scenario) {
  let best = Infinity;
  for (let i = 0; i < ROUNDS; ++i) {
    const t0 = process.hrtime.bigint();
    execFileSync(SIM, ['--headless', pathOf(scenario), '--out', tmp], { stdio: 'ignore' });
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  return best;
}

async function pageRun(browser, url) {
  let best = Infinity, board = 0;
  for (let i = 0; i < ROUNDS; ++i) {
    const page = await browser.newPage();
    try {
      await page.goto(url);
      await page.waitFor("document.title === 'torivel: done'", 300000);
      const r = await page.eval(`({ result: document.getElementById('result').textContent,
        board: Number(document.body.dataset.boardSeconds), wall: Number(document.body.dataset.wallSeconds) })`);
      if (r.result !== 'PASS') throw new Error(`${url}: ${r.result}`);
      best = Math.min(best, r.wall);
      board = r.board;
    } finally {
      await page.close();
    }
  }
  return { board, wall: best };
}

const server = await serve(WEB, { [`/${IDLE}`]: idleText, [`/${START}`]: 'end\n' });
const browser = await Browser.launch();
try {
  const kib = (f) => (statSync(join(WEB, f)).size / 1024).toFixed(0);
  const total = readdirSync(WEB).reduce((n, f) => n + statSync(join(WEB, f)).size, 0);
  console.log(`page size: torivel.wasm ${kib('torivel.wasm')} KiB, torivel.js ${kib('torivel.js')} KiB, ` +
              `clips.bin ${kib('clips.bin')} KiB; build/web in all ${(total / 1048576).toFixed(1)} MiB`);
  console.log(`best of ${ROUNDS}, board seconds per wall second (x real time):`);
  console.log('scenario             board s   PC wall s   PC x    page wall s  page x   page/PC');
  for (const s of scenarios) {
    const pc = pcRun(s);
    const page = await pageRun(browser, `${server.url}/index.html?scenario=${s}`);
    const x = (wall) => (page.board > 0 ? (page.board / wall).toFixed(0) : '-');
    console.log(`${s.padEnd(20)} ${page.board.toFixed(1).padStart(7)} ${pc.toFixed(3).padStart(11)} ` +
                `${x(pc).padStart(6)} ${page.wall.toFixed(3).padStart(12)} ${x(page.wall).padStart(7)} ` +
                `${(page.board > 0 ? (pc / page.wall).toFixed(2) : '-').padStart(9)}`);
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(tmp, { recursive: true, force: true });
}
