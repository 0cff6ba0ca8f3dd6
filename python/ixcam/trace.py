"""The library's debugger output, captured into Python logging.

The library's one diagnostic channel is the debugger output. On the stand-in
platform (Linux) it reaches a debug sink that a host installs; Trace installs
one that hands every message to a logger (and keeps it in a list). On Windows
the output goes to the debugger and cannot be captured here.
"""
from __future__ import annotations

import logging
import threading
from typing import List, Optional, Union

from . import _library

_lock = threading.Lock()
_current: Optional["Trace"] = None


class Trace:
    """Captures the trace while active (a with-block, or start() to stop()).

    Each message goes to the logger (default "ixcam.trace") at the given
    level without its line feed, and into messages. One trace is active at a
    time: starting another replaces it.
    """

    def __init__(self, logger: Union[str, logging.Logger, None] = "ixcam.trace", level: int = logging.DEBUG,
                 keep: bool = True):
        self.logger = logging.getLogger(logger) if isinstance(logger, str) else logger
        self.level = level
        self.keep = keep
        self.messages: List[str] = []
        self._sink = _library.DebugSink(self._receive)

    def _receive(self, text, _context) -> None:
        try:
            message = _library.read_utf16z(text)
            if self.keep:
                self.messages.append(message)
            if self.logger is not None:
                self.logger.log(self.level, "%s", message.rstrip("\n"))
        except Exception:  # an exception must not cross back into the library
            logging.getLogger("ixcam").exception("trace sink failed")

    def start(self) -> "Trace":
        global _current
        platform = _library.companion("ixplatform")
        with _lock:
            platform.ixplat_set_debug_sink(self._sink, None)
            _current = self
        return self

    def stop(self) -> None:
        global _current
        platform = _library.companion("ixplatform")
        with _lock:
            if _current is self:
                platform.ixplat_set_debug_sink(_library.DebugSink(), None)
                _current = None

    @property
    def text(self) -> str:
        return "".join(self.messages)

    def __enter__(self) -> "Trace":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


def trace_to_logging(logger: Union[str, logging.Logger, None] = "ixcam.trace", level: int = logging.DEBUG) -> Trace:
    """Starts sending the library's trace to logging (without keeping a list); returns the Trace to stop it."""
    return Trace(logger, level, keep=False).start()
