#!/usr/bin/env node
// Draws the world-map picker's images from Natural Earth (public domain, through the
// world-atlas package) into resources/maps/: one image per scenery region (the land of
// its cells) and one of coastlines and country borders. Every pixel is white; the
// shapes live in the alpha channel. Output is deterministic.
'use strict';

const fs = require('fs');
const path = require('path');
const topojson = require('topojson-client');
const { PNG } = require('pngjs');

// Equirectangular, 1.5 pixels per degree, 180 W .. 180 E, 80 N .. 60 S.
const WIDTH = 540;
const HEIGHT = 210;
const PX_PER_DEG = 1.5;
const NORTH = 80;
const CELL_PX = 15;  // 10 degrees
// Subsamples per pixel along each axis, for soft edges.
const SS = 4;
const SW = WIDTH * SS;
const SH = HEIGHT * SS;
// Islands smaller than this (square pixels) are drawn as dots of DOT_RADIUS.
const DOT_RADIUS = 1.75;
const DOT_AREA = Math.PI * DOT_RADIUS * DOT_RADIUS;
// A small island closer than this (pixels) to the 50m land needs no dot of its own.
const ISOLATION_PX = 4;
// Dots closer than this (pixels, along either axis) to an earlier dot are left out.
const DOT_SPACING = 4;
// Half the width of the political image's lines, in pixels.
const LINE_HALF_WIDTH = 0.45;

const here = __dirname;
const outDir = process.argv[2] || path.join(here, '..', '..', 'resources', 'maps');

function projX(lon) { return (lon + 180) * PX_PER_DEG; }
function projY(lat) { return (NORTH - lat) * PX_PER_DEG; }

// ---- Region table --------------------------------------------------------------

function readRegions() {
  const regions = [];
  const text = fs.readFileSync(path.join(here, 'regions.txt'), 'utf8');
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const tok = line.split(/\s+/);
    const index = Number(tok[0]);
    if (index !== regions.length) throw new Error(`regions.txt: region ${tok[0]} out of order`);
    const cells = new Set();
    const add = (x, y) => { if (x >= 0 && x <= 35 && y >= 3 && y <= 17) cells.add(x * 18 + y); };
    let i = 2;
    while (i < tok.length) {
      if (tok[i] === 'rect') {
        const [x1, x2, y1, y2] = tok.slice(i + 1, i + 5).map(Number);
        for (let x = x1; x <= x2; ++x) for (let y = y1; y <= y2; ++y) add(x, y);
        i += 5;
      } else if (tok[i] === 'cell') {
        add(Number(tok[i + 1]), Number(tok[i + 2]));
        i += 3;
      } else {
        throw new Error(`regions.txt: unknown item "${tok[i]}" in region ${index}`);
      }
    }
    regions.push({ index, name: `ins_map_region_${tok[1]}.png`, cells });
  }
  if (regions.length !== 21) throw new Error(`regions.txt: ${regions.length} regions, expected 21`);
  return regions;
}

// The cell of a pixel centre (column, row counted from the top).
function cellOfPixel(col, row) {
  return Math.floor(col / CELL_PX) * 18 + (16 - Math.floor(row / CELL_PX));
}

// ---- Polygons ------------------------------------------------------------------

function polygonsOf(topology, object) {
  const fc = topojson.feature(topology, topology.objects[object]);
  const features = fc.type === 'FeatureCollection' ? fc.features : [fc];
  const polys = [];
  for (const f of features) {
    const g = f.geometry;
    if (!g) continue;
    if (g.type === 'Polygon') polys.push(g.coordinates);
    else if (g.type === 'MultiPolygon') for (const p of g.coordinates) polys.push(p);
  }
  // Rings in projected pixels.
  return polys.map((rings) => rings.map((ring) => unwrap(ring).map(([lon, lat]) => [projX(lon), projY(lat)])));
}

// A ring that crosses the antimeridian jumps by 360 degrees; make it continuous
// (reaching past +-180) so that it fills as one shape. A ring around the pole never
// closes that way and stays as it is.
function unwrap(ring) {
  const out = [ring[0]];
  let shift = 0;
  for (let k = 1; k < ring.length; ++k) {
    const d = ring[k][0] - ring[k - 1][0];
    if (d > 180) shift -= 360;
    else if (d < -180) shift += 360;
    out.push([ring[k][0] + shift, ring[k][1]]);
  }
  return shift === 0 ? out : ring;
}

