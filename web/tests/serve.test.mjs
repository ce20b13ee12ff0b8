// scripts/serve-web.py, the page's server: what it refuses to start on, and what it answers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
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
    const timer = setTimeout(() => child.kill('SIGTERM'), 5000); // it started: not refused
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr });
    });
  });
}

// One request for `target` exactly as written (no normalising of %00 or ..).
function get(port, target) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: target }, (response) => {
      response.resume();
      response.on('end', () => resolve(response));
    });
    request.on('error', reject);
    request.end();
  });
}

let dir, busy;

before(async () => {
  dir = await mkdtemp(path.join(os.tmpdir(), 'mandex-serve-'));
  await writeFile(path.join(dir, 'index.html'), '<!DOCTYPE html><title>t</title>');
  await writeFile(path.join(dir, 'program.wasm'), Buffer.from([0, 97, 115, 109]));
  busy = net.createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
});

after(async () => {
  busy?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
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

describe('answers requests', () => {
  let child, port;
  before(async () => {
    child = spawn('python3', [script, dir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const line = await new Promise((resolve) => child.stdout.once('data', (d) => resolve(String(d))));
    port = Number(line.match(/:(\d+)\//)[1]);
  });
  after(() => child?.kill('SIGTERM'));

  const cases = [
    ['a page', '/', 200, 'text/html'],
    ['the program', '/program.wasm', 200, 'application/wasm'],
    ['a missing file', '/missing.js', 404, null],
    ['a path with a NUL', '/%00', 400, null],
    ['a path with a NUL in a folder', '/a%00b/index.html', 400, null],
  ];
  for (const [name, target, status, type] of cases) {
    test(`${name}: ${status}, not to be sniffed`, async () => {
      const response = await get(port, target);
      assert.equal(response.statusCode, status);
      if (type) assert.match(response.headers['content-type'], new RegExp(`^${type}`));
      assert.equal(response.headers['x-content-type-options'], 'nosniff');
      assert.equal(response.headers['cross-origin-opener-policy'], 'same-origin');
    });
  }
  test('is still up after them', async () => {
    assert.equal((await get(port, '/')).statusCode, 200);
  });
});
