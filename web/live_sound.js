// Live sound through Web Audio: the board's new samples (torivel_sound, while the clock runs
// at 1x), scheduled one buffer after another. The browser lets it start only after a click or
// a key on the page.

const SOUND_RATE = 31250;  // the board's IIS frame rate; Web Audio resamples to the device's
// Some sound in hand before it starts, so the board running a little ahead or behind does not chop it.
const LEAD_SECONDS = 0.08;

export class LiveSound {
  constructor() {
    this.ctx = null;
    this.next = 0;
  }

  live() { return this.ctx !== null && this.ctx.state === 'running'; }

  // From a user's gesture.
  enable() {
    if (!this.ctx) {
      try {
        this.ctx = new AudioContext();
      } catch (e) {
        return;  // no sound here: the page stays silent
      }
    }
    if (this.ctx.state !== 'running') this.ctx.resume();
  }

  // Takes the samples the board made since the last call (always, so the board's recording is
  // read up to now) and plays them when the sound is live.
  pump(T) {
    const p = T._torivel_sound() >> 1;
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
    const now = this.ctx.currentTime;
    if (this.next < now || this.next > now + 0.5) this.next = now + LEAD_SECONDS;
    src.start(this.next);
    this.next += buffer.duration;
  }
}
