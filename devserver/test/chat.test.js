'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn } = require('node:child_process');
const { io: connectSocket } = require('socket.io-client');
const { createApp } = require('../lib/app');
const { kMaxObjectBytes } = require('../lib/storage');

const kAgentKey = 'test-agent-key';
const kWaitMs = 5000;
const kFull = '目前接待人数已达上限，请稍后再试';

// `clock.offset` moves the server's time forward without waiting.
async function withServer(fn) {
  const lines = [];
  const clock = { offset: 0 };
  const app = createApp({ log: (line) => lines.push(line), agentKey: kAgentKey, now: () => Date.now() + clock.offset });
  const port = await app.listen(0);
  const sockets = [];
  try {
    await fn({ base: `http://127.0.0.1:${port}`, port, lines, clock, sockets });
  } finally {
    for (const socket of sockets) socket.disconnect();
    await app.close();
  }
}

// body: an object is sent as JSON, a string as it is.
async function call(base, method, route, { token, body, headers = {} } = {}) {
  const init = { method, headers: { ...headers } };
  if (token !== undefined) init.headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json; charset=utf-8';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const reply = await fetch(`${base}${route}`, init);
  const text = await reply.text();
  const type = reply.headers.get('content-type') || '';
  return { status: reply.status, headers: reply.headers, text, json: type.startsWith('application/json') ? JSON.parse(text) : undefined };
}

async function agent(base, method, route, body) {
  const reply = await call(base, method, `/agent/api/${route}`, { body, headers: { 'X-Agent-Key': kAgentKey } });
  return reply.json;
}

async function register(base, mac, facts = {}) {
  const reply = await call(base, 'POST', '/api/user/register', {
    body: { mac_address: mac, phone: '', software_name: 'Torvane', order_domain: '', ip_address: '', region: '', os_version: 'Windows 11', ...facts },
  });
  assert.strictEqual(reply.json.code, 0, reply.text);
  return reply.json.data.token;
}

async function openSession(base, token) {
  const reply = await call(base, 'POST', '/api/session/create', { token, body: { priority: 'normal' } });
  assert.strictEqual(reply.json.code, 0, reply.text);
  return reply.json.data.session.id;
}

async function history(base, token, sessionId, query = '') {
  return call(base, 'GET', `/api/message/history?session_id=${sessionId}${query}`, { token });
}

// Resolves with the connected socket, rejects with the connect_error. Every event the socket
// receives is kept in socket.received as [name, payload].
function connect(ctx, auth) {
  const socket = connectSocket(ctx.base, { transports: ['websocket'], auth, reconnection: false, forceNew: true });
  ctx.sockets.push(socket);
  socket.received = [];
  socket.onAny((name, payload) => socket.received.push([name, payload]));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no connect within time')), kWaitMs);
    socket.once('connect', () => {
      clearTimeout(timer);
      resolve(socket);
    });
    socket.once('connect_error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}

function ack(socket, event, payload) {
  return socket.timeout(kWaitMs).emitWithAck(event, payload);
}

async function until(condition, what) {
  const deadline = Date.now() + kWaitMs;
  while (!condition()) {
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function pushes(socket, name) {
  return socket.received.filter(([event]) => event === name).map(([, payload]) => payload);
}

// Enough of a PNG reader to tell a real image from bytes that merely start like one.
function pngSize(bytes) {
  assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), 'PNG signature');
  let offset = 8;
  let header = null;
  const data = [];
  for (;;) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9] };
    if (type === 'IDAT') data.push(body);
    offset += 12 + length;
    if (type === 'IEND') break;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[header.colour];
  const raw = zlib.inflateSync(Buffer.concat(data));
  assert.strictEqual(raw.length, header.height * (1 + (header.width * channels * header.depth) / 8), 'pixel data size');
  return { width: header.width, height: header.height };
}

