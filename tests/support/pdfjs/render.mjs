// Renders one page of a PDF with pdf.js (annotations included) to a PNG.
//   node render.mjs INPUT.pdf OUTPUT.png SCALE PAGE
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const base = path.dirname(require.resolve("pdfjs-dist/package.json"));
const [input, output, scaleText, pageText] = process.argv.slice(2);
const doc = await getDocument({
  data: new Uint8Array(fs.readFileSync(input)),
  cMapUrl: base + "/cmaps/",
  cMapPacked: true,
  standardFontDataUrl: base + "/standard_fonts/",
  verbosity: 0,
}).promise;
const page = await doc.getPage(Number(pageText || 1));
const viewport = page.getViewport({ scale: Number(scaleText || 1) });
const { canvas, context } = doc.canvasFactory.create(Math.ceil(viewport.width), Math.ceil(viewport.height));
await page.render({ canvasContext: context, canvas, viewport }).promise;
fs.writeFileSync(output, canvas.toBuffer("image/png"));
