// What the viewer's canvas shows, read back in a page: colours at field points
// (metres) and whether a player's disc of a colour is drawn round a point.
export function pixels(page, points) {
  return page.evaluate(points => {
    const c = document.getElementById('field');
    const ctx = c.getContext('2d');
    const v = tovi.view;
    return points.map(([x, y]) => Array.from(ctx.getImageData(
      Math.round(v.ox + x * v.scale), Math.round(v.oy + y * v.scale), 1, 1).data.slice(0, 3)));
  }, points);
}

export const rgb = hex => [1, 3, 5].map(i => parseInt(hex.slice(i, i + 2), 16));
export const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

// A disc of the team's colour: most points round its centre, inside its rim and
// outside its number, have it. Returns how many of 8 do.
export async function discColour(page, p, colour) {
  const d = await page.evaluate(() => 0.78 * tovi.view.playerRadius / tovi.view.scale);
  const ring = [...Array(8).keys()].map(k => [p.x + d * Math.cos(k * Math.PI / 4), p.y + d * Math.sin(k * Math.PI / 4)]);
  const got = await pixels(page, ring);
  return got.filter(c => near(c, colour)).length;
}
