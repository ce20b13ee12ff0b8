// scripts/serve-web.py, the page's server: what it refuses to start on, what it answers (regular
// files inside its directory only, by their contents), and how it ends clients that stall.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readlinkSync } from 'node:fs';
import { mkdir, mkdtemp, rm, symlink, utimes, writeFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { root } from './harness.mjs';

const script = path.join(root, 'scripts/serve-web.py');

// Runs the server on these arguments until it ends; resolves to its status and output.
function serve(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [script, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', reject);
    // It started, not refused, once it says where it serves: ended there.
    child.stdout.on('data', () => { if (/:\d+\//.test(stdout)) child.kill('SIGTERM'); });
    child.on('close', (status) => resolve({ status, stdout, stderr }));
  });
}

// One request for `target` exactly as written (no normalising of %00 or ..), with these headers;
// resolves to the response with its body as text.
function get(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: target, headers }, (response) => {
      let body = '';
      response.setEncoding('latin1');
      response.on('data', (d) => { body += d; });
      response.on('end', () => resolve(Object.assign(response, { body })));
    });
    request.on('error', reject);
    request.end();
  });
}

let dir, outside, busy;

// The served directory: files, links inside and out, a FIFO, a folder without an index.
before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'mandex-serve-'));
  outside = await mkdtemp(path.join(os.tmpdir(), 'mandex-outside-'));
  await writeFile(path.join(dir, 'index.html'), '<!DOCTYPE html><title>t</title>');
  await writeFile(path.join(dir, 'program.wasm'), Buffer.from([0, 97, 115, 109]));
  await writeFile(path.join(dir, 'page.js'), 'new');
  await mkdir(path.join(dir, 'folder'));
  await writeFile(path.join(dir, 'folder', 'a.txt'), 'a');
  await writeFile(path.join(outside, 'secret.txt'), 'secret');
  await symlink('index.html', path.join(dir, 'inside-link.html'));
  await symlink('folder', path.join(dir, 'inside-folder'));
  await symlink(path.join(outside, 'secret.txt'), path.join(dir, 'outside-file'));
  await symlink(outside, path.join(dir, 'outside-folder'));
  await symlink('/', path.join(dir, 'root'));
  await symlink('../' + path.basename(outside) + '/secret.txt', path.join(dir, 'folder', 'up-and-out'));
  execFileSync('mkfifo', [path.join(dir, 'fifo')]);
  busy = net.createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
});

after(async () => {
  busy?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
  if (outside) await rm(outside, { recursive: true, force: true });
});

