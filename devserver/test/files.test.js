'use strict';

const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const http = require('node:http');
const net = require('node:net');
const { createApp } = require('../lib/app');
const {
  contentBlock, fileContent, fileSha256, fileEtag, fileLastModified, kBlockSize, kDefaultExeSize, kDigestMaxSize, kMaxSize,
} = require('../lib/files');

async function withServer(fn) {
  const lines = [];
  const app = createApp({ log: (line) => lines.push(line) });
  const port = await app.listen(0);
  try {
    await fn(port, lines);
  } finally {
    await app.close();
  }
}

// A plain http.request, so a body cut short shows up as complete: false instead of a thrown error,
// and header values arrive as the bytes that were sent (latin1 strings).
function request(port, path, { method = 'GET', headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const req = http.request({ host: '127.0.0.1', port, path, method, headers, agent: false }, (res) => {
      const chunks = [];
      const done = () => resolve({
        status: res.statusCode,
        headers: res.headers,
        body: Buffer.concat(chunks),
        complete: res.complete,
        ms: Date.now() - started,
      });
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', done);
      res.on('error', done);
      res.on('aborted', () => {});
    });
    req.on('error', reject);
    req.end();
  });
}

function sha256(buffer) {
  return crypto.createHash('sha256').update(buffer).digest('hex');
}

test('whole file: 200 with its length, body equal to the content function, HEAD the same without body', async () => {
  await withServer(async (port, lines) => {
    // An odd size ends mid-block, where an off-by-one in the repeat would show.
    for (const [path, name, size] of [
      ['/files/Torvane-1-Setup.exe', 'Torvane-1-Setup.exe', kDefaultExeSize],
      [`/files/${encodeURIComponent('安装 包.bin')}?size=200003`, '安装 包.bin', 200003],
      ['/files/empty.bin?size=0', 'empty.bin', 0],
    ]) {
      const get = await request(port, path);
      assert.strictEqual(get.status, 200, path);
      assert.strictEqual(get.headers['content-length'], String(size), path);
      assert.strictEqual(get.headers['accept-ranges'], 'bytes');
      assert.strictEqual(get.headers['content-disposition'], undefined, 'no Content-Disposition unless asked');
      assert.strictEqual(sha256(get.body), fileSha256(name, size), path);

      const head = await request(port, path, { method: 'HEAD' });
      assert.strictEqual(head.status, 200);
      assert.strictEqual(head.body.length, 0);
      for (const key of ['content-length', 'content-type', 'accept-ranges']) {
        assert.strictEqual(head.headers[key], get.headers[key], `${path} ${key}`);
      }
    }
    // Checked against the block itself too, since the digest above comes from the same code path
    // that serves: byte i is block[i % kBlockSize] all the way, across every write boundary.
    const body = (await request(port, '/files/Torvane-1-Setup.exe')).body;
    const block = contentBlock('Torvane-1-Setup.exe');
    for (let offset = 0; offset < body.length; offset += kBlockSize) {
      assert.ok(body.subarray(offset, offset + kBlockSize).equals(block), `block at ${offset}`);
    }
    // Different names must not serve the same bytes, or a client mixing up files would go unseen.
    assert.notStrictEqual(fileSha256('a.exe', 1000), fileSha256('b.exe', 1000));
    assert.ok(lines.some((line) => / HEAD \/files\/Torvane-1-Setup\.exe 200 /.test(line)));
  });
});

test('size is bounded and checked; the largest file is announced without being built', async () => {
  await withServer(async (port) => {
    const largest = await request(port, `/files/big.bin?size=${kMaxSize}`, { method: 'HEAD' });
    assert.strictEqual(largest.status, 200);
    assert.strictEqual(largest.headers['content-length'], String(kMaxSize));
    const tail = await request(port, `/files/big.bin?size=${kMaxSize}`, { headers: { Range: 'bytes=-5' } });
    assert.strictEqual(tail.headers['content-range'], `bytes ${kMaxSize - 5}-${kMaxSize - 1}/${kMaxSize}`);
    assert.deepStrictEqual(tail.body, fileContent('big.bin', kMaxSize - 5, 5));
    for (const size of [String(kMaxSize + 1), '-1', '12abc', '1e6']) {
      assert.strictEqual((await request(port, `/files/big.bin?size=${size}`)).status, 400, size);
    }
    assert.strictEqual((await request(port, '/files/a.exe', { method: 'POST' })).status, 405);
    assert.strictEqual((await request(port, '/files/')).status, 404);
  });
});

