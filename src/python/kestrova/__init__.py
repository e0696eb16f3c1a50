"""Support package of the kestrova_community module.

`kestrova.CoverageMap` is the module's class itself, so that `import kestrova` followed by
`kestrova.CoverageMap.from_path(...)` (the class docstring's example) works as written."""

from kestrova_community import CoverageMap

__all__ = ["CoverageMap"]
