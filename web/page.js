// The page: the clock's module (torivel.js, torivel.wasm) on the clip set fetched from beside
// the page, the board drawn as the window draws it (board_view.js), keys and clicks to the
// board, live sound (live_sound.js), the console and what was said, and scenarios run and
// checked by the run layer.
//
// index.html?scenario=NAME.scn fetches NAME.scn from beside the page, runs it at full speed,
// fills #console and #said, shows PASS or FAIL in #result and sets the title to
// "torivel: done" at the end (after an error too).
import { BoardView, BUTTON_LEFT, BUTTON_RIGHT } from './board_view.js';
import { LiveSound } from './live_sound.js';

const CLIPS_DIR = '/clips';
const CLIPS_FILES = ['clips.bin', 'clips.manifest'];
const SCENARIO_DIR = '/scenarios';
const EXAMPLES = ['set-the-clock.scn', 'chronometer.scn'];
// The window's speeds (+ and - step through them), then as fast as it goes (0).
const SPEEDS = [0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024, 0];
// The console and what was said are read ten times a second: enough for reading.
const TEXT_EVERY_MS = 100;

const $ = (id) => document.getElementById(id);
const view = new BoardView($('board'));
const sound = new LiveSound();
const decoder = new TextDecoder('utf-8');
const automated = new URLSearchParams(location.search).get('scenario');

let T = null;             // the module
let speed = 1;
let paused = false;
let runDone = Promise.resolve();
let failure = '';         // why the clock cannot run, shown on the page and on the board
let consoleSize = -1, saidSeen = '', lastNow = -1, lastText = 0;

// ---- what the page shows ----

function showError(text) {
  failure = text;
  $('error').textContent = text;
  $('error').hidden = false;
  draw();
}

function showResult(result, report) {
  const r = $('result');
  r.textContent = result;
  r.className = result === 'PASS' ? 'pass' : result ? 'fail' : '';
  $('report').textContent = report;
}

