// The plain text a snippet expands to: tab stops and the final stop vanish, placeholders and
// choices give their (first) default text, variables their default or nothing, and "\"
// escapes "$", "}" and "\" (and "," and "|" inside a choice).

export function snippetToText(snippet) {
  let at = 0;

  function parse(stopAt) {
    let out = '';
    while (at < snippet.length) {
      const c = snippet[at];
      if (c === '\\' && at + 1 < snippet.length && '$}\\,|'.includes(snippet[at + 1])) {
        out += snippet[at + 1];
        at += 2;
        continue;
      }
      if (stopAt.includes(c)) return out;
      if (c === '$') {
        const expanded = dollar();
        if (expanded !== null) {
          out += expanded;
          continue;
        }
      }
      out += c;
      at += 1;
    }
    return out;
  }

  // A "$…" construct at `at`; null (nothing consumed) when it is no construct.
  function dollar() {
    const start = at;
    const rest = snippet.slice(at + 1);
    let m = /^(\d+)/.exec(rest);
    if (m) {
      at += 1 + m[1].length;
      return '';
    }
    m = /^([A-Za-z_][A-Za-z0-9_]*)/.exec(rest);
    if (m) {
      at += 1 + m[1].length;
      return '';
    }
    if (rest[0] !== '{') return null;
    at += 2;
    m = /^(\d+|[A-Za-z_][A-Za-z0-9_]*)/.exec(snippet.slice(at));
    if (!m) {
      at = start;
      return null;
    }
    at += m[1].length;
    let text = '';
    if (snippet[at] === ':') {
      at += 1;
      text = parse('}');
    } else if (snippet[at] === '|') {
      at += 1;
      const first = parse(',|');
      while (at < snippet.length && snippet[at] === ',') {
        at += 1;
        parse(',|');
      }
      if (snippet[at] === '|') at += 1;
      text = first;
    } else if (snippet[at] === '/') {
      // A transform: the variable's value is unknown here, so it gives nothing.
      let depth = 0;
      while (at < snippet.length && !(snippet[at] === '}' && depth === 0)) {
        if (snippet[at] === '\\') at += 1;
        at += 1;
      }
    }
    if (snippet[at] !== '}') {
      at = start;
      return null;
    }
    at += 1;
    return text;
  }

  return parse('');
}
