// What the tests share: where the built binaries are, scenario files for the simulated platform,
// and a look at this process's children through /proc.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../..');

// The build layout may change; the binaries' names do not. An environment variable wins.
function findBinary(envName, name) {
  if (process.env[envName]) return process.env[envName];
  const found = findFile(path.join(repoRoot, 'build', 'default'), name, 4);
  if (!found) throw new Error(`${name} not found under build/default: build it, or set ${envName}`);
  return found;
}

function findFile(dir, name, depth) {
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return null;
  }
  for (const entry of entries) {
    if (entry.isFile() && entry.name === name) return path.join(dir, name);
  }
  if (depth === 0) return null;
  for (const entry of entries) {
    if (!entry.isDirectory() || entry.name === 'CMakeFiles') continue;
    const found = findFile(path.join(dir, entry.name), name, depth - 1);
    if (found) return found;
  }
  return null;
}

export const simBinary = () => findBinary('SAC_SIM_BINARY', 'system-audio-capture-sim');
export const productBinary = () => findBinary('SAC_CAPTURE_BINARY', 'system-audio-capture');

/** A folder for one test file's scenarios, removed by `remove()`. */
export function scratchDir() {
  const dir = mkdtempSync(path.join(tmpdir(), 'sac-node-'));
  let count = 0;
  return {
    dir,
    /** Writes a scenario and returns the sim's arguments for it. */
    scenario(object) {
      const file = path.join(dir, `scenario-${++count}.json`);
      writeFileSync(file, JSON.stringify(object));
      return [file];
    },
    file(name, contents, mode) {
      const file = path.join(dir, name);
      writeFileSync(file, contents, { mode });
      return file;
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

const FLOAT_MONO_24000 = {
  formatID: 1819304813, // 'lpcm'
  formatFlags: 0x9, // float, packed
  sampleRate: 24000,
  channelsPerFrame: 1,
  bitsPerChannel: 32,
};

/** A buffer event of mono float samples at 24000 Hz: one output sample per input sample. */
export function floatBuffer(samples) {
  const floats = Float32Array.from(samples);
  const hex = Buffer.from(floats.buffer).toString('hex');
  return { buffer: { format: FLOAT_MONO_24000, frames: floats.length, buffers: [{ hex }] } };
}

/** Deterministic samples in −1…1 that cover both signs and the extremes. */
export function testSignal(count, seed = 1) {
  const samples = [-1, 1, 0];
  let state = seed;
  while (samples.length < count) {
    state = (state * 1103515245 + 12345) % 2147483648;
    samples.push((state / 2147483648) * 2 - 1);
  }
  return samples.slice(0, count);
}

/** A long, steady stream: `count` buffers of `frames` samples, `gapMs` apart. */
export function steadyEvents(count, frames, gapMs) {
  const events = [];
  const buffer = floatBuffer(testSignal(frames, 7));
  for (let i = 0; i < count; i++) {
    events.push(buffer);
    if (gapMs > 0) events.push({ sleepMs: gapMs });
  }
  return events;
}

/** The live processes whose parent is `parentPid`, with their command lines. */
export function childrenOf(parentPid = process.pid) {
  const children = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const info = processInfo(Number(name));
    if (info && info.ppid === parentPid && info.state !== 'Z') children.push(info);
  }
  return children;
}

/** The one live child of `parentPid` whose command line contains `text`. */
export function childWith(text, parentPid = process.pid) {
  const found = childrenOf(parentPid).filter((child) => child.cmdline.includes(text));
  if (found.length !== 1) throw new Error(`expected one child with ${text}, found ${found.length}`);
  return found[0].pid;
}

/** Whether a process still runs (a zombie has ended; only its entry waits to be reaped). */
export function isRunning(pid) {
  const info = processInfo(pid);
  return info !== null && info.state !== 'Z';
}

/**
 * Polls until no child of ours runs with `text` in its command line (one that ended before the
 * first look counts as ended); false if one still runs after `limitMs`.
 */
export async function waitUntilNoChildWith(text, limitMs) {
  const deadline = Date.now() + limitMs;
  while (childrenOf().some((child) => child.cmdline.includes(text))) {
    if (Date.now() > deadline) return false;
    await sleep(10);
  }
  return true;
}

/** Polls until `pid` has ended; false if it still runs after `limitMs`. */
export async function waitUntilEnded(pid, limitMs) {
  const deadline = Date.now() + limitMs;
  while (isRunning(pid)) {
    if (Date.now() > deadline) return false;
    await sleep(10);
  }
  return true;
}

function processInfo(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name is in parentheses and may itself contain them.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ');
    return { pid, state: fields[0], ppid: Number(fields[1]), cmdline };
  } catch {
    return null;
  }
}

export function isExecutable(file) {
  try {
    return (statSync(file).mode & 0o111) !== 0;
  } catch {
    return false;
  }
}

/** Reads a whole capture until it ends or fails; returns the chunks and the failure. */
export async function readAll(capture) {
  const chunks = [];
  let failure = null;
  try {
    for await (const chunk of capture) chunks.push(chunk);
  } catch (error) {
    failure = error;
  }
  return { chunks, failure };
}

/** The bytes of Buffer, Int16Array or Float32Array chunks. */
export function concatBytes(chunks) {
  return Buffer.concat(
    chunks.map((chunk) => Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength)),
  );
}

/**
 * The first event of a scenario whose stop must come after "ready": the stop notice races the
 * set-up's "ready" line, and a pause lets the line go out first.
 */
export const LET_READY_GO_FIRST = { sleepMs: 100 };

/** Kills what a failed test left behind, so that the test file still ends. */
export function killLeftoverChildren() {
  for (const { pid } of childrenOf()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
}

/**
 * A scratch folder for one test file, removed after its last test, when every helper the file
 * started and left running is killed too.
 */
export function fileScratch() {
  const scratch = scratchDir();
  after(() => {
    killLeftoverChildren();
    scratch.remove();
  });
  return scratch;
}
