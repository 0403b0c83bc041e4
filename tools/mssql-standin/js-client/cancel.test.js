// Cancelling a running statement from a client that does not use FreeTDS: the answer comes at
// once, not when the statement would end, and the session goes on.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startStandin, connect, run, close } = require('./standin');

// Ten cross-joined copies of a ten-row table: 10^10 rows, hours of work.
const ENDLESS = 'select count(*) from n a cross join n b cross join n c cross join n d cross join n e ' +
                'cross join n f cross join n g cross join n h cross join n i cross join n j';

for (const encrypt of [false, true]) {
  test(`connection.cancel() stops a running statement (encrypt: ${encrypt})`, async (t) => {
    const server = await startStandin();
    const c = await connect(server, { encrypt, serverName: 'localhost', requestTimeout: 0 });
    t.after(async () => { await close(c); await server.stop(); });
    await run(c, 'create table n (i int)');
    await run(c, 'insert into n values (1),(2),(3),(4),(5),(6),(7),(8),(9),(10)');

    const running = run(c, ENDLESS);
    // The statement has started once the server has read it; cancel a little later.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const cancelledAt = Date.now();
    assert.ok(c.cancel(), 'tedious had a request to cancel');
    await assert.rejects(running, (err) => {
      assert.strictEqual(err.code, 'ECANCEL');
      return true;
    });
    const seconds = (Date.now() - cancelledAt) / 1000;
    console.log(`cancel answered after ${seconds.toFixed(3)} s`);
    assert.ok(seconds < 5, `the cancel took ${seconds} s`);

    const r = await run(c, 'select count(*) as n from n a cross join n b');
    assert.deepStrictEqual(r.rows, [{ n: 100 }]);
  });
}

test('connection.cancel() ends a wait for another session\'s lock at once', async (t) => {
  const server = await startStandin();
  const holder = await connect(server);
  const waiter = await connect(server, { requestTimeout: 0 });
  t.after(async () => { await close(waiter); await close(holder); await server.stop(); });
  await run(holder, 'create table zamceno (i int)');
  await run(holder, 'begin transaction; insert into zamceno values (1)');

  // The insert waits for the holder's table lock (up to 10 s) until it is cancelled.
  const running = run(waiter, 'insert into zamceno values (2)');
  await new Promise((resolve) => setTimeout(resolve, 300));
  const cancelledAt = Date.now();
  assert.ok(waiter.cancel(), 'tedious had a request to cancel');
  await assert.rejects(running, (err) => err.code === 'ECANCEL');
  const seconds = (Date.now() - cancelledAt) / 1000;
  assert.ok(seconds < 5, `the cancel took ${seconds} s`);

  await run(holder, 'commit');
  assert.deepStrictEqual((await run(waiter, 'select i from zamceno')).rows, [{ i: 1 }]);
});
