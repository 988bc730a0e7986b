// A contributed walkthrough shown as a quick pick: one row per step, or one per command link
// of a step whose description links commands the extension contributes.
const commandLink = /\[([^\]]*)\]\(command:([A-Za-z0-9_.-]+)[^)]*\)/g;
const anyLink = /\[([^\]]*)\]\([^)]*\)/g;

// The walkthrough of `owner` named `key` (its id, or the owner's id, "#" and its id) as the
// pick's title, placeholder and items; fails with "Unknown walkthrough {key}".
export function walkthroughPick(owner, packageJSON, target) {
  const key = typeof target === "string" ? target : target?.category;
  const walkthroughs = Array.isArray(packageJSON?.contributes?.walkthroughs) ? packageJSON.contributes.walkthroughs : [];
  const walkthrough = walkthroughs.find((item) => item?.id === key || `${owner}#${item?.id}` === key);
  if (!walkthrough) throw new Error(`Unknown walkthrough ${key}`);
  const contributed = new Set((packageJSON?.contributes?.commands ?? []).map((command) => command?.command));
  const items = [];
  for (const step of Array.isArray(walkthrough.steps) ? walkthrough.steps : []) {
    const description = typeof step?.description === "string" ? step.description : "";
    const detail = description.replace(anyLink, "$1").replace(/\*\*|__/g, "").replace(/\s+/g, " ").trim();
    const links = [...description.matchAll(commandLink)].filter(([, , command]) => contributed.has(command));
    if (!links.length) items.push({ label: String(step?.title ?? ""), detail });
    for (const [, label, command] of links) items.push({ label, description: String(step?.title ?? ""), detail, command });
  }
  return { title: walkthrough.title, placeHolder: walkthrough.description, items };
}