test('register issues a token; chat routes refuse a missing or unknown one with 401, the shop stays open', async () => {
  await withServer(async ({ base }) => {
    const first = await call(base, 'POST', '/api/user/register', {
      body: { mac_address: 'AA-01', phone: '13800138000', software_name: '标准版', order_domain: 'shop.example', ip_address: '10.0.0.8', region: '', os_version: 'Windows 10' },
    });
    assert.strictEqual(first.json.code, 0);
    assert.match(first.json.data.token, /^[0-9a-f]{32,}$/);
    assert.ok(Number.isSafeInteger(first.json.data.user_id));
    const second = await register(base, 'BB-02');
    assert.notStrictEqual(second, first.json.data.token);

    const routes = [
      ['GET', '/api/message/history?session_id=1'],
      ['POST', '/api/message/send', { session_id: 1, content: 'x', content_type: 'text' }],
      ['POST', '/api/session/create', { priority: 'normal' }],
      ['POST', '/api/upload/sign', { type: 'image', ext: 'png', folder: 'chat' }],
    ];
    const authorizations = [undefined, 'Bearer nope', `Basic ${second}`, 'Bearer', `Bearer ${second}x`];
    for (const [method, route, body] of routes) {
      for (const authorization of authorizations) {
        const headers = authorization === undefined ? {} : { Authorization: authorization };
        const reply = await call(base, method, route, { body, headers });
        assert.strictEqual(reply.status, 401, `${route} ${authorization}`);
        assert.deepStrictEqual(reply.json, { code: 401, message: '未登录', data: null });
      }
    }
    // Asked before registration: whether anyone is on duty, and the information panel.
    for (const route of ['/api/service/service-status', '/api/config/get?key=display_content']) {
      assert.strictEqual((await call(base, 'GET', route)).json.code, 0, route);
    }
    assert.strictEqual((await call(base, 'GET', '/api/software.php')).status, 200, 'shop routes need no token');
    assert.strictEqual((await call(base, 'POST', '/api/user/register', { body: 'not json' })).json.code, 400);
  });
});

test('sessions: shape and ids from 1; capacity switch refuses and reopens; closing stops sends', async () => {
  await withServer(async ({ base }) => {
    const token = await register(base, 'AA-01');
    const created = await call(base, 'POST', '/api/session/create', { token, body: { priority: 'normal' } });
    assert.strictEqual(created.json.code, 0);
    const { session } = created.json.data;
    assert.deepStrictEqual(Object.keys(session).sort(), ['created_at', 'id', 'status']);
    assert.strictEqual(session.id, 1);
    assert.strictEqual(session.status, 'open');
    assert.ok(!Number.isNaN(Date.parse(session.created_at)));
    assert.strictEqual(await openSession(base, await register(base, 'BB-02')), 2);

    assert.deepStrictEqual((await agent(base, 'POST', 'capacity', { full: true })).data, { online: true, full: true });
    const refused = await call(base, 'POST', '/api/session/create', { token, body: { priority: 'normal' } });
    assert.deepStrictEqual(refused.json, { code: 1, message: kFull, data: null });
    assert.strictEqual((await agent(base, 'GET', 'state')).data.full, true);
    await agent(base, 'POST', 'capacity', { full: false });
    assert.ok((await openSession(base, token)) > 2);

    assert.strictEqual((await call(base, 'POST', '/api/session/close', { token, body: { session_id: 1 } })).json.code, 0);
    const late = await call(base, 'POST', '/api/message/send', { token, body: { session_id: 1, content: '还在吗', content_type: 'text' } });
    assert.notStrictEqual(late.json.code, 0);
    assert.strictEqual(late.json.data, null);
    const listed = (await agent(base, 'GET', 'sessions')).data.sessions;
    assert.strictEqual(listed.find((s) => s.id === 1).status, 'closed');
  });
});

