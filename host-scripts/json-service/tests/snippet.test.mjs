import { test } from 'node:test';
import assert from 'node:assert/strict';
import { snippetToText } from '../snippet.mjs';

test('a snippet expands to its default text', () => {
  const cases = [
    ['"${1:name}": ${2:0}', '"name": 0'],
    ['"key": "$1"$0', '"key": ""'],
    ['{ "a": ${1|true,false|} }', '{ "a": true }'],
    ['${1:outer ${2:inner}}', 'outer inner'],
    ['\\$1 costs \\}', '$1 costs }'],
    ['$TM_FILENAME and ${TM_LINE:none}', ' and none'],
    ['a $ b ${ c', 'a $ b ${ c'],
    ['${1/(.*)/x/}', ''],
  ];
  for (const [snippet, text] of cases) assert.equal(snippetToText(snippet), text, snippet);
});
