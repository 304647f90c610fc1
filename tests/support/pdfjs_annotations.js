// Lists the annotations of a PDF as pdf.js reads them, one JSON object a line:
// {"page": 1, "subtype": "FreeText", "rect": [x0, y0, x1, y1], "contents": "…"}
// Usage: node pdfjs_annotations.js PDFJS_BUILD_DIR FILE.pdf
const path = require('path');
const fs = require('fs');

const buildDir = process.argv[2];
const pdfjs = require(path.join(buildDir, 'pdf.js'));
pdfjs.GlobalWorkerOptions.workerSrc = path.join(buildDir, 'pdf.worker.js');

(async () => {
  const data = new Uint8Array(fs.readFileSync(process.argv[3]));
  const doc = await pdfjs.getDocument({ data, isEvalSupported: false }).promise;
  for (let i = 1; i <= doc.numPages; i++) {
    const page = await doc.getPage(i);
    for (const a of await page.getAnnotations()) {
      const contents = a.contentsObj ? a.contentsObj.str : (a.contents || '');
      console.log(JSON.stringify({ page: i, subtype: a.subtype, rect: a.rect, contents }));
    }
  }
})().catch((error) => {
  console.error(String(error));
  process.exit(2);
});