test('history: page 1 is the newest messages, each page oldest first; limit capped; owner only', async () => {
  await withServer(async ({ base, lines }) => {
    const token = await register(base, 'AA-01', { phone: '13900139000' });
    const sessionId = await openSession(base, token);
    const ids = [];
    // 103 = 34 pages of 3 and one page of 1, and more than the cap.
    for (let i = 0; i < 103; i += 1) {
      const reply = i % 2 === 0
        ? (await call(base, 'POST', '/api/message/send', { token, body: { session_id: sessionId, content: `用户消息 ${i}`, content_type: 'text' } })).json
        : await agent(base, 'POST', `sessions/${sessionId}/messages`, { content: `客服回复 ${i}`, content_type: 'text' });
      assert.strictEqual(reply.code, 0);
      ids.push(reply.data.message.id);
    }
    const cases = [
      // [query, expected ids, page, limit]
      ['', ids.slice(-50), 1, 50],
      ['&page=1&limit=3', ids.slice(-3), 1, 3],
      ['&page=2&limit=3', ids.slice(-6, -3), 2, 3],
      ['&page=35&limit=3', ids.slice(0, 1), 35, 3],
      ['&page=36&limit=3', [], 36, 3],
      ['&page=1&limit=1000', ids.slice(-100), 1, 100],
      ['&page=0&limit=abc', ids.slice(-50), 1, 50],
    ];
    for (const [query, expected, page, limit] of cases) {
      const reply = await history(base, token, sessionId, query);
      assert.strictEqual(reply.json.code, 0, query);
      assert.deepStrictEqual(reply.json.data.messages.map((m) => m.id), expected, query);
      assert.deepStrictEqual([reply.json.data.total, reply.json.data.page, reply.json.data.limit], [103, page, limit], query);
    }
    const first = (await history(base, token, sessionId, '&page=35&limit=3')).json.data.messages[0];
    assert.deepStrictEqual(first, {
      id: ids[0], session_id: sessionId, sender_type: 'user', content_type: 'text', content: '用户消息 0',
      is_recalled: 0, created_at: first.created_at, extra_data: {}, is_read: 0,
    });
    assert.ok(!Number.isNaN(Date.parse(first.created_at)));
    assert.ok(lines.some((line) => / GET \/api\/message\/history\?session_id=/.test(line)), 'history requests are logged');

    const stranger = await register(base, 'BB-02');
    const ownOther = await openSession(base, stranger);
    const refusals = [
      ['GET', `/api/message/history?session_id=${sessionId}`, undefined, 403],
      ['GET', '/api/message/history?session_id=9999', undefined, 403],
      ['GET', '/api/message/history?session_id=abc', undefined, 400],
      ['POST', '/api/message/send', { session_id: sessionId, content: '越权', content_type: 'text' }, 403],
      ['POST', '/api/message/read', { session_id: sessionId }, 403],
      ['POST', '/api/session/close', { session_id: sessionId }, 403],
      ['POST', '/api/message/send', { session_id: ownOther, content: '', content_type: 'text' }, 400],
      ['POST', '/api/message/send', { session_id: ownOther, content: '冒充', content_type: 'system' }, 400],
    ];
    for (const [method, route, body, code] of refusals) {
      const reply = await call(base, method, route, { token: stranger, body });
      assert.strictEqual(reply.json.code, code, `${route} ${JSON.stringify(body)}`);
      assert.strictEqual(reply.json.data, null);
      assert.match(reply.json.message, /[\u4e00-\u9fff]/);
    }
    const after = await history(base, token, sessionId, '&limit=100');
    assert.ok(after.json.data.messages.every((m) => m.content !== '越权'));
    assert.strictEqual(after.json.data.messages.find((m) => m.sender_type === 'service').session_id, sessionId);
  });
});

test('read marks: the customer reads the service side, the agent console reads the customer', async () => {
  await withServer(async ({ base }) => {
    const token = await register(base, 'AA-01');
    const sessionId = await openSession(base, token);
    await call(base, 'POST', '/api/message/send', { token, body: { session_id: sessionId, content: '在吗', content_type: 'text' } });
    await agent(base, 'POST', `sessions/${sessionId}/messages`, { content: '在的', content_type: 'text' });
    const unread = async () => (await agent(base, 'GET', 'sessions')).data.sessions.find((s) => s.id === sessionId).unread;
    assert.strictEqual(await unread(), 1);

    assert.strictEqual((await call(base, 'POST', '/api/message/read', { token, body: { session_id: sessionId } })).json.code, 0);
    const read = (await history(base, token, sessionId)).json.data.messages.map((m) => [m.sender_type, m.is_read]);
    assert.deepStrictEqual(read, [['user', 0], ['service', 1]]);
    assert.strictEqual(await unread(), 1, 'the customer reading does not read for the agent');

    const viewed = await agent(base, 'GET', `sessions/${sessionId}/messages`);
    assert.deepStrictEqual(viewed.data.messages.map((m) => m.content), ['在吗', '在的']);
    assert.strictEqual(await unread(), 0);
  });
});

test('a text sent over Socket.IO and over HTTP is stored and pushed once, whichever comes first', async () => {
  // 'late' moves the server clock past the window in which the twin is expected.
  const cases = [
    { steps: ['socket', 'http'], stored: 1 },
    { steps: ['http', 'socket'], stored: 1 },
    { steps: ['socket', 'http', 'http', 'socket'], stored: 2 },
    { steps: ['socket', 'http', 'http'], stored: 2 },
    { steps: ['socket', 'socket', 'http', 'http'], stored: 2 },
    { steps: ['http', 'http'], stored: 2 },
    { steps: ['socket', 'socket'], stored: 2 },
    { steps: ['socket', 'late', 'http'], stored: 2 },
    { steps: ['http', 'late', 'socket'], stored: 2 },
  ];
  await withServer(async (ctx) => {
    const { base, clock } = ctx;
    const token = await register(base, 'AA-01');
    const socket = await connect(ctx, { token, type: 'user' });
    for (const [index, { steps, stored }] of cases.entries()) {
      const what = steps.join(' → ');
      const sessionId = await openSession(base, token);
      assert.strictEqual((await ack(socket, 'join_session', { session_id: sessionId })).code, 0);
      const content = `你好 ${index}`;
      const payload = { session_id: sessionId, content, content_type: 'text' };
      const answered = [];
      for (const step of steps) {
        if (step === 'late') {
          clock.offset += 10_001;
        } else if (step === 'socket') {
          const reply = await ack(socket, 'send_message', payload);
          assert.strictEqual(reply.code, 0, what);
          answered.push(reply.data.message.id);
        } else {
          const reply = await call(base, 'POST', '/api/message/send', { token, body: payload });
          assert.strictEqual(reply.json.code, 0, what);
          answered.push(reply.json.data.message.id);
        }
      }
      // Events on one socket arrive in order: once this is answered, every earlier push is in.
      await ack(socket, 'send_message', { ...payload, content: `fence ${index}` });

      const kept = (await history(base, token, sessionId)).json.data.messages.filter((m) => m.content === content);
      assert.strictEqual(kept.length, stored, what);
      const keptIds = kept.map((m) => m.id);
      assert.deepStrictEqual([...new Set(answered)].sort(), keptIds.sort(), `${what}: every answer is a stored message`);
      const pushed = pushes(socket, 'new_message').filter((m) => m.session_id === sessionId && m.content === content);
      assert.deepStrictEqual(pushed.map((m) => m.id), keptIds, `${what}: each stored message pushed once`);
    }
  });
});