function timeText(t) {
  t = Math.floor(t * 10) / 10;
  if (t < 60) return `${t.toFixed(1)} s`;
  const h = Math.floor(t / 3600), m = Math.floor(t / 60) % 60, s = (t % 60).toFixed(1).padStart(4, '0');
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:${s}`;
}
const speedText = (s) => (s === 0 ? 'max' : s < 1 ? `1/${Math.round(1 / s)}x` : `${s}x`);

function statusText() {
  if (failure || !T) return 'not running';
  const running = T._torivel_running();
  let s = `board time ${timeText(T._torivel_now_seconds())}`;
  if (!running) return s;
  s += `   speed ${speedText(speed)}`;
  if (paused) s += '   paused';
  if (speed !== 1) s += '   sound off';
  else if (!sound.live()) s += '   click for sound';
  return s;
}

function draw() {
  const running = T && !failure && T._torivel_running();
  view.draw(failure, statusText(), running ? '' : $('result').textContent);
}

function updateText(force) {
  if (!T || failure) return;
  const now = T._torivel_now_seconds();
  if (now === lastNow || (!force && performance.now() - lastText < TEXT_EVERY_MS)) return;
  lastNow = now;
  lastText = performance.now();
  const p = T._torivel_console();
  const n = T._torivel_text_size();
  if (n !== consoleSize) {
    consoleSize = n;
    const pre = $('console');
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    pre.textContent = decoder.decode(T.HEAPU8.slice(p, p + n));
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
  const said = T.UTF8ToString(T._torivel_said());
  if (said !== saidSeen) {
    saidSeen = said;
    $('said').textContent = said;
    $('said').scrollTop = $('said').scrollHeight;
  }
  $('subtitle').textContent = T.UTF8ToString(T._torivel_subtitle());
}

// ---- input: the window's keys, clicks on the keys and buttons ----

function press(target, down) {
  if (T && !failure && target >= 0) T._torivel_press(target, down ? 1 : 0);
}

function keyTarget(e) {
  const k = e.key.toLowerCase();
  if (/^[0-9]$/.test(k)) return Number(k);
  if (/^[a-f]$/.test(k)) return 10 + k.charCodeAt(0) - 97;
  if (k === 'l') return BUTTON_LEFT;
  if (k === 'r') return BUTTON_RIGHT;
  return -1;
}

function setSpeed(s) {
  speed = s;
  $('speed').value = String(s);
  if (T) T._torivel_set_speed(s);
}

function setPaused(p) {
  paused = p;
  $('pause').textContent = p ? 'Go on' : 'Pause';
  if (T) T._torivel_set_paused(p ? 1 : 0);
}

function stepSpeed(up) {
  const i = SPEEDS.indexOf(speed);
  if (up && speed !== 0) setSpeed(SPEEDS[i + 1]);
  if (!up && i > 0) setSpeed(SPEEDS[i - 1]);
}

function saveLcd() {
  const a = document.createElement('a');
  a.download = 'torivel-lcd.png';
  a.href = view.lcdPng();
  a.click();
}

function bindKeys() {
  const held = new Set();
  document.addEventListener('keydown', (e) => {
    sound.enable();
    if (e.target.closest && e.target.closest('textarea, input, select')) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const t = keyTarget(e);
    if (t >= 0) {
      e.preventDefault();
      if (!e.repeat && !held.has(t)) {
        held.add(t);
        press(t, true);
      }
    } else if (e.key === ' ') {
      if (e.target.closest && e.target.closest('button')) return;  // the button's own click
      e.preventDefault();
      setPaused(!paused);
    } else if (e.key === '+' || e.key === '=') {
      stepSpeed(true);
    } else if (e.key === '-') {
      stepSpeed(false);
    } else if (e.key === 's' || e.key === 'S') {
      saveLcd();
    }
  });
  document.addEventListener('keyup', (e) => {
    const t = keyTarget(e);
    if (held.delete(t)) press(t, false);
  });
}

function bindPointer() {
  const canvas = $('board');
  let target = -1;
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || target >= 0) return;
    target = view.targetAt(e.clientX, e.clientY);
    if (target < 0) return;
    canvas.setPointerCapture(e.pointerId);
    press(target, true);
  });
  const release = () => {
    if (target < 0) return;
    press(target, false);
    target = -1;
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  document.addEventListener('pointerdown', () => sound.enable());
}

function bindControls() {
  const sel = $('speed');
  for (const s of SPEEDS) sel.add(new Option(speedText(s), String(s)));
  sel.value = String(speed);
  sel.addEventListener('change', () => setSpeed(Number(sel.value)));
  $('pause').addEventListener('click', () => setPaused(!paused));
  $('restart').addEventListener('click', () => run('', 1));

  const ex = $('example');
  ex.add(new Option('(choose)', ''));
  for (const name of EXAMPLES) ex.add(new Option(name, name));
  ex.addEventListener('change', async () => {
    if (!ex.value) return;
    const r = await fetch(ex.value);
    $('scenario-text').value = r.ok ? await r.text() : `# ${ex.value}: HTTP ${r.status}`;
  });
  $('scenario-file').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    if (f) $('scenario-text').value = await f.text();
  });
  $('run').addEventListener('click', () => runBox(0));
  $('run-paced').addEventListener('click', () => runBox(Number($('speed').value)));
  window.addEventListener('resize', () => {
    if (!T) return;
    view.fit(T, document.body.clientWidth - 8);
    draw();
  });
}

// ---- runs ----

async function stopRun() {
  if (T && T._torivel_running()) T._torivel_stop();
  await runDone;
}

