'use strict';

const crypto = require('node:crypto');
const { sendJson } = require('./http_util');

// Installer downloads. Nothing is stored: every byte is a function of the file name (and of the
// version switch), so a file of any size up to kMaxSize costs nothing to serve and a test can
// recompute its digest.
// Query switches make the server misbehave the way real mirrors do (dropped connections, 500s,
// ranges ignored or shifted, no size, slow or short bodies) so the download client can be tried
// against each fault; version=N stands for "the file changed on the server": other bytes, another
// ETag and Last-Modified. drop=rst ends a drop with a reset instead of a FIN, as a crashed mirror or a
// middlebox does; stall=MS holds the first stall_times GETs for MS ms before any header, longer than a
// client's connect time-out. rate=N holds each response to about N bytes a second on its own, the
// way a mirror limits every connection, so a client that opens several connections gets several times
// the bandwidth. POST /test/file-version?name=N&version=V changes a file in place: the
// same URL (without a version switch) then serves version V, which is how a client is shown a file
// that changed between two of its runs.
//
// Validators: a strong ETag derived from name, size and version, and a Last-Modified date derived
// from the version; If-Range with either serves the range when it matches and the whole file when not.
// Repr-Digest (the whole file's SHA-256) is sent only for files up to kDigestMaxSize: hashing costs a
// pass over the file, cheap at installer sizes but seconds for the multi-GiB files of the benchmark,
// which would stall every other request. Digests are cached per name, size and version. digest=none
// leaves it out, digest=legacy sends the older "Digest: SHA-256=…" instead, digest=wrong announces the
// digest of other bytes.

const kPrefix = '/files/';
const kBlockSize = 64 * 1024;
const kHashSize = 32;
const kMaxSize = 4 * 1024 * 1024 * 1024;
const kDefaultExeSize = 8 * 1024 * 1024;
const kDefaultOtherSize = 1024 * 1024;
// Large writes keep a loopback download well above 1 GB/s; the write buffer bound keeps memory flat
// however fast or slow the client reads.
const kChunkSize = 1024 * 1024;
const kWriteBufferBytes = 4 * 1024 * 1024;
const kTrickleChunkSize = 16 * 1024;
const kMaxTrickleMs = 10_000;
const kMaxStallMs = 120_000;
// A rated response may send a tenth of a second's worth at once (at most one chunk), so a timer that
// fires late on a loaded machine loses little; below kRateQuantum it waits rather than sending crumbs.
const kRateBurstSeconds = 0.1;
const kRateQuantum = 64 * 1024;
// Fault counters are kept per URL; a runaway client must not grow them without bound.
const kMaxCountedUrls = 10_000;
// Each name's pattern buffer is kChunkSize + kBlockSize; a few names cover every test and bench.
const kMaxCachedPatterns = 8;
const kDigestMaxSize = 32 * 1024 * 1024;
const kMaxCachedDigests = 64;
// Version 0 is dated here; each later version one day on.
const kFirstModified = Date.UTC(2024, 0, 1);
const kDayMs = 24 * 60 * 60 * 1000;

const kSizePattern = /^\d{1,10}$/;
const kCountPattern = /^\d{1,10}$/;
// Bounded so that every version has its own valid Last-Modified date.
const kVersionPattern = /^\d{1,6}$/;

// The 64 KiB block behind a name: SHA-256 of the name's UTF-8 bytes, then of each hash in turn.
function contentBlock(name) {
  const block = Buffer.allocUnsafe(kBlockSize);
  let hash = crypto.createHash('sha256').update(Buffer.from(name, 'utf8')).digest();
  for (let offset = 0; offset < kBlockSize; offset += kHashSize) {
    hash.copy(block, offset);
    hash = crypto.createHash('sha256').update(hash).digest();
  }
  return block;
}

// The block repeated over kChunkSize + kBlockSize bytes, so any chunk of up to kChunkSize bytes at
// any file offset is a zero-copy slice of it.
function patternBuffer(block) {
  const pattern = Buffer.allocUnsafe(kChunkSize + kBlockSize);
  for (let offset = 0; offset < pattern.length; offset += kBlockSize) block.copy(pattern, offset);
  return pattern;
}

