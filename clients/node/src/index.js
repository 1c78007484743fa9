// Starts the system-audio-capture helper as a child process and turns its three pipes into a
// stream of audio: resolves once the helper says "ready", carries whole samples only, maps every
// way the helper can end to a typed error, and stops it by closing its standard input (which is
// also what happens when this process dies, so the helper never outlives its parent). Once the
// helper is gone, its pipes are read to their end and closed whether or not anyone reads the
// stream: a capture that has ended holds no process, pipe or handle.
import { spawn } from 'node:child_process';
import { Readable } from 'node:stream';

import { CaptureError, HelperExitError, HelperNotFoundError, PermissionError } from './errors.js';
import { findHelper } from './helper-path.js';
import { BYTES_PER_SAMPLE, converterFor, SAMPLE_RATE, SampleAligner } from './samples.js';
import { StatusLines } from './status-lines.js';

export { CaptureError, HelperExitError, HelperNotFoundError, PermissionError } from './errors.js';
export { SAMPLE_RATE } from './samples.js';

// The helper ends at once when its standard input closes; this bound only matters for a helper
// that hangs.
const DEFAULT_STOP_TIMEOUT_MS = 2000;

// What the stream holds for a parent that reads slowly before the pipe (and then the helper's own
// buffer) takes over: about one second of audio in any format, plus at most the one chunk that
// crossed the mark (a pipe hands over up to 64 KiB, 1.4 s, at a time). The stream's own marks
// are no lower, so that they never hold back what this mark allows.
const QUEUED_BYTES_LIMIT = SAMPLE_RATE * BYTES_PER_SAMPLE;
const BYTE_HIGH_WATER_MARK = QUEUED_BYTES_LIMIT;
const ARRAY_HIGH_WATER_MARK = 16;

// Failures of spawn that mean "there is no runnable file at that path".
const NOT_RUNNABLE = new Set([
  'ENOENT',
  'EACCES',
  'ENOTDIR',
  'EISDIR',
  'ENOEXEC',
  'EPERM',
  'ELOOP',
]);

/**
 * Starts a capture; resolves once the helper reports "ready".
 * @param {import('./index.js').StartCaptureOptions} [options]
 */
export function startCapture(options = {}) {
  const { helperPath, args = [], format = 'buffer', signal } = options;
  let convert;
  try {
    convert = converterFor(format);
    if (!Array.isArray(args)) throw new TypeError('args must be an array of strings');
  } catch (error) {
    return Promise.reject(error);
  }
  if (signal?.aborted) return Promise.reject(abortReason(signal));
  let helper;
  try {
    helper = findHelper(helperPath);
  } catch (error) {
    return Promise.reject(error);
  }
  return new Promise((resolve, reject) => {
    // eslint-disable-next-line no-new
    new Capture({
      helperPath: helper.path,
      searched: helper.source,
      args,
      format,
      convert,
      signal,
      resolve,
      reject,
    });
  });
}

class Capture {
  #child;
  #stream;
  #status;
  #format;
  #signal;
  #onAbort;

  #resolveStart;
  #rejectStart;
  #startSettled = false;
  #isReady = false;
  #abortReason;

  #exit = null;
  #exited;
  #onExit;
  #stdoutClosed = false;
  #stderrClosed = false;
  #finished = false;

  #stopPromise = null;
  #killedByUs = false;
  #pendingFailure = null;
  #bytesDelivered = 0;
  #bytesQueued = 0;

  // Settled once the helper has exited and both of its pipes have closed.
  #released;
  #onReleased;
  #outcome = null; // { exit } or { failure }, once released
  #closed = null;
  #settleClosed = null;

