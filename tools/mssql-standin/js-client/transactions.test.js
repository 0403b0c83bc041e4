// Transactions as a driver manages them: transaction-manager requests, the
// ENVCHANGE tokens that carry the transaction descriptor, the reset flag of a
// pooled connection, and two sessions that must not hold each other up.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startStandin, connect, run, close } = require('./standin');

// tedious's transaction calls as promises.
const begin = (c, name = '') => new Promise((ok, fail) => c.beginTransaction((e) => (e ? fail(e) : ok()), name));
const commit = (c, name = '') => new Promise((ok, fail) => c.commitTransaction((e) => (e ? fail(e) : ok()), name));
const rollback = (c, name = '') => new Promise((ok, fail) => c.rollbackTransaction((e) => (e ? fail(e) : ok()), name));
const save = (c, name) => new Promise((ok, fail) => c.saveTransaction((e) => (e ? fail(e) : ok()), name));
const reset = (c) => new Promise((ok, fail) => c.reset((e) => (e ? fail(e) : ok())));
const values = async (c, sql) => (await run(c, sql)).rows.map((r) => Object.values(r)[0]);
// The descriptor tedious took from the last ENVCHANGE 8 (all zeros outside a transaction).
const descriptor = (c) => c.currentTransactionDescriptor().toString('hex');

test('a driver rollback leaves nothing behind, a commit keeps everything', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await run(c, 'create table t (id int identity(1,1) primary key, jmeno nvarchar(20))');
  await run(c, "insert into t (jmeno) values (N'zůstane')");

  await begin(c);
  assert.strictEqual(c.inTransaction, true);
  assert.notStrictEqual(descriptor(c), '0000000000000000');
  await run(c, "insert into t (jmeno) values (N'zmizí')");
  await run(c, "update t set jmeno = N'změněno' where id = 1");
  await run(c, 'delete from t where id = 1');
  assert.deepStrictEqual(await values(c, 'select @@trancount'), [1]);
  await rollback(c);
  assert.strictEqual(c.inTransaction, false);
  assert.strictEqual(descriptor(c), '0000000000000000');
  assert.deepStrictEqual(await values(c, 'select jmeno from t order by id'), ['zůstane']);

  await begin(c, 'pojmenovana');
  await run(c, "insert into t (jmeno) values (N'potvrzeno')");
  await commit(c, 'pojmenovana');
  assert.strictEqual(c.inTransaction, false);
  assert.deepStrictEqual(await values(c, 'select jmeno from t order by id'), ['zůstane', 'potvrzeno']);

  // BEGIN and COMMIT in SQL text send the same ENVCHANGE tokens.
  await run(c, 'begin transaction');
  assert.strictEqual(c.inTransaction, true);
  await run(c, "insert into t (jmeno) values (N'textem')");
  await run(c, 'rollback transaction');
  assert.strictEqual(c.inTransaction, false);
  assert.deepStrictEqual(await values(c, 'select count(*) from t'), [2]);

  await assert.rejects(commit(c), (err) => /no corresponding BEGIN TRANSACTION/.test(err.message));
});

test('a savepoint keeps what came before it', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await run(c, 'create table t (id int)');
  await begin(c);
  await run(c, 'insert into t values (1)');
  await save(c, 'bod');
  await run(c, 'insert into t values (2)');
  await rollback(c, 'bod');
  assert.deepStrictEqual(await values(c, 'select @@trancount'), [1]);
  await commit(c);
  assert.deepStrictEqual(await values(c, 'select id from t'), [1]);
});

test('resetting a pooled connection rolls back and restores the session', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await run(c, 'create table t (id int)');
  let acknowledged = 0;
  c.on('resetConnection', () => { acknowledged += 1; });
  await run(c, 'begin tran; insert into t values (1)');
  assert.strictEqual(c.inTransaction, true);
  await reset(c);
  assert.strictEqual(acknowledged, 1);
  assert.strictEqual(c.inTransaction, false);
  assert.deepStrictEqual(await values(c, 'select count(*) from t'), [0]);
  await run(c, 'use master');
  await reset(c);
  assert.strictEqual(acknowledged, 2);
  assert.deepStrictEqual(await values(c, 'select db_name()'), ['vorlak']);
});

test('an open transaction holds up neither another session nor its writes to other tables', async (t) => {
  const server = await startStandin();
  const a = await connect(server);
  const b = await connect(server);
  t.after(async () => { await close(a); await close(b); await server.stop(); });
  await run(a, 'create table prvni (id int); create table druha (id int)');
  await begin(a);
  await run(a, 'insert into prvni values (1)');
  // Behind one long write lock this waited 10 s and failed with 1222.
  const started = Date.now();
  await run(b, 'insert into druha values (2)');
  assert.ok(Date.now() - started < 5000, 'the write to another table waited for the open transaction');
  // A reader of the changed table waits for the end and sees committed rows only.
  const reader = values(b, 'select count(*) from prvni');
  await rollback(a);
  assert.deepStrictEqual(await reader, [0]);
});

test('of two transactions waiting for each other one is the deadlock victim and loses its work', async (t) => {
  const server = await startStandin();
  const a = await connect(server);
  const b = await connect(server);
  t.after(async () => { await close(a); await close(b); await server.stop(); });
  await run(a, 'create table prvni (id int); create table druha (id int)');
  await begin(a);
  await run(a, 'insert into prvni values (1)');
  await begin(b);
  await run(b, 'insert into druha values (2)');
  const outcomes = await Promise.allSettled([run(b, 'insert into prvni values (3)'), run(a, 'insert into druha values (4)')]);
  const victims = outcomes.filter((o) => o.status === 'rejected');
  assert.strictEqual(victims.length, 1, JSON.stringify(outcomes.map((o) => o.status)));
  assert.strictEqual(victims[0].reason.number, 1205);
  const [loser, winner] = outcomes[0].status === 'rejected' ? [b, a] : [a, b];
  assert.strictEqual(loser.inTransaction, false);
  await commit(winner);
  const expected = winner === a ? [[1], [4]] : [[3], [2]];
  assert.deepStrictEqual([await values(a, 'select id from prvni order by id'), await values(a, 'select id from druha order by id')], expected);
});
