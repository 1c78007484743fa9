import type { Readable } from 'node:stream';

/** Samples per second of the audio: mono, 16-bit, continuous. */
export declare const SAMPLE_RATE: 24000;

/** What each chunk is: little-endian PCM16 bytes, 16-bit integers, or floats in −1…1. */
export type SampleFormat = 'buffer' | 'int16' | 'float32';

/** The chunk type that a sample format gives. */
export type ChunkOf<F extends SampleFormat> = F extends 'int16'
  ? Int16Array
  : F extends 'float32'
    ? Float32Array
    : Buffer;

export interface StartCaptureOptions<F extends SampleFormat = 'buffer'> {
  /**
   * The helper binary. Unless given: $SYSTEM_AUDIO_CAPTURE_HELPER, else the platform package
   * (@system-audio-capture/<platform>-<arch>). A bare name is looked up on PATH.
   */
  helperPath?: string;
  /** Arguments for the helper (the product takes none; the simulated platform takes a scenario). */
  args?: readonly string[];
  /** Chunk type; 'buffer' unless given. */
  format?: F;
  /** Aborting before "ready" rejects the start with the signal's reason; after it, stops. */
  signal?: AbortSignal;
}

/** How the helper ended. */
export interface HelperExit {
  /** Exit code, or null when a signal ended it. */
  code: number | null;
  /** The signal's name, or null when it exited. */
  signal: NodeJS.Signals | null;
}

export interface StopOptions {
  /** How long to wait for the helper to exit before killing it; 2000 ms unless given. */
  timeoutMs?: number;
}

/** A failure after "ready", as the `error` event delivers it. */
export type CaptureFailure = PermissionError | CaptureError | HelperExitError;

export interface Capture<Chunk = Buffer> extends AsyncIterable<Chunk>, AsyncDisposable {
  /** The audio as a Readable with backpressure (object mode for typed-array formats). */
  readonly stream: Readable;
  /** Whole samples handed to the reader so far, the current chunk included. */
  readonly samplesRead: number;
  /**
   * Closes the helper's stdin, waits for its exit (bounded, then kills) and resolves once it is
   * gone and its pipes are closed.
   */
  stop(options?: StopOptions): Promise<HelperExit>;
  /**
   * Settles when the capture has ended, however it ends, once the helper and its pipes are gone:
   * with how the helper ended, or rejected with the failure (which is then never an unhandled
   * `error` event).
   */
  readonly closed: Promise<HelperExit>;
  /** Stops the capture (`await using`). */
  [Symbol.asyncDispose](): Promise<void>;
  /** One event, after the audio captured before the failure. Listeners go to `stream`. */
  on(event: 'error', listener: (error: CaptureFailure) => void): this;
  on(event: 'data', listener: (chunk: Chunk) => void): this;
  on(event: 'end' | 'close', listener: () => void): this;
  once(event: 'error', listener: (error: CaptureFailure) => void): this;
  once(event: 'data', listener: (chunk: Chunk) => void): this;
  once(event: 'end' | 'close', listener: () => void): this;
  off(event: 'error', listener: (error: CaptureFailure) => void): this;
  off(event: 'data', listener: (chunk: Chunk) => void): this;
  off(event: 'end' | 'close', listener: () => void): this;
}

/**
 * Starts the helper and resolves once it reports "ready". Rejects with PermissionError,
 * CaptureError, HelperNotFoundError, HelperExitError, or the abort signal's reason.
 */
export declare function startCapture<F extends SampleFormat = 'buffer'>(
  options?: StartCaptureOptions<F>,
): Promise<Capture<ChunkOf<F>>>;

/**
 * The helper that startCapture runs when no helperPath is given; throws HelperNotFoundError
 * when nothing names one.
 */
export declare function defaultHelperPath(): string;

/** Permission to capture is missing (the helper exited with code 2). */
export declare class PermissionError extends Error {
  /** @param description the text of the helper's error line; 'permission' unless given */
  constructor(description?: string);
  readonly name: 'PermissionError';
  readonly description: string;
}

/** The capture could not start, or it stopped (the helper exited with code 3). */
export declare class CaptureError extends Error {
  /** @param description the system's own description of the failure */
  constructor(description?: string);
  readonly name: 'CaptureError';
  /** The helper's own description, unaltered (may be empty or span several lines). */
  readonly description: string;
}

/** No runnable helper at the path (not found, or not executable), or nothing names one. */
export declare class HelperNotFoundError extends Error {
  /**
   * @param helperPath where the helper was looked for
   * @param cause why nothing runs there (an error with a `code`, such as ENOENT)
   * @param searched where the path came from, for the message
   */
  constructor(helperPath: string, cause: unknown, searched?: string);
  readonly name: 'HelperNotFoundError';
  readonly helperPath: string;
}

/** The helper ended in another way: an unexpected exit code, or a signal. */
export declare class HelperExitError extends Error {
  constructor(code: number | null, signal: NodeJS.Signals | null, stderr: string);
  readonly name: 'HelperExitError';
  readonly code: number | null;
  readonly signal: NodeJS.Signals | null;
  readonly stderr: string;
}