test('join_session and send_message act only on the socket user\'s own session; bad payloads are ignored', async () => {
  await withServer(async (ctx) => {
    const { base, lines } = ctx;
    const ownerToken = await register(base, 'AA-01');
    const ownerSession = await openSession(base, ownerToken);
    const strangerToken = await register(base, 'BB-02');
    const strangerSession = await openSession(base, strangerToken);
    const owner = await connect(ctx, { token: ownerToken, type: 'user' });
    const stranger = await connect(ctx, { token: strangerToken, type: 'user' });
    assert.strictEqual((await ack(owner, 'join_session', { session_id: ownerSession })).code, 0);

    for (const payload of [{ session_id: ownerSession }, { session_id: String(ownerSession) }]) {
      assert.strictEqual((await ack(stranger, 'join_session', payload)).code, 403);
    }
    for (const payload of [null, 'x', 42, [ownerSession], {}, { session_id: 'abc' }, { session_id: -1 }, { session_id: 1.5 }]) {
      stranger.emit('join_session', payload);
      stranger.emit('send_message', payload);
    }
    stranger.emit('join_session');
    const foreign = await ack(stranger, 'send_message', { session_id: ownerSession, content: '越权', content_type: 'text' });
    assert.strictEqual(foreign.code, 403);
    assert.ok(lines.some((line) => line.includes(`may not join session ${ownerSession}`)));

    await agent(base, 'POST', `sessions/${ownerSession}/messages`, { content: '只给会话主人', content_type: 'text' });
    await until(() => pushes(owner, 'new_message').some((m) => m.content === '只给会话主人'), 'the owner\'s push');
    // The stranger's own push is emitted later, so once it is in, a wrongly delivered one would be too.
    assert.strictEqual((await ack(stranger, 'join_session', { session_id: strangerSession })).code, 0);
    await agent(base, 'POST', `sessions/${strangerSession}/messages`, { content: '给陌生人', content_type: 'text' });
    await until(() => pushes(stranger, 'new_message').some((m) => m.content === '给陌生人'), 'the stranger\'s own push');
    assert.deepStrictEqual(pushes(stranger, 'new_message').map((m) => m.content), ['给陌生人']);
    const ownerHistory = (await history(base, ownerToken, ownerSession)).json.data.messages;
    assert.deepStrictEqual(ownerHistory.map((m) => m.content), ['只给会话主人']);
    assert.ok(stranger.connected && owner.connected, 'no payload took a socket down');
  });
});

test('socket auth: a bad token or a type other than "user" gets connect_error', async () => {
  await withServer(async (ctx) => {
    const token = await register(ctx.base, 'AA-01');
    for (const auth of [{}, { token: 'nope', type: 'user' }, { token, type: 'service' }, { token }, { token: 7, type: 'user' }]) {
      await assert.rejects(connect(ctx, auth), { message: 'unauthorized' }, JSON.stringify(auth));
    }
    assert.ok((await connect(ctx, { token, type: 'user' })).connected);
    assert.ok(ctx.lines.some((line) => / refused: /.test(line)), 'refusals are logged');
    assert.ok(ctx.lines.some((line) => / connected as user /.test(line)), 'connections are logged');
  });
});

