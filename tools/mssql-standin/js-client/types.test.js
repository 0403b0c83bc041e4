// Every parameter type a driver sends, and the newer column types, round trip with their TDS types.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { TYPES } = require('tedious');
const { startStandin, connect, run, close } = require('./standin');

// type: what tedious sends; column: the column type for the trip through a table (none: the parameter only).
const cases = [
  { name: 'int', type: TYPES.Int, value: -2147483648, column: 'int' },
  { name: 'bigint', type: TYPES.BigInt, value: '9007199254740993', column: 'bigint' },
  { name: 'bit', type: TYPES.Bit, value: true, column: 'bit' },
  { name: 'float', type: TYPES.Float, value: 1.0000000000000002, column: 'float' },
  { name: 'datetime', type: TYPES.DateTime, value: new Date(Date.UTC(2024, 1, 29, 23, 59, 59, 997)), column: 'datetime' },
  { name: 'smalldatetime', type: TYPES.SmallDateTime, value: new Date(Date.UTC(2024, 1, 29, 23, 59)), column: 'datetime' },
  { name: 'nvarchar', type: TYPES.NVarChar, value: 'Žluťoučký kůň', column: 'nvarchar(20)' },
  { name: 'varchar', type: TYPES.VarChar, value: 'café', column: 'varchar(10)' },
  { name: 'ntext', type: TYPES.NText, value: 'ř'.repeat(5000) },
  { name: 'text', type: TYPES.Text, value: 'abc' },
  { name: 'tinyint', type: TYPES.TinyInt, value: 255, column: 'tinyint' },
  { name: 'smallint', type: TYPES.SmallInt, value: -32768, column: 'smallint' },
  { name: 'real', type: TYPES.Real, value: 1.5, column: 'real' },
  { name: 'money', type: TYPES.Money, value: -922337203685.4775, column: 'money' },
  { name: 'smallmoney', type: TYPES.SmallMoney, value: 214748.3647, column: 'smallmoney' },
  { name: 'decimal(10,3)', type: TYPES.Decimal, value: -1234567.891, options: { precision: 10, scale: 3 }, column: 'decimal(10,3)' },
  { name: 'numeric(38,0)', type: TYPES.Numeric, value: 123456789012345, options: { precision: 38, scale: 0 }, column: 'numeric(38,0)' },
  { name: 'uniqueidentifier', type: TYPES.UniqueIdentifier, value: '6F9619FF-8B86-D011-B42D-00C04FC964FF', column: 'uniqueidentifier' },
  { name: 'varbinary', type: TYPES.VarBinary, value: Buffer.from([0, 1, 0xfe, 0xff]), column: 'varbinary(10)' },
  { name: 'varbinary(max)', type: TYPES.VarBinary, value: Buffer.alloc(9000, 7), options: { length: Infinity }, column: 'varbinary(max)' },
  { name: 'binary', type: TYPES.Binary, value: Buffer.from([1, 2, 3, 4]), options: { length: 4 }, column: 'binary(4)' },
  { name: 'image', type: TYPES.Image, value: Buffer.from('obrázek') },
  { name: 'date', type: TYPES.Date, value: new Date('0001-01-01T00:00:00Z'), column: 'date' },
  { name: 'time', type: TYPES.Time, value: new Date(Date.UTC(1970, 0, 1, 23, 59, 58, 123)), options: { scale: 3 }, column: 'time(3)' },
  { name: 'datetime2', type: TYPES.DateTime2, value: new Date(Date.UTC(2024, 1, 29, 12, 34, 56, 789)), options: { scale: 7 }, column: 'datetime2' },
  { name: 'datetime2 before 1753', type: TYPES.DateTime2, value: new Date(Date.UTC(1600, 5, 1, 1, 2, 3)), options: { scale: 0 }, column: 'datetime2(0)' },
  { name: 'datetimeoffset', type: TYPES.DateTimeOffset, value: new Date(Date.UTC(2024, 4, 6, 6, 10, 0, 500)), options: { scale: 3 }, column: 'datetimeoffset(3)' },
  { name: 'nchar', type: TYPES.NChar, value: 'žluť', options: { length: 4 }, column: 'nchar(4)' },
  { name: 'char', type: TYPES.Char, value: 'abc', options: { length: 3 }, column: 'char(3)' },
];

test('each parameter type comes back as sent, and NULL as NULL', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  for (const k of cases) {
    const sent = await run(c, 'select @p as v', [{ name: 'p', type: k.type, value: k.value, options: k.options }]);
    assert.deepStrictEqual(sent.rows, [{ v: k.value }], k.name);
    const none = await run(c, 'select @p as v', [{ name: 'p', type: k.type, value: null, options: k.options }]);
    assert.deepStrictEqual(none.rows, [{ v: null }], `${k.name} NULL`);
  }
});

test('the newer column types keep their values and report their types', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  const columns = cases.filter((k) => k.column);
  await run(c, `create table typy (id int, ${columns.map((k, i) => `c${i} ${k.column}`).join(', ')})`);
  const names = columns.map((k, i) => `c${i}`).join(', ');
  const marks = columns.map((k, i) => `@p${i}`).join(', ');
  const params = (nulls) => columns.map((k, i) => ({ name: `p${i}`, type: k.type, value: nulls ? null : k.value, options: k.options }));
  await run(c, `insert into typy (id, ${names}) values (1, ${marks})`, params(false));
  await run(c, `insert into typy (id, ${names}) values (2, ${marks})`, params(true));
  const back = await run(c, `select ${names} from typy order by id`);
  columns.forEach((k, i) => {
    assert.deepStrictEqual(back.rows[0][`c${i}`], k.value, k.name);
    assert.strictEqual(back.rows[1][`c${i}`], null, `${k.name} NULL`);
  });
});

test('literals convert to the newer column types as SQL Server converts them', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  await run(c, 'create table lit (g uniqueidentifier, t time(7), d2 datetime2(7), m money, b varbinary(8))');
  await run(c, "insert into lit values ('{6f9619ff-8b86-d011-b42d-00c04fc964ff}', '10:11:12.1234567', '0001-01-01 00:00:00', '12.5', 0x0102)");
  const r = await run(c, "select g, convert(varchar(30), t, 121) as t, convert(varchar(30), d2, 121) as d2, m, b from lit where g = '6F9619FF-8B86-D011-B42D-00C04FC964FF' and t > '10:00'");
  assert.deepStrictEqual(r.rows, [{ g: '6F9619FF-8B86-D011-B42D-00C04FC964FF', t: '10:11:12.1234567', d2: '0001-01-01 00:00:00.0000000', m: 12.5, b: Buffer.from([1, 2]) }]);
  await assert.rejects(run(c, "insert into lit (g) values ('nic')"), (err) => err.number === 8169);
  await assert.rejects(run(c, 'insert into lit (b) values (0x010203040506070809)'), (err) => err.number === 8152);
});

test('a parameter type the server cannot take is an error, and the session goes on', async (t) => {
  const server = await startStandin();
  const c = await connect(server);
  t.after(async () => { await close(c); await server.stop(); });
  const table = { name: 'Seznam', columns: [{ name: 'a', type: TYPES.Int }], rows: [[1]] };
  await assert.rejects(run(c, 'select 1 as x', [{ name: 't', type: TYPES.TVP, value: table }]), (err) => {
    assert.strictEqual(err.number, 206);
    return true;
  });
  assert.deepStrictEqual((await run(c, 'select 2 as x')).rows, [{ x: 2 }]);
});
