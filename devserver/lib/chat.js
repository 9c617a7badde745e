'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { sendJson, sendText, readJsonBody } = require('./http_util');

// The customer-service chat as the client sees it: a JSON API under /api/ and Socket.IO events on
// the same port, plus the files the chat refers to (/static/ pictures, /storage/ uploads).
// The agent's side lives in agent_console.js and drives the same store through `pushes` below.

const defaultDisplayContentPath = path.join(__dirname, '..', 'data', 'display_content.html');
const defaultPublicDir = path.join(__dirname, '..', 'public');

const kDefaultHistoryLimit = 50;
const kMaxHistoryLimit = 100;
const kMaxContentLength = 5000;
const kUserContentTypes = ['text', 'image', 'file'];
// No leading dot, no slash: a name can only ever be a plain file of the public folder.
const kPublicNamePattern = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;
const kPublicTypes = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.gif': 'image/gif',
  '.txt': 'text/plain; charset=utf-8',
  '.pdf': 'application/pdf',
};

const kMsgOk = 'ok';
const kMsgNotLoggedIn = '未登录';
const kMsgBadBody = '请求格式错误';
const kMsgFull = '目前接待人数已达上限，请稍后再试';
const kMsgBadSessionId = '会话ID无效';
const kMsgForbidden = '无权访问该会话';
const kMsgSessionClosed = '会话已结束';
const kMsgBadContentType = '不支持的消息类型';
const kMsgEmptyContent = '消息内容不能为空';
const kMsgContentTooLong = '消息内容过长';
const kMsgBadExt = '不支持的文件类型';
const kMsgBadMethod = '请求方法错误';