test('agent replies, recalls and the online switch reach the customer\'s sockets', async () => {
  await withServer(async (ctx) => {
    const { base } = ctx;
    const token = await register(ctx.base, 'AA-01');
    const sessionId = await openSession(base, token);
    const customer = await connect(ctx, { token, type: 'user' });
    await ack(customer, 'join_session', { session_id: sessionId });
    const bystander = await connect(ctx, { token: await register(base, 'BB-02'), type: 'user' });

    const sends = [
      [{ content: '您好，请问有什么可以帮您？', content_type: 'text' }, { content: '您好，请问有什么可以帮您？', extra_data: {} }],
      [{ content: '/static/sample.png', content_type: 'image', extra_data: { url: '/static/sample.png' } },
        { content: '/static/sample.png', extra_data: { url: '/static/sample.png' } }],
      [{ content: '/static/torvane-guide.txt', content_type: 'file', extra_data: { url: '/static/torvane-guide.txt', original_name: '安装说明.txt' } },
        { content: '/static/torvane-guide.txt', extra_data: { url: '/static/torvane-guide.txt', original_name: '安装说明.txt' } }],
      [{ content_type: 'shake' }, { content: '[窗口抖动]', extra_data: {} }],
    ];
    for (const [body, expected] of sends) {
      const reply = await agent(base, 'POST', `sessions/${sessionId}/messages`, body);
      assert.strictEqual(reply.code, 0, JSON.stringify(body));
      await until(() => pushes(customer, 'new_message').some((m) => m.id === reply.data.message.id), `push of ${body.content_type}`);
      const pushed = pushes(customer, 'new_message').find((m) => m.id === reply.data.message.id);
      assert.deepStrictEqual(
        { sender_type: pushed.sender_type, content_type: pushed.content_type, content: pushed.content, extra_data: pushed.extra_data },
        { sender_type: 'service', content_type: body.content_type, ...expected });
    }
    for (const body of [{ content: '', content_type: 'text' }, { content: 'x', content_type: 'video' }]) {
      assert.strictEqual((await agent(base, 'POST', `sessions/${sessionId}/messages`, body)).code, 400, JSON.stringify(body));
    }
    assert.strictEqual((await agent(base, 'POST', 'sessions/9999/messages', { content: 'x', content_type: 'text' })).code, 404);

    const target = pushes(customer, 'new_message')[0];
    assert.strictEqual((await agent(base, 'POST', `messages/${target.id}/recall`)).code, 0);
    await until(() => pushes(customer, 'message_recalled').length > 0, 'message_recalled');
    assert.deepStrictEqual(pushes(customer, 'message_recalled'), [{ message_id: target.id }]);
    const recalled = (await history(base, token, sessionId)).json.data.messages.find((m) => m.id === target.id);
    assert.strictEqual(recalled.is_recalled, 1);
    assert.strictEqual((await agent(base, 'POST', 'messages/9999/recall')).code, 404);

    const status = async () => (await call(base, 'GET', `/api/service/service-status?session_id=${sessionId}`, { token })).json.data;
    assert.deepStrictEqual(await status(), { online: true });
    // Offline twice: only a change of state is announced.
    for (const online of [false, false]) assert.deepStrictEqual((await agent(base, 'POST', 'online', { online })).data, { online, full: false });
    assert.deepStrictEqual(await status(), { online: false });
    await agent(base, 'POST', 'online', { online: true });
    for (const socket of [customer, bystander]) {
      await until(() => pushes(socket, 'online_status').length === 2, 'two online_status pushes');
      assert.deepStrictEqual(pushes(socket, 'online_status'), [{ online: false }, { online: true }]);
    }
    assert.deepStrictEqual(await status(), { online: true });
    assert.strictEqual((await agent(base, 'POST', 'online', { online: 'no' })).code, 400);
  });
});

test('display_content is the panel HTML; its banner and the sample picture are real PNGs', async () => {
  await withServer(async ({ base }) => {
    const token = await register(base, 'AA-01');
    const reply = await call(base, 'GET', '/api/config/get?key=display_content', { token });
    assert.strictEqual(reply.json.code, 0);
    assert.strictEqual(reply.json.data.key, 'display_content');
    const html = reply.json.data.value;
    assert.strictEqual(html, fs.readFileSync(path.join(__dirname, '..', 'data', 'display_content.html'), 'utf8'));
    assert.match(html, /<h[1-3][^>]*>\s*展示\s*<\/h[1-3]>/);
    const src = /<img[^>]+src="([^"]+)"/i.exec(html)[1];
    assert.ok(src.startsWith('/'), 'relative to the server, so the client puts its base URL in front');

    for (const [route, size] of [[src, { width: 600, height: 160 }], ['/static/sample.png', null]]) {
      const image = await fetch(`${base}${route}`);
      assert.strictEqual(image.status, 200, route);
      assert.strictEqual(image.headers.get('content-type'), 'image/png');
      const dimensions = pngSize(Buffer.from(await image.arrayBuffer()));
      if (size) assert.deepStrictEqual(dimensions, size);
    }
    assert.deepStrictEqual((await call(base, 'GET', '/api/config/get?key=nope', { token })).json.data, { key: 'nope', value: null });
    for (const route of ['/static/agent.html', '/static/missing.png']) {
      assert.strictEqual((await call(base, 'GET', route)).status, 404, route);
    }
  });
});

