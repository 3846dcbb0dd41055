"""Which kick a network chooses: the agents' forward pass (44 on/off inputs, 30 hidden and 14
output logistic units, the first largest output wins) over a fixed sample of input situations."""
import random

import numpy as np

from formats.weights import HIDDEN, INPUTS, OUTPUTS

# The kick of each output, 1 to 14: (power, direction).
KICKS = ((100, -22), (100, -67), (100, -45), (100, 0), (100, 22), (100, 67), (100, 45),
         (100, -180), (20, -22), (20, -67), (20, 0), (20, 22), (20, 67), (20, -180))
# The inputs (first, last) the agents set for what they see around the kicker. An opponent or a
# team mate: by direction band and distance (4 bands, 3 distances), else beside the ball (opponents
# only) or to the side; the direction of attack by band, else the last; each landmark group (the
# flags and goals before the kicker) at one input.
OPPONENTS = (1, 14)
ATTACK = (15, 19)
LANDMARKS = ((20, 21), (22, 25), (26, 27), (41, 44))
MATES = (28, 40)
SITUATIONS = 20000
SEED = 1


def layers(values):
    """The two layers of a pair's 1350 + 434 numbers, as the agents hold them (read as float):
    W1 with a row per input (0 the bias) and a column per hidden unit, W2 with a row per hidden
    unit (0 the bias) and a column per output."""
    v = np.asarray(values, dtype=np.float32).astype(np.float64)
    w1 = v[:(INPUTS + 1) * HIDDEN].reshape(INPUTS + 1, HIDDEN)
    w2 = v[(INPUTS + 1) * HIDDEN:].reshape(HIDDEN + 1, OUTPUTS)
    return w1, w2


def sample(count=SITUATIONS, seed=SEED):
    """count situations as the kicker's inputs can stand (column 0 the bias, always 1): a few
    opponents and team mates, each at one input of its group; the attack direction at exactly
    one of its five inputs; each landmark group at one input or none. The same for a seed."""
    rng = random.Random(seed)
    x = np.zeros((count, INPUTS + 1))
    x[:, 0] = 1.0
    for row in x:
        for _ in range(rng.randint(0, 4)):
            row[rng.randint(*OPPONENTS)] = 1.0
        row[rng.randint(*ATTACK)] = 1.0
        for first, last in LANDMARKS:
            if rng.random() < 0.5:
                row[rng.randint(first, last)] = 1.0
        for _ in range(rng.randint(0, 4)):
            row[rng.randint(*MATES)] = 1.0
    return x


def chosen(values, situations=None):
    """The output (1 to 14) the network chooses in each situation: the first of the largest."""
    w1, w2 = layers(values)
    x = sample() if situations is None else situations
    with np.errstate(over="ignore"):  # exp of a large sum: a signal of 0, as in the agents
        hidden = 1.0 / (1.0 + np.exp(-(x @ w1)))
        hidden = np.hstack([np.ones((len(x), 1)), hidden])
        out = 1.0 / (1.0 + np.exp(-(hidden @ w2)))
    return out.argmax(axis=1) + 1


def counts(choices):
    """How many situations choose each kick, 1 to 14."""
    return [int(c) for c in np.bincount(choices, minlength=OUTPUTS + 1)[1:]]


def distinct(values):
    """The number of different kicks the network chooses over the fixed sample."""
    return sum(1 for c in counts(chosen(values)) if c)
