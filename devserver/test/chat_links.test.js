'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { createApp } = require('../lib/app');
const { fileContent } = require('../lib/files');

const kAgentKey = 'links-agent-key';

async function withServer(fn) {
  const app = createApp({ log: () => {}, agentKey: kAgentKey });
  const port = await app.listen(0);
  try {
    await fn(`http://127.0.0.1:${port}`);
  } finally {
    await app.close();
  }
}

async function ask(base, method, path, headers = {}) {
  const reply = await fetch(`${base}${path}`, { method, headers, redirect: 'manual' });
  const body = Buffer.from(await reply.arrayBuffer());
  return { status: reply.status, headers: reply.headers, body };
}

async function agent(base, method, route, body) {
  const reply = await fetch(`${base}/agent/api/${route}`, {
    method,
    headers: { 'X-Agent-Key': kAgentKey, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return reply.json();
}

// What each /dl/ file tells a HEAD and a GET; null: the header is absent.
const kCases = [
  { path: '/dl/setup.exe', head: { status: 500 }, get: { status: 200, type: 'application/octet-stream', length: '262144' } },
  { path: '/dl/attachment', head: { status: 200, disposition: 'attachment; filename="torvane-notes.txt"', length: '4096' },
    get: { status: 200, disposition: 'attachment; filename="torvane-notes.txt"' } },
  { path: '/dl/filename-star', head: { status: 200, disposition: "attachment; filename*=UTF-8''%E8%AF%B4%E6%98%8E.txt" },
    get: { status: 200 } },
  { path: '/dl/spaced', head: { status: 200, type: 'application/zip', disposition: 'attachment; filename="a%20b.zip"' },
    get: { status: 200 } },
  { path: '/dl/blob', head: { status: 200, type: 'application/x-msdownload', disposition: null, length: '65536' },
    get: { status: 200, type: 'application/x-msdownload' } },
  { path: '/dl/page', head: { status: 200, type: 'text/html; charset=utf-8', disposition: null },
    get: { status: 200, type: 'text/html; charset=utf-8', range: null } },
  { path: '/dl/video', head: { status: 405 }, get: { status: 200, type: 'video/mp4', length: '1048576' } },
  { path: '/dl/exactly-500mb.zip', head: { status: 200, type: 'application/zip', length: '524288000' },
    get: { status: 302, location: '/files/exactly-500mb.zip?size=524288000' } },
  { path: '/dl/over-500mb.zip', head: { status: 200, length: '524288001' },
    get: { status: 302, location: '/files/over-500mb.zip?size=524288001' } },
];

function check(reply, expected, label) {
  assert.strictEqual(reply.status, expected.status, label);
  const pairs = [['type', 'content-type'], ['disposition', 'content-disposition'], ['length', 'content-length'],
    ['location', 'location'], ['range', 'content-range']];
  for (const [key, header] of pairs) {
    if (key in expected) assert.strictEqual(reply.headers.get(header), expected[key], `${label}: ${header}`);
  }
}

test('each /dl/ file answers HEAD and GET with its own headers', async () => {
  await withServer(async (base) => {
    for (const { path, head, get } of kCases) {
      check(await ask(base, 'HEAD', path), head, `HEAD ${path}`);
      check(await ask(base, 'GET', path), get, `GET ${path}`);
    }
  });
});

test('the page ignores a range and the video answers the first byte with 206 and its total', async () => {
  await withServer(async (base) => {
    const page = await ask(base, 'GET', '/dl/page', { Range: 'bytes=0-0' });
    check(page, { status: 200, type: 'text/html; charset=utf-8', range: null }, 'page');
    assert.match(page.body.toString('utf8'), /<html/);

    const first = await ask(base, 'GET', '/dl/video', { Range: 'bytes=0-0' });
    check(first, { status: 206, type: 'video/mp4', range: 'bytes 0-0/1048576', length: '1' }, 'video first byte');
    assert.deepStrictEqual(first.body, fileContent('video', 0, 1));
    const rest = await ask(base, 'GET', '/dl/video', { Range: 'bytes=1048000-' });
    check(rest, { status: 206, range: 'bytes 1048000-1048575/1048576', length: '576' }, 'video tail');
    assert.deepStrictEqual(rest.body, fileContent('video', 1048000, 576));
    check(await ask(base, 'GET', '/dl/video', { Range: 'bytes=2000000-' }), { status: 416, range: 'bytes */1048576' }, 'past the end');
  });
});

test('the big files are announced, not stored: their bytes come from /files/ at the announced size', async () => {
  await withServer(async (base) => {
    const head = await ask(base, 'HEAD', '/files/exactly-500mb.zip?size=524288000');
    check(head, { status: 200, length: '524288000' }, 'installer host');
    const tail = await ask(base, 'GET', '/files/over-500mb.zip?size=524288001', { Range: 'bytes=524288000-' });
    check(tail, { status: 206, range: 'bytes 524288000-524288000/524288001', length: '1' }, 'last byte');
  });
});

test('/dl/ lists the files for the agent console; unknown names and other methods are refused', async () => {
  await withServer(async (base) => {
    const list = JSON.parse((await ask(base, 'GET', '/dl/')).body.toString('utf8'));
    assert.deepStrictEqual(list.data.links.map((l) => l.path), kCases.map((c) => c.path));
    assert.ok(list.data.links.every((l) => typeof l.note === 'string' && l.note !== ''));
    assert.strictEqual((await ask(base, 'GET', '/dl/nothing.zip')).status, 404);
    assert.strictEqual((await ask(base, 'GET', '/dl/setup.exe/more')).status, 404);
    assert.strictEqual((await ask(base, 'POST', '/dl/setup.exe')).status, 405);
  });
});

test('the agent console uploads a file of its own and sends it, and sends links as text or as a card', async () => {
  await withServer(async (base) => {
    const registered = await (await fetch(`${base}/api/user/register`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ mac_address: 'LINKS-1', phone: '', software_name: 'Torvane', order_domain: '', ip_address: '', region: '', os_version: 'Windows 11' }),
    })).json();
    const token = registered.data.token;
    const created = await (await fetch(`${base}/api/session/create`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ priority: 'normal' }),
    })).json();
    const sessionId = created.data.session.id;

    const signed = await agent(base, 'POST', 'uploads', { ext: 'PDF' });
    assert.strictEqual(signed.code, 0, JSON.stringify(signed));
    assert.strictEqual(signed.data.content_type, 'application/octet-stream');
    const bytes = Buffer.from('%PDF-1.4 agent manual');
    const put = await fetch(signed.data.upload_url, { method: 'PUT', headers: { 'Content-Type': signed.data.content_type }, body: bytes });
    assert.strictEqual(put.status, 200);
    const stored = await ask(base, 'GET', new URL(signed.data.file_url).pathname);
    assert.deepStrictEqual(stored.body, bytes);
    for (const ext of ['', '../x', 'a'.repeat(11), 42]) {
      assert.strictEqual((await agent(base, 'POST', 'uploads', { ext })).code, 400, JSON.stringify(ext));
    }

    const link = `${base}/dl/spaced`;
    const sends = [
      { content: signed.data.file_url, content_type: 'file', extra_data: { url: signed.data.file_url, original_name: '手册.pdf' } },
      { content: link, content_type: 'text' },
      { content: link, content_type: 'file', extra_data: { url: link, original_name: 'spaced' } },
    ];
    for (const body of sends) assert.strictEqual((await agent(base, 'POST', `sessions/${sessionId}/messages`, body)).code, 0);
    const history = await (await fetch(`${base}/api/message/history?session_id=${sessionId}`, { headers: { Authorization: `Bearer ${token}` } })).json();
    const mine = history.data.messages.filter((m) => m.sender_type === 'service');
    assert.deepStrictEqual(mine.map((m) => [m.content_type, m.content]), sends.map((b) => [b.content_type, b.content]));
  });
});
