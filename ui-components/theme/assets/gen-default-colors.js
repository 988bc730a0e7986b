// Writes default-colors.json from the colour palette of the npm package tailwindcss@3.
// Run once with the package installed: node gen-default-colors.js <node_modules> > default-colors.json
'use strict';
const path = require('path');
const root = process.argv[2] || 'node_modules';
const colors = require(path.resolve(root, 'tailwindcss/colors'));

const scales = ['slate', 'gray', 'zinc', 'neutral', 'stone', 'red', 'orange', 'amber', 'yellow', 'lime', 'green',
    'emerald', 'teal', 'cyan', 'sky', 'blue', 'indigo', 'violet', 'purple', 'fuchsia', 'pink', 'rose'];
const steps = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950];

const round = (v, digits) => {
    const f = 10 ** digits;
    return (Math.round(v * f) / f).toString();
};

function rgb_of(hex) {
    const h = hex.replace('#', '');
    const full = h.length === 3 ? h.split('').map((c) => c + c).join('') : h;
    return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
}

function hsl_of([r, g, b]) {
    r /= 255; g /= 255; b /= 255;
    const max = Math.max(r, g, b), min = Math.min(r, g, b), d = max - min;
    const l = (max + min) / 2;
    let s = 0, h = 0;
    if (d !== 0) {
        s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
        if (max === r) h = ((g - b) / d + (g < b ? 6 : 0));
        else if (max === g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h *= 60;
    }
    return [h, s * 100, l * 100];
}

function oklch_of([r, g, b]) {
    const lin = (c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    const [R, G, B] = [lin(r), lin(g), lin(b)];
    const l = Math.cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
    const m = Math.cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
    const s = Math.cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
    const L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    const C = Math.sqrt(a * a + bb * bb);
    let H = Math.atan2(bb, a) * 180 / Math.PI;
    if (H < 0) H += 360;
    return `oklch(${L.toFixed(2)},${C.toFixed(2)},${Math.round(C < 0.005 ? 0 : H)})`;
}

function entry(hex, scale) {
    const rgb = rgb_of(hex);
    const [h, s, l] = hsl_of(rgb);
    const hs = `${round(h, 1)} ${round(s, 1)}% ${round(l, 1)}%`;
    const out = {};
    if (scale !== undefined) out.scale = scale;
    out.hex = hex.toLowerCase();
    out.rgb = `rgb(${rgb.join(',')})`;
    out.hsl = `hsl(${round(h, 1)},${round(s, 1)}%,${round(l, 1)}%)`;
    out.oklch = oklch_of(rgb);
    out.rgbChannel = rgb.join(' ');
    out.hslChannel = hs;
    return out;
}

const doc = {
    inherit: 'inherit',
    _doc: 'The colour palette of Tailwind CSS v3 (npm package tailwindcss@3, colors.js).',
    current: 'currentColor',
    transparent: 'transparent',
    black: entry('#000000'),
    white: entry('#ffffff'),
};
for (const name of scales)
    doc[name] = steps.map((step) => entry(colors[name][step], step));
process.stdout.write(JSON.stringify(doc, null, 2) + '\n');