test('ranges: 206 with Content-Range and the matching slice, 416 when out of reach', async () => {
  const total = 300000;
  const path = `/files/r.exe?size=${total}`;
  const cases = [
    // [Range header, status, Content-Range, first byte, length]
    ['bytes=1000-', 206, `bytes 1000-${total - 1}/${total}`, 1000, total - 1000],
    ['bytes=65530-65545', 206, `bytes 65530-65545/${total}`, 65530, 16],
    ['bytes=0-0', 206, `bytes 0-0/${total}`, 0, 1],
    ['bytes=299990-999999', 206, `bytes 299990-${total - 1}/${total}`, 299990, 10],
    ['bytes=-100', 206, `bytes ${total - 100}-${total - 1}/${total}`, total - 100, 100],
    [`bytes=${total}-`, 416, `bytes */${total}`, 0, 0],
    [`bytes=${total + 5}-${total + 10}`, 416, `bytes */${total}`, 0, 0],
    // Malformed or multiple ranges may be ignored: the whole file is a valid answer.
    ['bytes=20-10', 200, undefined, 0, total],
    ['bytes=0-1,5-6', 200, undefined, 0, total],
  ];
  await withServer(async (port) => {
    for (const [range, status, contentRange, first, length] of cases) {
      const reply = await request(port, path, { headers: { Range: range } });
      assert.strictEqual(reply.status, status, range);
      assert.strictEqual(reply.headers['content-range'], contentRange, range);
      assert.strictEqual(reply.headers['content-length'], String(length), range);
      assert.ok(reply.body.equals(fileContent('r.exe', first, length)), `${range} body`);
    }
    const head = await request(port, path, { method: 'HEAD', headers: { Range: 'bytes=10-19' } });
    assert.strictEqual(head.status, 206);
    assert.strictEqual(head.headers['content-range'], `bytes 10-19/${total}`);
  });
});

test('fault switches, each counted per URL', async () => {
  const size = 200000;
  const base = `/files/f.exe?size=${size}`;
  const whole = fileContent('f.exe', 0, size);
  const cases = [
    {
      what: 'drop_after cuts the first drop_times GETs, then serves whole',
      path: `${base}&drop_after=70000&drop_times=2`,
      replies: [
        { status: 200, complete: false, body: whole.subarray(0, 70000), length: size },
        { status: 200, complete: false, body: whole.subarray(0, 70000), length: size },
        { status: 200, complete: true, body: whole, length: size },
      ],
    },
    {
      what: 'drop_after counts from the start of a range',
      path: `${base}&drop_after=10&drop_times=1`,
      headers: { Range: 'bytes=1000-' },
      replies: [{ status: 206, complete: false, body: whole.subarray(1000, 1010) }],
    },
    {
      what: 'fail_times answers 500 that many times',
      path: `${base}&fail_times=2`,
      replies: [{ status: 500 }, { status: 500 }, { status: 200, complete: true, body: whole }],
    },
    {
      what: 'ignore_range answers a range with the whole file',
      path: `${base}&ignore_range=1`,
      headers: { Range: 'bytes=100-' },
      replies: [{ status: 200, complete: true, body: whole, length: size, contentRange: undefined }],
    },
    {
      what: 'shift_range starts the answer later than asked, and says so',
      path: `${base}&shift_range=7`,
      headers: { Range: 'bytes=100-199' },
      replies: [{ status: 206, complete: true, body: whole.subarray(107, 207), contentRange: `bytes 107-206/${size}` }],
    },
    {
      what: 'no_size sends neither a length nor a total',
      path: `${base}&no_size=1`,
      headers: { Range: 'bytes=100-' },
      replies: [{ status: 206, complete: true, body: whole.subarray(100), length: undefined,
        contentRange: `bytes 100-${size - 1}/*` }],
    },
    {
      what: 'short_by announces the full length and sends less, every time',
      path: `${base}&short_by=1000`,
      replies: [
        { status: 200, complete: false, body: whole.subarray(0, size - 1000), length: size },
        { status: 200, complete: false, body: whole.subarray(0, size - 1000), length: size },
      ],
    },
  ];
  await withServer(async (port, lines) => {
    for (const { what, path, headers, replies } of cases) {
      for (const [index, want] of replies.entries()) {
        const got = await request(port, path, { headers });
        const label = `${what} (GET ${index + 1})`;
        assert.strictEqual(got.status, want.status, label);
        if (want.body) {
          assert.strictEqual(got.complete, want.complete, label);
          assert.ok(got.body.equals(want.body), `${label}: body of ${got.body.length} bytes`);
        }
        if ('length' in want) assert.strictEqual(got.headers['content-length'], want.length?.toString(), label);
        if ('contentRange' in want) assert.strictEqual(got.headers['content-range'], want.contentRange, label);
      }
    }
    // A URL the client has not tried yet has its own count.
    assert.strictEqual((await request(port, `${base}&fail_times=2&retry=1`)).status, 500);
    // HEAD neither counts as a try nor fails.
    assert.strictEqual((await request(port, `${base}&fail_times=1&h=1`, { method: 'HEAD' })).status, 200);
    assert.strictEqual((await request(port, `${base}&fail_times=1&h=1`)).status, 500);
    assert.ok(lines.some((line) => / GET \/files\/f\.exe\?size=200000&short_by=1000 200 .* cut$/.test(line)),
      'a cut body is still logged');
  });
});