  constructor({ helperPath, searched, args, format, convert, signal, resolve, reject }) {
    this.#format = format;
    this.#resolveStart = resolve;
    this.#rejectStart = reject;
    this.#exited = new Promise((done) => {
      this.#onExit = done;
    });
    this.#released = new Promise((done) => {
      this.#onReleased = done;
    });
    this.#stream = new AudioStream(format, {
      wantMore: () => this.#resumeBelowLimit(),
      delivered: (chunk) => {
        this.#countDelivered(chunk);
        // The stream asks for more only after a push; a pipe paused at the limit, with nothing
        // pushed since, resumes as the reader takes what is queued.
        this.#resumeBelowLimit();
      },
      afterDelivered: () => {
        if (this.#pendingFailure !== null) process.nextTick(() => this.#failIfDrained());
      },
      destroyed: () => this.#streamDestroyed(),
    });
    this.#status = new StatusLines(() => this.#ready());

    try {
      this.#child = spawn(helperPath, args, { stdio: ['pipe', 'pipe', 'pipe'], windowsHide: true });
    } catch (error) {
      this.#failStart(spawnFailure(helperPath, searched, error));
      return;
    }
    const child = this.#child;
    child.on('error', (error) => {
      // Only a failed spawn matters; a failed kill of a process that is gone anyway does not.
      if (child.pid === undefined) this.#failStart(spawnFailure(helperPath, searched, error));
    });
    if (child.pid === undefined) return; // the spawn failed; its error event follows

    child.on('exit', (code, exitSignal) => {
      this.#exit = { code, signal: exitSignal };
      this.#onExit();
      this.#signal?.removeEventListener('abort', this.#onAbort);
      // What the helper wrote before it went is finite: it goes into the stream whether or not
      // anyone reads (the pipe is never paused again), so that the pipe reaches its end and
      // closes.
      child.stdout.resume();
      this.#settle();
    });
    // Writing nothing, the only error here is the pipe closing under a helper that has gone.
    child.stdin.on('error', () => {});

    const aligner = new SampleAligner();
    child.stdout.on('data', (chunk) => {
      const whole = aligner.take(chunk);
      if (whole.length === 0 || this.#stream.destroyed) return;
      this.#bytesQueued += whole.length;
      const wantsMore = this.#stream.push(convert(whole));
      if ((!wantsMore || this.#bytesQueued >= QUEUED_BYTES_LIMIT) && this.#exit === null) {
        child.stdout.pause();
      }
    });
    child.stdout.on('error', () => {});
    child.stdout.on('close', () => {
      this.#stdoutClosed = true;
      this.#settle();
    });

    child.stderr.on('data', (chunk) => this.#status.write(chunk));
    child.stderr.on('error', () => {});
    child.stderr.on('close', () => {
      this.#status.end();
      this.#stderrClosed = true;
      this.#settle();
    });

    if (signal) {
      this.#signal = signal;
      this.#onAbort = () => this.#abort(abortReason(signal));
      signal.addEventListener('abort', this.#onAbort, { once: true });
    }
  }

  /** The audio as a Readable: Buffers, or Int16Arrays / Float32Arrays in object mode. */
  get stream() {
    return this.#stream;
  }

  /**
   * Whole samples handed to the reader so far, counting the chunk being handled: the first
   * sample of that chunk was captured (samplesRead - chunk's samples) / 24000 s after the start.
   */
  get samplesRead() {
    return Math.floor(this.#bytesDelivered / BYTES_PER_SAMPLE);
  }

  /**
   * Stops the capture: closes the helper's standard input, waits for it to exit (killing it after
   * `timeoutMs`) and resolves with how it ended once it is gone and its pipes are closed. The
   * stream ends after the audio that was already on its way, which it keeps for a reader until
   * read. Safe to call more than once, and after the helper has ended.
   */
  stop({ timeoutMs = DEFAULT_STOP_TIMEOUT_MS } = {}) {
    if (this.#stopPromise === null) this.#stopPromise = this.#stopHelper(timeoutMs);
    return this.#stopPromise;
  }

  /**
   * Settles when the capture has ended, however it ends (stop(), an abort, the helper's own
   * end), once the helper is gone and its pipes are closed: resolves with how the helper ended,
   * or rejects with the failure. A failure that this promise is awaited for is never an
   * unhandled `error` event of the stream.
   */
  get closed() {
    if (this.#closed === null) {
      this.#closed = new Promise((resolve, reject) => {
        this.#settleClosed = () =>
          this.#outcome.failure
            ? reject(this.#outcome.failure)
            : resolve({ ...this.#outcome.exit });
      });
      if (this.#outcome !== null) this.#settleClosed();
    }
    return this.#closed;
  }

  [Symbol.asyncIterator]() {
    return this.#stream[Symbol.asyncIterator]();
  }

  /** `await using capture = await startCapture()` stops it when the scope ends. */
  async [Symbol.asyncDispose ?? Symbol.for('nodejs.asyncDispose')]() {
    await this.stop();
  }

  // Listeners go to the stream itself, so that a failure is one event wherever it is heard.
  on(event, listener) {
    this.#stream.on(event, listener);
    return this;
  }

  once(event, listener) {
    this.#stream.once(event, listener);
    return this;
  }

  off(event, listener) {
    this.#stream.off(event, listener);
    return this;
  }

  async #stopHelper(timeoutMs) {
    if (this.#exit === null) {
      this.#child.stdin.destroy();
      const timer = setTimeout(() => {
        if (this.#exit === null && this.#child.kill('SIGKILL')) this.#killedByUs = true;
      }, timeoutMs);
      await this.#exited;
      clearTimeout(timer);
    }
    await this.#released;
    return { ...this.#exit };
  }

  #ready() {
    if (this.#startSettled || this.#abortReason !== undefined) return;
    this.#startSettled = true;
    this.#isReady = true;
    this.#resolveStart(this);
  }

  #abort(reason) {
    if (!this.#startSettled) this.#abortReason = reason;
    void this.stop();
  }

  #failStart(error) {
    if (this.#startSettled) return;
    this.#startSettled = true;
    this.#signal?.removeEventListener('abort', this.#onAbort);
    this.#stream.destroy();
    this.#rejectStart(error);
  }

  // Runs on every end event; acts once the helper's exit and what it said are both known (and,
  // after "ready", once every byte of audio it wrote is in the stream).
  #settle() {
    if (this.#finished || this.#exit === null || !this.#stderrClosed) return;
    if (!this.#startSettled) {
      this.#finished = true;
      const error =
        this.#abortReason !== undefined
          ? this.#abortReason
          : (this.#failure() ?? new HelperExitError(this.#exit.code, null, this.#status.text));
      this.#failStart(error);
      this.#child.stdout.destroy();
      return;
    }
    if (!this.#stdoutClosed) return;
    this.#finished = true;
    const failure = this.#failure();
    this.#outcome = { exit: this.#exit, failure };
    this.#settleClosed?.();
    this.#onReleased();
    if (this.#stream.destroyed) return;
    if (failure === null) {
      this.#stream.push(null);
    } else {
      // The audio captured before the failure is still the parent's: the error follows it.
      this.#pendingFailure = failure;
      this.#failIfDrained();
    }
  }

  // What the exit means under the helper's contract; null for an end that is no failure.
  #failure() {
    const { code, signal } = this.#exit;
    const description = this.#status.description;
    if (code === 2) return new PermissionError(description ?? 'permission');
    if (code === 3) return new CaptureError(description ?? '');
    if (code === 0 || this.#killedByUs) return null;
    return new HelperExitError(code, signal, this.#status.text);
  }

  #failIfDrained() {
    if (this.#pendingFailure === null || this.#stream.destroyed) return;
    if (this.#stream.readableLength > 0) return;
    const failure = this.#pendingFailure;
    this.#pendingFailure = null;
    // Whoever awaits `closed` has the failure there; the stream still ends with it, for readers.
    if (this.#closed !== null && this.#stream.listenerCount('error') === 0) {
      this.#stream.once('error', () => {});
    }
    this.#stream.destroy(failure);
  }

  #resumeBelowLimit() {
    if (this.#bytesQueued < QUEUED_BYTES_LIMIT) this.#child?.stdout?.resume();
  }

  #countDelivered(chunk) {
    const bytes = this.#format === 'buffer' ? chunk.length : chunk.length * BYTES_PER_SAMPLE;
    this.#bytesDelivered += bytes;
    this.#bytesQueued -= bytes;
  }

  // The parent is done with the audio (destroyed the stream, or left a for-await loop early): the
  // helper has nobody to capture for.
  #streamDestroyed() {
    if (!this.#isReady) return;
    this.#child.stdout.destroy();
    if (this.#exit === null) void this.stop();
  }
}

// The audio, fed by the helper's standard output with backpressure: a full stream pauses the
// pipe, and a read resumes it.
class AudioStream extends Readable {
  #hooks;

  constructor(format, hooks) {
    const objectMode = format !== 'buffer';
    super({
      objectMode,
      highWaterMark: objectMode ? ARRAY_HIGH_WATER_MARK : BYTE_HIGH_WATER_MARK,
    });
    this.#hooks = hooks;
  }

  _read() {
    this.#hooks.wantMore();
  }

  _destroy(error, callback) {
    this.#hooks.destroyed();
    callback(error);
  }

  // Every chunk a reader receives goes out as a "data" event (flowing, paused and async
  // iteration alike): the one place to count what has been handed over.
  emit(event, ...args) {
    if (event !== 'data') return super.emit(event, ...args);
    this.#hooks.delivered(args[0]);
    const result = super.emit(event, ...args);
    this.#hooks.afterDelivered();
    return result;
  }
}

function spawnFailure(helperPath, searched, error) {
  if (!NOT_RUNNABLE.has(error.code)) return error;
  return new HelperNotFoundError(helperPath, error, searched);
}

function abortReason(signal) {
  return signal.reason ?? new DOMException('The capture was aborted', 'AbortError');
}

/**
 * The helper that `startCapture` runs when no `helperPath` is given (see findHelper); throws
 * HelperNotFoundError when nothing names one.
 */
export function defaultHelperPath() {
  return findHelper(undefined).path;
}
