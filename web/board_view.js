// The board in a canvas, drawn as torivel-sim's window draws it: the layout is the window's
// own (window_layout.cpp, through torivel_layout), the colours and shapes are the window's.
// What it shows is read from the module's getters at each draw.

export const BUTTON_LEFT = 16, BUTTON_RIGHT = 17;
const LAYOUT_NUMBERS = 114;  // torivel_layout()'s count
const KEY_ROLE = ['', '', '', '', '', '', '', '', '', '', '', '', 'MODO', 'SONIDO', 'HORA', 'CRONO'];
const HELP = [['0-9 A-F', 'keypad'], ['L R', 'push-buttons'], ['Space', 'pause'], ['+ -', 'speed'],
              ['S', 'save the LCD']];

const rgb = (r, g, b) => `rgb(${r},${g},${b})`;
const lineHeight = (px) => Math.round(px * 1.17);

export class BoardView {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.lcdCanvas = document.createElement('canvas');
    this.lcdCanvas.width = 320;
    this.lcdCanvas.height = 240;
    this.lcdCtx = this.lcdCanvas.getContext('2d');
    this.lcdImage = this.lcdCtx.createImageData(320, 240);
    this.T = null;
    this.layout = null;
  }

  // The window's layout at this LCD scale.
  readLayout(scale) {
    const T = this.T;
    const p = T._torivel_layout(scale) >> 2;
    const v = Array.from(T.HEAP32.subarray(p, p + LAYOUT_NUMBERS));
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

  // The largest whole scale (up to 4) whose layout fits `room` pixels across.
  fit(T, room) {
    this.T = T;
    let s = 1;
    while (s < 4 && this.readLayout(s + 1).width <= room) ++s;
    this.layout = this.readLayout(s);
    this.canvas.width = this.layout.width;
    this.canvas.height = this.layout.height;
  }

  // The key (0..15) or push-button (BUTTON_LEFT, BUTTON_RIGHT) under a point of the page; -1 for none.
  targetAt(clientX, clientY) {
    if (!this.layout) return -1;
    const c = this.canvas.getBoundingClientRect();
    const x = (clientX - c.left) * this.canvas.width / c.width, y = (clientY - c.top) * this.canvas.height / c.height;
    const inside = (r) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    for (let k = 0; k < 16; ++k) if (inside(this.layout.keys[k])) return k;
    for (let w = 0; w < 2; ++w) if (inside(this.layout.buttons[w])) return BUTTON_LEFT + w;
    return -1;
  }

  // The LCD as last drawn, as a PNG data URL.
  lcdPng() { return this.lcdCanvas.toDataURL('image/png'); }

  // failure: why the clock cannot run ('' when it runs), written where the LCD would be;
  // status: the status line; word: PASS, FAIL... at its right.
  draw(failure, status, word) {
    if (!this.layout) return;
    const T = this.T, ready = T && !failure;
    this.fill(rgb(52, 54, 60), {x: 0, y: 0, w: this.canvas.width, h: this.canvas.height});
    this.drawLcd(ready ? T : null, failure);
    this.drawLeds(ready ? T._torivel_leds() : 0);
    this.drawDigit(ready ? T._torivel_digit() : 0xFF);
    const held = ready ? T._torivel_held() : 0;
    this.drawButtons(held);
    this.drawKeypad(held);
    this.drawHelpAndStatus(status, word);
  }

  fill(colour, r) {
    this.ctx.fillStyle = colour;
    this.ctx.fillRect(r.x, r.y, r.w, r.h);
  }

  text(x, y, px, colour, s, align, bold, family) {
    const ctx = this.ctx;
    ctx.font = `${bold ? 'bold ' : ''}${px}px ${family || '"DejaVu Sans", sans-serif'}`;
    ctx.fillStyle = colour;
    ctx.textAlign = align || 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(s, x, y);
  }

  drawLcd(T, failure) {
    const l = this.layout, d = this.lcdImage.data;
    this.fill(rgb(40, 40, 44), l.lcdFrame);
    if (T) {
      const p = T._torivel_lcd();
      const levels = T.HEAPU8.subarray(p, p + 320 * 240);
      for (let i = 0; i < levels.length; ++i) {
        const g = 255 - 17 * (levels[i] & 15);
        d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = g;
        d[4 * i + 3] = 255;
      }
    } else {
      d.fill(255);
    }
    this.lcdCtx.putImageData(this.lcdImage, 0, 0);
    this.ctx.imageSmoothingEnabled = false;
    this.ctx.drawImage(this.lcdCanvas, l.lcd.x, l.lcd.y, l.lcd.w, l.lcd.h);
    if (failure) this.drawFailure(failure);
  }

  // The reason, where the clock would be: never a blank board.
  drawFailure(failure) {
    const l = this.layout, s = l.scale, px = 8 * s, x = l.lcd.x + 10 * s;
    let y = l.lcd.y + 12 * s;
    this.text(x, y, 11 * s, rgb(160, 20, 10), 'The clock cannot run', 'left', true);
    y += lineHeight(11 * s) + 4 * s;
    this.ctx.font = `${px}px "DejaVu Sans", sans-serif`;
    let line = '';
    for (const w of failure.split(/\s+/)) {
      const next = line ? line + ' ' + w : w;
      if (line && this.ctx.measureText(next).width > l.lcd.w - 20 * s) {
        this.text(x, y, px, rgb(30, 30, 30), line);
        y += lineHeight(px);
        line = w;
      } else {
        line = next;
      }
    }
    if (line) this.text(x, y, px, rgb(30, 30, 30), line);
  }

  drawLeds(leds) {
    const l = this.layout, s = l.scale;
    for (let w = 0; w < 2; ++w) {
      const r = l.leds[w];
      this.fill(rgb(20, 20, 20), {x: r.x - s, y: r.y - s, w: r.w + 2 * s, h: r.h + 2 * s});
      this.fill(leds & (1 << w) ? rgb(255, 40, 30) : rgb(70, 18, 16), r);
      this.text(r.x + r.w / 2, l.ledLabelY, l.labelPx, rgb(200, 200, 200), w === 0 ? 'IZQ' : 'DER', 'center', true);
    }
  }

  drawDigit(latch) {
    const l = this.layout, d = l.digit;
    const x = d.x, y = d.y, w = d.w, h = d.h, t = Math.max(2, Math.floor(9 * l.scale / 2));
    this.fill(rgb(20, 20, 20), l.digitFrame);
    const half = Math.floor(h / 2), tall = half - t - Math.floor(t / 2), t2 = Math.floor(t / 2);
    // A segment is lit while its bit is 0.
    const seg = (bit, r) => this.fill(!(latch & (1 << bit)) ? rgb(255, 40, 30) : rgb(60, 16, 14), r);
    seg(7, {x: x + t, y, w: w - 2 * t, h: t});                           // a
    seg(6, {x: x + w - t, y: y + t, w: t, h: tall});                     // b
    seg(5, {x: x + w - t, y: y + half + t2, w: t, h: tall});             // c
    seg(3, {x: x + t, y: y + h - t, w: w - 2 * t, h: t});                // d
    seg(2, {x, y: y + half + t2, w: t, h: tall});                        // e
    seg(1, {x: x + t, y: y + half - t2, w: w - 2 * t, h: t});            // g
    seg(0, {x, y: y + t, w: t, h: tall});                                // f
    seg(4, {x: x + w + Math.floor(5 * l.scale / 2), y: y + h - t, w: t, h: t});  // the point
  }

  drawButtons(held) {
    const l = this.layout;
    for (let w = 0; w < 2; ++w) {
      const r = l.buttons[w];
      this.fill(held & (1 << (BUTTON_LEFT + w)) ? rgb(150, 150, 160) : rgb(90, 90, 100), r);
      const line = lineHeight(l.labelPx);
      const top = r.y + Math.floor((r.h - 2 * line) / 2);
      this.text(r.x + r.w / 2, top, l.labelPx, rgb(235, 235, 235), w === 0 ? 'IZQ' : 'DER', 'center', true);
      this.text(r.x + r.w / 2, top + line, l.labelPx, rgb(190, 190, 120), w === 0 ? '[L]' : '[R]', 'center');
    }
  }

  drawKeypad(held) {
    const l = this.layout;
    for (let k = 0; k < 16; ++k) {
      const r = l.keys[k];
      this.fill(held & (1 << k) ? rgb(170, 170, 180) : rgb(70, 70, 80), r);
      const keyH = lineHeight(l.keyPx), roleH = KEY_ROLE[k] ? lineHeight(l.rolePx) : 0;
      const top = r.y + Math.floor((r.h - keyH - roleH) / 2);
      this.text(r.x + r.w / 2, top, l.keyPx, rgb(240, 240, 240), k.toString(16).toUpperCase(), 'center', true);
      if (!roleH) continue;
      this.ctx.font = `${l.rolePx}px "DejaVu Sans", sans-serif`;
      if (this.ctx.measureText(KEY_ROLE[k]).width <= r.w - 2)
        this.text(r.x + r.w / 2, top + keyH - l.scale, l.rolePx, rgb(190, 190, 120), KEY_ROLE[k], 'center');
    }
  }

  drawHelpAndStatus(status, word) {
    const l = this.layout;
    let y = l.help.y;
    for (const [keys, label] of HELP) {
      this.text(l.help.x, y, l.helpPx, rgb(220, 220, 160), keys, 'left', true);
      this.text(l.helpLabelX, y, l.helpPx, rgb(175, 175, 175), label);
      y += l.helpLine;
    }
    this.fill(rgb(28, 28, 32), l.status);
    const ty = l.status.y + Math.floor((l.status.h - lineHeight(l.statusPx)) / 2);
    this.text(l.lcd.x, ty, l.statusPx, rgb(220, 220, 220), status, 'left', false, '"DejaVu Sans Mono", monospace');
    if (word) this.text(l.status.x + l.status.w - l.lcd.x, ty, l.statusPx, rgb(255, 90, 70), word, 'right', true);
  }
}
