"""The files tovi's programs leave behind, each read and written here only: the run directory and
its summary.json, the practice server's summary, the agents' logs, the weight files, the team name."""
