'use strict';

// 200 downloads through torvane-fetch, each against one fault of the development server drawn from a
// fixed seed, and what came of them: completed, failed with a message, corrupted (a file under its
// final name whose SHA-256 is not the server's content) and anything else (no last line, a crash,
// no end in time). Corrupted and anything else must stay 0.
// Usage: node soak.js FETCH_EXECUTABLE [DOWNLOADS] [SEED]

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');

const root = path.resolve(__dirname, '../../..');
const { seededRandom } = require('../seeded_random');
const { createApp } = require(path.join(root, 'devserver/lib/app'));
const { fileSha256 } = require(path.join(root, 'devserver/lib/files'));

const fetchExe = process.argv[2];
const kDownloads = Number(process.argv[3] || 200);
const kSeed = Number(process.argv[4] || 14);
// Most of a faulty download is the client's retry waits (2–10 s): several run at once so the soak
// ends in minutes; the clean yardstick runs alone.
const kParallel = 8;
const kCleanRuns = 9;
const kCleanSize = 2 * 1024 * 1024;
const kMinSize = 1024 * 1024;
const kMaxSize = 3 * 1024 * 1024;
// Longer than the client's 30 s wait for headers.
const kStallMs = 35_000;
// Five retries, six runs, waits of 2…10 s, and at most one stall: far below this.
const kRunLimitMs = 150_000;

const kFaults = ['fin', 'rst', 'http500', 'range200', 'stall', 'changed', 'wrongDigest'];

function plan(random, index) {
  const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
  const fault = kFaults[Math.floor(random() * kFaults.length)];
  const size = between(kMinSize, kMaxSize);
  const name = `soak-${index}.exe`;
  const drops = between(1, 3);
  const offset = between(1, size - 1);
  // Without a digest only the validators stand between a resume and a spliced file.
  const digest = random() < 0.5 ? '&digest=none' : '';
  const query = {
    fin: `drop_after=${offset}&drop_times=${drops}${digest}`,
    rst: `drop_after=${offset}&drop_times=${drops}&drop=rst${digest}`,
    http500: `fail_times=${drops}${digest}`,
    range200: `drop_after=${offset}&drop_times=${drops}&ignore_range=1${digest}`,
    stall: `stall=${kStallMs}&stall_times=1${digest}`,
    // Slow enough to stop the first run part way.
    changed: `trickle=10${digest}`,
    wrongDigest: 'digest=wrong',
  }[fault];
  return { index, fault, name, size, url: `/files/${name}?size=${size}&${query}` };
}

