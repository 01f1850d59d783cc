// Fails unless the module is a WASI command the page's WASI environment can run: every import
// one of the WASI calls that environment provides, exports _start and memory.
// usage: node check-imports.mjs cdr2svg.wasm
import { readFileSync } from 'node:fs';

const PROVIDED = new Set([
  'args_get', 'args_sizes_get', 'environ_get', 'environ_sizes_get', 'clock_time_get', 'fd_close',
  'fd_fdstat_get', 'fd_fdstat_set_flags', 'fd_prestat_get', 'fd_prestat_dir_name', 'fd_read',
  'fd_seek', 'fd_write', 'path_filestat_get', 'path_open', 'path_remove_directory',
  'path_unlink_file', 'proc_exit',
]);
const module = new WebAssembly.Module(readFileSync(process.argv[2]));
const bad = WebAssembly.Module.imports(module)
  .filter((i) => i.module !== 'wasi_snapshot_preview1' || !PROVIDED.has(i.name))
  .map((i) => `${i.module}.${i.name}`);
const exports = new Set(WebAssembly.Module.exports(module).map((e) => e.name));
const missing = ['_start', 'memory'].filter((name) => !exports.has(name));
if (bad.length || missing.length) {
  console.error(`check-imports: unexpected imports [${bad.join(', ')}], missing exports [${missing.join(', ')}]`);
  process.exit(1);
}
