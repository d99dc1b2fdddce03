// Reads an 8-bit RGB or RGBA PNG (what chromium and the game write) into RGBA pixels.
import { inflateSync } from 'node:zlib';

export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let off = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (off < buf.length) {
    const len = buf.readUInt32BE(off), kind = buf.toString('ascii', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('PNG: only 8-bit, non-interlaced');
      type = data[9];
    } else if (kind === 'IDAT') idat.push(data);
    else if (kind === 'IEND') break;
    off += 12 + len;
  }
  const channels = type === 6 ? 4 : type === 2 ? 3 : 0;
  if (!channels) throw new Error('PNG: only RGB or RGBA');
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(width * height * 4), row = Buffer.alloc(stride);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let p;
      switch (f) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: { const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c; break; }
        default: throw new Error('PNG: bad filter ' + f);
      }
      row[i] = (src[i] + p) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) out[(y * width + x) * 4 + k] = row[x * channels + k];
      out[(y * width + x) * 4 + 3] = channels === 4 ? row[x * 4 + 3] : 255;
    }
    prev = Buffer.from(row);
  }
  return { width, height, pixels: out };
}

// The mean colour of each cell of a cols x rows grid.
export function cellMeans(img, cols, rows) {
  const cells = [];
  for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) {
    const x0 = Math.floor(c * img.width / cols), x1 = Math.floor((c + 1) * img.width / cols);
    const y0 = Math.floor(r * img.height / rows), y1 = Math.floor((r + 1) * img.height / rows);
    const sum = [0, 0, 0];
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++)
      for (let k = 0; k < 3; k++) sum[k] += img.pixels[(y * img.width + x) * 4 + k];
    const n = (x1 - x0) * (y1 - y0);
    cells.push(sum.map((s) => s / n));
  }
  return cells;
}

// The mean colour of a rectangle (pixels).
export function regionMean(img, x0, y0, x1, y1) {
  return cellMeans({ width: x1 - x0, height: y1 - y0, pixels: crop(img, x0, y0, x1, y1) }, 1, 1)[0];
}

function crop(img, x0, y0, x1, y1) {
  const w = x1 - x0, out = Buffer.alloc(w * (y1 - y0) * 4);
  for (let y = y0; y < y1; y++) img.pixels.copy(out, (y - y0) * w * 4, (y * img.width + x0) * 4, (y * img.width + x1) * 4);
  return out;
}