// The polygon again one map width left and right, for rings unwrapped past +-180.
function wrapCopies(rings) {
  let lo = Infinity, hi = -Infinity;
  for (const ring of rings) for (const [x] of ring) { lo = Math.min(lo, x); hi = Math.max(hi, x); }
  const copies = [rings];
  if (lo < 0) copies.push(rings.map((r) => r.map(([x, y]) => [x + WIDTH, y])));
  if (hi > WIDTH) copies.push(rings.map((r) => r.map(([x, y]) => [x - WIDTH, y])));
  return copies;
}

function ringArea(ring) {
  let a = 0;
  for (let k = 0, n = ring.length; k < n; ++k) {
    const [x0, y0] = ring[k];
    const [x1, y1] = ring[(k + 1) % n];
    a += x0 * y1 - x1 * y0;
  }
  return Math.abs(a) / 2;
}

function ringBox(ring) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [x, y] of ring) {
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return { x0, y0, x1, y1 };
}

// Even-odd scanline fill of one polygon (outer ring and holes) into the subsample mask.
function fillPolygon(mask, rings) {
  const rows = new Map();
  for (const ring of rings) {
    for (let k = 0, n = ring.length; k < n; ++k) {
      const ax = ring[k][0] * SS, ay = ring[k][1] * SS;
      const bx = ring[(k + 1) % n][0] * SS, by = ring[(k + 1) % n][1] * SS;
      if (ay === by) continue;
      const ylo = Math.min(ay, by), yhi = Math.max(ay, by);
      // Subsample rows whose centre j + 0.5 lies in [ylo, yhi).
      const j0 = Math.max(0, Math.ceil(ylo - 0.5));
      const j1 = Math.min(SH - 1, Math.ceil(yhi - 0.5) - 1);
      for (let j = j0; j <= j1; ++j) {
        const yc = j + 0.5;
        const x = ax + ((yc - ay) * (bx - ax)) / (by - ay);
        let list = rows.get(j);
        if (!list) rows.set(j, (list = []));
        list.push(x);
      }
    }
  }
  for (const [j, xs] of rows) {
    xs.sort((a, b) => a - b);
    for (let k = 0; k + 1 < xs.length; k += 2) {
      const i0 = Math.max(0, Math.ceil(xs[k] - 0.5));
      const i1 = Math.min(SW - 1, Math.ceil(xs[k + 1] - 0.5) - 1);
      for (let i = i0; i <= i1; ++i) mask[j * SW + i] = 1;
    }
  }
}

function fillDisc(mask, cx, cy, r) {
  const r2 = (r * SS) * (r * SS);
  const x0 = Math.floor((cx - r) * SS), x1 = Math.ceil((cx + r) * SS);
  const y0 = Math.floor((cy - r) * SS), y1 = Math.ceil((cy + r) * SS);
  for (let j = Math.max(0, y0); j <= Math.min(SH - 1, y1); ++j)
    for (let i = Math.max(0, x0); i <= Math.min(SW - 1, x1); ++i) {
      const dx = i + 0.5 - cx * SS, dy = j + 0.5 - cy * SS;
      if (dx * dx + dy * dy <= r2) mask[j * SW + i] = 1;
    }
}

// Pixels (col, row from the top) whose coverage by the mask is positive.
function coverage(mask) {
  const cov = new Uint8Array(WIDTH * HEIGHT);
  for (let j = 0; j < SH; ++j)
    for (let i = 0; i < SW; ++i)
      if (mask[j * SW + i]) cov[Math.floor(j / SS) * WIDTH + Math.floor(i / SS)] += 1;
  return cov;
}

// ---- Land and islands ----------------------------------------------------------

