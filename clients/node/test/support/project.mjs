// Applications in scratch folders that take this client the ways users do: installed in
// node_modules as npm lays a package out (copied, so that Node resolves from there and not from
// this repository), or bundled by esbuild into one file; and, beside them, the platform package
// of this machine, whose helper here is the simulated platform.
import { execFile } from 'node:child_process';
import { cpSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { HELPER_NAME, platformPackage } from '../../src/helper-path.js';

const clientRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** Copies the client (its ES modules and its CommonJS build) into `root`/node_modules. */
export function installClient(root) {
  const installed = path.join(root, 'node_modules', 'system-audio-capture');
  for (const entry of ['package.json', 'src', 'dist']) {
    cpSync(path.join(clientRoot, entry), path.join(installed, entry), { recursive: true });
  }
}

/**
 * Installs this machine's platform package in `root`/node_modules with `helper` as its binary,
 * and returns the path of that binary. With `unpackedRoot`, the binary goes there instead, as
 * Electron packagers unpack it from app.asar into app.asar.unpacked.
 */
export function installPlatformPackage(root, helper, unpackedRoot = root) {
  const name = platformPackage();
  if (name === undefined) throw new Error(`no platform package for ${process.platform}`);
  const manifestDir = path.join(root, 'node_modules', name);
  mkdirSync(manifestDir, { recursive: true });
  writeFileSync(path.join(manifestDir, 'package.json'), JSON.stringify({ name, version: '0.0.0' }));
  const binDir = path.join(unpackedRoot, 'node_modules', name, 'bin');
  mkdirSync(binDir, { recursive: true });
  const binary = path.join(binDir, HELPER_NAME);
  symlinkSync(helper, binary);
  return binary;
}

/**
 * Bundles `entry` with everything it imports, this client included, as `format` into `outfile`,
 * the way an Electron main process is bundled. esbuild's command (whose API would leave a
 * service process running beside the tests).
 */
export async function bundle(entry, outfile, format) {
  const esbuild = path.join(clientRoot, 'node_modules', '.bin', 'esbuild');
  const options = ['--bundle', '--platform=node', `--format=${format}`, '--log-level=error'];
  await promisify(execFile)(esbuild, [entry, ...options, `--outfile=${outfile}`]);
}
