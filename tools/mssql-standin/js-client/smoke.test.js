// The stand-in answers a TDS client that shares no code with FreeTDS.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { TYPES } = require('tedious');
const { startStandin, connect, run, close } = require('./standin');

test('a client that does not use FreeTDS logs in, selects and sees errors', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });

  const r = await run(c, 'select @a + 1 as x', [{ name: 'a', type: TYPES.Int, value: 41 }]);
  assert.deepStrictEqual(r.rows, [{ x: 42 }]);

  await assert.rejects(run(c, 'select * from nikde'), (err) => {
    assert.strictEqual(err.number, 208);
    return true;
  });
  // The session survives the error.
  assert.deepStrictEqual((await run(c, "select N'ok' as s")).rows, [{ s: 'ok' }]);
});

test('a wrong password is refused with 18456', async (t) => {
  const server = await startStandin();
  t.after(() => server.stop());
  await assert.rejects(connect(server, { login: { password: 'spatne' } }), (err) => /18456|Login failed/.test(`${err.message}`));
});
