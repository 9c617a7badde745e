'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { sendText } = require('./http_util');
const { parseId, messageFrom, isPlainObject, ok, refuse, withJsonObjectBody } = require('./chat');

// The service side of the chat: a page for a person at /agent/ and the JSON API it polls under
// /agent/api/. Tests and the client's end-to-end tests drive the chat through the same API.
// Both need the agent key: the page in ?key=, the API in the X-Agent-Key header.

const defaultPagePath = path.join(__dirname, '..', 'public', 'agent.html');

const kAgentContentTypes = ['text', 'image', 'file', 'shake'];
const kShakeContent = '[窗口抖动]';

const kMsgBadKey = '客服密钥错误';
const kMsgBadBody = '请求格式错误';
const kMsgNoSession = '会话不存在';
const kMsgNoMessage = '消息不存在';
const kMsgSessionClosed = '会话已结束';
const kMsgNotFound = '接口不存在';
const kMsgBadMethod = '请求方法错误';
const kMsgBadExt = '文件类型不支持';

function digest(value) {
  return crypto.createHash('sha256').update(String(value)).digest();
}

function createAgentConsole({ agentKey, store, pushes, io, storage, log = (line) => console.log(line), pagePath = defaultPagePath }) {
  const keyDigest = digest(agentKey);

  // Compared as digests so the comparison takes the same time whatever was sent.
  function keyMatches(given) {
    return typeof given === 'string' && given !== '' && crypto.timingSafeEqual(digest(given), keyDigest);
  }

  function state() {
    return { online: store.state.online, full: store.state.full };
  }

  function sessionSummary(session) {
    const user = store.users.get(session.userId);
    const messages = store.messagesOf(session.id);
    const room = io.sockets.adapter.rooms.get(`session:${session.id}`);
    return {
      id: session.id,
      status: session.status,
      priority: session.priority,
      created_at: session.createdAt,
      closed_at: session.closedAt,
      unread: store.unreadFromUser(session.id),
      message_count: messages.length,
      last_message: messages.length > 0 ? messages[messages.length - 1] : null,
      // Sockets of the customer that currently receive pushes for this session.
      listeners: room ? room.size : 0,
      user: { id: user.id, ...user.facts },
    };
  }

  function listSessions(req, res) {
    const sessions = [...store.sessions.values()].sort((a, b) => b.id - a.id).map(sessionSummary);
    ok(res, { sessions });
  }

  // Looking at a session is what reads the customer's messages.
  function sessionMessages(req, res, session) {
    store.markRead(session.id, ['user']);
    ok(res, { session: sessionSummary(session), messages: store.messagesOf(session.id) });
  }

  function sendAsService(req, res, session, body) {
    if (session.status !== 'open') return refuse(res, 400, 400, kMsgSessionClosed);
    const fields = body.content_type === 'shake' && body.content === undefined ? { ...body, content: kShakeContent } : body;
    const parsed = messageFrom(fields, kAgentContentTypes);
    if (parsed.error) return refuse(res, 400, 400, parsed.error);
    const message = store.addMessage({ sessionId: session.id, senderType: 'service', ...parsed.message });
    pushes.newMessage(message);
    return ok(res, { message });
  }

  function closeSession(req, res, session) {
    req.resume();
    store.closeSession(session);
    log(`agent: session ${session.id} closed`);
    return ok(res, { session: sessionSummary(session) });
  }

  function recall(req, res, id) {
    const message = store.messageById(id);
    if (!message) return refuse(res, 404, 404, kMsgNoMessage);
    if (message.is_recalled !== 1) {
      store.recall(id);
      log(`agent: message ${id} recalled`);
      pushes.recalled(message);
    }
    return ok(res, { message });
  }

  function setFlag(res, body, member, apply) {
    if (typeof body[member] !== 'boolean') return refuse(res, 400, 400, kMsgBadBody);
    apply(body[member]);
    return ok(res, state());
  }

  function setOnline(res, body) {
    return setFlag(res, body, 'online', (online) => {
      if (store.state.online === online) return;
      store.state.online = online;
      log(`agent: service side ${online ? 'online' : 'offline'}`);
      pushes.online(online);
    });
  }

  function setCapacity(res, body) {
    return setFlag(res, body, 'full', (full) => {
      if (store.state.full === full) return;
      store.state.full = full;
      log(`agent: capacity ${full ? 'full, new sessions refused' : 'open'}`);
    });
  }

  // A picture or file of the agent's own goes to the same storage as the customer's uploads: the page
  // gets a signed PUT address, puts the bytes there and sends the message with the file's address.
  function signUpload(req, res, body) {
    const ext = typeof body.ext === 'string' ? body.ext.toLowerCase() : '';
    if (!storage || !storage.isValidExt(ext)) return refuse(res, 400, 400, kMsgBadExt);
    return ok(res, storage.sign(req, ext));
  }

  function withJsonBody(req, res, handler) {
    withJsonObjectBody(req, res, log, handler);
  }

  // [method, pattern, handler(req, res, match)]; the first whose pattern matches the path decides.
  const kRoutes = [
    ['GET', /^\/agent\/api\/state$/, (req, res) => ok(res, state())],
    ['GET', /^\/agent\/api\/sessions$/, listSessions],
    ['GET', /^\/agent\/api\/sessions\/(\d+)\/messages$/, (req, res, match) => withSession(res, match[1], (s) => sessionMessages(req, res, s))],
    ['POST', /^\/agent\/api\/sessions\/(\d+)\/messages$/, (req, res, match) => withJsonBody(req, res, (body) =>
      withSession(res, match[1], (s) => sendAsService(req, res, s, body)))],
    ['POST', /^\/agent\/api\/sessions\/(\d+)\/close$/, (req, res, match) => withSession(res, match[1], (s) => closeSession(req, res, s))],
    ['POST', /^\/agent\/api\/messages\/(\d+)\/recall$/, (req, res, match) => {
      req.resume();
      const id = parseId(match[1]);
      return id === null ? refuse(res, 404, 404, kMsgNoMessage) : recall(req, res, id);
    }],
    ['POST', /^\/agent\/api\/online$/, (req, res) => withJsonBody(req, res, (body) => setOnline(res, body))],
    ['POST', /^\/agent\/api\/capacity$/, (req, res) => withJsonBody(req, res, (body) => setCapacity(res, body))],
    ['POST', /^\/agent\/api\/uploads$/, (req, res) => withJsonBody(req, res, (body) => signUpload(req, res, body))],
  ];

  function withSession(res, rawId, handler) {
    const id = parseId(rawId);
    const session = id === null ? undefined : store.sessionById(id);
    if (!session) return refuse(res, 404, 404, kMsgNoSession);
    return handler(session);
  }

  function api(req, res, url) {
    if (!keyMatches(req.headers['x-agent-key'])) {
      req.resume();
      return refuse(res, 403, 403, kMsgBadKey);
    }
    const matching = kRoutes.filter(([, pattern]) => pattern.test(url.pathname));
    if (matching.length === 0) {
      req.resume();
      return refuse(res, 404, 404, kMsgNotFound);
    }
    const route = matching.find(([method]) => method === req.method);
    if (!route) {
      req.resume();
      return refuse(res, 405, 405, kMsgBadMethod);
    }
    if (req.method === 'GET') req.resume();
    return route[2](req, res, route[1].exec(url.pathname));
  }

  function page(req, res, url) {
    req.resume();
    if (!keyMatches(url.searchParams.get('key'))) {
      return sendText(res, 403, '<!doctype html><meta charset="utf-8"><title>客服工作台</title><p>客服密钥错误</p>\n',
        'text/html; charset=utf-8');
    }
    // Read on every request so the page can be edited while the server runs.
    return fs.readFile(pagePath, 'utf8', (error, html) => {
      if (error) {
        log(`agent: cannot read ${pagePath}: ${error.message}`);
        return sendText(res, 500, 'agent page missing\n');
      }
      res.setHeader('Cache-Control', 'no-store');
      return sendText(res, 200, html, 'text/html; charset=utf-8');
    });
  }

  function handle(req, res, url) {
    const { pathname } = url;
    if (pathname.startsWith('/agent/api/')) {
      api(req, res, url);
      return true;
    }
    if (pathname === '/agent' && req.method === 'GET') {
      req.resume();
      res.writeHead(301, { Location: `/agent/${url.search}`, 'Content-Length': 0 });
      res.end();
      return true;
    }
    if (pathname === '/agent/' && (req.method === 'GET' || req.method === 'HEAD')) {
      page(req, res, url);
      return true;
    }
    return false;
  }

  return { handle };
}

module.exports = { createAgentConsole };
