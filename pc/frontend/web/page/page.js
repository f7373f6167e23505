// The page around the program: it loads apply (apply.js, apply.wasm), starts it on a click or a
// key (a browser lets sound start only after one), steps it, and keeps what the page frontend
// asks for at each frame: the keys, the focus lost, the output's size. The program's frontend
// calls out to Module.page inside a step.
//
// The address may carry:   ?script=TEXT      a key script in the headless format
//                          &clock=emulated   as fast as possible, as headless (for tests)
//                          &aspect=4:3       the 4:3 shape instead of square pixels
//                          &opl=woody        the chip's other emulation, as apply's --opl
// and window.applyPage.start({script, clock, aspect, opl}) starts a run the same way.
'use strict';
(() => {
  const kWidth = 720, kHeight = 400, kRowBytes = kWidth * 4;
  const kRate = 49716;  // the chip's sample rate, at which the audio context runs
  const kLastFileKey = 'apply.lastFile';

  const output = document.getElementById('output');
  const canvas = document.getElementById('screen');
  const startButton = document.getElementById('start');
  const statusLine = document.getElementById('status');
  const filesLine = document.getElementById('files');
  const context2d = canvas.getContext('2d', {alpha: false});
  const image = context2d.createImageData(kWidth, kHeight);
  context2d.fillRect(0, 0, kWidth, kHeight);

  const params = new URLSearchParams(location.search);
  const defaults = {script: params.get('script') || '', clock: params.get('clock') || 'wall',
                    aspect: params.get('aspect') || '1:1', opl: params.get('opl') || ''};

  let module = null;
  let running = false, started = false, endAsked = false;
  let crt = defaults.aspect === '4:3';
  let resized = true;
  let held = 0;  // captures the page still holds
  const keys = [];

  const api = {
    ready: null,          // resolves once the program is loaded
    exitCode: null,       // once the run has ended
    frames: 0,            // frames presented
    steps: {frames: 0, sleeps: 0},  // the steps that ended at a frame, and before a wait
    emulatedMs: 0,        // the emulated time of the last one
    firstPictureMs: null, // performance.now() of the first frame with anything on it
    files: [],            // {name, bytes} the program left, in order
    handed: null,         // emulated clock: every sample handed to the worklet (Float32Array chunks)
    sampleCount: 0,
    // A script's shot or text: {kind, name, text, canvas}; the run goes on once this returns
    // (or its promise settles). By default the capture is offered for download.
    onCapture: offerCapture,
    start,
    end() { endAsked = true; },
    soundState() { return sound.context ? sound.context.state : 'none'; },
  };
  window.applyPage = api;

  // ---- sound ----
  const sound = {
    context: null,
    node: null,
    async open() {
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) return;
      try {
        this.context = new AudioContextClass({sampleRate: kRate, latencyHint: 'interactive'});
        await this.context.audioWorklet.addModule('audio.js');
        this.node = new AudioWorkletNode(this.context, 'pc-sound', {numberOfInputs: 0, outputChannelCount: [1]});
        this.node.connect(this.context.destination);
        if (document.hidden) this.context.suspend();
      } catch (e) {
        note('no sound: ' + e.message);
        this.node = null;
      }
    },
    hand(samples) {
      const chunk = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) chunk[i] = samples[i] / 32768;
      api.sampleCount += chunk.length;
      if (api.handed) api.handed.push(chunk.slice());
      if (this.node) this.node.port.postMessage(chunk, [chunk.buffer]);
    },
    hold(on) {
      if (!this.context) return;
      if (on) this.context.suspend(); else this.context.resume();
    },
  };

  // ---- what the program calls ----
  const page = {
    present(rgba, first, end, ms) {
      api.emulatedMs = ms;
      api.frames++;
      if (first >= end) return;
      image.data.set(rgba.subarray(first * kRowBytes, end * kRowBytes), first * kRowBytes);
      context2d.putImageData(image, 0, 0, 0, first, kWidth, end - first);
      if (api.firstPictureMs === null && shows(rgba, first, end)) api.firstPictureMs = performance.now();
    },
    audio(samples) { sound.hand(samples); },
    nextKey() { return keys.shift(); },
    takeResize() {
      const was = resized;
      resized = false;
      return was;
    },
    outputWidth() { return Math.floor(output.clientWidth * devicePixelRatio); },
    outputHeight() { return Math.floor(output.clientHeight * devicePixelRatio); },
    place(x, y, w, h) {
      const r = devicePixelRatio;
      Object.assign(canvas.style, {left: x / r + 'px', top: y / r + 'px', width: w / r + 'px', height: h / r + 'px'});
    },
    capture(kind, name, text) {
      held++;
      Promise.resolve()
        .then(() => api.onCapture({kind, name, text, canvas}))
        .catch((e) => note('capture ' + name + ': ' + e.message))
        .finally(() => {
          if (--held === 0) pump();
        });
    },
    offer(name, bytes) { offerFile(name, bytes, 'saved'); },
    endAsked() { return endAsked; },
    refused(message) { note('cannot start: ' + message); },
    note,
  };

  function shows(rgba, first, end) {  // any pixel that is not black
    for (let i = first * kRowBytes; i < end * kRowBytes; i += 4) {
      if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return true;
    }
    return false;
  }

  function note(text) { statusLine.textContent = text; }

  // ---- files ----
  // A link to download bytes under name. kind: 'saved' (a file the program left: kept in the
  // browser's storage as the last one), 'kept' (that one, on a later visit) or 'capture'.
  function offerFile(name, bytes, kind) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.download = name;
    link.textContent = (kind === 'kept' ? 'Last saved: ' : 'Download ') + name;
    for (const old of filesLine.querySelectorAll('a')) {
      if (old.download === name) old.remove();
    }
    filesLine.append(link);
    if (kind !== 'saved') return;
    api.files.push({name, bytes});
    try {
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      localStorage.setItem(kLastFileKey, JSON.stringify({name, data: btoa(text)}));
    } catch (e) {
      note('the browser keeps no copy of ' + name + ': ' + e.message);
    }
  }

  function lastFile() {
    try {
      const kept = JSON.parse(localStorage.getItem(kLastFileKey) || 'null');
      if (!kept) return null;
      return {name: kept.name, bytes: Uint8Array.from(atob(kept.data), (c) => c.charCodeAt(0))};
    } catch (e) {
      return null;
    }
  }

  function offerCapture(c) {
    if (c.kind === 'text') {
      offerFile(c.name, new TextEncoder().encode(c.text), 'capture');
      return null;
    }
    return new Promise((resolve) => c.canvas.toBlob((blob) => {
      blob.arrayBuffer().then((b) => offerFile(c.name, new Uint8Array(b), 'capture')).finally(resolve);
    }, 'image/png'));
  }

  // ---- keys, focus, size ----
  // What stays the browser's: keys with the Meta (Windows, Command) key, F11 (full screen),
  // F12 (developer tools), Ctrl with a letter or digit (the browser's shortcuts; the PC gets
  // the keys too). Alt+Enter makes the page full screen, as it does the window.
  function browsers(e) {
    return e.metaKey || e.code === 'F11' || e.code === 'F12' ||
           (e.ctrlKey && /^(Key|Digit)/.test(e.code));
  }

  function onKey(e, down) {
    if (!started) {
      if (down && !browsers(e) && !e.repeat) {
        e.preventDefault();
        start();
      }
      return;
    }
    if (!running) return;
    if (down && e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    keys.push({code: e.code, kind: down ? (e.repeat ? 2 : 1) : 3, ctrl: e.ctrlKey});
    if (!browsers(e)) e.preventDefault();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else output.requestFullscreen().catch(() => {});
  }

  function placeBetweenRuns() {
    if (!module || running) return;
    const out = module._malloc(16);
    module._web_place(crt ? 1 : 0, page.outputWidth(), page.outputHeight(), out);
    const [x, y, w, h] = module.HEAP32.subarray(out >> 2, (out >> 2) + 4);
    module._free(out);
    page.place(x, y, w, h);
  }

  document.addEventListener('keydown', (e) => onKey(e, true));
  document.addEventListener('keyup', (e) => onKey(e, false));
  window.addEventListener('blur', () => { if (running) keys.push({kind: 4}); });
  window.addEventListener('resize', () => {
    resized = true;
    placeBetweenRuns();
  });
  document.addEventListener('visibilitychange', () => {
    sound.hold(document.hidden);
    if (!document.hidden) pump();
  });
  startButton.addEventListener('click', () => start());

  // ---- the run ----
  // The page steps the machine from its own loop: each step runs the program to its next frame
  // or until it is ahead of the wall clock. On the wall clock the page then waits as the step
  // says, but for no less than about a frame of the VGA's: each wake of the page costs the
  // browser a task, and the machine, a little behind, catches up at the next one (by a frame
  // or two, far less than the sound's queue holds). On the emulated clock it steps on for a
  // slice of time and then lets the browser have its turn. A hidden tab, or a capture the page
  // still holds, is no time to step.
  const kSliceMs = 10;
  const kLeastWaitMs = 14;
  const kFrame = 0, kSleep = 1;
  let emulated = false, timer = null, finished = null;
  const turn = new MessageChannel();  // a turn with no timer's delay
  turn.port1.onmessage = () => pump();

  function schedule(ms) {
    if (timer !== null) return;
    if (ms > 0) {
      timer = setTimeout(() => {
        timer = null;
        pump();
      }, ms);
    } else {
      timer = true;
      turn.port2.postMessage(null);
    }
  }

  function pump() {
    if (timer === true) timer = null;
    if (!running || document.hidden || held > 0 || timer !== null) return;
    const until = performance.now() + kSliceMs;
    for (;;) {
      module._web_step();
      const step = module._web_stepped();
      if (step === kSleep) {
        api.steps.sleeps++;
        return schedule(Math.max(kLeastWaitMs, module._web_sleep_ms()));
      }
      if (step !== kFrame) return finish();
      api.steps.frames++;
      if (held > 0) return;  // the capture's release steps on
      if (performance.now() >= until) return schedule(0);
    }
  }

  function finish() {
    running = false;
    finished(module._web_finish());
  }

  function cString(text) {  // in the program's memory; the caller frees it
    const bytes = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(bytes);
    module.stringToUTF8(text, at, bytes);
    return at;
  }

  async function start(options = {}) {
    if (started) throw new Error('the program runs once a page');
    started = true;
    startButton.hidden = true;
    const o = Object.assign({}, defaults, options);
    crt = o.aspect === '4:3';
    emulated = o.clock === 'emulated';
    if (emulated) api.handed = [];
    await api.ready;
    await sound.open();
    canvas.focus();
    note(emulated ? 'Running on the emulated clock' : 'Running');
    const script = cString(o.script), opl = cString(o.opl);
    const refused = module._web_start(script, emulated ? 1 : 0, crt ? 1 : 0, opl);
    module._free(script);
    module._free(opl);
    const code = refused ? refused : await new Promise((resolve) => {
      finished = resolve;
      running = true;
      pump();
    });
    api.exitCode = code;
    if (statusLine.textContent.startsWith('Running')) note('The program has ended (exit code ' + code + ')');
    return code;
  }

  const kept = lastFile();
  if (kept) offerFile(kept.name, kept.bytes, 'kept');
  api.ready = createApply({page}).then((m) => {
    module = m;
    placeBetweenRuns();
    if (!started) note('Ready: click or press a key to start');
    return m;
  }, (e) => {
    note('cannot load the program: ' + e);
    throw e;
  });
})();