test('no_head refuses HEAD only, and trickle slows the body without changing it', async () => {
  await withServer(async (port) => {
    const path = '/files/t.exe?size=65536&no_head=1&trickle=60';
    assert.strictEqual((await request(port, path, { method: 'HEAD' })).status, 405);
    const got = await request(port, path);
    assert.strictEqual(got.status, 200);
    assert.ok(got.body.equals(fileContent('t.exe', 0, 65536)));
    // Four 16 KiB chunks with three pauses between them.
    assert.ok(got.ms >= 170, `took ${got.ms} ms`);
  });
});

test('Content-Disposition in the form asked for, with dname overriding the name', async () => {
  const name = '拓帆 安装(1).exe';
  const encoded = "%E6%8B%93%E5%B8%86%20%E5%AE%89%E8%A3%85%281%29.exe";
  const raw = (text) => Buffer.from(text, 'utf8').toString('latin1');
  const cases = [
    ['cd=utf8', `attachment; filename*=UTF-8''${encoded}`],
    ['cd=plain', `attachment; filename="${raw(name)}"`],
    ['cd=both', `attachment; filename="${raw(name)}"; filename*=UTF-8''${encoded}`],
    [`cd=utf8&dname=${encodeURIComponent('别名.exe')}`, "attachment; filename*=UTF-8''%E5%88%AB%E5%90%8D.exe"],
    [`cd=plain&dname=${encodeURIComponent('a"b\\c.exe')}`, 'attachment; filename="a\\"b\\\\c.exe"'],
  ];
  await withServer(async (port) => {
    for (const [query, want] of cases) {
      const reply = await request(port, `/files/${encodeURIComponent(name)}?size=10&${query}`, { method: 'HEAD' });
      assert.strictEqual(reply.headers['content-disposition'], want, query);
    }
  });
});

test('validators: a strong ETag and a Last-Modified per name, size and version; version changes the bytes', async () => {
  await withServer(async (port) => {
    const base = '/files/v.exe?size=100000';
    const first = await request(port, base);
    const again = await request(port, base, { method: 'HEAD' });
    const changed = await request(port, `${base}&version=2`);
    const resized = await request(port, '/files/v.exe?size=100001', { method: 'HEAD' });
    assert.match(first.headers.etag, /^"[0-9a-f]{32}"$/, 'strong: quoted, no W/');
    assert.strictEqual(first.headers.etag, fileEtag('v.exe', 100000));
    assert.strictEqual(again.headers.etag, first.headers.etag, 'stable from one request to the next');
    assert.strictEqual(again.headers['last-modified'], first.headers['last-modified']);
    assert.strictEqual(first.headers['last-modified'], fileLastModified(0));
    assert.ok(!Number.isNaN(Date.parse(first.headers['last-modified'])));
    for (const other of [changed, resized]) assert.notStrictEqual(other.headers.etag, first.headers.etag);
    assert.notStrictEqual(changed.headers['last-modified'], first.headers['last-modified']);
    // Other bytes under the same name: a client resuming across the change would splice two files.
    assert.strictEqual(sha256(changed.body), fileSha256('v.exe', 100000, 2));
    assert.notStrictEqual(sha256(changed.body), sha256(first.body));
    assert.strictEqual(sha256(first.body), fileSha256('v.exe', 100000), 'no switch: the bytes of old');
    for (const bad of ['-1', '1234567', 'x']) {
      assert.strictEqual((await request(port, `${base}&version=${bad}`)).status, 400, bad);
    }
  });
});

