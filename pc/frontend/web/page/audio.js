// The machine's sound in the page's audio thread: the chip's samples at the machine's rate (the
// AudioContext runs at it and the browser resamples to the device), from a short queue that
// starts once 40 ms are in and takes no more beyond 150 ms, so the sound neither gaps nor lags
// behind the picture; after running dry it fills up again before going on.
const kStartSamples = Math.round(sampleRate * 0.040);
const kMostSamples = Math.round(sampleRate * 0.150);

class PcSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;  // into chunks[0]
    this.queued = 0;
    this.playing = false;
    this.port.onmessage = (e) => {
      if (this.queued > kMostSamples) return;
      this.chunks.push(e.data);
      this.queued += e.data.length;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.queued >= kStartSamples) this.playing = true;
    let i = 0;
    while (this.playing && i < out.length) {
      if (this.chunks.length === 0) {
        this.playing = false;
        break;
      }
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.queued -= n;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    out.fill(0, i);
    return true;
  }
}

registerProcessor('pc-sound', PcSound);
