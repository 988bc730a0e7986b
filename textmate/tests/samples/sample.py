from __future__ import annotations
import re

@dataclass(frozen=True)
class Point:
    """A point."""
    x: float = 0.0
    def dist(self, other: "Point") -> float:
        return ((self.x - other.x) ** 2) ** 0.5

print(f"value {Point(1).x:>10} {{braces}}", r"\d+", b'bytes')
lam = lambda a, *b, **c: [i for i in range(10) if i % 2]
