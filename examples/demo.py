"""Loads a small API description the three ways a test suite can, and shows what the map keeps."""

import json
import pathlib
import tempfile

import kestrova_community
from kestrova_community import CoverageMap

DESCRIPTION = {
    "openapi": "3.1.0",
    "info": {"title": "Pets", "version": "1.0"},
    "servers": [{"url": "http://localhost/api"}],
    "paths": {
        "/pets/{id}": {
            "get": {
                "parameters": [{"name": "id", "in": "path", "required": True, "schema": {"type": "integer"}}],
                "responses": {
                    "200": {
                        "description": "a pet",
                        "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}},
                    },
                    "404": {"description": "no such pet"},
                },
            }
        }
    },
    "components": {
        "schemas": {
            "Pet": {
                "type": "object",
                "required": ["id", "name"],
                "properties": {"id": {"type": "integer"}, "name": {"type": "string", "maxLength": 64}},
            }
        }
    },
}

print(f"kestrova_community {kestrova_community.__file__}")
print(f"exports: {', '.join(kestrova_community.__all__)}")

import os

# A map keeps its options and document only inside a pytest-xdist worker, where they travel to the
# coordinating process; elsewhere it keeps just the counters.
plain = CoverageMap.from_dict(DESCRIPTION, base_path="/api")
print("outside a worker:", plain.get_options(), plain.get_schema())

os.environ["_KESTROVA_XDIST"] = "1"
worker = CoverageMap.from_dict(DESCRIPTION, base_path="/api")
options = worker.get_options()
print("inside a worker:", options)
schema = worker.get_schema()
print("  numbers come back as exact text:", schema["components"]["schemas"]["Pet"]["properties"]["name"])
print("  the map rebuilds from its own schema:", CoverageMap.from_dict(schema, **options) is not None)

with tempfile.TemporaryDirectory() as folder:
    path = pathlib.Path(folder) / "pets.yaml"
    # JSON is YAML too: a .yaml name is read as YAML first.
    path.write_text(json.dumps(DESCRIPTION, indent=2))
    print("from_path:", CoverageMap.from_path(path).get_options())
