'use strict';

const test = require('node:test');
const assert = require('node:assert');
const http = require('node:http');
const crypto = require('node:crypto');
const { createApp } = require('../lib/app');
const { fileSha256, kDefaultExeSize } = require('../lib/files');

async function withServer(fn, options = {}) {
  const lines = [];
  const app = createApp({ log: (line) => lines.push(line), ...options });
  const port = await app.listen(0);
  try {
    await fn(`http://127.0.0.1:${port}`, { lines, app, port });
  } finally {
    await app.close();
  }
}

// body: an object is sent as JSON, a string as it is.
async function call(base, method, path, body) {
  const init = { method, redirect: 'manual' };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const reply = await fetch(`${base}${path}`, init);
  const text = new TextDecoder('utf-8').decode(await reply.arrayBuffer());
  const type = reply.headers.get('content-type') || '';
  return { status: reply.status, headers: reply.headers, text, json: type.startsWith('application/json') ? JSON.parse(text) : undefined };
}

function createOrder(base, { version, phone = '', coupon = '', device = '' }) {
  return call(base, 'POST', '/api/order.php?action=create',
    { phone, software_id: version, coupon, device_id: device, strict_verify: 1 });
}

function probe(base, version, device = '') {
  return call(base, 'POST', '/api/order.php?action=create', { phone: '', software_id: version, coupon: '1', device_id: device });
}

async function payStatus(base, orderId) {
  return (await call(base, 'GET', `/api/order.php?action=query&order_no=${orderId}`)).json.data.payStatus;
}

async function markPaid(base, orderId) {
  assert.strictEqual((await call(base, 'POST', `/test/mark-paid?order_no=${orderId}`)).status, 200);
}

async function listIds(base, key, value) {
  const reply = await call(base, 'GET', `/api/order.php?action=list&${key}=${value}&t=${Date.now()}`);
  assert.strictEqual(reply.status, 200);
  assert.strictEqual(reply.json.code, 0);
  return reply.json.data.map((order) => order.orderId);
}

