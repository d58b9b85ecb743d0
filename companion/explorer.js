// The explorer of a factor map: reads the results embedded in the page
// (the element #results, written by meridot-map) and draws, in SVG, the map
// on the factors chosen, with zoom and pan, a tooltip for each point, the
// least contribution and cos² shown, the kinds of points shown or hidden,
// labels that can be dragged, and the export of the view; the eigenvalues as
// bars; the tables of the rows and the columns, sortable and searchable.
// Plain JavaScript, no library, no network.
"use strict";

(function () {
  const SVG = "http://www.w3.org/2000/svg";
  const results = JSON.parse(document.getElementById("results").textContent);
  const text = results.text;
  const points = results.points;
  const kinds = [
    { key: "rows", row: true, sup: false, colour: "#1f4fa8", label: "#0f2e6b", open: false },
    { key: "columns", row: false, sup: false, colour: "#cc291f", label: "#85140d", open: false },
    { key: "supRows", row: true, sup: true, colour: "#00806f", label: "#00806f", open: true },
    { key: "supColumns", row: false, sup: true, colour: "#d97300", label: "#d97300", open: true },
  ];
  // The colours of the classes of a clustering of the points (the point's "group").
  const groupColours = ["#0072b2", "#e69f00", "#009e73", "#cc6600", "#56b4e9", "#cc79a7", "#f0e442", "#595959"];

  const state = {
    axisX: results.axes[0],
    axisY: results.axes[1],
    scaling: results.scaling,
    leastContribution: 0,
    leastCos2: 0,
    shown: { rows: true, columns: true, supRows: true, supColumns: true },
    ellipses: results.ellipses,
    zoom: 1, panX: 0, panY: 0,          // the view: data coordinates are scaled by zoom, then moved
    labelOffsets: new Map(),            // "x,y:point" -> [dx, dy] set by dragging a label
  };

  // ---- figures ----

  function fill(pattern, ...args) {
    let k = 0;
    return pattern.replace(/\{\}/g, () => (k < args.length ? String(args[k++]) : "{}"));
  }
  function number(v, decimals) {
    if (v === null || v === undefined || !isFinite(v)) return "\u2013";
    return v.toFixed(decimals).replace(".", results.decimal);
  }
  function kindOf(p) {
    return kinds.find((k) => k.row === p.row && k.sup === p.sup);
  }
  function eig(axis) {
    return results.eigenvalues[axis - 1];
  }
  // The coordinate drawn on a factor in the map's scaling (null: no place in it).
  function coordinate(p, axis) {
    const principal = p.coord[axis - 1];
    const s = state.scaling;
    const standard = (s === "rowprincipal" && !p.row) || (s === "colprincipal" && p.row) || (s === "contribution" && !p.row);
    if (!standard) return principal;
    const e = eig(axis);
    if (!(e > 0)) return null;
    const std = principal / Math.sqrt(e);
    if (s !== "contribution") return std;
    if (p.sup || !(p.mass > 0)) return null;
    return std * Math.sqrt(p.mass);
  }
  function planeContribution(p) {
    if (p.sup || !p.ctr) return null;
    const a = state.axisX - 1, b = state.axisY - 1;
    const ea = results.eigenvalues[a], eb = results.eigenvalues[b];
    if (!(ea + eb > 0)) return null;
    return (p.ctr[a] * ea + p.ctr[b] * eb) / (ea + eb);
  }
  function planeCos2(p) {
    if (!p.cos2) return null;
    return p.cos2[state.axisX - 1] + p.cos2[state.axisY - 1];
  }
  function axisTitle(axis) {
    const share = results.shares[axis - 1];
    return share !== null && share !== undefined && isFinite(share)
      ? fill(text.factorShare, axis, number(share, 1))
      : fill(text.factor, axis);
  }

  // The points the controls let through, with their place on the map.
  function visiblePoints() {
    const out = [];
    points.forEach((p, index) => {
      const kind = kindOf(p);
      if (!state.shown[kind.key]) return;
      const x = coordinate(p, state.axisX), y = coordinate(p, state.axisY);
      if (x === null || y === null) return;
      const c = planeContribution(p), q = planeCos2(p);
      if (state.leastContribution > 0 && !p.sup && !(c >= state.leastContribution)) return;
      if (state.leastCos2 > 0 && !(q >= state.leastCos2)) return;
      out.push({ p, index, x, y, kind, contribution: c, cos2: q });
    });
    return out;
  }

  // ---- elements ----

  function el(name, attrs, parent) {
    const e = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (parent) parent.appendChild(e);
    return e;
  }
  function html(name, attrs, parent, content) {
    const e = document.createElement(name);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (content !== undefined) e.textContent = content;
    if (parent) parent.appendChild(e);
    return e;
  }

  // ---- the controls ----

  const controls = document.getElementById("controls");
  document.getElementById("help").textContent = text.help;
  const factorNames = [];
  for (let f = 1; f <= results.factors; ++f) factorNames.push(f);
  function axisSelect(id, caption, value, onChange) {
    const label = html("label", {}, controls, caption + " ");
    const select = html("select", { id }, label);
    for (const f of factorNames) html("option", { value: f }, select, axisTitle(f));
    select.value = value;
    select.addEventListener("change", () => onChange(Number(select.value)));
    return select;
  }
  const selectX = axisSelect("axis-x", text.across, state.axisX, (v) => {
    if (v === state.axisY) { state.axisY = state.axisX; selectY.value = state.axisY; }
    state.axisX = v;
    resetView();
    update();
  });
  const selectY = axisSelect("axis-y", text.up, state.axisY, (v) => {
    if (v === state.axisX) { state.axisX = state.axisY; selectX.value = state.axisX; }
    state.axisY = v;
    resetView();
    update();
  });
  {
    const label = html("label", {}, controls, text.scaling + " ");
    const select = html("select", { id: "scaling" }, label);
    const usable = results.eigenvalues.length === results.factors && results.eigenvalues.every((e) => e > 0);
    for (const s of ["symmetric", "rowprincipal", "colprincipal", "contribution"]) {
      if (s !== "symmetric" && !usable) continue;
      html("option", { value: s }, select, text[s]);
    }
    select.value = state.scaling;
    select.addEventListener("change", () => { state.scaling = select.value; resetView(); update(); });
  }
  function slider(id, caption, max, step, onInput) {
    const label = html("label", {}, controls, caption + " ");
    const value = html("span", { class: "value", id: id + "-value" }, label, number(0, 2));
    const input = html("input", { type: "range", id, min: 0, max, step, value: 0 }, label);
    input.addEventListener("input", () => {
      value.textContent = number(Number(input.value), 2);
      onInput(Number(input.value));
    });
    return input;
  }
  const mostContribution = Math.max(1, ...points.map((p) => (p.ctr ? Math.max(...p.ctr) : 0)));
  const hasContributions = points.some((p) => p.ctr);
  const hasCos2 = points.some((p) => p.cos2);
  if (hasContributions)
    slider("least-contribution", text.leastContribution, Math.ceil(mostContribution), 0.1, (v) => { state.leastContribution = v; update(); });
  if (hasCos2) slider("least-cos2", text.leastCos2, 1, 0.01, (v) => { state.leastCos2 = v; update(); });
  {
    const set = html("fieldset", {}, controls);
    for (const k of kinds) {
      if (!points.some((p) => p.row === k.row && p.sup === k.sup)) continue;
      const label = html("label", {}, set);
      const box = html("input", { type: "checkbox", id: "show-" + k.key }, label);
      box.checked = true;
      box.addEventListener("change", () => { state.shown[k.key] = box.checked; update(); });
      label.appendChild(document.createTextNode(" " + text[k.key]));
    }
  }
  if (results.ellipseFactors > 0) {
    const label = html("label", {}, controls);
    const box = html("input", { type: "checkbox", id: "show-ellipses" }, label);
    box.checked = state.ellipses;
    box.addEventListener("change", () => { state.ellipses = box.checked; resetView(); update(false); });
    label.appendChild(document.createTextNode(" " + text.ellipses));
  }
  const shownLine = html("div", { id: "shown" }, controls);
  const reset = html("button", { id: "reset", type: "button" }, controls, text.reset);
  reset.addEventListener("click", () => { resetView(); update(); });
  const exportButton = html("button", { id: "export", type: "button" }, controls, text.export);
  exportButton.addEventListener("click", exportView);

  // ---- the map ----

  const svg = document.getElementById("map");
  const tooltip = document.getElementById("tooltip");
  const margin = { left: 64, right: 18, top: 18, bottom: 50 };
  let frame = null;  // the transform of the last drawing, for zoom and pan

  function size() {
    const r = svg.getBoundingClientRect();
    return { width: Math.max(300, r.width), height: Math.max(300, r.height) };
  }
  function resetView() {
    state.zoom = 1;
    state.panX = 0;
    state.panY = 0;
  }
  function niceStep(rough) {
    const p = Math.pow(10, Math.floor(Math.log10(rough)));
    for (const m of [1, 2, 5, 10]) if (m * p >= rough * (1 - 1e-9)) return m * p;
    return 10 * p;
  }

  // The extent of every point of the current factors and scaling (not only
  // those shown), so that the map keeps its place as the sliders move.
  function extent() {
    let x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const p of points) {
      const x = coordinate(p, state.axisX), y = coordinate(p, state.axisY);
      if (x === null || y === null) continue;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      const e = state.ellipses ? ellipseOf(p) : null;
      if (!e) continue;
      const hw = Math.hypot(e.major * e.c, e.minor * e.s), hh = Math.hypot(e.major * e.s, e.minor * e.c);
      x0 = Math.min(x0, e.mx - hw); x1 = Math.max(x1, e.mx + hw); y0 = Math.min(y0, e.my - hh); y1 = Math.max(y1, e.my + hh);
    }
    let rx = x1 - x0, ry = y1 - y0;
    const span = Math.max(rx, ry) || 1;
    rx = Math.max(rx, span * 0.02); ry = Math.max(ry, span * 0.02);
    const pad = 0.06;
    return { x0: x0 - pad * rx, y0: y0 - pad * ry, rx: rx * (1 + 2 * pad), ry: ry * (1 + 2 * pad) };
  }

  function draw(visible) {
    const { width, height } = size();
    svg.setAttribute("viewBox", `0 0 ${width} ${height}`);
    svg.setAttribute("width", width);
    svg.setAttribute("height", height);
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    const plot = { x0: margin.left, y0: margin.top, x1: width - margin.right, y1: height - margin.bottom };
    const e = extent();
    const base = Math.min((plot.x1 - plot.x0) / e.rx, (plot.y1 - plot.y0) / e.ry);
    const scale = base * state.zoom;
    const cx = plot.x0 + ((plot.x1 - plot.x0) - base * e.rx) / 2 - base * e.x0;
    const cy = plot.y0 + ((plot.y1 - plot.y0) - base * e.ry) / 2 + base * (e.y0 + e.ry);
    // Zoom about the centre of the plot, then the pan.
    const mx = (plot.x0 + plot.x1) / 2, my = (plot.y0 + plot.y1) / 2;
    const ox = mx + (cx - mx) * state.zoom + state.panX, oy = my + (cy - my) * state.zoom + state.panY;
    frame = { plot, scale, ox, oy, mx, my, cx, cy };
    const X = (v) => ox + scale * v, Y = (v) => oy - scale * v;

    el("rect", { x: 0, y: 0, width, height, fill: "#ffffff" }, svg);
    const clipId = "plot-area";
    const clip = el("clipPath", { id: clipId }, el("defs", {}, svg));
    el("rect", { x: plot.x0, y: plot.y0, width: plot.x1 - plot.x0, height: plot.y1 - plot.y0 }, clip);
    el("rect", { x: plot.x0, y: plot.y0, width: plot.x1 - plot.x0, height: plot.y1 - plot.y0, fill: "none",
                 stroke: "#8c8c8c", "stroke-width": 0.8 }, svg);
    // Ticks and their values, in the user's number form.
    const step = niceStep(90 / scale);
    const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    const ticks = el("g", { class: "ticks", "font-size": 10, fill: "#4d4d4d", "font-family": "DejaVu Sans, sans-serif" }, svg);
    for (let k = Math.ceil((plot.x0 - ox) / scale / step - 1e-9); k * step <= (plot.x1 - ox) / scale + 1e-9; ++k) {
      const v = Math.abs(k) < 1e-9 ? 0 : k * step, x = X(v);
      el("line", { x1: x, y1: plot.y1, x2: x, y2: plot.y1 + 5, stroke: "#8c8c8c" }, ticks);
      el("text", { x, y: plot.y1 + 17, "text-anchor": "middle" }, ticks).textContent = number(v, decimals);
    }
    for (let k = Math.ceil((oy - plot.y1) / scale / step - 1e-9); k * step <= (oy - plot.y0) / scale + 1e-9; ++k) {
      const v = Math.abs(k) < 1e-9 ? 0 : k * step, y = Y(v);
      el("line", { x1: plot.x0 - 5, y1: y, x2: plot.x0, y2: y, stroke: "#8c8c8c" }, ticks);
      el("text", { x: plot.x0 - 8, y: y + 3.5, "text-anchor": "end" }, ticks).textContent = number(v, decimals);
    }
    const titles = el("g", { "font-size": 11, fill: "#262626", "font-family": "DejaVu Sans, sans-serif" }, svg);
    el("text", { id: "title-x", x: (plot.x0 + plot.x1) / 2, y: plot.y1 + 38, "text-anchor": "middle" }, titles).textContent = axisTitle(state.axisX);
    el("text", { id: "title-y", transform: `translate(${plot.x0 - 48} ${(plot.y0 + plot.y1) / 2}) rotate(-90)`, "text-anchor": "middle" },
       titles).textContent = axisTitle(state.axisY);

    const inside = el("g", { "clip-path": `url(#${clipId})` }, svg);
    el("line", { x1: plot.x0, y1: Y(0), x2: plot.x1, y2: Y(0), stroke: "#595959", "stroke-dasharray": "5,3", "stroke-width": 0.9 }, inside);
    el("line", { x1: X(0), y1: plot.y0, x2: X(0), y2: plot.y1, stroke: "#595959", "stroke-dasharray": "5,3", "stroke-width": 0.9 }, inside);
    const ellipses = el("g", { class: "ellipses", fill: "none", "stroke-width": 0.8 }, inside);
    const leaders = el("g", { class: "leaders", stroke: "#808080", "stroke-width": 0.6 }, inside);
    const marks = el("g", { class: "points" }, inside);
    const labels = el("g", { class: "labels", "font-size": 11, "font-family": "DejaVu Sans, sans-serif" }, inside);
    const radius = visible.length > 500 ? 2.5 : 4;
    for (const v of visible) {
      v.sx = X(v.x);
      v.sy = Y(v.y);
      const colour = v.p.group >= 0 ? groupColours[v.p.group % groupColours.length] : v.kind.colour;
      const paint = v.kind.open ? { fill: "none", stroke: colour, "stroke-width": 1.2 } : { fill: colour };
      let m;
      if (v.p.row) {
        m = el("circle", Object.assign({ cx: v.sx, cy: v.sy, r: v.kind.open ? radius - 0.6 : radius }, paint), marks);
      } else {
        const r = radius + 0.6 - (v.kind.open ? 0.6 : 0);
        m = el("path", Object.assign({ d: `M${v.sx} ${v.sy - r}L${v.sx + r} ${v.sy + r}L${v.sx - r} ${v.sy + r}Z` }, paint), marks);
      }
      m.setAttribute("class", "point");
      m.setAttribute("data-index", v.index);
      m.addEventListener("pointerenter", (ev) => showTooltip(v, ev));
      m.addEventListener("pointermove", (ev) => moveTooltip(ev));
      m.addEventListener("pointerleave", hideTooltip);
    }
    if (state.ellipses) drawEllipses(visible, ellipses, X, Y);
    placeLabels(visible, labels, leaders, plot, radius);
    shownLine.textContent = fill(text.shown, visible.length, points.length);
  }

  // The confidence ellipse of a point in the map's scaling, or null:
  // (x - mean)' cov^-1 (x - mean) = -2 ln(0.05), the 95 % ellipse.
  function ellipseOf(p) {
    const e = p.ellipse;
    if (!e || state.axisX > results.ellipseFactors || state.axisY > results.ellipseFactors) return null;
    const f = e.mean.length, a = state.axisX - 1, b = state.axisY - 1;
    const x = coordinate(p, state.axisX), y = coordinate(p, state.axisY);
    if (x === null || y === null) return null;
    const sa = p.coord[a] !== 0 ? x / p.coord[a] : 1, sb = p.coord[b] !== 0 ? y / p.coord[b] : 1;
    const sxx = e.cov[a * f + a] * sa * sa, syy = e.cov[b * f + b] * sb * sb, sxy = e.cov[a * f + b] * sa * sb;
    const mid = (sxx + syy) / 2, half = Math.sqrt(Math.max(0, (sxx - syy) * (sxx - syy) / 4 + sxy * sxy));
    const t2 = -2 * Math.log(0.05);
    const angle = 0.5 * Math.atan2(2 * sxy, sxx - syy);
    return { mx: e.mean[a] * sa, my: e.mean[b] * sb, major: Math.sqrt(Math.max(0, t2 * (mid + half))),
             minor: Math.sqrt(Math.max(0, t2 * (mid - half))), c: Math.cos(angle), s: Math.sin(angle) };
  }
  function drawEllipses(visible, group, X, Y) {
    for (const v of visible) {
      const e = ellipseOf(v.p);
      if (!e) continue;
      let d = "";
      for (let k = 0; k < 72; ++k) {
        const u = 2 * Math.PI * k / 72;
        const x = e.mx + e.major * e.c * Math.cos(u) - e.minor * e.s * Math.sin(u);
        const y = e.my + e.major * e.s * Math.cos(u) + e.minor * e.c * Math.sin(u);
        d += (k ? "L" : "M") + X(x).toFixed(2) + " " + Y(y).toFixed(2);
      }
      el("path", { d: d + "Z", stroke: v.kind.colour, class: "ellipse", "data-index": v.index }, group);
    }
  }

  // Labels: the points that matter most first (supplementary points, then by
  // their contribution to the plane), each at the first place around its point
  // that covers no label already set, or at the place it was dragged to.
  function placeLabels(visible, group, leaders, plot, radius) {
    const order = visible.slice().sort((a, b) => {
      const ra = a.p.sup ? Infinity : (a.contribution ?? a.x * a.x + a.y * a.y);
      const rb = b.p.sup ? Infinity : (b.contribution ?? b.x * b.x + b.y * b.y);
      return rb - ra;
    });
    // The boxes set so far (markers and labels) in cells of a grid, each
    // tested against the boxes of the cells it covers only.
    const cell = 32, grid = new Map();
    const cells = (b, each) => {
      for (let i = Math.floor(b.x0 / cell); i <= Math.floor(b.x1 / cell); ++i)
        for (let j = Math.floor(b.y0 / cell); j <= Math.floor(b.y1 / cell); ++j) each(i + "," + j);
    };
    const boxes = { push: (b) => cells(b, (k) => { if (!grid.has(k)) grid.set(k, []); grid.get(k).push(b); }) };
    const overlaps = (b) => {
      let found = false;
      cells(b, (k) => {
        if (!found) found = (grid.get(k) || []).some((o) => b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1);
      });
      return found;
    };
    const h = 13;
    for (const v of visible) boxes.push({ x0: v.sx - radius, y0: v.sy - radius, x1: v.sx + radius, y1: v.sy + radius });
    const d = radius + 3;
    for (const v of order) {
      const name = v.p.name.length > 40 ? v.p.name.slice(0, 39) + "\u2026" : v.p.name;
      const w = 6.3 * name.length + 2;
      const key = `${state.axisX},${state.axisY}:${v.index}`;
      const dragged = state.labelOffsets.get(key);
      let place = null;
      if (dragged) {
        place = { x: v.sx + dragged[0], y: v.sy + dragged[1] };
      } else {
        // Around the point, then farther out in three rings.
        const candidates = [];
        for (const ring of [0, 8, 18, 30])
          candidates.push([d + ring, 4], [d + ring, -d - ring], [d + ring, d + 8 + ring], [-d - w - ring, 4],
                          [-d - w - ring, -d - ring], [-d - w - ring, d + 8 + ring], [-w / 2, -d - 1 - ring], [-w / 2, d + 10 + ring]);
        for (const [dx, dy] of candidates) {
          const b = { x0: v.sx + dx, y0: v.sy + dy - h + 3, x1: v.sx + dx + w, y1: v.sy + dy + 3 };
          if (b.x0 < plot.x0 || b.x1 > plot.x1 || b.y0 < plot.y0 || b.y1 > plot.y1 || overlaps(b)) continue;
          place = { x: v.sx + dx, y: v.sy + dy };
          boxes.push(b);
          break;
        }
      }
      if (!place) continue;
      const t = el("text", { x: place.x, y: place.y, fill: v.kind.label, class: "label", "data-index": v.index }, group);
      t.textContent = name;
      // A leader line to a label set apart from its point.
      const far = Math.hypot(place.x - v.sx, place.y - 4 - v.sy) > d + 12 && Math.hypot(place.x + w - v.sx, place.y - 4 - v.sy) > d + 12;
      if (dragged || far) {
        const ex = Math.min(Math.max(v.sx, place.x), place.x + w), ey = Math.min(Math.max(v.sy, place.y - h + 3), place.y + 3);
        el("line", { x1: v.sx, y1: v.sy, x2: ex, y2: ey }, leaders);
      }
      dragLabel(t, v, key);
    }
  }

  function dragLabel(t, v, key) {
    t.addEventListener("pointerdown", (ev) => {
      ev.stopPropagation();
      t.setPointerCapture(ev.pointerId);
      const start = [ev.clientX, ev.clientY, Number(t.getAttribute("x")), Number(t.getAttribute("y"))];
      const move = (e) => {
        t.setAttribute("x", start[2] + e.clientX - start[0]);
        t.setAttribute("y", start[3] + e.clientY - start[1]);
      };
      const up = () => {
        t.removeEventListener("pointermove", move);
        t.removeEventListener("pointerup", up);
        state.labelOffsets.set(key, [Number(t.getAttribute("x")) - v.sx, Number(t.getAttribute("y")) - v.sy]);
        update();
      };
      t.addEventListener("pointermove", move);
      t.addEventListener("pointerup", up);
    });
  }

  // ---- the tooltip ----

  function showTooltip(v, ev) {
    const p = v.p;
    while (tooltip.firstChild) tooltip.removeChild(tooltip.firstChild);
    html("b", {}, tooltip, p.name);
    html("div", {}, tooltip, text[v.kind.key]);
    const table = html("table", {}, tooltip);
    const line = (caption, value) => {
      const tr = html("tr", {}, table);
      html("td", {}, tr, caption);
      html("td", {}, tr, value);
    };
    const a = state.axisX, b = state.axisY;
    line(fill(text.factor, a), number(v.x, 4));
    line(fill(text.factor, b), number(v.y, 4));
    if (!p.sup && p.ctr) {
      line(text.contributionShort + " F" + a, number(p.ctr[a - 1], 2) + " %");
      line(text.contributionShort + " F" + b, number(p.ctr[b - 1], 2) + " %");
      line(text.planeContribution, number(v.contribution, 2) + " %");
    }
    if (p.cos2) line(text.planeCos2, number(v.cos2, 3));
    if (!p.sup && p.mass !== null) line(text.mass, number(p.mass, 4));
    if (p.group >= 0) line(text.cluster, String(p.group + 1));
    tooltip.style.display = "block";
    moveTooltip(ev);
  }
  function moveTooltip(ev) {
    const r = document.getElementById("stage").getBoundingClientRect();
    let x = ev.clientX - r.left + 14, y = ev.clientY - r.top + 14;
    if (x + tooltip.offsetWidth > r.width) x -= tooltip.offsetWidth + 28;
    if (y + tooltip.offsetHeight > r.height) y -= tooltip.offsetHeight + 28;
    tooltip.style.left = x + "px";
    tooltip.style.top = y + "px";
  }
  function hideTooltip() {
    tooltip.style.display = "none";
  }

  // ---- zoom and pan ----

  svg.addEventListener("wheel", (ev) => {
    ev.preventDefault();
    if (!frame) return;
    const r = svg.getBoundingClientRect();
    const px = ev.clientX - r.left, py = ev.clientY - r.top;
    const factor = Math.exp(-ev.deltaY * 0.0015);
    const zoom = Math.min(200, Math.max(0.2, state.zoom * factor));
    const k = zoom / state.zoom;
    // The point under the pointer stays where it is.
    const ox = px - (px - frame.ox) * k, oy = py - (py - frame.oy) * k;
    state.zoom = zoom;
    state.panX = ox - (frame.mx + (frame.cx - frame.mx) * zoom);
    state.panY = oy - (frame.my + (frame.cy - frame.my) * zoom);
    update(false);
  }, { passive: false });
  svg.addEventListener("pointerdown", (ev) => {
    if (ev.target.classList && ev.target.classList.contains("label")) return;
    const start = [ev.clientX, ev.clientY, state.panX, state.panY];
    svg.setPointerCapture(ev.pointerId);
    svg.classList.add("panning");
    const move = (e) => {
      state.panX = start[2] + e.clientX - start[0];
      state.panY = start[3] + e.clientY - start[1];
      update(false);
    };
    const up = () => {
      svg.classList.remove("panning");
      svg.removeEventListener("pointermove", move);
      svg.removeEventListener("pointerup", up);
    };
    svg.addEventListener("pointermove", move);
    svg.addEventListener("pointerup", up);
  });
  window.addEventListener("resize", () => update(false));

  // ---- the export ----

  // The view as a standalone SVG file: the map as drawn, with a title.
  function exportedSvg() {
    const copy = svg.cloneNode(true);
    copy.setAttribute("xmlns", SVG);
    copy.removeAttribute("id");
    copy.removeAttribute("class");
    const t = document.createElementNS(SVG, "title");
    t.textContent = results.title;
    copy.insertBefore(t, copy.firstChild);
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + new XMLSerializer().serializeToString(copy) + "\n";
  }
  function exportView() {
    const blob = new Blob([exportedSvg()], { type: "image/svg+xml" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = `map-F${state.axisX}F${state.axisY}.svg`;
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }

  // ---- the eigenvalues ----

  function drawScree() {
    const s = document.getElementById("scree");
    // Results without their inertia (a results file of the suite alone): no bars.
    if (!results.shares.some((v) => v !== null && isFinite(v) && v > 0)) {
      s.parentNode.style.display = "none";
      return;
    }
    document.getElementById("scree-title").textContent = text.eigenvalues;
    while (s.firstChild) s.removeChild(s.firstChild);
    const width = Math.max(300, s.getBoundingClientRect().width), height = 180;
    s.setAttribute("viewBox", `0 0 ${width} ${height}`);
    const shares = results.shares.map((v) => (isFinite(v) ? v : 0));
    const most = Math.max(1, ...shares);
    const left = 40, bottom = height - 24, top = 10;
    const slot = (width - left - 10) / Math.max(1, shares.length);
    shares.forEach((v, k) => {
      const h = (bottom - top) * v / most;
      const chosen = k + 1 === state.axisX || k + 1 === state.axisY;
      const bar = el("rect", { x: left + k * slot + slot * 0.15, y: bottom - h, width: slot * 0.7, height: h,
                               fill: chosen ? "#1f4fa8" : "#9fb3d9", class: "bar" }, s);
      el("title", {}, bar).textContent = fill(text.factorShare, k + 1, number(v, 2));
      if (shares.length <= 40)
        el("text", { x: left + k * slot + slot / 2, y: bottom + 15, "text-anchor": "middle", "font-size": 10 }, s).textContent = "F" + (k + 1);
    });
    el("line", { x1: left, y1: bottom, x2: width - 10, y2: bottom, stroke: "#333" }, s);
    el("text", { x: left - 6, y: top + 8, "text-anchor": "end", "font-size": 10 }, s).textContent = number(most, 1) + " %";
  }

  // ---- the tables ----

  const tables = [];
  function makeTable(row) {
    const box = html("div", {}, document.getElementById("tables"));
    html("h2", {}, box, row ? text.rows : text.columns);
    const search = html("input", { type: "search", placeholder: text.search, id: row ? "search-rows" : "search-columns" }, box);
    const scroll = html("div", { class: "scroll" }, box);
    const table = html("table", { class: "points", id: row ? "table-rows" : "table-columns" }, scroll);
    const t = { row, search, table, sortBy: null, descending: false };
    search.addEventListener("input", () => fillTable(t));
    tables.push(t);
  }
  function columnsOf() {
    const a = state.axisX, b = state.axisY;
    return [
      { caption: text.name, value: (p) => p.name, text: (p) => p.name },
      { caption: text.mass, value: (p) => (p.sup ? null : p.mass), text: (p) => number(p.sup ? null : p.mass, 4) },
      { caption: "F" + a, value: (p) => coordinate(p, a), text: (p) => number(coordinate(p, a), 4) },
      { caption: "F" + b, value: (p) => coordinate(p, b), text: (p) => number(coordinate(p, b), 4) },
      { caption: text.contributionShort + " F" + a, value: (p) => (p.ctr && !p.sup ? p.ctr[a - 1] : null),
        text: (p) => number(p.ctr && !p.sup ? p.ctr[a - 1] : null, 2) },
      { caption: text.contributionShort + " F" + b, value: (p) => (p.ctr && !p.sup ? p.ctr[b - 1] : null),
        text: (p) => number(p.ctr && !p.sup ? p.ctr[b - 1] : null, 2) },
      { caption: text.planeCos2, value: (p) => planeCos2(p), text: (p) => number(planeCos2(p), 3) },
    ];
  }
  function fillTable(t) {
    while (t.table.firstChild) t.table.removeChild(t.table.firstChild);
    const columns = columnsOf();
    const head = html("tr", {}, html("thead", {}, t.table));
    columns.forEach((c, k) => {
      const th = html("th", {}, head, c.caption);
      if (t.sortBy === k) th.className = t.descending ? "desc" : "asc";
      th.addEventListener("click", () => {
        t.descending = t.sortBy === k ? !t.descending : k > 0;
        t.sortBy = k;
        fillTable(t);
      });
    });
    const needle = t.search.value.trim().toLocaleLowerCase();
    let list = points.filter((p) => p.row === t.row && (!needle || p.name.toLocaleLowerCase().includes(needle)));
    if (t.sortBy !== null) {
      const c = columns[t.sortBy];
      const sign = t.descending ? -1 : 1;
      list = list.slice().sort((p, q) => {
        const a = c.value(p), b = c.value(q);
        if (a === null || a === undefined) return 1;
        if (b === null || b === undefined) return -1;
        return sign * (typeof a === "string" ? a.localeCompare(b) : a - b);
      });
    }
    const body = html("tbody", {}, t.table);
    for (const p of list) {
      const tr = html("tr", { class: p.sup ? "sup" : "" }, body);
      for (const c of columns) html("td", {}, tr, c.text(p));
    }
  }

  // ---- everything at once ----

  // Redraws at the next frame: the map, and unless only the view moved, the bars and the tables.
  let pending = false, pendingAll = false;
  function update(all = true) {
    pendingAll = pendingAll || all;
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      const everything = pendingAll;
      pending = false;
      pendingAll = false;
      hideTooltip();
      draw(visiblePoints());
      if (!everything) return;
      drawScree();
      for (const t of tables) fillTable(t);
    });
  }
  makeTable(true);
  makeTable(false);
  draw(visiblePoints());
  drawScree();
  for (const t of tables) fillTable(t);
  // For a test or a script: what the view shows now.
  window.meridotExplorer = { state, exportedSvg, visiblePoints };
})();