test('uploads: sign, PUT, GET round trip; content type by extension; bad extensions refused', async () => {
  await withServer(async ({ base, port }) => {
    const token = await register(base, 'AA-01');
    const sign = async (ext, type = 'image') => (await call(base, 'POST', '/api/upload/sign', { token, body: { type, ext, folder: 'chat' } })).json;
    for (const [ext, contentType] of [
      ['png', 'image/png'], ['jpg', 'image/jpeg'], ['jpeg', 'image/jpeg'], ['gif', 'image/gif'],
      ['webp', 'image/webp'], ['bmp', 'image/bmp'], ['pdf', 'application/octet-stream'], ['7z', 'application/octet-stream'],
    ]) {
      const reply = await sign(ext);
      assert.strictEqual(reply.code, 0, ext);
      assert.strictEqual(reply.data.content_type, contentType, ext);
      assert.match(reply.data.file_url, new RegExp(`^http://127\\.0\\.0\\.1:${port}/storage/[^/?]+\\.${ext}$`));
      assert.ok(reply.data.upload_url.startsWith(`${reply.data.file_url}?`), ext);
    }
    for (const ext of ['', 'PNG', 'tar.gz', '../x', 'abcdefghijk', 7, undefined]) {
      const reply = await sign(ext);
      assert.deepStrictEqual([reply.code, reply.data], [400, null], String(ext));
    }

    const bytes = Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 7) % 256));
    const { data } = await sign('png');
    const put = await fetch(data.upload_url, { method: 'PUT', headers: { 'Content-Type': data.content_type }, body: bytes });
    assert.strictEqual(put.status, 200);
    const got = await fetch(data.file_url);
    assert.strictEqual(got.status, 200);
    assert.strictEqual(got.headers.get('content-type'), 'image/png');
    assert.ok(Buffer.from(await got.arrayBuffer()).equals(bytes));
    const head = await fetch(data.file_url, { method: 'HEAD' });
    assert.deepStrictEqual([head.status, head.headers.get('content-length')], [200, '1000']);
    assert.strictEqual((await fetch(`${base}/storage/${'0'.repeat(32)}.png`)).status, 404);
  });
});

test('storage refuses a bad or foreign signature, a late upload, another content type and an oversized body', async () => {
  await withServer(async ({ base, clock }) => {
    const token = await register(base, 'AA-01');
    const sign = async (ext) => (await call(base, 'POST', '/api/upload/sign', { token, body: { type: 'image', ext, folder: 'chat' } })).json.data;
    const put = (url, type, body = Buffer.from('data')) => fetch(url, { method: 'PUT', headers: type ? { 'Content-Type': type } : {}, body });
    const withParam = (url, name, value) => {
      const parsed = new URL(url);
      if (value === null) parsed.searchParams.delete(name);
      else parsed.searchParams.set(name, value);
      return parsed.toString();
    };
    const other = await sign('png');
    const cases = [
      ['signature changed', (s) => {
        const signature = new URL(s.upload_url).searchParams.get('signature');
        return [withParam(s.upload_url, 'signature', `${signature[0] === '0' ? '1' : '0'}${signature.slice(1)}`), s.content_type];
      }],
      ['signature missing', (s) => [withParam(s.upload_url, 'signature', null), s.content_type]],
      ['expiry pushed back', (s) => [withParam(s.upload_url, 'expires', String(Number(new URL(s.upload_url).searchParams.get('expires')) + 3600)), s.content_type]],
      ['signature of another object', (s) => [`${s.file_url}${new URL(other.upload_url).search}`, s.content_type]],
      ['another content type', (s) => [s.upload_url, 'image/jpeg']],
      ['no content type', (s) => [s.upload_url, '']],
    ];
    for (const [what, make] of cases) {
      const signed = await sign('png');
      const [url, type] = make(signed);
      assert.strictEqual((await put(url, type)).status, 403, what);
      assert.strictEqual((await fetch(signed.file_url)).status, 404, `${what}: nothing stored`);
    }

    const early = await sign('bin');
    const late = await sign('bin');
    clock.offset += 9 * 60 * 1000;
    assert.strictEqual((await put(early.upload_url, early.content_type)).status, 200, 'still valid after 9 minutes');
    clock.offset += 2 * 60 * 1000;
    assert.strictEqual((await put(late.upload_url, late.content_type)).status, 403, 'expired after 11 minutes');

    const largest = await sign('bin');
    assert.strictEqual((await put(largest.upload_url, largest.content_type, Buffer.alloc(kMaxObjectBytes, 1))).status, 200);
    assert.strictEqual(Number((await fetch(largest.file_url, { method: 'HEAD' })).headers.get('content-length')), kMaxObjectBytes);
    // Once with its length declared, once chunked, where the size only shows while reading.
    const oversized = Buffer.alloc(kMaxObjectBytes + 1, 1);
    for (const body of [oversized, () => new Blob([oversized]).stream()]) {
      const tooLarge = await sign('bin');
      const init = { method: 'PUT', headers: { 'Content-Type': tooLarge.content_type } };
      Object.assign(init, typeof body === 'function' ? { body: body(), duplex: 'half' } : { body });
      assert.strictEqual((await fetch(tooLarge.upload_url, init)).status, 413);
      assert.strictEqual((await fetch(tooLarge.file_url)).status, 404);
    }
  });
});

