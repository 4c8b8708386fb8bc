// Validates a CycloneDX 1.5 JSON bill of materials against the schema that
// the CycloneDX project's own library ships (strict: no property the
// schema does not name). Prints "valid", or the errors and exits 1.
// Usage: NODE_PATH=DIR/node_modules node validate_bom.js BOM.json
const {Validation} = require('@cyclonedx/cyclonedx-library');
const fs = require('fs');

new Validation.JsonStrictValidator('1.5')  // CycloneDX 1.5
  .validate(fs.readFileSync(process.argv[2], 'utf8'))
  .then(errors => {
    if (errors === null) {
      console.log('valid');
    } else {
      console.log(JSON.stringify(errors, null, 1));
      process.exit(1);
    }
  }, failure => {
    console.error(String(failure));
    process.exit(2);
  });
