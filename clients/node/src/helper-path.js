// Where the helper is, looked up each time a capture starts and never at import, so that a copy
// of this client bundled into an application looks from where the bundle runs: the caller's
// helperPath, then the SYSTEM_AUDIO_CAPTURE_HELPER environment variable, then the platform
// package that npm installed beside this one. PATH is searched only for a bare name the caller
// gives as helperPath (spawn does that), never on its own: in a desktop application, PATH is
// whatever the user's session happens to hold.
import { createRequire } from 'node:module';
import path from 'node:path';

import { HelperNotFoundError } from './errors.js';

export const HELPER_ENV = 'SYSTEM_AUDIO_CAPTURE_HELPER';

export const HELPER_NAME =
  process.platform === 'win32' ? 'system-audio-capture.exe' : 'system-audio-capture';

/**
 * The package that holds the helper for each system and processor (as Node names them), each an
 * optional dependency of this one, with `os` and `cpu` so that npm installs only the one that
 * runs here. The helper is its `bin/` folder's only file.
 */
export const PLATFORM_PACKAGES = Object.freeze({
  'linux-x64': '@system-audio-capture/linux-x64',
  'linux-arm64': '@system-audio-capture/linux-arm64',
  'darwin-arm64': '@system-audio-capture/darwin-arm64',
  'darwin-x64': '@system-audio-capture/darwin-x64',
  'win32-x64': '@system-audio-capture/win32-x64',
});

/** The platform package for this system and processor, or undefined where none is built. */
export function platformPackage(platform = process.platform, arch = process.arch) {
  return PLATFORM_PACKAGES[`${platform}-${arch}`];
}

/**
 * The helper a capture runs: `{ path, source }`, where source says where the path came from
 * (for the error when nothing runs there). Throws HelperNotFoundError when no place names one.
 * @param {string | undefined} helperPath the caller's own choice, which always wins
 */
export function findHelper(helperPath) {
  if (helperPath !== undefined) return { path: helperPath, source: undefined };
  const fromEnvironment = process.env[HELPER_ENV];
  if (fromEnvironment) return { path: fromEnvironment, source: `$${HELPER_ENV}` };

  const name = platformPackage();
  if (name === undefined) {
    const cause = new Error(`no helper is built for ${process.platform}-${process.arch}`);
    throw new HelperNotFoundError(HELPER_NAME, cause, `$${HELPER_ENV} (not set)`);
  }
  let manifest;
  try {
    manifest = packageRequire().resolve(`${name}/package.json`);
  } catch (error) {
    throw new HelperNotFoundError(
      `${name}/bin/${HELPER_NAME}`,
      error,
      `$${HELPER_ENV} (not set) and the package ${name} (not installed)`,
    );
  }
  return {
    path: outsideAsar(path.join(path.dirname(manifest), 'bin', HELPER_NAME)),
    source: `the package ${name}`,
  };
}

// Node's resolver for the code that runs: the CommonJS build of this client and any bundle in
// that format have a `require` of their own; an ES module (this source, or a bundle in that
// format) resolves from its own URL. Either way, packages are looked up from where the code sits,
// as they would be for the application's own imports. (A bundler may put a stand-in without
// `resolve` where no `require` exists.)
function packageRequire() {
  // eslint-disable-next-line no-undef
  if (typeof require === 'function' && typeof require.resolve === 'function') return require;
  return createRequire(import.meta.url);
}

// Electron reads an app's files from its asar archive, but the system can only execute a file
// that exists on disk: electron-builder's asarUnpack (and similar) put it in app.asar.unpacked.
function outsideAsar(file) {
  const archive = `${path.sep}app.asar${path.sep}`;
  return file.includes(archive)
    ? file.replace(archive, `${path.sep}app.asar.unpacked${path.sep}`)
    : file;
}