test('If-Range: the range when the validator matches, the whole current file when not', async () => {
  const size = 100000;
  const path = `/files/i.exe?size=${size}&version=1`;
  const etag = fileEtag('i.exe', size, 1);
  const cases = [
    // [If-Range, status, first byte]
    [etag, 206, 1000],
    [fileLastModified(1), 206, 1000],
    [fileEtag('i.exe', size, 0), 200, 0],       // the tag of the file before it changed
    [fileLastModified(0), 200, 0],
    [`W/${etag}`, 200, 0],                        // a weak tag never matches
  ];
  await withServer(async (port) => {
    for (const [ifRange, status, first] of cases) {
      const reply = await request(port, path, { headers: { Range: 'bytes=1000-', 'If-Range': ifRange } });
      assert.strictEqual(reply.status, status, ifRange);
      assert.ok(reply.body.equals(fileContent('i.exe', first, size - first, 1)), `${ifRange} body`);
      assert.strictEqual(reply.headers.etag, etag, ifRange);
    }
  });
});

test('Repr-Digest of the whole file up to the size limit, with its switches', async () => {
  const b64 = (name, size, version = 0) => Buffer.from(fileSha256(name, size, version), 'hex').toString('base64');
  await withServer(async (port) => {
    const whole = await request(port, '/files/d.exe?size=70000');
    assert.strictEqual(whole.headers['repr-digest'], `sha-256=:${b64('d.exe', 70000)}:`);
    assert.strictEqual(whole.headers.digest, undefined);
    // The whole file's digest also on a partial answer and on HEAD.
    const part = await request(port, '/files/d.exe?size=70000&version=3', { headers: { Range: 'bytes=5-' } });
    assert.strictEqual(part.headers['repr-digest'], `sha-256=:${b64('d.exe', 70000, 3)}:`);
    const head = await request(port, '/files/d.exe?size=70000', { method: 'HEAD' });
    assert.strictEqual(head.headers['repr-digest'], whole.headers['repr-digest']);

    const legacy = await request(port, '/files/d.exe?size=70000&digest=legacy', { method: 'HEAD' });
    assert.strictEqual(legacy.headers.digest, `SHA-256=${b64('d.exe', 70000)}`);
    assert.strictEqual(legacy.headers['repr-digest'], undefined);
    const wrong = await request(port, '/files/d.exe?size=70000&digest=wrong', { method: 'HEAD' });
    assert.match(wrong.headers['repr-digest'], /^sha-256=:[A-Za-z0-9+/]{43}=:$/);
    assert.notStrictEqual(wrong.headers['repr-digest'], whole.headers['repr-digest']);
    const none = await request(port, '/files/d.exe?size=70000&digest=none', { method: 'HEAD' });
    assert.strictEqual(none.headers['repr-digest'], undefined);
    const large = await request(port, `/files/d.exe?size=${kDigestMaxSize + 1}`, { method: 'HEAD' });
    assert.strictEqual(large.status, 200);
    assert.strictEqual(large.headers['repr-digest'], undefined, 'too large to hash on the spot');
  });
});

// A raw socket, so a FIN (the 'end' event) and a reset (an ECONNRESET error) can be told apart.
function rawGet(port, path) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    });
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => resolve({ ending: 'fin', bytes: Buffer.concat(chunks) }));
    socket.on('error', (error) => resolve({ ending: error.code, bytes: Buffer.concat(chunks) }));
  });
}

test('drop=rst resets the connection at or before the cut; without it the cut is a FIN', async () => {
  await withServer(async (port) => {
    const size = 300000;
    const whole = fileContent('r.exe', 0, size);
    for (const [drop, ending] of [['rst', 'ECONNRESET'], ['fin', 'fin'], [null, 'fin']]) {
      const path = `/files/r.exe?size=${size}&drop_after=150000${drop ? `&drop=${drop}` : ''}`;
      const got = await rawGet(port, path);
      assert.strictEqual(got.ending, ending, path);
      const split = got.bytes.indexOf('\r\n\r\n');
      const body = split < 0 ? Buffer.alloc(0) : got.bytes.subarray(split + 4);
      assert.ok(body.length <= 150000, `${path}: ${body.length} bytes`);
      assert.ok(body.equals(whole.subarray(0, body.length)), `${path}: a prefix of the file`);
      if (ending === 'fin') assert.strictEqual(body.length, 150000, path);
    }
  });
});