function drawLand() {
  const land50 = polygonsOf(require('world-atlas/land-50m.json'), 'land');
  const land10 = polygonsOf(require('world-atlas/land-10m.json'), 'land');
  const land = new Uint8Array(SW * SH);
  for (const p of land50) for (const c of wrapCopies(p)) fillPolygon(land, c);
  const cov50 = coverage(land);

  // Land within ISOLATION_PX of a pixel, to tell isolated islands from coastal ones.
  const near = new Uint8Array(WIDTH * HEIGHT);
  const reach = Math.ceil(ISOLATION_PX);
  for (let row = 0; row < HEIGHT; ++row)
    for (let col = 0; col < WIDTH; ++col) {
      if (cov50[row * WIDTH + col] < (SS * SS) / 2) continue;
      for (let dr = -reach; dr <= reach; ++dr)
        for (let dc = -reach; dc <= reach; ++dc) {
          if (dr * dr + dc * dc > ISOLATION_PX * ISOLATION_PX) continue;
          const r = row + dr, c = col + dc;
          if (r >= 0 && r < HEIGHT && c >= 0 && c < WIDTH) near[r * WIDTH + c] = 1;
        }
    }

  // Both sources' small islands; 10m holds many that 50m leaves out.
  const dots = [];
  for (const p of land50.concat(land10)) {
    const outer = p[0];
    if (ringArea(outer) >= DOT_AREA) continue;
    const b = ringBox(outer);
    const cx = ((((b.x0 + b.x1) / 2) % WIDTH) + WIDTH) % WIDTH, cy = (b.y0 + b.y1) / 2;
    if (cx < 0 || cx >= WIDTH || cy < 0 || cy >= HEIGHT) continue;
    const col = Math.floor(cx), row = Math.floor(cy);
    if (near[row * WIDTH + col]) continue;
    // Keep the whole dot inside the island's own cell so it never crosses into a
    // neighbouring cell of another region.
    const cellLeft = Math.floor(col / CELL_PX) * CELL_PX;
    const cellTop = Math.floor(row / CELL_PX) * CELL_PX;
    const lo = Math.ceil(DOT_RADIUS - 0.5), hi = CELL_PX - 1 - lo;
    const dc = Math.min(cellLeft + hi, Math.max(cellLeft + lo, col));
    const dr = Math.min(cellTop + hi, Math.max(cellTop + lo, row));
    dots.push([dc + 0.5, dr + 0.5]);
  }
  const kept = [];
  for (const [x, y] of dots) {
    if (kept.some(([kx, ky]) => Math.abs(kx - x) < DOT_SPACING && Math.abs(ky - y) < DOT_SPACING)) continue;
    kept.push([x, y]);
    fillDisc(land, x, y, DOT_RADIUS);
  }
  return { land, dotCount: kept.length };
}

// ---- Political boundaries ------------------------------------------------------

function drawBounds() {
  const topo = require('world-atlas/countries-50m.json');
  // Every arc once: coastlines and the borders between countries.
  const mesh = topojson.mesh(topo, topo.objects.countries);
  const mask = new Uint8Array(SW * SH);
  const hw = LINE_HALF_WIDTH * SS;
  for (const line of mesh.coordinates) {
    for (let k = 0; k + 1 < line.length; ++k) {
      const [lon0, lat0] = line[k];
      const [lon1, lat1] = line[k + 1];
      // The cut along the antimeridian is no border.
      if (Math.abs(lon1 - lon0) > 180) continue;
      if (Math.abs(lon0) > 179.99 && Math.abs(lon1) > 179.99) continue;
      const ax = projX(lon0) * SS, ay = projY(lat0) * SS;
      const bx = projX(lon1) * SS, by = projY(lat1) * SS;
      const x0 = Math.max(0, Math.floor(Math.min(ax, bx) - hw)), x1 = Math.min(SW - 1, Math.ceil(Math.max(ax, bx) + hw));
      const y0 = Math.max(0, Math.floor(Math.min(ay, by) - hw)), y1 = Math.min(SH - 1, Math.ceil(Math.max(ay, by) + hw));
      const dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
      for (let j = y0; j <= y1; ++j)
        for (let i = x0; i <= x1; ++i) {
          const px = i + 0.5 - ax, py = j + 0.5 - ay;
          const t = len2 > 0 ? Math.max(0, Math.min(1, (px * dx + py * dy) / len2)) : 0;
          const ex = px - t * dx, ey = py - t * dy;
          if (ex * ex + ey * ey <= hw * hw) mask[j * SW + i] = 1;
        }
    }
  }
  return mask;
}

// ---- Output --------------------------------------------------------------------

function writeImage(name, alphaAt) {
  const png = new PNG({ width: WIDTH, height: HEIGHT, colorType: 6, inputColorType: 6, bitDepth: 8 });
  for (let row = 0; row < HEIGHT; ++row)
    for (let col = 0; col < WIDTH; ++col) {
      const o = (row * WIDTH + col) * 4;
      png.data[o] = png.data[o + 1] = png.data[o + 2] = 255;
      png.data[o + 3] = alphaAt(col, row);
    }
  fs.writeFileSync(path.join(outDir, name), PNG.sync.write(png, { colorType: 6, inputColorType: 6, bitDepth: 8 }));
}

function alphaOf(count) { return Math.round((count * 255) / (SS * SS)); }

function main() {
  fs.mkdirSync(outDir, { recursive: true });
  const regions = readRegions();
  const { land, dotCount } = drawLand();
  const cov = coverage(land);
  for (const region of regions) {
    writeImage(region.name, (col, row) =>
      region.cells.has(cellOfPixel(col, row)) ? alphaOf(cov[row * WIDTH + col]) : 0);
  }
  const bounds = coverage(drawBounds());
  writeImage('ins_map_political_bounds.png', (col, row) => alphaOf(bounds[row * WIDTH + col]));
  console.log(`wrote ${regions.length + 1} images to ${outDir} (${dotCount} island dots)`);
}

main();
