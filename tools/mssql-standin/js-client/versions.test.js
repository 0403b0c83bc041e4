// Each TDS version tedious speaks (7.1 to 7.4) against the stand-in: the answers take that
// version's shapes, and what SQL Server does the stand-in does at every one of them.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { TYPES } = require('tedious');
const { startStandin, connect, run, close } = require('./standin');

for (const tdsVersion of ['7_1', '7_2', '7_3_A', '7_3_B', '7_4']) {
  // Before 7.3 date, time and datetimeoffset come as texts, as SQL Server sends them to such clients.
  const newTimes = tdsVersion >= '7_3';

  test(`TDS ${tdsVersion}: batches, calls and values`, async (t) => {
    const server = await startStandin();
    const c = await connect(server, { tdsVersion });
    t.after(async () => { await close(c); await server.stop(); });

    assert.deepStrictEqual((await run(c, "select N'ok' as s, cast(N'dlouhý' as nvarchar(max)) as m, cast(0x0102 as varbinary(max)) as b")).rows,
      [{ s: 'ok', m: 'dlouhý', b: Buffer.from([1, 2]) }]);
    assert.deepStrictEqual((await run(c, "exec sp_executesql N'select @a + 1 as v', N'@a int', @a = 41")).rows, [{ v: 42 }]);
    await assert.rejects(run(c, 'sp_executesql', [{ name: 'statement', type: TYPES.VarChar, value: 'select 1 as a' }], { rpc: true }),
      (err) => err.number === 214);
    await assert.rejects(run(c, "select cast('abc' as int)"),
      (err) => err.message === "Conversion failed when converting the varchar value 'abc' to data type int.");

    const offset = (await run(c, "select cast('2026-01-02 10:11:12.1234567 +02:00' as datetimeoffset(7)) as d, cast('2026-01-02' as date) as den")).rows[0];
    if (newTimes) {
      assert.strictEqual(offset.d.toISOString(), '2026-01-02T08:11:12.123Z');
      assert.strictEqual(Math.round(offset.d.nanosecondsDelta * 1e7), 4567, 'the seventh digit');
      assert.strictEqual(offset.den.toISOString(), '2026-01-02T00:00:00.000Z');
    } else {
      assert.deepStrictEqual(offset, { d: '2026-01-02 10:11:12.1234567 +02:00', den: '2026-01-02' });
    }

    // SET IMPLICIT_TRANSACTIONS ON: the insert opens a transaction that ROLLBACK undoes.
    await run(c, 'create table t (id int)');
    await run(c, 'set implicit_transactions on');
    await run(c, 'insert into t values (1)');
    assert.deepStrictEqual((await run(c, 'select @@trancount as n')).rows, [{ n: 1 }]);
    await run(c, 'rollback');
    await run(c, 'set implicit_transactions off');
    assert.deepStrictEqual((await run(c, 'select count(*) as n from t')).rows, [{ n: 0 }]);
  });

  test(`TDS ${tdsVersion}: connection.cancel() ends a WAITFOR DELAY`, async (t) => {
    const server = await startStandin();
    const c = await connect(server, { tdsVersion, requestTimeout: 0 });
    t.after(async () => { await close(c); await server.stop(); });
    const waiting = run(c, "waitfor delay '00:01:00'");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok(c.cancel(), 'tedious had a request to cancel');
    await assert.rejects(waiting, (err) => err.code === 'ECANCEL');
    assert.deepStrictEqual((await run(c, "select N'dál' as s")).rows, [{ s: 'dál' }]);
  });
}

// tedious sends every Date parameter of type DateTimeOffset with its offset; compared with a
// datetime column it is an instant (the datetime taken as +00:00), as on SQL Server.
test('a datetimeoffset parameter compares with a datetime column as an instant', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await run(c, 'create table lhuta (d datetime)');
  await run(c, "insert into lhuta values ('2026-06-01 11:00'), ('2027-06-01 12:00')");
  const at = new Date(Date.UTC(2026, 5, 1, 10, 0, 0));
  const later = await run(c, 'select count(*) as n from lhuta where d > @p', [{ name: 'p', type: TYPES.DateTimeOffset, value: at }]);
  assert.deepStrictEqual(later.rows, [{ n: 2 }]);
  const earlier = await run(c, 'select count(*) as n from lhuta where d < @p', [{ name: 'p', type: TYPES.DateTimeOffset, value: at }]);
  assert.deepStrictEqual(earlier.rows, [{ n: 0 }]);
});
