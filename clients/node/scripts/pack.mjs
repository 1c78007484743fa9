// Packs what npm users install: the client, and the platform package that carries the helper for
// one system and processor. Each is staged in a folder of its own with the repository's LICENSE
// and packed there with `npm pack`, so that the tarball holds exactly what is listed below.
// Written for Node rather than a shell, so that every release runner (Windows too) packs alike.
//
//   node scripts/pack.mjs client OUT_DIR
//   node scripts/pack.mjs platform PLATFORM-ARCH HELPER_BINARY OUT_DIR
//
// Prints the path of the tarball it made.
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  cpSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PLATFORM_PACKAGES } from '../src/helper-path.js';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const license = path.join(root, '..', '..', 'LICENSE');
const client = JSON.parse(readFileSync(path.join(root, 'package.json'), 'utf8'));

// What Node calls each system and processor, as the package's description says it.
const SYSTEMS = { linux: 'Linux', darwin: 'macOS', win32: 'Windows' };
const PROCESSORS = { x64: 'x86-64', arm64: 'arm64' };

function usage() {
  console.error(
    'usage: node scripts/pack.mjs client OUT_DIR\n' +
      '       node scripts/pack.mjs platform PLATFORM-ARCH HELPER_BINARY OUT_DIR',
  );
  process.exit(64);
}

function stageClient(stage) {
  execFileSync(process.execPath, [path.join(root, 'scripts', 'build.mjs')], { stdio: 'inherit' });
  for (const entry of client.files) {
    if (entry === 'LICENSE') continue;
    cpSync(path.join(root, entry), path.join(stage, entry), { recursive: true });
  }
  // The platform packages, each at this very version, are optional dependencies of the packed
  // client only: in this repository they are not installed (nor published), and the lock file
  // of its development tools knows nothing of them.
  const optionalDependencies = Object.fromEntries(
    Object.values(PLATFORM_PACKAGES).map((name) => [name, client.version]),
  );
  const manifest = { ...client, optionalDependencies };
  writeFileSync(path.join(stage, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
}

function stagePlatform(stage, platformArch, helper) {
  const name = PLATFORM_PACKAGES[platformArch];
  if (name === undefined) {
    throw new Error(`no package for ${platformArch}; known: ${Object.keys(PLATFORM_PACKAGES)}`);
  }
  const [system, processor] = platformArch.split('-');
  const binary = system === 'win32' ? 'system-audio-capture.exe' : 'system-audio-capture';
  const title = `${SYSTEMS[system]} ${PROCESSORS[processor]}`;
  const manifest = {
    name,
    version: client.version,
    description: `The system-audio-capture helper for ${title}, installed by the system-audio-capture package`,
    license: client.license,
    os: [system],
    cpu: [processor],
    files: ['bin', 'LICENSE', 'README.md'],
    // Package managers that run packages from archives must put this one on disk to execute it.
    preferUnplugged: true,
  };
  writeFileSync(path.join(stage, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  writeFileSync(
    path.join(stage, 'README.md'),
    `# ${name}\n\nThe \`system-audio-capture\` helper binary for ${title} (\`bin/${binary}\`), ` +
      'and nothing else. It is an optional dependency of the `system-audio-capture` package, ' +
      'which runs it: install that package, not this one.\n',
  );
  mkdirSync(path.join(stage, 'bin'));
  copyFileSync(helper, path.join(stage, 'bin', binary));
  chmodSync(path.join(stage, 'bin', binary), 0o755);
}

const [kind, ...rest] = process.argv.slice(2);
if (!(kind === 'client' && rest.length === 1) && !(kind === 'platform' && rest.length === 3)) {
  usage();
}
const outDir = rest.at(-1);
const stage = mkdtempSync(path.join(tmpdir(), 'sac-pack-'));
try {
  if (kind === 'client') stageClient(stage);
  else stagePlatform(stage, rest[0], rest[1]);
  copyFileSync(license, path.join(stage, 'LICENSE'));
  mkdirSync(outDir, { recursive: true });
  // --ignore-scripts: what is staged is final; the client's prepack would build it again.
  const packed = execFileSync(
    'npm',
    ['pack', '--json', '--ignore-scripts', '--pack-destination', path.resolve(outDir)],
    { cwd: stage, encoding: 'utf8', shell: process.platform === 'win32' },
  );
  const [{ filename }] = JSON.parse(packed);
  console.log(path.join(path.resolve(outDir), filename));
} finally {
  rmSync(stage, { recursive: true, force: true });
}