function text(value) {
  return typeof value === 'string' ? value : '';
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Ids arrive as JSON integers in bodies and as digits in query strings.
function parseId(value) {
  if (Number.isSafeInteger(value)) return value > 0 ? value : null;
  if (typeof value === 'string' && /^\d{1,15}$/.test(value)) return Number(value) > 0 ? Number(value) : null;
  return null;
}

function parsePositive(value, fallback) {
  return typeof value === 'string' && /^\d{1,9}$/.test(value) && Number(value) > 0 ? Number(value) : fallback;
}

// extra_data may come as an object or as JSON text of one; anything else carries nothing.
function extraDataFrom(value) {
  if (isPlainObject(value)) return value;
  if (typeof value === 'string') {
    try {
      const parsed = JSON.parse(value);
      if (isPlainObject(parsed)) return parsed;
    } catch {
      // not JSON: nothing extra
    }
  }
  return {};
}

function ok(res, data) {
  sendJson(res, 200, { code: 0, message: kMsgOk, data });
}

function refuse(res, status, code, message) {
  sendJson(res, status, { code, message, data: null });
}

// Checks a message's members; returns { error } or { message } ready for the store.
// Runs `handler` with the request's JSON object; anything else is answered 400. A handler that throws
// is logged and answered 500, or cut off when its answer had already begun.
function withJsonObjectBody(req, res, log, handler) {
  readJsonBody(req).then((result) => {
    try {
      if (result.error !== undefined || !isPlainObject(result.value)) return refuse(res, 400, 400, kMsgBadBody);
      return handler(result.value);
    } catch (error) {
      log(`error handling ${req.method} ${req.url}: ${error.stack || error}`);
      if (!res.headersSent) sendJson(res, 500, { code: 500, message: 'internal error', data: null });
      else res.destroy();
      return undefined;
    }
  });
}

function messageFrom(body, allowedTypes) {
  const contentType = body.content_type === undefined ? 'text' : body.content_type;
  if (!allowedTypes.includes(contentType)) return { error: kMsgBadContentType };
  if (typeof body.content !== 'string') return { error: kMsgEmptyContent };
  if (body.content.length > kMaxContentLength) return { error: kMsgContentTooLong };
  if (contentType === 'text' && body.content.trim() === '') return { error: kMsgEmptyContent };
  return { message: { contentType, content: body.content, extraData: extraDataFrom(body.extra_data) } };
}

function bearerToken(req) {
  const match = /^Bearer\s+(\S+)\s*$/i.exec(req.headers.authorization || '');
  return match ? match[1] : null;
}

function createChat({
  io,
  store,
  storage,
  log = (line) => console.log(line),
  displayContentPath = defaultDisplayContentPath,
  publicDir = defaultPublicDir,
}) {
  // --- pushes, shared with the agent console -------------------------------------------------

  const pushes = {
    newMessage(message) {
      io.to(`session:${message.session_id}`).emit('new_message', message);
    },
    recalled(message) {
      io.to(`session:${message.session_id}`).emit('message_recalled', { message_id: message.id });
    },
    online(online) {
      io.to('users').emit('online_status', { online });
    },
  };

  // --- HTTP API ------------------------------------------------------------------------------

  // Answers the refusal itself and returns null unless the user owns the session.
  function ownedSession(res, user, rawId) {
    const id = parseId(rawId);
    if (id === null) {
      refuse(res, 400, 400, kMsgBadSessionId);
      return null;
    }
    const session = store.sessionById(id);
    // A stranger's session and one that never existed look the same from outside.
    if (!session || session.userId !== user.id) {
      refuse(res, 403, 403, kMsgForbidden);
      return null;
    }
    return session;
  }

  function register(req, res, body) {
    const { user, token } = store.registerUser(body);
    log(`chat: user ${user.id} registered (device ${JSON.stringify(user.facts.mac_address)})`);
    ok(res, { token, user_id: user.id });
  }

  function createSession(req, res, body, user) {
    if (store.state.full) return refuse(res, 200, 1, kMsgFull);
    const session = store.createSession(user.id, body.priority);
    log(`chat: session ${session.id} opened for user ${user.id}`);
    return ok(res, { session: { id: session.id, status: session.status, created_at: session.createdAt } });
  }

  function history(req, res, url, user) {
    const session = ownedSession(res, user, url.searchParams.get('session_id'));
    if (!session) return;
    if (session.status !== 'open') return refuse(res, 400, 400, kMsgSessionClosed);
    const page = parsePositive(url.searchParams.get('page'), 1);
    const limit = Math.min(parsePositive(url.searchParams.get('limit'), kDefaultHistoryLimit), kMaxHistoryLimit);
    const { messages, total } = store.history(session.id, page, limit);
    const drop = armedDrops.shift();
    if (!drop) return ok(res, { messages, total, page, limit });
    // The answer is taken before the link goes and sent after: whatever the agent writes meanwhile
    // reaches neither this answer nor, with the link down, the push.
    dropLink(drop);
    const timer = setTimeout(() => ok(res, { messages, total, page, limit }), drop.holdMs);
    res.on('close', () => clearTimeout(timer));
    return undefined;
  }

  // --- the link's faults, for tests and soaks ---------------------------------------------------

  // kick: every Socket.IO connection closes under the client, which connects again by itself.
  // restart: the same, and new connections are refused for downMs, as while the server restarts.
  let downUntil = 0;
  const armedDrops = [];
  const kMaxDownMs = 60_000;
  const kMaxHoldMs = 10_000;
  const kMaxArmed = 100;
  io.engine.opts.allowRequest = (req, callback) => {
    if (Date.now() < downUntil) return callback('restarting', false);
    return callback(null, true);
  };

  function dropLink({ action, downMs }) {
    if (action === 'restart') downUntil = Date.now() + downMs;
    const clients = Object.values(io.engine.clients);
    log(`chat: test ${action} closes ${clients.length} connection(s)${action === 'restart' ? ` for ${downMs} ms` : ''}`);
    for (const client of clients) client.close();
  }

  // POST /test/chat-link?action=kick|restart[&down_ms=N][&during_poll=1[&hold_ms=N]]: at once, or
  // when the next history request arrives, whose answer then waits hold_ms.
  function chatLinkHook(res, url) {
    const action = url.searchParams.get('action');
    if (action !== 'kick' && action !== 'restart') return refuse(res, 400, 400, 'action must be kick or restart');
    const downMs = Math.min(parsePositive(url.searchParams.get('down_ms'), 0), kMaxDownMs);
    const holdMs = Math.min(parsePositive(url.searchParams.get('hold_ms'), 0), kMaxHoldMs);
    if (url.searchParams.get('during_poll') === '1') {
      if (armedDrops.length >= kMaxArmed) return refuse(res, 429, 429, 'too many armed drops');
      armedDrops.push({ action, downMs, holdMs });
      return ok(res, { armed: armedDrops.length });
    }
    dropLink({ action, downMs });
    return ok(res, { armed: armedDrops.length });
  }

  // POST /test/chat-state?action=forget|expire-tokens|disconnect: the server forgets every user and
  // session as a restart with an empty database would (tokens answer 401, sessions are unknown); or
  // refuses every token handed out so far; or sends every Socket.IO connection away ("io server
  // disconnect"), after which a client does not come back by itself.
  function chatStateHook(res, url) {
    const action = url.searchParams.get('action');
    if (action === 'forget') store.forgetUsersAndSessions();
    else if (action === 'expire-tokens') store.expireTokens();
    else if (action === 'disconnect') io.disconnectSockets(true);
    else return refuse(res, 400, 400, 'action must be forget, expire-tokens or disconnect');
    log(`chat: test ${action}`);
    return ok(res, null);
  }

  // Both channels end here; `channel` tells the twins of one text apart.
  function acceptUserMessage(session, fields, channel) {
    const { message, duplicate } = store.addUserMessage({ sessionId: session.id, ...fields }, channel);
    if (!duplicate) pushes.newMessage(message);
    return message;
  }

  function send(req, res, body, user) {
    const session = ownedSession(res, user, body.session_id);
    if (!session) return;
    if (session.status !== 'open') return refuse(res, 400, 400, kMsgSessionClosed);
    const parsed = messageFrom(body, kUserContentTypes);
    if (parsed.error) return refuse(res, 400, 400, parsed.error);
    ok(res, { message: acceptUserMessage(session, parsed.message, 'http') });
  }

  function markRead(req, res, body, user) {
    const session = ownedSession(res, user, body.session_id);
    if (!session) return;
    store.markRead(session.id, ['service', 'system']);
    ok(res, null);
  }

  function serviceStatus(req, res) {
    req.resume();
    ok(res, { online: store.state.online });
  }

  function configGet(req, res, url) {
    const key = url.searchParams.get('key') || '';
    if (key !== 'display_content') return ok(res, { key, value: null });
    // Read on every request so the panel can be edited while the server runs.
    return fs.readFile(displayContentPath, 'utf8', (error, html) => {
      if (error) log(`chat: cannot read ${displayContentPath}: ${error.message}`);
      ok(res, { key, value: error ? null : html });
    });
  }

  function closeSession(req, res, body, user) {
    const session = ownedSession(res, user, body.session_id);
    if (!session) return;
    store.closeSession(session);
    log(`chat: session ${session.id} closed by user ${user.id}`);
    ok(res, null);
  }

  function uploadSign(req, res, body) {
    if (!storage.isValidExt(body.ext)) return refuse(res, 400, 400, kMsgBadExt);
    return ok(res, storage.sign(req, body.ext));
  }

  // `body` routes get the parsed JSON object; `auth: false` routes run without a token: the client asks
  // whether anyone is on duty, and shows the information panel, before it registers.
  const kRoutes = new Map([
    ['/api/user/register', { method: 'POST', body: true, auth: false, run: register }],
    ['/api/session/create', { method: 'POST', body: true, run: createSession }],
    ['/api/session/close', { method: 'POST', body: true, run: closeSession }],
    ['/api/message/history', { method: 'GET', run: history }],
    ['/api/message/send', { method: 'POST', body: true, run: send }],
    ['/api/message/read', { method: 'POST', body: true, run: markRead }],
    ['/api/service/service-status', { method: 'GET', auth: false, run: serviceStatus }],
    ['/api/config/get', { method: 'GET', auth: false, run: configGet }],
    ['/api/upload/sign', { method: 'POST', body: true, run: uploadSign }],
  ]);

  function withJsonBody(req, res, handler) {
    withJsonObjectBody(req, res, log, handler);
  }

  function api(req, res, url, route) {
    if (req.method !== route.method) {
      req.resume();
      return refuse(res, 405, 405, kMsgBadMethod);
    }
    let user = null;
    if (route.auth !== false) {
      user = store.userByToken(bearerToken(req));
      if (!user) {
        req.resume();
        return refuse(res, 401, 401, kMsgNotLoggedIn);
      }
    }
    if (route.body) return withJsonBody(req, res, (body) => route.run(req, res, body, user));
    return route.run(req, res, url, user);
  }

  function servePublic(req, res, name) {
    req.resume();
    const type = kPublicTypes[path.extname(name).toLowerCase()];
    if (!kPublicNamePattern.test(name) || !type) return sendText(res, 404, 'not found\n');
    return fs.readFile(path.join(publicDir, name), (error, bytes) => {
      if (error) return sendText(res, 404, 'not found\n');
      res.writeHead(200, { 'Content-Type': type, 'Content-Length': bytes.length, 'Cache-Control': 'no-cache' });
      return res.end(req.method === 'HEAD' ? undefined : bytes);
    });
  }

  function handle(req, res, url) {
    if (url.pathname === '/test/chat-link' && req.method === 'POST') {
      chatLinkHook(res, url);
      return true;
    }
    if (url.pathname === '/test/chat-state' && req.method === 'POST') {
      req.resume();
      chatStateHook(res, url);
      return true;
    }
    const route = kRoutes.get(url.pathname);
    if (route) {
      api(req, res, url, route);
      return true;
    }
    if (storage.handle(req, res, url)) return true;
    if (url.pathname.startsWith('/static/') && (req.method === 'GET' || req.method === 'HEAD')) {
      servePublic(req, res, url.pathname.slice('/static/'.length));
      return true;
    }
    return false;
  }

  // --- Socket.IO -----------------------------------------------------------------------------

  io.use((socket, next) => {
    const auth = isPlainObject(socket.handshake.auth) ? socket.handshake.auth : {};
    const user = auth.type === 'user' ? store.userByToken(auth.token) : undefined;
    if (!user) {
      const reason = auth.type !== 'user' ? `type ${JSON.stringify(auth.type)}` : 'unknown token';
      log(`chat: socket ${socket.id} refused: ${reason}`);
      next(new Error('unauthorized'));
      return;
    }
    socket.data.user = user;
    next();
  });

  // A bad payload must never take the server down with it.
  function guarded(socket, event, handler) {
    socket.on(event, (...args) => {
      try {
        handler(...args);
      } catch (error) {
        log(`chat: error handling ${event} from socket ${socket.id}: ${error.stack || error}`);
      }
    });
  }

  io.on('connection', (socket) => {
    const { user } = socket.data;
    log(`chat: socket ${socket.id} connected as user ${user.id}`);
    socket.join('users');

    // The client never asks for acknowledgements; they are answered when asked for, so a caller
    // can tell when the server has acted on an event.
    guarded(socket, 'join_session', (payload, ack) => {
      const answer = typeof ack === 'function' ? ack : () => {};
      const id = isPlainObject(payload) ? parseId(payload.session_id) : null;
      const session = id === null ? undefined : store.sessionById(id);
      if (!session || session.userId !== user.id) {
        log(`chat: socket ${socket.id} (user ${user.id}) may not join session ${JSON.stringify(isPlainObject(payload) ? payload.session_id : payload)}`);
        return answer({ code: 403, message: kMsgForbidden, data: null });
      }
      socket.join(`session:${session.id}`);
      log(`chat: socket ${socket.id} (user ${user.id}) joined session ${session.id}`);
      return answer({ code: 0, message: kMsgOk, data: null });
    });

    guarded(socket, 'send_message', (payload, ack) => {
      const answer = typeof ack === 'function' ? ack : () => {};
      if (!isPlainObject(payload)) return answer({ code: 400, message: kMsgBadBody, data: null });
      const id = parseId(payload.session_id);
      const session = id === null ? undefined : store.sessionById(id);
      if (!session || session.userId !== user.id) {
        log(`chat: socket ${socket.id} (user ${user.id}) may not send to session ${JSON.stringify(payload.session_id)}`);
        return answer({ code: 403, message: kMsgForbidden, data: null });
      }
      if (session.status !== 'open') return answer({ code: 400, message: kMsgSessionClosed, data: null });
      const parsed = messageFrom(payload, kUserContentTypes);
      if (parsed.error) return answer({ code: 400, message: parsed.error, data: null });
      return answer({ code: 0, message: kMsgOk, data: { message: acceptUserMessage(session, parsed.message, 'socket') } });
    });

    socket.on('disconnect', (reason) => {
      log(`chat: socket ${socket.id} (user ${user.id}) disconnected: ${reason}`);
    });
  });

  return { handle, pushes };
}

module.exports = { createChat, parseId, messageFrom, isPlainObject, ok, refuse, withJsonObjectBody };
