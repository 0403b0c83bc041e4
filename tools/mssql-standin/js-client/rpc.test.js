// Output parameters of sp_executesql and of procedure calls come back as
// RETURNVALUE tokens; requests the server refuses leave the session usable.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { TYPES } = require('tedious');
const { startStandin, connect, run, close } = require('./standin');

test('output parameters of a statement and of a call carry their new values', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await run(c, 'create table t (id int, castka money)');
  await run(c, 'insert into t values (1, 10.5), (2, 20.25), (3, null)');

  const statement = await run(c, "set @pocet = (select count(*) from t where id >= @od); set @soucet = (select sum(castka) from t); set @popis = N'od ' + cast(@od as nvarchar(5)); set @nic = null", [
    { name: 'od', type: TYPES.Int, value: 2 },
    { name: 'pocet', type: TYPES.Int, output: true },
    { name: 'soucet', type: TYPES.Float, output: true },
    { name: 'popis', type: TYPES.NVarChar, output: true, options: { length: 20 } },
    { name: 'nic', type: TYPES.Int, value: 7, output: true },
  ]);
  assert.deepStrictEqual(statement.outputs, { pocet: 2, soucet: 30.75, popis: 'od 2', nic: null });

  const call = await run(c, 'sp_executesql', [
    { name: 'statement', type: TYPES.NVarChar, value: 'set @n = @n * 2' },
    { name: 'params', type: TYPES.NVarChar, value: '@n bigint output' },
    { name: 'n', type: TYPES.BigInt, value: 21, output: true },
  ], { rpc: true });
  assert.deepStrictEqual(call.outputs, { n: '42' });
});

test('refused calls are errors the client can show, and the session goes on', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await assert.rejects(run(c, 'neni_takova', [], { rpc: true }), (err) => err.number === 2812);
  await assert.rejects(run(c, 'set @x = 1', [{ name: 'y', type: TYPES.Int, value: 1 }]), (err) => err.number === 137);
  await assert.rejects(run(c, 'sp_executesql', [
    { name: 'statement', type: TYPES.NVarChar, value: 'select @a' },
    { name: 'params', type: TYPES.NVarChar, value: '@a int' },
  ], { rpc: true }), (err) => err.number === 8178);
  assert.deepStrictEqual((await run(c, "select N'stále tu' as s")).rows, [{ s: 'stále tu' }]);
});
