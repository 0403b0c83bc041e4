// Starts the stand-in for a test and talks to it through tedious, a TDS client
// written in JavaScript that shares no code with FreeTDS.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { Connection, Request } = require('tedious');

const LOGIN = { userName: 'sa', password: 'Heslo1' };
const DATABASE = 'vorlak';

// Starts mssql-standin (STANDIN_PROGRAM) on a free loopback port with a fresh
// data folder; extraArgs go to its command line. Resolves to
// { port, stop(), output() } once it reports the port.
function startStandin(extraArgs = []) {
  const program = process.env.STANDIN_PROGRAM;
  if (!program) throw new Error('STANDIN_PROGRAM is not set (the path of the built mssql-standin)');
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-js-'));
  const args = ['--listen', '127.0.0.1:0', '--data', data, '--login', `${LOGIN.userName}:${LOGIN.password}`,
                '--database', DATABASE, ...extraArgs];
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`mssql-standin did not report its port in 10 s: ${stderr}`)); }, 10000);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`mssql-standin ended with ${code}: ${stderr}`)); });
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on 127\.0\.0\.1:(\d+)$/.exec(line);
      if (!m) { child.kill('SIGKILL'); reject(new Error(`unexpected first line from mssql-standin: ${line}`)); return; }
      child.removeAllListeners('exit');
      resolve({
        port: Number(m[1]),
        output: () => stderr,
        stop: () => new Promise((done) => {
          child.once('exit', () => { fs.rmSync(data, { recursive: true, force: true }); done(); });
          child.kill('SIGTERM');
        }),
      });
    });
  });
}

// Opens a connection; options are merged into tedious's connection options
// (encrypt is off unless a test asks for it). Rejects with tedious's error.
function connect(server, options = {}) {
  const connection = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { ...LOGIN, ...(options.login || {}) } },
    options: { port: server.port, database: DATABASE, encrypt: false, trustServerCertificate: true,
               connectTimeout: 10000, requestTimeout: 10000, ...options, login: undefined },
  });
  // A connection the server drops after the test has its answer is not a test failure;
  // the error still reaches a pending request through its callback.
  connection.on('error', () => {});
  // The TLS version of a session encrypted after PRELOGIN, for tests to check.
  connection.on('secure', (cleartext) => { connection.tlsVersion = cleartext.getProtocol(); });
  return new Promise((resolve, reject) => {
    connection.on('connect', (err) => (err ? reject(err) : resolve(connection)));
    connection.connect();
  });
}

// Runs one request. params: [{ name, type, value, options, output }] (type from tedious's TYPES).
// Resolves to { rows, rowCount, outputs, infos } where rows hold plain values by column name.
// With rpc = true the request is sent as a procedure call (callProcedure) instead of execSql.
function run(connection, sql, params = [], { rpc = false } = {}) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const outputs = {};
    const infos = [];
    const onInfo = (info) => infos.push(info);
    const request = new Request(sql, (err, rowCount) => {
      connection.removeListener('infoMessage', onInfo);
      if (err) reject(err); else resolve({ rows, rowCount, outputs, infos });
    });
    for (const p of params) {
      if (p.output) request.addOutputParameter(p.name, p.type, p.value, p.options);
      else request.addParameter(p.name, p.type, p.value, p.options);
    }
    request.on('row', (columns) => {
      const row = {};
      columns.forEach((c, i) => { row[c.metadata.colName || `column${i}`] = c.value; });
      rows.push(row);
    });
    request.on('returnValue', (name, value) => { outputs[name] = value; });
    connection.on('infoMessage', onInfo);
    if (rpc) connection.callProcedure(request); else connection.execSql(request);
  });
}

function close(connection) {
  return new Promise((resolve) => {
    if (connection.closed) { resolve(); return; }
    connection.once('end', resolve);
    connection.close();
  });
}

module.exports = { startStandin, connect, run, close, LOGIN, DATABASE };