const patternCache = new Map();

function patternFor(name) {
  let pattern = patternCache.get(name);
  if (pattern) {
    // Re-insert so the Map's order stays least-recently-used first.
    patternCache.delete(name);
  } else {
    pattern = patternBuffer(contentBlock(name));
    if (patternCache.size >= kMaxCachedPatterns) patternCache.delete(patternCache.keys().next().value);
  }
  patternCache.set(name, pattern);
  return pattern;
}

// What the bytes of a file are derived from: version 0 keeps the bare name, so the content of a file
// without the switch never changes.
function contentKey(name, version) {
  return version ? `${name}\u0000v${version}` : name;
}

// Bytes [start, start + length) of the file called name, at most kChunkSize at a time; the result
// shares memory with the cache and must not be written to.
function chunkAt(name, start, length, version = 0) {
  const from = start % kBlockSize;
  return patternFor(contentKey(name, version)).subarray(from, from + length);
}

// Bytes [start, start + length) of the file called name, as a new buffer of any length.
function fileContent(name, start, length, version = 0) {
  const out = Buffer.allocUnsafe(length);
  for (let done = 0; done < length;) {
    const n = Math.min(kChunkSize, length - done);
    chunkAt(name, start + done, n, version).copy(out, done);
    done += n;
  }
  return out;
}

// Hex SHA-256 of the whole file called name of the given size, computed without holding the file.
function fileSha256(name, size, version = 0) {
  const hash = crypto.createHash('sha256');
  for (let done = 0; done < size;) {
    const n = Math.min(kChunkSize, size - done);
    hash.update(chunkAt(name, done, n, version));
    done += n;
  }
  return hash.digest('hex');
}

// Token bucket for one response: bytes earned at `rate` a second up to the burst.
function createRateLimit(rate) {
  const burst = Math.max(1, Math.min(kChunkSize, Math.floor(rate * kRateBurstSeconds)));
  const quantum = Math.min(burst, kRateQuantum);
  let tokens = burst;
  let refilledAt = process.hrtime.bigint();

  function refill() {
    const now = process.hrtime.bigint();
    tokens = Math.min(burst, tokens + (Number(now - refilledAt) / 1e9) * rate);
    refilledAt = now;
  }

  return {
    // How many of the `wanted` bytes may go now: 0 until a quantum (or all that is wanted) is earned.
    take(wanted) {
      refill();
      if (tokens < Math.min(wanted, quantum)) return 0;
      const granted = Math.min(wanted, Math.floor(tokens));
      tokens -= granted;
      return granted;
    },
    // Milliseconds until take(wanted) can grant something.
    waitMs(wanted) {
      return Math.max(1, Math.ceil(((Math.min(wanted, quantum) - tokens) / rate) * 1000));
    },
  };
}

const digestCache = new Map();

// Base64 SHA-256 of the whole file, cached; callers keep to kDigestMaxSize.
function cachedSha256Base64(name, size, version) {
  const key = `${contentKey(name, version)}\u0000${size}`;
  let digest = digestCache.get(key);
  if (digest === undefined) {
    digest = Buffer.from(fileSha256(name, size, version), 'hex').toString('base64');
    if (digestCache.size >= kMaxCachedDigests) digestCache.delete(digestCache.keys().next().value);
    digestCache.set(key, digest);
  }
  return digest;
}

// A strong validator: the same name, size and version always give the same tag.
function fileEtag(name, size, version = 0) {
  const tag = crypto.createHash('sha256').update(`${name}\u0000${size}\u0000${version}`, 'utf8').digest('hex');
  return `"${tag.slice(0, 32)}"`;
}

function fileLastModified(version = 0) {
  return new Date(kFirstModified + version * kDayMs).toUTCString();
}

