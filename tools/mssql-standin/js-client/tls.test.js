// TLS through a client that does not use FreeTDS: a whole encrypted session, the refusal of a
// client that will not encrypt, and TDS 8.0 (TLS before PRELOGIN) against a certificate it checks.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startStandin, connect, run, close } = require('./standin');

test('encrypt: true runs the whole session encrypted against --encrypt required', async (t) => {
  const server = await startStandin(['--encrypt', 'required']);
  const c = await connect(server, { encrypt: true, serverName: 'localhost' });
  t.after(async () => { await close(c); await server.stop(); });
  assert.strictEqual(c.tlsVersion, 'TLSv1.2');
  const r = await run(c, 'select @a + 1 as x', [{ name: 'a', type: require('tedious').TYPES.Int, value: 41 }]);
  assert.deepStrictEqual(r.rows, [{ x: 42 }]);
});

test('encrypt: false against --encrypt required is refused with a message', async (t) => {
  const server = await startStandin(['--encrypt', 'required']);
  t.after(() => server.stop());
  await assert.rejects(connect(server, { encrypt: false }), (err) => {
    assert.strictEqual(err.code, 'EENCRYPT');
    assert.match(err.message, /requires encryption/);
    return true;
  });
});

test('encrypt: strict (TDS 8.0) checks the certificate given with --tls-cert', async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-tls-'));
  const cert = path.join(folder, 'cert.pem');
  const key = path.join(folder, 'key.pem');
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '2',
                             '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost', '-keyout', key, '-out', cert],
                 { stdio: 'ignore' });
  } catch (e) {
    t.skip(`the openssl program cannot make a test certificate: ${e.message}`);
    return;
  }
  const server = await startStandin(['--tls-cert', cert, '--tls-key', key]);
  t.after(async () => { await server.stop(); fs.rmSync(folder, { recursive: true, force: true }); });
  const c = await connect(server, { encrypt: 'strict', serverName: 'localhost',
                                    cryptoCredentialsDetails: { ca: fs.readFileSync(cert) } });
  const r = await run(c, "select N'přes TLS' as s");
  assert.deepStrictEqual(r.rows, [{ s: 'přes TLS' }]);
  await close(c);
});