test('stall holds the first stall_times GETs before any header, then answers; HEAD never waits', async () => {
  await withServer(async (port) => {
    const path = '/files/s.exe?size=1000&stall=400&stall_times=1';
    const head = await request(port, path, { method: 'HEAD' });
    const first = await request(port, path);
    const second = await request(port, path);
    assert.ok(head.ms < 300, `HEAD took ${head.ms} ms`);
    assert.ok(first.ms >= 390, `first GET took ${first.ms} ms`);
    assert.strictEqual(first.status, 200);
    assert.ok(first.body.equals(fileContent('s.exe', 0, 1000)));
    assert.ok(second.ms < 300, `second GET took ${second.ms} ms`);
  });
});

test('the file-version hook changes the bytes behind an unchanged URL; the query switch still wins', async () => {
  await withServer(async (port) => {
    const path = '/files/c.exe?size=5000';
    const before = await request(port, path);
    assert.strictEqual(sha256(before.body), fileSha256('c.exe', 5000));
    assert.strictEqual((await request(port, '/test/file-version?name=c.exe&version=3', { method: 'POST' })).status, 200);
    const after = await request(port, path);
    assert.strictEqual(sha256(after.body), fileSha256('c.exe', 5000, 3));
    assert.strictEqual(after.headers.etag, fileEtag('c.exe', 5000, 3));
    assert.strictEqual(sha256((await request(port, `${path}&version=0`)).body), fileSha256('c.exe', 5000));
    assert.strictEqual(sha256((await request(port, '/files/other.exe?size=5000')).body), fileSha256('other.exe', 5000));
    for (const bad of ['name=c.exe', 'version=1', 'name=c.exe&version=x']) {
      assert.strictEqual((await request(port, `/test/file-version?${bad}`, { method: 'POST' })).status, 400, bad);
    }
  });
});

test('rate holds each response to about that many bytes a second, on its own, without changing what is sent', async () => {
  const size = 400000;
  const rate = 400000;
  const path = `/files/q.exe?size=${size}&rate=${rate}`;
  // A tenth of a second's worth may go at once, so the whole file takes at least 0.9 s; the upper
  // bound only catches a limit far below the rate asked for, on a machine that may be busy.
  const minMs = ((size - rate / 10) / rate) * 1000 * 0.9;
  await withServer(async (port) => {
    const head = await request(port, path, { method: 'HEAD' });
    assert.ok(head.ms < 300, `HEAD took ${head.ms} ms`);
    assert.strictEqual(head.headers.etag, fileEtag('q.exe', size), 'the same file as without the switch');
    assert.strictEqual(head.headers['content-length'], String(size));

    const whole = await request(port, path);
    assert.strictEqual(whole.status, 200);
    assert.strictEqual(sha256(whole.body), fileSha256('q.exe', size));
    assert.ok(whole.ms >= minMs && whole.ms < 5 * minMs, `${size} bytes at ${rate} B/s took ${whole.ms} ms`);

    // Two halves at once: each connection has the full rate, so together they take about half as long.
    const started = Date.now();
    const halves = await Promise.all([
      request(port, path, { headers: { Range: `bytes=0-${size / 2 - 1}` } }),
      request(port, path, { headers: { Range: `bytes=${size / 2}-` } }),
    ]);
    const bothMs = Date.now() - started;
    for (const [index, half] of halves.entries()) {
      assert.strictEqual(half.status, 206);
      assert.strictEqual(half.headers['content-range'], `bytes ${index * size / 2}-${(index + 1) * size / 2 - 1}/${size}`);
      assert.ok(half.body.equals(fileContent('q.exe', index * size / 2, size / 2)), `half ${index + 1}`);
      assert.ok(half.ms >= minMs / 2 - 100, `half ${index + 1} took ${half.ms} ms`);
    }
    assert.ok(bothMs < 0.8 * whole.ms, `two halves at once took ${bothMs} ms, the whole file ${whole.ms} ms`);
  });
});
