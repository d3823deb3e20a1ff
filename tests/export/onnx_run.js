// Runs an ONNX model with onnxruntime-node on a batch of inputs: one sample per line
// of standard input (the input values separated by blanks); prints the output
// tensor's rows, one per line, each value as the shortest decimal of its float,
// after the sample's "class" where the model has that output; with OUTPUT, the rows
// of that output alone.
//
// Usage: node onnx_run.js NODE_MODULES MODEL [OUTPUT] < inputs
'use strict';
const path = require('path');
const fs = require('fs');

const ort = require(path.join(process.argv[2], 'onnxruntime-node'));
const rows = fs.readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '')
  .map((l) => l.trim().split(/\s+/).map(Number));

(async () => {
  const session = await ort.InferenceSession.create(process.argv[3]);
  const width = rows[0].length;
  const input = new ort.Tensor('float32', Float32Array.from(rows.flat()), [rows.length, width]);
  const result = await session.run({ input });
  const out = result[process.argv[4] || 'output'];
  const [n, m] = out.dims;
  const lines = [];
  const classes = result.class && !process.argv[4] ? Array.from(result.class.data, (c) => `${c} `) : [];
  for (let s = 0; s < n; s++) lines.push((classes[s] || '') + Array.from(out.data.slice(s * m, (s + 1) * m)).join(' '));
  process.stdout.write(lines.join('\n') + '\n');
})().catch((e) => {
  console.error(String(e));
  process.exit(1);
});
