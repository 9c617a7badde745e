'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { createApp } = require('../lib/app');

async function withServer(fn) {
  const lines = [];
  const app = createApp({ log: (line) => lines.push(line) });
  const port = await app.listen(0);
  try {
    await fn(`http://127.0.0.1:${port}`, lines);
  } finally {
    await app.close();
  }
}

test('catalogue is UTF-8 JSON with Chinese names, mixed ids and price keys', async () => {
  await withServer(async (base, lines) => {
    const reply = await fetch(`${base}/api/software.php`);
    assert.strictEqual(reply.status, 200);
    assert.strictEqual(reply.headers.get('content-type'), 'application/json; charset=utf-8');
    const body = JSON.parse(new TextDecoder('utf-8').decode(await reply.arrayBuffer()));
    assert.ok(Array.isArray(body.data) && body.data.length >= 3);
    assert.ok(body.data.every((entry) => /[\u4e00-\u9fff]/.test(entry.name)));
    const idTypes = new Set(body.data.map((entry) => typeof entry.id));
    assert.deepStrictEqual([...idTypes].sort(), ['number', 'string']);
    for (const key of ['price', 'softPrice', 'couponSoftPrice']) {
      assert.ok(body.data.some((entry) => key in entry), `some entry carries ${key}`);
    }
    assert.ok(lines.some((line) => / GET \/api\/software\.php 200 /.test(line)), 'the request is logged in one line');
  });
});

test('unknown paths answer 404 JSON', async () => {
  await withServer(async (base) => {
    const reply = await fetch(`${base}/api/nothing.php`);
    assert.strictEqual(reply.status, 404);
    assert.strictEqual((await reply.json()).code, 404);
  });
});
