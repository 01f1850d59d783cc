// The installer under Wine, in a fresh prefix: a silent per-user install, the "Open
// with" choices read back from the registry (never a default), the installed command
// opening a file, and a silent uninstall that leaves nothing behind.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, lstatSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { GUI_EXE, WINESERVER, WIN_BUILD, freshPrefix, recordBrowser, repo, startProgram, winPath, within } from './wine.mjs';

const run = promisify(execFile);
const SETUP = join(WIN_BUILD, 'velarix-1.0.0-setup.exe');
const TITLE = '晴川文阅 — Velarix';
const EXTENSIONS = readFileSync(join(repo, 'host/src/win/associations.txt'), 'utf8')
  .split('\n')
  .filter((line) => /^[a-z]/.test(line))
  .flatMap((line) => line.trim().split(/\s+/).slice(1));

let prefix;
let scratch;
let classesBefore;
const user = () => join(prefix.dir, 'drive_c/users', readdirSync(join(prefix.dir, 'drive_c/users')).find((u) => u !== 'Public'));
const installDir = () => join(user(), 'AppData/Local/Programs/Velarix');
const shortcut = () => join(user(), 'AppData/Roaming/Microsoft/Windows/Start Menu/Programs', `${TITLE}.lnk`);

/** A registry key and everything under it, as `reg export` writes it (UTF-16); '' when absent. */
async function exportKey(key) {
  const out = join(scratch, 'export.reg');
  rmSync(out, { force: true });
  const got = await prefix.exec('reg', ['export', key, winPath(out), '/y']);
  if (got.code !== 0 || !existsSync(out)) return '';
  return readFileSync(out).toString('utf16le').replace(/^\uFEFF/, '').replaceAll('\r\n', '\n');
}

/** The values of one key in an export: name -> value text ('@' for the default). */
function valuesOf(exported, key) {
  const at = exported.indexOf(`\n[${key}]\n`);
  if (at < 0) return null;
  const values = {};
  for (const line of exported.slice(at + key.length + 4).split('\n')) {
    if (line.startsWith('[') || line === '') break;
    const m = /^(@|"(?:[^"\\]|\\.)*")=(.*)$/.exec(line);
    if (m) values[m[1] === '@' ? '@' : JSON.parse(m[1])] = m[2];
  }
  return values;
}

/** Files under `dir` whose path names Velarix; the user's own folders that Wine links in are not followed. */
function velarixFiles(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    const st = lstatSync(p);
    if (st.isSymbolicLink()) continue;
    if (/velarix/i.test(name)) found.push(p);
    if (st.isDirectory()) found.push(...velarixFiles(p));
  }
  return found;
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'win-installer-'));
  prefix = await freshPrefix();
  // Windows always has the user's classes key; a fresh Wine prefix makes it on first use.
  await prefix.exec('reg', ['add', 'HKCU\\Software\\Classes', '/f']);
  classesBefore = await exportKey('HKCU\\Software\\Classes');
});
after(async () => {
  await prefix?.dispose();
  rmSync(scratch, { recursive: true, force: true });
});

test('installs silently for this user, without administrator rights', async () => {
  const setup = readFileSync(SETUP);
  // NSIS puts the requested level in the installer's manifest.
  assert.match(setup.toString('latin1'), /requestedExecutionLevel level="asInvoker"/);
  const got = await prefix.exec(SETUP, ['/S']);
  assert.equal(got.code, 0);
  assert.ok(readFileSync(join(installDir(), 'velarix.exe')).equals(readFileSync(GUI_EXE)), 'the program as built');
  assert.ok(existsSync(join(installDir(), 'uninstall.exe')));
  for (const legal of readdirSync(join(repo, 'web/dist/legal'))) {
    assert.ok(existsSync(join(installDir(), 'legal', legal)), `licence text ${legal}`);
  }
  assert.ok(existsSync(shortcut()), 'a Start-menu entry');
});

test('registers "Open with" choices for every kind it opens, and never a default', async () => {
  const classes = await exportKey('HKCU\\Software\\Classes');
  const exe = `${winPath(installDir()).replace(/^Z:.*?\\drive_c/i, 'C:')}\\velarix.exe`;
  const root = 'HKEY_CURRENT_USER\\Software\\Classes';
  const command = valuesOf(classes, `${root}\\Velarix.File\\shell\\open\\command`);
  assert.ok(command, 'the program\'s file type');
  assert.equal(JSON.parse(command['@']).toLowerCase(), `"${exe}" "%1"`.toLowerCase());
  for (const ext of EXTENSIONS) {
    assert.deepEqual(valuesOf(classes, `${root}\\.${ext}\\OpenWithProgids`), { 'Velarix.File': '""' }, ext);
    const own = valuesOf(classes, `${root}\\.${ext}`);
    assert.ok(!own || !('@' in own), `.${ext} gets no default`);
    assert.equal(valuesOf(classes, `${root}\\Applications\\velarix.exe\\SupportedTypes`)[`.${ext}`], '""', ext);
  }
  assert.ok(EXTENSIONS.length >= 80, `${EXTENSIONS.length} extensions`);
  const machine = await exportKey('HKLM\\Software\\Classes');
  assert.doesNotMatch(machine, /velarix/i, 'nothing for the whole machine');
  const uninstall = valuesOf(await exportKey('HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velarix'), 'HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velarix');
  assert.equal(JSON.parse(uninstall.DisplayName), TITLE);
  assert.equal(JSON.parse(uninstall.DisplayVersion), '1.0.0');
  assert.match(JSON.parse(uninstall.QuietUninstallString), /uninstall\.exe" \/S$/);
});

test('the registered command opens the file in the default browser', async () => {
  const browser = await recordBrowser(prefix, scratch);
  writeFileSync(join(scratch, 'chosen.txt'), 'chosen with Open with');
  const program = startProgram(prefix, join(installDir(), 'velarix.exe'), [winPath(join(scratch, 'chosen.txt'))]);
  const url = await browser.waitOpened(0);
  const m = /^(http:\/\/127\.0\.0\.1:\d+)\/#open=([0-9a-f]{32})$/.exec(url ?? '');
  assert.ok(m, url);
  const { stdout } = await run('curl', ['-s', `${m[1]}/__velarix/open/${m[2]}`]);
  assert.equal(stdout, 'chosen with Open with');
  await run('curl', ['-s', '-X', 'POST', `${m[1]}/__velarix/quit`]);
  assert.equal(await within(program.exited, 10_000), 0);
  await prefix.exec('reg', ['delete', 'HKCU\\Software\\Wine\\WineBrowser', '/f']);
});

test('uninstalls silently and leaves nothing behind', async () => {
  const got = await prefix.exec(join(installDir(), 'uninstall.exe'), ['/S']);
  assert.equal(got.code, 0);
  // The uninstaller goes on from a copy of itself in the temporary folder.
  for (let i = 0; i < 300 && existsSync(installDir()); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(!existsSync(installDir()), 'the program folder');
  assert.ok(!existsSync(shortcut()), 'the Start-menu entry');
  assert.equal(await exportKey('HKCU\\Software\\Classes'), classesBefore, 'the classes as they were');
  assert.equal(await exportKey('HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velarix'), '');
  // The registry as Wine keeps it on disk, once its server has written it out.
  await run(WINESERVER, ['--kill'], { env: prefix.env }).catch(() => {});
  for (const reg of ['user.reg', 'system.reg', 'userdef.reg']) {
    assert.doesNotMatch(readFileSync(join(prefix.dir, reg), 'utf8'), /velarix/i, reg);
  }
  assert.deepEqual(velarixFiles(join(prefix.dir, 'drive_c')), []);
});
