"""Recording an httpx response once its body is known.

An httpx client calls its response hooks before it reads the body, and a response that the user
streams may never be read at all. So the recorder does not read it: `record_when_done` gives the
response a subclass of its own type whose read(), aread(), close() and aclose() call `record` with
the response once, when a read has completed (the body and the elapsed time are known then), or
when the response is closed without having been read (it is then recorded without a body). After
that the response has its own class back.
"""

import threading

_classes = {}
_classes_lock = threading.Lock()


def _finish(response):
    # dict.pop is atomic: of two threads finishing one response, one records it.
    records = response.__dict__.pop("_kestrova_records", None)
    if records is None:
        return
    response.__class__ = type(response)._kestrova_base
    for record in records:
        record(response)


def _recording_class(base):
    with _classes_lock:
        found = _classes.get(base)
        if found is not None:
            return found

        class Recording(base):
            _kestrova_base = base

            def read(self, *args, **kwargs):
                self.__dict__["_kestrova_reading"] = True
                try:
                    return super().read(*args, **kwargs)
                finally:
                    self.__dict__.pop("_kestrova_reading", None)
                    _finish(self)

            async def aread(self, *args, **kwargs):
                self.__dict__["_kestrova_reading"] = True
                try:
                    return await super().aread(*args, **kwargs)
                finally:
                    self.__dict__.pop("_kestrova_reading", None)
                    _finish(self)

            # A read closes the response before it keeps the body: closing records only outside a
            # read, and the read records when it has the body.
            def close(self, *args, **kwargs):
                try:
                    return super().close(*args, **kwargs)
                finally:
                    if "_kestrova_reading" not in self.__dict__:
                        _finish(self)

            async def aclose(self, *args, **kwargs):
                try:
                    return await super().aclose(*args, **kwargs)
                finally:
                    if "_kestrova_reading" not in self.__dict__:
                        _finish(self)

        Recording.__name__ = base.__name__
        Recording.__qualname__ = base.__qualname__
        Recording.__module__ = base.__module__
        _classes[base] = Recording
        return Recording


def record_when_done(response, record):
    """Arranges for `record(response)` once the response is read or closed. False when the
    response's class cannot be changed (the caller then records it as it stands)."""
    waiting = response.__dict__.get("_kestrova_records")
    if waiting is not None:  # a second map's client hook, for one response
        waiting.append(record)
        return True
    try:
        response.__class__ = _recording_class(type(response))
    except TypeError:
        return False
    response.__dict__["_kestrova_records"] = [record]
    return True
