"""The labels of the calling context.

Every interaction recorded without explicit labels carries the labels that CURRENT holds in the
context it was recorded in. `CURRENT.get()` returns a tuple of str (empty by default);
`CURRENT.set(("smoke",))` changes it for the current context only, so threads and asyncio tasks
keep labels of their own.
"""

import contextvars

CURRENT: "contextvars.ContextVar[tuple[str, ...]]" = contextvars.ContextVar("kestrova_labels", default=())
