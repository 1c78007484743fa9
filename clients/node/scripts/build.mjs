// Builds the CommonJS entry beside the ES module source: dist/index.cjs, one file made by esbuild
// from src/, and its type declarations (the same as the module's, in a .d.cts that TypeScript
// reads for `require`). The ES module source is shipped as it is.
//
//   node scripts/build.mjs
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const dist = path.join(root, 'dist');
mkdirSync(dist, { recursive: true });

await build({
  entryPoints: [path.join(root, 'src', 'index.js')],
  outfile: path.join(dist, 'index.cjs'),
  bundle: true,
  platform: 'node',
  format: 'cjs',
  target: 'node18',
  // The source reads import.meta.url only where no `require` exists, which in this build is never.
  logOverride: { 'empty-import-meta': 'silent' },
  logLevel: 'warning',
});
copyFileSync(path.join(root, 'src', 'index.d.ts'), path.join(dist, 'index.d.cts'));