describe('refuses to start, in one line with status 2', () => {
  const cases = [
    ['no directory', () => [], /no directory/],
    ['a missing directory', () => [path.join(dir, 'missing'), '0'], /no such directory: .*missing/],
    ['a port that is not a number', () => [dir, 'eighty'], /not a port: eighty/],
    ['a port beyond 65535', () => [dir, '65536'], /not a port: 65536/],
    ['a port in use', () => [dir, String(busy.address().port)], /port \d+ is in use/],
    ['an unknown option', () => [dir, '0', '--no-isolaton'], /unknown option --no-isolaton/],
    ['a third argument', () => [dir, '0', 'extra'], /one directory and one port/],
    ['a port of 5000 digits', () => [dir, '9'.repeat(5000)], /not a port: 9{20}\.\.\. /],
    ['a negative port', () => [dir, '-80'], /not a port: -80/],
    ['an empty port', () => [dir, ''], /not a port:  \(/],
    ['a port with a control byte', () => [dir, '80\x1b[2J'], /not a port: 80\\x1b\[2J/],
    ['a file for the directory', () => [path.join(dir, 'index.html'), '0'], /not a directory: .*index\.html/],
    ['a timeout of no seconds', () => [dir, '0', '--timeout=0'], /not a timeout: 0/],
    ['a timeout that is not a number', () => [dir, '0', '--timeout=soon'], /not a timeout: soon/],
  ];
  for (const [name, args, message] of cases) {
    test(name, async () => {
      const { status, stdout, stderr } = await serve(args());
      assert.equal(status, 2);
      assert.equal(stdout, '');
      assert.match(stderr, /^serve-web\.py: [^\n]*\n$/, 'not one line');
      assert.match(stderr, message);
    });
  }
});

// Starts the server on the directory (with these options); resolves to {port, stop}.
async function running(options = []) {
  const child = spawn('python3', [script, dir, '0', ...options], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const line = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(String(d))));
  return { port: Number(line.match(/:(\d+)\//)[1]), pid: child.pid, stderr: () => stderr,
           stop: () => child.kill('SIGTERM') };
}

describe('answers requests', () => {
  let server;
  before(async () => { server = await running(); });
  after(() => server?.stop());

  const cases = [
    ['a page', '/', 200, 'text/html'],
    ['the program', '/program.wasm', 200, 'application/wasm'],
    ['a missing file', '/missing.js', 404, null],
    ['a path with a NUL', '/%00', 400, null],
    ['a path with a NUL in a folder', '/a%00b/index.html', 400, null],
    ['a link to a file inside', '/inside-link.html', 200, 'text/html'],
    ['a file through a link to a folder inside', '/inside-folder/a.txt', 200, 'text/plain'],
    ['a link to a file outside', '/outside-file', 404, null],
    ['a file through a link to a folder outside', '/outside-folder/secret.txt', 404, null],
    ['a link to a folder outside', '/outside-folder/', 404, null],
    ['a link out of a folder', '/folder/up-and-out', 404, null],
    ['the environment through a link to /', '/root/proc/self/environ', 404, null],
    ['.. out of the directory', '/../../etc/passwd', 404, null],
    ['%2e%2e out of the directory', '/%2e%2e/%2e%2e/etc/passwd', 404, null],
    ['a FIFO', '/fifo', 404, null],
    ['a folder without an index: no listing', '/folder/', 404, null],
    ['a folder without its slash', '/folder', 301, null],
  ];
  for (const [name, target, status, type] of cases) {
    test(`${name}: ${status}, not to be sniffed`, async () => {
      const response = await get(server.port, target);
      assert.equal(response.statusCode, status);
      if (type) assert.match(response.headers['content-type'], new RegExp(`^${type}`));
      assert.doesNotMatch(response.body, /secret|Directory listing|PATH=/);
      assert.equal(response.headers['x-content-type-options'], 'nosniff');
      assert.equal(response.headers['cross-origin-opener-policy'], 'same-origin');
    });
  }
  test('is still up after them', async () => {
    assert.equal((await get(server.port, '/')).statusCode, 200);
  });

  test('answers by contents: a file put back to older bytes and an older time is sent again', async () => {
    const file = path.join(dir, 'page.js');
    await writeFile(file, 'new');
    const fresh = await get(server.port, '/page.js');
    const tag = fresh.headers.etag;
    assert.match(tag, /^"[0-9a-f]+"$/);
    const cases = [
      ['the same ETag', { 'If-None-Match': tag }, 304, ''],
      ['a time after the file', { 'If-Modified-Since': 'Fri, 01 Jan 2100 00:00:00 GMT' }, 200, 'new'],
    ];
    for (const [what, headers, status, body] of cases) {
      const response = await get(server.port, '/page.js', headers);
      assert.equal(response.statusCode, status, what);
      assert.equal(response.body, body, what);
    }
    // The rollback: older contents, an older time.
    await writeFile(file, 'old');
    await utimes(file, new Date(2000, 0, 1), new Date(2000, 0, 1));
    const rolledBack = await get(server.port, '/page.js',
                                 { 'If-None-Match': tag, 'If-Modified-Since': fresh.headers.date });
    assert.equal(rolledBack.statusCode, 200);
    assert.equal(rolledBack.body, 'old');
    assert.notEqual(rolledBack.headers.etag, tag);
  });
});

describe('ends clients that stall, and answers others meanwhile', () => {
  let server;
  before(async () => { server = await running(['--timeout=1']); });
  after(() => server?.stop());

  // A client that sends `bytes` of a request, a byte every `everyMs`; resolves once the server
  // closes the connection, to what it answered. `ended` counts those closed.
  let ended = 0;
  function stalling(bytes, everyMs) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(server.port, '127.0.0.1');
      let answer = '', at = 0, timer = 0;
      const next = () => {
        if (at < bytes.length && !socket.destroyed) socket.write(bytes[at++]);
        timer = setTimeout(next, everyMs);
      };
      socket.on('connect', next);
      socket.on('data', (d) => { answer += d; });
      socket.on('error', () => {});
      socket.on('close', () => { clearTimeout(timer); ++ended; resolve(answer); });
      setTimeout(() => { socket.destroy(); reject(new Error('the server kept a stalled client 8 s')); }, 8000);
    });
  }

  test('a hundred clients that send nothing, and one that sends its request a byte at a time',
       { timeout: 20000 }, async () => {
    const stalled = [];
    for (let i = 0; i < 100; ++i) stalled.push(stalling('', 100));
    stalled.push(stalling('GET / HTTP/1.0\r\nHost: x\r\n' + 'X: y\r\n'.repeat(50), 100));
    // Every one taken in by the server before asking: held (a socket of its own beside the one it
    // listens on) or ended already.
    const taken = () => ended - 1 + readdirSync(`/proc/${server.pid}/fd`).filter((fd) => {
      try { return readlinkSync(`/proc/${server.pid}/fd/${fd}`).startsWith('socket:'); } catch { return false; }
    }).length;
    for (const end = Date.now() + 20000; taken() < 101 && Date.now() < end;)
      await new Promise((resolve) => setTimeout(resolve, 10));
    assert.ok(taken() >= 101, `the server took in ${taken()} of the 101 clients`);
    assert.equal((await get(server.port, '/')).statusCode, 200, 'not answered while others stall');
    const answers = await Promise.all(stalled);
    assert.deepEqual(new Set(answers.slice(0, 100)), new Set(['']));
    assert.doesNotMatch(answers[100], /^HTTP\/1\.\d 200/, 'the slow request was served');
    assert.equal((await get(server.port, '/')).statusCode, 200);
    assert.equal(server.stderr(), '', 'it printed something');
  });

  test('a burst of 200 connections at once is answered whole', { timeout: 20000 }, async () => {
    const answers = await Promise.all(Array.from({ length: 200 }, () => get(server.port, '/program.wasm')));
    assert.deepEqual(new Set(answers.map((a) => a.statusCode)), new Set([200]));
  });
});
