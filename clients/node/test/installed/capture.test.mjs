// The packed client and platform package, installed from their tarballs into a scratch project
// (SAC_INSTALLED_PROJECT, made by scripts/npm-package-test.sh): an application in each shape a
// user builds finds the helper in the platform package with nothing set, and hears a real player
// in a private PipeWire session at the level it plays.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { toneAmplitude, writeToneWav } from '../support/tone.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const clientRoot = path.resolve(here, '../..');
const repoRoot = path.resolve(clientRoot, '../..');
const sessionScript = path.join(repoRoot, 'scripts', 'pipewire-session.sh');
const tools = path.join(clientRoot, 'node_modules', '.bin');

const project = realpathSync(
  process.env.SAC_INSTALLED_PROJECT ?? assert.fail('SAC_INSTALLED_PROJECT'),
);
const platformPackage = `@system-audio-capture/${process.platform}-${process.arch}`;
const installedHelper = path.join(
  project,
  'node_modules',
  platformPackage,
  'bin',
  'system-audio-capture',
);
const session = path.join(project, 'session');
const tone = path.join(project, 'tone.wav');

const TONE = { frequency: 440, seconds: 6, amplitude: 0.5 };
// As in the repository's real-capture test: a dropout of the loaded machine may cost a little
// level; a torn or misread stream costs it all.
const LEVEL_TOLERANCE_DB = 3;
const SAMPLE_RATE = 24000;

const run = promisify(execFile);

// The applications, built the ways users build them; each is run with `node`.
const shapes = [
  {
    name: 'plain ES module',
    async build() {
      return 'app.mjs';
    },
  },
  ...['cjs', 'esm'].map((format) => ({
    name: `esbuild bundle, ${format === 'cjs' ? 'CommonJS' : 'ES module'}`,
    async build() {
      const out = `dist/app.${format === 'cjs' ? 'cjs' : 'mjs'}`;
      const options = ['--bundle', '--platform=node', `--format=${format}`, '--log-level=error'];
      await run(path.join(tools, 'esbuild'), ['app.mjs', ...options, `--outfile=${out}`], {
        cwd: project,
      });
      return out;
    },
  })),
  {
    name: 'TypeScript, compiled to CommonJS',
    async build() {
      writeFileSync(
        path.join(project, 'tsconfig.json'),
        JSON.stringify({
          compilerOptions: {
            module: 'nodenext',
            moduleResolution: 'nodenext',
            target: 'es2022',
            lib: ['es2022'],
            strict: true,
            outDir: 'out',
            types: ['node'],
            typeRoots: [path.join(clientRoot, 'node_modules', '@types')],
          },
          files: ['app.ts'],
        }),
      );
      await run(path.join(tools, 'tsc'), ['-p', project]);
      return 'out/app.js';
    },
  },
];

before(() => {
  for (const file of ['app.mjs', 'app.ts'])
    copyFileSync(path.join(here, file), path.join(project, file));
  writeToneWav(tone, TONE);
  execFileSync('bash', [sessionScript, 'start', session], { stdio: 'inherit' });
});
after(() => {
  execFileSync('bash', [sessionScript, 'stop', session], { stdio: 'inherit' });
});

// The session's environment, so that the helper the application spawns connects there.
function sessionEnv() {
  const text = execFileSync('bash', [
    '-c',
    'eval "$("$0" env "$1")" && env -0',
    sessionScript,
    session,
  ]);
  return Object.fromEntries(
    text
      .toString()
      .split('\0')
      .filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
  );
}

for (const { name, build } of shapes) {
  test(
    `${name}: finds the installed helper and hears a real player`,
    { timeout: 60_000 },
    async (t) => {
      const main = await build();
      const out = path.join(project, `${name.replace(/\W+/g, '-')}.pcm`);
      const env = sessionEnv();
      delete env.SYSTEM_AUDIO_CAPTURE_HELPER;
      const app = spawn(process.execPath, [main, out], {
        cwd: project,
        env,
        stdio: ['pipe', 'pipe', 'inherit'],
      });
      const lines = createInterface({ input: app.stdout });
      const exited = once(app, 'exit');
      const [first] = await once(lines, 'line');
      assert.equal(JSON.parse(first).helper, installedHelper);

      const player = execFileSync('bash', [sessionScript, 'play', session, tone]).toString().trim();
      app.stdin.end('go\n');
      const [last] = await once(lines, 'line');
      const [code] = await exited;
      try {
        process.kill(Number(player), 'SIGTERM'); // the next application hears its own player only
      } catch {
        // it has played to its end
      }
      assert.equal(code, 0);
      assert.deepEqual(
        JSON.parse(last).exit,
        { code: 0, signal: null },
        'the helper had to be killed',
      );

      const pcm = readFileSync(out);
      const samples = new Int16Array(pcm.buffer, pcm.byteOffset, pcm.length / 2);
      const level = toneAmplitude(
        samples.subarray(samples.length - SAMPLE_RATE),
        TONE.frequency,
        SAMPLE_RATE,
      );
      const decibels = 20 * Math.log10(level / TONE.amplitude);
      t.diagnostic(`${TONE.frequency} Hz heard at ${decibels.toFixed(2)} dB`);
      assert.ok(
        Math.abs(decibels) < LEVEL_TOLERANCE_DB,
        `the tone was heard at amplitude ${level}`,
      );
    },
  );
}
