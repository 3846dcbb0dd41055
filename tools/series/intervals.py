"""Intervals for the learning curve: Wilson for a share of kicks, Student's t for a mean over series."""
import math

Z95 = 1.959963984540054

# Two-sided 95 % quantiles of Student's t for 1..30 degrees of freedom.
_T95 = (12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160,
        2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056,
        2.052, 2.048, 2.045, 2.042)


def wilson(k, n, z=Z95):
    """The Wilson score interval (low, high) for k successes in n trials; None for n = 0."""
    if n <= 0:
        return None
    p = k / n
    d = 1 + z * z / n
    centre = (p + z * z / (2 * n)) / d
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / d
    # None good gives 0 and all good 1 exactly: the rounding of centre - half would leave a bound just
    # inside, and an error bar below a share of 0 (or above 1) would be negative.
    low = 0.0 if k <= 0 else max(0.0, min(p, centre - half))
    high = 1.0 if k >= n else min(1.0, max(p, centre + half))
    return low, high


def pooled_window(goods, judged, window):
    """Trailing pooled share: for game i, sum(good) / sum(judged) over games i-window+1..i.

    Pooling weights each kick alike, so a game with few verdicts does not swing the curve.
    None where the window holds no verdict yet."""
    out = []
    for i in range(len(goods)):
        lo = max(0, i - window + 1)
        n = sum(judged[lo:i + 1])
        out.append(sum(goods[lo:i + 1]) / n if n else None)
    return out


# Beyond 30 degrees of freedom: the quantile at the nearest listed count below (a little wide).
_T95_MORE = ((120, 1.980), (60, 2.000), (40, 2.021), (30, 2.042))


def t95(df):
    if df <= len(_T95):
        return _T95[df - 1]
    return next(t for d, t in _T95_MORE if df >= d)


def smallest_effect(half):
    """The effect that a difference measured with this 95 % half-width shows 4 times in 5 (80 % power):
    (z of 97.5 % + z of 80 %) standard errors."""
    return half * (Z95 + 0.8416) / Z95


def mean_interval(values):
    """(mean, low, high) over the values that are not None; the interval needs two values."""
    v = [x for x in values if x is not None]
    if not v:
        return None
    m = sum(v) / len(v)
    if len(v) < 2:
        return m, None, None
    sd = math.sqrt(sum((x - m) ** 2 for x in v) / (len(v) - 1))
    half = t95(len(v) - 1) * sd / math.sqrt(len(v))
    return m, m - half, m + half


def difference_interval(a, b):
    """(mean(a) - mean(b), low, high): Welch's 95 % interval; None without two values on each side."""
    a = [x for x in a if x is not None]
    b = [x for x in b if x is not None]
    if len(a) < 2 or len(b) < 2:
        return None
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    va = sum((x - ma) ** 2 for x in a) / (len(a) - 1) / len(a)
    vb = sum((x - mb) ** 2 for x in b) / (len(b) - 1) / len(b)
    se = math.sqrt(va + vb)
    if se == 0:
        return ma - mb, ma - mb, ma - mb
    df = (va + vb) ** 2 / (va ** 2 / (len(a) - 1) + vb ** 2 / (len(b) - 1))
    half = t95(max(1, int(df))) * se
    return ma - mb, ma - mb - half, ma - mb + half