function post(port, urlPath) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: urlPath, method: 'POST', agent: false }, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`${urlPath}: ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end();
  });
}

// One run of torvane-fetch. stopAfterBytes: kill it at the first progress line past that many bytes.
function fetchOnce(url, folder, fileName, { stopAfterBytes = null } = {}) {
  return new Promise((resolve) => {
    const child = spawn(fetchExe, [url, folder, fileName], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let stopped = false;
    const limit = setTimeout(() => child.kill('SIGKILL'), kRunLimitMs);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (stopAfterBytes !== null && !stopped) {
        const received = [...out.matchAll(/^progress (\d+) /gm)].map((m) => Number(m[1]));
        if (received.some((n) => n > stopAfterBytes)) {
          stopped = true;
          child.kill('SIGKILL');
        }
      }
    });
    child.stderr.resume();
    child.on('close', (code, signal) => {
      clearTimeout(limit);
      const lines = out.trim().split('\n');
      resolve({ code, signal, stopped, last: lines[lines.length - 1] || '', retries: lines.filter((l) => l.startsWith('retry')).length });
    });
  });
}

function sha256File(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

async function runOne(port, work, job) {
  const folder = path.join(work, String(job.index));
  fs.mkdirSync(folder);
  const url = `http://127.0.0.1:${port}${job.url}`;
  const started = process.hrtime.bigint();
  let version = 0;
  let result;
  if (job.fault === 'changed') {
    const first = await fetchOnce(url, folder, job.name, { stopAfterBytes: 64 * 1024 });
    if (!first.stopped) return { ...job, outcome: 'other', detail: `first run not stopped: ${first.last}` };
    version = 1;
    await post(port, `/test/file-version?name=${encodeURIComponent(job.name)}&version=${version}`);
  }
  result = await fetchOnce(url, folder, job.name);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const expected = fileSha256(job.name, job.size, version);
  // Any file under a final name (not our .part and its sidecar) must be the server's content.
  const finals = fs.readdirSync(folder).filter((f) => !f.endsWith('.part') && !f.endsWith('.part.json'));
  const wrong = finals.filter((f) => sha256File(path.join(folder, f)) !== expected);
  const base = { ...job, ms, retries: result.retries, finals };
  if (wrong.length) return { ...base, outcome: 'corrupted', detail: `${wrong.join(', ')}: ${result.last}` };
  if (result.code === 0 && result.last.startsWith('complete ') && finals.length === 1
      && path.resolve(result.last.slice('complete '.length)) === path.join(folder, finals[0])) {
    return { ...base, outcome: 'completed' };
  }
  if (result.code === 1 && result.last.startsWith('error ') && result.last.length > 'error '.length && !finals.length) {
    return { ...base, outcome: 'failed', detail: result.last.slice('error '.length) };
  }
  return { ...base, outcome: 'other', detail: `exit ${result.code} ${result.signal || ''} ${result.last}` };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function main() {
  if (!fetchExe || !fs.existsSync(fetchExe)) {
    console.error('usage: node soak.js FETCH_EXECUTABLE [DOWNLOADS] [SEED]');
    process.exit(2);
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-download-soak-'));
  const app = createApp({ log: () => {} });
  const port = await app.listen(0);
  try {
    const clean = [];
    for (let i = 0; i < kCleanRuns; i++) {
      const job = { index: `clean-${i}`, fault: 'none', name: 'clean.exe', size: kCleanSize, url: `/files/clean.exe?size=${kCleanSize}` };
      const r = await runOne(port, work, job);
      if (r.outcome !== 'completed') throw new Error(`a clean download did not complete: ${r.detail}`);
      clean.push(r.ms);
    }
    const cleanMs = median(clean);

    const random = seededRandom(kSeed);
    const jobs = Array.from({ length: kDownloads }, (_, i) => plan(random, i));
    const results = [];
    let next = 0;
    async function worker() {
      while (next < jobs.length) {
        const job = jobs[next++];
        const r = await runOne(port, work, job);
        results.push(r);
        if (r.outcome === 'corrupted' || r.outcome === 'other') console.log(`soak: #${r.index} ${r.fault} ${r.url}: ${r.outcome}: ${r.detail}`);
      }
    }
    await Promise.all(Array.from({ length: kParallel }, worker));

    const count = (list, outcome) => list.filter((r) => r.outcome === outcome).length;
    console.log(`download soak: ${kDownloads} downloads, seed ${kSeed}, ${kParallel} at a time, sizes ${kMinSize}–${kMaxSize} bytes`);
    console.log('fault          runs  completed  failed  corrupted  other  retries(median)  median s');
    for (const fault of kFaults) {
      const list = results.filter((r) => r.fault === fault);
      const row = [fault.padEnd(13), String(list.length).padStart(5), String(count(list, 'completed')).padStart(10),
        String(count(list, 'failed')).padStart(7), String(count(list, 'corrupted')).padStart(10),
        String(count(list, 'other')).padStart(6), String(median(list.map((r) => r.retries ?? 0))).padStart(16),
        (median(list.map((r) => r.ms)) / 1000).toFixed(2).padStart(9)];
      console.log(row.join(' '));
    }
    const messages = new Map();
    for (const r of results.filter((x) => x.outcome === 'failed')) messages.set(r.detail, (messages.get(r.detail) || 0) + 1);
    for (const [message, n] of messages) console.log(`failed with "${message}": ${n}`);
    const soakMs = median(results.map((r) => r.ms));
    console.log(`completed: ${count(results, 'completed')}`);
    console.log(`failed with a message: ${count(results, 'failed')}`);
    console.log(`corrupted: ${count(results, 'corrupted')} (must be 0)`);
    console.log(`other ends: ${count(results, 'other')} (must be 0)`);
    console.log(`clean download (${kCleanSize} bytes, median of ${kCleanRuns}): ${(cleanMs / 1000).toFixed(3)} s`);
    console.log(`median time: ${(soakMs / 1000).toFixed(2)} s, ${(soakMs / cleanMs).toFixed(1)}x a clean download`);
    process.exitCode = count(results, 'corrupted') || count(results, 'other') ? 1 : 0;
  } finally {
    await app.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`soak: ${error.stack || error}`);
  process.exit(1);
});
