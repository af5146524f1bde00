'use strict';
// Validates a CycloneDX 1.6 JSON document against the CycloneDX 1.6 JSON
// schema as @cyclonedx/cyclonedx-library ships it (with the SPDX licence list
// and the signature schema it refers to), with ajv and every string format the
// schema names (ajv-formats, ajv-formats-draft2019). Prints each error and exits 1 when the document is invalid.
//
// usage: node validate.js NODE_MODULES BOM.json
const fs = require('fs');
const path = require('path');

const [modules, bomPath] = process.argv.slice(2);
if (!modules || !bomPath) {
  console.error('usage: node validate.js NODE_MODULES BOM.json');
  process.exit(2);
}
const Ajv = require(path.join(modules, 'ajv'));
const addFormats = require(path.join(modules, 'ajv-formats'));
const addDraft2019Formats = require(path.join(modules, 'ajv-formats-draft2019'));
const schemas = path.join(modules, '@cyclonedx', 'cyclonedx-library', 'res', 'schema');
const load = (name) => JSON.parse(fs.readFileSync(path.join(schemas, name), 'utf8'));

const bomSchema = load('bom-1.6.SNAPSHOT.schema.json');
const ajv = new Ajv({ strict: false, allErrors: true, validateFormats: true });
addFormats(ajv);
addDraft2019Formats(ajv); // iri-reference and idn-email
// The bill of materials schema refers to its two companions by these file
// names, relative to its own $id.
for (const name of ['spdx.SNAPSHOT.schema.json', 'jsf-0.82.SNAPSHOT.schema.json']) {
  const schema = load(name);
  schema.$id = new URL(name, bomSchema.$id).href;
  ajv.addSchema(schema);
}
const validate = ajv.compile(bomSchema);
const bom = JSON.parse(fs.readFileSync(bomPath, 'utf8'));
if (!validate(bom)) {
  for (const error of validate.errors) {
    console.log(`invalid: ${error.instancePath || '/'} ${error.message}`);
  }
  process.exit(1);
}
console.log(`${bomPath}: valid CycloneDX ${bom.specVersion}`);
