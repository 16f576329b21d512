"""Validates JSON reports against the report schema: validate_report.py SCHEMA FILE...

Run by Debian's python3 with its python3-jsonschema (scripts/install-deps);
a missing module is a failure, never a skip."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1]))
validator = jsonschema.Draft202012Validator(schema)
jsonschema.Draft202012Validator.check_schema(schema)
failed = False
for path in sys.argv[2:]:
    for error in validator.iter_errors(json.load(open(path))):
        print("%s: %s at %s" % (path, error.message[:300], "/".join(map(str, error.absolute_path))))
        failed = True
sys.exit(1 if failed else 0)