test('catalogue is UTF-8 JSON with Chinese names, mixed ids and price keys', async () => {
  await withServer(async (base, { lines }) => {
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

test('order flow: create, query, pay, list by device and by phone', async () => {
  await withServer(async (base) => {
    const first = await createOrder(base, { version: '1', device: 'dev-A' });
    assert.strictEqual(first.status, 200);
    assert.strictEqual(first.headers.get('content-type'), 'application/json; charset=utf-8');
    const order = first.json.data;
    assert.strictEqual(first.json.code, 0);
    assert.match(order.orderId, /^TV\d{18}$/);
    assert.deepStrictEqual(order, {
      orderId: order.orderId,
      payUrl: `${base}/pay/${order.orderId}`,
      payStatus: 0,
      softPrice: '27.00',
      couponSoftPrice: '27.00',
      video_url: `${base}/video/tutorial`,
      download_url: `${base}/files/Torvane-Standard-2026-Setup.exe`,
      download_sha256: fileSha256('Torvane-Standard-2026-Setup.exe', kDefaultExeSize),
      productName: 'Torvane 标准版 2026',
    });
    const tutorial = await call(base, 'GET', '/video/tutorial');
    assert.strictEqual(tutorial.status, 200);
    assert.match(tutorial.text, /安装教程/);

    const second = (await createOrder(base, { version: '2', device: 'dev-A', phone: '13800138000' })).json.data;
    const unpaid = (await createOrder(base, { version: '3', device: 'dev-A', phone: '13800138000' })).json.data;
    const stranger = (await createOrder(base, { version: '1', device: 'dev-B', phone: '13900139000' })).json.data;
    assert.strictEqual(new Set([order.orderId, second.orderId, unpaid.orderId, stranger.orderId]).size, 4);

    assert.strictEqual(await payStatus(base, order.orderId), 0);
    // Paid in the reverse order of creation: the list follows the payment, not the order.
    await markPaid(base, second.orderId);
    await markPaid(base, order.orderId);
    await markPaid(base, stranger.orderId);
    assert.strictEqual(await payStatus(base, order.orderId), 1);
    assert.strictEqual(await payStatus(base, unpaid.orderId), 0);

    assert.deepStrictEqual(await listIds(base, 'device_id', 'dev-A'), [order.orderId, second.orderId]);
    assert.deepStrictEqual(await listIds(base, 'phone', '13800138000'), [second.orderId]);

    const row = (await call(base, 'GET', `/api/order.php?action=list&phone=13800138000&t=${Date.now()}`)).json.data[0];
    assert.deepStrictEqual(Object.keys(row),
      ['orderId', 'phone', 'productName', 'video_url', 'download_url', 'download_sha256', 'payTime']);
    assert.strictEqual(row.phone, '13800138000');
    assert.strictEqual(row.productName, 'Torvane 专业版 2026');
    assert.strictEqual(row.download_url, `${base}/files/Torvane-Pro-2026-Setup.exe`);
    assert.match(row.payTime, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  });
});

test('prices: first price key wins, default price, coupon takes 10 off but never below 0', async () => {
  const rows = [
    // version, list price, price with coupon
    ['1', '27.00', '17.00'], // "price" as a string
    ['2', '39.00', '29.00'], // "price" as a number, string id
    ['3', '59.00', '49.00'], // "softPrice" only
    ['ent-4', '99.50', '89.50'], // "couponSoftPrice" only, fractional
    ['5', '19.90', '9.90'], // no price key: server default
    ['6', '8.80', '0.00'], // "price" beats "softPrice"; under 10 so the coupon hits 0
  ];
  await withServer(async (base) => {
    for (const [version, list, withCoupon] of rows) {
      const full = (await createOrder(base, { version, device: 'dev-price' })).json.data;
      const reduced = (await createOrder(base, { version, coupon: '1', device: 'dev-price' })).json.data;
      const probed = await probe(base, version, 'dev-price');
      assert.deepStrictEqual([full.softPrice, full.couponSoftPrice], [list, list], `version ${version} without coupon`);
      assert.deepStrictEqual([reduced.softPrice, reduced.couponSoftPrice], [list, withCoupon], `version ${version} with coupon`);
      assert.deepStrictEqual(probed.json, { code: 0, msg: 'ok', data: { softPrice: list, couponSoftPrice: withCoupon } },
        `probe of version ${version}`);
    }
  });
});

test('coupon probe creates no order', async () => {
  await withServer(async (base, { app }) => {
    assert.strictEqual((await probe(base, '1', 'dev-probe')).status, 200);
    assert.strictEqual(app.shop.orders.size, 0);
    assert.deepStrictEqual(await listIds(base, 'device_id', 'dev-probe'), []);
    // A probe must not count as an order for the already-paid check either.
    const real = (await createOrder(base, { version: '1', device: 'dev-probe' })).json.data;
    assert.strictEqual(real.payStatus, 0);
    assert.strictEqual(app.shop.orders.size, 1);
  });
});

test('a version already paid by this device or phone comes back as that paid order', async () => {
  await withServer(async (base) => {
    const paid = (await createOrder(base, { version: '1', device: 'dev-A', phone: '13800138000' })).json.data;
    await markPaid(base, paid.orderId);
    const deviceless = (await createOrder(base, { version: '1' })).json.data;
    await markPaid(base, deviceless.orderId);

    const cases = [
      // request, expected: the paid order's id or a fresh unpaid one
      [{ version: '1', device: 'dev-A' }, paid.orderId],
      [{ version: '1', device: 'dev-other', phone: '13800138000', coupon: '1' }, paid.orderId],
      [{ version: '2', device: 'dev-A', phone: '13800138000' }, null],
      [{ version: '1', device: 'dev-other', phone: '13900139000' }, null],
      // Empty device and phone identify nobody, even though a paid order has both empty.
      [{ version: '1' }, null],
    ];
    for (const [request, expectedId] of cases) {
      const data = (await createOrder(base, request)).json.data;
      const label = JSON.stringify(request);
      if (expectedId) {
        assert.strictEqual(data.orderId, expectedId, label);
        assert.strictEqual(data.payStatus, 1, label);
        assert.strictEqual(data.couponSoftPrice, '27.00', `${label} keeps the paid order's price`);
      } else {
        assert.notStrictEqual(data.orderId, paid.orderId, label);
        assert.notStrictEqual(data.orderId, deviceless.orderId, label);
        assert.strictEqual(data.payStatus, 0, label);
      }
    }
  });
});

test('bind_phone sets the phone the order is listed under', async () => {
  await withServer(async (base) => {
    const order = (await createOrder(base, { version: 'ent-4', device: 'dev-A' })).json.data;
    await markPaid(base, order.orderId);
    assert.deepStrictEqual(await listIds(base, 'phone', '15912345678'), []);
    const bound = await call(base, 'POST', '/api/order.php?action=bind_phone', { order_no: order.orderId, phone: '15912345678' });
    assert.strictEqual(bound.status, 200);
    assert.deepStrictEqual(bound.json, { code: 0, msg: 'ok' });
    assert.deepStrictEqual(await listIds(base, 'phone', '15912345678'), [order.orderId]);
  });
});

test('payment page shows the order and confirming it pays the order', async () => {
  await withServer(async (base) => {
    const order = (await createOrder(base, { version: '1', coupon: '1', device: 'dev-A' })).json.data;
    const page = await call(base, 'GET', `/pay/${order.orderId}`);
    assert.strictEqual(page.status, 200);
    assert.strictEqual(page.headers.get('content-type'), 'text/html; charset=utf-8');
    for (const expected of ['Torvane 标准版 2026', '¥ 17.00', order.orderId, '确认支付', `action="/pay/${order.orderId}/confirm"`]) {
      assert.ok(page.text.includes(expected), `page shows ${expected}`);
    }
    assert.ok(!page.text.includes('支付成功'));

    const confirmed = await call(base, 'POST', `/pay/${order.orderId}/confirm`);
    assert.strictEqual(confirmed.status, 303);
    assert.strictEqual(confirmed.headers.get('location'), `/pay/${order.orderId}`);
    const after = await call(base, 'GET', `/pay/${order.orderId}`);
    assert.ok(after.text.includes('支付成功'));
    assert.ok(!after.text.includes('确认支付'));
    assert.strictEqual(await payStatus(base, order.orderId), 1);

    assert.strictEqual((await call(base, 'GET', '/pay/TV000000000000000000')).status, 404);
    assert.strictEqual((await call(base, 'POST', '/pay/TV000000000000000000/confirm')).status, 404);
  });
});

test('order URLs follow the Host header the client used, and ignore a malformed one', async () => {
  await withServer(async (base, { port }) => {
    const createWithHost = (host) => new Promise((resolve, reject) => {
      const body = JSON.stringify({ phone: '', software_id: '1', coupon: '', device_id: 'dev-A', strict_verify: 1 });
      const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/api/order.php?action=create',
        headers: { Host: host, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => { text += chunk; });
        res.on('end', () => resolve(JSON.parse(text).data));
      });
      req.on('error', reject);
      req.end(body);
    });
    const named = await createWithHost('shop.torvane.test');
    assert.strictEqual(named.payUrl, `http://shop.torvane.test/pay/${named.orderId}`);
    assert.strictEqual(named.download_url, 'http://shop.torvane.test/files/Torvane-Standard-2026-Setup.exe');
    const hostile = await createWithHost('evil.test/x?"<');
    assert.strictEqual(hostile.payUrl, `${base}/pay/${hostile.orderId}`);
  });
});

test('bad requests answer JSON errors', async () => {
  const order = '/api/order.php?action=';
  const rows = [
    // name, method, path, body, status, code, msg
    ['unknown version', 'POST', `${order}create`, { phone: '', software_id: '99', coupon: '', device_id: 'd', strict_verify: 1 }, 400, 400, '未知的软件版本'],
    ['probe of unknown version', 'POST', `${order}create`, { phone: '', software_id: '99', coupon: '1', device_id: 'd' }, 400, 400, '未知的软件版本'],
    ['body not JSON', 'POST', `${order}create`, 'phone=1&software_id=1', 400, 400],
    ['body JSON null', 'POST', `${order}create`, 'null', 400, 400],
    ['unknown order queried', 'GET', `${order}query&order_no=TV000000000000000000`, undefined, 200, 404, '订单不存在'],
    ['phone bound to unknown order', 'POST', `${order}bind_phone`, { order_no: 'TV000000000000000000', phone: '13800138000' }, 404, 404],
    ['malformed phone bound', 'POST', `${order}bind_phone`, { order_no: 'TV000000000000000000', phone: '12800138000' }, 400, 400],
    ['unknown order marked paid', 'POST', '/test/mark-paid?order_no=TV000000000000000000', undefined, 404, 404],
    ['list without device or phone', 'GET', `${order}list&t=1`, undefined, 400, 400],
    ['list with empty device', 'GET', `${order}list&device_id=&t=1`, undefined, 400, 400],
    ['unknown action', 'GET', `${order}refund`, undefined, 400, 400],
  ];
  await withServer(async (base) => {
    // An order without device or phone that an empty list key must not match.
    await markPaid(base, (await createOrder(base, { version: '1' })).json.data.orderId);
    for (const [name, method, path, body, status, code, msg] of rows) {
      const reply = await call(base, method, path, body);
      assert.strictEqual(reply.status, status, name);
      assert.ok(reply.json, `${name}: JSON reply`);
      assert.strictEqual(reply.json.code, code, name);
      if (msg) assert.deepStrictEqual(reply.json, { code, msg, data: null }, name);
    }
  });
});

test('seeded paid orders are listed by their phone or device and their installers download', async () => {
  await withServer(async (base) => {
    const byPhone = await call(base, 'POST', '/test/seed-order', { phone: '13900139000', productName: 'Torvane 专业版 2026' });
    assert.strictEqual(byPhone.status, 200);
    const byDevice = await call(base, 'POST', '/test/seed-order',
      { device_id: 'dev-S', productName: '旧版软件', installer: 'Old Setup (2019).exe' });
    assert.strictEqual(byDevice.status, 200);

    assert.deepStrictEqual(await listIds(base, 'phone', '13900139000'), [byPhone.json.data.orderId]);
    assert.deepStrictEqual(await listIds(base, 'device_id', 'dev-S'), [byDevice.json.data.orderId]);
    assert.deepStrictEqual(await listIds(base, 'device_id', 'dev-T'), []);
    const rows = (await call(base, 'GET', `/api/order.php?action=list&device_id=dev-S&t=${Date.now()}`)).json.data;
    assert.strictEqual(rows[0].productName, '旧版软件');
    assert.strictEqual(rows[0].download_url, `${base}/files/Old%20Setup%20(2019).exe`);
    const installer = (await call(base, 'GET', `/api/order.php?action=list&phone=13900139000&t=${Date.now()}`)).json.data[0];
    assert.strictEqual(installer.download_url, `${base}/files/Torvane-Pro-2026-Setup.exe`);
    const head = await fetch(installer.download_url, { method: 'HEAD' });
    assert.strictEqual(head.status, 200);

    // A buyer of that version on that phone is already served: no second payment.
    const again = await createOrder(base, { version: '2', phone: '13900139000' });
    assert.strictEqual(again.json.data.orderId, byPhone.json.data.orderId);
    assert.strictEqual(again.json.data.payStatus, 1);
  });
});

test('an order names the digest of its installer, in its create reply and its list rows alike', async () => {
  const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
  await withServer(async (base) => {
    const created = (await createOrder(base, { version: '1', device: 'dev-D' })).json.data;
    const served = await fetch(created.download_url);
    assert.strictEqual(served.status, 200);
    assert.strictEqual(created.download_sha256, sha256(Buffer.from(await served.arrayBuffer())));
    await markPaid(base, created.orderId);
    const listed = async (device) =>
      (await call(base, 'GET', `/api/order.php?action=list&device_id=${device}&t=${Date.now()}`)).json.data[0];
    assert.strictEqual((await listed('dev-D')).download_sha256, created.download_sha256);

    // Fixed with the order: the installer changed on the server afterwards no longer matches it.
    assert.strictEqual((await call(base, 'POST', '/test/file-version?name=Torvane-Standard-2026-Setup.exe&version=1')).status, 200);
    assert.strictEqual((await listed('dev-D')).download_sha256, created.download_sha256);
    const changed = Buffer.from(await (await fetch(created.download_url)).arrayBuffer());
    assert.notStrictEqual(sha256(changed), created.download_sha256);

    // A seed names what it is given: another file's digest, or none at all.
    const wrong = fileSha256('other.exe', 10);
    for (const [device, given, named] of [['dev-W', wrong, wrong], ['dev-N', '', undefined]]) {
      const seeded = await call(base, 'POST', '/test/seed-order',
        { device_id: device, productName: '旧版软件', installer: 'old.exe', download_sha256: given });
      assert.strictEqual(seeded.status, 200);
      const row = await listed(device);
      assert.strictEqual(row.download_sha256, named, device);
      assert.strictEqual('download_sha256' in row, named !== undefined, device);
    }
    const typed = await call(base, 'POST', '/test/seed-order', { device_id: 'dev-X', productName: 'x', download_sha256: 1 });
    assert.strictEqual(typed.status, 400);
  });

  // The installer query sizes the file, and the digest follows; above the digest limit there is none.
  await withServer(async (base) => {
    const small = (await createOrder(base, { version: '1', device: 'dev-S' })).json.data;
    assert.strictEqual(small.download_sha256, fileSha256('Torvane-Standard-2026-Setup.exe', 5000));
  }, { installerQuery: 'size=5000&trickle=1' });
  await withServer(async (base) => {
    const large = (await createOrder(base, { version: '1', device: 'dev-L' })).json.data;
    assert.ok(!('download_sha256' in large));
  }, { installerQuery: 'size=209715200' });
});

test('bad seeds are refused; seeds given at start are there at once', async () => {
  const rows = [
    // name, body, msg
    ['neither device nor phone', { productName: 'x' }, '缺少设备ID或手机号'],
    ['malformed phone', { phone: '12800138000', productName: 'x' }, '手机号格式错误'],
    ['no product name', { phone: '13900139000' }, '缺少软件名称'],
    ['installer leaving /files/', { phone: '13900139000', productName: 'x', installer: '../server.js' }, '安装程序文件名错误'],
    ['not an object', [], '请求格式错误'],
  ];
  await withServer(async (base) => {
    for (const [name, body, msg] of rows) {
      const reply = await call(base, 'POST', '/test/seed-order', body);
      assert.strictEqual(reply.status, 400, name);
      assert.deepStrictEqual(reply.json, { code: 400, msg, data: null }, name);
    }
    assert.deepStrictEqual(await listIds(base, 'phone', '13900139000'), []);
  });

  const app = createApp({ log: () => {}, seedOrders: [{ phone: '13700137000', productName: 'Torvane 标准版 2026' }] });
  const port = await app.listen(0);
  try {
    assert.strictEqual((await listIds(`http://127.0.0.1:${port}`, 'phone', '13700137000')).length, 1);
  } finally {
    await app.close();
  }
  assert.throws(() => createApp({ log: () => {}, seedOrders: [{ productName: 'x' }] }), /缺少设备ID或手机号/);
});
