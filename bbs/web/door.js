// The door in the browser: an 80x25 terminal (xterm.js) on the board's WebSocket line. The board sends the
// door's screen as binary messages (UTF-8: it translates code page 437 itself); the page sends the keys typed as
// text messages, and the terminal's size once the line is up, as a text message of its own: a NUL, then
// "size COLUMNS ROWS".
import { Terminal } from './xterm.mjs';
import { kPcTheme } from './vga_colours.js';

const kColumns = 80, kRows = 25;
const kCellWidth = 9, kCellHeight = 16;  // the font's cell at a font size of 16 pixels

const statusText = document.getElementById('status');
const again = document.getElementById('again');

// The largest whole multiple of the cell that fits the window: every dot of the font stays whole.
function Scale() {
  const across = (window.innerWidth - 16) / (kColumns * kCellWidth);
  const down = (window.innerHeight - 80) / (kRows * kCellHeight);
  return Math.max(1, Math.floor(Math.min(across, down)));
}

await document.fonts.load(`${kCellHeight}px "Doorhost VGA"`);
const terminal = new Terminal({
  cols: kColumns,
  rows: kRows,
  fontFamily: '"Doorhost VGA", monospace',
  fontSize: kCellHeight * Scale(),
  lineHeight: 1,
  letterSpacing: 0,
  fontWeight: 'normal',
  fontWeightBold: 'normal',  // bold is the bright colours, as on a PC, not a thicker font
  drawBoldTextInBrightColors: true,
  minimumContrastRatio: 1,
  scrollback: 0,
  cursorStyle: 'underline',
  cursorBlink: true,
  theme: { ...kPcTheme, background: kPcTheme.black, foreground: kPcTheme.white, cursor: kPcTheme.white },
});
terminal.open(document.getElementById('terminal'));
window.addEventListener('resize', () => { terminal.options.fontSize = kCellHeight * Scale(); });
// For a look from the browser's console (and the board's own tests): the terminal and the line's state.
window.door = { terminal, state: 'calling' };

let line = null;

function Say(state, text, offerAgain) {
  window.door.state = state;
  statusText.textContent = text;
  again.hidden = !offerAgain;
  if (offerAgain) again.focus();
}

function Call() {
  terminal.reset();
  Say('calling', 'Calling the board…', false);
  const url = new URL('door', window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(url);
  ws.binaryType = 'arraybuffer';
  let opened = false;
  ws.onopen = () => {
    opened = true;
    ws.send(`\0size ${kColumns} ${kRows}`);
    Say('on line', 'On line. A key ends the door.', false);
    terminal.focus();
  };
  ws.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) terminal.write(new Uint8Array(event.data));
  };
  ws.onclose = (event) => {
    if (line === ws) line = null;
    if (!opened)
      Say('no line', 'The call did not go through.', true);
    else if (event.code === 1000)  // the board's word, such as "the door has ended" or "all nodes busy"
      Say('ended', event.reason ? `${event.reason[0].toUpperCase()}${event.reason.slice(1)}.` : 'The door has ended.', true);
    else if (event.code === 1001)
      Say('ended', 'The board has closed the line: it is shutting down.', true);
    else
      Say('dropped', 'The line dropped.', true);
  };
  line = ws;
}

terminal.onData((keys) => {
  if (line && line.readyState === WebSocket.OPEN) line.send(keys);
});
terminal.onBinary((bytes) => {
  if (line && line.readyState === WebSocket.OPEN) line.send(Uint8Array.from(bytes, (c) => c.charCodeAt(0)));
});
again.addEventListener('click', Call);
Call();