// If-Range holds when it names the current strong ETag or exactly the Last-Modified date; a weak tag
// never does. Without If-Range the range always applies.
function ifRangeHolds(header, etag, lastModified) {
  if (typeof header !== 'string') return true;
  const value = header.trim();
  if (value.startsWith('W/')) return false;
  return value === etag || value === lastModified;
}

// The hex SHA-256 of what GET /files/NAME?QUERY serves (its size and version switches read as serve()
// reads them) while no test hook has changed the file: what a shop names when it sells that installer.
// null above kDigestMaxSize, where hashing would stall the server, and for a malformed switch.
function servedSha256(name, query = '') {
  const params = new URLSearchParams(query);
  const sizeText = params.get('size');
  const versionText = params.get('version');
  if (sizeText !== null && !kSizePattern.test(sizeText)) return null;
  if (versionText !== null && !kVersionPattern.test(versionText)) return null;
  const size = sizeText === null ? defaultSize(name) : Number(sizeText);
  if (size > kDigestMaxSize) return null;
  return Buffer.from(cachedSha256Base64(name, size, versionText === null ? 0 : Number(versionText)), 'base64').toString('hex');
}

function digestHeaders(query, name, size, version) {
  const form = query.get('digest');
  if (form === 'none' || size > kDigestMaxSize) return {};
  const digest = cachedSha256Base64(form === 'wrong' ? `${name}~` : name, size, version);
  if (form === 'legacy') return { Digest: `SHA-256=${digest}` };
  return { 'Repr-Digest': `sha-256=:${digest}:` };
}

function defaultSize(name) {
  return name.toLowerCase().endsWith('.exe') ? kDefaultExeSize : kDefaultOtherSize;
}

// A count switch: absent or malformed reads as 0, so a typo serves a healthy file.
function countParam(query, key) {
  const value = query.get(key);
  return value !== null && kCountPattern.test(value) ? Number(value) : 0;
}