// Opens a fresh session and runs the scenario at path ('' for none) at speed s; false when
// the session could not be opened. Both calls may switch the firmware's fiber: asynchronous.
async function run(path, s) {
  await stopRun();
  if (!path) clearScenarioDir();
  await T.ccall('torivel_open', null, ['string'], [`${CLIPS_DIR}/clips.bin`], {async: true});
  const error = T.UTF8ToString(T._torivel_error());
  if (error) {
    showError(error);
    return false;
  }
  showResult('', '');
  consoleSize = -1;
  lastNow = -1;
  setPaused(false);
  setSpeed(s);
  runDone = Promise.resolve(T.ccall('torivel_run', null, ['string'], [path], {async: true})).then(() => {
    const result = T.UTF8ToString(T._torivel_result());
    showResult(result === 'STOPPED' ? '' : result, T.UTF8ToString(T._torivel_report()));
    offerOutputs();
    lastNow = -1;
    updateText(true);
    draw();
  }, (e) => {
    // What would end torivel-sim with an error of its own (the program aborted).
    showResult('ERROR', '');
    showError(`The clock's program stopped: ${e && e.message ? e.message : e}`);
  });
  await runDone;
  return true;
}

// The files the last scenario wrote (its screenshots), offered as downloads under the report.
function offerOutputs() {
  const box = $('outputs-written');
  box.replaceChildren();
  for (const name of T.FS.readdir(SCENARIO_DIR)) {
    if (name === '.' || name === '..' || name.endsWith('.scn')) continue;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([T.FS.readFile(`${SCENARIO_DIR}/${name}`)], {type: 'image/png'}));
    a.download = name;
    a.textContent = name;
    box.append(a, ' ');
  }
}

function clearScenarioDir() {
  for (const name of T.FS.readdir(SCENARIO_DIR))
    if (name !== '.' && name !== '..') T.FS.unlink(`${SCENARIO_DIR}/${name}`);
}

function writeScenario(name, text) {
  clearScenarioDir();
  const path = `${SCENARIO_DIR}/${name.split('/').pop().replace(/[^A-Za-z0-9_.-]/g, '_')}`;
  T.FS.writeFile(path, text);
  return path;
}

async function runBox(s) {
  await run(writeScenario($('example').value || 'box.scn', $('scenario-text').value), s);
}

async function runAutomated(name) {
  const r = await fetch(name).catch((e) => ({ok: false, status: 0, statusText: String(e)}));
  if (!r.ok) {
    showError(`The scenario ${name} could not be fetched (${r.status ? 'HTTP ' + r.status : r.statusText}).`);
    return;
  }
  const text = await r.text();
  $('scenario-text').value = text;
  const t0 = performance.now();
  if (!(await run(writeScenario(name, text), 0))) return;
  // For the benchmark: the run's board time against its wall time.
  document.body.dataset.boardSeconds = T._torivel_now_seconds().toFixed(6);
  document.body.dataset.wallSeconds = ((performance.now() - t0) / 1000).toFixed(3);
}

// ---- start ----

// The clip set, from beside the page into the module's files.
async function loadClips() {
  T.FS.mkdir(CLIPS_DIR);
  for (const name of CLIPS_FILES) {
    const r = await fetch(name).catch((e) => ({ok: false, status: 0, statusText: e.message}));
    if (!r.ok) {
      showError(`The clip set could not be loaded: ${name} (${r.status ? 'HTTP ' + r.status + ' ' : ''}${r.statusText}). ` +
                'The clock speaks from it: clips.bin and clips.manifest must be beside index.html (make web puts them there).');
      return false;
    }
    T.FS.writeFile(`${CLIPS_DIR}/${name}`, new Uint8Array(await r.arrayBuffer()));
  }
  return true;
}

async function start() {
  bindKeys();
  bindPointer();
  bindControls();
  try {
    T = await createTorivel({print: () => {}, printErr: (s) => console.warn(s)});
  } catch (e) {
    $('error').textContent = `The clock's program (torivel.wasm) could not be started: ${e.message || e}`;
    $('error').hidden = false;
    $('board-area').hidden = true;  // there is no board to draw
    return;
  }
  T.FS.mkdir(SCENARIO_DIR);
  view.fit(T, document.body.clientWidth - 8);
  // For the browser's console and the page's tests: the module and where things are drawn.
  window.torivel = {module: T, layout: () => view.layout};
  const frame = () => {
    if (!failure) sound.pump(T);
    updateText(false);
    draw();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  if (!(await loadClips())) return;
  if (automated) await runAutomated(automated);
  else run('', 1);
}

start().finally(() => {
  if (automated) document.title = 'torivel: done';
});
