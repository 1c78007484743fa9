// Reads the helper's standard error: "ready", or one "error:" line that is always the last thing
// written. The description after "error:" is the system's own text and may itself span several
// lines, so everything from "error:" to the end of the stream belongs to it.
import { StringDecoder } from 'node:string_decoder';

// Enough for any status line and a few screens of diagnostics, never unbounded memory.
const KEPT_CHARACTERS = 64 * 1024;

export class StatusLines {
  #decoder = new StringDecoder('utf8');
  #onReady;
  #line = '';
  #description = null;
  #text = '';

  /** @param {() => void} onReady called once, when the "ready" line is complete */
  constructor(onReady) {
    this.#onReady = onReady;
  }

  /** @param {Buffer} chunk */
  write(chunk) {
    this.#take(this.#decoder.write(chunk));
  }

  end() {
    this.#take(this.#decoder.end());
    if (this.#description === null && this.#line.startsWith('error:')) {
      this.#description = this.#line.slice('error:'.length);
    }
  }

  /** The description of the error line (without its final line feed), or null if none came. */
  get description() {
    return this.#description === null ? null : this.#description.replace(/\n$/, '');
  }

  /** Everything written, up to a bound (the most recent part). */
  get text() {
    return this.#text;
  }

  #take(text) {
    if (!text) return;
    this.#text = keepTail(this.#text + text);
    if (this.#description !== null) {
      this.#description = keepHead(this.#description + text);
      return;
    }
    this.#line += text;
    let end;
    while ((end = this.#line.indexOf('\n')) >= 0) {
      const line = this.#line.slice(0, end);
      if (line.startsWith('error:')) {
        this.#description = keepHead(this.#line.slice('error:'.length));
        this.#line = '';
        return;
      }
      this.#line = this.#line.slice(end + 1);
      if (line === 'ready') this.#onReady();
    }
    this.#line = keepTail(this.#line);
  }
}

function keepTail(text) {
  return text.length > KEPT_CHARACTERS ? text.slice(-KEPT_CHARACTERS) : text;
}

function keepHead(text) {
  return text.length > KEPT_CHARACTERS ? text.slice(0, KEPT_CHARACTERS) : text;
}
