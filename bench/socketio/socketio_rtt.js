#!/usr/bin/env node
// Round-trip time of a chat message through the official socket.io-client, the yardstick for ours:
// emit "send_message", wait for the server's "new_message" carrying the same text, then send the next;
// one message in flight at a time.
// Usage: node socketio_rtt.js --url http://127.0.0.1:PORT [--rounds 1000] [--warmup 50]
// Prints "median_us=N p90_us=N rounds=N"; any failure exits non-zero with one line on stderr.
'use strict';

const path = require('node:path');

const kHttpTimeoutMs = 10000;
const kConnectTimeoutMs = 10000;
const kRoundTimeoutMs = 5000;
// The watchdog looks at the clock now and then, so no timer is set inside a measured round.
const kWatchdogPeriodMs = 250;
// join_session goes without an acknowledgement, as ours sends it; until a first message comes back
// the room may not hold us yet, so a probe goes out this often.
const kProbePeriodMs = 200;
const kDefaultRounds = 1000;
const kDefaultWarmup = 50;

function fail(reason) {
  process.stderr.write(`socketio_rtt.js: ${reason}\n`);
  process.exit(1);
}

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

function loadClient() {
  // The dev server's own dependencies carry the client, so both sides come from one lock file.
  const devserver = path.join(__dirname, '..', '..', 'devserver');
  try {
    return require(require.resolve('socket.io-client', { paths: [devserver] }));
  } catch (error) {
    fail(`socket.io-client is not installed in devserver/node_modules (scripts/setup installs it): ${error.message}`);
  }
}

// Nearest rank: the smallest sample with at least `share` of all samples at or below it.
function percentile(sorted, share) {
  const rank = Math.max(1, Math.ceil(share * sorted.length));
  return sorted[Math.min(rank, sorted.length) - 1];
}

async function postJson(base, route, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  let answer;
  try {
    const response = await fetch(new URL(route, base), {
      method: 'POST',
      headers,
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(kHttpTimeoutMs),
    });
    answer = await response.json();
  } catch (error) {
    fail(`${route}: ${error.message}`);
  }
  if (!answer || answer.code !== 0) fail(`${route} answered ${JSON.stringify(answer)}`);
  return answer.data || {};
}

async function main() {
  const url = option('url', '');
  const rounds = Number(option('rounds', String(kDefaultRounds)));
  const warmup = Number(option('warmup', String(kDefaultWarmup)));
  if (!/^https?:\/\/[^/]+/.test(url)) fail('--url http://HOST:PORT is required');
  if (!Number.isInteger(rounds) || rounds < 1 || !Number.isInteger(warmup) || warmup < 0) {
    fail('--rounds must be at least 1 and --warmup at least 0');
  }
  const { io } = loadClient();

  const registered = await postJson(url, '/api/user/register', {
    mac_address: 'bench',
    phone: '',
    software_name: 'bench',
    order_domain: '',
    ip_address: '',
    region: '',
    os_version: 'bench',
  });
  if (!registered.token) fail('register answered without a token');
  const token = registered.token;
  const created = await postJson(url, '/api/session/create', { priority: 'normal' }, token);
  const sessionId = created.session && created.session.id;
  if (typeof sessionId !== 'number') fail('session/create answered without a session id');

  let deadline = 0;
  let deadlineWhat = '';
  let round = 0;
  const armDeadline = (withinMs, what) => {
    deadline = performance.now() + withinMs;
    deadlineWhat = what;
  };
  const watchdog = setInterval(() => {
    if (performance.now() > deadline) fail(`${deadlineWhat || `round ${round}`} timed out`);
  }, kWatchdogPeriodMs);

  armDeadline(kConnectTimeoutMs, 'Socket.IO connect');
  const socket = io(url, {
    transports: ['websocket'],
    auth: { token, type: 'user' },
    reconnection: false,
    forceNew: true,
    timeout: kConnectTimeoutMs,
  });
  socket.on('connect_error', (error) => fail(`Socket.IO connect failed: ${error.message}`));
  socket.on('disconnect', (reason) => fail(`Socket.IO link lost: ${reason}`));

  const samples = [];
  let probing = false;
  let probeTimer = null;
  let sent = 0;
  let pending = '';
  let sentAt = 0n;

  const send = (content) => {
    socket.emit('send_message', { session_id: sessionId, content, content_type: 'text' });
  };
  // Each probe has a text of its own, so a late echo of an earlier one still counts as joined.
  const sendProbe = () => send(`bench probe ${++sent}`);

  const finish = () => {
    clearInterval(watchdog);
    samples.sort((a, b) => a - b);
    process.stdout.write(
      `median_us=${percentile(samples, 0.5)} p90_us=${percentile(samples, 0.9)} rounds=${samples.length}\n`);
    socket.off('disconnect');
    socket.disconnect();
  };

  const nextRound = () => {
    if (round === warmup + rounds) return finish();
    round += 1;
    pending = `bench ${process.pid} round ${round}`;
    armDeadline(kRoundTimeoutMs, '');
    sentAt = process.hrtime.bigint();
    send(pending);
  };

  socket.on('new_message', (message) => {
    const now = process.hrtime.bigint();
    const content = message && message.content;
    if (probing) {
      if (typeof content !== 'string' || !content.startsWith('bench probe ')) return;
      probing = false;
      clearInterval(probeTimer);
      nextRound();
      return;
    }
    if (content !== pending) return;
    if (round > warmup) samples.push(Number((now - sentAt) / 1000n));
    nextRound();
  });

  socket.on('connect', () => {
    socket.emit('join_session', { session_id: sessionId });
    probing = true;
    armDeadline(kRoundTimeoutMs, 'the first message back after join_session');
    sendProbe();
    probeTimer = setInterval(sendProbe, kProbePeriodMs);
  });
}

main().catch((error) => fail(error.stack || String(error)));
