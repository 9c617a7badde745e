'use strict';

// The real chat window (torvane --cs, offscreen) against the development server while the agent sends
// 200 messages and the server drops the chat link 20 times: kicks (the connection closes under the
// client) and restarts (closed, and refused for a while), some of them during a history poll. The
// window says what it shows through its conversation trace; from it come lost (an agent message never
// shown) and duplicated (shown more than once), both of which must be 0, and the sounds per message.
// Usage: node soak.js TORVANE_EXECUTABLE [MESSAGES] [DROPS] [SEED]

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '../../..');
const { seededRandom } = require('../seeded_random');
const { createApp } = require(path.join(root, 'devserver/lib/app'));

const exe = process.argv[2];
const kMessages = Number(process.argv[3] || 200);
const kDrops = Number(process.argv[4] || 20);
const kSeed = Number(process.argv[5] || 14);
const kAgentKey = 'soak-agent-key';
// Faster than one message per poll period, never near the 50 newest a poll brings back.
const kGapMs = [150, 600];
const kDownMs = [500, 4000];
const kHoldMs = [200, 1500];
const kDuringPollShare = 0.35;
const kStartMs = 30_000;
// After the last message: the next poll (5 s) and a reconnection, with room to spare.
const kSettleMs = 20_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(condition, ms, what) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

async function call(base, method, route, body) {
  const reply = await fetch(`${base}${route}`, {
    method,
    headers: { 'X-Agent-Key': kAgentKey, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await reply.json();
  if (reply.status !== 200 || json.code !== 0) throw new Error(`${method} ${route}: ${reply.status} ${JSON.stringify(json)}`);
  return json.data;
}

async function main() {
  if (!exe || !fs.existsSync(exe)) {
    console.error('usage: node soak.js TORVANE_EXECUTABLE [MESSAGES] [DROPS] [SEED]');
    process.exit(2);
  }
  const random = seededRandom(kSeed);
  const between = ([lo, hi]) => lo + Math.floor(random() * (hi - lo + 1));
  // Which message each drop follows, and what it is.
  const drops = new Map();
  while (drops.size < Math.min(kDrops, kMessages - 1)) {
    const after = between([1, kMessages - 1]);
    if (drops.has(after)) continue;
    drops.set(after, {
      action: random() < 0.5 ? 'kick' : 'restart',
      downMs: between(kDownMs),
      duringPoll: random() < kDuringPollShare,
      holdMs: between(kHoldMs),
    });
  }

  const serverLines = [];
  const app = createApp({ log: (line) => serverLines.push(line), agentKey: kAgentKey });
  const port = await app.listen(0);
  const base = `http://127.0.0.1:${port}`;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-chat-soak-'));
  const child = spawn(exe, ['--cs', '--device=SOAK-DEVICE', '--phone=13800138000', '--software=专业版'], {
    env: {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: home,
      QT_QPA_PLATFORM: 'offscreen',
      TORVANE_CHAT_URL: base,
      TORVANE_SHOP_URL: `${base}/`,
      QT_LOGGING_RULES: 'torvane.chat.conversation.debug=true',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const shown = new Map();
  let sounds = 0;
  let pending = '';
  const onOutput = (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const match = /torvane\.chat\.conversation: shown (\d+) (\S+)/.exec(line);
      if (match) shown.set(Number(match[1]), (shown.get(Number(match[1])) || 0) + 1);
      else if (/torvane\.chat\.conversation: sound/.test(line)) sounds++;
    }
  };
  child.stdout.on('data', onOutput);
  child.stderr.on('data', onOutput);
  let exited = null;
  child.on('exit', (code, signal) => { exited = `${code ?? signal}`; });

  try {
    await waitFor(() => exited !== null || serverLines.some((l) => / joined session \d+/.test(l)), kStartMs, 'the window to join its session');
    if (exited !== null) throw new Error(`torvane exited (${exited}) before joining`);
    const sessionId = Number(/ joined session (\d+)/.exec(serverLines.find((l) => / joined session \d+/.test(l)))[1]);

    // Each drop waits until the last one has happened and the window has joined again, so that every
    // drop takes a live link; the agent keeps sending while the link is down.
    const dropLine = /chat: test (kick|restart) closes/;
    const lastIndex = (re) => serverLines.findLastIndex((l) => re.test(l));
    let asked = 0;
    const linkBack = () => serverLines.filter((l) => dropLine.test(l)).length === asked
      && lastIndex(/ joined session /) > lastIndex(dropLine);
    let waitedMs = 0;
    const sent = [];
    const started = Date.now();
    let armed = 0;
    for (let i = 1; i <= kMessages; i++) {
      const data = await call(base, 'POST', `/agent/api/sessions/${sessionId}/messages`, { content: `soak ${i}`, content_type: 'text' });
      sent.push(data.message.id);
      const drop = drops.get(i);
      if (drop) {
        const waitFrom = Date.now();
        await waitFor(() => exited !== null || linkBack(), kStartMs, 'the link to come back before the next drop');
        waitedMs += Date.now() - waitFrom;
        asked++;
        const query = `action=${drop.action}&down_ms=${drop.downMs}${drop.duringPoll ? `&during_poll=1&hold_ms=${drop.holdMs}` : ''}`;
        const reply = await fetch(`${base}/test/chat-link?${query}`, { method: 'POST' });
        if (reply.status !== 200) throw new Error(`chat-link ${query}: ${reply.status}`);
        if (drop.duringPoll) armed++;
      }
      await sleep(between(kGapMs));
    }
    const sendingMs = Date.now() - started;
    const settle = Date.now();
    await waitFor(() => exited !== null || sent.every((id) => shown.has(id)), kSettleMs, 'every message').catch(() => {});
    const settleMs = Date.now() - settle;

    const lost = sent.filter((id) => !shown.has(id));
    const duplicated = sent.filter((id) => (shown.get(id) || 0) > 1);
    const fired = serverLines.filter((l) => /chat: test (kick|restart) closes/.test(l)).length;
    // A drop that came while the window was still connecting again closed nothing.
    const live = serverLines.filter((l) => /chat: test (kick|restart) closes [1-9]/.test(l)).length;
    const joins = serverLines.filter((l) => / joined session /.test(l)).length;
    console.log(`chat soak: ${kMessages} agent messages over ${(sendingMs / 1000).toFixed(1)} s, seed ${kSeed}`);
    console.log(`waiting for the link before drops: ${(waitedMs / 1000).toFixed(1)} s in all`);
    console.log(`link drops: ${kDrops} asked (${armed} during a history poll), ${fired} done, ${live} of them on a live link; the window joined its session ${joins} times`);
    if (exited !== null) console.log(`torvane exited early: ${exited}`);
    console.log(`all shown ${lost.length ? 'never' : `${(settleMs / 1000).toFixed(1)} s after the last message`}`);
    console.log(`lost: ${lost.length} (must be 0)${lost.length ? ` ids ${lost.join(' ')}` : ''}`);
    console.log(`duplicated: ${duplicated.length} (must be 0)${duplicated.length ? ` ids ${duplicated.join(' ')}` : ''}`);
    console.log(`sounds: ${sounds}, ${(sounds / kMessages).toFixed(2)} per message`);
    process.exitCode = lost.length || duplicated.length || exited !== null ? 1 : 0;
  } finally {
    child.kill('SIGTERM');
    await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(5000)]);
    if (exited === null) child.kill('SIGKILL');
    await app.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`soak: ${error.stack || error}`);
  process.exit(1);
});
