// Which helper a capture runs: the caller's path, then the environment variable, then the
// platform package installed beside the application, looked up when the capture starts, from
// wherever the client's code sits (installed, or bundled into the application in either format,
// or inside an Electron archive). PATH only for a bare name the caller gives.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, test } from 'node:test';

import { HelperNotFoundError, startCapture } from '../src/index.js';
import { HELPER_ENV, HELPER_NAME, platformPackage } from '../src/helper-path.js';
import { childrenOf, fileScratch, simBinary, steadyEvents } from './support/helpers.mjs';
import { bundle, installClient, installPlatformPackage } from './support/project.mjs';

const sim = simBinary();
const scratch = fileScratch();
const streaming = () => scratch.scenario({ events: steadyEvents(1000, 240, 5) });

afterEach(() => {
  assert.deepEqual(childrenOf(), [], 'a helper was left running');
});

describe('in this process', () => {
  // A folder on PATH whose system-audio-capture is the simulated platform.
  const onPath = path.join(scratch.dir, 'on-path');
  mkdirSync(onPath);
  symlinkSync(sim, path.join(onPath, HELPER_NAME));
  const missing = path.join(scratch.dir, 'not-there', HELPER_NAME);

  const saved = { env: process.env[HELPER_ENV], path: process.env.PATH };
  afterEach(() => {
    if (saved.env === undefined) delete process.env[HELPER_ENV];
    else process.env[HELPER_ENV] = saved.env;
    process.env.PATH = saved.path;
  });

  const cases = [
    { name: 'helperPath wins over the environment', helperPath: sim, env: missing, runs: true },
    { name: 'the environment variable names it', env: sim, runs: true },
    { name: 'a bare name as helperPath is looked up on PATH', helperPath: HELPER_NAME, runs: true },
    {
      name: 'the environment variable naming nothing runnable',
      env: missing,
      error: { helperPath: missing, message: new RegExp(`\\$${HELPER_ENV}`) },
    },
    {
      // This repository has no platform package installed; PATH holds a helper, unasked for.
      name: 'nothing names one: PATH is not searched, and the error says what was',
      error: {
        helperPath: `${platformPackage()}/bin/${HELPER_NAME}`,
        message: new RegExp(`\\$${HELPER_ENV}.*${platformPackage()}`),
      },
    },
  ];
  for (const { name, helperPath, env, runs, error } of cases) {
    test(name, async () => {
      if (env === undefined) delete process.env[HELPER_ENV];
      else process.env[HELPER_ENV] = env;
      process.env.PATH = `${onPath}${path.delimiter}${saved.path}`;
      const started = startCapture({ helperPath, args: streaming() });
      if (runs) {
        const capture = await started;
        assert.deepEqual(await capture.stop(), { code: 0, signal: null });
      } else {
        const failure = await started.catch((e) => e);
        assert.ok(failure instanceof HelperNotFoundError, `${failure}`);
        assert.equal(failure.helperPath, error.helperPath);
        assert.match(failure.message, error.message);
      }
    });
  }
});

describe('from an application, installed or bundled', () => {
  const BODY = `
const helper = defaultHelperPath();
startCapture({ args: process.argv.slice(2) }).then(async (capture) => {
  let samples = 0;
  for await (const chunk of capture) {
    samples += chunk.length / 2;
    if (samples >= 2400) break; // leaving the loop stops the helper
  }
  const exit = await capture.closed;
  console.log(JSON.stringify({ helper, samples, exit }));
});
`;
  const ESM_APP = `import { defaultHelperPath, startCapture } from 'system-audio-capture';\n${BODY}`;
  const CJS_APP = `const { defaultHelperPath, startCapture } = require('system-audio-capture');\n${BODY}`;

  // The application's sources, with the client installed; bundles are run from folders of
  // their own that hold the platform package only, as a packaged application ships.
  const source = path.join(scratch.dir, 'app');
  installClient(source);
  writeFileSync(path.join(source, 'app.mjs'), ESM_APP);
  writeFileSync(path.join(source, 'app.cjs'), CJS_APP);
  const sourceHelper = installPlatformPackage(source, sim);

  const shipped = (name) => path.join(scratch.dir, name);
  const cases = [
    { name: 'installed, imported as an ES module', run: () => path.join(source, 'app.mjs') },
    { name: 'installed, required as CommonJS', run: () => path.join(source, 'app.cjs') },
    ...['cjs', 'esm'].map((format) => ({
      name: `bundled by esbuild as ${format === 'cjs' ? 'CommonJS' : 'an ES module'}`,
      async run() {
        const root = shipped(`bundle-${format}`);
        const main = path.join(root, format === 'cjs' ? 'main.cjs' : 'main.mjs');
        await bundle(path.join(source, 'app.mjs'), main, format);
        return { main, helper: installPlatformPackage(root, sim) };
      },
    })),
    {
      name: 'bundled as CommonJS inside an Electron app.asar, the helper unpacked beside it',
      async run() {
        const main = path.join(shipped('app.asar'), 'main.cjs');
        await bundle(path.join(source, 'app.mjs'), main, 'cjs');
        const helper = installPlatformPackage(
          shipped('app.asar'),
          sim,
          shipped('app.asar.unpacked'),
        );
        return { main, helper };
      },
    },
  ];
  for (const { name, run } of cases) {
    test(name, async () => {
      const prepared = await run();
      const { main, helper } =
        typeof prepared === 'string' ? { main: prepared, helper: sourceHelper } : prepared;
      const env = { ...process.env };
      delete env[HELPER_ENV];
      const { stdout } = await promisify(execFile)(process.execPath, [main, ...streaming()], {
        env,
        timeout: 30_000,
      });
      const result = JSON.parse(stdout);
      assert.equal(result.helper, helper);
      assert.ok(result.samples >= 2400, `${result.samples} samples`);
      assert.deepEqual(result.exit, { code: 0, signal: null });
    });
  }
});