// RFC 5987 ext-value: encodeURIComponent leaves a few characters that attr-char does not allow.
function encodeExtValue(text) {
  return encodeURIComponent(text).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

// Many servers put the name's raw UTF-8 bytes in the quoted form; clients have to cope with that,
// so it is sent the same way. Control characters would break the header and are dropped.
function quotedFilename(text) {
  const clean = text.replace(/[\u0000-\u001f\u007f]/g, '').replace(/["\\]/g, '\\$&');
  return `"${Buffer.from(clean, 'utf8').toString('latin1')}"`;
}

function contentDisposition(query, name) {
  const form = query.get('cd');
  const shown = query.get('dname') ?? name;
  const plain = `filename=${quotedFilename(shown)}`;
  const utf8 = `filename*=UTF-8''${encodeExtValue(shown)}`;
  if (form === 'utf8') return `attachment; ${utf8}`;
  if (form === 'plain') return `attachment; ${plain}`;
  if (form === 'both') return `attachment; ${plain}; ${utf8}`;
  return null;
}

// One range of "bytes=N-", "bytes=N-M" or "bytes=-N". Returns null for a header that is absent,
// malformed or asks for several ranges (all of which are answered with the whole file, as HTTP
// allows), 'unsatisfiable', or { start, end } with end clamped to the last byte.
function parseRange(header, total) {
  if (typeof header !== 'string') return null;
  const match = /^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$/i.exec(header);
  if (!match || (match[1] === '' && match[2] === '')) return null;
  if (match[1] === '') {
    const suffix = Number(match[2]);
    if (suffix === 0 || total === 0) return 'unsatisfiable';
    return { start: Math.max(0, total - suffix), end: total - 1 };
  }
  const start = Number(match[1]);
  if (match[2] !== '' && Number(match[2]) < start) return null;
  if (start >= total) return 'unsatisfiable';
  return { start, end: match[2] === '' ? total - 1 : Math.min(Number(match[2]), total - 1) };
}

function createFiles() {
  // GET requests seen per URL, so a client retrying the same URL sees the fault count run out.
  const getCounts = new Map();

  function countGet(key) {
    const count = (getCounts.get(key) || 0) + 1;
    if (!getCounts.has(key) && getCounts.size >= kMaxCountedUrls) getCounts.delete(getCounts.keys().next().value);
    getCounts.set(key, count);
    return count;
  }

  // Writes body bytes [from, to) of name; stops early at cutAt (a file offset) and ends the
  // connection there. Waits for 'drain' whenever the socket is behind, so memory stays flat.
  // Versions set by the test hook, per name; a version switch in the query still wins.
  const versionOverrides = new Map();

  function streamBody(res, name, from, to, { cutAt = null, reset = false, trickleMs = 0, rate = 0, version = 0 } = {}) {
    const stop = cutAt === null ? to : Math.min(to, cutAt);
    const chunkSize = trickleMs > 0 ? kTrickleChunkSize : kChunkSize;
    const limit = rate > 0 ? createRateLimit(rate) : null;
    let position = from;
    let timer = null;
    res.on('close', () => clearTimeout(timer));

    function cut() {
      // end() rather than destroy(): whatever was written still reaches the client before the FIN.
      // A reset throws away what the kernel still holds, so the client sees an error at some
      // offset at or before the cut.
      if (res.socket && reset) res.socket.resetAndDestroy();
      else if (res.socket) res.socket.end();
      else res.destroy();
    }

    function pump() {
      timer = null;
      while (position < stop) {
        if (res.destroyed) return;
        let n = Math.min(chunkSize, stop - position);
        if (limit) {
          const granted = limit.take(n);
          if (granted === 0) {
            timer = setTimeout(pump, limit.waitMs(n));
            return;
          }
          n = granted;
        }
        const chunk = chunkAt(name, position, n, version);
        position += n;
        const flowing = res.write(chunk);
        if (trickleMs > 0 && position < stop) {
          timer = setTimeout(pump, trickleMs);
          return;
        }
        // Queue a few chunks before waiting so the kernel always has data to move.
        if (!flowing && res.writableLength >= kWriteBufferBytes) {
          res.once('drain', pump);
          return;
        }
      }
      if (res.destroyed) return;
      if (stop < to) cut();
      else res.end();
    }

    pump();
  }

  function serve(req, res, url, name) {
    const query = url.searchParams;
    const sizeText = query.get('size');
    if (sizeText !== null && !kSizePattern.test(sizeText)) {
      return sendJson(res, 400, { code: 400, msg: 'size must be a whole number of bytes' });
    }
    const total = sizeText === null ? defaultSize(name) : Number(sizeText);
    if (total > kMaxSize) return sendJson(res, 400, { code: 400, msg: `size is limited to ${kMaxSize} bytes` });
    const versionText = query.get('version');
    if (versionText !== null && !kVersionPattern.test(versionText)) {
      return sendJson(res, 400, { code: 400, msg: 'version must be a whole number of up to six digits' });
    }
    const version = versionText === null ? (versionOverrides.get(name) ?? 0) : Number(versionText);

    const isHead = req.method === 'HEAD';
    if (isHead && query.get('no_head') === '1') {
      res.setHeader('Allow', 'GET');
      return sendJson(res, 405, { code: 405, msg: 'HEAD not allowed' });
    }
    const getCount = isHead ? 0 : countGet(req.url);
    if (!isHead && getCount <= countParam(query, 'fail_times')) {
      return sendJson(res, 500, { code: 500, msg: `planned failure ${getCount}` });
    }
    const stallTimes = query.has('stall_times') ? countParam(query, 'stall_times') : Infinity;
    if (!isHead && query.has('stall') && getCount <= stallTimes) {
      const stallMs = Math.min(countParam(query, 'stall'), kMaxStallMs);
      const timer = setTimeout(() => answer(req, res, query, name, total, version, getCount), stallMs);
      res.on('close', () => clearTimeout(timer));
      return undefined;
    }
    return answer(req, res, query, name, total, version, getCount);
  }

  function answer(req, res, query, name, total, version, getCount) {
    if (res.destroyed) return undefined;
    const isHead = req.method === 'HEAD';

    const ignoreRange = query.get('ignore_range') === '1';
    const noSize = query.get('no_size') === '1';
    const etag = fileEtag(name, total, version);
    const lastModified = fileLastModified(version);
    const headers = {
      'Content-Type': 'application/octet-stream',
      'Accept-Ranges': ignoreRange ? 'none' : 'bytes',
      'Cache-Control': 'no-store',
      ETag: etag,
      'Last-Modified': lastModified,
      ...digestHeaders(query, name, total, version),
    };
    const disposition = contentDisposition(query, name);
    if (disposition !== null) headers['Content-Disposition'] = disposition;

    let status = 200;
    let from = 0;
    let to = total;
    const rangeApplies = !ignoreRange && ifRangeHolds(req.headers['if-range'], etag, lastModified);
    const range = rangeApplies ? parseRange(req.headers.range, total) : null;
    if (range === 'unsatisfiable') {
      res.writeHead(416, { ...headers, 'Content-Range': `bytes */${total}`, 'Content-Length': 0 });
      return res.end();
    }
    if (range !== null) {
      const shift = countParam(query, 'shift_range');
      from = range.start + shift;
      to = Math.min(range.end + shift, total - 1) + 1;
      if (from >= total) {
        res.writeHead(416, { ...headers, 'Content-Range': `bytes */${total}`, 'Content-Length': 0 });
        return res.end();
      }
      status = 206;
      headers['Content-Range'] = `bytes ${from}-${to - 1}/${noSize ? '*' : total}`;
    }
    if (!noSize) headers['Content-Length'] = to - from;
    res.writeHead(status, headers);
    if (isHead) return res.end();

    const cuts = [];
    // drop_after without drop_times drops every time: a mirror that never gets further.
    const dropTimes = query.has('drop_times') ? countParam(query, 'drop_times') : Infinity;
    if (query.has('drop_after') && getCount <= dropTimes) {
      cuts.push(from + countParam(query, 'drop_after'));
    }
    if (query.has('short_by')) cuts.push(to - countParam(query, 'short_by'));
    const cutAt = cuts.length ? Math.max(from, Math.min(...cuts)) : null;
    const trickleMs = Math.min(countParam(query, 'trickle'), kMaxTrickleMs);
    const reset = query.get('drop') === 'rst';
    const rate = countParam(query, 'rate');
    return streamBody(res, name, from, to, { cutAt, reset, trickleMs, rate, version });
  }

  function setVersion(res, url) {
    const name = url.searchParams.get('name');
    const versionText = url.searchParams.get('version');
    if (!name || versionText === null || !kVersionPattern.test(versionText)) {
      return sendJson(res, 400, { code: 400, msg: 'name and a version of up to six digits are needed' });
    }
    if (!versionOverrides.has(name) && versionOverrides.size >= kMaxCountedUrls) {
      versionOverrides.delete(versionOverrides.keys().next().value);
    }
    versionOverrides.set(name, Number(versionText));
    return sendJson(res, 200, { code: 0, msg: 'ok' });
  }

  // Returns true when the request was for a file and has been answered (or is being streamed).
  function handle(req, res, url) {
    if (url.pathname === '/test/file-version' && req.method === 'POST') {
      setVersion(res, url);
      return true;
    }
    if (!url.pathname.startsWith(kPrefix)) return false;
    let name;
    try {
      name = decodeURIComponent(url.pathname.slice(kPrefix.length));
    } catch {
      sendJson(res, 400, { code: 400, msg: 'bad file name encoding' });
      return true;
    }
    if (name === '' || name.includes('/')) {
      sendJson(res, 404, { code: 404, msg: 'not found' });
      return true;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD');
      sendJson(res, 405, { code: 405, msg: 'method not allowed' });
      return true;
    }
    serve(req, res, url, name);
    return true;
  }

  return { handle };
}

module.exports = {
  createFiles,
  contentBlock,
  fileContent,
  fileSha256,
  servedSha256,
  fileEtag,
  fileLastModified,
  parseRange,
  kBlockSize,
  kMaxSize,
  kDigestMaxSize,
  kDefaultExeSize,
  kDefaultOtherSize,
};
