// The page: the board drawn as torivel-sim's window draws it (the layout comes from the same
// code, window_layout.cpp), keys and clicks to the board, live sound through Web Audio, the
// console and what was said, and scenarios run and checked by the run layer.
//
// index.html?scenario=NAME.scn fetches NAME.scn from beside the page, runs it at full speed,
// fills #console and #said, shows PASS or FAIL in #result and sets the title to
// "torivel: done" at the end (after an error too).
'use strict';

(function () {
  const CLIPS_PATH = '/clips/clips.bin';
  const SCENARIO_DIR = '/scenarios';
  const EXAMPLES = ['set-the-clock.scn', 'chronometer.scn'];
  // The window's speeds (+ and - step through them), then as fast as it goes (0).
  const SPEEDS = [0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024, 0];
  const SOUND_RATE = 31250;  // the board's IIS frame rate
  const KEY_ROLE = ['', '', '', '', '', '', '', '', '', '', '', '', 'MODO', 'SONIDO', 'HORA', 'CRONO'];
  const HELP = [['0-9 A-F', 'keypad'], ['L R', 'push-buttons'], ['Space', 'pause'], ['+ -', 'speed'],
                ['S', 'save the LCD']];
  const BUTTON_LEFT = 16, BUTTON_RIGHT = 17;

  const $ = (id) => document.getElementById(id);
  const canvas = $('board');
  const ctx = canvas.getContext('2d');
  const lcdCanvas = document.createElement('canvas');
  lcdCanvas.width = 320;
  lcdCanvas.height = 240;
  const lcdCtx = lcdCanvas.getContext('2d');
  const lcdImage = lcdCtx.createImageData(320, 240);

  let T = null;             // the module
  let layout = null;
  let speed = 1;
  let paused = false;
  let runDone = Promise.resolve();
  let failure = '';         // shown on the LCD when the clock cannot run
  let consoleSize = -1, saidSeen = '', lastNow = -1;
  const automated = new URLSearchParams(location.search).get('scenario');

  // ---- errors ----

  function showError(text) {
    failure = text;
    const e = $('error');
    e.textContent = text;
    e.hidden = false;
    draw();
  }

  // ---- layout: the window's, at a whole-number scale ----

  function readLayout(scale) {
    const p = T._torivel_layout(scale) >> 2;
    const v = Array.from(T.HEAP32.subarray(p, p + 114));
    let i = 2;
    const rect = () => { const r = {x: v[i], y: v[i + 1], w: v[i + 2], h: v[i + 3]}; i += 4; return r; };
    const l = {scale, width: v[0], height: v[1]};
    l.lcd = rect(); l.lcdFrame = rect();
    l.leds = [rect(), rect()];
    l.digit = rect(); l.digitFrame = rect();
    l.buttons = [rect(), rect()];
    l.keys = [];
    for (let k = 0; k < 16; ++k) l.keys.push(rect());
    l.help = rect(); l.status = rect();
    [l.ledLabelY, l.helpLine, l.helpLabelX, l.labelPx, l.keyPx, l.rolePx, l.helpPx, l.statusPx] = v.slice(i, i + 8);
    return l;
  }

  function fitLayout() {
    const room = Math.max(320, document.body.clientWidth - 8);
    let s = 1;
    while (s < 4 && readLayout(s + 1).width <= room) ++s;
    layout = readLayout(s);
    canvas.width = layout.width;
    canvas.height = layout.height;
  }

  function targetAt(x, y) {
    const inside = (r) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    for (let k = 0; k < 16; ++k) if (inside(layout.keys[k])) return k;
    for (let w = 0; w < 2; ++w) if (inside(layout.buttons[w])) return BUTTON_LEFT + w;
    return -1;
  }

  // ---- drawing, as the window draws ----

  const rgb = (r, g, b) => `rgb(${r},${g},${b})`;
  function fill(colour, r) {
    ctx.fillStyle = colour;
    ctx.fillRect(r.x, r.y, r.w, r.h);
  }
  function text(x, y, px, colour, s, align, bold) {
    ctx.font = `${bold ? 'bold ' : ''}${px}px "DejaVu Sans", sans-serif`;
    ctx.fillStyle = colour;
    ctx.textAlign = align || 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(s, x, y);
  }
  const lineHeight = (px) => Math.round(px * 1.17);

  function drawLcd() {
    fill(rgb(40, 40, 44), layout.lcdFrame);
    const d = lcdImage.data;
    if (T && !failure) {
      const p = T._torivel_lcd();
      const levels = T.HEAPU8.subarray(p, p + 320 * 240);
      for (let i = 0; i < levels.length; ++i) {
        const g = 255 - 17 * (levels[i] & 15);
        d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = g;
        d[4 * i + 3] = 255;
      }
    } else {
      for (let i = 0; i < d.length; i += 4) { d[i] = d[i + 1] = d[i + 2] = 255; d[i + 3] = 255; }
    }
    lcdCtx.putImageData(lcdImage, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(lcdCanvas, layout.lcd.x, layout.lcd.y, layout.lcd.w, layout.lcd.h);
    if (failure) {
      // The reason, where the clock would be: never a blank board.
      const px = 8 * layout.scale;
      const words = failure.split(/\s+/);
      let line = '', y = layout.lcd.y + 12 * layout.scale;
      text(layout.lcd.x + 10 * layout.scale, y, 11 * layout.scale, rgb(160, 20, 10), 'The clock cannot run', 'left', true);
      y += lineHeight(11 * layout.scale) + 4 * layout.scale;
      ctx.font = `${px}px "DejaVu Sans", sans-serif`;
      for (const w of words) {
        const next = line ? line + ' ' + w : w;
        if (ctx.measureText(next).width > layout.lcd.w - 20 * layout.scale && line) {
          text(layout.lcd.x + 10 * layout.scale, y, px, rgb(30, 30, 30), line);
          y += lineHeight(px);
          line = w;
        } else {
          line = next;
        }
      }
      if (line) text(layout.lcd.x + 10 * layout.scale, y, px, rgb(30, 30, 30), line);
    }
  }

  function drawLeds(leds) {
    const s = layout.scale;
    for (let w = 0; w < 2; ++w) {
      const r = layout.leds[w];
      fill(rgb(20, 20, 20), {x: r.x - s, y: r.y - s, w: r.w + 2 * s, h: r.h + 2 * s});
      fill(leds & (1 << w) ? rgb(255, 40, 30) : rgb(70, 18, 16), r);
      text(r.x + r.w / 2, layout.ledLabelY, layout.labelPx, rgb(200, 200, 200), w === 0 ? 'IZQ' : 'DER', 'center', true);
    }
  }

  function drawDigit(latch) {
    const d = layout.digit;
    const x = d.x, y = d.y, w = d.w, h = d.h, t = Math.max(2, Math.floor(9 * layout.scale / 2));
    fill(rgb(20, 20, 20), layout.digitFrame);
    const half = Math.floor(h / 2), tall = half - t - Math.floor(t / 2);
    const seg = (bit, r) => fill(!(latch & (1 << bit)) ? rgb(255, 40, 30) : rgb(60, 16, 14), r);  // lit while 0
    seg(7, {x: x + t, y, w: w - 2 * t, h: t});                                   // a
    seg(6, {x: x + w - t, y: y + t, w: t, h: tall});                             // b
    seg(5, {x: x + w - t, y: y + half + Math.floor(t / 2), w: t, h: tall});      // c
    seg(3, {x: x + t, y: y + h - t, w: w - 2 * t, h: t});                        // d
    seg(2, {x, y: y + half + Math.floor(t / 2), w: t, h: tall});                 // e
    seg(1, {x: x + t, y: y + half - Math.floor(t / 2), w: w - 2 * t, h: t});     // g
    seg(0, {x, y: y + t, w: t, h: tall});                                        // f
    seg(4, {x: x + w + Math.floor(5 * layout.scale / 2), y: y + h - t, w: t, h: t});  // the point
  }

  function drawButtons(held) {
    for (let w = 0; w < 2; ++w) {
      const r = layout.buttons[w];
      fill(held & (1 << (BUTTON_LEFT + w)) ? rgb(150, 150, 160) : rgb(90, 90, 100), r);
      const line = lineHeight(layout.labelPx);
      const top = r.y + Math.floor((r.h - 2 * line) / 2);
      text(r.x + r.w / 2, top, layout.labelPx, rgb(235, 235, 235), w === 0 ? 'IZQ' : 'DER', 'center', true);
      text(r.x + r.w / 2, top + line, layout.labelPx, rgb(190, 190, 120), w === 0 ? '[L]' : '[R]', 'center');
    }
  }

  function drawKeypad(held) {
    for (let k = 0; k < 16; ++k) {
      const r = layout.keys[k];
      fill(held & (1 << k) ? rgb(170, 170, 180) : rgb(70, 70, 80), r);
      const keyH = lineHeight(layout.keyPx), roleH = KEY_ROLE[k] ? lineHeight(layout.rolePx) : 0;
      const top = r.y + Math.floor((r.h - keyH - roleH) / 2);
      text(r.x + r.w / 2, top, layout.keyPx, rgb(240, 240, 240), k.toString(16).toUpperCase(), 'center', true);
      if (roleH) {
        ctx.font = `${layout.rolePx}px "DejaVu Sans", sans-serif`;
        if (ctx.measureText(KEY_ROLE[k]).width <= r.w - 2)
          text(r.x + r.w / 2, top + keyH - layout.scale, layout.rolePx, rgb(190, 190, 120), KEY_ROLE[k], 'center');
      }
    }
  }

  function timeText(t) {
    t = Math.floor(t * 10) / 10;
    if (t < 60) return `${t.toFixed(1)} s`;
    const h = Math.floor(t / 3600), m = Math.floor(t / 60) % 60, s = (t % 60).toFixed(1).padStart(4, '0');
    return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:${s}`;
  }
  const speedText = (s) => (s === 0 ? 'max' : s < 1 ? `1/${Math.round(1 / s)}x` : `${s}x`);

  function statusText() {
    if (failure) return 'not running';
    const now = T ? T._torivel_now_seconds() : 0;
    const running = T && T._torivel_running();
    let s = `board time ${timeText(now)}`;
    if (running) s += `   speed ${speedText(speed)}`;
    if (running && paused) s += '   paused';
    if (running && speed === 1) s += sound.live() ? '' : '   click for sound';
    else if (running) s += '   sound off';
    return s;
  }

  function drawHelpAndStatus() {
    let y = layout.help.y;
    for (const [keys, label] of HELP) {
      text(layout.help.x, y, layout.helpPx, rgb(220, 220, 160), keys, 'left', true);
      text(layout.helpLabelX, y, layout.helpPx, rgb(175, 175, 175), label);
      y += layout.helpLine;
    }
    fill(rgb(28, 28, 32), layout.status);
    const ty = layout.status.y + Math.floor((layout.status.h - lineHeight(layout.statusPx)) / 2);
    ctx.font = `${layout.statusPx}px "DejaVu Sans Mono", monospace`;
    ctx.fillStyle = rgb(220, 220, 220);
    ctx.textAlign = 'left';
    ctx.fillText(statusText(), layout.lcd.x, ty);
    const word = $('result').textContent;
    if (word && T && !T._torivel_running())
      text(layout.status.x + layout.status.w - layout.lcd.x, ty, layout.statusPx, rgb(255, 90, 70), word, 'right', true);
  }

  function draw() {
    if (!layout) return;
    fill(rgb(52, 54, 60), {x: 0, y: 0, w: canvas.width, h: canvas.height});
    const ready = T && !failure;
    drawLcd();
    drawLeds(ready ? T._torivel_leds() : 0);
    drawDigit(ready ? T._torivel_digit() : 0xFF);
    const held = ready ? T._torivel_held() : 0;
    drawButtons(held);
    drawKeypad(held);
    drawHelpAndStatus();
  }

  // ---- the console, what was said, the subtitle ----

  const decoder = new TextDecoder('utf-8');
  let lastText = 0;
  // Ten times a second is enough for reading; the transcript is worked out afresh each time.
  function updateText(force) {
    if (!T || failure) return;
    const now = T._torivel_now_seconds();
    if (now === lastNow || (!force && performance.now() - lastText < 100)) return;
    lastNow = now;
    lastText = performance.now();
    const p = T._torivel_console();
    const n = T._torivel_console_size();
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
      const pre = $('said');
      pre.textContent = said;
      pre.scrollTop = pre.scrollHeight;
    }
    $('subtitle').textContent = T.UTF8ToString(T._torivel_subtitle());
  }

  // ---- sound: the board's new samples, scheduled one after another ----

  const sound = {
    ctx: null,
    next: 0,
    live() { return this.ctx !== null && this.ctx.state === 'running'; },
    enable() {
      if (!this.ctx) {
        try { this.ctx = new AudioContext(); } catch (e) { this.ctx = null; return; }
      }
      if (this.ctx.state !== 'running') this.ctx.resume();
    },
    pump() {
      if (!T || failure) return;
      const p = T._torivel_sound() >> 1;  // taken always, so the board's recording is read up to now
      const n = T._torivel_sound_count();
      if (!n || !this.live()) return;
      const frames = n >> 1;
      const buffer = this.ctx.createBuffer(2, frames, SOUND_RATE);
      const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
      const s = T.HEAP16.subarray(p, p + n);
      for (let i = 0; i < frames; ++i) {
        left[i] = s[2 * i] / 32768;
        right[i] = s[2 * i + 1] / 32768;
      }
      const src = this.ctx.createBufferSource();
      src.buffer = buffer;
      src.connect(this.ctx.destination);
      // Some sound in hand before it starts, so the board running a little ahead or behind
      // does not chop it.
      const now = this.ctx.currentTime;
      if (this.next < now || this.next > now + 0.5) this.next = now + 0.08;
      src.start(this.next);
      this.next += buffer.duration;
    },
  };

  // ---- input ----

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
    a.href = lcdCanvas.toDataURL('image/png');
    a.click();
  }

  function bindInput() {
    const sel = $('speed');
    for (const s of SPEEDS) sel.add(new Option(speedText(s), String(s)));
    sel.value = String(speed);
    sel.addEventListener('change', () => setSpeed(Number(sel.value)));
    $('pause').addEventListener('click', () => setPaused(!paused));
    $('restart').addEventListener('click', () => runClock());

    const held = new Set();
    document.addEventListener('keydown', (e) => {
      sound.enable();
      if (e.target.closest && e.target.closest('textarea, input, select')) return;
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const t = keyTarget(e);
      if (t >= 0) {
        e.preventDefault();
        if (!e.repeat && !held.has(t)) { held.add(t); press(t, true); }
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

    let pointerTarget = -1;
    const at = (e) => {
      const r = canvas.getBoundingClientRect();
      return targetAt((e.clientX - r.left) * canvas.width / r.width, (e.clientY - r.top) * canvas.height / r.height);
    };
    canvas.addEventListener('pointerdown', (e) => {
      sound.enable();
      if (e.button !== 0 || pointerTarget >= 0) return;
      pointerTarget = at(e);
      if (pointerTarget >= 0) {
        canvas.setPointerCapture(e.pointerId);
        press(pointerTarget, true);
      }
    });
    const release = () => {
      if (pointerTarget < 0) return;
      press(pointerTarget, false);
      pointerTarget = -1;
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    document.addEventListener('pointerdown', () => sound.enable());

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
    $('run').addEventListener('click', () => runScenarioText(0));
    $('run-paced').addEventListener('click', () => runScenarioText(Number($('speed').value)));
    window.addEventListener('resize', () => { if (T) { fitLayout(); draw(); } });
  }

  // ---- runs ----

  async function stopRun() {
    if (T && T._torivel_running()) T._torivel_stop();
    await runDone;
  }

  function showResult(result, report) {
    const r = $('result');
    r.textContent = result;
    r.className = result === 'PASS' ? 'pass' : result ? 'fail' : '';
    $('report').textContent = report;
  }

  // Opens a fresh session and runs the scenario at path ('' for none) at speed s.
  async function run(path, s) {
    await stopRun();
    await T.ccall('torivel_open', null, ['string'], [CLIPS_PATH], {async: true});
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
      lastNow = -1;
      updateText(true);
      draw();
    });
    await runDone;
    return true;
  }

  function runClock() { run('', 1); }

  async function runScenarioText(s) {
    const name = ($('example').value || 'box.scn').replace(/[^A-Za-z0-9_.-]/g, '_');
    const path = `${SCENARIO_DIR}/${name}`;
    T.FS.writeFile(path, $('scenario-text').value);
    await run(path, s);
  }

  async function runAutomated(name) {
    const r = await fetch(name).catch((e) => ({ok: false, statusText: String(e)}));
    if (!r.ok) {
      showError(`The scenario ${name} could not be fetched (${r.status ? 'HTTP ' + r.status : r.statusText}).`);
      return;
    }
    const file = name.split('/').pop().replace(/[^A-Za-z0-9_.-]/g, '_');
    const path = `${SCENARIO_DIR}/${file}`;
    const textOf = await r.text();
    T.FS.writeFile(path, textOf);
    $('scenario-text').value = textOf;
    const t0 = performance.now();
    if (!(await run(path, 0))) return;
    const wall = (performance.now() - t0) / 1000;
    const board = T._torivel_now_seconds();
    document.body.dataset.boardSeconds = board.toFixed(6);
    document.body.dataset.wallSeconds = wall.toFixed(3);
  }

  // ---- start ----

  // The clip set, clips.bin and its manifest, from beside the page into the module's files.
  async function loadClips() {
    T.FS.mkdir('/clips');
    for (const name of ['clips.bin', 'clips.manifest']) {
      let r;
      try {
        r = await fetch(name);
      } catch (e) {
        r = {ok: false, status: 0, statusText: e.message};
      }
      if (!r.ok) {
        showError(`The clip set could not be loaded: ${name} (${r.status ? 'HTTP ' + r.status + ' ' : ''}${r.statusText}). ` +
                  'The clock speaks from it: clips.bin and clips.manifest must be beside index.html (make web puts them there).');
        return false;
      }
      T.FS.writeFile(`/clips/${name}`, new Uint8Array(await r.arrayBuffer()));
    }
    return true;
  }

  async function start() {
    bindInput();
    layout = null;
    try {
      T = await createTorivel({print: () => {}, printErr: (s) => console.warn(s)});
    } catch (e) {
      $('error').textContent = `The clock's program (torivel.wasm) could not be started: ${e.message || e}`;
      $('error').hidden = false;
      return;
    }
    T.FS.mkdir(SCENARIO_DIR);
    fitLayout();
    // For the browser's console and the page's tests: the module and where things are drawn.
    window.torivel = {module: T, layout: () => layout};
    const frame = () => {
      sound.pump();
      updateText();
      draw();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    if (await loadClips()) {
      if (automated) await runAutomated(automated);
      else runClock();
    }
  }

  start().finally(() => {
    if (automated) document.title = 'torivel: done';
  });
})();
