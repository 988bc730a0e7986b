import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { loadFileSchema, schemaRequestService, loadRemoteSchema, SCHEMA_LIMIT } from '../schema_loader.mjs';

function tree() {
  const dir = mkdtempSync(path.join(tmpdir(), 'json-service-'));
  mkdirSync(path.join(dir, 'ext'));
  mkdirSync(path.join(dir, 'other'));
  writeFileSync(path.join(dir, 'ext', 'schema.json'), '{"type":"object"}');
  writeFileSync(path.join(dir, 'other', 'secret.json'), '{"secret":1}');
  symlinkSync(path.join(dir, 'other', 'secret.json'), path.join(dir, 'ext', 'link.json'));
  writeFileSync(path.join(dir, 'ext', 'big.json'), Buffer.alloc(SCHEMA_LIMIT + 1, 0x20));
  return dir;
}

test('local schemas come only from the permitted folders, whole and small', (t) => {
  const dir = tree();
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const permitted = [path.join(dir, 'ext')];
  const uri = (p) => pathToFileURL(path.join(dir, p)).toString();
  assert.equal(loadFileSchema(uri('ext/schema.json'), permitted), '{"type":"object"}');
  const refused = [
    ['other/secret.json', 'Schema is outside the permitted folders'],
    ['ext/link.json', 'Schema is outside the permitted folders'],
    ['ext/big.json', 'Invalid schema file or schema exceeds 5 MiB'],
    ['ext/missing.json', 'Invalid schema file or schema exceeds 5 MiB'],
  ];
  for (const [file, message] of refused) assert.throws(() => loadFileSchema(uri(file), permitted), { message }, file);
});

test('remote schemas need a trusted workspace and HTTPS', async () => {
  const untrusted = schemaRequestService({ permittedFolders: [], trusted: false });
  await assert.rejects(untrusted('https://127.0.0.1:1/s.json'), { message: 'Remote schemas require a trusted workspace' });
  await assert.rejects(loadRemoteSchema('ftp://127.0.0.1/s.json'), { message: 'Unsupported schema URL' });
  // http is asked for as https.
  let asked = null;
  await loadRemoteSchema('http://example.invalid/s.json', {
    fetchImpl: async (url) => {
      asked = url.toString();
      return new Response('{}', { status: 200 });
    },
  });
  assert.equal(asked, 'https://example.invalid/s.json');
});
