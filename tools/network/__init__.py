"""The kick network of the agents in Python: its forward pass over a fixed sample of situations, so
that tools can tell which kick a pair of weight files chooses (tovi-weights, tovi-series)."""
