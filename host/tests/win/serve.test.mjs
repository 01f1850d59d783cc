// The Windows programs under Wine, seen from the Linux side with curl: what the console
// build serves, the file handed to it on its command line served once and no other path
// of the disk reachable, the refusals of a drop, one program per user, its lifetime, and
// velarix.exe opening the default browser through the shell.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync, readdirSync, lstatSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { GUI_EXE, SERVE_EXE, freshPrefix, handOver, recordBrowser, repo, startProgram, startServe, within } from './wine.mjs';

const run = promisify(execFile);
let prefix;
const scratch = mkdtempSync(join(tmpdir(), 'win-edition-files-'));
const SECRET = 'never-served-7f3a';

/** One request with curl (paths sent as written); status, lower-case headers and body. */
async function curl(url, extra = []) {
  const head = join(scratch, 'head.txt');
  const body = join(scratch, 'body.bin');
  const { stdout } = await run('curl', ['-s', '--path-as-is', '--max-time', '20', '-D', head, '-o', body, '-w', '%{http_code}', ...extra, url]);
  const headers = {};
  for (const line of readFileSync(head, 'latin1').split('\r\n').slice(1)) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  return { status: Number(stdout), headers, body: readFileSync(body) };
}

const tokenOf = (url) => /#open=([0-9a-f]{32})$/.exec(url)?.[1];
const policy = readFileSync(join(repo, 'config/csp.txt'), 'utf8').trim() + "; frame-ancestors 'none'";
const dist = (p) => readFileSync(join(repo, 'web/dist', p));

before(async () => {
  prefix = await freshPrefix();
  console.log(`fresh Wine prefix in ${prefix.bootMs} ms`);
});
after(async () => {
  await prefix?.dispose();
  rmSync(scratch, { recursive: true, force: true });
});

describe('the executables', () => {
  test('velarix.exe opens no console, velarix-serve.exe is the console build; both stand alone', async () => {
    for (const [exe, subsystem] of [[GUI_EXE, 'Windows GUI'], [SERVE_EXE, 'Windows CUI']]) {
      const { stdout } = await run('x86_64-w64-mingw32-objdump', ['-p', exe], { maxBuffer: 1 << 26 });
      assert.match(stdout, new RegExp(`Subsystem\\s+\\S+\\s+\\(${subsystem}\\)`), exe);
      const dlls = [...stdout.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase()).sort();
      // The system's own libraries only: no C++ runtime or thread library to ship beside it.
      assert.deepEqual(dlls.filter((d) => !['advapi32.dll', 'bcrypt.dll', 'kernel32.dll', 'msvcrt.dll', 'ole32.dll', 'shell32.dll', 'user32.dll', 'ws2_32.dll'].includes(d)), [], exe);
      const strings = readFileSync(exe).toString('utf16le');
      for (const s of ['CompanyName', 'FileDescription', 'ProductName', '1.0.0']) assert.ok(strings.includes(s), `${exe} version resource: ${s}`);
    }
  });
});

