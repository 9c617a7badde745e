// A small socket.io server set up like the protocol test-suite's server, with a few requests that let a
// client test provoke what a real server does only on a bad day.
// Usage: node socketio_fixture.js [--port N] [--ping-interval MS] [--ping-timeout MS];
// prints "listening on http://127.0.0.1:PORT".
"use strict";
const http = require("http");
const { Server } = require("socket.io");

const option = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index > 0 ? Number(process.argv[index + 1]) : fallback;
};
const port = option("--port", 0);

// Just enough of the chat server's HTTP side for a client to get a token and a session: a device
// called "refuse" gets the token the Socket.IO side refuses.
const httpServer = http.createServer((req, res) => {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    let data = {};
    if (req.url === "/api/user/register") {
      const device = JSON.parse(body || "{}").mac_address;
      data = { token: device === "refuse" ? "refuse" : "fixture-token" };
    } else if (req.url === "/api/session/create") {
      data = { session: { id: 42 } };
    } else if (req.url === "/api/message/send") {
      data = { message: { id: 7, sender_type: "user", content: JSON.parse(body || "{}").content } };
    }
    res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
    res.end(JSON.stringify({ code: 0, data }));
  });
});
const io = new Server(httpServer, {
  pingInterval: option("--ping-interval", 300),
  pingTimeout: option("--ping-timeout", 200),
  maxHttpBufferSize: 1e6,
});

let engineConnections = 0;
const received = [];
io.engine.on("connection", () => {
  engineConnections += 1;
});

io.use((socket, next) => {
  if (socket.handshake.auth && socket.handshake.auth.token === "refuse") {
    next(new Error("unauthorized"));
  } else {
    next();
  }
});

// Frames no server should send; the client has to skip each and stay connected.
const badFrames = [
  "",
  "x",
  "9",
  "4",
  "42",
  "42[",
  '42["message-back","cut"',
  "42[1,2]",
  "42[]",
  '42{"a":1}',
  '42["message-back"]trailing',
  '42/elsewhere,["message-back","other namespace"]',
  '451-["message-back",{"_placeholder":true,"num":0}]',
  "47",
  "43[1]",
  '0{"sid":"again"}',
];

io.on("connection", (socket) => {
  let heartbeats = 0;
  socket.conn.on("heartbeat", () => {
    heartbeats += 1;
  });
  socket.emit("auth", socket.handshake.auth);

  socket.on("message", (...args) => socket.emit("message-back", ...args));
  socket.on("stats", () =>
    socket.emit("stats", { engineConnections, openConnections: io.engine.clientsCount, heartbeats }));
  socket.on("kick", () => socket.disconnect(true));
  // Answers with a text of the asked length, for the client's limit on what it takes.
  socket.on("large", (length) => socket.emit("large", "x".repeat(length)));
  // The chat events are kept, with the auth of their sender, for a test to ask for with "received".
  for (const event of ["join_session", "send_message"]) {
    socket.on(event, (payload) => received.push({ event, payload, auth: socket.handshake.auth }));
  }
  socket.on("received", () => socket.emit("received", received));
  // Makes the server push any event with any arguments, well-formed or not, to every other client:
  // the payload is {event, args}.
  socket.on("push", ({ event, args }) => socket.broadcast.emit(event, ...args));
  // The other clients' connections go away without a goodbye, as on a network failure.
  socket.on("drop-others", () => {
    for (const other of io.sockets.sockets.values()) if (other !== socket) other.conn.close();
  });
  socket.on("send-garbage", () => {
    const ws = socket.conn.transport.socket;
    for (const frame of badFrames) ws.send(frame);
    ws.send(Buffer.from([4, 2, 0xff]));
    socket.emit("garbage-sent");
  });
  // The engine stops pinging and stops waiting for pongs: the link goes silent without closing.
  socket.on("freeze", () => {
    socket.emit("frozen");
    const engine = socket.conn;
    clearTimeout(engine.pingIntervalTimer);
    clearTimeout(engine.pingTimeoutTimer);
    engine.pingIntervalTimer = null;
    engine.pingTimeoutTimer = null;
    engine.schedulePing = () => {};
    engine.resetPingTimeout = () => {};
  });
});

httpServer.listen(port, "127.0.0.1", () => {
  console.log(`listening on http://127.0.0.1:${httpServer.address().port}`);
});
