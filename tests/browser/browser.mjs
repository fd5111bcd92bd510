// What the browser tests share: the system's Chromium started headless by
// playwright-core (from build/web/node_modules, installed by the build from
// web/package-lock.json), pages watched for errors and for any request that
// leaves the file they opened, screenshots under the build folder, and the
// casemix program run as a user runs it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through ctest`);
  return value;
}

export const program = () => setting('CASEMIX_PROGRAM');
export const reference = () => setting('CASEMIX_REFERENCE');
export const revisedReference = () => setting('CASEMIX_REVISED_REFERENCE');
export const sourceDir = () => setting('CASEMIX_SOURCE_DIR');
export const buildDir = () => setting('CASEMIX_BUILD_DIR');

const require = createRequire(path.join(setting('CASEMIX_NODE_MODULES'), '..', 'package.json'));
const { chromium } = require('playwright-core');

// The Chromium to drive: CASEMIX_CHROMIUM, else the first chromium on PATH.
export function findChromium() {
  if (process.env.CASEMIX_CHROMIUM) return process.env.CASEMIX_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH: install it (scripts/install-deps) or set CASEMIX_CHROMIUM');
}

// Headless, with a fresh profile (playwright makes a new --user-data-dir for
// every launch and removes it after) and without the background services
// that would reach for the network. Chromium's sandbox cannot start as
// root, so only then is it turned off.
export async function launchChromium() {
  const asRoot = process.getuid?.() === 0;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (asRoot) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, chromiumSandbox: !asRoot, args });
}

// A page at `width` pixels that records every request it makes, every
// script error and every console error, for the test to check.
export async function watchedPage(browser, width = 1280) {
  const page = await browser.newPage({ viewport: { width, height: 900 } });
  page.casemix = { requests: [], errors: [] };
  page.on('request', (request) => page.casemix.requests.push(request.url()));
  page.on('pageerror', (error) => page.casemix.errors.push('page error: ' + error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.casemix.errors.push('console: ' + message.text());
  });
  return page;
}

// Opens a report file and waits until its script has drawn it.
export async function openReport(page, file) {
  const address = 'file://' + path.resolve(file);
  await page.goto(address);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  return address;
}

export function screenshotPath(name) {
  const folder = path.join(buildDir(), 'screenshots');
  fs.mkdirSync(folder, { recursive: true });
  return path.join(folder, name + '.png');
}

// A fresh folder for one test's files, under the build folder.
export function workFolder(name) {
  const folder = path.join(buildDir(), 'browser-work', name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// Runs the program in `cwd` (default: here); tests run it inside their work
// folder with relative names, so that no path of the machine is drawn in a
// screenshot.
export function casemix(args, cwd) {
  const run = spawnSync(program(), args, { encoding: 'utf8', cwd });
  if (run.error) throw run.error;
  return run;
}

// "12,345" as drawn, as a number.
export function count(text) {
  return Number(String(text).replace(/[,\s]/g, ''));
}

// casemix serve on the sample reference set, on an ephemeral port of the
// loopback address, for one test file: {origin, stop()}. It runs under
// timeout(1), so that it stops by itself even when the test run does not
// get to stop it.
export async function startService(extraArgs = []) {
  const { spawn } = await import('node:child_process');
  const child = spawn('timeout', ['-s', 'TERM', '-k', '5', '170', program(), 'serve', '--reference', reference(),
                                  '--listen', '127.0.0.1:0', '--threads', '4', '--drain-timeout', '2',
                                  '--no-access-log', ...extraArgs],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('casemix serve did not start in 30 s: ' + log)), 30000);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      log += text;
      const match = /"event":"listening","address":"(127\.0\.0\.1:\d+)"/.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve('http://' + match[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`casemix serve ended (${code}) before it listened: ${log}`));
    });
  });
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
  });
  return { origin, stop, log: () => log };
}
