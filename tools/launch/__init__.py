"""The launchers of the tovi team: start, watch and stop agents and the practice
server, and sum up a game (tovi-team, tovi-match)."""
