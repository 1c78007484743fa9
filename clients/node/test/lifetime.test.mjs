// How a capture ends: stop() while streaming, a helper that does not go on its own, abort
// signals before and after "ready", a reader that leaves early, a reader that never reads, and a
// parent that is killed; and how much a reader that falls behind finds waiting.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { SAMPLE_RATE, startCapture } from '../src/index.js';
import { FORMATS } from '../src/samples.js';
import {
  childrenOf,
  childWith,
  isRunning,
  fileScratch,
  simBinary,
  steadyEvents,
  waitUntilEnded,
} from './support/helpers.mjs';

const sim = simBinary();
const scratch = fileScratch();
const fixture = (name) => fileURLToPath(new URL(`./fixtures/${name}`, import.meta.url));

// Audio for several seconds, in small chunks: a capture that is still streaming when stopped.
const streaming = () => scratch.scenario({ events: steadyEvents(1000, 240, 5) });
// Audio several times faster than real time, for seconds: more than the stream, the pipe and the
// helper hold for a reader that does not keep up.
const fastStreaming = () => scratch.scenario({ events: steadyEvents(300, 2400, 5) });

afterEach(() => {
  assert.deepEqual(childrenOf(), [], 'a helper was left running');
});

describe('stop()', () => {
  test('while streaming: the helper exits on its own and the stream ends', async () => {
    const capture = await startCapture({ helperPath: sim, args: streaming() });
    let received = 0;
    let stopped;
    for await (const chunk of capture) {
      received += chunk.length / 2;
      assert.equal(capture.samplesRead, received);
      if (received >= 2400 && !stopped) stopped = capture.stop();
    }
    assert.deepEqual(await stopped, { code: 0, signal: null });
    assert.equal(capture.samplesRead, received);
    // Called again, and after the end: the same answer at once.
    assert.deepEqual(await capture.stop(), { code: 0, signal: null });
  });

  test('kills a helper that does not end within the bound, and the stream just ends', async () => {
    const capture = await startCapture({ helperPath: fixture('ignores-stdin.sh') });
    const ended = once(capture.stream, 'end');
    capture.stream.resume();
    assert.deepEqual(await capture.stop({ timeoutMs: 200 }), { code: null, signal: 'SIGKILL' });
    await ended;
  });

  test('a reader that leaves its loop early stops the helper', async () => {
    const args = streaming();
    const capture = await startCapture({ helperPath: sim, args });
    const helper = childWith(args[0]);
    for await (const chunk of capture) {
      assert.ok(chunk.length > 0);
      break;
    }
    assert.ok(await waitUntilEnded(helper, 5000), 'the helper still runs');
    assert.deepEqual(await capture.stop(), { code: 0, signal: null });
  });
});

describe('an abort signal', () => {
  test('already aborted: the start rejects with its reason and starts nothing', async () => {
    const reason = new Error('not now');
    await assert.rejects(
      startCapture({ helperPath: sim, args: streaming(), signal: AbortSignal.abort(reason) }),
      (error) => error === reason,
    );
    assert.deepEqual(childrenOf(), []);
  });

  test('during start-up: rejects with an AbortError once the helper is gone', async () => {
    const args = streaming();
    const controller = new AbortController();
    const started = startCapture({ helperPath: sim, args, signal: controller.signal });
    // The helper runs, and no "ready" can have been read yet: this is the middle of the start.
    const helper = childWith(args[0]);
    controller.abort();
    await assert.rejects(started, { name: 'AbortError' });
    assert.ok(!isRunning(helper), 'the helper outlived the rejected start');
  });

  test('after "ready": stops the capture', async () => {
    const controller = new AbortController();
    const capture = await startCapture({
      helperPath: sim,
      args: streaming(),
      signal: controller.signal,
    });
    const ended = once(capture.stream, 'end');
    capture.stream.resume();
    controller.abort();
    await ended;
    assert.deepEqual(await capture.stop(), { code: 0, signal: null });
  });
});

