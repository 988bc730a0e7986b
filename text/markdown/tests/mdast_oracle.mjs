// Test-only oracle: parses Markdown documents with mdast-util-from-markdown and the
// extensions our parser implements, and prints the trees with byte positions so the
// C++ parser can be compared node by node. Input on stdin:
//   {"options": {"mdx": false, "frontmatter": true, "math": true}, "docs": ["...", ...]}
import { fromMarkdown } from 'mdast-util-from-markdown';
import { gfm } from 'micromark-extension-gfm';
import { gfmFromMarkdown } from 'mdast-util-gfm';
import { math } from 'micromark-extension-math';
import { mathFromMarkdown } from 'mdast-util-math';
import { frontmatter } from 'micromark-extension-frontmatter';
import { frontmatterFromMarkdown } from 'mdast-util-frontmatter';
import { mdx } from 'micromark-extension-mdx';
import { mdxFromMarkdown } from 'mdast-util-mdx';

const input = JSON.parse(await new Promise((resolve) => {
  let text = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => { text += chunk; });
  process.stdin.on('end', () => resolve(text));
}));
const opts = input.options || {};

const extensions = [gfm({ singleTilde: true })];
const mdastExtensions = [gfmFromMarkdown()];
if (opts.math !== false) {
  extensions.push(math({ singleDollarTextMath: true }));
  mdastExtensions.push(mathFromMarkdown());
}
if (opts.frontmatter) {
  extensions.push(frontmatter(['yaml', 'toml']));
  mdastExtensions.push(frontmatterFromMarkdown(['yaml', 'toml']));
}
if (opts.mdx) {
  extensions.push(mdx());
  mdastExtensions.push(mdxFromMarkdown());
}

function convert(source) {
  // Byte offset of every UTF-16 index, so positions compare with a UTF-8 parser.
  const bytes = new Array(source.length + 1);
  let b = 0;
  for (let i = 0; i < source.length; i++) {
    bytes[i] = b;
    const c = source.charCodeAt(i);
    if (c < 0x80) b += 1;
    else if (c < 0x800) b += 2;
    else if (c >= 0xd800 && c < 0xdc00) { bytes[i + 1] = b; b += 4; i++; }
    else b += 3;
  }
  bytes[source.length] = b;
  const lineStart = [0];
  for (let i = 0; i < source.length; i++) if (source[i] === '\n') lineStart.push(i + 1);
  const point = (p) => ({
    line: p.line,
    column: bytes[p.offset] - bytes[lineStart[p.line - 1]] + 1,
    offset: bytes[p.offset],
  });
  const walk = (node) => {
    const out = {};
    for (const [key, value] of Object.entries(node)) {
      if (key === 'data' || key === 'position' || key === 'children') continue;
      if (key === 'attributes') {
        out.attributes = value.map((a) => ({ type: a.type, name: a.name,
          value: a.value && typeof a.value === 'object' ? a.value.value : a.value }));
        continue;
      }
      out[key] = value;
    }
    if (node.position) out.position = { start: point(node.position.start), end: point(node.position.end) };
    if (node.children) out.children = node.children.map(walk);
    return out;
  };
  return walk(fromMarkdown(source, { extensions, mdastExtensions }));
}

const results = input.docs.map((doc) => {
  try {
    return { tree: convert(doc) };
  } catch (error) {
    return { error: String(error.message || error) };
  }
});
process.stdout.write(JSON.stringify(results));