test('the agent console and its API need the agent key', async () => {
  await withServer(async ({ base }) => {
    const cases = [
      // [route, headers, status]
      ['/agent/', {}, 403],
      ['/agent/?key=wrong', {}, 403],
      [`/agent/?key=${kAgentKey}`, {}, 200],
      ['/agent/api/state', {}, 403],
      ['/agent/api/state', { 'X-Agent-Key': 'wrong' }, 403],
      [`/agent/api/state?key=${kAgentKey}`, {}, 403],
      ['/agent/api/state', { 'X-Agent-Key': kAgentKey }, 200],
      ['/agent/api/sessions', { 'X-Agent-Key': `${kAgentKey}x` }, 403],
    ];
    for (const [route, headers, status] of cases) {
      const reply = await call(base, 'GET', route, { headers });
      assert.strictEqual(reply.status, status, `${route} ${JSON.stringify(headers)}`);
      if (route.startsWith('/agent/api/') && status === 403) assert.strictEqual(reply.json.code, 403);
    }
    const page = await call(base, 'GET', `/agent/?key=${kAgentKey}`);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.match(page.text, /X-Agent-Key/);
    const refused = await call(base, 'POST', '/agent/api/online', { body: { online: false } });
    assert.strictEqual(refused.status, 403);
    assert.strictEqual((await agent(base, 'GET', 'state')).data.online, true, 'a refused switch changes nothing');
  });
});

test('server.js prints the agent console address after the listening line', async () => {
  for (const [args, key] of [[['--agent-key', 'k-123'], 'k-123'], [[], null]]) {
    const child = spawn(process.execPath, [path.join(__dirname, '..', 'server.js'), '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      let out = '';
      child.stdout.on('data', (chunk) => { out += chunk; });
      await until(() => out.split('\n').length > 2, 'two lines from server.js');
      const [listening, agentLine] = out.split('\n');
      const port = /^devserver listening on http:\/\/127\.0\.0\.1:(\d+)$/.exec(listening)[1];
      const match = new RegExp(`^agent console: http://127\\.0\\.0\\.1:${port}/agent/\\?key=(.+)$`).exec(agentLine);
      assert.ok(match, agentLine);
      if (key) assert.strictEqual(match[1], key);
      else assert.match(match[1], /^[0-9a-f]{16}$/);
      assert.strictEqual((await fetch(`http://127.0.0.1:${port}/agent/?key=${match[1]}`)).status, 200);
    } finally {
      child.kill('SIGTERM');
    }
  }
});

test('the chat-link hook: kick closes the link under the client, restart also refuses it a while, during_poll waits for a history request', async () => {
  await withServer(async (ctx) => {
    const token = await register(ctx.base, 'LINK-DROP');
    const sessionId = await openSession(ctx.base, token);
    const socket = await connect(ctx, { token, type: 'user' });
    const reasons = [];
    socket.on('disconnect', (reason) => reasons.push(reason));
    const hook = (query) => call(ctx.base, 'POST', `/test/chat-link?${query}`);

    assert.strictEqual((await hook('action=kick')).json.code, 0);
    await until(() => reasons.length === 1, 'the kick');
    // A transport close, not a namespace disconnect: a client is expected to come back by itself.
    assert.deepStrictEqual(reasons, ['transport close']);
    await connect(ctx, { token, type: 'user' });

    assert.strictEqual((await hook('action=restart&down_ms=400')).json.code, 0);
    const refusedAt = Date.now();
    await assert.rejects(connect(ctx, { token, type: 'user' }), 'refused while restarting');
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, 450 - (Date.now() - refusedAt))));
    const back = await connect(ctx, { token, type: 'user' });

    assert.strictEqual((await ack(back, 'join_session', { session_id: sessionId })).code, 0);
    const lost = [];
    back.on('disconnect', (reason) => lost.push(reason));
    assert.strictEqual((await hook('action=kick&during_poll=1&hold_ms=300')).json.code, 0);
    await agent(ctx.base, 'POST', `sessions/${sessionId}/messages`, { content: 'still linked', content_type: 'text' });
    await until(() => pushes(back, 'new_message').length === 1, 'a push while the drop waits for a poll');
    assert.deepStrictEqual(lost, [], 'armed, nothing happens before the poll');
    const started = Date.now();
    const polled = await history(ctx.base, token, sessionId);
    assert.ok(Date.now() - started >= 290, 'the answer was held');
    assert.strictEqual(polled.json.code, 0);
    assert.deepStrictEqual(polled.json.data.messages.map((m) => m.content), ['still linked']);
    await until(() => lost.length === 1, 'the drop during the poll');
    const after = await history(ctx.base, token, sessionId);
    assert.ok(Date.now() - started < 5000 && after.json.code === 0, 'the next poll is answered');
    assert.strictEqual((await hook('action=reboot')).status, 400);
    assert.ok(ctx.lines.some((line) => /chat: test restart closes 1 connection\(s\) for 400 ms/.test(line)));
  });
});

