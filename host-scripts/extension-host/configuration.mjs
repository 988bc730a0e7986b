// Settings as extensions read them: three layers (defaults, user, workspace) keyed by dotted
// names, with language blocks such as "[python]" or "[javascript][typescript]", merged for a
// section and an optional language; restricted keys never come from the workspace.
const languageBlock = /^(\[[^\]]+\])+$/;
const blockLanguages = (key) => [...key.matchAll(/\[([^\]]+)\]/g)].map((match) => match[1]);
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const unsafe = new Set(["__proto__", "constructor", "prototype"]);

const copy = (value) => (value === undefined ? undefined : structuredClone(value));

function deepMerge(target, value) {
  if (!isObject(target) || !isObject(value)) return copy(value);
  const out = { ...target };
  for (const [key, member] of Object.entries(value)) {
    if (unsafe.has(key)) continue;
    out[key] = key in out ? deepMerge(out[key], member) : copy(member);
  }
  return out;
}

// The workspace layer without restricted keys (and below them); ancestors stay as filtered objects.
export function filterRestricted(layer, restricted, prefix = "") {
  if (!restricted?.length || !isObject(layer)) return layer;
  const out = {};
  for (const [key, value] of Object.entries(layer)) {
    if (!prefix && languageBlock.test(key)) {
      out[key] = filterRestricted(value, restricted, "");
      continue;
    }
    const name = prefix ? `${prefix}.${key}` : key;
    if (restricted.some((r) => name === r || name.startsWith(`${r}.`))) continue;
    if (restricted.some((r) => r.startsWith(`${name}.`))) {
      if (isObject(value)) out[key] = filterRestricted(value, restricted, name);
      continue;
    }
    out[key] = value;
  }
  return out;
}

function languageValues(layer, language) {
  if (!language || !isObject(layer)) return {};
  let out = {};
  let own;
  for (const [key, value] of Object.entries(layer)) {
    if (!languageBlock.test(key)) continue;
    const ids = blockLanguages(key);
    if (!ids.includes(language)) continue;
    if (ids.length === 1) own = value;
    else out = deepMerge(out, value);
  }
  return own ? deepMerge(out, own) : out;
}

const related = (name, section) => !section || name === section || name.startsWith(`${section}.`) || section.startsWith(`${name}.`);

// The merged members of every layer that concern `section`.
export function mergeLayers({ defaults, user, workspace }, { section, language, restricted }) {
  const filtered = filterRestricted(workspace ?? {}, restricted);
  const layers = [defaults ?? {}, user ?? {}, filtered, languageValues(defaults, language), languageValues(user, language),
    languageValues(filtered, language)];
  let merged = {};
  for (const layer of layers) {
    if (!isObject(layer)) continue;
    for (const [name, value] of Object.entries(layer)) {
      if (languageBlock.test(name) || unsafe.has(name) || !related(name, section)) continue;
      merged[name] = name in merged ? deepMerge(merged[name], value) : copy(value);
    }
  }
  return { merged, layers };
}

// The value of a dotted name over the merged members.
export function valueOf(merged, name) {
  if (Object.hasOwn(merged, name)) return merged[name];
  const parts = name.split(".");
  for (let cut = parts.length - 1; cut > 0; cut--) {
    const ancestor = parts.slice(0, cut).join(".");
    if (!Object.hasOwn(merged, ancestor)) continue;
    let value = merged[ancestor];
    for (const part of parts.slice(cut)) {
      if (!isObject(value) || !Object.hasOwn(value, part)) return undefined;
      value = value[part];
    }
    return value;
  }
  let assembled;
  for (const [key, value] of Object.entries(merged)) {
    if (!key.startsWith(`${name}.`)) continue;
    const rest = key.slice(name.length + 1).split(".");
    if (rest.some((part) => unsafe.has(part))) continue;
    assembled ??= {};
    let node = assembled;
    for (const part of rest.slice(0, -1)) {
      if (!isObject(node[part])) node[part] = {};
      node = node[part];
    }
    node[rest.at(-1)] = deepMerge(node[rest.at(-1)], value);
  }
  return assembled;
}

const join = (...parts) => parts.filter((part) => part !== undefined && part !== null && part !== "").join(".");

// The object `getConfiguration` returns.
export function configurationFor(layers, { section, language, restricted, update }) {
  const { merged, layers: six } = mergeLayers(layers, { section: section || undefined, language, restricted });
  const sectionValue = section ? valueOf(merged, section) : undefined;
  const target = isObject(sectionValue) ? { ...sectionValue } : section ? {} : {};
  const read = (key) => valueOf(merged, join(section, key));
  Object.defineProperties(target, {
    get: { value: (key, fallback) => { const value = read(key); return value === undefined ? fallback : value; } },
    has: { value: (key) => read(key) !== undefined },
    inspect: {
      value: (key) => {
        const name = join(section, key);
        if (!Object.hasOwn(merged, name)) return undefined;
        const at = (layer) => (isObject(layer) && Object.hasOwn(layer, name) ? layer[name] : undefined);
        return {
          key: name, defaultValue: at(six[0]), globalValue: at(six[1]), workspaceValue: at(six[2]),
          defaultLanguageValue: at(six[3]), globalLanguageValue: at(six[4]), workspaceLanguageValue: at(six[5]),
        };
      },
    },
    update: {
      value: (key, value, target, overrideInLanguage) =>
        update(join(section, key), value, target, overrideInLanguage ? language : undefined),
    },
  });
  return target;
}

const deepEqual = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The change event between two versions of one layer, or none when nothing effective changed.
export function configurationChange(layersBefore, layersAfter, restricted) {
  const which = Object.keys(layersAfter).find((key) => layersBefore[key] !== layersAfter[key]);
  if (!which) return undefined;
  const before = layersBefore[which] ?? {};
  const after = layersAfter[which] ?? {};
  const changes = [];
  const effective = (layers, name, language) => valueOf(mergeLayers(layers, { section: name, language, restricted }).merged, name);
  const consider = (name, languages) => {
    const list = languages.length ? languages : [undefined];
    if (list.some((language) => !deepEqual(effective(layersBefore, name, language), effective(layersAfter, name, language))))
      changes.push({ name, languages });
  };
  for (const name of new Set([...Object.keys(before), ...Object.keys(after)])) {
    if (deepEqual(before[name], after[name])) continue;
    if (languageBlock.test(name)) {
      const ids = blockLanguages(name);
      const inner = new Set([...Object.keys(before[name] ?? {}), ...Object.keys(after[name] ?? {})]);
      for (const member of inner) if (!deepEqual(before[name]?.[member], after[name]?.[member])) consider(member, ids);
    } else {
      consider(name, []);
    }
  }
  if (!changes.length) return undefined;
  return {
    affectsConfiguration(section, scope) {
      const language = scope?.languageId;
      return changes.some((change) => (!language || !change.languages.length || change.languages.includes(language))
        && (section === change.name || change.name.startsWith(`${section}.`) || section.startsWith(`${change.name}.`)));
    },
  };
}