describe('velarix-serve.exe', () => {
  let server;
  let folder;
  let grantedBytes;
  before(async () => {
    folder = join(scratch, 'docs');
    mkdirSync(folder);
    grantedBytes = Buffer.alloc(1024 * 1024 + 3);
    for (let i = 0; i < grantedBytes.length; i++) grantedBytes[i] = (i * 131) & 0xff;
    writeFileSync(join(folder, '季度报告.bin'), grantedBytes);
    writeFileSync(join(folder, 'secret.txt'), SECRET);
    writeFileSync(join(scratch, 'secret.txt'), SECRET);
    server = await startServe(prefix, [join(folder, '季度报告.bin')]);
  });
  after(async () => {
    await curl(server.origin + '/__velarix/quit', ['-X', 'POST']);
    assert.equal(await within(server.exited, 10_000), 0, 'quit ends the program');
  });

  test('serves the landing page, the assets and the policy header on 127.0.0.1', async () => {
    assert.match(server.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    const page = await curl(server.origin + '/');
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(page.headers['content-security-policy'], policy);
    assert.deepEqual(page.body, dist('index.html'));
    const icon = await curl(server.origin + '/favicon.ico');
    assert.equal(icon.headers['content-type'], 'image/vnd.microsoft.icon');
    assert.equal(icon.headers['content-security-policy'], undefined);
    assert.deepEqual(icon.body, dist('favicon.ico'));
    const script = readdirSync(join(repo, 'web/dist/assets')).find((f) => f.endsWith('.js'));
    const js = await curl(`${server.origin}/assets/${script}`);
    assert.equal(js.headers['content-type'], 'text/javascript; charset=utf-8');
    assert.deepEqual(js.body, dist(`assets/${script}`));
  });

  test('the file on its command line is served once at the granted path, never again', async () => {
    const token = tokenOf(server.firstUrl);
    assert.ok(token, server.firstUrl);
    assert.equal(server.firstUrl, `${server.origin}/#open=${token}`);
    const got = await curl(`${server.origin}/__velarix/open/${token}`);
    assert.equal(got.status, 200);
    assert.equal(got.headers['content-disposition'], "attachment; filename*=UTF-8''%E5%AD%A3%E5%BA%A6%E6%8A%A5%E5%91%8A.bin");
    assert.equal(got.headers['cache-control'], 'no-store');
    assert.ok(got.body.equals(grantedBytes), 'the same bytes');
    assert.equal((await curl(`${server.origin}/__velarix/open/${token}`)).status, 404);
  });

  test('no other path on the disk answers, by any name', async () => {
    const { url } = await handOver(prefix, join(folder, '季度报告.bin'));
    const token = tokenOf(url);
    const index = dist('index.html');
    const targets = [
      '/secret.txt', '/../secret.txt', '/docs/secret.txt', '/..%2fsecret.txt', '/%2e%2e/%2e%2e/secret.txt',
      '/%2e%2e%5csecret.txt', '/..\\..\\secret.txt', `/Z:${folder.replaceAll('/', '\\')}\\secret.txt`,
      `/Z:${folder}/secret.txt`, `/${folder}/secret.txt`, `//127.0.0.1/Z$${folder}/secret.txt`,
      '/%5c%5c127.0.0.1%5cZ$%5csecret.txt', '/\\\\?\\Z:\\secret.txt', '/secret.txt::$DATA', '/secret.txt:$DATA',
      '/SECRET~1.TXT', '/docs/SECRET~1.TXT', `/__velarix/open/${token}/../secret.txt`,
      `/__velarix/open/${token}::$DATA`, `/__velarix/open/${token}%00`, `/__velarix/open/../../secret.txt`,
      '/__velarix/open/secret.txt', `/__velarix/open/Z:${folder}/secret.txt`, '/__velarix/../secret.txt',
    ];
    for (const target of targets) {
      const got = await curl(server.origin + target);
      assert.ok(!got.body.includes(SECRET), `${target} served the secret`);
      assert.ok(!got.body.includes(grantedBytes.subarray(0, 64)), `${target} served the granted file`);
      if (got.status === 200) assert.deepEqual(got.body, index, `${target}: only the entry document`);
      else assert.ok([400, 403, 404].includes(got.status), `${target}: ${got.status}`);
    }
    assert.equal((await curl(`${server.origin}/__velarix/open/${token}`)).status, 200, 'the grant survived them all');
  });

  test('a file is refused as a drop is: folders, devices, links that leave their folder', async () => {
    mkdirSync(join(folder, 'inner'));
    writeFileSync(join(folder, 'inner', 'here.txt'), 'here');
    symlinkSync('../secret.txt', join(folder, 'inner', 'away.txt'));
    symlinkSync('here.txt', join(folder, 'inner', 'stays.txt'));
    const cases = [
      [folder, 403, 'this is a folder, not a file'],
      ['NUL', 403, 'this is a device, not a file on a disk'],
      ['CON', 403, 'this is a device, not a file on a disk'],
      ['COM1', 403, 'this is a device, not a file on a disk'],
      ['\\\\.\\pipe\\anything', 403, 'this is a device, not a file on a disk'],
      ['\\\\.\\PhysicalDrive0', 403, 'this is a device, not a file on a disk'],
      [join(folder, 'inner', 'away.txt'), 403, 'a link takes this name out of its folder'],
      [join(folder, 'missing.txt'), 403, null],
      [join(folder, 'inner', 'stays.txt'), 200, 'here'],
    ];
    for (const [file, status, body] of cases) {
      const { code, url } = await handOver(prefix, file);
      assert.equal(code, 0, file);
      const got = await curl(`${server.origin}/__velarix/open/${tokenOf(url)}`);
      assert.equal(got.status, status, file);
      if (body !== null) assert.equal(got.body.toString(), body, file);
      assert.ok(!got.body.includes(SECRET), file);
    }
  });

  test('later starts hand over to the running one and leave one server', async () => {
    const starts = await Promise.all([handOver(prefix), handOver(prefix), handOver(prefix, join(folder, 'secret.txt'))]);
    for (const s of starts) {
      assert.equal(s.code, 0);
      assert.ok(s.url?.startsWith(server.origin + '/'), s.url);
      assert.doesNotMatch(s.stdout, /listening/);
    }
    assert.equal(starts[0].url, server.origin + '/');
  });
});

describe('the program\'s lifetime', () => {
  const own = (origin) => ['-X', 'POST', '-H', 'Sec-Fetch-Site: same-origin', '-H', `Origin: ${origin}`];

  test('no page ever came: it ends after the wait for the first', async () => {
    const started = Date.now();
    const s = await startServe(prefix, ['--first-page-ms', '1500']);
    assert.equal(await within(s.exited, 15_000), 0);
    assert.ok(Date.now() - started >= 1500);
  });

  test('a page keeps it; the last page\'s goodbye ends it shortly after', async () => {
    const s = await startServe(prefix, ['--first-page-ms', '1000', '--silent-ms', '30000', '--after-last-ms', '800']);
    assert.equal((await curl(`${s.origin}/__velarix/alive?page=p1`, own(s.origin))).status, 204);
    assert.equal(await within(s.exited, 2500), 'timeout', 'still there while the page is');
    assert.equal((await curl(`${s.origin}/__velarix/gone?page=p1`, own(s.origin))).status, 204);
    assert.equal(await within(s.exited, 10_000), 0);
  });

  test('a page gone silent counts as gone', async () => {
    const s = await startServe(prefix, ['--first-page-ms', '500', '--silent-ms', '1500']);
    await curl(`${s.origin}/__velarix/alive?page=p1`, own(s.origin));
    assert.equal(await within(s.exited, 10_000), 0);
  });

  test('quit from the page ends it; another site cannot', async () => {
    const s = await startServe(prefix);
    const foreign = await curl(`${s.origin}/__velarix/quit`, ['-X', 'POST', '-H', 'Sec-Fetch-Site: cross-site', '-H', 'Origin: http://example.com']);
    assert.equal(foreign.status, 403);
    const rebound = await curl(`${s.origin}/__velarix/quit`, ['-X', 'POST', '-H', 'Host: attacker.example']);
    assert.equal(rebound.status, 403);
    assert.equal(await within(s.exited, 1500), 'timeout');
    assert.equal((await curl(`${s.origin}/__velarix/quit`, own(s.origin))).status, 204);
    assert.equal(await within(s.exited, 10_000), 0);
  });

  test('two starts at the same moment: one serves, the other hands over', async () => {
    const a = startProgram(prefix, SERVE_EXE, ['--first-page-ms', '4000']);
    const b = startProgram(prefix, SERVE_EXE, ['--first-page-ms', '4000']);
    const [ua, ub] = await Promise.all([a.first(/^open (\S+)$/m), b.first(/^open (\S+)$/m)]);
    assert.equal(new URL(ua[1]).origin, new URL(ub[1]).origin);
    const listening = [a.output(), b.output()].filter((o) => o.includes('listening')).length;
    assert.equal(listening, 1, 'one of them serves');
    assert.deepEqual(await within(Promise.all([a.exited, b.exited]), 20_000), [0, 0]);
  });
});

describe('velarix.exe', () => {
  test('opens the default browser through the shell, hands over, writes nothing of its own', async () => {
    const browser = await recordBrowser(prefix, scratch);
    writeFileSync(join(scratch, 'note.txt'), 'a note');

    const before = Date.now();
    const gui = startProgram(prefix, GUI_EXE, [join(scratch, 'note.txt')]);
    const first = await browser.waitOpened(0);
    assert.match(first, /^http:\/\/127\.0\.0\.1:\d+\/#open=[0-9a-f]{32}$/);
    const origin = new URL(first).origin;
    const got = await curl(`${origin}/__velarix/open/${tokenOf(first)}`);
    assert.equal(got.body.toString(), 'a note');

    const second = await prefix.exec(GUI_EXE);
    assert.equal(second.code, 0);
    assert.equal(await browser.waitOpened(1), origin + '/');

    await curl(`${origin}/__velarix/quit`, ['-X', 'POST']);
    assert.equal(await within(gui.exited, 10_000), 0);

    // What the program left in the prefix: no file of its own, no registry key.
    await run('/usr/lib/wine/wineserver', ['--kill'], { env: prefix.env }).catch(() => {});
    const written = [];
    const walk = (dir) => {
      for (const name of readdirSync(dir)) {
        const p = join(dir, name);
        const st = lstatSync(p, { throwIfNoEntry: false });
        if (!st || st.isSymbolicLink()) continue; // the user's own folders, linked in by Wine
        if (st.isDirectory()) walk(p);
        else if (st.mtimeMs >= before && !/\.reg$/.test(name)) written.push(p);
      }
    };
    walk(join(prefix.dir, 'drive_c'));
    assert.deepEqual(written, []);
    for (const reg of ['user.reg', 'system.reg']) {
      assert.doesNotMatch(readFileSync(join(prefix.dir, reg), 'utf8'), /velarix/i, reg);
    }
  });
});