test('a parent that is killed takes its helper with it', async () => {
  const args = streaming();
  const parent = spawn(process.execPath, [fixture('capture-and-wait.mjs'), sim, ...args], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [line] = await once(parent.stdout, 'data');
  assert.equal(line.toString(), 'ready\n');
  const helper = childWith(args[0], parent.pid);

  parent.kill('SIGKILL');
  await once(parent, 'exit');
  assert.ok(await waitUntilEnded(helper, 5000), 'the helper outlived its parent');
});

describe('a capture nobody reads, when it ends, leaves nothing open', () => {
  // What this process holds: its file descriptors and the handles that keep it alive (a handle
  // being closed, CloseReq, is on its way out).
  const held = () => ({
    fds: readdirSync('/proc/self/fd').length,
    resources: process
      .getActiveResourcesInfo()
      .filter((name) => name !== 'CloseReq')
      .sort(),
  });
  // Whether `now` holds anything that `before` did not (what earlier tests left may close
  // meanwhile, and is no concern here).
  function holdsMore(now, before) {
    const count = (names, name) => names.filter((n) => n === name).length;
    return (
      now.fds > before.fds ||
      now.resources.some((name) => count(now.resources, name) > count(before.resources, name))
    );
  }
  // Closing a handle completes a turn of the event loop after its last event.
  async function heldOnceSettled(before) {
    for (let i = 0; i < 50 && holdsMore(held(), before); i++) await sleep(20);
    return held();
  }
  // A bound that only a capture that never ends reaches (it ends in milliseconds).
  const CLOSE_BOUND_MS = 5000;
  async function withinBound(promise) {
    let timer;
    const bound = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('the capture never closed')), CLOSE_BOUND_MS);
    });
    try {
      return await Promise.race([promise, bound]);
    } finally {
      clearTimeout(timer);
    }
  }

  const endings = [
    {
      // Long enough for the stream, the pipe and the helper's own buffer to fill.
      name: 'unread for 3 s, then stopped',
      async end(capture) {
        await sleep(3000);
        return capture.stop();
      },
    },
    {
      name: 'unread for 1 s, then aborted',
      async end(_capture, controller) {
        await sleep(1000);
        controller.abort();
      },
    },
  ];
  for (const format of FORMATS) {
    for (const { name, end } of endings) {
      test(`${format}: ${name}`, async () => {
        const before = held();
        const controller = new AbortController();
        const capture = await startCapture({
          helperPath: sim,
          args: fastStreaming(),
          format,
          signal: controller.signal,
        });
        const [, exit] = await withinBound(Promise.all([end(capture, controller), capture.closed]));
        assert.deepEqual(exit, { code: 0, signal: null });
        const after = await heldOnceSettled(before);
        assert.ok(
          !holdsMore(after, before),
          `before ${JSON.stringify(before)}, after ${JSON.stringify(after)}`,
        );
        // What the helper wrote before it went is still there for a reader, and then the end.
        let samples = 0;
        for await (const chunk of capture)
          samples += format === 'buffer' ? chunk.length / 2 : chunk.length;
        assert.ok(samples > 0);
      });
    }
  }
});

test('Symbol.asyncDispose stops the capture', async () => {
  const args = streaming();
  const capture = await startCapture({ helperPath: sim, args });
  const helper = childWith(args[0]);
  await capture[Symbol.asyncDispose]();
  assert.ok(!isRunning(helper), 'the helper outlived the disposal');
  assert.deepEqual(await capture.closed, { code: 0, signal: null });
});

describe('a reader that falls behind finds about a second queued, in every format', () => {
  // The most one read of the pipe hands over at once (64 KiB), beyond the second.
  const ONE_PIPE_READ = 32768;
  const samplesIn = (chunk) => (Buffer.isBuffer(chunk) ? chunk.length / 2 : chunk.length);
  for (const format of FORMATS) {
    test(format, async () => {
      // The reader takes one chunk now and then.
      const capture = await startCapture({ helperPath: sim, args: fastStreaming(), format });
      for (let i = 0; i < 6; i++) {
        await sleep(300);
        capture.stream.read();
      }
      await sleep(300);
      let queued = 0;
      for (let chunk; (chunk = capture.stream.read()) !== null;) queued += samplesIn(chunk);
      await capture.stop();
      assert.ok(
        queued >= SAMPLE_RATE / 2,
        `only ${queued} samples queued: the test did not fill it`,
      );
      assert.ok(queued <= SAMPLE_RATE + ONE_PIPE_READ, `${queued} samples queued`);
    });
  }
});
