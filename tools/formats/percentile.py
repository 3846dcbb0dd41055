"""Figures of the benchmarks from lists of numbers."""


def percentile(values, p):
    """The p-th percentile (0 to 100) by rank: the value at the rounded place p / 100 of the way from
    the smallest to the largest, as the C++ benchmarks take it; None for no values."""
    if not values:
        return None
    v = sorted(values)
    return v[min(len(v) - 1, int((len(v) - 1) * p / 100 + 0.5))]
