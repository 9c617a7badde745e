'use strict';

const crypto = require('node:crypto');

// Users, sessions and messages of the chat side, in memory and per server instance, so tests
// stay independent. Nothing here talks to the network; chat.js and agent_console.js do.

// The client sends a text twice, once over Socket.IO and once over HTTP; two arrivals of the same
// text in the same session this close together are one message.
const kDedupeWindowMs = 10_000;
const kUserFacts = ['mac_address', 'phone', 'software_name', 'order_domain', 'ip_address', 'region', 'os_version'];

function text(value) {
  return typeof value === 'string' ? value : '';
}

function createChatStore({ now = () => Date.now(), dedupeWindowMs = kDedupeWindowMs, historyOldestFirst = false } = {}) {
  const users = new Map();
  const usersByToken = new Map();
  const usersByMac = new Map();
  const sessions = new Map();
  const messages = new Map();
  const messagesBySession = new Map();
  let nextUserId = 1;
  let nextSessionId = 1;
  let nextMessageId = 1;
  const state = { online: true, full: false };

  // Texts that arrived on one channel and wait for their twin on the other: per session, per
  // content, in arrival order; plus one queue over all of them so expired entries leave in O(1).
  const waitingTwins = new Map();
  const twinQueue = [];

  function isoNow() {
    return new Date(now()).toISOString();
  }

  // A device that registers again (the client does after the service side was away) stays the
  // same customer for the agent, with a fresh token; its old tokens stay valid.
  function registerUser(body) {
    const facts = Object.fromEntries(kUserFacts.map((key) => [key, text(body[key])]));
    let user = facts.mac_address !== '' ? usersByMac.get(facts.mac_address) : undefined;
    if (user) {
      Object.assign(user.facts, facts);
    } else {
      user = { id: nextUserId++, facts, createdAt: isoNow() };
      users.set(user.id, user);
      if (facts.mac_address !== '') usersByMac.set(facts.mac_address, user);
    }
    const token = crypto.randomBytes(24).toString('hex');
    usersByToken.set(token, user);
    return { user, token };
  }

  function userByToken(token) {
    return typeof token === 'string' ? usersByToken.get(token) : undefined;
  }

  function createSession(userId, priority) {
    const session = {
      id: nextSessionId++,
      userId,
      priority: text(priority) || 'normal',
      status: 'open',
      createdAt: isoNow(),
      closedAt: null,
    };
    sessions.set(session.id, session);
    messagesBySession.set(session.id, []);
    return session;
  }

  function sessionById(id) {
    return sessions.get(id);
  }

  function closeSession(session) {
    if (session.status === 'closed') return;
    session.status = 'closed';
    session.closedAt = isoNow();
  }

  function addMessage({ sessionId, senderType, contentType, content, extraData = {} }) {
    const message = {
      id: nextMessageId++,
      session_id: sessionId,
      sender_type: senderType,
      content_type: contentType,
      content,
      is_recalled: 0,
      created_at: isoNow(),
      extra_data: extraData,
      is_read: 0,
    };
    messages.set(message.id, message);
    messagesBySession.get(sessionId).push(message);
    return message;
  }

  function dropExpiredTwins() {
    const oldest = now() - dedupeWindowMs;
    while (twinQueue.length > 0 && (twinQueue[0].matched || twinQueue[0].at < oldest)) {
      const entry = twinQueue.shift();
      const byContent = waitingTwins.get(entry.message.session_id);
      const list = byContent && byContent.get(entry.message.content);
      if (!list) continue;
      const index = list.indexOf(entry);
      if (index >= 0) list.splice(index, 1);
      if (list.length === 0) byContent.delete(entry.message.content);
      if (byContent.size === 0) waitingTwins.delete(entry.message.session_id);
    }
  }

  // A user's message from `channel` ("socket" or "http"). A text whose twin came on the other
  // channel within the window is that twin: { message, duplicate: true }, nothing stored.
  function addUserMessage({ sessionId, contentType, content, extraData }, channel) {
    dropExpiredTwins();
    if (contentType !== 'text') {
      return { message: addMessage({ sessionId, senderType: 'user', contentType, content, extraData }), duplicate: false };
    }
    let byContent = waitingTwins.get(sessionId);
    const list = byContent && byContent.get(content);
    const twin = list && list.find((entry) => !entry.matched && entry.channel !== channel);
    if (twin) {
      twin.matched = true;
      return { message: twin.message, duplicate: true };
    }
    const message = addMessage({ sessionId, senderType: 'user', contentType, content, extraData });
    const entry = { message, channel, at: now(), matched: false };
    if (!byContent) {
      byContent = new Map();
      waitingTwins.set(sessionId, byContent);
    }
    if (list) list.push(entry);
    else byContent.set(content, [entry]);
    twinQueue.push(entry);
    return { message, duplicate: false };
  }

  function messagesOf(sessionId) {
    return messagesBySession.get(sessionId) || [];
  }

  // Page 1 is the newest `limit` messages, or the oldest with historyOldestFirst, as some servers do;
  // every page is oldest first.
  function history(sessionId, page, limit) {
    const all = messagesOf(sessionId);
    if (historyOldestFirst) return { messages: all.slice((page - 1) * limit, page * limit), total: all.length };
    const end = Math.max(0, all.length - (page - 1) * limit);
    return { messages: all.slice(Math.max(0, end - limit), end), total: all.length };
  }

  // As after a restart with an empty database: no token is taken and no session known any more. Message
  // ids go on counting, so that tests can tell old from new.
  function forgetUsersAndSessions() {
    users.clear();
    usersByToken.clear();
    usersByMac.clear();
    sessions.clear();
    messagesBySession.clear();
    waitingTwins.clear();
    twinQueue.length = 0;
  }

  // Every token handed out so far is refused from now on; users, sessions and messages stay, and a new
  // registration gets a token that works.
  function expireTokens() {
    usersByToken.clear();
  }

  // is_read tells whether the other side has seen the message: the user reads what the service
  // side wrote, the agent reads what the user wrote.
  function markRead(sessionId, senderTypes) {
    for (const message of messagesOf(sessionId)) {
      if (senderTypes.includes(message.sender_type)) message.is_read = 1;
    }
  }

  function messageById(id) {
    return messages.get(id);
  }

  function recall(messageId) {
    const message = messages.get(messageId);
    if (!message) return undefined;
    message.is_recalled = 1;
    return message;
  }

  function unreadFromUser(sessionId) {
    return messagesOf(sessionId).filter((m) => m.sender_type === 'user' && m.is_read === 0).length;
  }

  return {
    state,
    users,
    sessions,
    registerUser,
    userByToken,
    createSession,
    sessionById,
    closeSession,
    addMessage,
    addUserMessage,
    messagesOf,
    messageById,
    history,
    markRead,
    recall,
    unreadFromUser,
    forgetUsersAndSessions,
    expireTokens,
  };
}

module.exports = { createChatStore, kDedupeWindowMs };