test('the chat-state hook: forget users and sessions, expire tokens, send links away; the agent closes a session', async () => {
  await withServer(async (ctx) => {
    const hook = (query) => call(ctx.base, 'POST', `/test/chat-state?${query}`);
    const token = await register(ctx.base, 'STATE-01');
    const sessionId = await openSession(ctx.base, token);

    // Sent away: a namespace disconnect, which a client does not answer by coming back.
    const socket = await connect(ctx, { token, type: 'user' });
    const reasons = [];
    socket.on('disconnect', (reason) => reasons.push(reason));
    assert.strictEqual((await hook('action=disconnect')).json.code, 0);
    await until(() => reasons.length === 1, 'the disconnect');
    assert.deepStrictEqual(reasons, ['io server disconnect']);

    // Expired tokens: 401 and a refused link; the same device registers again and finds its session.
    assert.strictEqual((await hook('action=expire-tokens')).json.code, 0);
    assert.strictEqual((await history(ctx.base, token, sessionId)).status, 401);
    await assert.rejects(connect(ctx, { token, type: 'user' }));
    const fresh = await register(ctx.base, 'STATE-01');
    assert.strictEqual((await history(ctx.base, fresh, sessionId)).json.code, 0);

    // Closed by the agent: its history and sends answer that it has ended.
    assert.strictEqual((await agent(ctx.base, 'POST', `sessions/${sessionId}/close`)).data.session.status, 'closed');
    const closed = await history(ctx.base, fresh, sessionId);
    assert.deepStrictEqual([closed.status, closed.json.message], [400, '会话已结束']);

    // Forgotten: the token answers 401; registered again, the old session is unknown; ids go on.
    const second = await openSession(ctx.base, fresh);
    const before = await agent(ctx.base, 'POST', `sessions/${second}/messages`, { content: 'before', content_type: 'text' });
    assert.strictEqual((await hook('action=forget')).json.code, 0);
    assert.strictEqual((await history(ctx.base, fresh, second)).status, 401);
    const again = await register(ctx.base, 'STATE-01');
    assert.strictEqual((await history(ctx.base, again, second)).status, 403);
    const third = await openSession(ctx.base, again);
    const after = await agent(ctx.base, 'POST', `sessions/${third}/messages`, { content: 'after', content_type: 'text' });
    assert.ok(after.data.message.id > before.data.message.id);
    assert.deepStrictEqual((await agent(ctx.base, 'GET', 'sessions')).data.sessions.map((s) => s.id), [third]);

    assert.strictEqual((await hook('action=reboot')).status, 400);
  });
});

test('--history-oldest-first: page 1 is the oldest messages', async () => {
  const app = createApp({ log: () => {}, agentKey: kAgentKey, historyOldestFirst: true });
  const port = await app.listen(0);
  const base = `http://127.0.0.1:${port}`;
  try {
    const token = await register(base, 'OLDEST-01');
    const sessionId = await openSession(base, token);
    const ids = [];
    for (let i = 0; i < 5; i += 1)
      ids.push((await agent(base, 'POST', `sessions/${sessionId}/messages`, { content: `m${i}`, content_type: 'text' })).data.message.id);
    for (const [query, expected] of [['&page=1&limit=3', ids.slice(0, 3)], ['&page=2&limit=3', ids.slice(3)]]) {
      const reply = await history(base, token, sessionId, query);
      assert.deepStrictEqual(reply.json.data.messages.map((m) => m.id), expected, query);
    }
  } finally {
    await app.close();
  }
});
