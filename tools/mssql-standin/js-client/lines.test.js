// Errors name the line of the batch: a syntax error its own line, a run-time error the first line of its statement.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { TYPES } = require('tedious');
const { startStandin, connect, run, close } = require('./standin');

const cases = [
  { name: 'syntax error on the third line', sql: 'select 1\nselect 2\nselect * fro nikde', number: 102, line: 3 },
  { name: 'syntax error inside a statement of several lines', sql: 'select 1\nselect a,\n  b\n  from t where\n', number: 102, line: 4 },
  { name: 'run-time error of a statement of several lines', sql: 'select 1\n\nselect *\n  from nikde\n  where 1 = 1', number: 208, line: 3 },
  { name: 'conversion error after comments', sql: '-- první\n/* druhý\n   třetí */\nselect cast(\'x\' as int)', number: 245, line: 4 },
  { name: 'error of the statement after IF', sql: 'if 1 = 1\n  select 1/0', number: 8134, line: 2 },
  { name: 'one line', sql: 'select * from nikde', number: 208, line: 1 },
];

test('errors carry the line SQL Server reports', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  for (const k of cases) {
    await assert.rejects(run(c, k.sql), (err) => {
      assert.strictEqual(err.number, k.number, k.name);
      assert.strictEqual(err.lineNumber, k.line, k.name);
      return true;
    });
  }
  // A parameterised statement counts lines of its own text.
  await assert.rejects(run(c, 'select @a\n  + nikdo', [{ name: 'a', type: TYPES.Int, value: 1 }]), (err) => {
    assert.strictEqual(err.lineNumber, 1);
    return true;
  });
  await assert.rejects(run(c, 'select 1\nselect @a +', [{ name: 'a', type: TYPES.Int, value: 1 }]), (err) => {
    assert.strictEqual(err.number, 102);
    assert.strictEqual(err.lineNumber, 2);
    return true;
  });
});
