// A small socket.io server set up like the protocol test-suite's server, with a few requests that let a
// client test provoke what a real server does only on a bad day.
// Usage: node socketio_fixture.js [--port N]; prints "listening on http://127.0.0.1:PORT".
"use strict";
const http = require("http");
const { Server } = require("socket.io");

const portIndex = process.argv.indexOf("--port");
const port = portIndex > 0 ? Number(process.argv[portIndex + 1]) : 0;

const httpServer = http.createServer();
const io = new Server(httpServer, { pingInterval: 300, pingTimeout: 200, maxHttpBufferSize: 1e6 });

let engineConnections = 0;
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
